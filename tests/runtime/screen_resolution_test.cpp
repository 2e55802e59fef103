#include <gtest/gtest.h>

#include "platform/screen_resolution.h"

using sauno::platform::PixelsPerInchOf;

// A 1024 x 768 screen whose millimetres give `ppi`, as an X server computes them.
static int Physical(std::string_view resources, double ppi)
{
    auto mm = [ppi](int px) { return static_cast<int>(px * 25.4 / ppi + 0.5); };
    return PixelsPerInchOf(resources, 1024, mm(1024), 768, mm(768));
}

TEST(ScreenResolution, XftDpiFirstThenThePhysicalSizeToAQuarterOf96ThenDesign)
{
    // The desktop's own setting wins, as given, among other resources; the last line counts.
    EXPECT_EQ(Physical("Xft.dpi:\t192\n", 100), 192);
    EXPECT_EQ(Physical("Xcursor.size:\t24\nXft.dpi:  144 \nXft.antialias:\t1\n", 96), 144);
    EXPECT_EQ(Physical("Xft.dpi:\t120\nXft.dpi:\t100\n", 96), 100);
    EXPECT_EQ(Physical("Xft.dpi:\t190.6\n", 96), 191);
    // Nothing sensible there: the screen's size speaks.
    for (const char* bad : {"Xft.dpi:\t0\n", "Xft.dpi:\tabc\n", "Xft.dpi:\t96x\n", "Xft.dpi:\t5000\n", "Xft.dpix: 192\n",
                            "Xft.dpi\n", ""})
        EXPECT_EQ(Physical(bad, 192), 192) << bad;
    // Whole millimetres are rough: a server's 100 or 92.5 is 96, 190 or 195 is 192, 144 stays.
    EXPECT_EQ(Physical("", 100), 96);
    EXPECT_EQ(PixelsPerInchOf("", 1920, 527, 1080, 296), 96);
    EXPECT_EQ(Physical("", 190), 192);
    EXPECT_EQ(Physical("", 195), 192);
    EXPECT_EQ(Physical("", 144), 144);
    // Below 96, absent or absurd: the design's 96.
    EXPECT_EQ(Physical("", 50), 96);
    EXPECT_EQ(PixelsPerInchOf("", 1024, 0, 768, 0), 96);
    EXPECT_EQ(PixelsPerInchOf("", 1024, 1, 768, 1), 96);
}
