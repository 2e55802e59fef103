// WAV files, through both readers: the sample's header scan and the sound device's decoder.
// Any bytes give a sample or an error.
#include <cstdint>

#include "platform/exception.h"
#include "platform/wavdecode.h"
#include "sound/soundfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        sauno::TWAVFile file;
        file.LoadFromStream(bytes);
        file.SampleData();
        file.SampleCount();
        file.Duration();
        std::vector<uint8_t> saved;
        file.SaveToStream(saved);
        file.Clone();
    } catch (const sauno::Exception&) {
    }
    try {
        const sauno::platform::DecodedWav decoded = sauno::platform::DecodeWav(bytes);
        decoded.Frames();
    } catch (const sauno::Exception&) {
    }
    return 0;
}
