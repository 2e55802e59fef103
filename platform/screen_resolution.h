#pragma once
// The screen's resolution as the desktop reports it, in pixels per inch. Forms are designed at
// 96 and scale to it; glyph sheets of system fonts are rasterised at it.
#include <string_view>

#include "platform/export.h"

namespace sauno::platform {

// The resolution everything is designed at.
inline constexpr int DesignPixelsPerInch = 96;

// Read once per process from the display named by DISPLAY: the X resource "Xft.dpi" when it
// holds a sensible value, else the screen's physical size, else 96. No display: 96.
SAUNO_PLATFORM_EXPORT int ScreenPixelsPerInch();

// The rule itself. `resources` is the server's resource string (lines "name:\tvalue");
// Xft.dpi counts from 48 to 768. The physical size (pixels across `widthPx`, millimetres
// `widthMm`, likewise for the height) is only a measure in whole millimetres: it is taken to
// the nearest quarter of 96, and counts from 96 to 768.
SAUNO_PLATFORM_EXPORT int PixelsPerInchOf(std::string_view resources, int widthPx, int widthMm, int heightPx,
                                          int heightMm);

}  // namespace sauno::platform
