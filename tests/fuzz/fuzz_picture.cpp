// Pictures: a picture file as the texture loader reads one, and the same bytes as the embedded
// form of a scene description. Any bytes give pixels or an error.
#include <cstdint>

#include "material/bitmap32.h"
#include "material/picture.h"
#include "platform/exception.h"

namespace {

void Convert(sauno::TGraphic& graphic)
{
    graphic.Pixels();
    sauno::TBitmap32 bitmap;
    bitmap.Assign(&graphic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    try {
        if (const std::unique_ptr<sauno::TGraphic> graphic = sauno::DecodePictureFile(bytes, "fuzz.jpg"))
            Convert(*graphic);
    } catch (const sauno::Exception&) {
    }
    try {
        sauno::TPicture picture;
        picture.ReadData(bytes);
        picture.WriteData();
        if (picture.Graphic()) Convert(*picture.Graphic());
    } catch (const sauno::Exception&) {
    }
    return 0;
}
