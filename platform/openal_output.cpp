// The OpenAL output: opening the default device (its mixing threads measured for the CPU
// share) or the loopback device with a renderer of its own when there is no sound card, the
// reverb effect slot, and closing it all again.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>

#include "platform/openal_device_impl.h"

namespace sauno::platform {

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The threads of this process, by kernel thread id.
std::vector<long> ThreadIds()
{
    std::vector<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ids.push_back(std::strtol(entry->d_name, nullptr, 10));
        closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The CPU time a thread of this process has used, in seconds; 0 once it has gone.
double ThreadCpuSeconds(long id)
{
    std::ifstream in("/proc/self/task/" + std::to_string(id) + "/schedstat");
    unsigned long long nanoseconds = 0;
    return in >> nanoseconds ? static_cast<double>(nanoseconds) / 1e9 : 0.0;
}

// The sound library prints its complaints about a missing sound card straight to the terminal;
// while the default output is tried they are silenced (and put back afterwards).
extern "C" void QuietSoundLibraryError(const char*, int, const char*, int, const char*, ...) {}
using ErrorHandlerSetter = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));

class QuietSoundLibrary {
public:
    QuietSoundLibrary()
    {
        library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!library_) library_ = dlopen("libasound.so.2", RTLD_LAZY);
        if (library_) setter_ = reinterpret_cast<ErrorHandlerSetter>(dlsym(library_, "snd_lib_error_set_handler"));
        if (setter_) setter_(QuietSoundLibraryError);
    }
    ~QuietSoundLibrary()
    {
        if (setter_) setter_(nullptr);
        if (library_) dlclose(library_);
    }
    QuietSoundLibrary(const QuietSoundLibrary&) = delete;
    QuietSoundLibrary& operator=(const QuietSoundLibrary&) = delete;

private:
    void* library_ = nullptr;
    ErrorHandlerSetter setter_ = nullptr;
};

template <class F>
F Extension(ALCdevice* device, const char* name)
{
    return reinterpret_cast<F>(alcGetProcAddress(device, name));
}

}  // namespace

// The library's own mixing threads, measured at most ten times a second.
void OpenALSoundDevice::Impl::MeasureLibraryThreads()
{
    if (libraryThreads.empty()) return;
    const auto now = Clock::now();
    const double real = Seconds(now - libraryMeasured);
    if (real < 0.1) return;
    double used = 0;
    for (long id : libraryThreads) used += ThreadCpuSeconds(id);
    cpu.Add(std::max(0.0, used - libraryCpuSeconds), real);
    libraryCpuSeconds = used;
    libraryMeasured = now;
}

bool OpenALSoundDevice::Impl::OpenDefault(int32_t rate, int32_t maxChannels)
{
    const std::vector<long> before = ThreadIds();
    {
        QuietSoundLibrary quiet;
        device = alcOpenDevice(nullptr);
    }
    if (!device) return false;
    const ALCint attributes[] = {ALC_FREQUENCY, rate, ALC_MONO_SOURCES, maxChannels, 0};
    context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    // The threads the library started for this output are the ones that mix it.
    libraryThreads.clear();
    for (long id : ThreadIds())
        if (!std::binary_search(before.begin(), before.end(), id)) libraryThreads.push_back(id);
    libraryCpuSeconds = 0;
    for (long id : libraryThreads) libraryCpuSeconds += ThreadCpuSeconds(id);
    libraryMeasured = Clock::now();
    return true;
}

bool OpenALSoundDevice::Impl::OpenLoopback(int32_t rate, int32_t maxChannels)
{
    auto open = Extension<LPALCLOOPBACKOPENDEVICESOFT>(nullptr, "alcLoopbackOpenDeviceSOFT");
    if (!open) return false;
    device = open(nullptr);
    if (!device) return false;
    render = Extension<LPALCRENDERSAMPLESSOFT>(device, "alcRenderSamplesSOFT");
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                 ALC_FREQUENCY,            rate,            ALC_MONO_SOURCES,     maxChannels,
                                 ALC_HRTF_SOFT,            ALC_FALSE,       0};
    context = render ? alcCreateContext(device, attributes) : nullptr;
    if (!context) {
        alcCloseDevice(device);
        device = nullptr;
        return false;
    }
    return true;
}

// Renders the silent output in steps of about 10 ms, keeping pace with the clock.
void OpenALSoundDevice::Impl::StartRenderer()
{
    stopRenderer = false;
    renderer = std::thread([this] {
        const int frames = std::max(1, mixRate / 100);
        std::vector<float> buffer(static_cast<size_t>(frames) * 2);
        const auto start = Clock::now();
        int64_t rendered = 0;
        while (!stopRenderer) {
            const int64_t due = static_cast<int64_t>(Seconds(Clock::now() - start) * mixRate);
            if (rendered + frames > due) {
                // Until the next step is due (at most one step), not polling in between.
                const double wait = std::min(0.01, static_cast<double>(rendered + frames - due) / mixRate);
                std::this_thread::sleep_for(std::chrono::duration<double>(wait));
                continue;
            }
            Render(buffer.data(), frames);
            rendered += frames;
        }
    });
}

// Mixes `frames` stereo frames, timing the work against the real time they stand for.
void OpenALSoundDevice::Impl::Render(float* stereo, int frames)
{
    const auto before = Clock::now();
    render(device, stereo, frames);
    cpu.Add(Seconds(Clock::now() - before), static_cast<double>(frames) / mixRate);
}

void OpenALSoundDevice::Impl::SetUpEffects()
{
    efx = alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
    if (!efx) return;
    auto genEffects = AlExtension<LPALGENEFFECTS>("alGenEffects");
    auto effecti = AlExtension<LPALEFFECTI>("alEffecti");
    auto genSlots = AlExtension<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    if (!genEffects || !effecti || !genSlots) {
        efx = false;
        return;
    }
    alGetError();
    genEffects(1, &effect);
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    genSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) efx = false;
}

void OpenALSoundDevice::Impl::TearDownEffects()
{
    if (!efx) return;
    for (Channel& c : channels) alSource3i(c.source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    if (auto deleteSlots = AlExtension<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots"))
        deleteSlots(1, &slot);
    if (auto deleteEffects = AlExtension<LPALDELETEEFFECTS>("alDeleteEffects")) deleteEffects(1, &effect);
    slot = effect = 0;
    efx = false;
}

void OpenALSoundDevice::Impl::Close()
{
    if (renderer.joinable()) {
        stopRenderer = true;
        renderer.join();
    }
    if (context) {
        for (Channel& c : channels) Silence(c);
        TearDownEffects();
        for (Channel& c : channels) alDeleteSources(1, &c.source);
        for (auto& s : samples)
            if (s) alDeleteBuffers(1, &s->buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
    }
    if (device) alcCloseDevice(device);
    channels.clear();
    samples.clear();
    context = nullptr;
    device = nullptr;
    render = nullptr;
    silent = false;
    voices = 0;
    libraryThreads.clear();
    cpu.Reset();
}

}  // namespace sauno::platform
