/*
 * Keeps the behaviour list of a scene object and writes and reads its stored form. A behaviour
 * enters its list in its constructor and leaves it in its destructor. When the list itself is
 * being destroyed, it clears each item's owner pointer and then frees the item. Stored lists name
 * each item by a class in a process-wide table, and both writing and reading look classes up
 * there. So a class must be registered before a list holding it is written or read.
 */
#include "engine/behaviours.h"

#include <algorithm>
#include <memory>

#include "platform/exception.h"
#include "runtime/filer.h"

namespace sauno {

TBaseBehaviour::TBaseBehaviour(TBehaviours& owner) : owner_(&owner)
{
    // This runs in the base constructor, before any derived constructor, so Add returns a
    // behaviour that is already in the list.
    owner.items_.push_back(this);
}

TBaseBehaviour::~TBaseBehaviour()
{
    // A null owner or a list marked destroying means the list is freeing this item itself; erasing
    // here would change the vector while the list walks it.
    if (owner_ && !owner_->destroying_) {
        auto& items = owner_->items_;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
}

TBaseSceneObject* TBaseBehaviour::OwnerBaseSceneObject() const { return owner_ ? &owner_->Owner() : nullptr; }

void TBaseBehaviour::DoProgress(const ProgressTimes&) {}

std::vector<uint8_t> TBaseBehaviour::WriteToFiler() const
{
    std::vector<uint8_t> out;
    filer::PutString(out, Name);
    return out;
}

void TBaseBehaviour::ReadFromFiler(std::span<const uint8_t> in)
{
    size_t pos = 0;
    // pos starts at zero because the span holds only this behaviour's stored form, cut out for it
    // by the list's reader.
    Name = filer::GetString(in, pos);
}

namespace {

std::vector<TBehaviourClass>& BehaviourClasses()
{
    // A function-local static, so registration from other static initialisers finds the table
    // already built.
    static std::vector<TBehaviourClass> classes;
    return classes;
}

}  // namespace

void RegisterBehaviourClass(const TBehaviourClass& entry)
{
    auto& classes = BehaviourClasses();
    // Only names are compared, so the first entry under a name wins even if the later one has
    // another type.
    for (const TBehaviourClass& known : classes)
        if (known.name == entry.name) return;
    classes.push_back(entry);
}

TBehaviours::~TBehaviours()
{
    destroying_ = true;
    // Each item is detached first, so that it does not try to leave a list that is going away.
    for (TBaseBehaviour* item : items_) {
        item->owner_ = nullptr;
        delete item;
    }
    items_.clear();
}

void TBehaviours::RefuseSecondItem() { throw Exception("This behaviour may stand only once on an object"); }

void TBehaviours::DoProgress(const ProgressTimes& times)
{
    // By index: a behaviour's progress may add another one to the list.
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->DoProgress(times);
}

std::vector<uint8_t> TBehaviours::WriteToFiler() const
{
    std::vector<uint8_t> out;
    // Version 0; the reader refuses any other.
    filer::PutInt(out, 0);
    filer::PutInt(out, static_cast<int32_t>(items_.size()));
    for (const TBaseBehaviour* item : items_) {
        const auto& classes = BehaviourClasses();
        auto known = std::find_if(classes.begin(), classes.end(),
                                  [item](const TBehaviourClass& c) { return c.type == typeid(*item); });
        if (known == classes.end()) throw Exception("Behaviour class not registered: " + std::string(typeid(*item).name()));
        filer::PutString(out, known->name);
        const std::vector<uint8_t> data = item->WriteToFiler();
        // The item's bytes go in as one string, which the reader takes whole and hands back to the
        // item as its own span.
        filer::PutString(out, std::string(data.begin(), data.end()));
    }
    return out;
}

void TBehaviours::ReadFromFiler(std::span<const uint8_t> in)
{
    size_t pos = 0;
    if (filer::GetInt(in, pos) != 0) throw Exception("Invalid behaviour list data: unknown version");
    const int32_t count = filer::GetInt(in, pos);
    if (count < 0) throw Exception("Invalid behaviour list data: negative count");
    // The whole list is read before the old items go, so that bad data changes nothing.
    struct TItem {
        const TBehaviourClass* type;
        std::string data;
    };
    std::vector<TItem> read;
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = filer::GetString(in, pos);
        const auto& classes = BehaviourClasses();
        auto known = std::find_if(classes.begin(), classes.end(), [&](const TBehaviourClass& c) { return c.name == name; });
        if (known == classes.end()) throw Exception("Class " + name + " not found");
        read.push_back({&*known, filer::GetString(in, pos)});
    }
    // Each make appends, so new items sit at index kept and above while the old ones stay in
    // front.
    const size_t kept = items_.size();
    try {
        for (const TItem& item : read) {
            TBaseBehaviour* made = item.type->make(*this);
            made->ReadFromFiler(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(item.data.data()), item.data.size()));
        }
    } catch (...) {
        while (items_.size() > kept) delete items_.back();
        // Each delete takes its item out of the list through the destructor, so the loop stops
        // once only the old items remain; the error then goes on.
        throw;
    }
    while (items_.size() > read.size()) delete items_.front();
}

void TBehaviours::Loaded()
{
    // By index, as in DoProgress, since an item may change the list.
    for (size_t i = 0; i < items_.size(); ++i) items_[i]->Loaded();
}

}  // namespace sauno
