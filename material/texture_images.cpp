// A texture's images: blank, picture, picture file and cube map, and the registry of image
// classes by name.
#include "material/texture.h"

#include <map>

#include "platform/exception.h"
#include "platform/startup_report.h"

namespace sauno {

// ---- Images -------------------------------------------------------------------------------

TTextureImage::TTextureImage(TTexture& owner) : TUpdateAbleObject(&owner), texture_(owner) {}

// The cached bitmap is dropped before the owning texture is told of the change, so the next
// ImageBitmap call rebuilds it from the image's current settings.
void TTextureImage::Invalidate()
{
    DropImageBitmap();
    texture_.NotifyImageChange();
}

// The target is not used, since a blank image has a single face; the bitmap stays cached while it
// is non-empty and is rebuilt from width_ and height_ once it has been emptied.
const TBitmap32& TBlankImage::ImageBitmap(GLenum)
{
    if (bitmap_.Empty()) bitmap_ = BlankBitmap32(width_, height_);
    return bitmap_;
}

void TBlankImage::SetWidth(int value)
{
    // An unchanged value returns early, so setting the same size neither drops the bitmap nor
    // notifies the texture.
    if (value == width_) return;
    width_ = value;
    Invalidate();
}

void TBlankImage::SetHeight(int value)
{
    if (value == height_) return;
    height_ = value;
    Invalidate();
}

void TBlankImage::Assign(const TTextureImage& other)
{
    // dynamic_cast on a reference throws std::bad_cast when other is not a TBlankImage, so Assign
    // accepts only images of this class.
    const auto& blank = dynamic_cast<const TBlankImage&>(other);
    width_ = blank.width_;
    height_ = blank.height_;
    Invalidate();
}

// PreparePicture runs before the conversion; TPicFileImage uses it to load its file only when
// pixels are first asked for.
const TBitmap32& TPictureImage::ImageBitmap(GLenum)
{
    if (bitmap_.Empty()) {
        // The phase object lives until the end of the block, so it covers both PreparePicture and
        // the conversion.
        platform::StartupPhase phase("textures: picture to RGBA");
        PreparePicture();
        bitmap_.Assign(&picture_);
    }
    return bitmap_;
}

void TPictureImage::Assign(const TTextureImage& other)
{
    picture_.Assign(dynamic_cast<const TPictureImage&>(other).picture_);
    Invalidate();
}

void TPictureImage::AssignGraphic(const TGraphic* graphic)
{
    picture_.Assign(graphic);
    Invalidate();
}

// Clearing loaded_ lets PreparePicture load the new file at the next ImageBitmap call.
void TPicFileImage::SetPictureFileName(const std::string& name)
{
    if (name == fileName_) return;
    fileName_ = name;
    loaded_ = false;
    Invalidate();
}

void TPicFileImage::Assign(const TTextureImage& other)
{
    const auto& file = dynamic_cast<const TPicFileImage&>(other);
    fileName_ = file.fileName_;
    // loaded_ is copied along with the name, so a picture that was copied in already loaded is not
    // read from the file again.
    loaded_ = file.loaded_;
    TPictureImage::Assign(other);
}

void TPicFileImage::AssignGraphic(const TGraphic* graphic)
{
    // A graphic assigned directly counts as loaded, so PreparePicture does not replace it with the
    // file's contents.
    loaded_ = true;
    TPictureImage::AssignGraphic(graphic);
}

void TPicFileImage::PreparePicture()
{
    // With no file name the picture is left as it is.
    if (loaded_ || fileName_.empty()) return;
    picture_.SetGraphic(LoadPictureFile(texture_.ResolvePictureFileName(fileName_)));
    loaded_ = true;
}

const TBitmap32& TCubeMapImage::ImageBitmap(GLenum target)
{
    // GL's six cube-map face targets are consecutive from GL_TEXTURE_CUBE_MAP_POSITIVE_X, so the
    // faces map to indices 0 to 5; any other target, such as GL_TEXTURE_2D, falls back to face 0.
    const int face = static_cast<int>(target) - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
    TBitmap32& bitmap = bitmaps_[static_cast<size_t>(face >= 0 && face < 6 ? face : 0)];
    if (bitmap.Empty()) bitmap.Assign(&pictures_[static_cast<size_t>(face >= 0 && face < 6 ? face : 0)]);
    return bitmap;
}

void TCubeMapImage::Assign(const TTextureImage& other)
{
    const auto& cube = dynamic_cast<const TCubeMapImage&>(other);
    for (size_t face = 0; face < pictures_.size(); ++face) pictures_[face].Assign(cube.pictures_[face]);
    Invalidate();
}

// Each of the six bitmaps is rebuilt from its picture the next time its face is asked for.
void TCubeMapImage::DropImageBitmap()
{
    for (auto& b : bitmaps_) b = TBitmap32{};
}

GLenum TCubeMapImage::NativeTextureTarget() const { return GL_TEXTURE_CUBE_MAP; }

bool TCubeMapImage::Uploadable() const
{
    // Face 0 must have a positive width, and every face must be square at that same size; six
    // 256x256 faces pass, while a single 256x128 face fails.
    const int size = pictures_[0].Width();
    return size > 0 && std::all_of(pictures_.begin(), pictures_.end(), [size](const TPicture& p) {
        return p.Width() == size && p.Height() == size;
    });
}

namespace {

// The function-local static is built on first use, so the built-in classes exist before any
// registration; std::less<> lets find take a string_view without building a std::string.
std::map<std::string, TTextureImageFactory, std::less<>>& ImageClasses()
{
    static std::map<std::string, TTextureImageFactory, std::less<>> classes = {
        {"TBlankImage", [](TTexture& t) { return std::make_unique<TBlankImage>(t); }},
        {"TPersistentImage", [](TTexture& t) { return std::make_unique<TPersistentImage>(t); }},
        {"TPicFileImage", [](TTexture& t) { return std::make_unique<TPicFileImage>(t); }},
        {"TCubeMapImage", [](TTexture& t) { return std::make_unique<TCubeMapImage>(t); }},
    };
    return classes;
}

}  // namespace

void RegisterTextureImageClass(std::string_view className, TTextureImageFactory factory)
{
    // operator[] inserts a new name or replaces the factory of one already registered.
    ImageClasses()[std::string(className)] = std::move(factory);
}

std::unique_ptr<TTextureImage> CreateTextureImage(std::string_view className, TTexture& owner)
{
    auto it = ImageClasses().find(className);
    // An unknown class name gives nullptr rather than throwing.
    return it == ImageClasses().end() ? nullptr : it->second(owner);
}

}  // namespace sauno
