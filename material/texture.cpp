// The texture: its settings and their change notices, the GL formats and parameters they
// choose, and applying and reverting it on a pass.
#include "material/texture.h"

#include <algorithm>
#include <cmath>

#include "engine/statecache.h"
#include "platform/exception.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
// Supplies the anisotropy enum when the GL headers lack it; SetParameters passes it only after the
// driver reports GL_EXT_texture_filter_anisotropic.
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_COMPRESSED_RGB_ARB
// The compressed formats and the compression hint, for headers that lack them; the guard tests one
// name and assumes the rest come with it. InternalFormat uses them only when
// GL_ARB_texture_compression is reported.
#define GL_COMPRESSED_ALPHA_ARB 0x84E9
#define GL_COMPRESSED_LUMINANCE_ARB 0x84EA
#define GL_COMPRESSED_LUMINANCE_ALPHA_ARB 0x84EB
#define GL_COMPRESSED_INTENSITY_ARB 0x84EC
#define GL_COMPRESSED_RGB_ARB 0x84ED
#define GL_COMPRESSED_RGBA_ARB 0x84EE
#define GL_TEXTURE_COMPRESSION_HINT_ARB 0x84EF
#endif
#ifndef GL_CLAMP_TO_EDGE
// SetParameters picks edge clamping only on GL 1.2 or later or with GL_EXT_texture_edge_clamp, and
// plain GL_CLAMP otherwise.
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace sauno {

// ---- Texture ------------------------------------------------------------------------------

TTexture::TTexture(TPersistent* owner)
    : TUpdateAbleObject(owner),
      image_(std::make_unique<TPersistentImage>(*this)),
      mappingS_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csFree, TVector4{1, 0, 0, 0})),
      mappingT_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csFree, TVector4{1, 0, 0, 0})),
      // The environment colour is one of the texture's parameters: a change flags them (the
      // notice itself goes up through the owner).
      envColor_(std::make_unique<TColor>(this, TVector4{0, 0, 0, 0}, [this](TUpdateAbleObject*) { paramsChanged_ = true; }))
{
}

// Lets go of any levels made ahead before the texture goes.
TTexture::~TTexture() { DropPrepared(); }

// Levels made ahead came from the old pixels. Dropping them first means no later upload can take
// them, and imageChanged_ makes the next EnsureTexture build the image again.
void TTexture::NotifyImageChange()
{
    DropPrepared();  // made from what was
    imageChanged_ = true;
    ReportChange(this);
}

// Only the flag differs from an image change: the pixels and any levels made ahead stay valid.
void TTexture::NotifyParamsChange()
{
    paramsChanged_ = true;
    ReportChange(this);
}

// The same name keeps the current image and its content. An unregistered name throws before image_
// or the name changes, so the texture stays whole.
void TTexture::SetImageClassName(const std::string& name)
{
    if (name == imageClassName_) return;
    std::unique_ptr<TTextureImage> image = CreateTextureImage(name, *this);
    if (!image) throw Exception("Texture image class " + name + " not found");
    image_ = std::move(image);
    imageClassName_ = name;
    NotifyImageChange();
}

// Copying onto itself would run a full rebuild for nothing, so it returns at once.
void TTexture::Assign(const TTexture* other)
{
    if (other == this) return;
    // One notice at the end, also when copying the image fails half-way.
    BeginUpdate();
    // The destructor also runs when a setter or image copy throws. The update count then stays
    // balanced, and both flags force a full rebuild of whatever was copied.
    struct Bracket {
        TTexture& texture;
        ~Bracket()
        {
            texture.imageChanged_ = texture.paramsChanged_ = true;
            texture.EndUpdate();
        }
    } bracket{*this};
    // None: the image and the class name are reset together so that they agree. Disabling comes
    // first and sends its own notices.
    if (!other) {
        SetDisabled(true);
        image_ = std::make_unique<TPersistentImage>(*this);
        imageClassName_ = "TPersistentImage";
    } else {
        // The class is matched first because TTextureImage::Assign expects an image of its own
        // class.
        if (other->imageClassName_ != imageClassName_) SetImageClassName(other->imageClassName_);
        image_->Assign(*other->image_);
        SetImageAlpha(other->imageAlpha_);
        SetImageBrightness(other->imageBrightness_);
        SetImageGamma(other->imageGamma_);
        SetTextureMode(other->textureMode_);
        SetTextureWrap(other->textureWrap_);
        SetTextureFormat(other->textureFormat_);
        SetCompression(other->compression_);
        SetFilteringQuality(other->filteringQuality_);
        SetMinFilter(other->minFilter_);
        SetMagFilter(other->magFilter_);
        SetNormalMapScale(other->normalMapScale_);
        // SetColor reaches the environment colour's change callback, which flags the parameters.
        envColor_->SetColor(other->envColor_->Color());
        SetMappingMode(other->mappingMode_);
        mappingS_->Assign(*other->mappingS_);
        mappingT_->Assign(*other->mappingT_);
        SetDisabled(other->disabled_);
    }
}

// A picture with no graphic passes none, which empties the image's picture.
void TTexture::AssignPicture(const TPicture& picture) { AssignGraphic(picture.Graphic()); }

void TTexture::AssignGraphic(const TGraphic* graphic)
{
    // Blank and cube-map images become a stored picture image. A file image is kept, so its own
    // AssignGraphic override runs.
    if (!dynamic_cast<TPictureImage*>(image_.get())) SetImageClassName("TPersistentImage");
    static_cast<TPictureImage&>(*image_).AssignGraphic(graphic);
}

// Equal values send no notice. A real change reports to the owner and tells it that mapping
// changed, since disabled geometry maps no texture.
void TTexture::SetDisabled(bool value)
{
    if (value == disabled_) return;
    disabled_ = value;
    ReportChange(this);
    if (OnTextureMappingChange) OnTextureMappingChange(*this);
}

// Each setter ignores an equal value, stores a new one and sends one notice of the kind named.
#define SAUNO_TEXTURE_SETTER(Name, field, notify) \
    void TTexture::Set##Name(decltype(field) value) \
    {                                               \
        if (value == field) return;                 \
        field = value;                              \
        notify();                                   \
    }

// Alpha, brightness and gamma change the uploaded pixels, so they send the image notice. The other
// settings here send only the parameter notice.
SAUNO_TEXTURE_SETTER(ImageAlpha, imageAlpha_, NotifyImageChange)
SAUNO_TEXTURE_SETTER(ImageBrightness, imageBrightness_, NotifyImageChange)
SAUNO_TEXTURE_SETTER(ImageGamma, imageGamma_, NotifyImageChange)
SAUNO_TEXTURE_SETTER(MagFilter, magFilter_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(MinFilter, minFilter_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(TextureMode, textureMode_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(TextureWrap, textureWrap_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(TextureFormat, textureFormat_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(Compression, compression_, NotifyParamsChange)
SAUNO_TEXTURE_SETTER(FilteringQuality, filteringQuality_, NotifyParamsChange)

void TTexture::SetNormalMapScale(float value)
{
    // The scale matters only for a normal map. With any other format a new value is stored with no
    // notice, e.g. 0.125 becoming 0.25 under tfRGBA.
    if (value == normalMapScale_) return;
    normalMapScale_ = value;
    if (textureFormat_ == TTextureFormat::tfNormalMap) NotifyImageChange();
}
#undef SAUNO_TEXTURE_SETTER

void TTexture::SetMappingMode(TTextureMappingMode value)
{
    if (value == mappingMode_) return;
    // True only when crossing between user coordinates and generated ones. User→Sphere calls
    // OnTextureMappingChange; ObjectLinear→Sphere only reports.
    const bool userChange = (value == TTextureMappingMode::tmmUser) != (mappingMode_ == TTextureMappingMode::tmmUser);
    mappingMode_ = value;
    ReportChange(this);
    if (userChange && OnTextureMappingChange) OnTextureMappingChange(*this);
}

GLenum TTexture::InternalFormat() const
{
    // Defaults resolve to RGBA and no compression. Without the extension any compression request
    // falls back to none.
    TTextureFormat format = textureFormat_ == TTextureFormat::tfDefault ? TTextureFormat::tfRGBA : textureFormat_;
    TTextureCompression compression =
        compression_ == TTextureCompression::tcDefault ? TTextureCompression::tcNone : compression_;
    if (!GLCapabilities().HasExtension("GL_ARB_texture_compression")) compression = TTextureCompression::tcNone;
    const bool compressed = compression != TTextureCompression::tcNone;
    if (compressed) {
        // The hint is global GL state, set as a side effect just before the upload that uses this
        // format.
        glHint(GL_TEXTURE_COMPRESSION_HINT_ARB, compression == TTextureCompression::tcHighQuality ? GL_NICEST
                                                : compression == TTextureCompression::tcHighSpeed ? GL_FASTEST
                                                                                                   : GL_DONT_CARE);
    }
    // Example: tfRGB16 with tcStandard and the extension gives GL_COMPRESSED_RGB_ARB with the hint
    // GL_DONT_CARE; without the extension it gives GL_RGB5. tfNormalMap uploads as RGB.
    switch (format) {
        case TTextureFormat::tfRGB:
        case TTextureFormat::tfNormalMap: return compressed ? GL_COMPRESSED_RGB_ARB : GL_RGB8;
        case TTextureFormat::tfRGB16: return compressed ? GL_COMPRESSED_RGB_ARB : GL_RGB5;
        case TTextureFormat::tfRGBA16: return compressed ? GL_COMPRESSED_RGBA_ARB : GL_RGBA4;
        case TTextureFormat::tfAlpha: return compressed ? GL_COMPRESSED_ALPHA_ARB : GL_ALPHA8;
        case TTextureFormat::tfLuminance: return compressed ? GL_COMPRESSED_LUMINANCE_ARB : GL_LUMINANCE8;
        case TTextureFormat::tfLuminanceAlpha:
            return compressed ? GL_COMPRESSED_LUMINANCE_ALPHA_ARB : GL_LUMINANCE8_ALPHA8;
        case TTextureFormat::tfIntensity: return compressed ? GL_COMPRESSED_INTENSITY_ARB : GL_INTENSITY8;
        // Reached by tfRGBA, which is also where tfDefault ends up.
        default: return compressed ? GL_COMPRESSED_RGBA_ARB : GL_RGBA8;
    }
}

GLint MinFilterValue(TMinFilter f)
{
    switch (f) {
        case TMinFilter::miNearest: return GL_NEAREST;
        case TMinFilter::miLinear: return GL_LINEAR;
        case TMinFilter::miNearestMipmapNearest: return GL_NEAREST_MIPMAP_NEAREST;
        case TMinFilter::miLinearMipmapNearest: return GL_LINEAR_MIPMAP_NEAREST;
        case TMinFilter::miNearestMipmapLinear: return GL_NEAREST_MIPMAP_LINEAR;
        // Covers miLinearMipmapLinear and any value outside the enum.
        default: return GL_LINEAR_MIPMAP_LINEAR;
    }
}

int PowerOfTwoAtLeast(int n)
{
    // Doubling stops at 2^30, so p never overflows. n=300 gives 512, n≤1 gives 1, and n above 2^30
    // gives 2^30, below n.
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void TTexture::SetParameters(GLenum target)
{
    // The unpack state is reset so that pixel rows read tightly from the start of the buffer. The
    // 32-bit bitmaps give rows that are whole multiples of four bytes.
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    const TGLCapabilities& caps = GLCapabilities();
    // Edge clamping is core from GL 1.2. Older contexts need the extension, or they fall back to
    // GL_CLAMP.
    const bool edgeClamp = caps.MajorVersion > 1 || (caps.MajorVersion == 1 && caps.MinorVersion >= 2) ||
                           caps.HasExtension("GL_EXT_texture_edge_clamp");
    const GLint clamp = edgeClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    // twNone clamps both axes, twVertical repeats T only and twHorizontal repeats S only.
    const bool repeatS = textureWrap_ == TTextureWrap::twBoth || textureWrap_ == TTextureWrap::twHorizontal;
    const bool repeatT = textureWrap_ == TTextureWrap::twBoth || textureWrap_ == TTextureWrap::twVertical;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, repeatS ? GL_REPEAT : clamp);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, repeatT ? GL_REPEAT : clamp);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, MinFilterValue(minFilter_));
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter_ == TMagFilter::maNearest ? GL_NEAREST : GL_LINEAR);
    // Writing 1 when isotropic also undoes a 2 left by an earlier setting.
    if (caps.HasExtension("GL_EXT_texture_filter_anisotropic"))
        glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        filteringQuality_ == TTextureFilteringQuality::tfAnisotropic ? 2.0f : 1.0f);
}

void TTexture::Apply(TRenderContextInfo& rci)
{
    TStateCache* cache = rci.stateCache;
    // A disabled texture switches off only the 2-D state, and only through the cache. A bound cube
    // map stays enabled.
    if (disabled_) {
        if (cache) cache->Disable(TGLState::stTexture2D);
        return;
    }
    // The texture is built or uploaded before its target is known to be usable. Without cube-map
    // support it is then left unbound and unenabled.
    const GLuint name = EnsureTexture();
    const bool cubeMap = image_->NativeTextureTarget() == GL_TEXTURE_CUBE_MAP;
    if (cubeMap && !GLCapabilities().HasExtension("GL_ARB_texture_cube_map")) return;
    const TGLState state = cubeMap ? TGLState::stTextureCubeMap : TGLState::stTexture2D;
    const GLenum target = cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (cache) {
        cache->Enable(state);
        cache->BindTexture(0, target, name);
    } else {
        glEnable(target);
        glBindTexture(target, name);
    }
    ApplyMappingMode();
    // Each apply routes coordinates to unit 0 again, whatever routing came before.
    SetTexCoordRouting(TTexCoordRouting::tcrMain);
}

void TTexture::ApplyMappingMode()
{
    // Indexed by the enum's position, so this table must follow TTextureMode's order.
    static constexpr GLint modes[] = {GL_DECAL, GL_MODULATE, GL_BLEND, GL_REPLACE};
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[static_cast<int>(textureMode_)]);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor_->Color().Data());
    // S and T always, R only for cube maps; UnApplyMappingMode turns off all three.
    auto generate = [](GLint mode, bool withR) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, mode);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, mode);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        if (withR) {
            glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, mode);
            glEnable(GL_TEXTURE_GEN_R);
        }
    };
    // The cube-map modes look up directions in world space: the view's rotation is undone.
    auto loadViewInverse = [] {
        GLfloat view[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, view);
        // The transposed upper 3×3 inverts the view's rotation only when the modelview holds no
        // scale. Translation is dropped because generated directions ignore it.
        GLfloat inverse[16] = {view[0], view[4], view[8], 0, view[1], view[5], view[9], 0,
                               view[2], view[6], view[10], 0, 0, 0, 0, 1};
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(inverse);
        glMatrixMode(GL_MODELVIEW);
    };
    // Without cube-map support the cube modes generate nothing and load no matrix.
    const bool cubeMaps = GLCapabilities().HasExtension("GL_ARB_texture_cube_map");
    switch (mappingMode_) {
        case TTextureMappingMode::tmmUser: break;
        case TTextureMappingMode::tmmObjectLinear:
        case TTextureMappingMode::tmmEyeLinear: {
            const bool object = mappingMode_ == TTextureMappingMode::tmmObjectLinear;
            const GLenum plane = object ? GL_OBJECT_PLANE : GL_EYE_PLANE;
            generate(object ? GL_OBJECT_LINEAR : GL_EYE_LINEAR, false);
            glTexGenfv(GL_S, plane, mappingS_->AsVector().Data());
            glTexGenfv(GL_T, plane, mappingT_->AsVector().Data());
            break;
        }
        case TTextureMappingMode::tmmSphere: generate(GL_SPHERE_MAP, false); break;
        case TTextureMappingMode::tmmCubeMapReflection:
        // Camera mapping generates the same reflection vectors as reflection mapping.
        case TTextureMappingMode::tmmCubeMapCamera:
            if (!cubeMaps) break;
            generate(GL_REFLECTION_MAP, true);
            loadViewInverse();
            break;
        case TTextureMappingMode::tmmCubeMapNormal:
            if (!cubeMaps) break;
            generate(GL_NORMAL_MAP, true);
            loadViewInverse();
            break;
        case TTextureMappingMode::tmmCubeMapLight0:
            if (!cubeMaps) break;
            generate(GL_NORMAL_MAP, true);
            LoadLight0Frame();
            break;
    }
}

// The normals' cube looked up in the frame of the first light source: its direction (from the
// eye towards it, as GL keeps its position in eye space) becomes +X, so that one cube holds
// the light's brightness for any place of the light. A light on the eye gives no direction:
// the cube is then looked up as the normals stand.
void TTexture::LoadLight0Frame()
{
    GLfloat position[4] = {0, 0, 1, 0};
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    TVector3 toward{position[0], position[1], position[2]};
    GLfloat frame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (Length3(toward) > 1e-6f) {
        const TVector3 x = Normalize(toward);
        // The helper must not be parallel to x. When x lies within about 26° of ±Y, the X axis is
        // used instead.
        const TVector3 helper = std::fabs(x.y) < 0.9f ? TVector3{0, 1, 0} : TVector3{1, 0, 0};
        const TVector3 z = Normalize(Cross(x, helper));
        // Example: a light at (0,0,5) gives x=(0,0,1), helper (0,1,0), z=(-1,0,0) and y=(0,1,0).
        // The frame sends (0,0,1) to (1,0,0).
        const TVector3 y = Cross(z, x);
        // Rows x, y and z: the light's direction goes to (1, 0, 0). Column-major storage.
        const TVector3 rows[3] = {x, y, z};
        for (int r = 0; r < 3; ++r) {
            // Row r, column c sits at index 4c+r, so each row vector is spread across the three
            // columns.
            frame[0 + r] = rows[r].x;
            frame[4 + r] = rows[r].y;
            frame[8 + r] = rows[r].z;
        }
    }
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(frame);
    glMatrixMode(GL_MODELVIEW);
}

void TTexture::UnApplyMappingMode()
{
    // User mapping enabled no generation. Every other mode may have enabled up to three, so all
    // three are switched off, which costs nothing where one was never on.
    if (mappingMode_ == TTextureMappingMode::tmmUser) return;
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_GEN_R);
}

// Works on unit 1 straight through GL, bypassing the state cache. It returns to unit 0 because
// objects draw with unit 0 active.
void TTexture::ApplyAsSecond(TRenderContextInfo&, const TMatrix4* textureMatrix)
{
    if (disabled_) return;
    glActiveTexture(GL_TEXTURE1);
    const GLuint name = EnsureTexture();
    const GLenum target = image_->NativeTextureTarget() == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    glEnable(target);
    glBindTexture(target, name);
    if (textureMatrix) {
        glMatrixMode(GL_TEXTURE);
        glLoadMatrixf(textureMatrix->Data());
        glMatrixMode(GL_MODELVIEW);
    }
    // For the cube-map modes, the matrix that ApplyMappingMode loads takes the place of the one
    // loaded above.
    ApplyMappingMode();
    glActiveTexture(GL_TEXTURE0);
}

void TTexture::RevertAsSecond(TRenderContextInfo&, bool textureMatrixLoaded)
{
    if (disabled_) return;
    glActiveTexture(GL_TEXTURE1);
    UnApplyMappingMode();
    const bool cubeMap = image_->NativeTextureTarget() == GL_TEXTURE_CUBE_MAP;
    // The matrix must be reset if the caller loaded one, or if a cube-map mode may have loaded its
    // own.
    if (textureMatrixLoaded || (cubeMap && mappingMode_ != TTextureMappingMode::tmmUser)) {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    }
    glDisable(cubeMap ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

void TTexture::Revert(TRenderContextInfo& rci)
{
    // A disabled texture applied nothing, so nothing is undone.
    if (disabled_) return;
    TStateCache* cache = rci.stateCache;
    // Only the cube-map modes load a texture matrix on unit 0, so only that path resets it to
    // identity. Without a cache, only 2-D texturing is switched off.
    if (cache && cache->IsEnabled(TGLState::stTextureCubeMap)) {
        cache->Disable(TGLState::stTextureCubeMap);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
    } else if (cache) {
        cache->Disable(TGLState::stTexture2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    UnApplyMappingMode();
}

}  // namespace sauno
