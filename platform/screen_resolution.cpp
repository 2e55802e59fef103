#include "platform/screen_resolution.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

namespace sauno::platform {

namespace {

constexpr double MinXftDpi = 48, MaxDpi = 768;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of "Xft.dpi" in a resource string; 0 when it is absent or not a number.
double XftDpi(std::string_view resources)
{
    double found = 0;
    while (!resources.empty()) {
        const size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::string_view value = Trim(line.substr(colon + 1));
        double dpi = 0;
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // The last line for a name is the one in force, as when the server merges them.
        found = error == std::errc{} && rest == value.data() + value.size() ? dpi : 0;
    }
    return found;
}

// The display's own answer, through the X library the platform layer has loaded.
int AskDisplay()
{
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) x11 = ::dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11) return DesignPixelsPerInch;
    using OpenFn = Display* (*)(const char*);
    using CloseFn = int (*)(Display*);
    using ResourcesFn = char* (*)(Display*);
    auto open = reinterpret_cast<OpenFn>(::dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<CloseFn>(::dlsym(x11, "XCloseDisplay"));
    auto resources = reinterpret_cast<ResourcesFn>(::dlsym(x11, "XResourceManagerString"));
    if (!open || !close || !resources) return DesignPixelsPerInch;
    Display* display = open(nullptr);
    if (!display) return DesignPixelsPerInch;
    const char* text = resources(display);
    const int screen = DefaultScreen(display);
    const int ppi = PixelsPerInchOf(text ? text : "", DisplayWidth(display, screen), DisplayWidthMM(display, screen),
                                    DisplayHeight(display, screen), DisplayHeightMM(display, screen));
    close(display);
    return ppi;  // the library stays loaded, as the windows will load it anyway
}

}  // namespace

int PixelsPerInchOf(std::string_view resources, int widthPx, int widthMm, int heightPx, int heightMm)
{
    const double xft = XftDpi(resources);
    if (xft >= MinXftDpi && xft <= MaxDpi) return static_cast<int>(std::lround(xft));
    if (widthPx > 0 && widthMm > 0 && heightPx > 0 && heightMm > 0) {
        const double measured = (widthPx / (widthMm / 25.4) + heightPx / (heightMm / 25.4)) / 2;
        const double quarter = DesignPixelsPerInch / 4.0;
        const double ppi = std::nearbyint(measured / quarter) * quarter;
        if (ppi >= DesignPixelsPerInch && ppi <= MaxDpi) return static_cast<int>(ppi);
    }
    return DesignPixelsPerInch;
}

int ScreenPixelsPerInch()
{
    static std::once_flag once;
    static int ppi = DesignPixelsPerInch;
    std::call_once(once, [] {
        // Plain getenv: which display the player draws on steers no write, and secure_getenv
        // would hide it from the set-group-ID game, which would then never scale.
        if (std::getenv("DISPLAY")) ppi = AskDisplay();
    });
    return ppi;
}

}  // namespace sauno::platform
