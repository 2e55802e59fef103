// Writes the seed pictures and models of the fuzz targets (make_seeds.sh builds and runs it):
// JPEG files and their embedded form made by the tests' own encoder, 3DS files by the model
// writer the game's room is made with.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Writer3DS.h"
#include "jpeg_encoder.h"
#include "model_files.h"

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

// The embedded form of a picture: the class name with its length, then the class data.
std::vector<uint8_t> Embedded(const std::vector<uint8_t>& jpeg)
{
    const std::string name = "TJPEGImage";
    std::vector<uint8_t> out{uint8_t(name.size())};
    out.insert(out.end(), name.begin(), name.end());
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(jpeg.size() >> (8 * i)));
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: seed_files PICTURE-DIR MODEL-DIR\n");
        return 2;
    }
    const std::string pictures = argv[1], models = argv[2];
    using sauno::test::Rgb;
    const auto gradient = [](int x, int y) { return Rgb{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x * y)}; };
    const std::vector<uint8_t> colour = sauno::test::EncodeJPEG(16, 8, false, false, gradient, 75);
    Write(pictures + "/colour.jpg", colour);
    Write(pictures + "/grey_progressive.jpg", sauno::test::EncodeJPEG(8, 8, true, true, gradient, 50));
    Write(pictures + "/embedded.bin", Embedded(sauno::test::EncodeJPEG(4, 4, false, true, gradient, 90)));

    using namespace sauno::testing;
    Write(models + "/cube.3ds", File({Cube()}));
    sauno::model::Material wood{"wood", 180, 120, 60, "lauteet.jpg"};
    sauno::model::Material stone{"stone", 90, 90, 90, ""};
    Mesh second = Cube(1, "stone");
    second.name = "stones";
    Write(models + "/materials.3ds", File({Cube(3, "wood"), second}, {wood, stone}));
    return 0;
}
