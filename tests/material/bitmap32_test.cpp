// Converting pictures to 32-bit bitmaps, and the pixel passes before upload.
#include <gtest/gtest.h>

#include <cmath>

#include "material/bitmap32.h"
#include "material/jpegimage.h"
#include "platform/exception.h"
#include "tests/material/jpeg_encoder.h"

namespace sauno {
namespace {

using test::EmbedJPEG;
using test::EncodeJPEG;
using test::Gradient;

// 5 x 3 rows whose pixel (x, y) is (10x + y, 100 + y, 200 + x) in the given order.
TPixelRows Pattern5x3(TChannelOrder order, int bytesPerPixel)
{
    // The fields go width, height, bytes per pixel, channel order, data; the bytes are packed row
    // after row from the picture's top row, so the data holds 5 * 3 * bytesPerPixel bytes.
    TPixelRows rows{5, 3, bytesPerPixel, order, {}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint8_t r = uint8_t(10 * x + y), g = uint8_t(100 + y), b = uint8_t(200 + x);
            // BGR rows store the same colour with red last, so after conversion both orders must
            // read back as red, green, blue.
            if (order == TChannelOrder::coRGB) rows.Data.insert(rows.Data.end(), {r, g, b});
            else rows.Data.insert(rows.Data.end(), {b, g, r});
            // The fourth byte is an alpha of x + 1, that is 1 to 5, so a test can tell a kept
            // alpha from the opaque 255 that three-byte rows get.
            if (bytesPerPixel == 4) rows.Data.push_back(uint8_t(x + 1));
        }
    return rows;
}

TEST(MaterialBitmap32, RowsAreWidenedTurnedBottomUpAndMadeRGBA)
{
    TBitmap32 bitmap;
    bitmap.Assign(Pattern5x3(TChannelOrder::coBGR, 3));
    // Five columns become eight while the height stays; the expected widths here and below (5 to
    // 8, 907 to 908, 512 kept) all round up to a multiple of four.
    ASSERT_EQ(bitmap.Width, 8);
    ASSERT_EQ(bitmap.Height, 3);
    ASSERT_EQ(bitmap.DataSize(), 8u * 3 * 4);
    // Nearest-neighbour widening: column x comes from x * 5 div 8.
    const int source[8] = {0, 0, 1, 1, 2, 3, 3, 4};
    // Each source entry is x * 5 / 8 in integers: x = 5 gives 25 / 8 = 3, and x = 7 gives 35 / 8 =
    // 4.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = bitmap.Pixel(x, 2 - y);  // picture row y is data row 2 - y
            const int sx = source[x];
            EXPECT_EQ(p[0], 10 * sx + y);
            EXPECT_EQ(p[1], 100 + y);
            EXPECT_EQ(p[2], 200 + sx);
            // Three-byte rows carry no alpha, so every pixel comes out opaque.
            EXPECT_EQ(p[3], 255);
        }

    TBitmap32 reversed;
    // With VerticalReverse set, the data rows keep the picture's top-down order, so row y is
    // picture row y; column 7 comes from source column 4, whose red is 40 + y.
    reversed.VerticalReverse = true;
    reversed.Assign(Pattern5x3(TChannelOrder::coRGB, 3));
    for (int y = 0; y < 3; ++y) EXPECT_EQ(reversed.Pixel(7, y)[0], 40 + y);

    TBitmap32 withAlpha;
    withAlpha.Assign(Pattern5x3(TChannelOrder::coBGR, 4));
    // Without the flag, data row 0 is picture row 2, so column 7 (source column 4) holds red 40 +
    // 2 = 42 and the stored alpha 4 + 1 = 5 instead of 255.
    EXPECT_EQ(withAlpha.Pixel(7, 0)[0], 42);
    EXPECT_EQ(withAlpha.Pixel(7, 0)[3], 5);

    TBitmap32 copy;
    // Assigning another bitmap copies its pixels and its VerticalReverse flag.
    copy.Assign(reversed);
    EXPECT_EQ(copy.Data, reversed.Data);
    EXPECT_TRUE(copy.VerticalReverse);
}

TEST(MaterialBitmap32, MalformedRowsAndEmptyPicturesAreHandled)
{
    TPixelRows rows = Pattern5x3(TChannelOrder::coRGB, 3);
    // One byte short of 5 * 3 * 3 = 45, the rows are refused with an exception.
    rows.Data.pop_back();
    TBitmap32 bitmap;
    EXPECT_THROW(bitmap.Assign(rows), Exception);
    // Two bytes per pixel, here with 44 bytes of data, is refused too.
    rows.BytesPerPixel = 2;
    EXPECT_THROW(bitmap.Assign(rows), Exception);

    bitmap.Assign(Pattern5x3(TChannelOrder::coRGB, 3));
    // A null picture empties a bitmap that held pixels.
    bitmap.Assign(static_cast<const TPicture*>(nullptr));
    EXPECT_EQ(bitmap.Width, 0);
    EXPECT_EQ(bitmap.DataSize(), 0u);
    TPicture unknown;
    // The data is a count of 3 followed by the three letters TXY and nothing else; assigning that
    // picture leaves the bitmap empty.
    unknown.ReadData(std::vector<uint8_t>{3, 'T', 'X', 'Y'});
    bitmap.Assign(&unknown);
    EXPECT_EQ(bitmap.Height, 0);
}

TEST(MaterialBitmap32, JpegOf907x680IsWidenedTo908)
{
    TPicture picture;
    picture.ReadData(EmbedJPEG(EncodeJPEG(907, 680, false, false, Gradient)));
    TBitmap32 bitmap;
    bitmap.Assign(&picture);
    // The width of 907 is widened to 908 while the 680 rows stay.
    ASSERT_EQ(bitmap.Width, 908);
    ASSERT_EQ(bitmap.Height, 680);
    ASSERT_EQ(bitmap.DataSize(), 908u * 680 * 4);
    const TPixelRows& decoded = picture.Graphic()->Pixels();
    for (int y = 0; y < 680; y += 17)
        for (int x = 0; x < 908; x += 13) {
            const uint8_t* p = bitmap.Pixel(x, 679 - y);
            // Data row 679 - y is picture row y, and widened column x comes from decoded column x
            // * 907 / 908 in the decoded rows of three bytes per pixel.
            const uint8_t* source = &decoded.Data[(size_t(y) * 907 + size_t(x) * 907 / 908) * 3];
            ASSERT_EQ(p[0], source[0]);
            ASSERT_EQ(p[1], source[1]);
            ASSERT_EQ(p[2], source[2]);
            const test::Rgb expected = Gradient(x * 907 / 908, y);
            // The encoded gradient is the reference; the tolerance of 6 allows for JPEG's lossy
            // coding.
            EXPECT_NEAR(p[0], expected.r, 6);
            EXPECT_NEAR(p[1], expected.g, 6);
            EXPECT_NEAR(p[2], expected.b, 6);
        }
    // JPEG pixels carry no alpha, so every fourth byte is 255; column 907 maps to 907 * 907 / 908
    // = 906, which the check below relies on.
    for (size_t i = 3; i < bitmap.Data.size(); i += 4) ASSERT_EQ(bitmap.Data[i], 255);
    // The last column repeats the picture's last one.
    EXPECT_EQ(bitmap.Pixel(907, 0)[0], bitmap.Pixel(906, 0)[0]);
}

TEST(MaterialBitmap32, JpegOf512x512AndGreyPicturesKeepTheirPixels)
{
    TJPEGImage image;
    image.LoadFromJPEG(EncodeJPEG(512, 512, false, true, Gradient));
    TBitmap32 bitmap;
    bitmap.Assign(&image);
    // A width of 512 is kept, so each pixel equals its decoded source exactly, apart from the row
    // flip.
    ASSERT_EQ(bitmap.Width, 512);
    ASSERT_EQ(bitmap.Height, 512);
    const TPixelRows& decoded = image.Pixels();
    for (int y = 0; y < 512; y += 31)
        for (int x = 0; x < 512; x += 29)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bitmap.Pixel(x, 511 - y)[c], decoded.Data[(size_t(y) * 512 + size_t(x)) * 3 + size_t(c)]);

    TJPEGImage grey;
    // A five-column grey picture whose encoded red rises by 50 per column; it is widened to 8.
    grey.LoadFromJPEG(EncodeJPEG(5, 3, true, false, [](int x, int) { return test::Rgb{uint8_t(x * 50), 0, 0}; }));
    bitmap.Assign(&grey);
    ASSERT_EQ(bitmap.Width, 8);
    for (int x = 0; x < 8; ++x) {
        const uint8_t* p = bitmap.Pixel(x, 1);
        // A grey source gives equal red, green and blue in every widened pixel of the middle row,
        // which is row 1 whichever way the rows run.
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[1], p[2]);
        EXPECT_EQ(p[3], 255);
    }
    // Brightness still rises from left to right, following the encoded red.
    EXPECT_LT(bitmap.Pixel(0, 1)[0], bitmap.Pixel(7, 1)[0]);
}

TEST(MaterialBitmap32, AlphaModes)
{
    TBitmap32 source;
    source.Width = 4;
    source.Height = 1;
    // Four RGBA pixels, all with alpha 7: two of (30, 60, 90), one black and one white. The mean
    // 60 gives the luminance modes; 255 - 60 = 195 and 255 - 124 = 131 give the inverse ones, and
    // the top-left mode clears pixels 0 and 3, which share the top-left colour.
    source.Data = {30, 60, 90, 7, 0, 0, 0, 7, 255, 255, 255, 7, 30, 60, 90, 7};
    struct Case {
        TTextureImageAlpha mode;
        std::array<int, 4> alpha;
    };
    // Luminance 60, 0, 255, 60; its square root on 0 ... 255 is 124 for 60.
    const Case cases[] = {
        {TTextureImageAlpha::tiaDefault, {7, 7, 7, 7}},
        {TTextureImageAlpha::tiaAlphaFromIntensity, {60, 0, 255, 60}},
        {TTextureImageAlpha::tiaLuminance, {60, 0, 255, 60}},
        {TTextureImageAlpha::tiaSuperBlackTransparent, {255, 0, 255, 255}},
        {TTextureImageAlpha::tiaLuminanceSqrt, {124, 0, 255, 124}},
        {TTextureImageAlpha::tiaOpaque, {255, 255, 255, 255}},
        {TTextureImageAlpha::tiaTopLeftPointColorTransparent, {0, 255, 255, 0}},
        {TTextureImageAlpha::tiaInverseLuminance, {195, 255, 0, 195}},
        {TTextureImageAlpha::tiaInverseLuminanceSqrt, {131, 255, 0, 131}},
    };
    for (const Case& c : cases) {
        TBitmap32 bitmap = source;
        ApplyImageAlpha(bitmap, c.mode);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bitmap.Data[size_t(i) * 4 + 3], c.alpha[size_t(i)]) << int(c.mode) << " pixel " << i;
            // Only alpha may change; the red byte is checked against the source.
            EXPECT_EQ(bitmap.Data[size_t(i) * 4], source.Data[size_t(i) * 4]);
        }
    }
    TBitmap32 empty;
    // An empty bitmap has no top-left pixel; the call only has to return.
    ApplyImageAlpha(empty, TTextureImageAlpha::tiaTopLeftPointColorTransparent);
}

TEST(MaterialBitmap32, BrightnessAndGamma)
{
    TBitmap32 source;
    source.Width = 2;
    source.Height = 1;
    // Two pixels with alphas 10 and 20, which none of the passes below may change.
    source.Data = {0, 64, 101, 10, 200, 255, 128, 20};
    auto colours = [](float brightness, float gamma, bool useGamma) {
        TBitmap32 bitmap;
        bitmap.Width = 2;
        bitmap.Height = 1;
        bitmap.Data = {0, 64, 101, 10, 200, 255, 128, 20};
        if (useGamma) ImageGamma(bitmap, gamma);
        else ImageBrightness(bitmap, brightness);
        return bitmap.Data;
    };
    EXPECT_EQ(colours(1.0f, 0, false), source.Data);
    // Doubling clamps at 255: 200 * 2, 255 * 2 and 128 * 2 all become 255, while 101 gives 202.
    EXPECT_EQ(colours(2.0f, 0, false), (std::vector<uint8_t>{0, 128, 202, 10, 255, 255, 255, 20}));
    // 50.5 and 127.5: halves go to the even neighbour.
    EXPECT_EQ(colours(0.5f, 0, false), (std::vector<uint8_t>{0, 32, 50, 10, 100, 128, 64, 20}));
    // A negative factor clamps every colour to 0 and leaves the alphas alone.
    EXPECT_EQ(colours(-1.0f, 0, false), (std::vector<uint8_t>{0, 0, 0, 10, 0, 0, 0, 20}));
    // 255 * (64 / 255) ^ 0.5 = 127.75; exponent 10 below a gamma of 0.1.
    const auto brighter = colours(0, 2.0f, true);
    // The exponent is 1 / gamma: sqrt(64 * 255) = 127.75 rounds to 128, 255 maps to itself, and
    // alpha 10 is untouched.
    EXPECT_EQ(brighter[1], 128);
    EXPECT_EQ(brighter[5], 255);
    EXPECT_EQ(brighter[3], 10);
    // Gammas of 0.05, zero, negative and NaN all behave as 0.1, an exponent of 10, so each is
    // checked against the same value.
    const uint8_t tenth = uint8_t(std::lround(255 * std::pow(200 / 255.0, 10)));
    EXPECT_EQ(colours(0, 0.05f, true)[4], tenth);
    EXPECT_EQ(colours(0, 0.0f, true)[4], tenth);
    EXPECT_EQ(colours(0, -3.0f, true)[4], tenth);
    EXPECT_EQ(colours(0, std::nanf(""), true)[4], tenth);
}

TEST(MaterialBitmap32, BlankImageSizing)
{
    const TBitmap32 blank = BlankBitmap32(5, 3);
    // Five columns round up to eight, and 8 * 3 pixels of four bytes make 96.
    EXPECT_EQ(blank.Width, 8);
    EXPECT_EQ(blank.Height, 3);
    EXPECT_EQ(blank.DataSize(), 96u);
    EXPECT_EQ(BlankBitmap32(256, 256).Width, 256);
    // A zero or negative side gives no data.
    EXPECT_EQ(BlankBitmap32(0, 10).DataSize(), 0u);
    EXPECT_EQ(BlankBitmap32(10, -1).DataSize(), 0u);
    // A size whose byte count cannot be held throws instead.
    EXPECT_THROW(BlankBitmap32(2000000000, 2000000000), Exception);
}

}  // namespace
}  // namespace sauno
