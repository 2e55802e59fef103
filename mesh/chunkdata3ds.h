// The data of one 3DS chunk, read at once and parsed with every read checked against its length,
// and the searches of the chunk tree that the readers of materials, meshes, lights and cameras
// share. Private to the reader: not installed.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/file3ds.h"

namespace sauno::chunks3ds {

inline constexpr uint16_t HeaderSize = 6;

// Throws the reader's error, naming the chunk and where it starts.
[[noreturn]] void Fail(const TChunk3DS& chunk, const std::string& what);

class ChunkData {
public:
    ChunkData(TStream& stream, const TChunk3DS& chunk, uint32_t length) : chunk_(chunk)
    {
        if (length > chunk.length - HeaderSize) Fail(chunk, "its data runs past the chunk's end");
        bytes_.resize(length);
        stream.Seek(chunk.position + HeaderSize);
        stream.ReadBuffer(bytes_);
    }
    // The whole body of a leaf, or the body up to its first sub-chunk for a container.
    ChunkData(TStream& stream, const TChunk3DS& chunk) : ChunkData(stream, chunk, chunk.length - HeaderSize) {}

    size_t Remaining() const { return bytes_.size() - pos_; }
    void Need(size_t count, const char* what)
    {
        if (count > Remaining()) Fail(chunk_, std::string(what) + " run past the chunk's end");
    }
    uint8_t U8()
    {
        Need(1, "values");
        return bytes_[pos_++];
    }
    uint16_t U16()
    {
        Need(2, "values");
        uint16_t v = static_cast<uint16_t>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t U32()
    {
        Need(4, "values");
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | bytes_[pos_ + static_cast<size_t>(i)];
        pos_ += 4;
        return v;
    }
    float F32() { return std::bit_cast<float>(U32()); }
    std::string String()
    {
        const auto begin = bytes_.begin() + static_cast<std::ptrdiff_t>(pos_);
        const auto zero = std::find(begin, bytes_.end(), uint8_t{0});
        if (zero == bytes_.end()) Fail(chunk_, "a string has no terminating zero");
        std::string text(begin, zero);
        pos_ += text.size() + 1;
        return text;
    }
    std::vector<uint8_t> Rest()
    {
        std::vector<uint8_t> rest(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), bytes_.end());
        pos_ = bytes_.size();
        return rest;
    }
    TColor3DS ByteColor()
    {
        TColor3DS c;
        c.r = U8() / 255.0f;
        c.g = U8() / 255.0f;
        c.b = U8() / 255.0f;
        return c;
    }
    TColor3DS FloatColor()
    {
        TColor3DS c;
        c.r = F32();
        c.g = F32();
        c.b = F32();
        return c;
    }

private:
    const TChunk3DS& chunk_;
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

const TChunk3DS* FindDepthFirst(const TChunk3DS& from, uint16_t id);
// The first chunk of `id` found depth first below `under`, and its later siblings of that ID.
std::vector<const TChunk3DS*> FindRun(const TChunk3DS& under, uint16_t id);
const TChunk3DS* DirectChild(const TChunk3DS& chunk, uint16_t id);
bool HasBelow(const TChunk3DS& chunk, uint16_t id);

}  // namespace sauno::chunks3ds
