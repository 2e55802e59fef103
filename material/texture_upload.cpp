// A texture's pixels on their way to GL: made ahead on a worker thread or at first use, turned
// into a normal map, rescaled, mipmapped and uploaded.
#include "material/texture.h"

#include <GL/glu.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/statecache.h"
#include "material/rescale.h"
#include "platform/exception.h"
#include "platform/startup_report.h"

#ifndef GL_GENERATE_MIPMAP_SGIS
#define GL_GENERATE_MIPMAP_SGIS 0x8191
#endif
#ifndef GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB
#define GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB 0x86A0
#endif

namespace sauno {

namespace {

// Grey level as height: the slope in x and y, times the strength, becomes the normal's colour.
void ToNormalMap(TBitmap32& bitmap, float scale, bool wrapX, bool wrapY)
{
    const int w = bitmap.Width, h = bitmap.Height;
    std::vector<float> height(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bitmap.Pixel(x, y);
            height[size_t(y) * size_t(w) + size_t(x)] = (p[0] + p[1] + p[2]) / (3.0f * 255.0f);
        }
    auto at = [&](int x, int y) {
        x = wrapX ? (x + w) % w : std::clamp(x, 0, w - 1);
        y = wrapY ? (y + h) % h : std::clamp(y, 0, h - 1);
        return height[size_t(y) * size_t(w) + size_t(x)];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float dx = (at(x + 1, y) - at(x - 1, y)) * scale * static_cast<float>(w);
            const float dy = (at(x, y + 1) - at(x, y - 1)) * scale * static_cast<float>(h);
            const float length = std::sqrt(dx * dx + dy * dy + 1);
            uint8_t* p = bitmap.Pixel(x, y);
            p[0] = static_cast<uint8_t>(std::lround((-dx / length * 0.5f + 0.5f) * 255));
            p[1] = static_cast<uint8_t>(std::lround((-dy / length * 0.5f + 0.5f) * 255));
            p[2] = static_cast<uint8_t>(std::lround((1 / length * 0.5f + 0.5f) * 255));
        }
}

}  // namespace

namespace {

// The largest side made ahead; a GL that allows less makes its own at upload.
constexpr int kLargestPreparedSide = 16384;

void ApplyPixelPasses(TBitmap32& bitmap, const TTexture::TPixelSettings& settings)
{
    ApplyImageAlpha(bitmap, settings.Alpha);
    if (settings.Brightness != 1) ImageBrightness(bitmap, settings.Brightness);
    if (settings.Gamma != 1) ImageGamma(bitmap, settings.Gamma);
}

// Level 0 of an upload, `bitmap` rescaled to `width` x `height`, and with `mipmaps` every
// level below it.
TMipmapChain UploadLevels(const TBitmap32& bitmap, int width, int height, bool mipmaps, bool ahead)
{
    TMipmapChain chain = MipmapChainFor(width, height, mipmaps);
    if (width != bitmap.Width || height != bitmap.Height) {
        platform::StartupPhase phase(ahead ? "ahead: rescale to powers of two" : "textures: rescale to powers of two");
        // Ahead, the other core is the game's own: one thread.
        RescaleImage(bitmap.Data, bitmap.Width, bitmap.Height, 4, chain.Level(0), width, height,
                     ahead ? 1 : RescaleThreads(int64_t{width} * height));
    } else {
        std::copy(bitmap.Data.begin(), bitmap.Data.end(), chain.Level(0).begin());
    }
    platform::StartupPhase phase(ahead ? "ahead: mipmaps" : "textures: mipmaps");
    BuildMipmaps(chain);
    return chain;
}

// What the worker does for one texture.
TTexture::TPreparedLevels PrepareLevels(TGraphic& picture, const TTexture::TPixelSettings& settings)
{
    TTexture::TPreparedLevels prepared{settings, 0, 0, {}};
    TBitmap32 bitmap;
    {
        platform::StartupPhase phase("ahead: decode and picture to RGBA");
        bitmap.Assign(&picture);
    }
    picture.ReleasePixels();
    prepared.BitmapWidth = bitmap.Width;
    prepared.BitmapHeight = bitmap.Height;
    if (bitmap.Empty()) return prepared;
    ApplyPixelPasses(bitmap, settings);
    prepared.Levels = UploadLevels(bitmap, PowerOfTwoAtLeast(bitmap.Width), PowerOfTwoAtLeast(bitmap.Height),
                                   settings.Mipmaps, true);
    return prepared;
}

}  // namespace

TTexture::TPixelSettings TTexture::PixelSettings() const
{
    return {imageAlpha_, imageBrightness_, imageGamma_,
            minFilter_ != TMinFilter::miNearest && minFilter_ != TMinFilter::miLinear};
}

// One texture's pixels to be made ahead. Whoever takes it first, the worker or the upload,
// makes them; the other leaves it.
struct TTexture::TPrepareOrder {
    std::unique_ptr<TGraphic> picture;  // a copy: the texture may change its own meanwhile
    TPixelSettings settings;
    std::promise<TPreparedLevels> levels;
    std::future<TPreparedLevels> result;
    std::atomic<bool> taken = false;

    bool Take() { return !taken.exchange(true); }
    void Run()
    {
        try {
            levels.set_value(PrepareLevels(*picture, settings));
        } catch (...) {
            levels.set_exception(std::current_exception());
        }
        picture.reset();
    }
};

void TTexture::PrepareAhead(std::span<TTexture* const> textures)
{
    std::vector<std::shared_ptr<TPrepareOrder>> orders;
    for (TTexture* texture : textures) {
        if (!texture || texture->disabled_ || texture->prepared_ ||
            texture->textureFormat_ == TTextureFormat::tfNormalMap)
            continue;
        auto* image = dynamic_cast<TPersistentImage*>(texture->image_.get());
        const TGraphic* graphic = image ? image->Picture().Graphic() : nullptr;
        if (!graphic || graphic->Empty() || PowerOfTwoAtLeast(graphic->Width() + 3) > kLargestPreparedSide ||
            PowerOfTwoAtLeast(graphic->Height()) > kLargestPreparedSide)
            continue;
        auto order = std::make_shared<TPrepareOrder>();
        try {
            order->picture = graphic->Clone();
        } catch (const Exception&) {
            continue;  // the upload raises it
        }
        order->settings = texture->PixelSettings();
        order->result = order->levels.get_future();
        texture->prepared_ = order;
        texture->preparedFrom_ = graphic;
        orders.push_back(std::move(order));
    }
    if (orders.empty()) return;
    try {
        // The thread touches nothing but its orders, and lets each go once it is done with it.
        std::thread([orders = std::move(orders)]() mutable {
            for (std::shared_ptr<TPrepareOrder>& order : orders) {
                if (order->Take()) order->Run();
                order.reset();
            }
            // The pictures' rows and bitmaps were freed into this thread's own heap, which
            // would keep them resident: give those pages back.
            malloc_trim(0);
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread each upload takes its own order.
    }
}

void TTexture::DropPrepared()
{
    // Taken so that the worker passes it by; its copy of the picture goes now.
    if (prepared_ && prepared_->Take()) prepared_->picture.reset();
    prepared_.reset();
    preparedFrom_ = nullptr;
}

std::optional<TMipmapChain> TTexture::TakePrepared(int maxSize)
{
    if (!prepared_) return std::nullopt;
    const std::shared_ptr<TPrepareOrder> order = std::move(prepared_);
    const TGraphic* from = preparedFrom_;
    preparedFrom_ = nullptr;
    TPreparedLevels prepared;
    try {
        if (order->Take()) {
            platform::StartupPhase phase("textures: made at upload, before the worker came to them");
            order->Run();
        }
        platform::StartupPhase phase("textures: waiting for the pixels made ahead");
        prepared = order->result.get();
    } catch (...) {
        return std::nullopt;  // made here again, which raises the error where it always did
    }
    auto* image = dynamic_cast<TPersistentImage*>(image_.get());
    if (!image || image->Picture().Graphic() != from || prepared.Settings != PixelSettings() ||
        textureFormat_ == TTextureFormat::tfNormalMap)
        return std::nullopt;
    if (prepared.BitmapWidth <= 0 || prepared.BitmapHeight <= 0) return TMipmapChain{};
    const int width = std::min(PowerOfTwoAtLeast(prepared.BitmapWidth), maxSize);
    const int height = std::min(PowerOfTwoAtLeast(prepared.BitmapHeight), maxSize);
    if (prepared.Levels.Empty() || prepared.Levels.Levels[0].Width != width ||
        prepared.Levels.Levels[0].Height != height)
        return std::nullopt;
    return std::move(prepared.Levels);
}

void TTexture::UploadImage(GLenum target)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const GLenum internalFormat = InternalFormat();
    const TPixelSettings settings = PixelSettings();
    std::optional<TMipmapChain> levels;
    if (target == GL_TEXTURE_2D) levels = TakePrepared(maxSize);
    if (levels && levels->Empty()) return;  // the name stays without an image
    if (levels) {
        CheckGLError();
    } else {
        const TBitmap32& source = image_->ImageBitmap(target);
        if (source.Empty()) return;
        // The pixel passes work on a copy; with none to make, the image's bitmap is used as it is.
        const bool passes = textureFormat_ == TTextureFormat::tfNormalMap ||
                            imageAlpha_ != TTextureImageAlpha::tiaDefault || imageBrightness_ != 1 ||
                            imageGamma_ != 1;
        TBitmap32 copy;
        if (passes) {
            copy.Assign(source);
            if (textureFormat_ == TTextureFormat::tfNormalMap)
                ToNormalMap(copy, normalMapScale_,
                            textureWrap_ == TTextureWrap::twBoth || textureWrap_ == TTextureWrap::twHorizontal,
                            textureWrap_ == TTextureWrap::twBoth || textureWrap_ == TTextureWrap::twVertical);
            ApplyPixelPasses(copy, settings);
        }
        const TBitmap32& bitmap = passes ? copy : source;
        CheckGLError();
        const int width = std::min(PowerOfTwoAtLeast(bitmap.Width), static_cast<int>(maxSize));
        const int height = std::min(PowerOfTwoAtLeast(bitmap.Height), static_cast<int>(maxSize));
        levels = UploadLevels(bitmap, width, height, settings.Mipmaps, false);
    }

    platform::StartupPhase uploading("textures: upload");
    // Every level is made here: the driver's own generator would cost a shader of its own at
    // its first use, and its levels are these to within one step of a channel.
    if (GLCapabilities().HasExtension("GL_SGIS_generate_mipmap") && target == GL_TEXTURE_2D)
        glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 0);
    for (size_t i = 0; i < levels->Levels.size(); ++i) {
        const TMipmapLevel& level = levels->Levels[i];
        glTexImage2D(target, static_cast<GLint>(i), static_cast<GLint>(internalFormat), level.Width, level.Height, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, levels->Level(i).data());
    }
    texWidth_ = levels->Levels[0].Width;
    texHeight_ = levels->Levels[0].Height;
    GLint memory = -1;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &memory);
    textureMemory_ = glGetError() == GL_NO_ERROR ? memory : -1;
    DrainGLErrors();
}

GLuint TTexture::EnsureTexture()
{
    if (handle_.Handle() == 0 || imageChanged_ || paramsChanged_) {
        if (handle_.Handle() == 0) handle_.AcquireName();
        Assert(handle_.Handle() != 0);
        GLenum target = image_->NativeTextureTarget();
        const bool cubeMaps = GLCapabilities().HasExtension("GL_ARB_texture_cube_map");
        if (target == GL_TEXTURE_CUBE_MAP && !cubeMaps) target = 0;
        if (target != 0) {
            glBindTexture(target, handle_.Handle());
            SetParameters(target);
        }
        imageChanged_ = paramsChanged_ = false;
        platform::StartupPhase phase("textures");
        if (target == GL_TEXTURE_2D) {
            UploadImage(GL_TEXTURE_2D);
        } else if (target == GL_TEXTURE_CUBE_MAP && static_cast<TCubeMapImage&>(*image_).Uploadable()) {
            for (GLenum face = 0; face < 6; ++face) UploadImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face);
        }
        image_->DropImageBitmap();
    }
    return handle_.Handle();
}

void TTexture::ReleaseTextures()
{
    handle_.ReleaseName();
    imageChanged_ = paramsChanged_ = true;
    textureMemory_ = -1;
}

}  // namespace sauno
