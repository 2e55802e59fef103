// The settings file: any bytes give values or defaults, read as the game reads them.
#include <cstdint>

#include "FuzzSupport.h"
#include "runtime/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = sauno_fuzz::WriteScratchFile("settings.ini", std::span(data, size));
    const sauno::TIniFile settings(path);
    settings.ReadInteger("Graphics", "resow", 640);
    settings.ReadInteger("Graphics", "resoh", 480);
    settings.ReadInteger("Graphics", "maxfps", 60);
    settings.ReadString("Graphics", "mode", "windowed");
    settings.ReadString("Misc", "Name", "pelaaja");
    // A short input is also a value on its own.
    if (size <= 64) sauno::ParseSettingsInteger(sauno_fuzz::Text(data, size));
    return 0;
}
