#pragma once
// Behaviours: items carried by a scene object and advanced with scene time (sound emitters).
// A behaviour joins the end of its list when it is made with the list as its owner and leaves
// it when it is freed; the list owns its items and frees them with itself.
#include <cstdint>
#include <span>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/export.h"
#include "engine/updatable.h"
#include "runtime/component.h"

namespace sauno {

class TBehaviours;
class TBaseSceneObject;

class SAUNO_ENGINE_EXPORT TBaseBehaviour : public TPersistent {
public:
    explicit TBaseBehaviour(TBehaviours& owner);
    ~TBaseBehaviour() override;
    TBaseBehaviour(const TBaseBehaviour&) = delete;
    TBaseBehaviour& operator=(const TBaseBehaviour&) = delete;

    TBehaviours* Owner() const { return owner_; }
    // The scene object whose list holds this behaviour.
    TBaseSceneObject* OwnerBaseSceneObject() const;
    std::string Name;

    // A class with `static constexpr bool Unique = true` may stand only once in a list.
    virtual void DoProgress(const ProgressTimes& times);
    // The scene description has been read.
    virtual void Loaded() {}

    // The stored form: the base stores the name; a class with data of its own adds it after.
    virtual std::vector<uint8_t> WriteToFiler() const;
    virtual void ReadFromFiler(std::span<const uint8_t> in);

private:
    friend class TBehaviours;
    TBehaviours* owner_;
};

class SAUNO_ENGINE_EXPORT TBehaviour : public TBaseBehaviour {
public:
    using TBaseBehaviour::TBaseBehaviour;
};

class SAUNO_ENGINE_EXPORT TBehaviours : public TPersistent {
public:
    explicit TBehaviours(TBaseSceneObject& owner) : owner_(owner) {}
    ~TBehaviours() override;
    TBehaviours(const TBehaviours&) = delete;
    TBehaviours& operator=(const TBehaviours&) = delete;

    TBaseSceneObject& Owner() const { return owner_; }
    int Count() const { return static_cast<int>(items_.size()); }
    TBaseBehaviour* Items(int i) const { return items_[static_cast<size_t>(i)]; }
    // Makes a behaviour of class B at the end of the list; a second item of a unique class is
    // refused with an Exception.
    template <class B>
    B* Add()
    {
        if constexpr (requires { B::Unique; }) {
            if (B::Unique)
                for (TBaseBehaviour* item : items_)
                    if (dynamic_cast<B*>(item)) RefuseSecondItem();
        }
        return new B(*this);
    }
    void DoProgress(const ProgressTimes& times);
    void Loaded();

    // The stored form of the list ("BehavioursData" in a description): integer 0, the count,
    // then for each item its registered class name and its stored form as a string. Reading
    // replaces the items; an unregistered class raises "Class %s not found".
    std::vector<uint8_t> WriteToFiler() const;
    void ReadFromFiler(std::span<const uint8_t> in);

private:
    friend class TBaseBehaviour;
    [[noreturn]] static void RefuseSecondItem();
    TBaseSceneObject& owner_;
    std::vector<TBaseBehaviour*> items_;  // owned
    bool destroying_ = false;
};

// Behaviour classes that stored lists may name. A class registered twice keeps its first entry.
struct TBehaviourClass {
    std::string name;
    std::type_index type;
    TBaseBehaviour* (*make)(TBehaviours& list);
};
SAUNO_ENGINE_EXPORT void RegisterBehaviourClass(const TBehaviourClass& entry);
template <class B>
void RegisterBehaviourClass(const std::string& name)
{
    RegisterBehaviourClass({name, typeid(B), [](TBehaviours& list) -> TBaseBehaviour* { return list.Add<B>(); }});
}

}  // namespace sauno
