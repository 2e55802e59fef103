// The OpenAL sound device's state, shared by its two sources: the device's calls and voices
// (openal_device.cpp) and the output it opens (openal_output.cpp). Private to them.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sounddevice.h"

namespace sauno::platform {

// Channel handles carry a use count above the channel's index, so that a handle goes stale when
// its channel is given to another sound.
constexpr int32_t IndexBits = 12;
constexpr int32_t IndexMask = (1 << IndexBits) - 1;
constexpr int32_t MaxChannelLimit = 256;

using Clock = std::chrono::steady_clock;

// The share of real time spent mixing, in percent: busy time over real time, both summed with
// weights that fade over about a second, so that each stretch counts by how long it lasted.
class CpuMeter {
public:
    void Add(double busySeconds, double realSeconds)
    {
        if (!(realSeconds > 0)) return;
        const double keep = std::exp(-realSeconds / SmoothingSeconds);
        busy_ = busy_ * keep + busySeconds;
        real_ = real_ * keep + realSeconds;
        percent_ = static_cast<float>(100.0 * busy_ / real_);
    }
    float Percent() const { return percent_; }
    void Reset()
    {
        busy_ = real_ = 0;
        percent_ = 0;
    }

private:
    static constexpr double SmoothingSeconds = 1.0;
    double busy_ = 0, real_ = 0;
    std::atomic<float> percent_{0};
};

template <class F>
F AlExtension(const char* name)
{
    return reinterpret_cast<F>(alGetProcAddress(name));
}

// Hidden: the device's class is exported, its mechanism is not.
struct __attribute__((visibility("hidden"))) OpenALSoundDevice::Impl {
    struct Sample {
        ALuint buffer = 0;
        int32_t rate = 0;
        uint32_t mode = 0;
        float minDistance = 1;
        float maxDistance = 1e9f;
    };
    struct Channel {
        ALuint source = 0;
        int32_t uses = 0;
        int32_t sample = sound::None;
        int32_t volume = 255;
        int32_t priority = 0;
        bool muted = false;
        bool paused = false;
        bool pending = false;    // asked to play on a full device; waits for its priority
        uint64_t requested = 0;  // when it last asked to play, for ties
    };

    Output output;
    bool silent = false;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    int32_t mixRate = 44100;
    std::vector<std::optional<Sample>> samples;
    std::vector<Channel> channels;
    int32_t voices = 0;
    uint64_t requests = 0;
    std::string loadError;
    float rolloff = 1;
    // Reverb through an auxiliary effect slot, when the device has EFX.
    bool efx = false;
    ALuint effect = 0, slot = 0;
    // The silent output's renderer.
    std::thread renderer;
    std::atomic<bool> stopRenderer{false};
    // Mixing time: timed around our own renders, or read from the library's own mixing threads.
    CpuMeter cpu;
    std::vector<long> libraryThreads;
    double libraryCpuSeconds = 0;
    Clock::time_point libraryMeasured{};

    bool Initialised() const { return context != nullptr; }

    Channel* ChannelOf(int32_t handle)
    {
        if (!Initialised() || handle < 0) return nullptr;
        const int32_t index = handle & IndexMask;
        if (index >= static_cast<int32_t>(channels.size())) return nullptr;
        Channel& c = channels[static_cast<size_t>(index)];
        return (handle >> IndexBits) == c.uses ? &c : nullptr;
    }
    bool ValidIndex(int32_t handle) const
    {
        return handle >= 0 && (handle & IndexMask) < static_cast<int32_t>(channels.size());
    }
    Sample* SampleOf(int32_t handle)
    {
        if (!Initialised() || handle < 0 || handle >= static_cast<int32_t>(samples.size())) return nullptr;
        auto& s = samples[static_cast<size_t>(handle)];
        return s ? &*s : nullptr;
    }
    bool Busy(const Channel& c) const
    {
        ALint state = AL_STOPPED;
        alGetSourcei(c.source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING || state == AL_PAUSED;
    }
    bool InUse(const Channel& c) const { return c.sample != sound::None && (c.pending || Busy(c)); }
    bool Audible(const Channel& c) const { return c.sample != sound::None && !c.pending && Busy(c); }
    int32_t AudibleCount() const
    {
        return static_cast<int32_t>(std::count_if(channels.begin(), channels.end(), [this](const Channel& c) { return Audible(c); }));
    }
    void Start(Channel& c)
    {
        c.pending = false;
        alSourcePlay(c.source);
        if (c.paused) alSourcePause(c.source);
    }
    // A waiting sound takes a free voice, or the voice of the least important sound (the one that
    // asked first among equals) when that one's priority is lower; otherwise it gives way.
    void Arbitrate(Channel& c);
    void ArbitrateAll();
    void ApplyGain(Channel& c) { alSourcef(c.source, AL_GAIN, c.muted ? 0.0f : static_cast<float>(c.volume) / 255.0f); }
    void Silence(Channel& c)
    {
        alSourceStop(c.source);
        alSourcei(c.source, AL_BUFFER, 0);
        c.sample = sound::None;
        c.paused = false;
        c.pending = false;
    }

    // Opening and closing the output, its effects and its mixing time (openal_output.cpp).
    bool OpenDefault(int32_t rate, int32_t maxChannels);
    bool OpenLoopback(int32_t rate, int32_t maxChannels);
    // Renders the silent output in steps of about 10 ms, keeping pace with the clock.
    void StartRenderer();
    // Mixes `frames` stereo frames, timing the work against the real time they stand for.
    void Render(float* stereo, int frames);
    void SetUpEffects();
    void TearDownEffects();
    void Close();
    // The library's own mixing threads, measured at most ten times a second.
    void MeasureLibraryThreads();
};

}  // namespace sauno::platform
