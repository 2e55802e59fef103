// Scene descriptions: any text gives a tree of described objects or "Scene description error",
// and a tree is then read into components of a small class family with a property of every
// kind (numbers, text, flags, raw bytes, sets, references, collections, nested components):
// components made, values applied, references resolved, or an error.
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "platform/exception.h"
#include "runtime/component.h"
#include "runtime/reader.h"

namespace {

using namespace sauno;

struct Entry : TPersistent {
    std::string Label;
    std::vector<std::unique_ptr<Entry>> Entries;
};

class Box : public TComponent {
public:
    using TComponent::TComponent;
    int64_t Number = 0;
    double Real = 0;
    std::string Text;
    bool Flag = false;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Options;
    Box* Peer = nullptr;
    TComponent* Parent = nullptr;
    std::vector<std::unique_ptr<Entry>> Entries;
    void SetParentComponent(TComponent* parent) override { Parent = parent; }
};

// Collection items, each of which may hold a collection of its own.
template <class T>
void ReadEntries(T& owner, const PropValue& value, TReader& reader)
{
    for (const auto& item : value.AsCollection("Entries")) {
        auto entry = std::make_unique<Entry>();
        reader.ApplyProperties("TEntry", item, *entry);
        owner.Entries.push_back(std::move(entry));
    }
}

void RegisterClasses()
{
    using namespace describe;
    ClassRegistry& r = ClassRegistry::Instance();
    r.Register("TComponent", "", nullptr);
    ClassInfo& box = r.Register("TBox", "TComponent", [](TComponent* o) { return new Box(o); });
    Integer<Box>(box, "Number", [](Box& b, int64_t v) { b.Number = v; });
    Float<Box>(box, "Real", [](Box& b, double v) { b.Real = v; });
    String<Box>(box, "Text", [](Box& b, const std::string& v) { b.Text = v; });
    Bool<Box>(box, "Flag", [](Box& b, bool v) { b.Flag = v; });
    Binary<Box>(box, "Inner.Bytes", 0, [](Box& b, const std::vector<uint8_t>& v) { b.Bytes = v; });
    Binary<Box>(box, "Position.Coordinates", 16, [](Box& b, const std::vector<uint8_t>& v) { b.Bytes = v; });
    Property<Box>(box, "Options", [](Box& b, const PropValue& v, TReader&) { b.Options = v.items; });
    Reference<Box, Box>(box, "Peer", [](Box& b, Box* p) { b.Peer = p; });
    Property<Box>(box, "Entries", [](Box& b, const PropValue& v, TReader& reader) { ReadEntries(b, v, reader); });
    ClassInfo& entry = r.Register("TEntry", "", nullptr);
    String<Entry>(entry, "Label", [](Entry& e, const std::string& v) { e.Label = v; });
    Property<Entry>(entry, "Entries", [](Entry& e, const PropValue& v, TReader& reader) { ReadEntries(e, v, reader); });
    r.Register("TRoot", "TBox", nullptr);
}

void Expect(bool holds)
{
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (RegisterClasses(), true);
    (void)registered;
    DescribedObject description;
    try {
        description = ParseDescription(sauno_fuzz::Text(data, size));
    } catch (const Exception& e) {
        Expect(std::string_view(e.what()).rfind("Scene description error at line ", 0) == 0);
        return 0;
    }
    try {
        Box root(nullptr);
        TReader reader(root);
        reader.ReadRoot(description);
    } catch (const Exception&) {
    }
    return 0;
}
