/*
 * Implements forms and their controls: a form makes its window on first need, registers itself
 * with the application as that window's event sink, and turns platform mouse, key and window
 * events into calls to its controls' handlers and its own. Mouse routing rests on three pieces of
 * state that HandleEvent, Hover and RemoveControl share: the control under the pointer, the
 * control that got the last press, and whether that press may still become a click. TReader reads
 * a description through the property setters registered at the end, which bind handler names
 * through the form's lookups. Loaded then rescales the form to the screen.
 */
#include "runtime/forms.h"

#include <algorithm>
#include <cmath>

#include "platform/exception.h"
#include "platform/keyboard.h"
#include "platform/startup_report.h"
#include "runtime/reader.h"

namespace sauno {

// RemoveControl also clears the form's captured and hovered pointers, so later mouse events cannot
// reach this destroyed control.
TControl::~TControl()
{
    if (parent_) parent_->RemoveControl(this);
}

// Only a form is kept as parent; for any other component the control is left where it was.
// AddControl skips a control it already lists.
void TControl::SetParentComponent(TComponent* parent)
{
    if (auto* form = dynamic_cast<TCustomForm*>(parent)) {
        parent_ = form;
        form->AddControl(this);
    }
}

void TControl::SetVisible(bool value)
{
    if (value == visible_) return;
    visible_ = value;
    // A hidden control is no longer under the pointer.
    if (!visible_ && parent_ && parent_->HoveredControl() == this) parent_->Hover(nullptr);
    Invalidate();
}

// Only alClient changes the rectangle, to the whole client area (0, 0, 640, 480 in a 640 by 480
// form). Every other alignment reports the stored bounds.
void TControl::BoundsInParent(int& left, int& top, int& width, int& height) const
{
    left = Left;
    top = Top;
    width = Width;
    height = Height;
    if (Align == TAlign::alClient && parent_) {
        left = 0;
        top = 0;
        width = parent_->ClientWidth;
        height = parent_->ClientHeight;
    }
}

// A control without a parent form asks for no repaint.
void TControl::Invalidate()
{
    if (parent_) parent_->Invalidate();
}

TCustomForm::TCustomForm(TComponent* owner) : TComponent(owner) {}

TCustomForm::~TCustomForm()
{
    // Components go first: their GL contexts must be gone before the window they draw on.
    BeginDestroy();
    DestroyComponents();
    // Clears the main form so the application does not keep a pointer to this form after it is
    // destroyed.
    if (Application().MainForm() == this) Application().SetMainForm(nullptr);
    // The window is unregistered while it still exists, so no further events are routed to this
    // form.
    if (window_) Application().UnregisterWindow(window_->Id());
}

// Made with the current caption, position, client size and pixel format. The minimum is capped at
// the client size, so a 200 by 150 form gets a 200 by 150 minimum, not 320 by 240. This
// RegisterWindow overload keeps routing events to the form after RemakeWindow.
platform::Window& TCustomForm::Window()
{
    if (!window_) {
        window_ = std::make_unique<platform::Window>(Caption, Left, Top, ClientWidth, ClientHeight, pixelFormat_,
                                                     platform::WindowStyle::Sizeable);
        window_->SetMinimumClientSize(std::min(MinClientWidth, ClientWidth), std::min(MinClientHeight, ClientHeight));
        Application().RegisterWindow(*window_, this);
    }
    return *window_;
}

void TCustomForm::RequestPixelFormat(const platform::GLPixelFormat& format)
{
    // The format can only be chosen before the window exists; after that, RemakeWindow is the way
    // to change it.
    Assert(!window_);
    pixelFormat_ = format;
}

void TCustomForm::RemakeWindow(const platform::GLPixelFormat& format)
{
    pixelFormat_ = format;
    // Without a window the format is only stored, and Window() uses it when it first makes one.
    if (window_) window_->Remake(format);
}

void TCustomForm::Show()
{
    // The first frame is drawn while the window is still hidden, so that what drawing builds
    // on first need (textures, glyph sheets, display lists) is ready when the window appears:
    // it is never seen black for longer than the one frame that follows.
    if (!Window().Shown()) Application().Guard([this] { Paint(); });
    // Guard keeps an error in that first paint from stopping the window from appearing.
    Window().Show();
    // Queues a regular paint for the now visible window.
    Invalidate();
}

void TCustomForm::Loaded()
{
    TComponent::Loaded();
    // Before the controls finish loading: the viewer makes the window as it does.
    ScaleTo(platform::ScreenPixelsPerInch());
}

void TCustomForm::ScaleTo(int pixelsPerInch)
{
    // Returns early on an equal resolution, and on a stored PixelsPerInch of zero or less, which
    // would otherwise divide by zero. Left and Top of the form are never scaled.
    if (pixelsPerInch == PixelsPerInch || PixelsPerInch <= 0) return;
    const auto scale = [&](int value) {
        // Rounds each value on its own: going from 96 to 144 pixels per inch turns 640 into 960
        // and 3 into lround(4.5), which is 5.
        return static_cast<int>(std::lround(double(value) * pixelsPerInch / PixelsPerInch));
    };
    ClientWidth = scale(ClientWidth);
    ClientHeight = scale(ClientHeight);
    MinClientWidth = scale(MinClientWidth);
    MinClientHeight = scale(MinClientHeight);
    // Control positions scale along with their sizes, so the layout keeps its proportions.
    for (TControl* c : controls_) {
        c->Left = scale(c->Left);
        c->Top = scale(c->Top);
        c->Width = scale(c->Width);
        c->Height = scale(c->Height);
    }
    PixelsPerInch = pixelsPerInch;
}

void TCustomForm::ReadDescription(std::string_view text)
{
    {
        DescribedObject description;
        {
            // The phase object lives only for the parse, so that phase covers parsing alone and
            // not reading.
            platform::StartupPhase phase("description: parse");
            description = ParseDescription(text);
        }
        TReader reader(*this);
        reader.ReadRoot(description);
    }  // the parsed copy of the embedded data is gone before the creation handler runs
    // Unlike reading errors, which propagate to the caller, an error from OnCreate goes through
    // Guard to the application's handler.
    if (OnCreate) Application().Guard([this] { OnCreate(this); });
}

void TCustomForm::UnknownHandler(std::string_view name) const
{
    // Every base lookup below ends here, so reading a description that names a handler fails
    // unless the form overrides that lookup.
    throw Exception("Scene description error: the form has no handler " + std::string(name));
}

TNotifyEvent TCustomForm::NotifyHandler(std::string_view name) { UnknownHandler(name); }
TKeyEvent TCustomForm::KeyHandler(std::string_view name) { UnknownHandler(name); }
TMouseEvent TCustomForm::MouseHandler(std::string_view name) { UnknownHandler(name); }
TMouseMoveEvent TCustomForm::MouseMoveHandler(std::string_view name) { UnknownHandler(name); }
TMouseWheelEvent TCustomForm::MouseWheelHandler(std::string_view name) { UnknownHandler(name); }
TKeyPressEvent TCustomForm::KeyPressHandler(std::string_view name) { UnknownHandler(name); }
TCloseQueryEvent TCustomForm::CloseQueryHandler(std::string_view name) { UnknownHandler(name); }
TProgressEvent TCustomForm::ProgressHandler(std::string_view name) { UnknownHandler(name); }

void TCustomForm::AddControl(TControl* control)
{
    // Adding order is paint order; ControlAt walks it backwards, so a control added later lies on
    // top.
    if (std::find(controls_.begin(), controls_.end(), control) == controls_.end()) controls_.push_back(control);
}

void TCustomForm::RemoveControl(TControl* control)
{
    // No MouseLeft is sent here; the removed control simply stops being tracked.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    if (captured_ == control) captured_ = nullptr;
    if (hovered_ == control) hovered_ = nullptr;
}

void TCustomForm::Hover(TControl* control)
{
    // Hovering the same control again sends neither notification.
    if (control == hovered_) return;
    TControl* left = hovered_;
    // The new control is recorded before the notifications, so a handler that asks HoveredControl
    // already sees it.
    hovered_ = control;
    if (left) left->MouseLeft();
    if (control) control->MouseEntered();
}

TControl* TCustomForm::ControlAt(int x, int y) const
{
    // Hidden and disabled controls are skipped, so the point falls through to what lies beneath.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        if (!c->Visible() || !c->Enabled) continue;
        int left, top, width, height;
        c->BoundsInParent(left, top, width, height);
        // The bounds are half-open: for a control at 10 with width 20, x = 30 is outside.
        if (x >= left && y >= top && x < left + width && y < top + height) return c;
    }
    return nullptr;
}

TShiftState ShiftFromPlatform(uint32_t buttonMask)
{
    TShiftState shift = 0;
    if (buttonMask & SDL_BUTTON_LMASK) shift |= ssLeft;
    if (buttonMask & SDL_BUTTON_RMASK) shift |= ssRight;
    if (buttonMask & SDL_BUTTON_MMASK) shift |= ssMiddle;
    // The modifiers are read from the keyboard state at call time, not from the event being
    // handled.
    if (IsVirtualKeyDown(vk::Shift)) shift |= ssShift;
    if (IsVirtualKeyDown(vk::Control)) shift |= ssCtrl;
    if (IsVirtualKeyDown(vk::Menu)) shift |= ssAlt;
    return shift;
}

TMouseButton MouseButtonFromPlatform(uint8_t button)
{
    if (button == SDL_BUTTON_RIGHT) return TMouseButton::mbRight;
    if (button == SDL_BUTTON_MIDDLE) return TMouseButton::mbMiddle;
    // Any other button number also maps to mbLeft.
    return TMouseButton::mbLeft;
}

void TCustomForm::DispatchKey(const SDL_Event& event, const TKeyEvent& down, const TKeyEvent& up)
{
    uint16_t key = static_cast<uint16_t>(keyboard::VirtualKeyFromSdl(event.key.keysym.sym));
    // A mask of 0 gives a key event only the modifier flags, with no mouse buttons.
    TShiftState shift = ShiftFromPlatform(0);
    if (event.type == SDL_KEYDOWN && down) down(this, key, shift);
    if (event.type == SDL_KEYUP && up) up(this, key, shift);
}

void TCustomForm::HandleEvent(const SDL_Event& event)
{
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: DispatchKey(event, OnKeyDown, OnKeyUp); break;
        case SDL_MOUSEBUTTONDOWN: {
            // The pointer's current target becomes hovered and captured even when it is null. A
            // null capture makes the matching release fall back to hit testing.
            TControl* c = ControlAt(event.button.x, event.button.y);
            Hover(c);
            captured_ = c;
            clickPending_ = false;
            if (!c) break;
            if (event.button.button == SDL_BUTTON_LEFT) {
                // Every second press of a quick series is a double click, which makes no click.
                if (event.button.clicks % 2 == 0) {
                    if (c->OnDblClick) c->OnDblClick(c);
                } else {
                    clickPending_ = true;
                }
            }
            // A double-click handler that removed the control also cleared captured_ through
            // RemoveControl, and this check then skips the press handler.
            if (captured_ == c && c->OnMouseDown) {
                int left, top, width, height;
                c->BoundsInParent(left, top, width, height);
                c->OnMouseDown(c, MouseButtonFromPlatform(event.button.button),
                               ShiftFromPlatform(keyboard::MouseButtonsDown()),
                               event.button.x - left, event.button.y - top);
            }
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            // The control that got the press gets the release, wherever the pointer is now.
            TControl* c = captured_ ? captured_ : ControlAt(event.button.x, event.button.y);
            const bool leftButton = event.button.button == SDL_BUTTON_LEFT;
            // A click needs a left release after a single press that is still pending on the same
            // control.
            const bool click = leftButton && clickPending_ && c == captured_;
            // Only a left release ends the capture; a right release while the left button is still
            // held keeps it.
            if (leftButton) {
                captured_ = nullptr;
                clickPending_ = false;
            }
            if (!c) break;
            int left, top, width, height;
            c->BoundsInParent(left, top, width, height);
            const int x = event.button.x - left, y = event.button.y - top;
            // The release must also land inside the control: pressing, dragging out and releasing
            // gives no click, though OnMouseUp still runs, with coordinates that may be negative
            // or past the width.
            if (click && x >= 0 && y >= 0 && x < width && y < height && c->OnClick) {
                c->OnClick(c);
                // The handler may have freed the control.
                if (std::find(controls_.begin(), controls_.end(), c) == controls_.end()) break;
            }
            if (c->OnMouseUp)
                c->OnMouseUp(c, MouseButtonFromPlatform(event.button.button),
                             ShiftFromPlatform(keyboard::MouseButtonsDown()), x, y);
            break;
        }
        case SDL_MOUSEMOTION: {
            // Leaving the window ends with a motion to outside it, which is over no control.
            Hover(ControlAt(event.motion.x, event.motion.y));
            // A captured control keeps getting motion only while some button is down; otherwise
            // the control under the pointer gets it.
            TControl* c = captured_ && (event.motion.state != 0) ? captured_ : ControlAt(event.motion.x, event.motion.y);
            if (c && c->OnMouseMove) {
                int left, top, width, height;
                c->BoundsInParent(left, top, width, height);
                c->OnMouseMove(c, ShiftFromPlatform(event.motion.state), event.motion.x - left, event.motion.y - top);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            // Only the main form's close request ends the loop; other forms ignore it here.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE && Application().MainForm() == this) {
                Application().Terminate();
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN) {
                Invalidate();
            } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                ClientWidth = event.window.data1;
                ClientHeight = event.window.data2;
                // The new client size is stored before Resized, so aligned controls already see it
                // through BoundsInParent.
                for (TControl* c : controls_) c->Resized();
                Invalidate();
            }
            break;
        default: break;
    }
}

void TCustomForm::Paint()
{
    platform::StartupFrameBegun();
    platform::StartupPhase phase("frames");
    // Controls paint in list order, so a control added later draws over earlier ones, matching
    // ControlAt.
    for (TControl* c : controls_)
        if (c->Visible()) c->Paint();
}

char ControlCharacterOfKey(SDL_Keycode key)
{
    switch (key) {
        case SDLK_RETURN:
        // The keypad's Enter types the same carriage return as the main Enter key.
        case SDLK_KP_ENTER: return '\r';
        case SDLK_ESCAPE: return '\x1b';
        case SDLK_BACKSPACE: return '\b';
        case SDLK_TAB: return '\t';
        default: return 0;
    }
}

// For example "é" arrives as C3 A9 and becomes (0x03 << 6) | 0x29 = 0xE9.
char Latin1CharacterOfText(const char* utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8);
    // Exactly one byte below 0x80 followed by the terminator; text of several characters gives 0.
    if (s[0] != 0 && s[0] < 0x80 && s[1] == 0) return static_cast<char>(s[0]);
    // Two bytes, 110xxxxx 10xxxxxx, for U+0080 to U+00FF only.
    if ((s[0] == 0xC2 || s[0] == 0xC3) && (s[1] & 0xC0) == 0x80 && s[2] == 0)
        return static_cast<char>(((s[0] & 0x1F) << 6) | (s[1] & 0x3F));
    return 0;
}

TCustomForm& FormOf(TReader& reader)
{
    auto* form = dynamic_cast<TCustomForm*>(&reader.Root());
    // A description read through these setters must have a form as its root.
    Assert(form != nullptr);
    return *form;
}

void RegisterControlProperties(ClassInfo& info)
{
    // Each setter casts the object to TControl without checking, so info must describe a class
    // derived from TControl.
    info.properties["Left"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Left = static_cast<int>(v.AsInteger("Left"));
    };
    info.properties["Top"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Top = static_cast<int>(v.AsInteger("Top"));
    };
    info.properties["Width"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Width = static_cast<int>(v.AsInteger("Width"));
    };
    info.properties["Height"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Height = static_cast<int>(v.AsInteger("Height"));
    };
    info.properties["Align"] = [](TPersistent& c, const PropValue& v, TReader&) {
        const std::string& a = v.AsIdent("Align");
        static const std::map<std::string, TAlign, std::less<>> names = {
            {"alNone", TAlign::alNone}, {"alTop", TAlign::alTop},     {"alBottom", TAlign::alBottom},
            {"alLeft", TAlign::alLeft}, {"alRight", TAlign::alRight}, {"alClient", TAlign::alClient}};
        auto it = names.find(a);
        // Only the six identifiers listed are accepted; any other name, alClient spelt differently
        // for one, throws.
        if (it == names.end()) throw Exception("Invalid property value for Align");
        static_cast<TControl&>(c).Align = it->second;
    };
    info.properties["Visible"] = [](TPersistent& c, const PropValue& v, TReader&) {
        // Goes through SetVisible, so hiding a hovered control also clears the hover and repaints
        // the form.
        static_cast<TControl&>(c).SetVisible(v.AsBoolean("Visible"));
    };
    info.properties["Enabled"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Enabled = v.AsBoolean("Enabled");
    };
    info.properties["Hint"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TControl&>(c).Hint = v.AsString("Hint");
    };
    info.properties["OnMouseDown"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        // Handler names are resolved while reading, through the root form's lookup; a name it does
        // not publish throws there.
        static_cast<TControl&>(c).OnMouseDown = FormOf(r).MouseHandler(v.AsIdent("OnMouseDown"));
    };
    info.properties["OnMouseUp"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TControl&>(c).OnMouseUp = FormOf(r).MouseHandler(v.AsIdent("OnMouseUp"));
    };
    info.properties["OnMouseMove"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TControl&>(c).OnMouseMove = FormOf(r).MouseMoveHandler(v.AsIdent("OnMouseMove"));
    };
    info.properties["OnClick"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TControl&>(c).OnClick = FormOf(r).NotifyHandler(v.AsIdent("OnClick"));
    };
    info.properties["OnDblClick"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TControl&>(c).OnDblClick = FormOf(r).NotifyHandler(v.AsIdent("OnDblClick"));
    };
}

void RegisterFormClasses()
{
    ClassInfo& form = ClassRegistry::Instance().Register("TCustomForm", "TComponent", nullptr);
    form.properties["Caption"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TCustomForm&>(c).Caption = v.AsString("Caption");
    };
    form.properties["Left"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TCustomForm&>(c).Left = static_cast<int>(v.AsInteger("Left"));
    };
    form.properties["Top"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TCustomForm&>(c).Top = static_cast<int>(v.AsInteger("Top"));
    };
    form.properties["ClientWidth"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TCustomForm&>(c).ClientWidth = static_cast<int>(v.AsInteger("ClientWidth"));
    };
    form.properties["ClientHeight"] = [](TPersistent& c, const PropValue& v, TReader&) {
        static_cast<TCustomForm&>(c).ClientHeight = static_cast<int>(v.AsInteger("ClientHeight"));
    };
    form.properties["PixelsPerInch"] = [](TPersistent& c, const PropValue& v, TReader&) {
        const int64_t ppi = v.AsInteger("PixelsPerInch");
        // The range keeps ScaleTo from dividing by zero or a negative resolution.
        if (ppi < 1 || ppi > 10000) throw Exception("Invalid property value for PixelsPerInch");
        static_cast<TCustomForm&>(c).PixelsPerInch = static_cast<int>(ppi);
    };
    // Kept for the record of the design; the window's frame and font are the platform's.
    for (const char* ignored : {"Width", "Height", "Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name",
                                "Font.Style"})
        form.properties[ignored] = [](TPersistent&, const PropValue&, TReader&) {};
    form.properties["OnCreate"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TCustomForm&>(c).OnCreate = FormOf(r).NotifyHandler(v.AsIdent("OnCreate"));
    };
    form.properties["OnKeyDown"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TCustomForm&>(c).OnKeyDown = FormOf(r).KeyHandler(v.AsIdent("OnKeyDown"));
    };
    form.properties["OnKeyUp"] = [](TPersistent& c, const PropValue& v, TReader& r) {
        static_cast<TCustomForm&>(c).OnKeyUp = FormOf(r).KeyHandler(v.AsIdent("OnKeyUp"));
    };
    ClassInfo& control = ClassRegistry::Instance().Register("TControl", "TComponent", nullptr);
    // Controls get the same setters through RegisterControlProperties, which other control classes
    // may also call.
    RegisterControlProperties(control);
}

}  // namespace sauno
