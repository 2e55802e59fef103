/*
 * Keeps the engine-independent side of sound playback: sources with their settings and change
 * flags, the collection that owns them, a manager that drives them, and a behaviour that plays a
 * source for its scene object. A source's setters record what changed in changes_ as status,
 * sample or origin flags; RefreshSource clears those flags when DoProgress runs it. Mute and pause
 * go to the manager at once instead. Only one manager is active at a time; it is kept in
 * activeManager, and emitters find it through ActiveSoundManager.
 */
#include "sound/soundmanager.h"

#include <algorithm>
#include <cstring>

#include "engine/camera.h"
#include "platform/exception.h"
#include "platform/messagebox.h"
#include "runtime/filer.h"

namespace sauno {

using namespace filer;

namespace {

// The manager that was last activated successfully; it is cleared when that manager deactivates or
// is destroyed.
TSoundManager* activeManager = nullptr;

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
float ClampAngle(float v) { return v < 0 ? 0 : (v > 360 ? 360 : v); }

}  // namespace

TSoundManager* ActiveSoundManager() { return activeManager; }

// ---- Sources ------------------------------------------------------------------------------

// A source is no component, so this one stands in for it in the origin's free notification.
class TBaseSoundSource::OriginWatch : public TComponent {
public:
    // Has no owner and keeps no state of its own. It only receives the origin's opRemove and
    // clears the source's origin, so the source does not keep a freed scene object.
    explicit OriginWatch(TBaseSoundSource& source) : TComponent(nullptr), source_(source) {}

protected:
    void Notification(TComponent* component, TOperation operation) override
    {
        if (operation == TOperation::opRemove && component == source_.origin_) source_.SetOrigin(nullptr);
        TComponent::Notification(component, operation);
    }

private:
    TBaseSoundSource& source_;
};

TBaseSoundSource::TBaseSoundSource(TSoundSources* collection)
    : collection_(collection), originWatch_(std::make_unique<OriginWatch>(*this))
{
}

// The emitter is told first so that it drops its pointer, then the manager releases the channel.
// Exceptions are swallowed because a destructor must not throw.
TBaseSoundSource::~TBaseSoundSource()
{
    if (BehaviourToNotify) BehaviourToNotify->NotifySourceFreed(this);
    if (TSoundManager* m = Manager()) {
        try {
            m->ReleaseSource(*this);
        } catch (const std::exception&) {
            // A channel that cannot be stopped any more is left to the device.
        }
    }
}

// A source outside any collection has no manager, so its mute, pause and release reach nothing.
TSoundManager* TBaseSoundSource::Manager() const { return collection_ ? collection_->Owner() : nullptr; }

void TBaseSoundSource::SetPriority(int32_t v)
{
    if (v != priority_) {
        priority_ = v;
        changes_ |= scStatus;
    }
}
// Moves the free notification from the old origin to the new one. scOrigin is flagged even when
// the same object is set again.
void TBaseSoundSource::SetOrigin(TBaseSceneObject* v)
{
    if (v != origin_) {
        originWatch_->RemoveFreeNotification(origin_);
        origin_ = v;
        originWatch_->FreeNotification(origin_);
    }
    changes_ |= scOrigin;
}
// Clamps first, then flags scStatus only on a real change. With volume at 1, SetVolume(1.5) clamps
// to 1 and flags nothing.
#define SAUNO_STATUS_SETTER(Name, field, fix) \
    void TBaseSoundSource::Set##Name(float v) \
    {                                         \
        v = fix(v);                           \
        if (v != field) {                     \
            field = v;                        \
            changes_ |= scStatus;             \
        }                                     \
    }
SAUNO_STATUS_SETTER(Volume, volume_, Clamp01)
SAUNO_STATUS_SETTER(MinDistance, minDistance_, [](float x) { return x < 0 ? 0.0f : x; })
SAUNO_STATUS_SETTER(MaxDistance, maxDistance_, [](float x) { return x < 0 ? 0.0f : x; })
SAUNO_STATUS_SETTER(InsideConeAngle, insideConeAngle_, ClampAngle)
SAUNO_STATUS_SETTER(OutsideConeAngle, outsideConeAngle_, ClampAngle)
SAUNO_STATUS_SETTER(ConeOutsideVolume, coneOutsideVolume_, Clamp01)
#undef SAUNO_STATUS_SETTER

void TBaseSoundSource::SetFrequency(int32_t v)
{
    if (v != frequency_) {
        frequency_ = v;
        changes_ |= scStatus;
    }
}

// The cached pointer is checked against the live libraries on every call. When it is gone or was
// never set, the library is looked up again by its stored name, which is also how sources read by
// ReadFromFiler find theirs.
TSoundLibrary* TBaseSoundSource::SoundLibrary()
{
    // A library that has been destroyed is not used; it is looked for again by name.
    const auto& all = SoundLibraries();
    if (library_ && std::find(all.begin(), all.end(), library_) == all.end()) library_ = nullptr;
    if (!library_ && !libraryName_.empty()) library_ = GetSoundLibraryByName(libraryName_);
    return library_;
}

void TBaseSoundSource::SetSoundLibrary(TSoundLibrary* v)
{
    if (v != library_) {
        library_ = v;
        // The name is kept so that the library can be found again after the pointer is dropped.
        libraryName_ = v ? v->Name() : std::string();
        changes_ |= scSample;
    }
}

void TBaseSoundSource::SetSoundName(const std::string& v)
{
    if (v != soundName_) {
        soundName_ = v;
        changes_ |= scSample;
    }
}

void TBaseSoundSource::SetNbLoops(int32_t v)
{
    if (v != nbLoops_) {
        nbLoops_ = v;
        changes_ |= scSample;
    }
}

// Mute and pause set no change flag; they reach the manager directly.
void TBaseSoundSource::SetMute(bool v)
{
    if (v == mute_) return;
    mute_ = v;
    if (TSoundManager* m = Manager()) m->SetSourceMuted(*this, v);
}

void TBaseSoundSource::SetPause(bool v)
{
    if (v == pause_) return;
    pause_ = v;
    if (TSoundManager* m = Manager()) m->SetSourcePaused(*this, v);
}

TSoundSample* TBaseSoundSource::Sample()
{
    TSoundLibrary* library = SoundLibrary();
    return library ? library->Samples().GetByName(soundName_) : nullptr;
}

// Copies fields directly rather than through setters, so nothing is clamped and the manager is not
// told of mute or pause. Origin goes through SetOrigin to move the free notification, and scAll
// makes the next refresh apply everything.
void TBaseSoundSource::Assign(const TBaseSoundSource& o)
{
    if (&o == this) return;
    priority_ = o.priority_;
    SetOrigin(o.origin_);
    volume_ = o.volume_;
    minDistance_ = o.minDistance_;
    maxDistance_ = o.maxDistance_;
    insideConeAngle_ = o.insideConeAngle_;
    outsideConeAngle_ = o.outsideConeAngle_;
    coneOutsideVolume_ = o.coneOutsideVolume_;
    libraryName_ = o.libraryName_;
    library_ = o.library_;
    soundName_ = o.soundName_;
    mute_ = o.mute_;
    pause_ = o.pause_;
    nbLoops_ = o.nbLoops_;
    frequency_ = o.frequency_;
    changes_ = scAll;
}

// Writes version 0, priority, the six floats in this order, the library name, the sound name,
// mute, pause and loop count; ReadFromFiler reads the same order. The live library's name is
// preferred over the stored one.
void TBaseSoundSource::WriteToFiler(std::vector<uint8_t>& out) const
{
    PutInt(out, 0);
    PutInt(out, priority_);
    for (float f : {volume_, minDistance_, maxDistance_, insideConeAngle_, outsideConeAngle_, coneOutsideVolume_})
        PutFloat(out, f);
    PutString(out, library_ ? library_->Name() : libraryName_);
    PutString(out, soundName_);
    PutBool(out, mute_);
    PutBool(out, pause_);
    PutInt(out, nbLoops_);
}

void TBaseSoundSource::ReadFromFiler(std::span<const uint8_t> in, size_t& pos)
{
    if (GetInt(in, pos) != 0) throw Exception("Invalid sound source data: unknown version");
    priority_ = GetInt(in, pos);
    volume_ = GetFloat(in, pos);
    minDistance_ = GetFloat(in, pos);
    maxDistance_ = GetFloat(in, pos);
    insideConeAngle_ = GetFloat(in, pos);
    outsideConeAngle_ = GetFloat(in, pos);
    coneOutsideVolume_ = GetFloat(in, pos);
    libraryName_ = GetString(in, pos);
    // Dropped so that SoundLibrary resolves the library by the name just read.
    library_ = nullptr;
    soundName_ = GetString(in, pos);
    mute_ = GetBool(in, pos);
    pause_ = GetBool(in, pos);
    nbLoops_ = GetInt(in, pos);
    changes_ = scAll;
}

TSoundSource& TSoundSources::Add()
{
    items_.push_back(std::make_unique<TSoundSource>(this));
    return *items_.back();
}

// A source not in the list is ignored. The source leaves the list before it is destroyed, so its
// destructor, which calls the emitter and the manager, sees a list without it.
void TSoundSources::Delete(TBaseSoundSource* source)
{
    auto it = std::find_if(items_.begin(), items_.end(), [source](const auto& p) { return p.get() == source; });
    if (it == items_.end()) return;
    std::unique_ptr<TSoundSource> doomed = std::move(*it);
    items_.erase(it);
    doomed.reset();
}

// Works from the back, each source going through Delete.
void TSoundSources::Clear()
{
    while (!items_.empty()) Delete(items_.back().get());
}

// ---- Manager ------------------------------------------------------------------------------

TSoundManager::TSoundManager(TComponent* owner)
    : TCadenceAbleComponent(owner), sources_(std::make_unique<TSoundSources>(this))
{
}

// Deactivation clears the sources and stops the backend first, then the listener and cadencer
// links are dropped.
TSoundManager::~TSoundManager()
{
    Deactivate();
    SetListener(nullptr);
    SetCadencer(nullptr);
    sources_->Clear();
}

void TSoundManager::Deactivate()
{
    if (active_) SetActive(false);
    if (activeManager == this) activeManager = nullptr;
}

// While loading, only the flag is stored, and Loaded applies it. Activating first deactivates any
// other active manager, and this manager stays inactive if StartBackEnd fails. Deactivating clears
// every source, then stops the backend.
void TSoundManager::SetActive(bool v)
{
    if (Loading()) {
        active_ = v;
        return;
    }
    if (v == active_) return;
    if (v) {
        if (activeManager && activeManager != this) activeManager->SetActive(false);
        if (StartBackEnd()) {
            active_ = true;
            activeManager = this;
        }
        return;
    }
    // Resets active_ and the global manager even if clearing the sources or StopBackEnd throws.
    struct Finally {
        TSoundManager* m;
        ~Finally()
        {
            m->active_ = false;
            if (activeManager == m) activeManager = nullptr;
        }
    } finally{this};
    sources_->Clear();
    StopBackEnd();
}

// active_ is reset before SetActive(true), since an equal value would make SetActive return early
// without starting the backend.
void TSoundManager::Loaded()
{
    const bool wanted = active_;
    TCadenceAbleComponent::Loaded();
    if (wanted) {
        active_ = false;
        SetActive(true);
    }
}

// Unmuting always clears the flag; muting sets it only when MuteAll reports success. SetPause
// follows the same rule.
void TSoundManager::SetMute(bool v)
{
    if (v == mute_) return;
    if (!v) {
        UnMuteAll();
        mute_ = false;
    } else if (MuteAll()) {
        mute_ = true;
    }
}

void TSoundManager::SetPause(bool v)
{
    if (v == pause_) return;
    if (!v) {
        ResumeAll();
        pause_ = false;
    } else if (PauseAll()) {
        pause_ = true;
    }
}

// Mute and pause of the whole manager reach every source that is not muted or paused itself.
bool TSoundManager::MuteAll() { return ApplyToFreeSources(&TBaseSoundSource::Mute, &TSoundManager::SetSourceMuted, true); }
bool TSoundManager::UnMuteAll()
{
    return ApplyToFreeSources(&TBaseSoundSource::Mute, &TSoundManager::SetSourceMuted, false);
}
bool TSoundManager::PauseAll()
{
    return ApplyToFreeSources(&TBaseSoundSource::Pause, &TSoundManager::SetSourcePaused, true);
}
bool TSoundManager::ResumeAll()
{
    return ApplyToFreeSources(&TBaseSoundSource::Pause, &TSoundManager::SetSourcePaused, false);
}

// A source whose own flag is set is skipped, so a source muted by itself stays muted when the
// manager unmutes. It always reports success.
bool TSoundManager::ApplyToFreeSources(bool (TBaseSoundSource::*own)() const,
                                       void (TSoundManager::*set)(TBaseSoundSource&, bool), bool value)
{
    for (int i = 0; i < sources_->Count(); ++i)
        if (!(sources_->Items(i).*own)()) (this->*set)(sources_->Items(i), value);
    return true;
}

void TSoundManager::SetMasterVolume(float v)
{
    masterVolume_ = Clamp01(v);
    ApplyMasterVolume();
}

void TSoundManager::SetListener(TBaseSceneObject* v)
{
    if (v == listener_) return;
    if (listener_) RemoveFreeNotification(listener_);
    listener_ = v;
    if (listener_) FreeNotification(listener_);
}

// Clamped to between 1 and 60 refreshes per second.
void TSoundManager::SetUpdateFrequency(float v) { updateFrequency_ = v < 1 ? 1 : (v > 60 ? 60 : v); }

void TSoundManager::SetCadencer(TCadencer* v)
{
    if (v == cadencer_) return;
    if (cadencer_) cadencer_->Unsubscribe(this);
    cadencer_ = v;
    if (cadencer_) cadencer_->Subscribe(this);
}

void TSoundManager::SetDistanceFactor(float v)
{
    // A zero or negative factor falls back to 1; the Doppler factor below is clamped to 0..10.
    distanceFactor_ = v <= 0 ? 1 : v;
    Apply3DFactors();
}
void TSoundManager::SetRollOffFactor(float v)
{
    rollOffFactor_ = v <= 0 ? 1 : v;
    Apply3DFactors();
}
void TSoundManager::SetDopplerFactor(float v)
{
    dopplerFactor_ = v < 0 ? 0 : (v > 10 ? 10 : v);
    Apply3DFactors();
}
void TSoundManager::SetEnvironment(TSoundEnvironment v)
{
    if (v == environment_) return;
    environment_ = v;
    ApplyEnvironment();
}

void TSoundManager::Notification(TComponent* component, TOperation operation)
{
    if (operation == TOperation::opRemove) {
        if (component == listener_) SetListener(nullptr);
        if (component == cadencer_) SetCadencer(nullptr);
    }
    TCadenceAbleComponent::Notification(component, operation);
}

// Refreshes only when more than 1/updateFrequency seconds have passed since the last refresh. At
// 10, a tick 0.08 s after the last does nothing, and one at 0.12 s refreshes with lastDeltaTime_
// 0.12, which ListenerFrame uses for velocity.
void TSoundManager::DoProgress(const ProgressTimes& times)
{
    if (!active_) return;
    const double d = times.newTime - static_cast<double>(lastUpdateTime_);
    if (d <= 1.0 / updateFrequency_) return;
    lastDeltaTime_ = static_cast<float>(d);
    lastUpdateTime_ = static_cast<float>(times.newTime);
    RefreshAllSources();
}

// Here release, mute and pause reach no device, and RefreshSource only clears the change flags.
void TSoundManager::ReleaseSource(TBaseSoundSource&) {}

bool TSoundManager::RefreshSource(TBaseSoundSource& source)
{
    source.ClearChanges();
    return false;
}

void TSoundManager::SetSourceMuted(TBaseSoundSource&, bool) {}
void TSoundManager::SetSourcePaused(TBaseSoundSource&, bool) {}

void TSoundManager::RefreshAllSources()
{
    // From the last to the first, so that a source freed on the way disturbs none still to come.
    for (int i = sources_->Count() - 1; i >= 0; --i)
        if (i < sources_->Count()) RefreshSource(sources_->Items(i));
}

float TSoundManager::CpuUsage() { return -1; }

// Without a listener a default frame is returned. Velocity is the move since the last call divided
// by lastDeltaTime_, so moving 2 units with a delta of 0.5 gives 4. Each call replaces the stored
// position, so a second call in the same refresh sees no movement.
TListenerFrame TSoundManager::ListenerFrame()
{
    TListenerFrame f;
    if (!listener_) return f;
    f.position = listener_->AbsolutePosition();
    if (lastDeltaTime_ != 0) f.velocity = MulScalar(Sub(f.position, lastListenerPosition_), 1.0f / lastDeltaTime_);
    f.velocity.w = 0;
    lastListenerPosition_ = f.position;
    auto* camera = dynamic_cast<TCamera*>(listener_);
    // A camera with a target looks at that target, and its up vector is rebuilt by two cross
    // products so that it is perpendicular to the view direction.
    if (camera && camera->TargetObject()) {
        TVector4 d = Sub(camera->TargetObject()->AbsolutePosition(), f.position);
        d.w = 0;
        f.direction = Normalize(d);
        f.up = Cross(Cross(f.direction, camera->AbsoluteUp()), f.direction);
    } else {
        f.direction = listener_->AbsoluteDirection();
        f.up = listener_->AbsoluteUp();
    }
    return f;
}

// ---- Emitter ------------------------------------------------------------------------------

// An item's name starts as its class's display name.
TBSoundEmitter::TBSoundEmitter(TBehaviours& owner) : TBehaviour(owner) { Name = FriendlyName(); }

// BehaviourToNotify is cleared first so that the source's destructor does not call back into this
// emitter while it is being destroyed.
TBSoundEmitter::~TBSoundEmitter()
{
    if (playingSource_) {
        TSoundSource* s = playingSource_;
        playingSource_ = nullptr;
        s->BehaviourToNotify = nullptr;
        if (s->Collection()) s->Collection()->Delete(s);
    }
}

// Without an active manager it only shows a message, for starting and stopping alike. Starting
// adds a new source to the manager, copies the template source_ into it and ties it to the owning
// scene object; stopping deletes that source.
void TBSoundEmitter::SetPlaying(bool value)
{
    TSoundManager* manager = ActiveSoundManager();
    if (!manager) {
        platform::ShowMessageBox("Sauno", "No Active Sound Manager.\r\nMake sure manager is created before emitter",
                                 platform::MessageKind::Information);
        return;
    }
    if (value == Playing()) return;
    if (value) {
        TSoundSource& s = manager->Sources().Add();
        s.BehaviourToNotify = this;
        s.Assign(source_);
        s.SetOrigin(OwnerBaseSceneObject());
        playingSource_ = &s;
    } else {
        TSoundSource* s = playingSource_;
        if (s->Collection()) s->Collection()->Delete(s);
        playingSource_ = nullptr;
    }
}

// Called from the source's destructor, for example when the manager clears its sources on
// deactivation, so that playingSource_ does not keep pointing at a freed source.
void TBSoundEmitter::NotifySourceFreed(TBaseSoundSource* source)
{
    if (source == playingSource_) playingSource_ = nullptr;
}

// The playing state read from the stream takes effect only here, after loading.
void TBSoundEmitter::Loaded()
{
    if (storedPlaying_ != Playing()) SetPlaying(storedPlaying_);
}

// Writes the name, version 0, the template source and the playing flag, in the order ReadFromFiler
// expects.
std::vector<uint8_t> TBSoundEmitter::WriteToFiler() const
{
    std::vector<uint8_t> out;
    PutString(out, Name);
    PutInt(out, 0);
    source_.WriteToFiler(out);
    PutBool(out, Playing());
    return out;
}

// Everything is read into locals and a fresh source first, so a throw on bad data leaves the
// emitter as it was.
void TBSoundEmitter::ReadFromFiler(std::span<const uint8_t> in)
{
    size_t pos = 0;
    std::string name = GetString(in, pos);
    if (GetInt(in, pos) != 0) throw Exception("Invalid sound emitter data: unknown version");
    TSoundSource fresh;
    fresh.ReadFromFiler(in, pos);
    const bool playing = GetBool(in, pos);
    Name = std::move(name);
    source_.Assign(fresh);
    storedPlaying_ = playing;
}

}  // namespace sauno
