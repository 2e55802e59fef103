/*
 * Holds the material model: per-face colours and polygon mode, a material that sets GL state
 * before drawing and undoes part of it afterwards, library entries that wrap a material with a
 * texture matrix and an optional second texture, and the library that owns those entries by name.
 * A material that names a library entry hands Apply, Revert and IsBlended to that entry instead of
 * using its own settings. Entries keep a list of users, meaning materials and other entries that
 * take them as second texture, and pass change and texture-mapping notices on to them. The library
 * keeps the materials that refer to it, so they forget it when it is destroyed. Apply is meant to
 * be paired with Revert, which balances the lighting and fog counters.
 */
#include "material/material.h"

#include <algorithm>

#include "engine/statecache.h"
#include "platform/exception.h"

namespace sauno {

namespace {
GLenum PolygonModeValue(TPolygonMode mode)
{
    // Lines map to GL_LINE and points to GL_POINT; any other mode is drawn filled.
    return mode == TPolygonMode::pmLines ? GL_LINE : mode == TPolygonMode::pmPoints ? GL_POINT : GL_FILL;
}
}  // namespace

// ---- Face properties ----------------------------------------------------------------------

TFaceProperties::TFaceProperties(TPersistent* owner)
    : TUpdateAbleObject(owner),
      ambient_(std::make_unique<TColor>(this, TVector4{0.2f, 0.2f, 0.2f, 1})),
      diffuse_(std::make_unique<TColor>(this, TVector4{0.8f, 0.8f, 0.8f, 1})),
      specular_(std::make_unique<TColor>(this, ColorBlack)),
      emission_(std::make_unique<TColor>(this, ColorBlack))
{
}

void TFaceProperties::SetPolygonMode(TPolygonMode value)
{
    // Setting an equal value reports nothing.
    if (value == polygonMode_) return;
    polygonMode_ = value;
    ReportChange(this);
}

void TFaceProperties::SetShininess(uint8_t value)
{
    // Shininess is clamped to 128, OpenGL's largest specular exponent, before the comparison. So
    // 200 becomes 128 and reports nothing if 128 is already set.
    value = std::min<uint8_t>(value, 128);
    if (value == shininess_) return;
    shininess_ = value;
    ReportChange(this);
}

void TFaceProperties::Assign(const TFaceProperties& other)
{
    // The bracket groups the six changes into at most one report. Polygon mode and shininess are
    // copied without their setters, so the source's clamped shininess is taken as it is.
    BeginUpdate();
    ambient_->SetColor(other.ambient_->Color());
    diffuse_->SetColor(other.diffuse_->Color());
    specular_->SetColor(other.specular_->Color());
    emission_->SetColor(other.emission_->Color());
    polygonMode_ = other.polygonMode_;
    shininess_ = other.shininess_;
    EndUpdate();
}

void TFaceProperties::Apply(TRenderContextInfo& rci, GLenum face)
{
    // With lighting on, all four colours and the shininess go through the state cache.
    rci.stateCache->SetMaterialColors(face, emission_->Color(), ambient_->Color(), diffuse_->Color(),
                                      specular_->Color(), shininess_);
    rci.stateCache->SetPolygonMode(face, PolygonModeValue(polygonMode_));
}

void TFaceProperties::ApplyUnlit(TRenderContextInfo& rci, GLenum face)
{
    // Without lighting, only the diffuse colour is used, as the current vertex colour.
    glColor4fv(diffuse_->Color().Data());
    rci.stateCache->SetPolygonMode(face, PolygonModeValue(polygonMode_));
}

// ---- Material -----------------------------------------------------------------------------

TMaterial::TMaterial(TPersistent* owner) : TUpdateAbleObject(owner), front_(std::make_unique<TFaceProperties>(this)) {}

TMaterial::~TMaterial()
{
    // The material leaves its entry's user list and its library's referring list, so neither keeps
    // a pointer to it.
    if (libMaterial_) libMaterial_->UnregisterUser(this);
    ReferTo(nullptr);
}

void TMaterial::ReferTo(TMaterialLibrary* library)
{
    if (library == materialLibrary_) return;
    // The library's referring list is kept in step with materialLibrary_; the early return for the
    // same library keeps it free of duplicates.
    if (materialLibrary_) std::erase(materialLibrary_->referringMaterials_, this);
    materialLibrary_ = library;
    if (materialLibrary_) materialLibrary_->referringMaterials_.push_back(this);
}

TFaceProperties& TMaterial::BackProperties()
{
    // Back properties are made on first request; front properties always exist.
    if (!back_) back_ = std::make_unique<TFaceProperties>(this);
    return *back_;
}

TTexture& TMaterial::Texture()
{
    // The texture is made on first access and passes its mapping changes on as this material's
    // own.
    if (!texture_) {
        texture_ = std::make_unique<TTexture>(this);
        texture_->OnTextureMappingChange = [this](TTexture&) { NotifyTexMapChange(); };
        // A library's material finds its picture files in the library's folders, also after its
        // texture was dropped and made again.
        if (auto* lib = dynamic_cast<TLibMaterial*>(Owner())) {
            TMaterialLibrary& library = lib->Library();
            texture_->OnResolvePictureFileName = [&library](const std::string& name) {
                return library.ResolvePictureFileName(name);
            };
        }
    }
    return *texture_;
}

void TMaterial::SetTexture(const TTexture* value)
{
    // A null value drops the texture, and assigning the texture to itself is skipped. Any other
    // value is copied into our texture, which is created if needed. A change is reported in every
    // case.
    if (!value) texture_.reset();
    else if (value != texture_.get()) Texture().Assign(value);
    ReportChange(this);
}

void TMaterial::SetBlendingMode(TBlendingMode value)
{
    if (value == blendingMode_) return;
    blendingMode_ = value;
    ReportChange(this);
}

void TMaterial::SetMaterialOptions(uint8_t value)
{
    if (value == materialOptions_) return;
    materialOptions_ = value;
    ReportChange(this);
}

void TMaterial::SetFaceCulling(TFaceCulling value)
{
    if (value == faceCulling_) return;
    faceCulling_ = value;
    ReportChange(this);
}

void TMaterial::SetMaterialLibrary(TMaterialLibrary* value)
{
    // The stored name is looked up again in the new library, so the entry link follows the
    // library; a null library drops the link.
    ReferTo(value);
    SetLibMaterialName(libMaterialName_);
}

void TMaterial::SetLibMaterialName(const std::string& value)
{
    TLibMaterial* found = TMaterialLibrary::MaterialByName(materialLibrary_, value);
    // A chain of references longer than fifteen steps goes round in a circle, and so does one
    // that comes back to this material (whose new name is not stored yet).
    TLibMaterial* step = found;
    // For example, if entry Y's material already names X and X's material is set to name Y, the
    // walk reaches X's own material at depth 1 and throws before anything changes.
    for (int depth = 0; step; ++depth) {
        TMaterial& m = step->Material();
        if (depth > 15 || &m == this) throw Exception("Error: Cyclic material reference detected!");
        step = TMaterialLibrary::MaterialByName(m.materialLibrary_, m.libMaterialName_);
    }
    // The name is stored even when no entry matches, so a later library change can still resolve
    // it.
    libMaterialName_ = value;
    // Users are re-registered only when the link changes, which keeps RegisterUser's no-duplicate
    // assertion true.
    if (found != libMaterial_) {
        if (libMaterial_) libMaterial_->UnregisterUser(this);
        libMaterial_ = found;
        if (libMaterial_) libMaterial_->RegisterUser(this);
    }
    NotifyTexMapChange();
}

void TMaterial::ForgetLibMaterial()
{
    // Called from the entry's destructor; there is no unregister because the entry is going away.
    libMaterial_ = nullptr;
    libMaterialName_.clear();
}

// Called from the library's destructor for every referring material.
void TMaterial::ForgetMaterialLibrary() { materialLibrary_ = nullptr; }

bool TMaterial::IsBlended() const
{
    // A linked entry decides blending, and this material's own blending mode is ignored.
    if (libMaterial_) return libMaterial_->Material().IsBlended();
    return blendingMode_ == TBlendingMode::bmTransparency || blendingMode_ == TBlendingMode::bmAdditive;
}

void TMaterial::Apply(TRenderContextInfo& rci)
{
    if (libMaterial_) {
        libMaterial_->Apply(rci);
        return;
    }
    TStateCache& cache = *rci.stateCache;
    // Lighting is switched off only if it was on, and the counter records it so that Revert
    // switches it back only when the last such material reverts.
    if ((materialOptions_ & moNoLighting) && cache.IsEnabled(TGLState::stLighting)) {
        cache.Disable(TGLState::stLighting);
        ++rci.lightingDisabledCounter;
    }
    // Lighting is tested after the step above, so moNoLighting materials always take the unlit
    // path.
    if (cache.IsEnabled(TGLState::stLighting)) front_->Apply(rci, GL_FRONT);
    else front_->ApplyUnlit(rci, GL_FRONT);

    const bool culling = cache.IsEnabled(TGLState::stCullFace);
    // fcCull always wants culling, fcBufferDefault follows the buffer's setting, and any other
    // value wants none.
    const bool wantCull =
        faceCulling_ == TFaceCulling::fcCull || (faceCulling_ == TFaceCulling::fcBufferDefault && rci.bufferFaceCull);
    // If culling is on but unwanted, it is turned off and the back faces, now visible, get their
    // own properties. If it is off but wanted, it is turned on. If it is off and unwanted, the
    // back properties are applied. If it is on and wanted, nothing changes.
    if (culling && !wantCull) {
        cache.Disable(TGLState::stCullFace);
        BackProperties().Apply(rci, GL_BACK);
    } else if (!culling && wantCull) {
        cache.Enable(TGLState::stCullFace);
    } else if (!culling) {
        BackProperties().Apply(rci, GL_BACK);
    }

    // With blending requests ignored, blend and alpha-test state stay as the caller set them.
    if (!rci.ignoreBlendingRequests) {
        switch (blendingMode_) {
            case TBlendingMode::bmOpaque:
                cache.Disable(TGLState::stBlend);
                cache.Disable(TGLState::stAlphaTest);
                break;
            case TBlendingMode::bmTransparency:
            case TBlendingMode::bmAdditive:
                cache.Enable(TGLState::stBlend);
                cache.Enable(TGLState::stAlphaTest);
                // Transparency draws source times alpha plus destination times (1 - alpha);
                // additive adds source times alpha onto the destination.
                glBlendFunc(GL_SRC_ALPHA, blendingMode_ == TBlendingMode::bmAdditive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
                break;
            case TBlendingMode::bmAlphaTest50:
            case TBlendingMode::bmAlphaTest100:
                cache.Disable(TGLState::stBlend);
                cache.Enable(TGLState::stAlphaTest);
                // Fragments pass only with alpha of at least 0.5, or of exactly 1.
                glAlphaFunc(GL_GEQUAL, blendingMode_ == TBlendingMode::bmAlphaTest50 ? 0.5f : 1.0f);
                break;
        }
    }
    if ((materialOptions_ & moIgnoreFog) && cache.IsEnabled(TGLState::stFog)) {
        cache.Disable(TGLState::stFog);
        ++rci.fogDisabledCounter;
    }
    if (texture_) texture_->Apply(rci);
}

bool TMaterial::Revert(TRenderContextInfo& rci)
{
    if (libMaterial_) return libMaterial_->Revert(rci);
    TStateCache& cache = *rci.stateCache;
    // Only the alpha function, lighting, fog and texture are restored here; blend and cull state
    // stay as Apply left them.
    if (blendingMode_ == TBlendingMode::bmAlphaTest50 || blendingMode_ == TBlendingMode::bmAlphaTest100)
        glAlphaFunc(GL_GREATER, 0);
    // Lighting comes back only when the counter drops from 1 to 0, so nested moNoLighting
    // materials switch it back once.
    if ((materialOptions_ & moNoLighting) && rci.lightingDisabledCounter > 0)
        if (--rci.lightingDisabledCounter == 0) cache.Enable(TGLState::stLighting);
    if ((materialOptions_ & moIgnoreFog) && rci.fogDisabledCounter > 0)
        if (--rci.fogDisabledCounter == 0) cache.Enable(TGLState::stFog);
    if (texture_ && !texture_->Disabled()) texture_->Revert(rci);
    // This level always returns false; an entry's Revert passes on this result.
    return false;
}

void TMaterial::ReleaseTextures()
{
    if (texture_) texture_->ReleaseTextures();
}

void TMaterial::PrepareTexture()
{
    if (texture_ && !texture_->Disabled()) texture_->EnsureTexture();
}

void TMaterial::Assign(const TMaterial& other)
{
    BeginUpdate();
    // Back properties are copied or dropped to match the source.
    if (other.back_) BackProperties().Assign(*other.back_);
    else back_.reset();
    front_->Assign(*other.front_);
    blendingMode_ = other.blendingMode_;
    materialOptions_ = other.materialOptions_;
    // SetTexture reports a change, but inside the bracket, so the report is held back.
    SetTexture(other.texture_.get());
    faceCulling_ = other.faceCulling_;
    // The library is set before the name, so the name is looked up in the source's library.
    ReferTo(other.materialLibrary_);
    try {
        SetLibMaterialName(other.libMaterialName_);
    } catch (...) {
        // A refused reference must not leave the bracket open: the material would fall silent.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMaterial::ReportChange(TPersistent* sender)
{
    // Inside an update bracket nothing is reported.
    if (UpdateCount() > 0) return;
    // A library entry's material notifies the entry's users instead of its owner, and then fires
    // OnChangeReported.
    if (auto* lib = dynamic_cast<TLibMaterial*>(Owner())) {
        lib->NotifyUsers();
        if (OnChangeReported) OnChangeReported(this);
        return;
    }
    TUpdateAbleObject::ReportChange(sender);
}

void TMaterial::NotifyTexMapChange()
{
    // Mapping changes go to the entry's users, or as a structure change to a component owner.
    // OnTexMapChange fires in either case.
    if (auto* lib = dynamic_cast<TLibMaterial*>(Owner())) {
        lib->NotifyUsersOfTexMapChange();
    } else if (auto* owner = dynamic_cast<TUpdateAbleComponent*>(Owner())) {
        owner->StructureChanged();
    }
    if (OnTexMapChange) OnTexMapChange();
}

// ---- Library material ---------------------------------------------------------------------

int32_t MaterialNameHash(const std::string& name)
{
    // The hash starts at the length and, for each byte, becomes 2h + c, wrapping mod 2^32. For
    // "ab": 2, then 101, then 300. It only lets lookups skip most string compares.
    uint32_t h = static_cast<uint32_t>(name.size());
    for (unsigned char c : name) h = 2 * h + c;
    return static_cast<int32_t>(h);
}

TLibMaterial::TLibMaterial(TMaterialLibrary& library)
    : library_(library),
      material_(std::make_unique<TMaterial>(this)),
      textureOffset_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csFree, NullVector)),
      textureScale_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csFree, UnitScaleVector))
{
    // The texture is made up front, so it gets the library's picture-file resolver.
    material_->Texture();
    // New entries are named "LibMaterial", then "LibMaterial1", and so on.
    name_ = library.MakeUniqueName("LibMaterial", this);
    nameHash_ = MaterialNameHash(name_);
    // The texture matrix follows its holders.
    textureOffset_->OnChangeReported = [this](TUpdateAbleObject*) { CalculateTextureMatrix(); };
    textureScale_->OnChangeReported = [this](TUpdateAbleObject*) { CalculateTextureMatrix(); };
}

TLibMaterial::~TLibMaterial()
{
    if (texture2_) texture2_->UnregisterUser(this);
    // Every user is detached so none keeps a pointer to this entry: materials drop the link and
    // the name, and entries that used this one as second texture drop it.
    for (TPersistent* user : std::vector<TPersistent*>(users_)) {
        if (auto* m = dynamic_cast<TMaterial*>(user)) m->ForgetLibMaterial();
        else if (auto* l = dynamic_cast<TLibMaterial*>(user)) l->texture2_ = nullptr;
    }
}

void TLibMaterial::SetName(const std::string& value)
{
    if (value == name_) return;
    // While the library loads, names are taken as given. Otherwise they are made unique, so "Wood"
    // becomes "Wood1" if "Wood" is taken.
    name_ = library_.Loading() ? value : library_.MakeUniqueName(value, this);
    nameHash_ = MaterialNameHash(name_);
}

void TLibMaterial::SetTexture2Name(const std::string& value)
{
    if (value == texture2Name_) return;
    texture2Name_ = value;
    // The second texture is looked up again by the new name at the next Apply.
    ForgetSecondMaterial();
    NotifyUsers();
}

void TLibMaterial::ForgetSecondMaterial()
{
    if (texture2_) texture2_->UnregisterUser(this);
    texture2_ = nullptr;
    texture2LookedUp_ = false;
}

void TLibMaterial::RegisterUser(TPersistent* user)
{
    // A user registered twice trips the assertion.
    Assert(std::find(users_.begin(), users_.end(), user) == users_.end());
    users_.push_back(user);
}

void TLibMaterial::UnregisterUser(TPersistent* user)
{
    users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

void TLibMaterial::NotifyUsers()
{
    // The flag stops a cycle of entries from recursing forever; a notice that arrives back here
    // during the pass is dropped.
    if (notifying_) return;
    notifying_ = true;
    // Iterating over a copy keeps the loop valid if a callback registers or unregisters users.
    for (TPersistent* user : std::vector<TPersistent*>(users_)) {
        if (auto* m = dynamic_cast<TMaterial*>(user)) {
            // A material owned by another entry passes the notice on to that entry's users.
            // Otherwise it reports to its component or object owner.
            if (auto* lib = dynamic_cast<TLibMaterial*>(m->Owner())) lib->NotifyUsers();
            else if (auto* owner = dynamic_cast<TUpdateAbleComponent*>(m->Owner())) owner->ReportChange(m);
            else if (auto* object = dynamic_cast<TUpdateAbleObject*>(m->Owner())) object->ReportChange(m);
        } else if (auto* l = dynamic_cast<TLibMaterial*>(user)) {
            l->NotifyUsers();
        } else if (auto* u = dynamic_cast<TUpdateAbleObject*>(user)) {
            u->ReportChange(material_.get());
        }
    }
    notifying_ = false;
}

void TLibMaterial::NotifyUsersOfTexMapChange()
{
    if (notifying_) return;
    notifying_ = true;
    for (TPersistent* user : std::vector<TPersistent*>(users_)) {
        if (auto* m = dynamic_cast<TMaterial*>(user)) m->NotifyTexMapChange();
        else if (auto* l = dynamic_cast<TLibMaterial*>(user)) l->NotifyUsersOfTexMapChange();
        else if (auto* u = dynamic_cast<TUpdateAbleObject*>(user)) u->ReportChange(material_.get());
    }
    notifying_ = false;
}

void TLibMaterial::CalculateTextureMatrix()
{
    const TVector4 offset = textureOffset_->AsVector(), scale = textureScale_->AsVector();
    // The identity case skips the matrix entirely. Otherwise scale goes on the diagonal and offset
    // in row 3. For example, offset (0.5,0,0) with scale (2,2,1) gives a diagonal of 2,2,1 and a
    // last row of 0.5,0,0,1.
    if (offset == NullVector && scale == UnitScaleVector) {
        textureMatrixIsIdentity_ = true;
    } else {
        textureMatrixIsIdentity_ = false;
        textureMatrix_ = IdentityMatrix;
        textureMatrix_(0, 0) = scale.x;
        textureMatrix_(1, 1) = scale.y;
        textureMatrix_(2, 2) = scale.z;
        textureMatrix_.rows[3] = {offset.x, offset.y, offset.z, 1};
    }
    NotifyUsers();
}

void TLibMaterial::Assign(const TLibMaterial& other)
{
    // A copy always gets a name unique in this library.
    name_ = library_.MakeUniqueName(other.name_, this);
    nameHash_ = MaterialNameHash(name_);
    material_->Assign(*other.material_);
    textureOffset_->Assign(*other.textureOffset_);
    textureScale_->Assign(*other.textureScale_);
    texture2Name_ = other.texture2Name_;
    ForgetSecondMaterial();  // looked up again by the new name at the next apply
    CalculateTextureMatrix();
}

void TLibMaterial::Apply(TRenderContextInfo& rci)
{
    // The second entry is looked up once, and only with multitexturing. A missing or self-naming
    // entry clears the name, so it is not looked up again.
    if (!texture2Name_.empty() && !texture2LookedUp_ && GLCapabilities().HasExtension("GL_ARB_multitexture")) {
        texture2LookedUp_ = true;
        texture2_ = library_.MaterialByName(texture2Name_);
        if (texture2_ && texture2_ != this) texture2_->RegisterUser(this);
        else {
            texture2_ = nullptr;
            texture2Name_.clear();
        }
    }
    // With a second texture, this entry's matrix is set first, then the material, then the second
    // texture with its own matrix, or none when that matrix is the identity.
    if (UsesSecondTexture()) {
        if (!textureMatrixIsIdentity_) rci.stateCache->SetTextureMatrix(textureMatrix_);
        material_->Apply(rci);
        texture2_->Material().Texture().ApplyAsSecond(
            rci, texture2_->TextureMatrixIsIdentity() ? nullptr : &texture2_->TextureMatrix());
        SetTexCoordRouting(TTexCoordRouting::tcrDual);
        return;
    }
    TTexture& texture = material_->Texture();
    // The matrix is set only for an enabled texture with a non-identity matrix; Revert tests the
    // same conditions before resetting it.
    if (!texture.Disabled() && !textureMatrixIsIdentity_) rci.stateCache->SetTextureMatrix(textureMatrix_);
    material_->Apply(rci);
}

bool TLibMaterial::UsesSecondTexture()
{
    // HasTexture is tested before Texture(), so the check never creates a texture on the second
    // entry.
    return texture2_ && texture2_->material_->HasTexture() && !texture2_->material_->Texture().Disabled();
}

bool TLibMaterial::Revert(TRenderContextInfo& rci)
{
    if (UsesSecondTexture()) {
        // Revert runs in reverse order: second texture first, then the material, then the texture
        // matrix.
        texture2_->Material().Texture().RevertAsSecond(rci, !texture2_->TextureMatrixIsIdentity());
        SetTexCoordRouting(TTexCoordRouting::tcrMain);
    }
    const bool again = material_->Revert(rci);
    if (!material_->Texture().Disabled() && !textureMatrixIsIdentity_) rci.stateCache->ResetTextureMatrix();
    return again;
}

// ---- Library ------------------------------------------------------------------------------

TMaterialLibrary::TMaterialLibrary(TComponent* owner) : TCadenceAbleComponent(owner) {}

TMaterialLibrary::~TMaterialLibrary()
{
    // Destruction is marked before materials are released.
    BeginDestroy();
    // Referring materials may outlive the library (a scene object destroyed after it).
    for (TMaterial* m : referringMaterials_) m->ForgetMaterialLibrary();
    referringMaterials_.clear();
    // Clearing runs each entry's destructor, which detaches that entry's users.
    materials_.clear();
}

TLibMaterial& TMaterialLibrary::Add()
{
    materials_.push_back(std::make_unique<TLibMaterial>(*this));
    return *materials_.back();
}

void TMaterialLibrary::Delete(int index)
{
    // An out-of-range index is ignored.
    if (index < 0 || index >= Count()) return;
    // Those that hold the entry without being its users (a mesh's face groups) let go first.
    const auto watchers = deletionWatchers_;
    for (const auto& [watcher, event] : watchers) event(*materials_[static_cast<size_t>(index)]);
    materials_.erase(materials_.begin() + index);
}

void TMaterialLibrary::WatchDeletions(const void* watcher, TEntryDeletingEvent event)
{
    // Watching again replaces the earlier event, so each watcher has at most one.
    UnwatchDeletions(watcher);
    deletionWatchers_.emplace_back(watcher, std::move(event));
}

void TMaterialLibrary::UnwatchDeletions(const void* watcher)
{
    std::erase_if(deletionWatchers_, [watcher](const auto& w) { return w.first == watcher; });
}

TLibMaterial* TMaterialLibrary::MaterialByName(const std::string& name) const
{
    // The hash comparison rules out most entries before any string compare.
    const int32_t hash = MaterialNameHash(name);
    for (const auto& m : materials_)
        if (m->NameHash() == hash && m->Name() == name) return m.get();
    return nullptr;
}

TLibMaterial* TMaterialLibrary::MaterialByName(const TMaterialLibrary* library, const std::string& name)
{
    // A null library finds nothing.
    return library ? library->MaterialByName(name) : nullptr;
}

std::string TMaterialLibrary::MakeUniqueName(const std::string& base, const TLibMaterial* except) const
{
    auto taken = [&](const std::string& n) {
        return std::any_of(materials_.begin(), materials_.end(),
                           [&](const auto& m) { return m.get() != except && m->Name() == n; });
    };
    // If base is taken, the first free of base1, base2 and so on is returned. The excepted entry
    // is ignored, so it can keep its own name.
    if (!taken(base)) return base;
    for (int i = 1;; ++i)
        if (!taken(base + std::to_string(i))) return base + std::to_string(i);
}

std::string TMaterialLibrary::ResolvePictureFileName(const std::string& name)
{
    std::string wanted = name;
    // The handler may rewrite the wanted name before any folder is searched.
    if (OnTextureNeeded) OnTextureNeeded(*this, wanted);
    size_t start = 0;
    // TexturePaths is split on ';'. The <= bound lets the last segment be read, after which start
    // becomes size + 1 and the loop ends. For example, "tex; img/ " searches "tex/" then "img/".
    // The first folder that finds the file wins; otherwise the possibly rewritten name is
    // returned.
    while (start <= TexturePaths.size()) {
        size_t end = TexturePaths.find(';', start);
        if (end == std::string::npos) end = TexturePaths.size();
        std::string folder = TexturePaths.substr(start, end - start);
        folder.erase(0, folder.find_first_not_of(" \t"));
        // An all-blank segment is emptied by the first erase, and the second one then erases from
        // 0, so the segment is skipped.
        folder.erase(folder.find_last_not_of(" \t") + 1);
        if (!folder.empty()) {
            if (folder.back() != '/') folder += '/';
            if (std::string found = FindPictureFile(folder, wanted); !found.empty()) return found;
        }
        start = end + 1;
    }
    return wanted;
}

void TMaterialLibrary::ReleaseTextures()
{
    for (auto& m : materials_) m->Material().ReleaseTextures();
}

void TMaterialLibrary::PrepareTextures()
{
    for (auto& m : materials_) m->PrepareTexture();
}

void TMaterialLibrary::Loaded()
{
    TCadenceAbleComponent::Loaded();
    // Each entry's texture matrix is computed once after loading, which also notifies the entry's
    // users.
    for (auto& m : materials_) m->CalculateTextureMatrix();
}

}  // namespace sauno
