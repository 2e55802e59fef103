// Scene descriptions: any text gives a tree of described objects or "Scene description error".
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/exception.h"
#include "runtime/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const sauno::DescribedObject root = sauno::ParseDescription(sauno_fuzz::Text(data, size));
    } catch (const sauno::Exception& e) {
        if (std::string_view(e.what()).rfind("Scene description error at line ", 0) != 0) __builtin_trap();
    }
    return 0;
}
