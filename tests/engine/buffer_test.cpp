/*
 * Checks a scene buffer that renders into the back buffer of a 64 x 48 window, read back one pixel
 * at a time, along with its GL state cache, the choice and request of video modes, and the
 * full-screen viewer. The fixture opens the buffer's context on a new window for each test and
 * drops the buffer before the window. Frames are not swapped, so Pixel reads the last one. Overlay
 * draws a near red quad in the scene tree and, when it asks, a far green one after the scene, so
 * the colour at the centre shows which drawing won.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/buffer.h"
#include "engine/camera.h"
#include "engine/context.h"
#include "engine/scene.h"
#include "engine/videomodes.h"
#include "engine/viewer.h"
#include "platform/exception.h"
#include "platform/window.h"
#include "runtime/application.h"

using namespace sauno;

namespace {

class BufferTest : public ::testing::Test {
protected:
    // The application is set up before the window is made, and the buffer is sized to the window
    // before its context is opened on it.
    void SetUp() override
    {
        Application().Initialize();
        window = std::make_unique<platform::Window>("buffer", 0, 0, 64, 48, platform::GLPixelFormat{},
                                                    platform::WindowStyle::Normal);
        buffer = std::make_unique<TSceneBuffer>(nullptr);
        // Frames stay in the back buffer, where they can be read.
        buffer->SetContextOptions(OptionBit(roDoubleBuffer) | OptionBit(roNoSwapBuffers));
        buffer->SetSize(64, 48);
        buffer->OpenContext(*window);
    }
    void TearDown() override
    {
        // The buffer goes first, while the window its context was opened on still exists; a test
        // that already reset it leaves a null here.
        buffer.reset();
        window.reset();
    }

    // The colour at a pixel of the last frame, as bytes.
    std::array<uint8_t, 3> Pixel(int x, int y)
    {
        std::array<uint8_t, 4> rgba{};
        // The context is current only for the read and is given up again, so the first test can
        // still find it inactive after calling Pixel.
        buffer->RenderingContext()->Activate();
        glReadBuffer(GL_BACK);
        // GL counts y from the bottom row; the tests read frames of one colour or the centre,
        // where this does not matter.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        buffer->RenderingContext()->Deactivate();
        return {rgba[0], rgba[1], rgba[2]};
    }

    std::unique_ptr<platform::Window> window;
    std::unique_ptr<TSceneBuffer> buffer;
};

using RGB = std::array<uint8_t, 3>;

// Covers the whole viewport in one colour at depth z of the unit cube, whatever the camera.
void FillViewport(const TVector4& color, float z)
{
    // Both matrices are set to identity, so the quad from -1 to 1 fills clip space whatever the
    // camera set. Both are restored afterwards, leaving the model-view matrix current.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor4fv(color.Data());
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, z);
    glVertex3f(1, -1, z);
    glVertex3f(1, 1, z);
    glVertex3f(-1, 1, z);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Near red in the tree; when asked, puts itself on the after-scene list and draws far green then.
class Overlay : public TImmaterialSceneObject {
public:
    using TImmaterialSceneObject::TImmaterialSceneObject;
    // Whether the next DrawContent puts this object on the after-scene list.
    bool askAfterScene = true;
    int afterSceneDraws = 0;
    void DrawContent(TRenderContextInfo& rci, bool, bool) override
    {
        FillViewport({1, 0, 0, 1}, -0.5f);
        // Runs in each pass that draws the tree, so the object asks again pass by pass.
        if (askAfterScene) rci.scene->CurrentBuffer->AddAfterSceneEffect(this);
    }
    void RenderAfterScene(TSceneBuffer&, TRenderContextInfo&) override
    {
        ++afterSceneDraws;
        FillViewport({0, 1, 0, 1}, 0.5f);  // behind the red: visible only with the depth test off
    }
};

}  // namespace

TEST_F(BufferTest, AFrameWithoutACameraClearsAndCounts)
{
    // No frame has been rendered yet, so there is no rate.
    EXPECT_EQ(buffer->FramesPerSecond(), 0.0f);
    buffer->SetBackgroundColor(0x0000FF);  // red, as 0x00BBGGRR
    buffer->RenderFrame();
    EXPECT_EQ(Pixel(10, 10), (RGB{255, 0, 0}));
    // The frame is counted and timed even without a camera, and both matrices stay at identity.
    EXPECT_EQ(buffer->FramesRendered(), 1);
    EXPECT_GT(buffer->FramesPerSecond(), 0.0f);
    EXPECT_GT(buffer->LastFrameTime(), 0.0f);
    EXPECT_EQ(buffer->ProjectionMatrix(), IdentityMatrix);
    EXPECT_EQ(buffer->ModelViewMatrix(), IdentityMatrix);
    EXPECT_FALSE(buffer->RenderingContext()->IsActive());
}

TEST_F(BufferTest, NoColorClearKeepsTheLastFramesColours)
{
    buffer->SetBackgroundColor(0x0000FF);
    buffer->RenderFrame();
    buffer->SetBackgroundColor(0x00FF00);
    buffer->SetContextOptions(buffer->ContextOptions() | OptionBit(roNoColorBufferClear));
    // The second frame skips the clear, so the green background never reaches the pixels and the
    // first frame's red remains.
    buffer->RenderFrame();
    EXPECT_EQ(Pixel(5, 5), (RGB{255, 0, 0}));
}

TEST_F(BufferTest, TheCamerasViewAndFogAreSentOnlyWhenFogIsOn)
{
    TComponent owner(nullptr);
    auto* scene = new TScene(&owner);
    auto* camera = new TCamera(&owner);
    // The camera is put in a scene first, since the buffer refuses a camera outside any scene (see
    // ACameraOutsideAnySceneIsNotTaken).
    scene->Objects().AddChild(camera);
    camera->SetFocalLength(100);
    buffer->SetCamera(camera);
    ASSERT_EQ(buffer->Camera(), camera);
    buffer->FogEnvironment().SetFogStart(5);
    buffer->FogEnvironment().SetFogEnd(15);
    buffer->RenderFrame();
    buffer->RenderingContext()->Activate();
    // Fog is off by default: neither GL nor the cache has it enabled, and GL_FOG_START still holds
    // GL's initial 0 rather than the 5 set above.
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_FALSE(buffer->StateCache().IsEnabled(TGLState::stFog));
    GLfloat start = 0;
    glGetFloatv(GL_FOG_START, &start);
    EXPECT_EQ(start, 0.0f) << "fog settings went to GL while fog is off";
    buffer->RenderingContext()->Deactivate();

    buffer->SetFogEnable(true);
    buffer->RenderFrame();
    buffer->RenderingContext()->Activate();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    glGetFloatv(GL_FOG_START, &start);
    // With fog on, the environment's start of 5 reaches GL.
    EXPECT_EQ(start, 5.0f);
    buffer->RenderingContext()->Deactivate();
    EXPECT_NE(buffer->ProjectionMatrix(), IdentityMatrix);
    // Taking the camera registers the buffer with the camera's scene; letting go of the camera
    // removes it.
    EXPECT_EQ(scene->Buffers().size(), 1u);
    buffer->SetCamera(nullptr);
    EXPECT_TRUE(scene->Buffers().empty());
}

TEST_F(BufferTest, CopyingAFogEnvironmentIsOneChange)
{
    TSceneBuffer source(nullptr);
    source.FogEnvironment().FogColor().SetColor({0.5f, 0.25f, 0.125f, 1});
    source.FogEnvironment().SetFogStart(5);
    source.FogEnvironment().SetFogMode(TFogMode::fmExp2);
    int notices = 0;
    buffer->FogEnvironment().OnChangeReported = [&](TPersistent*) { ++notices; };
    // Three properties differ from the source, yet the assignment reports one change.
    buffer->FogEnvironment().Assign(source.FogEnvironment());
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(buffer->FogEnvironment().FogColor().Color(), source.FogEnvironment().FogColor().Color());
    EXPECT_EQ(buffer->FogEnvironment().FogStart(), 5);
    EXPECT_EQ(buffer->FogEnvironment().FogMode(), TFogMode::fmExp2);
}

TEST_F(BufferTest, AfterSceneObjectsDrawOverTheTreeOncePerPassTheyAskIn)
{
    TComponent owner(nullptr);
    auto* scene = new TScene(&owner);
    auto* camera = new TCamera(&owner);
    scene->Objects().AddChild(camera);
    auto* overlay = new Overlay(&owner);
    scene->Objects().AddChild(overlay);
    buffer->SetCamera(camera);
    buffer->SetLighting(false);
    // With the depth test off, the far green drawn after the scene covers the near red; pixel 32,
    // 24 is the centre of the 64 x 48 frame.
    buffer->SetDepthTest(false);
    buffer->SetBackgroundColor(clBlack);

    buffer->RenderFrame();
    EXPECT_EQ(Pixel(32, 24), (RGB{0, 255, 0}));
    EXPECT_EQ(overlay->afterSceneDraws, 1);
    ASSERT_EQ(buffer->AfterSceneEffects().size(), 1u);

    // The next pass starts with an empty list: an object that does not ask again is not drawn.
    overlay->askAfterScene = false;
    buffer->RenderFrame();
    // Not asked this pass, so the tree's red shows and the draw count stays at 1.
    EXPECT_EQ(Pixel(32, 24), (RGB{255, 0, 0}));
    EXPECT_EQ(overlay->afterSceneDraws, 1);
    EXPECT_TRUE(buffer->AfterSceneEffects().empty());

    // A destroyed object leaves the list; a destroyed buffer leaves the object's record.
    overlay->askAfterScene = true;
    buffer->RenderFrame();
    // Deleted while still on the list from the third frame.
    delete overlay;
    EXPECT_TRUE(buffer->AfterSceneEffects().empty());
    auto* second = new Overlay(&owner);
    scene->Objects().AddChild(second);
    buffer->RenderFrame();
    ASSERT_EQ(buffer->AfterSceneEffects().size(), 1u);
    // The buffer is destroyed while the second overlay is on its list, and the overlay is deleted
    // afterwards; TearDown's reset then finds a null buffer.
    buffer.reset();
    delete second;
}

TEST_F(BufferTest, EveryPassStartsWithMainTexCoordRoutingBeforeItsHooks)
{
    // Static so that the lambdas below, which capture nothing, can reach them; reset here because
    // statics outlive a single run of the test.
    static int routed;
    static std::vector<std::string> order;
    routed = 0;
    order.clear();
    SetMainTexCoordRoutingHandler([] {
        ++routed;
        order.push_back("routing");
    });
    buffer->BeforeRender = [](TSceneBuffer*) { order.push_back("before"); };
    buffer->RenderFrame();
    buffer->RenderFrame();
    // Removed before the checks so the handler does not outlive the test.
    SetMainTexCoordRoutingHandler(nullptr);
    EXPECT_EQ(routed, 2);
    EXPECT_EQ(order, (std::vector<std::string>{"routing", "before", "routing", "before"}));
}

TEST_F(BufferTest, ACameraOutsideAnySceneIsNotTaken)
{
    TComponent owner(nullptr);
    auto* camera = new TCamera(&owner);
    buffer->SetCamera(camera);
    EXPECT_EQ(buffer->Camera(), nullptr);
}

TEST_F(BufferTest, TheStateCacheSkipsWhatGLAlreadyHas)
{
    buffer->RenderingContext()->Activate();
    // A cache of its own, working on the buffer's context made current above.
    TStateCache cache;
    cache.Enable(TGLState::stBlend);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glDisable(GL_BLEND);  // behind the cache's back
    cache.Enable(TGLState::stBlend);  // recorded as on: no call
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // Force sends the state whatever the cache records.
    cache.Force(TGLState::stBlend, true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));

    const TVector4 e{0, 0, 0, 1}, a{0.1f, 0.2f, 0.3f, 1}, d{0.4f, 0.5f, 0.6f, 1}, s{0, 0, 0, 1};
    cache.SetMaterialColors(GL_FRONT, e, a, d, s, 10);
    const GLfloat other[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, other);
    cache.SetMaterialColors(GL_FRONT, e, a, d, s, 10);  // the same: nothing sent
    GLfloat diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    // Still the 1 set behind the cache's back, which shows nothing was sent.
    EXPECT_EQ(diffuse[0], 1.0f);
    cache.ResetForPass();  // forgets the colours: the next call sends them all
    cache.SetMaterialColors(GL_FRONT, e, a, d, s, 10);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[0], 0.4f);
    // The alpha changes only the fourth component of the diffuse colour.
    cache.SetMaterialAlpha(GL_FRONT, 0.5f);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_FLOAT_EQ(diffuse[3], 0.5f);

    cache.SetPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    cache.SetPolygonMode(GL_FRONT, GL_LINE);  // cached: skipped
    GLint modes[2];
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(modes[0], GL_FILL);
    // GL's initial CCW becomes CW; the ResetForPass below puts it back.
    cache.InvertFrontFace();
    GLint face = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CW);
    cache.ResetForPass();
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CCW);
    EXPECT_TRUE(cache.IsEnabled(TGLState::stBlend));  // enables survive a pass reset
    buffer->RenderingContext()->Deactivate();
}

TEST(VideoModes, TheBestModeIsTheSmallestExcessOnEveryAxisAndTheLaterOnTies)
{
    auto mode = [](int w, int h, int d) {
        TVideoMode m;
        m.width = static_cast<uint16_t>(w);
        m.height = static_cast<uint16_t>(h);
        m.colorDepth = static_cast<uint8_t>(d);
        return m;
    };
    // For 640 x 480 x 24, entries 0, 2, 3, 4 and 5 are large enough; entry 2 exceeds by 0 x 0 and
    // by 8 bits of depth.
    std::vector<TVideoMode> modes = {mode(1024, 768, 32), mode(640, 480, 16), mode(640, 480, 32),
                                     mode(800, 600, 32),  mode(1024, 768, 32), mode(800, 600, 32)};
    EXPECT_EQ(FindVideoMode(modes, 640, 480, 24), 2);  // the exact size at a higher depth
    // At 700 x 500, entries 3 and 5 both exceed by 100 x 100 and entries 0 and 4 by 324 x 268, so
    // the tie between 3 and 5 goes to 5.
    EXPECT_EQ(FindVideoMode(modes, 700, 500, 32), 5);  // equal excesses: the later entry
    EXPECT_EQ(FindVideoMode(modes, 1024, 768, 32), 4);
    EXPECT_EQ(FindVideoMode(modes, 1280, 1024, 32), 0);  // nothing fits; the desktop is never chosen
    // At depth 8, entry 1 exceeds by 8 bits and entry 2 by 24.
    EXPECT_EQ(FindVideoMode(modes, 640, 480, 8), 1);
    // Each excess is compared on its own: a wider mode that is less tall does not win.
    std::vector<TVideoMode> skewed = {mode(0, 0, 0), mode(1000, 500, 32), mode(700, 900, 32)};
    // Entry 1 exceeds by 360 x 20 and entry 2 by 60 x 420; entry 1 is the one expected.
    EXPECT_EQ(FindVideoMode(skewed, 640, 480, 32), 1);

    std::vector<TVideoMode> offered = {mode(1, 1, 1)};
    TVideoMode fast = mode(800, 600, 32);
    fast.maxFrequency = 85;
    // The second offer has the same size and depth with a higher rate. It raises the kept entry's
    // rate instead of adding an entry, so the list ends with the first entry and one 800 x 600.
    OfferVideoMode(offered, mode(800, 600, 32));
    OfferVideoMode(offered, fast);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].maxFrequency, 85);
}

TEST(VideoModes, ASwitchAsksForTheEntrysSizeDepthAndRateHeldToItsHighest)
{
    auto mode = [](int w, int h, int d, int hz) {
        TVideoMode m;
        m.width = static_cast<uint16_t>(w);
        m.height = static_cast<uint16_t>(h);
        m.colorDepth = static_cast<uint8_t>(d);
        m.maxFrequency = static_cast<uint8_t>(hz);
        return m;
    };
    const std::vector<TVideoMode> modes = {mode(1920, 1080, 32, 60), mode(640, 480, 8, 60),
                                           mode(640, 480, 15, 60),   mode(800, 600, 16, 75),
                                           mode(1024, 768, 24, 85),  mode(1280, 1024, 32, 0)};
    const struct {
        int index, bitsPerPixel, bytesPerPixel;
    } depths[] = {{1, 8, 1}, {2, 15, 2}, {3, 16, 2}, {4, 24, 3}, {5, 24, 4}};  // 32: 24 bits in 4 bytes
    for (const auto& d : depths) {
        const auto request = DisplayModeRequest(modes, d.index, 0);
        ASSERT_TRUE(request) << d.index;
        EXPECT_EQ(request->w, modes[static_cast<size_t>(d.index)].width);
        EXPECT_EQ(request->h, modes[static_cast<size_t>(d.index)].height);
        EXPECT_EQ(static_cast<int>(SDL_BITSPERPIXEL(request->format)), d.bitsPerPixel) << d.index;
        EXPECT_EQ(static_cast<int>(SDL_BYTESPERPIXEL(request->format)), d.bytesPerPixel) << d.index;
        EXPECT_EQ(request->refresh_rate, 0);  // rate 0 leaves it to the display
    }
    // A rate up to the entry's highest, 85 for entry 4, is asked for as given; 100 is held to 85.
    EXPECT_EQ(DisplayModeRequest(modes, 4, 70)->refresh_rate, 70);
    EXPECT_EQ(DisplayModeRequest(modes, 4, 100)->refresh_rate, 85);
    // Indexes outside the six entries give no request.
    EXPECT_FALSE(DisplayModeRequest(modes, 6, 0));
    EXPECT_FALSE(DisplayModeRequest(modes, -1, 0));
}

TEST(FullScreenViewer, SwitchesOnlyWhenTheDesktopDiffersAndRestoresAfterwards)
{
    // This test has no fixture, so it sets up the application itself.
    Application().Initialize();
    TComponent owner(nullptr);
    auto* viewer = new TFullScreenViewer(&owner);
    viewer->SetWidth(0);
    // A width below 1 is held to 1.
    EXPECT_EQ(viewer->Width(), 1);

    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    viewer->SetWidth(desktop.w);
    viewer->SetHeight(desktop.h);
    viewer->SetActive(true);
    ASSERT_TRUE(viewer->Active());
    // A request at the desktop's own size needs no switch.
    EXPECT_FALSE(viewer->SwitchedResolution());
    EXPECT_FALSE(DisplayModeSwitched());
    ASSERT_NE(viewer->Window(), nullptr);
    viewer->RenderFrame();
    EXPECT_EQ(viewer->Buffer().FramesRendered(), 1);
    viewer->SetActive(false);
    // Deactivation drops the window.
    EXPECT_EQ(viewer->Window(), nullptr);

    // A smaller request, or one below 1 x 1, takes the smallest mode at least as large (here
    // the desktop's, the only one) and covers that whole screen; no mode changes.
    for (const auto& [w, h] : {std::pair{desktop.w / 2, desktop.h / 2}, std::pair{0, -480}}) {
        viewer->SetWidth(w);
        viewer->SetHeight(h);
        viewer->SetActive(true);
        ASSERT_TRUE(viewer->Active());
        EXPECT_FALSE(viewer->SwitchedResolution());
        EXPECT_FALSE(DisplayModeSwitched());
        EXPECT_EQ(viewer->Width(), desktop.w);
        EXPECT_EQ(viewer->Height(), desktop.h);
        int ww = 0, wh = 0;
        viewer->Window()->ClientSize(ww, wh);
        EXPECT_EQ(ww, desktop.w);
        EXPECT_EQ(wh, desktop.h);
        viewer->RenderFrame();
        GLint viewport[4] = {};
        viewer->Buffer().RenderingContext()->Activate();
        glGetIntegerv(GL_VIEWPORT, viewport);
        viewer->Buffer().RenderingContext()->Deactivate();
        EXPECT_EQ(viewport[2], desktop.w);
        EXPECT_EQ(viewport[3], desktop.h);
        viewer->SetActive(false);
    }

    // Four times the desktop's width, larger than the only mode, the desktop's.
    viewer->SetWidth(desktop.w * 4);
    try {
        viewer->SetActive(true);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Unsupported video mode");
    }
    // The failed activation leaves the viewer inactive and without a window.
    EXPECT_FALSE(viewer->Active());
    EXPECT_EQ(viewer->Window(), nullptr);
}
