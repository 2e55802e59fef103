// The materials of a 3DS file: their list, looked up by index or by name, and decoding one.
#include "mesh/file3ds.h"

#include "mesh/chunkdata3ds.h"

namespace sauno {

using namespace chunks3ds;

// Compares ASCII letters without regard to case, so "Wood" equals "WOOD". Other bytes must match
// exactly, and strings of different lengths never match.
bool SameTextAscii(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// ---- Materials ----------------------------------------------------------------------------

void TFile3DS::BuildMaterialList()
{
    // Throws when no tree is loaded. After that, the list is built once per load, because Clear
    // resets materialsListed_.
    if (!root_) throw E3DSError(msg3ds::NoDatabase);
    if (materialsListed_) return;
    const TChunk3DS* container = FindDepthFirst(*root_, 0x3D3D);
    // The second container ID is searched only when the first is absent.
    if (!container) container = FindDepthFirst(*root_, 0x3DAA);
    std::vector<MaterialEntry> entries;
    if (container)
        for (const TChunk3DS* entry : FindRun(*container, 0xAFFF)) {
            MaterialEntry e;
            e.chunk = entry;
            // An entry without a name chunk keeps an empty name.
            if (const TChunk3DS* name = DirectChild(*entry, 0xA000)) e.name = ChunkData(*stream_, *name).String();
            entries.push_back(std::move(e));
        }
    // The list is assigned only after every name has been read. A failure leaves the list unbuilt,
    // so the next call retries.
    materials_ = std::move(entries);
    materialsListed_ = true;
}

int TFile3DS::MaterialCount()
{
    BuildMaterialList();
    return static_cast<int>(materials_.size());
}

// Decodes an entry on first access and caches it. The reference stays valid until the next load or
// Clear.
TMaterial3DS& TFile3DS::Material(int index)
{
    BuildMaterialList();
    if (index < 0 || index >= static_cast<int>(materials_.size()))
        throw E3DSError("Invalid index " + std::to_string(index) + ".");
    MaterialEntry& entry = materials_[static_cast<size_t>(index)];
    // If decoding throws, the entry stays undecoded, and the next call tries again.
    if (!entry.decoded) {
        try {
            entry.decoded = std::make_unique<TMaterial3DS>(DecodeMaterial(*entry.chunk));
        } catch (const std::bad_alloc&) {
            throw E3DSError(msg3ds::OutOfMemory);
        }
    }
    return *entry.decoded;
}

// Decodes materials in order until one matches, so a material that fails to decode throws instead
// of being skipped. Returns the first match, or nullptr.
TMaterial3DS* TFile3DS::MaterialByName(const std::string& name)
{
    for (int i = 0; i < MaterialCount(); ++i) {
        TMaterial3DS& m = Material(i);
        if (SameTextAscii(m.name, name)) return &m;
    }
    return nullptr;
}

namespace {

// These are the child IDs DecodeMaterial accepts. The default branch adds the even IDs from 0xA340
// to 0xA34C, so 0xA342 passes and 0xA343 does not.
bool IsRecognisedMaterialChunk(uint16_t id)
{
    switch (id) {
        case 0xA000: case 0xA010: case 0xA020: case 0xA030: case 0xA040: case 0xA041: case 0xA050: case 0xA052:
        case 0xA053: case 0xA080: case 0xA081: case 0xA083: case 0xA084: case 0xA085: case 0xA087: case 0xA088:
        case 0xA08A: case 0xA08C: case 0xA08E: case 0xA100: case 0xA200: case 0xA204: case 0xA210: case 0xA220:
        case 0xA230: case 0xA240: case 0xA250: case 0xA310: case 0xA320: case 0xA321: case 0xA322: case 0xA324:
        case 0xA325: case 0xA326: case 0xA328: case 0xA32A: case 0xA32C: case 0xA32E: case 0xA330: case 0xA332:
        case 0xA334: case 0xA336: case 0xA338: case 0xA33A: case 0xA33C: case 0xA33D: case 0xA33E:
            return true;
        default: return id >= 0xA340 && id <= 0xA34C && id % 2 == 0;
    }
}

}  // namespace

// Reads children in file order, so a later chunk of the same ID overwrites an earlier one.
TMaterial3DS TFile3DS::DecodeMaterial(const TChunk3DS& entry)
{
    TStream& s = *stream_;
    TMaterial3DS m;
    // Searches depth first inside the container and takes the first chunk of each kind. With none
    // present, the default TColor3DS is returned.
    auto colour = [&](const TChunk3DS& container) {
        TColor3DS c;
        // Later kinds win: linear bytes over floats over bytes.
        if (const TChunk3DS* b = FindDepthFirst(container, 0x0011)) c = ChunkData(s, *b, 3).ByteColor();
        if (const TChunk3DS* f = FindDepthFirst(container, 0x0010)) c = ChunkData(s, *f, 12).FloatColor();
        // The chunk is read at its full length, but only its first three bytes are used. A shorter
        // body fails.
        if (const TChunk3DS* l = FindDepthFirst(container, 0x0012)) c = ChunkData(s, *l).ByteColor();
        return c;
    };
    auto percent = [&](const TChunk3DS& container) -> float {
        // The 16-bit form is signed hundredths. For example, 75 gives 0.75, and 65486 becomes -50,
        // which gives -0.5.
        if (const TChunk3DS* p = FindDepthFirst(container, 0x0030))
            return static_cast<int16_t>(ChunkData(s, *p, 2).U16()) / 100.0f;
        if (const TChunk3DS* p = FindDepthFirst(container, 0x0031)) return ChunkData(s, *p, 4).F32();
        // Returns 0 when neither percentage form is present.
        return 0;
    };
    // Walks only the map's direct children and ignores IDs it does not know.
    auto map = [&](const TChunk3DS& container) {
        TBitmap3DS b;
        for (const auto& c : container.children) {
            switch (c->id) {
                case 0xA300: b.name = ChunkData(s, *c).String(); break;
                case 0xA351: b.tiling = ChunkData(s, *c).U16(); break;
                case 0xA353: b.blur = ChunkData(s, *c).F32(); break;
                case 0xA354: b.uScale = ChunkData(s, *c).F32(); break;
                case 0xA356: b.vScale = ChunkData(s, *c).F32(); break;
                case 0xA358: b.uOffset = ChunkData(s, *c).F32(); break;
                case 0xA35A: b.vOffset = ChunkData(s, *c).F32(); break;
                case 0xA35C: b.angle = ChunkData(s, *c).F32(); break;
                case 0xA360: b.tint1 = ChunkData(s, *c).ByteColor(); break;
                case 0xA362: b.tint2 = ChunkData(s, *c).ByteColor(); break;
                case 0xA364: b.tintR = ChunkData(s, *c).ByteColor(); break;
                case 0xA366: b.tintG = ChunkData(s, *c).ByteColor(); break;
                case 0xA368: b.tintB = ChunkData(s, *c).ByteColor(); break;
                // Calls percent on the whole container, so the value comes from the first
                // percentage chunk found there, which is not necessarily `c`.
                case 0x0030: case 0x0031: b.percent = percent(container); break;
                default: break;
            }
        }
        return b;
    };
    for (const auto& c : entry.children) {
        const uint16_t id = c->id;
        // These IDs are skipped before validation, so they never raise an error.
        if ((id >= 0x8000 && id <= 0x80FF) || id == 0xA042 || id == 0xA082) continue;
        // Any other ID aborts the whole material with InvalidChunk.
        if (!IsRecognisedMaterialChunk(id)) throw E3DSError(msg3ds::InvalidChunk);
        switch (id) {
            case 0xA000: m.name = ChunkData(s, *c).String(); break;
            case 0xA010: m.ambient = colour(*c); break;
            case 0xA020: m.diffuse = colour(*c); break;
            case 0xA030: m.specular = colour(*c); break;
            case 0xA040: m.shininess = percent(*c); break;
            case 0xA041: m.shinStrength = percent(*c); break;
            case 0xA050: m.transparency = percent(*c); break;
            case 0xA052: m.transFalloff = percent(*c); break;
            case 0xA053: m.reflectBlur = percent(*c); break;
            case 0xA084: m.selfIllum = percent(*c); break;
            // Flags like this are set by the chunk's presence alone; its body is not read.
            case 0xA080: m.selfIllumFlag = true; break;
            case 0xA081: m.twoSided = true; break;
            case 0xA083: m.additive = true; break;
            case 0xA085: m.useWire = true; break;
            case 0xA087: m.wireSize = ChunkData(s, *c).F32(); break;
            case 0xA088: m.faceMap = true; break;
            case 0xA08C: m.soften = true; break;
            case 0xA08E: m.useWireAbs = true; break;
            case 0xA100: m.shading = ChunkData(s, *c).U16(); break;
            case 0xA240: m.useFall = true; break;
            case 0xA250: m.useBlur = true; break;
            case 0xA200: m.texture = map(*c); break;
            case 0xA33A: m.texture2 = map(*c); break;
            case 0xA210: m.opacity = map(*c); break;
            case 0xA230: m.bump = map(*c); break;
            case 0xA204: m.specMap = map(*c); break;
            case 0xA33C: m.shinMap = map(*c); break;
            case 0xA33D: m.illumMap = map(*c); break;
            case 0xA220: m.reflect = map(*c); break;
            case 0xA33E: m.textureMask = map(*c); break;
            case 0xA340: m.texture2Mask = map(*c); break;
            case 0xA342: m.opacityMask = map(*c); break;
            case 0xA344: m.bumpMask = map(*c); break;
            case 0xA346: m.shinMask = map(*c); break;
            case 0xA348: m.specMask = map(*c); break;
            case 0xA34A: m.illumMask = map(*c); break;
            case 0xA34C: m.reflectMask = map(*c); break;
            case 0xA310: {
                // Reads 12 bytes: 1 + 1 + 2 + 4 + 4.
                ChunkData d(s, *c, 12);
                m.acubicShadeLevel = d.U8();
                m.acubicAntiAlias = d.U8();
                m.acubicFlags = d.U16();
                m.acubicSize = d.U32();
                m.acubicFrameInterval = d.U32();
                break;
            }
            // For example, 0xA08A passes validation but sets nothing.
            default: break;  // recognised, not kept
        }
    }
    return m;
}

}  // namespace sauno
