// What the fuzz targets share: the input as text, and a folder of their own for the files a
// reader takes by name, on a memory file system where there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>

namespace sauno_fuzz {

inline std::string_view Text(const uint8_t* data, size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder made on first use (under $SAUNO_FUZZ_SCRATCH when set, else /dev/shm when it
// exists, else the temporary folder), removed with its files when the process ends normally.
const std::string& ScratchFolder();
// Removes every file in the folder.
void ClearScratchFolder();
// Writes `bytes` as the file `name` in the folder; returns its path.
std::string WriteScratchFile(const std::string& name, std::span<const uint8_t> bytes);
std::string WriteScratchFile(const std::string& name, std::string_view text);

// Standard output and standard error go nowhere for the life of the object: what the readers
// and the tool's commands report would only slow the fuzzing down.
class Silenced {
public:
    Silenced();
    ~Silenced();
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    std::streambuf* out_;
    std::streambuf* err_;
};

}  // namespace sauno_fuzz
