/*
 * Bitmap fonts that map byte codes to cells of a glyph sheet, measure and align text in sheet
 * pixels, and draw it as textured quads with OpenGL. A list of ranges gives each code a run of
 * consecutive cells. The generic font keeps a lazily made table of 256 widths and one of texture
 * rectangles; every setting change invalidates both and notifies the registered text objects. The
 * texture is built on the first draw after something marks it dirty, padded to powers of two and
 * given alpha. The system-font class rasterises its face in white at the screen's resolution,
 * measures the cell and each code's width, picks the smallest sheet a dry-run layout can fill,
 * then lays the glyphs out again to draw them and record their rectangles.
 */
#include "text/bitmapfont.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/scene.h"
#include "engine/statecache.h"
#include "platform/exception.h"
#include "platform/screen_resolution.h"
#include "platform/startup_report.h"

namespace sauno {

namespace {

// Nearest whole number, halves to even.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The glyph sheet of a system font: grey levels, shown as a picture of equal red, green and blue.
class TGlyphSheet : public TGraphic {
public:
    std::string_view ClassName() const override { return "TBitmap"; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // The sheet only comes from rasterising, so reading it from data is refused and saving writes
    // nothing.
    void LoadFromData(std::span<const uint8_t>) override
    {
        throw Exception("A rasterised glyph sheet cannot be read from data");
    }
    void SaveToData(std::vector<uint8_t>&) const override {}
    const TPixelRows& Pixels() override
    {
        // The RGB rows are built once from the grey levels and cached; Reset clears them so that
        // the next call rebuilds from the new sheet.
        if (rows_.Data.empty() && !grey_.empty()) {
            rows_.Width = width_;
            rows_.Height = height_;
            rows_.BytesPerPixel = 3;
            rows_.Data.resize(grey_.size() * 3);
            for (size_t i = 0; i < grey_.size(); ++i) rows_.Data[i * 3] = rows_.Data[i * 3 + 1] = rows_.Data[i * 3 + 2] = grey_[i];
        }
        return rows_;
    }

    // A black sheet of the given size, to be drawn into.
    platform::GreyImage Reset(int width, int height)
    {
        // Every level starts at 0, black, and the cached RGB rows are dropped; the returned image
        // is what LayoutGlyphs draws into.
        width_ = width;
        height_ = height;
        grey_.assign(size_t(width) * size_t(height), 0);
        rows_ = TPixelRows{};
        return {grey_, width_, height_};
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> grey_;
    TPixelRows rows_;
};

}  // namespace

// ---- Ranges -------------------------------------------------------------------------------

void TBitmapFontRange::SetStartASCII(uint8_t value)
{
    // Start and stop pull each other along so that start never exceeds stop: a start of 80 on [65,
    // 70] moves the stop to 80.
    startASCII_ = value;
    if (stopASCII_ < value) stopASCII_ = value;
}

void TBitmapFontRange::SetStopASCII(uint8_t value)
{
    stopASCII_ = value;
    if (startASCII_ > value) startASCII_ = value;
}

// Negative glyph indices clamp to 0.
void TBitmapFontRange::SetStartGlyphIdx(int32_t value) { startGlyphIdx_ = std::max(value, 0); }

std::string TBitmapFontRange::DisplayName() const
{
    char text[96];
    std::snprintf(text, sizeof text, "ASCII [#%d, #%d] -> Glyphs [%d, %d]", startASCII_, stopASCII_, startGlyphIdx_,
                  StopGlyphIdx());
    return text;
}

TBitmapFontRange& TBitmapFontRanges::Add()
{
    items_.push_back(std::make_unique<TBitmapFontRange>());
    return *items_.back();
}

TBitmapFontRange& TBitmapFontRanges::Add(uint8_t start, uint8_t stop)
{
    TBitmapFontRange& range = Add();
    range.SetStartASCII(start);
    range.SetStopASCII(stop);
    return range;
}

void TBitmapFontRanges::Assign(const TBitmapFontRanges& other)
{
    // Copying into itself would clear the source before reading it.
    if (&other == this) return;
    items_.clear();
    // Each range is copied into a new item, so the two lists share no items.
    for (const auto& item : other.items_) items_.push_back(std::make_unique<TBitmapFontRange>(*item));
}

int TBitmapFontRanges::CharacterCount() const
{
    int count = 0;
    // Overlapping ranges are counted once for each range.
    for (const auto& item : items_) count += item->StopASCII() - item->StartASCII() + 1;
    return count;
}

// ---- TCustomBitmapFont ---------------------------------------------------------------------

TCustomBitmapFont::TCustomBitmapFont(TComponent* owner) : TUpdateAbleComponent(owner) {}

TCustomBitmapFont::~TCustomBitmapFont()
{
    // Watching text objects drop the font here and unregister themselves.
    BeginDestroy();
    users_.clear();
}

void TCustomBitmapFont::SetRanges(const TBitmapFontRanges& value)
{
    // Invalidating after the assignment rebuilds the widths and glyph rects for the new ranges.
    ranges_.Assign(value);
    Invalidate();
}

void TCustomBitmapFont::GlyphsChanged()
{
    // The sheet picture changed, so the texture is rebuilt at the next draw.
    textureDirty_ = true;
    Invalidate();
}

// Each setter clamps the value first, then returns without invalidating if the clamped value
// equals the stored one; 0 and -5 both become cell width 1, and negative spacings become 0.
#define SAUNO_FONT_SETTER(Name, field, expression) \
    void TCustomBitmapFont::Set##Name(int32_t value) \
    { \
        value = (expression); \
        if (value == field) return; \
        field = value; \
        Invalidate(); \
    }
SAUNO_FONT_SETTER(CharWidth, charWidth_, value < 2 ? 1 : value)
SAUNO_FONT_SETTER(CharHeight, charHeight_, value < 2 ? 1 : value)
SAUNO_FONT_SETTER(GlyphsIntervalX, glyphsIntervalX_, std::max(value, 0))
SAUNO_FONT_SETTER(GlyphsIntervalY, glyphsIntervalY_, std::max(value, 0))
SAUNO_FONT_SETTER(HSpace, hSpace_, std::max(value, 0))
SAUNO_FONT_SETTER(VSpace, vSpace_, std::max(value, 0))
#undef SAUNO_FONT_SETTER

void TCustomBitmapFont::SetMinFilter(TMinFilter value)
{
    // Filters and alpha are applied when the texture is uploaded, so changing them marks it dirty.
    if (value == minFilter_) return;
    minFilter_ = value;
    textureDirty_ = true;
    Invalidate();
}

void TCustomBitmapFont::SetMagFilter(TMagFilter value)
{
    if (value == magFilter_) return;
    magFilter_ = value;
    textureDirty_ = true;
    Invalidate();
}

void TCustomBitmapFont::SetGlyphsAlpha(TTextureImageAlpha value)
{
    if (value == glyphsAlpha_) return;
    glyphsAlpha_ = value;
    textureDirty_ = true;
    Invalidate();
}

std::array<int32_t, 256>& TCustomBitmapFont::Widths()
{
    // The table is made on first use with every code at the cell width.
    if (!widths_) {
        widths_ = std::make_unique<std::array<int32_t, 256>>();
        widths_->fill(charWidth_);
    }
    return *widths_;
}

int32_t TCustomBitmapFont::CharacterWidth(uint8_t code) { return Widths()[code]; }

// A negative width refills the table with the cell width instead.
void TCustomBitmapFont::FillCharacterWidths(int32_t width) { Widths().fill(width < 0 ? charWidth_ : width); }

void TCustomBitmapFont::SetCharacterWidth(uint8_t code, int32_t width) { Widths()[code] = width; }

void TCustomBitmapFont::SetGlyphRect(uint8_t code, const TGlyphRect& rect)
{
    if (!rects_) rects_ = std::make_unique<std::array<TGlyphRect, 256>>();
    (*rects_)[code] = rect;
}

int32_t TCustomBitmapFont::CellsPerRow() const
{
    // Without a sheet there are no cells, and the division below is never reached.
    if (glyphs_.Empty()) return 0;
    // The sheet width gets one more interval because the last cell in a row needs no gap after it:
    // width 256, cells 16 and gap 2 give 258 / 18 = 14.
    return (glyphs_.Width() + glyphsIntervalX_) / (charWidth_ + glyphsIntervalX_);
}

TGlyphRect TCustomBitmapFont::GlyphRect(uint8_t code)
{
    // Rects are computed once from the grid and cached until Invalidate drops them; while no
    // texture has been uploaded, textureWidth_ is 0 and every rect stays zero.
    if (!rects_) {
        rects_ = std::make_unique<std::array<TGlyphRect, 256>>();
        const int perRow = CellsPerRow();
        const float w = static_cast<float>(textureWidth_), h = static_cast<float>(textureHeight_);
        if (perRow > 0 && w > 0 && h > 0) {
            for (int r = 0; r < ranges_.Count(); ++r) {
                const TBitmapFontRange& range = ranges_.Items(r);
                // Each range takes consecutive cells from its start glyph, filled row by row: with
                // 14 cells per row, cell 15 is column 1 of row 1.
                int cell = range.StartGlyphIdx();
                for (int d = range.StartASCII(); d <= range.StopASCII(); ++d, ++cell) {
                    const float x = static_cast<float>((cell % perRow) * (charWidth_ + glyphsIntervalX_));
                    // u runs right and v runs up from the bottom, so v is h minus the pixel row;
                    // each edge is inset by 0.05 pixel to keep sampling off the neighbouring cell.
                    const float y = static_cast<float>((cell / perRow) * (charHeight_ + glyphsIntervalY_));
                    (*rects_)[size_t(d)] = {(x + 0.05f) / w, (h - (y + 0.05f)) / h,
                                            (x + float(CharacterWidth(uint8_t(d))) - 0.05f) / w,
                                            (h - (y + float(charHeight_) - 0.05f)) / h};
                }
            }
        }
    }
    return (*rects_)[code];
}

int32_t TCustomBitmapFont::MeasureLine(std::string_view text)
{
    if (text.empty()) return 0;
    // Each character adds its width and the spacing fix plus HSpace, less one HSpace for the last
    // character: "A B" with widths 5, 3 and 7 and HSpace 1 gives 3 x 1 - 1 + 15 = 17.
    int32_t width = static_cast<int32_t>(text.size()) * (spacingFix_ + hSpace_) - hSpace_;
    for (char c : text) width += CharacterWidth(static_cast<uint8_t>(c));
    return width;
}

int32_t TCustomBitmapFont::LineOffset(std::string_view text, size_t start, TAlignment alignment)
{
    // Left alignment needs no measurement.
    if (alignment == TAlignment::taLeftJustify) return 0;
    size_t end = text.find('\r', start);
    if (end == std::string_view::npos) end = text.size();
    // The std::min calls keep a start past the end from overflowing the substring; the line
    // measured is then empty.
    const int32_t width = MeasureLine(text.substr(std::min(start, text.size()), end - std::min(start, end)));
    return alignment == TAlignment::taRightJustify ? -width : RoundHalfEven(-width * 0.5);
}

int32_t TCustomBitmapFont::LayoutOffset(std::string_view text, TTextLayout layout) const
{
    if (layout == TTextLayout::tlTop) return 0;
    // '\r' separates lines, so n breaks make n + 1 lines; the block is lines x (height + VSpace),
    // less the last VSpace.
    const int32_t lines = 1 + static_cast<int32_t>(std::count(text.begin(), text.end(), '\r'));
    const int32_t block = lines * (charHeight_ + vSpace_) - vSpace_;
    return layout == TTextLayout::tlBottom ? block : RoundHalfEven(block * 0.5);
}

void TCustomBitmapFont::AddUser(TBaseSceneObject* user)
{
    // A user can be registered only once.
    Assert(std::find(users_.begin(), users_.end(), user) == users_.end());
    users_.push_back(user);
}

// erase removes every copy of the pointer and ignores one that is missing.
void TCustomBitmapFont::RemoveUser(TBaseSceneObject* user) { std::erase(users_, user); }

void TCustomBitmapFont::Invalidate()
{
    // Per-code widths fall back to the cell width and rects are dropped, so anything that sets its
    // own widths or rects must do it after the last change; users are then told, last-added first.
    Widths().fill(charWidth_);
    rects_.reset();
    for (auto it = users_.rbegin(); it != users_.rend(); ++it) (*it)->NotifyChange(this);
}

void TCustomBitmapFont::ReleaseTexture()
{
    // The next DrawText acquires a new name and uploads the texture again.
    textureHandle_.ReleaseName();
    textureDirty_ = true;
}

void TCustomBitmapFont::BuildTexture()
{
    if (glyphs_.Empty()) return;
    const TPixelRows& rows = glyphs_.Graphic()->Pixels();
    // The sheet at the top-left of a black picture of power-of-two size.
    TPixelRows padded;
    // The texture is padded to powers of two, with the sheet at its top-left and the rest black.
    padded.Width = PowerOfTwoAtLeast(rows.Width);
    padded.Height = PowerOfTwoAtLeast(rows.Height);
    padded.Data.assign(size_t(padded.Width) * size_t(padded.Height) * 3, 0);
    const size_t stride = size_t(rows.BytesPerPixel);
    // The copy happens only when the rows hold at least width x height pixels; shorter data leaves
    // the texture black.
    if (rows.Data.size() >= size_t(rows.Width) * size_t(rows.Height) * stride) {
        for (int y = 0; y < rows.Height; ++y)
            for (int x = 0; x < rows.Width; ++x) {
                const uint8_t* from = &rows.Data[(size_t(y) * size_t(rows.Width) + size_t(x)) * stride];
                uint8_t* to = &padded.Data[(size_t(y) * size_t(padded.Width) + size_t(x)) * 3];
                // Sheets stored blue first are swapped into red, green, blue order.
                const bool bgr = rows.Order == TChannelOrder::coBGR;
                to[0] = from[bgr ? 2 : 0];
                to[1] = from[1];
                to[2] = from[bgr ? 0 : 2];
            }
    }
    TBitmap32 bitmap;
    bitmap.Assign(padded);

    const TTextureImageAlpha alpha = glyphsAlpha_;
    // The inverse luminance modes are not accepted here.
    Assert(alpha != TTextureImageAlpha::tiaInverseLuminance && alpha != TTextureImageAlpha::tiaInverseLuminanceSqrt);
    if (alpha == TTextureImageAlpha::tiaDefault || alpha == TTextureImageAlpha::tiaTopLeftPointColorTransparent) {
        // The key is the sheet's top-left pixel as the picture shows it, not the first data
        // pixel, which is the bottom-left one of the padded, bottom-up bitmap.
        const std::array<uint8_t, 3> key = {padded.Data[0], padded.Data[1], padded.Data[2]};
        for (size_t i = 0; i + 3 < bitmap.Data.size(); i += 4) {
            uint8_t* p = &bitmap.Data[i];
            // Pixels equal to the key get alpha 0, and all others get 255.
            p[3] = p[0] == key[0] && p[1] == key[1] && p[2] == key[2] ? 0 : 255;
        }
    } else {
        ApplyImageAlpha(bitmap, alpha);
    }

    // Pictures larger than the driver's limit are scaled down; textureWidth_ and textureHeight_
    // keep the uploaded size, which GlyphRect divides by.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int width = std::min(bitmap.Width, static_cast<int>(maxSize));
    const int height = std::min(bitmap.Height, static_cast<int>(maxSize));
    const uint8_t* pixels = bitmap.Data.data();
    std::vector<uint8_t> scaled;
    if (width != bitmap.Width || height != bitmap.Height) {
        scaled.resize(size_t(width) * size_t(height) * 4);
        gluScaleImage(GL_RGBA, bitmap.Width, bitmap.Height, GL_UNSIGNED_BYTE, bitmap.Data.data(), width, height,
                      GL_UNSIGNED_BYTE, scaled.data());
        pixels = scaled.data();
    }
    const GLint format = static_cast<GLint>(SheetFormat());
    // Only the mipmapping minification filters get a mipmap chain.
    const bool mipmaps = minFilter_ != TMinFilter::miNearest && minFilter_ != TMinFilter::miLinear;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (mipmaps) gluBuild2DMipmaps(GL_TEXTURE_2D, format, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    textureWidth_ = width;
    textureHeight_ = height;
}

void TCustomBitmapFont::SetTextureParameters()
{
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // The unpack state is reset so that rows are read tightly from the start of the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, MinFilterValue(minFilter_));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter_ == TMagFilter::maNearest ? GL_NEAREST : GL_LINEAR);
}

void TCustomBitmapFont::DrawText(TRenderContextInfo& rci, std::string_view text, TAlignment alignment,
                                 TTextLayout layout, const TVector4& color, const std::array<float, 2>* position,
                                 bool reverseY)
{
    if (glyphs_.Empty() || text.empty()) return;
    auto bind = [&](GLuint name) {
        // Binding goes through the state cache when there is one, so the cache's record of the
        // bound texture stays right.
        if (rci.stateCache) rci.stateCache->BindTexture(0, GL_TEXTURE_2D, name);
        else glBindTexture(GL_TEXTURE_2D, name);
    };
    // A dirty or never-created texture is rebuilt here, with its name bound first so the upload
    // goes into it.
    if (textureDirty_ || textureHandle_.Handle() == 0) {
        if (textureHandle_.Handle() == 0) textureHandle_.AcquireName();
        Assert(textureHandle_.Handle() != 0);
        bind(textureHandle_.Handle());
        if (!glyphs_.Empty()) {
            BuildTexture();
            SetTextureParameters();
        }
        textureDirty_ = false;
        // A system font may have emptied its sheet while rebuilding it.
        if (glyphs_.Empty()) return;
    }

    // Laid out in sheet pixels, placed in drawn ones.
    const float offsetX = position ? (*position)[0] : 0, offsetY = position ? (*position)[1] : 0;
    // Layout works in sheet pixels, and dividing by the sheet scale draws them at design size: at
    // scale 2, a 32-pixel cell is drawn 16 units high.
    const auto toDrawn = static_cast<float>(1 / sheetScale_);
    const auto vertex = [&](float vx, float vy) { glVertex4f(vx * toDrawn + offsetX, vy * toDrawn + offsetY, 0, 1); };
    float x = static_cast<float>(LineOffset(text, 0, alignment));
    float y = static_cast<float>(LayoutOffset(text, layout));
    const float charHeight = static_cast<float>(charHeight_);
    // With reverseY the lower edge is at y + height, for a y axis that points down.
    float bottom = reverseY ? y + charHeight : y - charHeight;
    // Each '\r' moves y by -(height + VSpace).
    const float lineStep = -static_cast<float>(charHeight_ + vSpace_);
    // A space advances by its own width plus the spacing fix, with no HSpace.
    const float spaceAdvance = static_cast<float>(CharacterWidth(32) + spacingFix_);

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    bind(textureHandle_.Handle());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The current colour is saved so the tint set for the text is undone after drawing.
    glPushAttrib(GL_CURRENT_BIT);
    glColor4fv(color.Data());
    glBegin(GL_QUADS);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto code = static_cast<uint8_t>(text[i]);
        // A carriage return starts the next line at that line's own alignment offset.
        if (code == 13) {
            x = static_cast<float>(LineOffset(text, i + 1, alignment));
            y += lineStep;
            bottom = reverseY ? y + charHeight : y - charHeight;
        } else if (code == 32) {
            x += spaceAdvance;
        } else if (code > 32) {
            const int32_t width = CharacterWidth(code);
            // Codes with no width draw nothing and do not advance.
            if (width <= 0) continue;
            const TGlyphRect r = GlyphRect(code);
            const float right = x + static_cast<float>(width);
            // Corners go top-left, bottom-left, bottom-right, top-right.
            glTexCoord2f(r.left, r.top);
            vertex(x, y);
            glTexCoord2f(r.left, r.bottom);
            vertex(x, bottom);
            glTexCoord2f(r.right, r.bottom);
            vertex(right, bottom);
            glTexCoord2f(r.right, r.top);
            vertex(right, y);
            // A glyph advances by its width plus HSpace.
            x = right + static_cast<float>(hSpace_);
        }
    }
    glEnd();
    glPopAttrib();
}

// ---- TFont ----------------------------------------------------------------------------------

int TFont::Size() const { return static_cast<int>(std::lround(-description_.Height * 72.0 / platform::ScreenDPI)); }

void TFont::Assign(const platform::FontDescription& value)
{
    // An equal description is no change, so no callback fires.
    if (value == description_) return;
    description_ = value;
    if (onChange_) onChange_();
}

void TFont::SetName(const std::string& value) { Change([&](platform::FontDescription& d) { d.Name = value; }); }
void TFont::SetHeight(int value) { Change([&](platform::FontDescription& d) { d.Height = value; }); }
void TFont::SetSize(int points) { SetHeight(platform::HeightFromPoints(points)); }
void TFont::SetCharset(uint8_t value) { Change([&](platform::FontDescription& d) { d.Charset = value; }); }
void TFont::SetColor(uint32_t value) { Change([&](platform::FontDescription& d) { d.Color = value; }); }

void TFont::SetStyle(bool bold, bool italic, bool underline, bool strikeOut)
{
    Change([&](platform::FontDescription& d) {
        d.Bold = bold;
        d.Italic = italic;
        d.Underline = underline;
        d.StrikeOut = strikeOut;
    });
}

// ---- TWindowsBitmapFont ------------------------------------------------------------------

TSheetSize ChooseSheetSize(const std::function<bool(int width, int height)>& fits, int largest)
{
    // The listed sizes are extended by doubling until the last one reaches largest.
    std::vector<int> sizes(SheetSizes.begin(), SheetSizes.end());
    while (sizes.back() < largest) sizes.push_back(sizes.back() * 2);
    TSheetSize best;
    // Heights run outside widths, and a fitting pair replaces the best one if its area is smaller,
    // or equal and squarer (a smaller |width - height|); a full tie keeps the first one found.
    for (int height : sizes)
        for (int width : sizes) {
            if (!fits(width, height)) continue;
            const int area = width * height, bestArea = best.width * best.height;
            if (bestArea == 0 || area < bestArea ||
                (area == bestArea && std::abs(width - height) < std::abs(best.width - best.height)))
                best = {width, height};
        }
    // The result is {0, 0} when nothing fits.
    return best;
}

TWindowsBitmapFont::TWindowsBitmapFont(TComponent* owner)
    : TCustomBitmapFont(owner), font_([this] { FontChanged(); })
{
    // Glyphs are white on black, so alpha comes from intensity.
    SetGlyphsAlpha(TTextureImageAlpha::tiaAlphaFromIntensity);
    // The default range covers codes 32 to 125, 94 characters.
    Ranges().Add(32, 125);
    platform::FontDescription white = font_.Description();
    white.Color = 0xFFFFFF;
    font_.Assign(white);
    // A new font builds its sheet at once, so it can be measured without any other call.
    BuildSheet();
}

void TWindowsBitmapFont::FontChanged()
{
    ReleaseTexture();
    Invalidate();
    ReportChange(this);
}

void TWindowsBitmapFont::Invalidate()
{
    // During BuildSheet, its own setters invalidate widths and rects without marking the texture
    // dirty; the Invalidate at the start of BuildSheet does that once.
    if (!buildingSheet_) SetTextureDirty();
    TCustomBitmapFont::Invalidate();
}

bool TWindowsBitmapFont::LayoutGlyphs(int width, int height, platform::FontRasterizer* rasterizer,
                                      platform::GreyImage* sheet)
{
    std::array<int32_t, 256>& widths = Widths();
    const int charHeight = CharHeight();
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Each cell is the glyph width + 2 wide, with a pixel of padding on each side, and CharHeight
    // tall; cells go left to right and wrap into rows.
    int x = 0, y = 0, placed = 0;
    for (int i = 0; i < 256; ++i) {
        const int glyph = widths[size_t(i)];
        // Codes with no width, including every code outside the ranges, get no cell.
        if (glyph <= 0) continue;
        // A cell that does not fit would be clipped: first a new row, and if even a row of its
        // own cannot hold it (too wide or too tall for the sheet), the layout fails.
        if (x > 0 && x + glyph + 2 > width) {
            x = 0;
            y += charHeight;
        }
        if (glyph + 2 > width || y + charHeight > height) return false;
        // Without a rasteriser this is a dry run for ChooseSheetSize that only finds whether
        // everything fits.
        if (rasterizer) {
            // The rect skips the padding pixel on each side plus 0.05, and is inset by 0.05
            // vertically; v is measured up from the bottom.
            SetGlyphRect(uint8_t(i), {(float(x) + 1.05f) / w, (h - (float(y) + 0.05f)) / h,
                                      (float(x + glyph + 2) - 1.05f) / w, (h - (float(y + charHeight) - 0.05f)) / h});
            // The code is drawn with a trailing space, clipped to its cell, one pixel in from the
            // cell's corner.
            const char text[2] = {static_cast<char>(i), ' '};
            rasterizer->DrawText(*sheet, {x, y, glyph + 2, charHeight}, x + 1, y + 1, std::string_view(text, 2));
        }
        // Looking ahead, the row ends now if the next code's cell would not fit after this one: on
        // a 64-wide sheet with x 40, glyph 10 and a next glyph of 12, 52 + 14 = 66 > 64, so a new
        // row starts.
        if (i < 255 && x + (glyph + 2) + widths[size_t(i + 1)] + 2 > width) {
            x = 0;
            y += charHeight;
            // If there is no room for another row, the layout ends early.
            if (y + charHeight > height) break;
        } else {
            x += glyph + 2;
        }
        ++placed;
    }
    // The layout fits only if it placed as many codes as the ranges hold.
    return placed == Ranges().CharacterCount();
}

void TWindowsBitmapFont::BuildSheet()
{
    platform::StartupPhase phase("fonts: glyph sheets");
    // This Invalidate runs before the guard is set, so it marks the texture dirty.
    Invalidate();
    // The guard clears buildingSheet_ on every exit, exceptions included.
    struct Building {
        bool& flag;
        explicit Building(bool& f) : flag(f) { flag = true; }
        ~Building() { flag = false; }
    } building(buildingSheet_);

    platform::FontDescription description = font_.Description();
    // The sheet is always rasterised in white, and the colour is left to DrawText's tint.
    description.Color = 0xFFFFFF;
    // Rasterised at the screen's resolution; a height of 0 stands for an em of 16 pixels.
    const double scale = double(platform::ScreenPixelsPerInch()) / platform::DesignPixelsPerInch;
    if (scale != 1) {
        // At scale 2, a height of -16 becomes -32; a result that rounds to 0 is kept at 1 pixel
        // with its sign.
        const double height = (description.Height == 0 ? -16 : description.Height) * scale;
        description.Height = static_cast<int>(std::lround(height));
        if (description.Height == 0) description.Height = height < 0 ? -1 : 1;
    }
    SetSheetScale(scale);
    platform::FontRasterizer rasterizer(description);

    // The cell is the widest of three broad characters, plus 2 for padding.
    int32_t charWidth = std::max({rasterizer.TextWidth("M"), rasterizer.TextWidth("W"), rasterizer.TextWidth("_")}) + 2;
    SetCharHeight(rasterizer.TextHeight("\"_pI|,") + 2);
    // The fix is minus a third of the cell and the cell grows by that third, so 18 gives a fix of
    // -6 and a cell of 24; the fix from before the first italic build is kept so it can be
    // restored.
    if (description.Italic) {
        if (!italicFixApplied_) fixBeforeItalic_ = HorizontalSpacingFix();
        SetSpacingFix(-(charWidth / 3));
        italicFixApplied_ = true;
        charWidth += charWidth / 3;
    } else if (italicFixApplied_) {
        // A font that was italic before gets back the fix it had then, and keeps no italic one.
        SetSpacingFix(fixBeforeItalic_);
        italicFixApplied_ = false;
    }
    // SetCharWidth invalidates and so refills every width with the cell width, which is why the
    // per-code widths below must come after it.
    SetCharWidth(charWidth);

    std::array<int32_t, 256>& widths = Widths();
    // Codes outside the ranges get width 0, so they get no cell and draw nothing.
    widths.fill(0);
    for (int r = 0; r < Ranges().Count(); ++r) {
        const TBitmapFontRange& range = Ranges().Items(r);
        for (int code = range.StartASCII(); code <= range.StopASCII(); ++code) {
            const char c = static_cast<char>(code);
            // Subtracting a negative italic fix widens each glyph by a third of the cell.
            widths[size_t(code)] = rasterizer.TextWidth(std::string_view(&c, 1)) - HorizontalSpacingFix();
        }
    }

    // Each candidate is tried by a dry-run layout; the largest allowed size is the biggest listed
    // one times the scale, rounded up to a power of two, so sheets grow with the resolution.
    const TSheetSize size = ChooseSheetSize([this](int width, int height) { return LayoutGlyphs(width, height, nullptr, nullptr); },
                                            PowerOfTwoAtLeast(static_cast<int>(std::ceil(SheetSizes.back() * scale))));
    if (size.width == 0) {
        // The flag is cleared before SetSize so that the font change it fires marks the texture
        // dirty; the guard would only clear it on unwinding.
        buildingSheet_ = false;
        // The font drops to 6 points so that a later BuildSheet can succeed, but this call still
        // throws.
        font_.SetSize(6);
        throw Exception(FontTooLargeMessage);
    }
    // An existing grey sheet is reused, and a picture of any other kind is replaced.
    auto* sheet = dynamic_cast<TGlyphSheet*>(Glyphs().Graphic());
    if (!sheet) {
        Glyphs().SetGraphic(std::make_unique<TGlyphSheet>());
        sheet = static_cast<TGlyphSheet*>(Glyphs().Graphic());
    }
    platform::GreyImage image = sheet->Reset(size.width, size.height);
    // The final layout records the rects and draws the glyphs; it comes after every setter above,
    // because each setter's Invalidate drops the rects.
    LayoutGlyphs(size.width, size.height, &rasterizer, &image);
}

void TWindowsBitmapFont::BuildTexture()
{
    platform::StartupPhase phase("fonts: glyph textures, sheets included");
    // The sheet is rasterised again before each upload, so the texture follows the current font
    // description.
    BuildSheet();
    TCustomBitmapFont::BuildTexture();
}

}  // namespace sauno
