/*
 * Turns picture pixel rows into 32-bit RGBA bitmaps whose width is a multiple of four, makes blank
 * bitmaps, and rewrites the alpha or colour bytes of a bitmap in place. Every Assign overload ends
 * in the pixel-rows one, which validates the rows, widens them by nearest neighbour, puts BGR
 * sources into RGB order and flips rows unless VerticalReverse is set. ApplyImageAlpha,
 * ImageBrightness and ImageGamma each build a 256-entry table once and then walk the data four
 * bytes at a time.
 */
#include "material/bitmap32.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/exception.h"

namespace sauno {

namespace {

// 2 to the 28th, 268,435,456 pixels, which is 1 GiB at four bytes each.
constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 28;

// Rows pass only with non-negative sizes, 3 or 4 bytes per pixel and a buffer of exactly width
// times height times that many bytes; for example, 5 x 2 at 3 bytes needs 30 bytes. Zero sizes
// pass with an empty buffer.
void CheckRows(const TPixelRows& rows)
{
    if (rows.Width < 0 || rows.Height < 0 || (rows.BytesPerPixel != 3 && rows.BytesPerPixel != 4) ||
        rows.Data.size() != size_t(rows.Width) * size_t(rows.Height) * size_t(rows.BytesPerPixel))
        throw Exception("Invalid pixel rows: " + std::to_string(rows.Width) + " x " +
                        std::to_string(rows.Height) + " at " + std::to_string(rows.BytesPerPixel) +
                        " bytes per pixel in " + std::to_string(rows.Data.size()) + " bytes");
}

// A plain integer average of the first three bytes, so (10 + 20 + 31) / 3 gives 20; the result
// stays in 0 to 255 and can index a 256-entry table.
int Luminance(const uint8_t* p) { return (p[0] + p[1] + p[2]) / 3; }

// Halves go to the even neighbour, in the tables of brightness, gamma and square roots alike.
uint8_t RoundToByte(double value)
{
    if (!(value > 0)) return 0;  // also NaN
    if (value >= 255) return 255;
    // nearbyint follows the current floating-point rounding mode, so the even-halves rule holds
    // while that mode is round-to-nearest.
    return static_cast<uint8_t>(std::nearbyint(value));
}

// Applies a 256-entry table to R, G and B of every pixel.
void MapColours(TBitmap32& bitmap, const std::array<uint8_t, 256>& table)
{
    // The i + 3 bound stops at the last whole pixel, and only bytes 0 to 2 are mapped, so alpha is
    // never touched.
    for (size_t i = 0; i + 3 < bitmap.Data.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) bitmap.Data[i + c] = table[bitmap.Data[i + c]];
}

}  // namespace

void TBitmap32::Assign(const TBitmap32& other)
{
    // Self-assignment returns early.
    if (&other == this) return;
    Data = other.Data;
    Width = other.Width;
    Height = other.Height;
    VerticalReverse = other.VerticalReverse;
}

void TBitmap32::Assign(const TPicture* picture)
{
    // A null picture goes the same way as an empty graphic and clears the bitmap.
    Assign(picture ? picture->Graphic() : nullptr);
}

void TBitmap32::Assign(TGraphic* graphic)
{
    // Size and data are cleared, but VerticalReverse is kept.
    if (!graphic || graphic->Empty()) {
        Data.clear();
        Width = Height = 0;
        return;
    }
    Assign(graphic->Pixels());
}

void TBitmap32::Assign(const TPixelRows& rows)
{
    CheckRows(rows);
    // A zero width or height gives an empty bitmap, not a zero-sized buffer.
    if (rows.Width == 0 || rows.Height == 0) {
        Data.clear();
        Width = Height = 0;
        return;
    }
    // Widening is a nearest-neighbour stretch: it adds at most 3 columns, each a copy of a
    // neighbour, so no colour is blended and the picture stays sharp.
    const int width = rows.Width % 4 == 0 ? rows.Width : rows.Width / 4 * 4 + 4;
    const int height = rows.Height;
    std::vector<size_t> sourceColumn(static_cast<size_t>(width));
    // The source column is x times Width / width, computed in 64 bits, then scaled to bytes. For
    // example, 6 columns widened to 8 read columns 0,0,1,2,3,3,4,5.
    for (int x = 0; x < width; ++x)
        sourceColumn[size_t(x)] = size_t(int64_t{x} * rows.Width / width) * size_t(rows.BytesPerPixel);

    // BGR sources swap bytes 0 and 2 so the output is always R, G, B, A; 3-byte sources get alpha
    // 255.
    const bool bgr = rows.Order == TChannelOrder::coBGR;
    const size_t sourceRowBytes = size_t(rows.Width) * size_t(rows.BytesPerPixel);
    std::vector<uint8_t> data(size_t(width) * size_t(height) * 4);
    for (int k = 0; k < height; ++k) {
        const uint8_t* source = rows.Data.data() + size_t(k) * sourceRowBytes;
        // Unless VerticalReverse is set, source row k lands at height - 1 - k, so the first source
        // row ends up last in Data.
        const int dataRow = VerticalReverse ? k : height - 1 - k;
        uint8_t* target = data.data() + size_t(dataRow) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, target += 4) {
            const uint8_t* p = source + sourceColumn[size_t(x)];
            target[0] = bgr ? p[2] : p[0];
            target[1] = p[1];
            target[2] = bgr ? p[0] : p[2];
            target[3] = rows.BytesPerPixel == 4 ? p[3] : 255;
        }
    }
    // Data is replaced only after the whole buffer is built, so a throw from CheckRows leaves the
    // bitmap as it was.
    Data = std::move(data);
    Width = width;
    Height = height;
}

TBitmap32 BlankBitmap32(int width, int height)
{
    TBitmap32 bitmap;
    if (width <= 0 || height <= 0) return bitmap;
    // The width is rounded up to a multiple of four before the size check (10 becomes 12), in 64
    // bits so the product cannot overflow.
    const int64_t rounded = (int64_t{width} + 3) / 4 * 4;
    if (uint64_t(rounded) * uint64_t(height) > kMaxBitmapPixels)
        throw Exception("Blank image size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is too large");
    bitmap.Width = static_cast<int>(rounded);
    bitmap.Height = height;
    // All bytes are zero, so every pixel starts as transparent black.
    bitmap.Data.assign(size_t(bitmap.Width) * size_t(height) * 4, 0);
    return bitmap;
}

void ApplyImageAlpha(TBitmap32& bitmap, TTextureImageAlpha alpha)
{
    // tiaDefault, or less than one whole pixel, leaves the bitmap unchanged.
    if (alpha == TTextureImageAlpha::tiaDefault || bitmap.Data.size() < 4) return;
    std::array<uint8_t, 256> sqrtTable;  // (R + G + B) div 3 -> its square root on 0 ... 255
    // For example, i = 64 gives sqrt(64/255) * 255, about 127.75, which is stored as 128.
    for (int i = 0; i < 256; ++i) sqrtTable[size_t(i)] = RoundToByte(std::sqrt(i / 255.0) * 255.0);
    // The colour key is the first pixel in Data. Every pixel with exactly that RGB becomes
    // transparent, the first one included.
    const std::array<uint8_t, 3> first = {bitmap.Data[0], bitmap.Data[1], bitmap.Data[2]};

    for (size_t i = 0; i + 3 < bitmap.Data.size(); i += 4) {
        uint8_t* p = &bitmap.Data[i];
        const int luminance = Luminance(p);
        switch (alpha) {
        case TTextureImageAlpha::tiaDefault: break;
        case TTextureImageAlpha::tiaAlphaFromIntensity:
        case TTextureImageAlpha::tiaLuminance: p[3] = uint8_t(luminance); break;
        case TTextureImageAlpha::tiaSuperBlackTransparent:
            p[3] = p[0] == 0 && p[1] == 0 && p[2] == 0 ? 0 : 255;
            break;
        case TTextureImageAlpha::tiaLuminanceSqrt: p[3] = sqrtTable[size_t(luminance)]; break;
        case TTextureImageAlpha::tiaOpaque: p[3] = 255; break;
        case TTextureImageAlpha::tiaTopLeftPointColorTransparent:
            p[3] = p[0] == first[0] && p[1] == first[1] && p[2] == first[2] ? 0 : 255;
            break;
        case TTextureImageAlpha::tiaInverseLuminance: p[3] = uint8_t(255 - luminance); break;
        case TTextureImageAlpha::tiaInverseLuminanceSqrt:
            p[3] = uint8_t(255 - sqrtTable[size_t(luminance)]);
            break;
        }
    }
}

void ImageBrightness(TBitmap32& bitmap, float brightness)
{
    // Brightness 1 changes nothing. Otherwise, 1.5 maps 100 to 150 and clamps 200 to 255.
    if (brightness == 1.0f) return;
    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = RoundToByte(double(i) * double(brightness));
    MapColours(bitmap, table);
}

void ImageGamma(TBitmap32& bitmap, float gamma)
{
    if (gamma == 1.0f) return;
    // The exponent is 1/gamma. Gammas below 0.1, including zero and negatives, use exponent 10 so
    // there is no division by zero. With gamma 2, 64 maps to 128.
    const double exponent = gamma >= 0.1f ? 1.0 / double(gamma) : 10.0;
    std::array<uint8_t, 256> table;
    for (int i = 0; i < 256; ++i) table[size_t(i)] = RoundToByte(255.0 * std::pow(i / 255.0, exponent));
    MapColours(bitmap, table);
}

}  // namespace sauno
