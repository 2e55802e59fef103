// A small family of components that descriptions are read into by the reader's tests and its
// fuzz target: a box holds a value of every kind, a reference to another box, a collection of
// entries (which may hold entries of their own) and boxes inside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/reader.h"

namespace sauno::testing {

struct Entry : TPersistent {
    std::string label;
    std::vector<std::unique_ptr<Entry>> Entries;
};

class Box : public TComponent {
public:
    using TComponent::TComponent;
    int64_t Number = 0;
    double Real = 0;
    std::string Text;
    bool TextSetWhileLoading = false;
    bool Flag = false;
    std::vector<uint8_t> Bytes;
    std::vector<std::string> Options;
    Box* Peer = nullptr;
    TComponent* Parent = nullptr;
    std::vector<std::unique_ptr<Entry>> Entries;
    // Where Loaded is logged, when set: "loaded NAME", with " peer NAME" when it has one.
    static inline std::vector<std::string>* LoadedLog = nullptr;

    void SetParentComponent(TComponent* parent) override { Parent = parent; }
    void Loaded() override
    {
        TComponent::Loaded();
        if (LoadedLog) LoadedLog->push_back("loaded " + Name() + (Peer ? " peer " + Peer->Name() : ""));
    }
};

template <class T>
void ReadEntries(T& owner, const PropValue& value, TReader& reader)
{
    for (const auto& item : value.AsCollection("Entries")) {
        auto entry = std::make_unique<Entry>();
        reader.ApplyProperties("TEntry", item, *entry);
        owner.Entries.push_back(std::move(entry));
    }
}

// TBox, TEntry and TRoot (a TBox) in the class registry.
inline void RegisterBoxClasses()
{
    using namespace describe;
    ClassRegistry& r = ClassRegistry::Instance();
    r.Register("TComponent", "", nullptr);
    ClassInfo& box = r.Register("TBox", "TComponent", [](TComponent* o) { return new Box(o); });
    Integer<Box>(box, "Number", [](Box& b, int64_t v) { b.Number = v; });
    Float<Box>(box, "Real", [](Box& b, double v) { b.Real = v; });
    String<Box>(box, "Text", [](Box& b, const std::string& v) {
        b.Text = v;
        b.TextSetWhileLoading = b.Loading();
    });
    Bool<Box>(box, "Flag", [](Box& b, bool v) { b.Flag = v; });
    Binary<Box>(box, "Inner.Bytes", 0, [](Box& b, const std::vector<uint8_t>& v) { b.Bytes = v; });
    Binary<Box>(box, "Position.Coordinates", 16, [](Box& b, const std::vector<uint8_t>& v) { b.Bytes = v; });
    Property<Box>(box, "Options", [](Box& b, const PropValue& v, TReader&) { b.Options = v.items; });
    Reference<Box, Box>(box, "Peer", [](Box& b, Box* p) { b.Peer = p; });
    Property<Box>(box, "Entries", [](Box& b, const PropValue& v, TReader& reader) { ReadEntries(b, v, reader); });
    ClassInfo& entry = r.Register("TEntry", "", nullptr);
    String<Entry>(entry, "Label", [](Entry& e, const std::string& v) { e.label = v; });
    Property<Entry>(entry, "Entries", [](Entry& e, const PropValue& v, TReader& reader) { ReadEntries(e, v, reader); });
    r.Register("TRoot", "TBox", nullptr);
}

}  // namespace sauno::testing
