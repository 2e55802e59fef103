/*
 * Makes one scratch folder per process on first use and removes it with its contents at normal
 * exit, while the other functions empty it or write files into it by name. Silenced swaps the
 * standard streams' buffers for one that discards everything and puts the saved buffers back when
 * it is destroyed.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <system_error>

namespace sauno_fuzz {
namespace {

std::string MakeFolder()
{
    std::error_code error;
    const char* given = std::getenv("SAUNO_FUZZ_SCRATCH");
    const std::filesystem::path base = given && *given ? given
                                       : std::filesystem::is_directory("/dev/shm", error)
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder; without
    // one nothing can run, so failure aborts.
    std::string pattern = (base / "sauno-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

void RemoveFolder()
{
    std::error_code error;
    std::filesystem::remove_all(ScratchFolder(), error);
}

class NullBuffer : public std::streambuf {
protected:
    // Returning a non-EOF value, even for EOF itself, makes every write count as done, so the
    // streams never enter a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

NullBuffer nowhere;

}  // namespace

const std::string& ScratchFolder()
{
    // Never freed: the handler that removes the folder at exit still reads it.
    static const std::string* const folder = [] {
        const auto* made = new std::string(MakeFolder());
        std::atexit(RemoveFolder);
        return made;
    }();
    return *folder;
}

void ClearScratchFolder()
{
    std::error_code error;
    // Errors are swallowed: an unreadable folder leaves everything in place.
    for (const auto& entry : std::filesystem::directory_iterator(ScratchFolder(), error))
        std::filesystem::remove_all(entry.path(), error);
}

std::string WriteScratchFile(const std::string& name, std::span<const uint8_t> bytes)
{
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers a failed open as well as a short write.
    if (!out) std::abort();
    return path;
}

std::string WriteScratchFile(const std::string& name, std::string_view text)
{
    return WriteScratchFile(name, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Silenced::Silenced() : out_(std::cout.rdbuf(&nowhere)), err_(std::cerr.rdbuf(&nowhere)) {}

Silenced::~Silenced()
{
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
}

}  // namespace sauno_fuzz
