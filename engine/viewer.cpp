/*
 * Drives a scene buffer from three kinds of viewer: a control drawing inside its form's window, a
 * component that only has a size, and a full-screen viewer that opens its own borderless window
 * and may switch the display mode. Each viewer owns its buffer and wires the buffer's callbacks. A
 * change asks for a repaint, a structural change remakes the window or restarts full screen, and
 * each frame first applies the VSync setting. The windowed and non-visual viewers watch their
 * camera so the buffer drops it when it is destroyed. The full-screen viewer keeps active_,
 * window_ and switchedResolution_ in step through Startup and Shutdown, and turns SDL events into
 * its key, mouse and close events.
 */
#include "engine/viewer.h"

#include <SDL.h>

#include "engine/context.h"
#include "engine/videomodes.h"
#include "platform/exception.h"
#include "platform/keyboard.h"
#include "runtime/application.h"

namespace sauno {

// Maps vsmSync to a swap interval of 1 and any other mode to 0. The current interval is read first
// so an unchanged setting makes no SDL call; this runs before every frame of a viewer.
void ApplyVSync(TVSyncMode mode)
{
    const int wanted = mode == TVSyncMode::vsmSync ? 1 : 0;
    if (SDL_GL_GetSwapInterval() != wanted) SDL_GL_SetSwapInterval(wanted);  // ignored where unsupported
}

// ---- Windowed viewer ----------------------------------------------------------------------

namespace {

// Whether this process can draw with GL; a display that cannot be opened at all fails later,
// where the window is made, with its own message.
bool ProbeGL()
{
    // Any Exception from the probe counts as no GL, so constructing a viewer does not throw here.
    try {
        return platform::GLAvailable();
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

// glAvailable_ is decided once, before buffer_ is made, as the members are declared in that order.
// The three buffer callbacks capture this, and the destructor releases the buffer explicitly.
TSceneViewer::TSceneViewer(TComponent* owner)
    : TControl(owner), glAvailable_(ProbeGL()), buffer_(std::make_unique<TSceneBuffer>(this))
{
    // Changes made while the buffer is rendering a frame queue no further paint; any other change
    // invalidates the control.
    buffer_->OnChange = [this](TSceneBuffer*) {
        if (!buffer_->Rendering()) Invalidate();
    };
    // A structural change needs a new window, since a window's visual is fixed when it is made.
    buffer_->OnStructuralChange = [this](TSceneBuffer*) { RecreateWindow(); };
    // Read at each render, so a change to VSync shows on the next frame.
    buffer_->OnViewerBeforeRender = [this](TSceneBuffer*) { ApplyVSync(VSync); };
}

TSceneViewer::~TSceneViewer()
{
    BeginDestroy();
    // The context goes before the window it draws on.
    buffer_.reset();
}

namespace {

// A viewer watches its buffer's camera, so that the buffer forgets it when it is destroyed.
void SetWatchedCamera(TComponent& viewer, TSceneBuffer& buffer, TCamera* camera)
{
    // Setting the same camera again does nothing, and a null camera just drops the old one. The
    // old camera's notification is removed before SetCamera, while buffer.Camera() still names it.
    if (camera == buffer.Camera()) return;
    if (buffer.Camera()) viewer.RemoveFreeNotification(buffer.Camera());
    if (camera) viewer.FreeNotification(camera);
    buffer.SetCamera(camera);
}

// Only the removal of the buffer's current camera matters; every other notification is left to the
// base class.
void ForgetDestroyedCamera(TSceneBuffer& buffer, TComponent* component, TOperation operation)
{
    if (operation == TOperation::opRemove && component == buffer.Camera()) buffer.CameraDestroyed();
}

}  // namespace

void TSceneViewer::SetCamera(TCamera* camera) { SetWatchedCamera(*this, *buffer_, camera); }

void TSceneViewer::Notification(TComponent* component, TOperation operation)
{
    ForgetDestroyedCamera(*buffer_, component, operation);
    TControl::Notification(component, operation);
}

void TSceneViewer::SetParentComponent(TComponent* parent) { TControl::SetParentComponent(parent); }

// Nothing happens without a parent form or without GL. A form whose window already exists keeps
// its visual as made; only a form without one is asked for this buffer's pixel format.
void TSceneViewer::Loaded()
{
    TControl::Loaded();
    TCustomForm* form = ParentForm();
    if (!form || !glAvailable_) return;
    // The window's visual is fixed when it is made: it is made with what this buffer asks for.
    if (!form->HasWindow()) form->RequestPixelFormat(buffer_->PixelFormatRequest());
    OpenContextOnWindow();
}

// Callers have checked that a parent form exists. The buffer gets its size and the form's pixel
// density before OpenContext.
void TSceneViewer::OpenContextOnWindow()
{
    TCustomForm* form = ParentForm();
    int left, top, width, height;
    BoundsInParent(left, top, width, height);
    buffer_->SetSize(width, height);
    buffer_->SetSurfacePixelsPerInch(form->PixelsPerInch);
    buffer_->OpenContext(form->Window());
}

// Without a form window or GL there is nothing to remake. The context is closed first because the
// window it draws on is replaced; it is then reopened on the new window and a repaint is
// requested.
void TSceneViewer::RecreateWindow()
{
    TCustomForm* form = ParentForm();
    if (!form || !form->HasWindow() || !glAvailable_) return;
    buffer_->CloseContext();
    form->RemakeWindow(buffer_->PixelFormatRequest());
    OpenContextOnWindow();
    Invalidate();
}

// Only the buffer's size follows the control's bounds; the context is left open as it is.
void TSceneViewer::Resized()
{
    int left, top, width, height;
    BoundsInParent(left, top, width, height);
    buffer_->SetSize(width, height);
}

void TSceneViewer::SetVisible(bool value) { TControl::SetVisible(value); }

void TSceneViewer::MouseEntered()
{
    mouseInControl_ = true;
    if (OnMouseEnter) OnMouseEnter(this);
}

void TSceneViewer::MouseLeft()
{
    mouseInControl_ = false;
    if (OnMouseLeave) OnMouseLeave(this);
}

void TSceneViewer::Paint()
{
    TCustomForm* form = ParentForm();
    if (!form || !form->HasWindow()) return;
    if (!glAvailable_) {
        // No GL work at all: the control's part of the window is erased in the window colour.
        SDL_Window* window = form->Window().Handle();
        if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
            int left, top, width, height;
            BoundsInParent(left, top, width, height);
            const SDL_Rect rect{left, top, width, height};
            SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, 240, 240, 240));
            SDL_UpdateWindowSurfaceRects(window, &rect, 1);
        }
        return;
    }
    // With GL but no open context, the paint is skipped.
    if (!buffer_->HasContext()) return;
    // lastScreenX_ and lastScreenY_ start at -1, so a window first painted at (100, 50) differs
    // and calls Resized before the first RenderFrame.
    int x = 0, y = 0;
    SDL_GetWindowPosition(form->Window().Handle(), &x, &y);
    if (x != lastScreenX_ || y != lastScreenY_) {
        // The window moved: issue the viewport again.
        lastScreenX_ = x;
        lastScreenY_ = y;
        Resized();
    }
    buffer_->RenderFrame();
}

// ---- Non-visual and full-screen viewers -----------------------------------------------------

TNonVisualViewer::TNonVisualViewer(TComponent* owner)
    : TComponent(owner), buffer_(std::make_unique<TSceneBuffer>(this))
{
}

TNonVisualViewer::~TNonVisualViewer() = default;

void TNonVisualViewer::SetCamera(TCamera* camera) { SetWatchedCamera(*this, *buffer_, camera); }

void TNonVisualViewer::Notification(TComponent* component, TOperation operation)
{
    ForgetDestroyedCamera(*buffer_, component, operation);
    TComponent::Notification(component, operation);
}

// The comparison comes before clamping, and values below 1 become 1. SetWidth(-5) stores 1, and
// SetWidth(0) when the width is already 1 still signals a structural change.
void TNonVisualViewer::SetWidth(int value)
{
    if (value == width_) return;
    width_ = value < 1 ? 1 : value;
    StructuralChange();
}

// Same rule as SetWidth.
void TNonVisualViewer::SetHeight(int value)
{
    if (value == height_) return;
    height_ = value < 1 ? 1 : value;
    StructuralChange();
}

// No clamping and no StructuralChange: Startup uses this to adopt the chosen mode's size without
// restarting itself.
void TNonVisualViewer::TakeSurfaceSize(int width, int height)
{
    width_ = width;
    height_ = height;
}

TFullScreenViewer::TFullScreenViewer(TComponent* owner) : TNonVisualViewer(owner)
{
    // These call the overridden StructuralChange, which returns at once because active_ is still
    // false.
    SetWidth(800);
    SetHeight(600);
    // Repaints are asked of the application only while the full-screen window exists, and not for
    // changes made during rendering.
    buffer_->OnChange = [this](TSceneBuffer*) {
        if (window_ && !buffer_->Rendering()) Application().Invalidate(this);
    };
    buffer_->OnStructuralChange = [this](TSceneBuffer*) { StructuralChange(); };
    buffer_->OnViewerBeforeRender = [this](TSceneBuffer*) { ApplyVSync(VSync); };
}

// An active viewer is shut down here, and a failure from Shutdown is swallowed so the destructor
// does not throw. The buffer is released before window_, whose member destructor runs after this
// body.
TFullScreenViewer::~TFullScreenViewer()
{
    BeginDestroy();
    if (active_) {
        try {
            Shutdown();
        } catch (...) {
            // The display is restored by Shutdown whatever fails before it.
        }
    }
    buffer_.reset();
}

// Turning on may throw from Startup and leaves the viewer inactive. Turning off may rethrow a
// context failure from Shutdown once the window is gone.
void TFullScreenViewer::SetActive(bool value)
{
    if (value == active_) return;
    if (value) Startup();
    else Shutdown();
}

// A new depth applies at once to an active viewer through a restart, otherwise at the next
// Startup.
void TFullScreenViewer::SetScreenDepth(TScreenDepth value)
{
    if (value == screenDepth_) return;
    screenDepth_ = value;
    StructuralChange();
}

// Same as SetScreenDepth: an active viewer restarts.
void TFullScreenViewer::SetStayOnTop(bool value)
{
    if (value == stayOnTop_) return;
    stayOnTop_ = value;
    StructuralChange();
}

// Shutdown runs before Startup, so the old window and display mode are released before a new mode
// is chosen. If Startup throws, the viewer stays inactive.
void TFullScreenViewer::StructuralChange()
{
    if (!active_) return;
    Shutdown();
    Startup();
}

// The shape is always stored; the process cursor changes only while active.
void TFullScreenViewer::SetCursor(TCursor value)
{
    cursor_ = value;
    if (active_) ShowCursorShape(true);
}

void TFullScreenViewer::ShowCursorShape(bool shown)
{
    // The platform's cursor belongs to the process: it is set while this window covers the
    // screen and put back to the arrow when the window goes.
    const TCursor shape = shown ? cursor_ : crDefault;
    // Shapes without a case here, including crDefault, crArrow and crNone, get the arrow; crNone
    // then hides the pointer. For example, crHandPoint while active sets and shows the hand.
    SDL_SystemCursor system = SDL_SYSTEM_CURSOR_ARROW;
    switch (shape) {
        case crCross: system = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
        case crIBeam: system = SDL_SYSTEM_CURSOR_IBEAM; break;
        case crSizeNESW: system = SDL_SYSTEM_CURSOR_SIZENESW; break;
        case crSizeNS: system = SDL_SYSTEM_CURSOR_SIZENS; break;
        case crSizeNWSE: system = SDL_SYSTEM_CURSOR_SIZENWSE; break;
        case crSizeWE: system = SDL_SYSTEM_CURSOR_SIZEWE; break;
        case crHourGlass: system = SDL_SYSTEM_CURSOR_WAIT; break;
        case crNo: system = SDL_SYSTEM_CURSOR_NO; break;
        case crHandPoint: system = SDL_SYSTEM_CURSOR_HAND; break;
        case crSizeAll: system = SDL_SYSTEM_CURSOR_SIZEALL; break;
        default: break;
    }
    // One cursor per shape for the process; SDL keeps the one in use until another is set.
    static SDL_Cursor* cursors[SDL_NUM_SYSTEM_CURSORS] = {};
    // A failed SDL_CreateSystemCursor leaves the slot null, so creation is tried again next time
    // and the cursor in use is kept.
    if (!cursors[system]) cursors[system] = SDL_CreateSystemCursor(system);
    if (cursors[system]) SDL_SetCursor(cursors[system]);
    SDL_ShowCursor(shape == crNone ? SDL_DISABLE : SDL_ENABLE);
}

void TFullScreenViewer::Startup()
{
    if (!platform::GLAvailable())
        throw Exception("Cannot draw in full screen: OpenGL is not available (" + platform::GLUnavailableReason() + ")");
    // Indexed by the ScreenDepth value: sd24bits, the third, gives 24.
    static constexpr int depths[] = {8, 16, 24, 32};
    const int depth = depths[static_cast<int>(screenDepth_)];
    const int index = FindVideoMode(Width(), Height(), depth);
    // An index of 0 is taken as no matching mode, and is rejected before any window exists.
    if (index == 0) throw Exception("Unsupported video mode");
    // The chosen mode may be larger than asked (the smallest the display has): the viewer then
    // covers its whole screen, and its surface is that screen. A size the display cannot show,
    // such as the 1 x 1 that a zero or negative setting becomes, is never asked for.
    const TVideoMode mode = VideoModes()[static_cast<size_t>(index)];
    // Width and Height now hold the mode's size, so the window, the buffer and later restarts use
    // it.
    TakeSurfaceSize(mode.width, mode.height);

    window_ = std::make_unique<platform::Window>("", 0, 0, Width(), Height(), buffer_->PixelFormatRequest(),
                                                 platform::WindowStyle::Borderless);
    // Registered before the try block; the catch path unregisters it again through Shutdown.
    Application().RegisterWindow(*window_, this);
    try {
        SDL_Window* handle = window_->Handle();
        if (stayOnTop_) SDL_SetWindowAlwaysOnTop(handle, SDL_TRUE);
        SDL_DisplayMode desktop{};
        SDL_GetDesktopDisplayMode(0, &desktop);
        // When the desktop already has the mode's size and colour depth, the window covers the
        // desktop with no mode switch. A 1920 x 1080 mode on a 1920 x 1080 desktop of that depth
        // is one such case. Otherwise the mode is switched, and switchedResolution_ tells Shutdown
        // to restore it.
        if (desktop.w == mode.width && desktop.h == mode.height && GetCurrentColorDepth() == mode.colorDepth) {
            SDL_SetWindowFullscreen(handle, SDL_WINDOW_FULLSCREEN_DESKTOP);
            switchedResolution_ = false;
        } else {
            SwitchDisplayMode(handle, index, RefreshRate);
            switchedResolution_ = true;
        }
        window_->Show();
        SDL_RaiseWindow(handle);
        buffer_->SetSize(Width(), Height());
        buffer_->OpenContext(*window_);
        // active_ is set only once the context is open, so the repaint requested below renders
        // through RenderFrame.
        active_ = true;
        // The window covers the screen: the pointer is over it.
        ShowCursorShape(true);
        Application().Invalidate(this);
    } catch (...) {
        // active_ is forced true so that Shutdown also puts the cursor back. The exception then
        // propagates after the window and display mode are released.
        active_ = true;
        Shutdown();
        throw;
    }
}

void TFullScreenViewer::Shutdown()
{
    // Each step checks what exists, so this also serves a half-finished Startup. A context failure
    // is held while the window is unregistered and released and the display mode restored; it is
    // rethrown last, with the viewer already inactive.
    std::exception_ptr failure;
    try {
        buffer_->CloseContext();
    } catch (...) {
        failure = std::current_exception();
    }
    if (window_) {
        Application().UnregisterWindow(window_->Id());
        // The display mode is restored while the window handle still exists, before window_ is
        // released.
        if (switchedResolution_) RestoreDisplayMode(window_->Handle());
        window_.reset();
    }
    if (active_) ShowCursorShape(false);
    switchedResolution_ = false;
    // A left press made before shutdown produces no OnClick on a later release.
    clickPending_ = false;
    active_ = false;
    if (failure) std::rethrow_exception(failure);
}

void TFullScreenViewer::RenderFrame()
{
    // Nothing is drawn while inactive; a context that is not open is reopened on the window before
    // the frame.
    if (!active_ || !window_) return;
    if (!buffer_->HasContext()) buffer_->OpenContext(*window_);
    buffer_->RenderFrame();
}

void TFullScreenViewer::Paint() { RenderFrame(); }

void TFullScreenViewer::HandleMouseButton(const SDL_Event& event)
{
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    const bool leftButton = event.button.button == SDL_BUTTON_LEFT;
    const TMouseButton button = MouseButtonFromPlatform(event.button.button);
    const TShiftState shift = ShiftFromPlatform(keyboard::MouseButtonsDown());
    if (down) {
        // Any press, of any button, cancels a pending click, so pressing another button between a
        // left press and its release suppresses OnClick.
        clickPending_ = false;
        if (leftButton) {
            // Every second press of a quick series is a double click, which makes no click.
            if (event.button.clicks % 2 == 0) {
                if (OnDblClick) OnDblClick(this);
            } else {
                clickPending_ = true;
            }
        }
        if (OnMouseDown) OnMouseDown(this, button, shift, event.button.x, event.button.y);
        return;
    }
    // OnClick comes before OnMouseUp, and only for the left button. With clicks 1 the release
    // clicks; with 2 the press gave OnDblClick and the release gives none; with 3 a click is
    // pending again.
    const bool click = leftButton && clickPending_;
    if (leftButton) clickPending_ = false;
    if (click && OnClick) OnClick(this);
    if (OnMouseUp) OnMouseUp(this, button, shift, event.button.x, event.button.y);
}

void TFullScreenViewer::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // The SDL key code becomes a virtual key, narrowed to 16 bits for the key events.
            uint16_t key = static_cast<uint16_t>(keyboard::VirtualKeyFromSdl(event.key.keysym.sym));
            const TShiftState shift = ShiftFromPlatform(0);
            if (event.type == SDL_KEYDOWN && OnKeyDown) OnKeyDown(this, key, shift);
            if (event.type == SDL_KEYUP && OnKeyUp) OnKeyUp(this, key, shift);
            // Keys that type a character without text input type it after their key-down.
            if (event.type == SDL_KEYDOWN && OnKeyPress && key != 0) {
                // A zero from ControlCharacterOfKey means no key press; printable characters
                // arrive through SDL_TEXTINPUT.
                if (char typed = ControlCharacterOfKey(event.key.keysym.sym)) OnKeyPress(this, typed);
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (OnKeyPress) {
                // A zero from Latin1CharacterOfText sends no key press.
                if (char typed = Latin1CharacterOfText(event.text.text)) OnKeyPress(this, typed);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: HandleMouseButton(event); break;
        case SDL_MOUSEMOTION:
            // Motion takes its shift state from the button state carried in the event.
            if (OnMouseMove) OnMouseMove(this, ShiftFromPlatform(event.motion.state), event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEWHEEL:
            // A wheel event with y 0 is ignored, and the position comes from the current mouse
            // state rather than the event.
            if (OnMouseWheel && event.wheel.y != 0) {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                // With one notch (y 1) on a flipped wheel, the handler receives
                // -WheelDeltaPerNotch.
                const int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                bool handled = false;
                OnMouseWheel(this, ShiftFromPlatform(keyboard::MouseButtonsDown()),
                             sign * event.wheel.y * WheelDeltaPerNotch, x, y, handled);
            }
            break;
        case SDL_WINDOWEVENT:
            // OnCloseQuery returning false keeps the window. Otherwise OnClose runs and the viewer
            // shuts down, leaving Active false without passing through SetActive.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                if (OnCloseQuery && !OnCloseQuery(this)) break;
                if (OnClose) OnClose(this);
                Shutdown();
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) {
                // Exposure or showing asks the application for a repaint.
                Application().Invalidate(this);
            } else if (stayOnTop_ && window_ &&
                       (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                        event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
                // Above the others only while it is the active window.
                window_->SetStayOnTop(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            }
            break;
        default: break;
    }
}

}  // namespace sauno
