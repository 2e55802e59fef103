/*
 * Scene object that holds a list of mesh objects, its own material, and two optional material
 * libraries, one for materials and one for lightmaps, and draws them. Setting a library moves the
 * free notification and the deletion watch to the new library and marks the structure changed,
 * which also drops the face groups' material cache; DrawContent prepares that cache again only
 * when mesh materials are on. Loading replaces the mesh objects with those read by the file format
 * chosen from the file name, then recentres them. Drawing applies the mesh's material and draws
 * the geometry again for as long as the material asks for another pass.
 */
#include "mesh/basemesh.h"

#include <cmath>

#include "engine/context.h"
#include "engine/statecache.h"
#include "material/texture.h"

namespace sauno {

namespace {

// The render record carries libraries as opaque markers; the face groups hold the materials.
TMaterialLibraryBase* AsContextLibrary(TMaterialLibrary* library)
{
    // The pointer is handed on unchanged; BuildGeometry only checks whether it is null.
    return reinterpret_cast<TMaterialLibraryBase*>(library);
}

}  // namespace

TBaseMesh::TBaseMesh(TComponent* owner) : TSceneObject(owner), material_(std::make_unique<TMaterial>(this))
{
    SetObjectStyle(static_cast<uint8_t>(ObjectStyle() | osDoesTemperWithColorsOrFaceWinding));
    // Texture-map changes on the mesh's own material mark the structure changed, so the compiled
    // list is rebuilt.
    material_->OnTexMapChange = [this] { StructureChanged(); };
}

TBaseMesh::~TBaseMesh()
{
    for (TMaterialLibrary* library : {materialLibrary_, lightmapLibrary_})
        if (library) library->UnwatchDeletions(this);
    // The cache lives in the face groups, so it is dropped before the mesh objects are cleared.
    DropMaterialLibraryCache();
    meshObjects_.Clear();
}

void TBaseMesh::SetLibrary(TMaterialLibrary*& slot, TMaterialLibrary* value, bool isMaterialLibrary)
{
    if (value == slot) return;
    // Only the material-library slot feeds the cache, because PrepareMaterialLibraryCache reads
    // materialLibrary_.
    if (isMaterialLibrary && cachesPrepared_) DropMaterialLibraryCache();
    if (slot) {
        // The list and the libraries' textures were made for the old library's materials.
        DestroyHandles();
        // Another reference to the same library keeps the mutual notification.
        TMaterialLibrary* other = isMaterialLibrary ? lightmapLibrary_ : materialLibrary_;
        // When both slots name the same library, the notification and the watch stay in place for
        // the other slot.
        if (other != slot) {
            RemoveFreeNotification(slot);
            slot->UnwatchDeletions(this);
        }
    }
    slot = value;
    if (value) {
        // Registered so that Notification hears of the library's removal and clears the slot.
        FreeNotification(value);
        // The face groups' caches and the compiled list may name the entry that goes.
        value->WatchDeletions(this, [this](TLibMaterial&) { StructureChanged(); });
    }
    StructureChanged();
}

void TBaseMesh::SetMaterialLibrary(TMaterialLibrary* value) { SetLibrary(materialLibrary_, value, true); }
void TBaseMesh::SetLightmapLibrary(TMaterialLibrary* value) { SetLibrary(lightmapLibrary_, value, false); }

void TBaseMesh::SetUseMeshMaterials(bool value)
{
    if (value == useMeshMaterials_) return;
    useMeshMaterials_ = value;
    // Turning mesh materials on does not build the cache here; DrawContent prepares it at the next
    // draw.
    if (!value && cachesPrepared_) DropMaterialLibraryCache();
    StructureChanged();
}

void TBaseMesh::SetNormalsOrientation(TMeshNormalsOrientation value)
{
    // There is no equality check, so the structure is marked changed on every call.
    normalsOrientation_ = value;
    StructureChanged();
}

void TBaseMesh::Notification(TComponent* component, TOperation operation)
{
    if (operation == TOperation::opRemove) {
        // The slots are cleared through the setters so that watches and handles are released; a
        // library held in both slots clears both.
        if (component == materialLibrary_) SetMaterialLibrary(nullptr);
        if (component == lightmapLibrary_) SetLightmapLibrary(nullptr);
    }
    TSceneObject::Notification(component, operation);
}

void TBaseMesh::DestroyHandle()
{
    TBaseSceneObject::DestroyHandle();
    // Libraries that are already being destroyed are skipped.
    for (TMaterialLibrary* library : {materialLibrary_, lightmapLibrary_})
        if (library && !library->Destroying()) library->ReleaseTextures();
}

void TBaseMesh::PrepareMaterialLibraryCache()
{
    // Any cache left from before is dropped first, so the face groups do not keep entries from an
    // earlier preparation.
    if (cachesPrepared_) DropMaterialLibraryCache();
    meshObjects_.PrepareMaterialLibraryCache(materialLibrary_);
    cachesPrepared_ = true;
}

void TBaseMesh::DropMaterialLibraryCache()
{
    if (!cachesPrepared_) return;
    meshObjects_.DropMaterialLibraryCache();
    cachesPrepared_ = false;
}

void TBaseMesh::StructureChanged()
{
    // A negative x marks the extents as stale, and HalfExtents recomputes them at its next call.
    halfExtents_.x = -1;
    DropMaterialLibraryCache();
    TSceneObject::StructureChanged();
}

TVector4 TBaseMesh::HalfExtents()
{
    if (halfExtents_.x < 0) {
        TVector3 low, high;
        meshObjects_.GetExtents(low, high);
        TVector4 half{0, 0, 0, 0};
        for (size_t a = 0; a < 3; ++a)
            if (low[a] <= high[a]) half[a] = std::max(std::fabs(low[a]), std::fabs(high[a]));
        halfExtents_ = half;
    }
    return halfExtents_;
}

// ---- Loading ------------------------------------------------------------------------------

void TBaseMesh::LoadFromFile(const std::string& fileName)
{
    if (fileName.empty()) return;
    std::unique_ptr<TStream> stream = CreateFileStream(fileName, TFileMode::fmOpenRead);
    LoadFromStream(fileName, *stream);
}

void TBaseMesh::LoadFromStream(const std::string& fileName, TStream& stream)
{
    if (fileName.empty()) return;
    // The cache is dropped before clearing, because the face groups that hold it go with the mesh
    // objects.
    DropMaterialLibraryCache();
    meshObjects_.Clear();
    const TVectorFileClass& format = TVectorFileFormatsList::Instance().FindFromFileName(fileName);
    std::unique_ptr<TVectorFile> adapter = format(*this);
    adapter->ResourceName = fileName;
    adapter->NormalsOrientation = normalsOrientation_;
    TScene* scene = Scene();
    // BeginUpdate is paired with EndUpdate on both the success path and the failure path.
    if (scene) scene->BeginUpdate();
    try {
        adapter->LoadFromStream(stream);
    } catch (...) {
        if (scene) scene->EndUpdate();
        // What was loaded so far stays, so it must be drawn afresh.
        StructureChanged();
        throw;
    }
    if (scene) scene->EndUpdate();
    adapter.reset();
    ApplyAutoCentering();
    StructureChanged();
}

void TBaseMesh::ApplyAutoCentering()
{
    TVector3 offset;
    // Barycenter mode ignores the per-axis flags: vertices (0,0,0) and (2,4,0) sum to (2,4,0) over
    // 2 vertices, giving an offset of (-1,-2,0).
    if (AutoCentering & macUseBarycenter) {
        TVector3 sum;
        size_t count = 0;
        for (int i = 0; i < meshObjects_.Count(); ++i)
            for (const TVector3& v : meshObjects_.Items(i).Vertices) {
                sum = Add(sum, v);
                ++count;
            }
        if (count > 0) offset = MulScalar(sum, -1.0f / static_cast<float>(count));
    } else {
        TVector3 low, high;
        meshObjects_.GetExtents(low, high);
        const uint8_t flags[3] = {macCenterX, macCenterY, macCenterZ};
        for (size_t a = 0; a < 3; ++a)
            if ((AutoCentering & flags[a]) && low[a] <= high[a]) offset[a] = -(low[a] + high[a]) / 2;
    }
    if (offset == TVector3{}) return;
    for (int i = 0; i < meshObjects_.Count(); ++i) meshObjects_.Items(i).Translate(offset);
}

// ---- Drawing ------------------------------------------------------------------------------

void TBaseMesh::PrepareBuildList(TRenderContextInfo&)
{
    for (int i = 0; i < meshObjects_.Count(); ++i) {
        TMeshObject& mesh = meshObjects_.Items(i);
        // MaterialCache entries are set only while the cache is prepared; otherwise they stay null
        // and are skipped.
        if (!mesh.Visible || mesh.Mode != momFaceGroups) continue;
        for (int g = 0; g < mesh.FaceGroups().Count(); ++g)
            if (TLibMaterial* material = mesh.FaceGroups().Items(g).MaterialCache) material->PrepareTexture();
    }
    if (lightmapLibrary_) lightmapLibrary_->PrepareTextures();
}

void TBaseMesh::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    // Texture unit 1 is kept for lightmaps while this object draws.
    struct Withhold {
        // Scoped, so the unit is released again even when drawing throws.
        bool on;
        explicit Withhold(bool withhold) : on(withhold)
        {
            if (on) SetSecondTextureUnitWithheld(true);
        }
        ~Withhold()
        {
            if (on) SetSecondTextureUnitWithheld(false);
        }
    } withhold(lightmapLibrary_ != nullptr);

    if (drawSelf) {
        if (Scene()) Scene()->RenderedObject = this;
        // Inverted only when a state cache exists; the same condition flips it back after drawing.
        const bool invert = normalsOrientation_ == mnoInvert && rci.stateCache;
        if (invert) rci.stateCache->InvertFrontFace();
        if (rci.ignoreMaterials) {
            DrawGeometry(rci);
        } else {
            if (useMeshMaterials_ && materialLibrary_) {
                if (!cachesPrepared_) PrepareMaterialLibraryCache();
                rci.materialLibrary = AsContextLibrary(materialLibrary_);
            } else {
                rci.materialLibrary = nullptr;
            }
            rci.lightmapLibrary = AsContextLibrary(lightmapLibrary_);
            // A stale compiled list has its textures prepared before it is rebuilt; direct drawing
            // prepares them every time.
            const bool listStale = (Changes() & ocStructure) && !(ObjectStyle() & osDirectDraw);
            if (rci.drawDirectly || listStale) PrepareBuildList(rci);
            material_->Apply(rci);
            // The geometry is drawn at least once, then again each time Revert returns true.
            do {
                DrawGeometry(rci);
            } while (material_->Revert(rci));
            // Cleared so that objects drawn later do not pick up this mesh's library.
            rci.materialLibrary = nullptr;
        }
        if (invert) rci.stateCache->InvertFrontFace();
    }
    if (drawChildren && ChildCount() > 0) RenderChildren(0, ChildCount() - 1, rci);
}

void TBaseMesh::BuildGeometry(TRenderContextInfo& rci)
{
    TMeshRenderInfo info;
    info.useMaterials = rci.materialLibrary != nullptr;
    // The mesh's own library is passed; the context's marker only tells whether one is set.
    info.lightmapLibrary = rci.lightmapLibrary ? lightmapLibrary_ : nullptr;
    info.hasMultitexture = GLCapabilities().HasExtension("GL_ARB_multitexture");
    info.hasCompiledArrays = GLCapabilities().HasExtension("GL_EXT_compiled_vertex_array");
    meshObjects_.BuildList(rci, info);
}

TFreeForm::TFreeForm(TComponent* owner) : TBaseMesh(owner) { SetUseMeshMaterials(true); }

}  // namespace sauno
