// The viewer classes as the scene-description reader sees them.
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "engine/context.h"
#include "engine/viewer.h"
#include "platform/exception.h"
#include "runtime/reader.h"

namespace sauno {

namespace {

using describe::Enumeration;


// An Integer value is used as the colour number as it stands. Otherwise the value must be one of
// the listed identifiers; any other raises an Exception naming the property and the value's line.
TDelphiColor ColorValue(const PropValue& value)
{
    if (value.kind == PropValue::Kind::Integer) return static_cast<TDelphiColor>(value.integer);
    // Built once on first use; std::less<> makes lookups transparent, so find accepts any key
    // comparable with std::string.
    static const std::map<std::string, TDelphiColor, std::less<>> names = {
        {"clBlack", clBlack}, {"clWhite", clWhite}, {"clBtnFace", clBtnFace}, {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clGreen", 0x008000}, {"clBlue", 0xFF0000}};
    auto it = names.find(value.AsIdent("Buffer.BackgroundColor"));
    if (it == names.end())
        throw Exception("Invalid property value for Buffer.BackgroundColor (line " + std::to_string(value.line) + ")");
    return it->second;
}

// The buffer's published properties, reached through the viewer that owns it.
template <class V>
void BufferProperties(ClassInfo& info)
{
    using namespace describe;
    // V is TSceneViewer or TFullScreenViewer, and every setter reaches the buffer through
    // V::Buffer(). One table thus serves both registrations, as long as V has Buffer(), a VSync
    // member and SetCamera.
    Property<V>(info, "Buffer.BackgroundColor",
                [](V& v, const PropValue& p, TReader&) { v.Buffer().SetBackgroundColor(ColorValue(p)); });
    Binary<V>(info, "Buffer.FogEnvironment.FogColor.Color", 0,
              [](V& v, const std::vector<uint8_t>& b) { v.Buffer().FogEnvironment().FogColor().ReadStreamed(b); });
    // The reader's double is narrowed to float for both ends of the fog range.
    Float<V>(info, "Buffer.FogEnvironment.FogStart",
             [](V& v, double x) { v.Buffer().FogEnvironment().SetFogStart(static_cast<float>(x)); });
    Float<V>(info, "Buffer.FogEnvironment.FogEnd",
             [](V& v, double x) { v.Buffer().FogEnvironment().SetFogEnd(static_cast<float>(x)); });
    Property<V>(info, "Buffer.FogEnvironment.FogMode", [](V& v, const PropValue& p, TReader&) {
        v.Buffer().FogEnvironment().SetFogMode(Enumeration<TFogMode>(p, "FogMode", {"fmLinear", "fmExp", "fmExp2"}));
    });
    Property<V>(info, "Buffer.FogEnvironment.FogDistance", [](V& v, const PropValue& p, TReader&) {
        v.Buffer().FogEnvironment().SetFogDistance(
            Enumeration<TFogDistance>(p, "FogDistance", {"fdDefault", "fdEyeRadial", "fdEyePlane"}));
    });
    Bool<V>(info, "Buffer.FogEnable", [](V& v, bool x) { v.Buffer().SetFogEnable(x); });
    Bool<V>(info, "Buffer.DepthTest", [](V& v, bool x) { v.Buffer().SetDepthTest(x); });
    Bool<V>(info, "Buffer.FaceCulling", [](V& v, bool x) { v.Buffer().SetFaceCulling(x); });
    Bool<V>(info, "Buffer.Lighting", [](V& v, bool x) { v.Buffer().SetLighting(x); });
    Binary<V>(info, "Buffer.AmbientColor.Color", 0,
              [](V& v, const std::vector<uint8_t>& b) { v.Buffer().AmbientColor().ReadStreamed(b); });
    // The 64-bit integer read is narrowed to int32_t.
    Integer<V>(info, "Buffer.AccumBufferBits",
               [](V& v, int64_t x) { v.Buffer().SetAccumBufferBits(static_cast<int32_t>(x)); });
    // The value must be a set or reading fails. Each name in it is wrapped as a single Ident
    // PropValue carrying the set's line, so Enumeration can check it and report that line. The
    // bits are ORed: an empty set gives 0, and a repeated name sets its bit once.
    Property<V>(info, "Buffer.ContextOptions", [](V& v, const PropValue& p, TReader&) {
        if (p.kind != PropValue::Kind::Set) throw Exception("Invalid property value for Buffer.ContextOptions");
        static constexpr std::initializer_list<const char*> names = {
            "roDoubleBuffer",     "roStencilBuffer", "roRenderToWindow",     "roTwoSideLighting", "roStereo",
            "roDestinationAlpha", "roNoColorBuffer", "roNoColorBufferClear", "roNoSwapBuffers"};
        TContextOptions options = 0;
        for (const std::string& item : p.items) {
            PropValue one;
            one.kind = PropValue::Kind::Ident;
            one.text = item;
            one.line = p.line;
            options |= OptionBit(Enumeration<TContextOption>(one, "Buffer.ContextOptions", names));
        }
        v.Buffer().SetContextOptions(options);
    });
    Property<V>(info, "Buffer.ShadeModel", [](V& v, const PropValue& p, TReader&) {
        v.Buffer().SetShadeModel(Enumeration<TShadeModel>(p, "ShadeModel", {"smDefault", "smSmooth", "smFlat"}));
    });
    Property<V>(info, "Buffer.DepthPrecision", [](V& v, const PropValue& p, TReader&) {
        v.Buffer().SetDepthPrecision(
            Enumeration<TDepthPrecision>(p, "DepthPrecision", {"dpDefault", "dp16bits", "dp24bits", "dp32bits"}));
    });
    Property<V>(info, "Buffer.AntiAliasing", [](V& v, const PropValue& p, TReader&) {
        // The buffer takes the anti-aliasing choice as its uint8_t value.
        v.Buffer().SetAntiAliasing(static_cast<uint8_t>(Enumeration<TAntiAliasing>(
            p, "AntiAliasing", {"aaDefault", "aaNone", "aa2x", "aa2xHQ", "aa4x", "aa4xHQ"})));
    });
    Property<V>(info, "Buffer.ColorDepth", [](V& v, const PropValue& p, TReader&) {
        v.Buffer().SetColorDepth(
            Enumeration<TColorDepth>(p, "ColorDepth", {"cdDefault", "cd8bits", "cd16bits", "cd24bits"}));
    });
    // VSync belongs to the viewer, not the buffer; the viewer's before-render callback applies it
    // to each frame.
    Property<V>(info, "VSync", [](V& v, const PropValue& p, TReader&) {
        v.VSync = Enumeration<TVSyncMode>(p, "VSync", {"vsmSync", "vsmNoSync"});
    });
    // The reference goes through SetCamera, so the viewer also watches the camera for destruction.
    Reference<V, TCamera>(info, "Camera", [](V& v, TCamera* c) { v.SetCamera(c); });
    // The buffer's render hooks, bound to form handlers that see the viewer as their sender.
    using Hook = TBufferEvent TSceneBuffer::*;
    // Pointers to the buffer's hook members let one loop register all three properties.
    static constexpr std::pair<const char*, Hook> hooks[] = {
        {"BeforeRender", &TSceneBuffer::BeforeRender},
        {"PostRender", &TSceneBuffer::PostRender},
        {"AfterRender", &TSceneBuffer::AfterRender}};
    for (const auto& [name, hook] : hooks)
        Property<V>(info, name, [name = name, hook = hook](V& v, const PropValue& p, TReader& rd) {
            // The handler is looked up by name when the property is read. The installed hook
            // ignores its buffer argument and calls the handler with the viewer as sender. The
            // viewer is captured by reference; it owns the buffer that stores the hook.
            v.Buffer().*hook = [handler = FormOf(rd).NotifyHandler(p.AsIdent(name)), &v](TSceneBuffer*) { handler(&v); };
        });
}

}  // namespace

// Registers each viewer class under its name and a base class name, with a factory that constructs
// it for the given owner.
void RegisterViewerClasses()
{
    using namespace describe;
    ClassRegistry& r = ClassRegistry::Instance();
    ClassInfo& viewer = r.Register("TSceneViewer", "TControl", [](TComponent* o) { return new TSceneViewer(o); });
    BufferProperties<TSceneViewer>(viewer);
    // Mouse enter and leave handlers are registered only for the windowed viewer.
    Property<TSceneViewer>(viewer, "OnMouseEnter", [](TSceneViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseEnter = FormOf(rd).NotifyHandler(p.AsIdent("OnMouseEnter"));
    });
    Property<TSceneViewer>(viewer, "OnMouseLeave", [](TSceneViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseLeave = FormOf(rd).NotifyHandler(p.AsIdent("OnMouseLeave"));
    });

    ClassInfo& full =
        r.Register("TFullScreenViewer", "TComponent", [](TComponent* o) { return new TFullScreenViewer(o); });
    BufferProperties<TFullScreenViewer>(full);
    // Width and Height go through SetWidth and SetHeight, so values below 1 become 1 and an active
    // viewer restarts; the int64_t read is narrowed to int.
    Integer<TFullScreenViewer>(full, "Width", [](TFullScreenViewer& v, int64_t x) { v.SetWidth(static_cast<int>(x)); });
    Integer<TFullScreenViewer>(full, "Height", [](TFullScreenViewer& v, int64_t x) { v.SetHeight(static_cast<int>(x)); });
    // Stored without a restart; Startup passes it on when it switches the display mode.
    Integer<TFullScreenViewer>(full, "RefreshRate",
                               [](TFullScreenViewer& v, int64_t x) { v.RefreshRate = static_cast<int>(x); });
    Bool<TFullScreenViewer>(full, "StayOnTop", [](TFullScreenViewer& v, bool x) { v.SetStayOnTop(x); });
    // As with Width, a new ScreenDepth restarts the viewer only if it is active.
    Property<TFullScreenViewer>(full, "ScreenDepth", [](TFullScreenViewer& v, const PropValue& p, TReader&) {
        v.SetScreenDepth(Enumeration<TScreenDepth>(p, "ScreenDepth", {"sd8bits", "sd16bits", "sd24bits", "sd32bits"}));
    });
    // Each event property names a form method, found when read through the form's handler lookup
    // of the matching kind.
    Property<TFullScreenViewer>(full, "OnKeyDown", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnKeyDown = FormOf(rd).KeyHandler(p.AsIdent("OnKeyDown"));
    });
    Property<TFullScreenViewer>(full, "OnKeyUp", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnKeyUp = FormOf(rd).KeyHandler(p.AsIdent("OnKeyUp"));
    });
    Property<TFullScreenViewer>(full, "OnMouseDown", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseDown = FormOf(rd).MouseHandler(p.AsIdent("OnMouseDown"));
    });
    Property<TFullScreenViewer>(full, "OnMouseUp", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseUp = FormOf(rd).MouseHandler(p.AsIdent("OnMouseUp"));
    });
    Property<TFullScreenViewer>(full, "OnMouseMove", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseMove = FormOf(rd).MouseMoveHandler(p.AsIdent("OnMouseMove"));
    });
    Property<TFullScreenViewer>(full, "OnMouseWheel", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnMouseWheel = FormOf(rd).MouseWheelHandler(p.AsIdent("OnMouseWheel"));
    });
    Property<TFullScreenViewer>(full, "OnKeyPress", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnKeyPress = FormOf(rd).KeyPressHandler(p.AsIdent("OnKeyPress"));
    });
    Property<TFullScreenViewer>(full, "OnCloseQuery", [](TFullScreenViewer& v, const PropValue& p, TReader& rd) {
        v.OnCloseQuery = FormOf(rd).CloseQueryHandler(p.AsIdent("OnCloseQuery"));
    });
    using NotifyMember = TNotifyEvent TFullScreenViewer::*;
    // The three TNotifyEvent members share one loop through member pointers, with the same
    // init-captures as the buffer hooks.
    static const std::pair<const char*, NotifyMember> notifyEvents[] = {{"OnClick", &TFullScreenViewer::OnClick},
                                                                        {"OnDblClick", &TFullScreenViewer::OnDblClick},
                                                                        {"OnClose", &TFullScreenViewer::OnClose}};
    for (const auto& [name, member] : notifyEvents) {
        Property<TFullScreenViewer>(full, name, [name = name, member = member](TFullScreenViewer& v, const PropValue& p,
                                                                              TReader& rd) {
            v.*member = FormOf(rd).NotifyHandler(p.AsIdent(name));
        });
    }
    // A Cursor may be a plain integer, narrowed to TCursor, or one of the named shapes; an unknown
    // name raises an Exception with the value's line. SetCursor applies it at once only to an
    // active viewer.
    Property<TFullScreenViewer>(full, "Cursor", [](TFullScreenViewer& v, const PropValue& p, TReader&) {
        if (p.kind == PropValue::Kind::Integer) {
            v.SetCursor(static_cast<TCursor>(p.integer));
            return;
        }
        static const std::map<std::string, TCursor, std::less<>> names = {
            {"crDefault", crDefault},     {"crNone", crNone},         {"crArrow", crArrow},
            {"crCross", crCross},         {"crIBeam", crIBeam},       {"crSizeNESW", crSizeNESW},
            {"crSizeNS", crSizeNS},       {"crSizeNWSE", crSizeNWSE}, {"crSizeWE", crSizeWE},
            {"crHourGlass", crHourGlass}, {"crNo", crNo},             {"crHandPoint", crHandPoint},
            {"crSizeAll", crSizeAll}};
        auto it = names.find(p.AsIdent("Cursor"));
        if (it == names.end())
            throw Exception("Invalid property value for Cursor (line " + std::to_string(p.line) + ")");
        v.SetCursor(it->second);
    });
}

}  // namespace sauno
