// Scene descriptions: any text gives a tree of described objects or "Scene description error",
// and a tree is then read into components of a small class family with a property of every
// kind (numbers, text, flags, raw bytes, sets, references, collections, nested components):
// components made, values applied, references resolved, or an error.
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/exception.h"
#include "runtime/component.h"
#include "runtime/reader.h"
#include "tests/runtime/DescribedBoxes.h"

namespace {

using namespace sauno;

void Expect(bool holds)
{
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = (testing::RegisterBoxClasses(), true);
    (void)registered;
    DescribedObject description;
    try {
        description = ParseDescription(sauno_fuzz::Text(data, size));
    } catch (const Exception& e) {
        Expect(std::string_view(e.what()).rfind("Scene description error at line ", 0) == 0);
        return 0;
    }
    try {
        testing::Box root(nullptr);
        TReader reader(root);
        reader.ReadRoot(description);
    } catch (const Exception&) {
    }
    return 0;
}
