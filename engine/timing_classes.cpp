// The cadencer and the asynchronous timer as the scene-description reader sees them.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/asynctimer.h"
#include "engine/cadencer.h"
#include "platform/exception.h"
#include "runtime/forms.h"
#include "runtime/reader.h"

namespace sauno {

namespace {

// Builds the exception for an unknown or out-of-range value, naming the property and the value's
// line in the description.
Exception InvalidValue(const std::string& property, const PropValue& value)
{
    return Exception("Invalid property value for " + property + " (line " + std::to_string(value.line) + ")");
}

// An enumeration written by name; the names are in the enumeration's order.
template <class E>
E EnumValue(const PropValue& value, const std::string& property, std::initializer_list<const char*> names)
{
    // The name's position in the list is the enumeration value: for Mode, "cmASAP" gives 1.
    const std::string& name = value.AsIdent(property);
    int i = 0;
    for (const char* n : names) {
        if (name == n) return static_cast<E>(i);
        ++i;
    }
    // A name that is not in the list is rejected rather than mapped to a default.
    throw InvalidValue(property, value);
}

}  // namespace

// Registers TCadencer and TAsyncTimer in the process-wide registry, each with a factory that
// builds it on the given owner, and attaches their property handlers.
void RegisterTimingClasses()
{
    using namespace describe;
    ClassRegistry& r = ClassRegistry::Instance();

    ClassInfo& cadencer = r.Register("TCadencer", "TComponent", [](TComponent* o) { return new TCadencer(o); });
    // Scene is a reference, which the reader resolves to a TScene pointer.
    Reference<TCadencer, TScene>(cadencer, "Scene", [](TCadencer& c, TScene* s) { c.SetScene(s); });
    Bool<TCadencer>(cadencer, "Enabled", [](TCadencer& c, bool v) { c.SetEnabled(v); });
    Property<TCadencer>(cadencer, "TimeReference", [](TCadencer& c, const PropValue& v, TReader&) {
        c.SetTimeReference(EnumValue<TCadencerTimeReference>(v, "TimeReference",
                                                             {"cmRTC", "cmPerformanceCounter", "cmExternal"}));
    });
    // The delta-time values are stored as read, as doubles; only the multiplier goes through a
    // setter.
    Float<TCadencer>(cadencer, "TimeMultiplier", [](TCadencer& c, double v) { c.SetTimeMultiplier(v); });
    Float<TCadencer>(cadencer, "MaxDeltaTime", [](TCadencer& c, double v) { c.MaxDeltaTime = v; });
    Float<TCadencer>(cadencer, "MinDeltaTime", [](TCadencer& c, double v) { c.MinDeltaTime = v; });
    Float<TCadencer>(cadencer, "FixedDeltaTime", [](TCadencer& c, double v) { c.FixedDeltaTime = v; });
    Property<TCadencer>(cadencer, "Mode", [](TCadencer& c, const PropValue& v, TReader&) {
        c.SetMode(EnumValue<TCadencerMode>(v, "Mode", {"cmManual", "cmASAP", "cmApplicationIdle"}));
    });
    Property<TCadencer>(cadencer, "SleepLength", [](TCadencer& c, const PropValue& v, TReader&) {
        int64_t ms = v.AsInteger("SleepLength");
        // The reader's 64-bit integer must fit the 32-bit field, so 3000000000 is rejected.
        if (ms < INT32_MIN || ms > INT32_MAX) throw InvalidValue("SleepLength", v);
        c.SleepLength = static_cast<int32_t>(ms);
    });

    Property<TCadencer>(cadencer, "OnProgress", [](TCadencer& c, const PropValue& v, TReader& reader) {
        // The identifier names a handler on the form being read, resolved through FormOf.
        c.OnProgress = FormOf(reader).ProgressHandler(v.AsIdent("OnProgress"));
    });

    ClassInfo& timer = r.Register("TAsyncTimer", "TComponent", [](TComponent* o) { return new TAsyncTimer(o); });
    Bool<TAsyncTimer>(timer, "Enabled", [](TAsyncTimer& t, bool v) { t.SetEnabled(v); });
    Property<TAsyncTimer>(timer, "Interval", [](TAsyncTimer& t, const PropValue& v, TReader&) {
        int64_t ms = v.AsInteger("Interval");
        // Interval must fit in 16 bits: 0 to 65535 is accepted, while 70000 is rejected.
        if (ms < 0 || ms > UINT16_MAX) throw InvalidValue("Interval", v);
        t.SetInterval(static_cast<uint16_t>(ms));
    });
    Property<TAsyncTimer>(timer, "OnTimer", [](TAsyncTimer& t, const PropValue& v, TReader& reader) {
        // OnTimer uses the plain notify-handler lookup, not the progress one.
        t.OnTimer = FormOf(reader).NotifyHandler(v.AsIdent("OnTimer"));
    });
    Property<TAsyncTimer>(timer, "ThreadPriority", [](TAsyncTimer& t, const PropValue& v, TReader&) {
        // Seven names, matched by position to the thread priority values.
        t.SetThreadPriority(EnumValue<TThreadPriority>(
            v, "ThreadPriority",
            {"tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest", "tpTimeCritical"}));
    });
}

}  // namespace sauno
