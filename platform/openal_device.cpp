// The sound device on OpenAL Soft: RIFF files decoded to PCM buffers, one AL source per channel,
// inverse-distance attenuation clamped between each sample's distances, reverb through EFX.
//
// Init's channel count is the number of voices, the sounds heard at once. There are twice as
// many channels, so that a sound asking to play on a full device can wait on a channel of its
// own until its priority is known (SetPriority or the next Update): then either it takes the
// voice of the least important sound, if that one's priority is lower, or it gives way itself.
//
// Opening and closing the output itself is openal_output.cpp's job.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/openal_device_impl.h"
#include "platform/sounddevice.h"
#include "platform/wavdecode.h"

namespace sauno::platform {

namespace {

// Converts millibels to a linear gain as 10^(mB/2000): -2000 mB gives 0.1, 0 gives 1 and 1000
// gives about 3.16.
float GainOfMillibels(float mB) { return std::pow(10.0f, mB / 2000.0f); }

}  // namespace

// A waiting sound takes a free voice, or the voice of the least important sound (the one that
// asked first among equals) when that one's priority is lower; otherwise it gives way.
void OpenALSoundDevice::Impl::Arbitrate(Channel& c)
{
    // Only waiting channels are settled, so SetPriority on a sound already heard just stores the
    // priority for later contests.
    if (!c.pending) return;
    // The waiting channel is not counted as audible, so any free voice lets it start at once.
    if (AudibleCount() < voices) return Start(c);
    Channel* weakest = nullptr;
    for (Channel& o : channels)
        if (Audible(o) && (!weakest || o.priority < weakest->priority ||
                           (o.priority == weakest->priority && o.requested < weakest->requested)))
            weakest = &o;
    // The newcomer must outrank strictly: with the weakest at priority 3 and the newcomer also at
    // 3, the newcomer is silenced.
    if (weakest && weakest->priority < c.priority) {
        Silence(*weakest);
        Start(c);
    } else {
        // Silencing clears the sample but not the use count, so the handle stays valid while
        // IsPlaying reports false.
        Silence(c);
    }
}

// Settles the waiting sounds from the highest priority down, the earliest request first among
// equals, so the most important claim voices before lesser ones. Arbitrate always clears the
// pending flag, by Start or by Silence, so the loop ends after at most one pass per waiting
// channel.
void OpenALSoundDevice::Impl::ArbitrateAll()
{
    for (;;) {
        Channel* next = nullptr;
        for (Channel& c : channels)
            if (c.pending && (!next || c.priority > next->priority ||
                              (c.priority == next->priority && c.requested < next->requested)))
                next = &c;
        if (!next) return;
        Arbitrate(*next);
    }
}

// Only the output kind is recorded; nothing is opened until Init.
OpenALSoundDevice::OpenALSoundDevice(Output output) : impl_(std::make_unique<Impl>())
{
    impl_->output = output;
}

// Close copes with a device never opened: it joins the renderer only if one runs and frees the
// context and device only if they exist.
OpenALSoundDevice::~OpenALSoundDevice() { impl_->Close(); }

// Any output and driver stand for OpenAL Soft's choice of back-end.
bool OpenALSoundDevice::SetOutput(int32_t) { return !impl_->Initialised(); }
// Only driver 0 is accepted, and only before Init.
bool OpenALSoundDevice::SetDriver(int32_t driver) { return !impl_->Initialised() && driver == 0; }

bool OpenALSoundDevice::GetDriverCaps(int32_t driver, uint32_t& caps)
{
    // A Loopback output reports both reverb caps even when the extension query fails.
    if (driver != 0) return false;
    // Every OpenAL Soft device offers EFX, so the question needs no device yet.
    caps = alcIsExtensionPresent(nullptr, "ALC_EXT_EFX") == ALC_TRUE || impl_->output == Output::Loopback
               ? sound::CapsReverb2 | sound::CapsReverb3
               : 0;
    return true;
}

bool OpenALSoundDevice::Init(int32_t mixRate, int32_t maxChannels, uint32_t)
{
    Impl& d = *impl_;
    // A second Init while open fails, as do mix rates outside 8000 to 192000 Hz and a channel
    // count below 1.
    if (d.Initialised() || mixRate < 8000 || mixRate > 192000 || maxChannels < 1) return false;
    // Capped at 256, so the 512 channel indices fit in the 12-bit index of a handle.
    maxChannels = std::min(maxChannels, MaxChannelLimit);
    // The library's own diagnostics stay off the terminal unless the user asks for them.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    d.mixRate = mixRate;
    bool opened = false;
    // DefaultOrSilent falls back to loopback when no sound card opens; silent then records that a
    // renderer thread of our own must drive the mixing.
    if (d.output == Output::DefaultOrSilent) {
        opened = d.OpenDefault(mixRate, 2 * maxChannels);
        if (!opened) {
            opened = d.OpenLoopback(mixRate, 2 * maxChannels);
            d.silent = opened;
        }
    } else {
        opened = d.OpenLoopback(mixRate, 2 * maxChannels);
    }
    if (!opened) return false;
    if (!alcMakeContextCurrent(d.context)) {
        d.Close();
        return false;
    }
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Clears any stale error so the check inside the loop sees only alGenSources' failure.
    alGetError();
    // Stops at the first source the library refuses and keeps those already made.
    for (int32_t i = 0; i < 2 * maxChannels; ++i) {
        Impl::Channel c;
        alGenSources(1, &c.source);
        if (alGetError() != AL_NO_ERROR) break;
        d.channels.push_back(c);
    }
    // Fewer than 2 sources leave no voice and no waiting channel, so Init fails and releases
    // everything.
    if (d.channels.size() < 2) {
        d.Close();
        return false;
    }
    // Rounded down: 7 sources give 3 voices.
    d.voices = static_cast<int32_t>(d.channels.size() / 2);
    d.SetUpEffects();
    // An explicit Loopback output gets no thread; its owner mixes through RenderLoopback.
    if (d.silent) d.StartRenderer();
    return true;
}

void OpenALSoundDevice::Close() { impl_->Close(); }

void OpenALSoundDevice::Update()
{
    Impl& d = *impl_;
    if (!d.Initialised()) return;
    // Waiting sounds are settled before the mixing time is measured and the context processed.
    d.ArbitrateAll();
    d.MeasureLibraryThreads();
    alcProcessContext(d.context);
}

bool OpenALSoundDevice::SetSFXMasterVolume(int32_t volume)
{
    if (!impl_->Initialised()) return false;
    // 0 to 255 maps to a listener gain of 0 to 1: 128 gives about 0.502.
    alListenerf(AL_GAIN, static_cast<float>(std::clamp(volume, 0, 255)) / 255.0f);
    return true;
}

float OpenALSoundDevice::GetCPUUsage()
{
    // Measuring is a no-op without library threads (loopback), where Render feeds the meter
    // instead.
    impl_->MeasureLibraryThreads();
    return impl_->cpu.Percent();
}

std::string OpenALSoundDevice::LastLoadError() const { return impl_->loadError; }

int32_t OpenALSoundDevice::SampleLoad(int32_t index, std::span<const uint8_t> memory, uint32_t mode, int32_t offset)
{
    Impl& d = *impl_;
    // Cleared first so LastLoadError describes only this call.
    d.loadError.clear();
    // The comma operator stores the message, then returns sound::None.
    if (!d.Initialised()) return d.loadError = "the sound device is not initialised", sound::None;
    // An offset equal to the size is allowed; DecodeWav then judges the empty span.
    if (offset < 0 || static_cast<size_t>(offset) > memory.size())
        return d.loadError = "the offset lies outside the file", sound::None;
    DecodedWav pcm;
    try {
        pcm = DecodeWav(memory.subspan(static_cast<size_t>(offset)));
    } catch (const Exception& e) {
        d.loadError = e.what();
        return sound::None;
    }
    // A negative index picks the first empty slot, or one past the end when all are taken.
    if (index < 0) {
        index = 0;
        while (index < static_cast<int32_t>(d.samples.size()) && d.samples[static_cast<size_t>(index)]) ++index;
    } else if (index > 4095) {
        return d.loadError = "no such sample slot", sound::None;
    }
    if (index >= static_cast<int32_t>(d.samples.size())) d.samples.resize(static_cast<size_t>(index) + 1);
    // Frees any sample already in the slot, silencing the channels playing it, before the new
    // buffer is made.
    SampleFree(index);
    Impl::Sample s;
    alGetError();
    alGenBuffers(1, &s.buffer);
    // 16-bit PCM: the byte count is the number of samples times 2.
    alBufferData(s.buffer, pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.samples.data(),
                 static_cast<ALsizei>(pcm.samples.size() * sizeof(int16_t)), pcm.rate);
    // The old sample is already gone, so on failure the slot stays empty.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &s.buffer);
        return d.loadError = "the sound library refused the samples", sound::None;
    }
    s.rate = pcm.rate;
    s.mode = mode;
    d.samples[static_cast<size_t>(index)] = s;
    return index;
}

void OpenALSoundDevice::SampleFree(int32_t sample)
{
    Impl& d = *impl_;
    Impl::Sample* s = d.SampleOf(sample);
    if (!s) return;
    for (Impl::Channel& c : d.channels)
        if (c.sample == sample) d.Silence(c);
    // Every channel using the buffer is silenced first, since OpenAL will not delete a buffer
    // still attached to a source.
    alDeleteBuffers(1, &s->buffer);
    d.samples[static_cast<size_t>(sample)].reset();
}

bool OpenALSoundDevice::SampleSetMode(int32_t sample, uint32_t mode)
{
    Impl::Sample* s = impl_->SampleOf(sample);
    if (!s) return false;
    // Only the loop bits are replaced; the change reaches a channel at its next PlaySound, where
    // AL_LOOPING is set.
    s->mode = (s->mode & ~(sound::LoopOff | sound::LoopNormal)) | (mode & (sound::LoopOff | sound::LoopNormal));
    return true;
}

bool OpenALSoundDevice::SampleSetMinMaxDistance(int32_t sample, float minDistance, float maxDistance)
{
    Impl::Sample* s = impl_->SampleOf(sample);
    // The negated comparisons reject NaN as well as negative distances.
    if (!s || !(minDistance >= 0) || !(maxDistance >= 0)) return false;
    s->minDistance = minDistance;
    // A maximum below the minimum is raised to it.
    s->maxDistance = std::max(minDistance, maxDistance);
    return true;
}

int32_t OpenALSoundDevice::PlaySound(int32_t channel, int32_t sample)
{
    Impl& d = *impl_;
    Impl::Sample* s = d.SampleOf(sample);
    if (!s) return sound::None;
    int32_t index = -1;
    // Free takes the lowest channel not in use; waiting channels count as in use.
    if (channel == sound::Free) {
        for (size_t i = 0; i < d.channels.size() && index < 0; ++i)
            if (!d.InUse(d.channels[i])) index = static_cast<int32_t>(i);
    } else if (d.ValidIndex(channel)) {
        // An explicit channel ignores the handle's use count, so an old handle can claim its
        // channel again.
        index = channel & IndexMask;
    }
    if (index < 0) return sound::None;
    Impl::Channel& c = d.channels[static_cast<size_t>(index)];
    d.Silence(c);
    // The count wraps within 19 bits (31 minus 12), keeping the handle a non-negative int32: after
    // 524287 it returns to 0.
    c.uses = (c.uses + 1) & ((1 << (31 - IndexBits)) - 1);
    c.sample = sample;
    c.volume = 255;
    c.priority = 0;
    c.muted = false;
    // A global counter, so a smaller value means an earlier request when priorities tie.
    c.requested = ++d.requests;
    alSourcei(c.source, AL_BUFFER, static_cast<ALint>(s->buffer));
    alSourcei(c.source, AL_LOOPING, (s->mode & sound::LoopNormal) ? AL_TRUE : AL_FALSE);
    alSourcef(c.source, AL_REFERENCE_DISTANCE, s->minDistance);
    alSourcef(c.source, AL_MAX_DISTANCE, s->maxDistance);
    alSourcef(c.source, AL_ROLLOFF_FACTOR, d.rolloff);
    alSourcef(c.source, AL_PITCH, 1.0f);
    // Position and velocity are reset from the channel's previous sound.
    alSource3f(c.source, AL_POSITION, 0, 0, 0);
    alSource3f(c.source, AL_VELOCITY, 0, 0, 0);
    if (d.efx) alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(d.slot), 0, AL_FILTER_NULL);
    d.ApplyGain(c);
    // On a full device the sound waits for its priority before it is heard.
    if (d.AudibleCount() < d.voices)
        d.Start(c);
    else
        c.pending = true;
    // Use count 3 on channel 5 gives 3 * 4096 + 5 = 12293.
    return (c.uses << IndexBits) | index;
}

bool OpenALSoundDevice::StopSound(int32_t channel)
{
    Impl& d = *impl_;
    if (!d.Initialised()) return false;
    if (channel == sound::AllChannels) {
        for (Impl::Channel& c : d.channels) d.Silence(c);
        return true;
    }
    if (!d.ValidIndex(channel)) return false;
    // A stale handle's sound has already stopped: nothing is left to stop.
    if (Impl::Channel* c = d.ChannelOf(channel)) d.Silence(*c);
    return true;
}

bool OpenALSoundDevice::IsPlaying(int32_t channel)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    // A waiting sound counts as playing.
    return c && impl_->InUse(*c);
}

bool OpenALSoundDevice::SetVolume(int32_t channel, int32_t volume)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    if (!c) return false;
    c->volume = std::clamp(volume, 0, 255);
    impl_->ApplyGain(*c);
    return true;
}

bool OpenALSoundDevice::SetFrequency(int32_t channel, int32_t frequency)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    Impl::Sample* s = c ? impl_->SampleOf(c->sample) : nullptr;
    if (!s || frequency < 1) return false;
    // Pitch is the ratio to the sample's own rate: 22050 on a 44100 Hz sample gives 0.5, half
    // speed and an octave down.
    alSourcef(c->source, AL_PITCH, static_cast<float>(frequency) / static_cast<float>(s->rate));
    return true;
}

bool OpenALSoundDevice::SetPriority(int32_t channel, int32_t priority)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    if (!c) return false;
    c->priority = priority;
    // A waiting sound is settled at once under its new priority.
    impl_->Arbitrate(*c);
    return true;
}

bool OpenALSoundDevice::SetMute(int32_t channel, int8_t mute)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    if (!c) return false;
    c->muted = mute != 0;
    impl_->ApplyGain(*c);
    return true;
}

bool OpenALSoundDevice::SetPaused(int32_t channel, int8_t paused)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    // A silenced channel has no sample and refuses.
    if (!c || c->sample == sound::None) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(c->source, AL_SOURCE_STATE, &state);
    if (paused && state == AL_PLAYING) alSourcePause(c->source);
    if (!paused && state == AL_PAUSED) alSourcePlay(c->source);
    // The flag is kept for a waiting channel too; Start pauses it right after playing.
    c->paused = paused != 0;
    return true;
}

// The device's left-handed vectors become OpenAL's right-handed ones by negating z.
bool OpenALSoundDevice::Set3DAttributes(int32_t channel, const SoundVector& position, const SoundVector& velocity)
{
    Impl::Channel* c = impl_->ChannelOf(channel);
    if (!c) return false;
    // z is negated, as for the listener below.
    alSource3f(c->source, AL_POSITION, position.x, position.y, -position.z);
    alSource3f(c->source, AL_VELOCITY, velocity.x, velocity.y, -velocity.z);
    return true;
}

void OpenALSoundDevice::SetListenerAttributes(const SoundVector& position, const SoundVector& velocity, float forwardX,
                                              float forwardY, float forwardZ, float topX, float topY, float topZ)
{
    if (!impl_->Initialised()) return;
    alListener3f(AL_POSITION, position.x, position.y, -position.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, -velocity.z);
    // Both the forward and the up vector have z negated.
    const ALfloat orientation[] = {forwardX, forwardY, -forwardZ, topX, topY, -topZ};
    alListenerfv(AL_ORIENTATION, orientation);
}

// With a factor of 1 sound travels 343.3 units per second; with 3.28 about 1126.
void OpenALSoundDevice::SetDistanceFactor(float factor)
{
    // Units per metre: sound travels as many units per second.
    if (impl_->Initialised() && factor > 0) alSpeedOfSound(343.3f * factor);
}

void OpenALSoundDevice::SetRolloffFactor(float factor)
{
    Impl& d = *impl_;
    // Stored for later PlaySound calls and applied to every source now; NaN and negative factors
    // are ignored.
    if (!d.Initialised() || !(factor >= 0)) return;
    d.rolloff = factor;
    for (Impl::Channel& c : d.channels) alSourcef(c.source, AL_ROLLOFF_FACTOR, factor);
}

void OpenALSoundDevice::SetDopplerFactor(float factor)
{
    if (impl_->Initialised() && factor >= 0) alDopplerFactor(factor);
}

bool OpenALSoundDevice::SetReverbProperties(const ReverbProperties& p)
{
    Impl& d = *impl_;
    if (!d.Initialised() || !d.efx) return false;
    // The EFX functions are looked up on each call; any one missing makes the call fail.
    auto effectf = AlExtension<LPALEFFECTF>("alEffectf");
    auto effectfv = AlExtension<LPALEFFECTFV>("alEffectfv");
    auto effecti = AlExtension<LPALEFFECTI>("alEffecti");
    auto slotEffect = AlExtension<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    if (!effectf || !effectfv || !effecti || !slotEffect) return false;
    // NaN fails v == v and becomes the lower bound before clamping.
    auto clamp = [](float v, float lo, float hi) { return std::clamp(v == v ? v : lo, lo, hi); };
    alGetError();
    // Density and Diffusion arrive in percent and become 0 to 1.
    effectf(d.effect, AL_EAXREVERB_DENSITY, clamp(p.Density / 100.0f, 0, 1));
    effectf(d.effect, AL_EAXREVERB_DIFFUSION, clamp(p.Diffusion / 100.0f, 0, 1));
    // Room of -1000 mB becomes a gain of about 0.316.
    effectf(d.effect, AL_EAXREVERB_GAIN, clamp(GainOfMillibels(float(p.Room)), 0, 1));
    effectf(d.effect, AL_EAXREVERB_GAINHF, clamp(GainOfMillibels(float(p.RoomHF)), 0, 1));
    effectf(d.effect, AL_EAXREVERB_GAINLF, clamp(GainOfMillibels(float(p.RoomLF)), 0, 1));
    effectf(d.effect, AL_EAXREVERB_DECAY_TIME, clamp(p.DecayTime, 0.1f, 20));
    effectf(d.effect, AL_EAXREVERB_DECAY_HFRATIO, clamp(p.DecayHFRatio, 0.1f, 2));
    effectf(d.effect, AL_EAXREVERB_DECAY_LFRATIO, clamp(p.DecayLFRatio, 0.1f, 2));
    effectf(d.effect, AL_EAXREVERB_REFLECTIONS_GAIN, clamp(GainOfMillibels(float(p.Reflections)), 0, 3.16f));
    effectf(d.effect, AL_EAXREVERB_REFLECTIONS_DELAY, clamp(p.ReflectionsDelay, 0, 0.3f));
    effectfv(d.effect, AL_EAXREVERB_REFLECTIONS_PAN, p.ReflectionsPan);
    effectf(d.effect, AL_EAXREVERB_LATE_REVERB_GAIN, clamp(GainOfMillibels(float(p.Reverb)), 0, 10));
    effectf(d.effect, AL_EAXREVERB_LATE_REVERB_DELAY, clamp(p.ReverbDelay, 0, 0.1f));
    effectfv(d.effect, AL_EAXREVERB_LATE_REVERB_PAN, p.ReverbPan);
    effectf(d.effect, AL_EAXREVERB_ECHO_TIME, clamp(p.EchoTime, 0.075f, 0.25f));
    effectf(d.effect, AL_EAXREVERB_ECHO_DEPTH, clamp(p.EchoDepth, 0, 1));
    effectf(d.effect, AL_EAXREVERB_MODULATION_TIME, clamp(p.ModulationTime, 0.04f, 4));
    effectf(d.effect, AL_EAXREVERB_MODULATION_DEPTH, clamp(p.ModulationDepth, 0, 1));
    effectf(d.effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, clamp(GainOfMillibels(p.AirAbsorptionHF), 0.892f, 1));
    effectf(d.effect, AL_EAXREVERB_HFREFERENCE, clamp(p.HFReference, 1000, 20000));
    effectf(d.effect, AL_EAXREVERB_LFREFERENCE, clamp(p.LFReference, 20, 1000));
    effectf(d.effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, clamp(p.RoomRolloffFactor, 0, 10));
    effecti(d.effect, AL_EAXREVERB_DECAY_HFLIMIT, (p.Flags & 0x20) ? AL_TRUE : AL_FALSE);
    // The effect is loaded into the slot again so the changed parameters reach the sources sending
    // to it.
    slotEffect(d.slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(d.effect));
    // One check covers errors from every call since alGetError was cleared.
    return alGetError() == AL_NO_ERROR;
}

bool OpenALSoundDevice::Silent() const { return impl_->silent; }

void OpenALSoundDevice::RenderLoopback(std::span<float> stereo)
{
    Impl& d = *impl_;
    // Only a Loopback output is rendered here; two floats make one stereo frame, so an odd
    // trailing float is left untouched.
    if (d.output != Output::Loopback || !d.render || !d.device) return;
    d.Render(stereo.data(), static_cast<int>(stereo.size() / 2));
}

}  // namespace sauno::platform
