// Writes a picture of one line of 8-bit text as the game's HUD draws it with font1: each glyph
// taken from the sheet the game's own font code rasterises, laid out as a HUD line lays it out
// (glyph width plus the gap, a space by its own width). A grey PGM, the text's top-left at 0, 0.
//   text_picture OUT.pgm TEXT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "runtime/component.h"
#include "text/bitmapfont.h"

using namespace sauno;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: text_picture OUT.pgm TEXT\n");
        return 2;
    }
    const std::string_view text = argv[2];
    TComponent owner(nullptr);
    auto* font = new TWindowsBitmapFont(&owner);
    font->Font().SetName("Futura MdCn BT");
    font->Font().SetHeight(-16);
    font->Font().SetStyle(true, false, false, false);
    // Every 8-bit letter: the picture does not depend on which ones the game's sheet holds.
    TBitmapFontRanges ranges;
    ranges.Add(32, 126);
    ranges.Add(160, 255);
    font->SetRanges(ranges);
    font->BuildSheet();

    const TPixelRows& sheet = font->Glyphs().Graphic()->Pixels();
    const int width = font->MeasureLine(text), height = font->CharHeight();
    std::vector<unsigned char> out(static_cast<size_t>(std::max(width, 1) * height), 0);
    int pen = 0;
    for (char c : text) {
        const auto code = static_cast<uint8_t>(c);
        if (code == ' ') {
            pen += font->CharacterWidth(' ') + font->HorizontalSpacingFix();
            continue;
        }
        const int w = font->CharacterWidth(code);
        if (w <= 0) continue;
        // The glyph's cell on the sheet, back from its texture rectangle.
        const TGlyphRect r = font->GlyphRect(code);
        const int left = static_cast<int>(std::lround(r.left * sheet.Width - 0.05));
        const int top = static_cast<int>(std::lround(sheet.Height - r.top * sheet.Height - 0.05));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w && pen + x < width; ++x) {
                const int sx = left + x, sy = top + y;
                if (sx < 0 || sy < 0 || sx >= sheet.Width || sy >= sheet.Height) continue;
                out[static_cast<size_t>(y * width + pen + x)] =
                    sheet.Data[static_cast<size_t>((sy * sheet.Width + sx) * sheet.BytesPerPixel)];
            }
        pen += w + font->HSpace();
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 1;
    std::fprintf(file, "P5\n%d %d\n255\n", std::max(width, 1), height);
    std::fwrite(out.data(), 1, out.size(), file);
    return std::fclose(file) == 0 ? 0 : 1;
}
