/*
 * Sets up the scene buffer's context, renders its frames and applies its settings, including the
 * fog settings and colour conversion; it also holds the scene's tree pass. OpenContext builds a
 * context from PixelFormatRequest, shares it with the scene's base context and loads the fixed
 * state. RenderFrame attaches the buffer to the camera's scene, clears, runs RenderPass (matrices,
 * lights, fog, tree), presents and times the frame. Setters that affect the pixel format raise
 * OnStructuralChange, while the others raise OnChange. TScene::RenderTree builds the render
 * context info from the buffer and camera, draws the tree and then each after-scene effect in
 * turn.
 */
#include "engine/buffer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/context.h"
#include "engine/scene.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/frame_log.h"

#ifndef GL_FOG_DISTANCE_MODE_NV
// Values for the fog distance extension, defined here only when the GL header lacks them.
#define GL_FOG_DISTANCE_MODE_NV 0x855A
#define GL_EYE_RADIAL_NV 0x855B
#define GL_EYE_PLANE_ABSOLUTE_NV 0x855C
#endif

namespace sauno {

namespace {
// Stays null until the layer above installs a handler; RenderPass skips the call while it is null.
TMainTexCoordRoutingHandler mainTexCoordRouting = nullptr;
}  // namespace

void SetMainTexCoordRoutingHandler(TMainTexCoordRoutingHandler handler) { mainTexCoordRouting = handler; }

TVector4 ConvertColor(TDelphiColor color, float alpha)
{
    // Top bit set: a system colour picked by its low byte, e.g. clBtnFace 0x8000000F is index 15
    // and gives grey 240/255.
    if (color & 0x80000000u) {
        // System colours by index; the button face is the theme's light grey, the rest black
        // or white as their names suggest.
        switch (color & 0xFF) {
            case 5: case 14: return {1, 1, 1, alpha};       // window, highlighted text
            case 15: return {240 / 255.0f, 240 / 255.0f, 240 / 255.0f, alpha};
            default: return {0, 0, 0, alpha};
        }
    }
    // Otherwise the layout is 0x00BBGGRR: 0x0000FF80 gives red 128/255, green 1, blue 0.
    return {(color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, ((color >> 16) & 0xFF) / 255.0f, alpha};
}

// ---- Fog ----------------------------------------------------------------------------------

TFogEnvironment::TFogEnvironment(TSceneBuffer& owner)
    : TUpdateAbleObject(&owner), buffer_(owner), fogColor_(std::make_unique<TColor>(this, ColorBlack))
{
}

void TFogEnvironment::SetFogStart(float value)
{
    // An equal value sends no notice, as in the other fog setters.
    if (value == fogStart_) return;
    fogStart_ = value;
    ReportChange(this);
}

void TFogEnvironment::SetFogEnd(float value)
{
    if (value == fogEnd_) return;
    fogEnd_ = value;
    ReportChange(this);
}

void TFogEnvironment::SetFogMode(TFogMode value)
{
    if (value == fogMode_) return;
    fogMode_ = value;
    ReportChange(this);
}

void TFogEnvironment::SetFogDistance(TFogDistance value)
{
    if (value == fogDistance_) return;
    fogDistance_ = value;
    ReportChange(this);
}

void TFogEnvironment::Assign(const TFogEnvironment& other)
{
    // The colour's own notice falls inside the bracket: the copy is one change.
    BeginUpdate();
    fogColor_->SetColor(other.fogColor_->Color());
    fogStart_ = other.fogStart_;
    fogEnd_ = other.fogEnd_;
    fogMode_ = other.fogMode_;
    fogDistance_ = other.fogDistance_;
    EndUpdate();
}

void TFogEnvironment::Apply()
{
    TContext* context = buffer_.RenderingContext();
    // Without a context there is nothing to load into.
    if (!context) return;
    const bool activate = !context->IsActive();
    // If a caller already made the context current, it is used as it stands and left active
    // afterwards.
    if (activate) context->Activate();
    switch (fogMode_) {
        case TFogMode::fmLinear: glFogi(GL_FOG_MODE, GL_LINEAR); break;
        case TFogMode::fmExp:
            glFogi(GL_FOG_MODE, GL_EXP);
            // Density is taken from the fog colour's alpha; linear mode uses only start and end.
            glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
            break;
        case TFogMode::fmExp2:
            glFogi(GL_FOG_MODE, GL_EXP2);
            glFogf(GL_FOG_DENSITY, fogColor_->Alpha());
            break;
    }
    glFogfv(GL_FOG_COLOR, fogColor_->Color().Data());
    glFogf(GL_FOG_START, fogStart_);
    glFogf(GL_FOG_END, fogEnd_);
    if (GLCapabilities().HasExtension("GL_NV_fog_distance")) {
        // The implementation's own mode, read the first time, is what "default" restores.
        static GLint defaultDistanceMode = -1;
        switch (fogDistance_) {
            case TFogDistance::fdEyeRadial: glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_RADIAL_NV); break;
            case TFogDistance::fdEyePlane: glFogi(GL_FOG_DISTANCE_MODE_NV, GL_EYE_PLANE_ABSOLUTE_NV); break;
            case TFogDistance::fdDefault:
                // The static is shared by every buffer in the process. The first default call only
                // reads the mode and sets nothing; each later default call writes that stored mode
                // back.
                if (defaultDistanceMode < 0) glGetIntegerv(GL_FOG_DISTANCE_MODE_NV, &defaultDistanceMode);
                else glFogi(GL_FOG_DISTANCE_MODE_NV, defaultDistanceMode);
                break;
        }
    }
    // Only a context this call activated is deactivated, so a caller's current context stays
    // current.
    if (activate) context->Deactivate();
}

// ---- Buffer -------------------------------------------------------------------------------

TSceneBuffer::TSceneBuffer(TPersistent* owner)
    : TUpdateAbleObject(owner),
      ambientColor_(std::make_unique<TColor>(this, TVector4{0.2f, 0.2f, 0.2f, 1})),
      fogEnvironment_(std::make_unique<TFogEnvironment>(*this))
{
}

TSceneBuffer::~TSceneBuffer()
{
    // Effect objects hold back-pointers to this buffer, so those go before the buffer does.
    ClearAfterSceneEffects();
    DetachFromScene();
    camera_ = nullptr;
    renderingContext_.reset();
}

void TSceneBuffer::Changed(TPersistent*)
{
    // Changed ignores update brackets; ReportChange is the path that checks them.
    if (OnChange) OnChange(this);
}

void TSceneBuffer::ReportChange(TPersistent* sender)
{
    // Inside a BeginUpdate bracket the notice is held back.
    if (UpdateCount() > 0) return;
    Changed(sender);
}

void TSceneBuffer::StructuralChange()
{
    if (OnStructuralChange) OnStructuralChange(this);
}

platform::GLPixelFormat TSceneBuffer::PixelFormatRequest() const
{
    platform::GLPixelFormat f;
    // Each option is one bit, and roDoubleBuffer is bit 0, so the default options ask for a
    // double-buffered format.
    f.doubleBuffer = contextOptions_ & OptionBit(roDoubleBuffer);
    f.stereo = contextOptions_ & OptionBit(roStereo);
    // No colour buffer overrides any colour depth.
    if (contextOptions_ & OptionBit(roNoColorBuffer)) {
        f.colorBits = 0;
    } else {
        switch (colorDepth_) {
            case TColorDepth::cd8bits: f.colorBits = 8; break;
            case TColorDepth::cd16bits: f.colorBits = 16; break;
            // cdDefault and cd24bits both ask for 24 bits; likewise dpDefault and dp24bits give 24
            // depth bits below.
            default: f.colorBits = 24; break;
        }
    }
    switch (depthPrecision_) {
        case TDepthPrecision::dp16bits: f.depthBits = 16; break;
        case TDepthPrecision::dp32bits: f.depthBits = 32; break;
        default: f.depthBits = 24; break;
    }
    f.stencilBits = contextOptions_ & OptionBit(roStencilBuffer) ? 8 : 0;
    f.alphaBits = contextOptions_ & OptionBit(roDestinationAlpha) ? 8 : 0;
    f.accumBits = accumBufferBits_;
    return f;
}

void TSceneBuffer::OpenContext(platform::Window& surface)
{
    // Reopening replaces any earlier context and detaches from the scene first.
    CloseContext();
    // rendering_ stays true while the context is built, so a RenderFrame reached from inside, e.g.
    // from OnPrepareContext, returns at once; the guard clears it on every exit, throws included.
    struct Flag {
        bool& f;
        explicit Flag(bool& flag) : f(flag) { f = true; }
        ~Flag() { f = false; }
    } renderingFlag(rendering_);

    std::unique_ptr<TContext> context = GLContextManager().NewContext();
    if (!context) throw Exception("Failed to create RenderingContext.");
    const platform::GLPixelFormat f = PixelFormatRequest();
    TRCOptions options;
    if (f.doubleBuffer) options.insert(rcoDoubleBuffered);
    if (f.stereo) options.insert(rcoStereo);
    context->SetOptions(options);
    context->SetColorBits(f.colorBits);
    context->SetDepthBits(f.depthBits);
    context->SetStencilBits(f.stencilBits);
    context->SetAlphaBits(f.alphaBits);
    context->SetAccumBits(f.accumBits);
    context->SetAuxBuffers(0);
    context->SetAntiAliasing(static_cast<TAntiAliasing>(antiAliasing_));
    if (OnPrepareContext) OnPrepareContext(this);
    // GL shares display lists only between contexts made so: a later buffer of the scene is
    // made sharing with the scene's base context.
    TContext* base = camera_ && camera_->Scene() ? camera_->Scene()->BaseContext() : nullptr;
    context->CreateOnSurface(surface, base);
    context->Activate();
    try {
        const TGLCapabilities& caps = GLCapabilities();
        // Version 1.0 is refused; 1.1 and anything from 2.0 up pass.
        if (caps.MajorVersion < 1 || (caps.MajorVersion == 1 && caps.MinorVersion < 1))
            throw EOpenGLError("Need at least OpenGL version 1.1");
        // Ownership moves before the state is loaded, so from here on the catch deactivates
        // through renderingContext_.
        renderingContext_ = std::move(context);
        glViewport(0, 0, viewport_.width, viewport_.height);
        ApplyBufferState();
        const TVector4 clear = ConvertColor(backgroundColor_, 1.0f);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
    } catch (...) {
        if (renderingContext_) renderingContext_->Deactivate();
        else context->Deactivate();
        // A failed open leaves the buffer with no context, and the error goes on to the caller.
        renderingContext_.reset();
        throw;
    }
    // The context is left inactive; each frame activates it for its own drawing.
    renderingContext_->Deactivate();
}

void TSceneBuffer::CloseContext()
{
    if (!renderingContext_) return;
    DetachFromScene();
    renderingContext_.reset();
}

void TSceneBuffer::DetachFromScene()
{
    if (attachedScene_) {
        attachedScene_->DetachBuffer(this);
        attachedScene_ = nullptr;
    }
}

void TSceneBuffer::SetSize(int width, int height)
{
    // Sizes below 1 become 1, so width 0 gives a one-pixel viewport. The size reaches GL at once
    // when a context exists, and no notice is raised.
    viewport_.width = width > 0 ? width : 1;
    viewport_.height = height > 0 ? height : 1;
    if (renderingContext_) {
        renderingContext_->Activate();
        glViewport(0, 0, viewport_.width, viewport_.height);
        renderingContext_->Deactivate();
    }
}

void TSceneBuffer::SetViewport(int left, int top, int width, int height)
{
    viewport_ = {left, top, width, height};
    // Stores the rectangle without calling glViewport, and notifies even when nothing changed.
    Changed(this);
}

void TSceneBuffer::SetCamera(TCamera* camera)
{
    if (camera == camera_) return;
    DetachFromScene();
    camera_ = nullptr;
    // A camera without a scene is not kept: the buffer ends with no camera, and its frames then
    // draw only the cleared surface.
    if (camera && camera->Scene()) {
        camera_ = camera;
        camera->TransformChanged();
    }
    Changed(this);
}

void TSceneBuffer::CameraDestroyed()
{
    DetachFromScene();
    camera_ = nullptr;
}

void TSceneBuffer::ApplyBufferState()
{
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientColor_->Color().Data());
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, contextOptions_ & OptionBit(roTwoSideLighting) ? 1 : 0);
    stateCache_.Force(TGLState::stNormalize, true);
    stateCache_.Force(TGLState::stDepthTest, depthTest_);
    stateCache_.Force(TGLState::stCullFace, faceCulling_);
    stateCache_.Force(TGLState::stLighting, lighting_);
    stateCache_.Force(TGLState::stFog, fogEnable_);
    GLint blueBits = 8;
    glGetIntegerv(GL_BLUE_BITS, &blueBits);
    // Dithering is on only below 8 blue bits, e.g. a 5-6-5 surface has 5. If the query writes
    // nothing, 8 stays and dithering is off.
    stateCache_.Force(TGLState::stDither, blueBits < 8);
    // LEQUAL lets a second pass over the same geometry pass the depth test.
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glShadeModel(shadeModel_ == TShadeModel::smFlat ? GL_FLAT : GL_SMOOTH);
}

void TSceneBuffer::ClearSurface()
{
    GLbitfield mask = GL_DEPTH_BUFFER_BIT;
    // Colour is cleared unless either no-colour option is set; depth is always cleared, and
    // stencil only with a stencil buffer.
    if (!(contextOptions_ & (OptionBit(roNoColorBuffer) | OptionBit(roNoColorBufferClear))))
        mask |= GL_COLOR_BUFFER_BIT;
    if (contextOptions_ & OptionBit(roStencilBuffer)) mask |= GL_STENCIL_BUFFER_BIT;
    glClear(mask);
}

void TSceneBuffer::RenderFrame(TBaseSceneObject* base)
{
    // rendering_ refuses a frame begun while another is drawing or while OpenContext is building.
    if (rendering_ || !renderingContext_) return;
    // Unlike OpenContext, this clear colour carries backgroundAlpha_.
    const TVector4 clear = ConvertColor(backgroundColor_, backgroundAlpha_);
    const int64_t frameStart = platform::PerformanceCounter();
    if (camera_ && camera_->Scene()) {
        camera_->AbsoluteMatrix();
        // Switching scenes detaches from the old one first; AttachBuffer is then called on every
        // frame.
        if (attachedScene_ != camera_->Scene()) {
            DetachFromScene();
            attachedScene_ = camera_->Scene();
        }
        attachedScene_->AttachBuffer(this);
    }
    renderingContext_->Activate();
    rendering_ = true;
    try {
        // The rate's base is taken at the first frame, so the rate counts every frame since then.
        if (framesRendered_ == 0) firstFrameCounter_ = platform::PerformanceCounter();
        renderDPI_ = surfacePixelsPerInch_;
        DrainGLErrors();
        // The fixed state is loaded again each frame, not only at open, so setting changes made
        // since then take effect.
        ApplyBufferState();
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        ClearSurface();
        CheckGLError();
        RenderPass(viewport_, renderDPI_, TDrawState::dsRendering, base);
        CheckGLError();
        if (!(contextOptions_ & OptionBit(roNoSwapBuffers))) renderingContext_->Present();
        ++framesRendered_;
        const int64_t now = platform::PerformanceCounter();
        platform::FrameLogDrawn(frameStart, now);
        const double frequency = static_cast<double>(platform::PerformanceFrequency());
        // In seconds: 16,000 ticks of a 1,000,000 Hz counter give 0.016.
        lastFrameTime_ = static_cast<float>((now - frameStart) / frequency);
        if (now - firstFrameCounter_ > 0)
            framesPerSecond_ = static_cast<float>(framesRendered_ * frequency / (now - firstFrameCounter_));
        CheckGLError();
    } catch (...) {
        // The flag and the context are released on error too, so the next frame is not refused.
        rendering_ = false;
        renderingContext_->Deactivate();
        throw;
    }
    rendering_ = false;
    renderingContext_->Deactivate();
    // AfterRender runs after the context has been released.
    if (AfterRender) AfterRender(this);
}

void TSceneBuffer::SetSurfacePixelsPerInch(int value)
{
    // Zero or negative means 96; the new value reaches renderDPI_ at the next frame.
    value = value < 1 ? 96 : value;
    if (value == surfacePixelsPerInch_) return;
    surfacePixelsPerInch_ = value;
    ReportChange(this);
}

void TSceneBuffer::LoadMatrices(const TRectangleI& viewport, int dpi)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The identity projection is saved as the base before the camera changes it.
    glGetFloatv(GL_PROJECTION_MATRIX, &baseProjectionMatrix_.rows[0].x);
    if (camera_) {
        // Without a camera the projection stays identity, and projectionMatrix_ keeps its value
        // from an earlier pass.
        camera_->ApplyProjection(viewport, viewport.width, viewport.height, dpi);
        glGetFloatv(GL_PROJECTION_MATRIX, &projectionMatrix_.rows[0].x);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (camera_) {
        // Set on each pass, so the scene's current camera is the one that drew last.
        if (camera_->Scene()) camera_->Scene()->CurrentCamera = camera_;
        camera_->ApplyView();
        cameraPosition_ = camera_->AbsolutePosition();
    }
    // modelViewMatrix_ becomes the view matrix: PushModelViewMatrix saves it, and RenderTree hands
    // it to objects.
    glGetFloatv(GL_MODELVIEW_MATRIX, &modelViewMatrix_.rows[0].x);
}

void TSceneBuffer::RenderPass(const TRectangleI& viewport, int dpi, TDrawState drawState, TBaseSceneObject* base)
{
    LoadMatrices(viewport, dpi);
    // Whatever routing the last pass ended in, this one's coordinates start on the first unit.
    if (mainTexCoordRouting) mainTexCoordRouting();
    if (OnViewerBeforeRender) OnViewerBeforeRender(this);
    if (BeforeRender) BeforeRender(this);
    if (camera_ && camera_->Scene()) {
        GLint maxLights = 8;
        glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
        // Lights are set up to the count GL reports, or 8 if the query writes nothing.
        camera_->Scene()->SetupLights(maxLights);
        if (fogEnable_) {
            // Fog is switched on or off on every pass, so the cached state always matches this
            // buffer's setting.
            stateCache_.Force(TGLState::stFog, true);
            fogEnvironment_->Apply();
        } else {
            stateCache_.Force(TGLState::stFog, false);
        }
        camera_->Scene()->RenderTree(*this, viewport.width, viewport.height, drawState, base);
    }
    if (PostRender) PostRender(this);
    // Every push made while the tree drew must have been popped by now.
    if (!modelViewStack_.empty()) throw Exception("Unbalance Push/PopModelViewMatrix.");
}

void TSceneBuffer::AddAfterSceneEffect(TBaseSceneObject* object)
{
    // Null and repeated objects are ignored, so an object appears in the list at most once.
    if (!object || std::find(afterSceneEffects_.begin(), afterSceneEffects_.end(), object) != afterSceneEffects_.end())
        return;
    afterSceneEffects_.push_back(object);
    // The back-pointer lets the object leave this list when it is destroyed.
    object->afterSceneBuffers_.push_back(this);
}

void TSceneBuffer::RemoveAfterSceneEffect(TBaseSceneObject* object)
{
    const auto it = std::find(afterSceneEffects_.begin(), afterSceneEffects_.end(), object);
    if (it == afterSceneEffects_.end()) return;
    afterSceneEffects_.erase(it);
    // Both sides are updated so that neither keeps a pointer to the other.
    std::erase(object->afterSceneBuffers_, this);
}

void TSceneBuffer::ClearAfterSceneEffects()
{
    for (TBaseSceneObject* object : afterSceneEffects_) std::erase(object->afterSceneBuffers_, this);
    afterSceneEffects_.clear();
}

void TSceneBuffer::PushModelViewMatrix(const TMatrix4& matrix)
{
    // The current matrix is saved and replaced; PopModelViewMatrix restores it, and RenderPass
    // throws if any push is left.
    modelViewStack_.push_back(modelViewMatrix_);
    modelViewMatrix_ = matrix;
}

void TSceneBuffer::PopModelViewMatrix()
{
    if (modelViewStack_.empty()) throw Exception("Unbalanced PopModelViewMatrix");
    modelViewMatrix_ = modelViewStack_.back();
    modelViewStack_.pop_back();
}

void TSceneBuffer::SetBackgroundColor(TDelphiColor value)
{
    if (value == backgroundColor_) return;
    backgroundColor_ = value;
    Changed(this);
}

void TSceneBuffer::SetContextOptions(TContextOptions value)
{
    if (value == contextOptions_) return;
    contextOptions_ = value;
    // Options shape the pixel format, so a change is structural rather than a redraw; the same
    // holds for accumulation bits, anti-aliasing, depth precision and colour depth below.
    StructuralChange();
}

void TSceneBuffer::SetAccumBufferBits(int32_t value)
{
    if (value == accumBufferBits_) return;
    accumBufferBits_ = value;
    StructuralChange();
}

void TSceneBuffer::SetDepthTest(bool value)
{
    if (value == depthTest_) return;
    depthTest_ = value;
    Changed(this);
}

void TSceneBuffer::SetFaceCulling(bool value)
{
    if (value == faceCulling_) return;
    faceCulling_ = value;
    Changed(this);
}

void TSceneBuffer::SetFogEnable(bool value)
{
    if (value == fogEnable_) return;
    fogEnable_ = value;
    Changed(this);
}

void TSceneBuffer::SetLighting(bool value)
{
    if (value == lighting_) return;
    lighting_ = value;
    Changed(this);
}

void TSceneBuffer::SetAntiAliasing(uint8_t value)
{
    if (value == antiAliasing_) return;
    antiAliasing_ = value;
    StructuralChange();
}

void TSceneBuffer::SetDepthPrecision(TDepthPrecision value)
{
    if (value == depthPrecision_) return;
    depthPrecision_ = value;
    StructuralChange();
}

void TSceneBuffer::SetColorDepth(TColorDepth value)
{
    if (value == colorDepth_) return;
    colorDepth_ = value;
    StructuralChange();
}

void TSceneBuffer::SetShadeModel(TShadeModel value)
{
    if (value == shadeModel_) return;
    shadeModel_ = value;
    Changed(this);
}

// ---- The scene pass -----------------------------------------------------------------------

void TScene::RenderTree(TSceneBuffer& buffer, int width, int height, TDrawState drawState, TBaseSceneObject* base)
{
    RenderedObject = nullptr;
    // Emptied first, so only objects that ask during this pass draw after the scene.
    buffer.ClearAfterSceneEffects();
    CurrentBuffer = &buffer;
    TRenderContextInfo rci{};
    rci.scene = this;
    rci.drawState = drawState;
    rci.objectsSorting = ObjectsSorting();
    rci.visibilityCulling = VisibilityCulling();
    rci.bufferFaceCull = buffer.FaceCulling();
    rci.sceneAmbientColor = buffer.AmbientColor().Color();
    TCamera* camera = buffer.Camera();
    rci.cameraPosition = camera ? camera->AbsolutePosition() : OriginPoint;
    TVector4 direction = camera ? camera->LastDirection() : TVector4{0, 0, -1, 0};
    // w is zeroed so length and normalising see only x, y, z; a zero direction is kept as it is.
    direction.w = 0;
    if (Length3(direction) > 0) direction = Normalize(direction);
    rci.cameraDirection = direction;
    const TVector4 up = camera ? camera->Up().AsVector() : YAxisVector;
    const TVector4 side = Cross(direction, up);
    // Up is made square to the direction: side = direction × up, then side × direction. If up is
    // parallel to the direction, side is zero and the Y axis is used.
    rci.cameraUp = Length3(side) > 0 ? Normalize(Cross(side, direction)) : YAxisVector;
    rci.rcci.origin = rci.cameraPosition;
    rci.rcci.clippingDirection = direction;
    rci.rcci.viewPortRadius = camera ? camera->ViewportRadius() : 0;
    // Near plane plus depth of view, e.g. 1 + 100 = 101; 0 without a camera.
    rci.rcci.farClippingDistance = camera ? camera->NearPlane() + camera->DepthOfView() : 0;
    TMatrix4 modelView, projection;
    glGetFloatv(GL_MODELVIEW_MATRIX, &modelView.rows[0].x);
    glGetFloatv(GL_PROJECTION_MATRIX, &projection.rows[0].x);
    // The frustum comes from the matrices LoadMatrices left in GL for this pass.
    rci.rcci.frustum = FrustumFromMatrix(MatMul(modelView, projection));
    rci.viewPortWidth = width;
    rci.viewPortHeight = height;
    rci.renderDPI = buffer.RenderDPI();
    // The info points at the buffer's own matrix, so pushes and pops made while drawing are seen
    // by every object.
    rci.modelViewMatrix = const_cast<TMatrix4*>(&buffer.ModelViewMatrix());
    rci.stateCache = &buffer.StateCache();
    buffer.StateCache().ResetForPass();
    // Picking, and buffers without colour, write no colour: the mask is shut and materials are
    // skipped.
    rci.ignoreMaterials = (buffer.ContextOptions() & OptionBit(roNoColorBuffer)) || drawState == TDrawState::dsPicking;
    glColorMask(!rci.ignoreMaterials, !rci.ignoreMaterials, !rci.ignoreMaterials, !rci.ignoreMaterials);
    try {
        (base ? base : &Objects())->Render(rci);
    } catch (...) {
        // The mask is reopened on error too, so later drawing does not stay colourless.
        glColorMask(true, true, true, true);
        throw;
    }
    glColorMask(true, true, true, true);
    // Index by index: an effect may ask for more after-scene drawing while it draws.
    for (size_t i = 0; i < buffer.AfterSceneEffects().size(); ++i)
        buffer.AfterSceneEffects()[i]->RenderAfterScene(buffer, rci);
    // Afterwards blend and 2D texturing end off and alpha test on with GREATER 0, so fully
    // transparent fragments drop out of what draws next.
    buffer.StateCache().Disable(TGLState::stBlend);
    buffer.StateCache().Disable(TGLState::stTexture2D);
    buffer.StateCache().Enable(TGLState::stAlphaTest);
    glAlphaFunc(GL_GREATER, 0);
}

}  // namespace sauno
