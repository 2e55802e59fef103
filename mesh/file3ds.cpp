// The 3DS chunk tree: reading it from a stream with every length checked, and resolving the
// key frames' references.
#include "mesh/file3ds.h"

#include <cstring>
#include <new>

#include "mesh/chunkdata3ds.h"

namespace sauno {

namespace {

// Deeper nesting than any real file has; it bounds the recursion on a damaged one.
constexpr int MaxChunkDepth = 32;

// Only these root IDs are parsed into a tree. LoadFromStream keeps any other root as a childless
// chunk and raises no error.
bool IsAcceptedRoot(uint16_t id) { return id == 0x4D4D || id == 0xC23D || id == 0x3DAA; }

// Containers: a chunk whose data part is followed by sub-chunks. Every other ID is a leaf whose
// whole body is data.
bool IsPureContainer(uint16_t id)
{
    switch (id) {
        case 0x1200: case 0x2100: case 0x2D2D: case 0x2D3D: case 0x3000: case 0x3D3D: case 0x3DAA:
        case 0x3DFF: case 0x4100: case 0x4D4D: case 0xC23D: case 0x8000: case 0x8001: case 0xA010:
        case 0xA020: case 0xA030: case 0xA040: case 0xA041: case 0xA042: case 0xA050: case 0xA052:
        case 0xA053: case 0xA084: case 0xA200: case 0xA204: case 0xA210: case 0xA220: case 0xA230:
        case 0xA33A: case 0xA33C: case 0xA33D: case 0xA33E: case 0xA340: case 0xA342: case 0xA344:
        case 0xA346: case 0xA348: case 0xA34A: case 0xA34C: case 0xAFFF:
            return true;
        default: return id >= 0xB000 && id <= 0xB007;
    }
}

// The fixed data-part length of a container with data, or -1.
int FixedDataLength(uint16_t id)
{
    // DataPartLength checks this table before the container test. HasSubChunks treats every ID
    // listed here as having sub-chunks after its data part. For example, for 0x0011 the sub-chunks
    // start 6 + 3 bytes into the chunk.
    switch (id) {
        case 0x0030: case 0x1420: case 0x1430: case 0xB030: return 2;
        case 0x0011: return 3;
        case 0x0002: case 0x0031: case 0x0100: case 0x1300: case 0x1400: case 0x1410: case 0x3D3E:
        case 0xB009: case 0xB015: case 0xD000: return 4;
        case 0xB008: return 8;
        case 0x4641: return 10;
        case 0x0010: case 0x1500: case 0x4600: case 0xA310: case 0xB013: return 12;
        case 0x7001: return 14;
        case 0x2200: case 0x2300: case 0x2302: case 0x3010: case 0x3020: case 0x3030: case 0x3040:
        case 0x3050: case 0x3060: return 16;
        case 0x4610: return 20;
        case 0xB014: return 24;
        case 0x3070: return 28;
        case 0x4700: return 32;
        case 0x4160: return 48;
        default: return -1;
    }
}

// For these IDs the data part is one zero-ended string. DataPartLength finds its length by
// scanning the body.
bool StartsWithString(uint16_t id)
{
    switch (id) {
        case 0x1100: case 0x3080: case 0x4000: case 0x4181: case 0xA000: case 0xA300: case 0xB011: return true;
        default: return false;
    }
}

}  // namespace

using namespace chunks3ds;

// ---- The chunk tree -----------------------------------------------------------------------

TFile3DS::~TFile3DS() = default;

// Resetting each "listed" flag makes the material, mesh and light lists rebuild lazily from the
// next tree. Dropping the stream pointer stops later reads from the old stream.
void TFile3DS::Clear()
{
    root_.reset();
    materials_.clear();
    materialsListed_ = false;
    meshObjects_.clear();
    meshesListed_ = false;
    lightsListed_ = false;
    omniLights_.clear();
    spotLights_.clear();
    cameras_.clear();
    keyFrameNodes_.clear();
    stream_ = nullptr;
}

// Keeps the stream by pointer. Lazy lookups such as BuildMaterialList seek in it later, so it must
// stay alive until the next load or Clear.
void TFile3DS::LoadFromStream(TStream& stream)
{
    Clear();
    stream_ = &stream;
    try {
        // Always reads the root header from offset 0, whatever the stream's current position.
        stream.Seek(0);
        auto root = std::make_unique<TChunk3DS>();
        root->id = stream.ReadU16();
        root->length = stream.ReadU32();
        if (!IsAcceptedRoot(root->id)) {
            root_ = std::move(root);
            return;
        }
        if (root->length < HeaderSize) Fail(*root, "its length is smaller than its header");
        // The root starts at offset 0, so its length is its end, and that end must lie within the
        // stream.
        if (root->length > stream.Size()) throw EReadError();
        ReadChildren(*root, 0);
        // The root is stored before ResolveKeyFrames runs, because that method searches through
        // root_.
        root_ = std::move(root);
        ResolveKeyFrames();
    } catch (const std::bad_alloc&) {
        Clear();
        throw E3DSError(msg3ds::OutOfMemory);
    } catch (...) {
        Clear();
        throw;
    }
}

// The order of checks matters: first a fixed length, then zero for a pure container, then lengths
// computed from the body. For example, 0x4120 with a count of 3 gives 2 + 3 * 8 = 26 bytes.
uint32_t TFile3DS::DataPartLength(const TChunk3DS& chunk)
{
    const int fixed = FixedDataLength(chunk.id);
    if (fixed >= 0) return static_cast<uint32_t>(fixed);
    if (IsPureContainer(chunk.id)) return 0;
    TStream& s = *stream_;
    const uint32_t body = chunk.length - HeaderSize;
    s.Seek(chunk.position + HeaderSize);
    // The length of a zero-ended string starting `offset` bytes into the body.
    auto stringLength = [&](uint32_t offset) -> uint32_t {
        s.Seek(chunk.position + HeaderSize + offset);
        for (uint32_t n = offset; n < body; ++n)
            if (s.ReadU8() == 0) return n - offset + 1;
        Fail(chunk, "a string has no terminating zero");
    };
    switch (chunk.id) {
        case 0x4120: {
            if (body < 2) Fail(chunk, "its length is smaller than its data part");
            // A count in the first two bytes is followed by that many 8-byte entries. ReadChildren
            // rejects the result if it exceeds the body.
            return 2 + 8u * s.ReadU16();
        }
        case 0xB00A: {
            if (body < 2) Fail(chunk, "its length is smaller than its data part");
            // The data part is a 2-byte value, then a string, then 4 more bytes.
            return 2 + stringLength(2) + 4;
        }
        // The data part is a string followed by 6 bytes. ResolveKeyFrames reads those 6 bytes as
        // three 16-bit values.
        case 0xB010: return stringLength(0) + 6;
        default:
            if (StartsWithString(chunk.id)) return stringLength(0);
            return body;  // a leaf
    }
}

// Mirrors the cases DataPartLength handles. Only these IDs are ever descended into.
static bool HasSubChunks(uint16_t id)
{
    return IsPureContainer(id) || FixedDataLength(id) >= 0 || StartsWithString(id) || id == 0x4120 || id == 0xB00A ||
           id == 0xB010;
}

// Reads the header at the stream's current position. The caller must have seeked there.
std::unique_ptr<TChunk3DS> TFile3DS::ReadChunk(uint32_t parentEnd, int depth)
{
    TStream& s = *stream_;
    auto chunk = std::make_unique<TChunk3DS>();
    chunk->position = static_cast<uint32_t>(s.Position());
    chunk->id = s.ReadU16();
    chunk->length = s.ReadU32();
    if (chunk->length < HeaderSize) Fail(*chunk, "its length " + std::to_string(chunk->length) + " is smaller than its header");
    // The subtraction stays positive because readAll only reads at positions below the parent's
    // end. Example: a parent ending at 100 and a chunk at 90 with length 12 gives 12 > 10, which
    // fails.
    if (chunk->length > parentEnd - chunk->position)
        Fail(*chunk, "its length " + std::to_string(chunk->length) + " runs past its parent's end at offset " +
                         std::to_string(parentEnd));
    ReadChildren(*chunk, depth);
    return chunk;
}

void TFile3DS::ReadChildren(TChunk3DS& chunk, int depth)
{
    if (!HasSubChunks(chunk.id)) return;
    // The depth is checked before anything is read, which bounds the recursion.
    if (depth >= MaxChunkDepth) Fail(chunk, "chunks are nested more than " + std::to_string(MaxChunkDepth) + " deep");
    const uint32_t data = DataPartLength(chunk);
    if (data > chunk.length - HeaderSize) Fail(chunk, "its length " + std::to_string(chunk.length) +
                                                          " is smaller than its data part");
    // These entries are scanned item by item from the start of the body, and bad items end the
    // scan instead of failing.
    if (chunk.id == 0x8001) {
        ReadExtensionEntry(chunk, depth);
        return;
    }
    // Sub-chunks start after the data part, and each one starts where the previous ended. The seek
    // is needed because DataPartLength and nested reads move the stream. Every length is at least
    // 6, so the loop always advances.
    auto readAll = [&] {
        uint32_t position = chunk.position + HeaderSize + data;
        while (position < chunk.End()) {
            stream_->Seek(position);
            chunk.children.push_back(ReadChunk(chunk.End(), depth + 1));
            position = chunk.children.back()->End();
        }
    };
    if (chunk.id != 0xB000) {
        readAll();
        return;
    }
    // Nothing here animates a model: a damaged keyframe section is dropped, the model is kept.
    try {
        readAll();
    } catch (const E3DSError&) {
        chunk.children.clear();
    }
}

void TFile3DS::ReadExtensionEntry(TChunk3DS& entry, int depth)
{
    TStream& s = *stream_;
    uint32_t position = entry.position + HeaderSize;
    while (position < entry.End()) {
        // Fewer than a header's bytes left ends the entry without error.
        if (entry.End() - position < HeaderSize) return;
        s.Seek(position);
        const uint16_t id = s.ReadU16();
        const uint32_t length = s.ReadU32();
        // Anything but an extension item, or an item that does not fit, ends the entry here.
        if (id < 0x8002 || id > 0x800F || length < HeaderSize || length > entry.End() - position) return;
        auto item = std::make_unique<TChunk3DS>();
        item->id = id;
        item->length = length;
        item->position = position;
        // Errors inside an item's own sub-chunks still throw. Only a bad item header ends the
        // entry quietly.
        ReadChildren(*item, depth + 1);
        entry.children.push_back(std::move(item));
        position += length;
    }
}

// Collects the section's node chunks. A node's tag defaults to its index among the collected
// nodes, and a parent of 0xFFFF means it has none.
void TFile3DS::ResolveKeyFrames()
{
    const TChunk3DS* section = FindDepthFirst(*root_, 0xB000);
    if (!section) return;
    struct Node {
        uint16_t tag;
        std::string name;
        uint16_t parent;
    };
    std::vector<Node> nodes;
    for (const auto& child : section->children) {
        if (child->id < 0xB002 || child->id > 0xB007) continue;
        Node node{static_cast<uint16_t>(nodes.size()), "", 0xFFFF};
        if (const TChunk3DS* tag = DirectChild(*child, 0xB030)) node.tag = ChunkData(*stream_, *tag, 2).U16();
        if (const TChunk3DS* header = DirectChild(*child, 0xB010)) {
            ChunkData d(*stream_, *header);
            node.name = d.String();
            // Skips two 16-bit values. The third value is the parent's tag.
            d.U16();
            d.U16();
            node.parent = d.U16();
        }
        nodes.push_back(std::move(node));
    }
    // Matches each parent tag against every node, which is quadratic in the node count. If several
    // nodes share a tag, the last one wins. A parent with no match leaves parentName empty.
    for (const Node& node : nodes) {
        TKFNode3DS resolved{node.tag, node.name, ""};
        for (const Node& other : nodes)
            if (node.parent != 0xFFFF && other.tag == node.parent) resolved.parentName = other.name;
        keyFrameNodes_.push_back(std::move(resolved));
    }
}

}  // namespace sauno
