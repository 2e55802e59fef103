// Pictures: a picture file as the texture loader reads one, and the same bytes as the embedded
// form of a scene description. Any bytes give pixels or an error. Pixels go on as a texture
// takes them: to a 32-bit bitmap, through an alpha pass (chosen by the input's last byte),
// rescaled to powers of two and mipmapped.
#include <cstdint>

#include "material/bitmap32.h"
#include "material/mipmap.h"
#include "material/picture.h"
#include "material/rescale.h"
#include "platform/exception.h"

namespace {

int PowerOfTwoAtLeast(int n)
{
    int power = 1;
    while (power < n) power *= 2;
    return power;
}

void AsTexture(sauno::TGraphic& graphic, uint8_t choice)
{
    graphic.Pixels();
    sauno::TBitmap32 bitmap;
    bitmap.Assign(&graphic);
    // The passes are the same for any size; large pictures would only slow the search down.
    if (bitmap.Empty() || bitmap.Width > 1024 || bitmap.Height > 1024) return;
    sauno::ApplyImageAlpha(bitmap, static_cast<sauno::TTextureImageAlpha>(choice % 9));
    const int width = PowerOfTwoAtLeast(bitmap.Width), height = PowerOfTwoAtLeast(bitmap.Height);
    sauno::TMipmapChain chain = sauno::MipmapChainFor(width, height, choice & 0x10);
    sauno::RescaleImage(bitmap.Data, bitmap.Width, bitmap.Height, 4, chain.Level(0), width, height);
    sauno::BuildMipmaps(chain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const uint8_t choice = size ? data[size - 1] : 0;
    try {
        if (const std::unique_ptr<sauno::TGraphic> graphic = sauno::DecodePictureFile(bytes, "fuzz.jpg"))
            AsTexture(*graphic, choice);
    } catch (const sauno::Exception&) {
    }
    try {
        sauno::TPicture picture;
        picture.ReadData(bytes);
        picture.WriteData();
        if (picture.Graphic()) AsTexture(*picture.Graphic(), choice);
    } catch (const sauno::Exception&) {
    }
    return 0;
}
