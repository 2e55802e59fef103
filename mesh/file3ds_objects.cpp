// The named objects of a 3DS file: decoding its meshes, lights and cameras.
#include "mesh/file3ds.h"

#include <algorithm>
#include <cstring>

#include "mesh/chunkdata3ds.h"

namespace sauno {

using namespace chunks3ds;

// ---- Meshes -------------------------------------------------------------------------------

void TFile3DS::BuildMeshList()
{
    // Without a parsed chunk tree there is nothing to list, so this throws before the cache flag
    // is even looked at.
    if (!root_) throw E3DSError(msg3ds::NoDatabase);
    // The list is built once; every later MeshCount and Mesh call reuses the stored chunk
    // pointers, which point into the tree under root_.
    if (meshesListed_) return;
    meshObjects_.clear();
    // Mesh objects are the 0x4000 chunks of the run inside the first 0x3D3D chunk a depth-first
    // search reaches. An object counts only when a 0x4100 chunk lies somewhere beneath it, which
    // keeps lights and cameras out. Without a 0x3D3D chunk the list stays empty but is still
    // marked built.
    if (const TChunk3DS* container = FindDepthFirst(*root_, 0x3D3D))
        for (const TChunk3DS* object : FindRun(*container, 0x4000))
            if (HasBelow(*object, 0x4100)) meshObjects_.push_back(object);
    meshesListed_ = true;
}

int TFile3DS::MeshCount()
{
    // The count is of listed objects, so it matches the index range that Mesh accepts: 0 to count
    // minus 1.
    BuildMeshList();
    return static_cast<int>(meshObjects_.size());
}

TMesh3DS TFile3DS::Mesh(int index)
{
    BuildMeshList();
    // Only two root chunk ids are accepted for decoding a mesh; any other root gives WrongDatabase
    // even though the listing itself succeeded.
    if (root_->id != 0x4D4D && root_->id != 0xC23D) throw E3DSError(msg3ds::WrongDatabase);
    if (index < 0 || index >= static_cast<int>(meshObjects_.size()))
        throw E3DSError("Invalid index " + std::to_string(index) + ".");
    const TChunk3DS& object = *meshObjects_[static_cast<size_t>(index)];
    // The listing accepted a 0x4100 chunk at any depth, but decoding needs it as a direct child,
    // so an object holding it deeper down fails here with WrongObject.
    const TChunk3DS* triMesh = DirectChild(object, 0x4100);
    if (!triMesh) throw E3DSError(msg3ds::WrongObject);
    TStream& s = *stream_;
    // Everything is decoded into a local mesh that is returned only after the checks at the end,
    // so a caller never receives a mesh that has not been checked.
    try {
        TMesh3DS mesh;
        mesh.position = object.position;
        // The name is read only from the object's own data part, limited by DataPartLength, so the
        // read cannot run into the child chunks that follow it.
        mesh.name = ChunkData(s, object, DataPartLength(object)).String();
        // The object's flag chunks are known by their id alone: each one's presence sets its field
        // and no data is read from it; unknown ids are skipped.
        for (const auto& flag : object.children) {
            switch (flag->id) {
                case 0x4010: mesh.isHidden = true; break;
                case 0x4011: mesh.isVisLofter = true; break;
                case 0x4012: mesh.isNoCast = true; break;
                case 0x4013: mesh.isMatte = true; break;
                case 0x4014: mesh.isFast = true; break;
                case 0x4015: mesh.isProcedural = true; break;
                case 0x4016: mesh.isFrozen = true; break;
                case 0x4017: mesh.isNoRcvShad = true; break;
                default: break;
            }
        }
        // These remember which chunk supplied faces, smoothing and texture coordinates, so the
        // checks below can name the chunk at fault.
        const TChunk3DS* faceChunk = nullptr;
        const TChunk3DS* smoothChunk = nullptr;
        const TChunk3DS* texChunk = nullptr;
        std::vector<const TChunk3DS*> groupChunks;
        for (const auto& c : triMesh->children) {
            switch (c->id) {
                case 0x4110: {
                    ChunkData d(s, *c);
                    mesh.nVertices = d.U16();
                    // Each vertex is three F32 reads, 12 bytes, and the byte count is asked for
                    // before resizing; for example, 100 vertices need 1200 bytes.
                    d.Need(12u * mesh.nVertices, "vertices");
                    mesh.vertexArray.resize(mesh.nVertices);
                    for (TPoint3DS& p : mesh.vertexArray) p = {d.F32(), d.F32(), d.F32()};
                    break;
                }
                case 0x4111: {
                    ChunkData d(s, *c);
                    mesh.nVFlags = d.U16();
                    d.Need(2u * mesh.nVFlags, "vertex flags");
                    mesh.vFlagArray.resize(mesh.nVFlags);
                    for (uint16_t& f : mesh.vFlagArray) f = d.U16();
                    break;
                }
                case 0x4120: {
                    faceChunk = c.get();
                    // Face data is limited to the data part, because the material-group, smoothing
                    // and box-map chunks follow as children of this same chunk.
                    ChunkData d(s, *c, DataPartLength(*c));
                    mesh.nFaces = d.U16();
                    mesh.faceArray.resize(mesh.nFaces);
                    // Each face is four U16 reads; only the first three, a, b and c, are checked
                    // against the vertex count below.
                    for (TFace3DS& f : mesh.faceArray) f = {d.U16(), d.U16(), d.U16(), d.U16()};
                    // Each 0x4130 chunk of the run under this face chunk becomes one material
                    // group, in order, so groupChunks[g] stays the chunk of matArray[g].
                    groupChunks = FindRun(*c, 0x4130);
                    smoothChunk = DirectChild(*c, 0x4150);
                    mesh.matArray.clear();
                    for (const TChunk3DS* g : groupChunks) {
                        ChunkData gd(s, *g);
                        TObjMat3DS group;
                        group.name = gd.String();
                        group.nFaces = gd.U16();
                        gd.Need(2u * group.nFaces, "face indices");
                        group.faceIndex.resize(group.nFaces);
                        for (uint16_t& f : group.faceIndex) f = gd.U16();
                        mesh.matArray.push_back(std::move(group));
                    }
                    // The count field is 16-bit, so more than 65535 groups would be recorded as
                    // 65535 while matArray keeps them all.
                    mesh.nMats = static_cast<uint16_t>(std::min<size_t>(mesh.matArray.size(), 0xFFFF));
                    mesh.smoothArray.clear();
                    if (smoothChunk) {
                        ChunkData sd(s, *smoothChunk);
                        // There is one 32-bit mask per four remaining bytes, and a trailing
                        // partial mask is dropped; for example, 10 bytes give 2 masks.
                        mesh.smoothArray.resize(sd.Remaining() / 4);
                        for (uint32_t& g : mesh.smoothArray) g = sd.U32();
                    }
                    mesh.useBoxMap = false;
                    if (const TChunk3DS* box = DirectChild(*c, 0x4190)) {
                        ChunkData bd(s, *box);
                        // One string is read for each slot of boxMap, in slot order, and useBoxMap
                        // is set only after all of them were read.
                        for (std::string& name : mesh.boxMap) name = bd.String();
                        mesh.useBoxMap = true;
                    }
                    break;
                }
                case 0x4140: {
                    texChunk = c.get();
                    ChunkData d(s, *c);
                    mesh.nTextVerts = d.U16();
                    d.Need(8u * mesh.nTextVerts, "texture coordinates");
                    mesh.textArray.resize(mesh.nTextVerts);
                    for (TTexVert3DS& t : mesh.textArray) t = {d.F32(), d.F32()};
                    break;
                }
                case 0x4160: {
                    // Exactly 48 bytes are read: twelve F32 values fill locMatrix in order.
                    ChunkData d(s, *c, 48);
                    for (float& f : mesh.locMatrix) f = d.F32();
                    break;
                }
                case 0x4165: mesh.meshColor = ChunkData(s, *c).U8(); break;
                case 0x4170: {
                    ChunkData d(s, *c);
                    mesh.useMapInfo = true;
                    TMapInfo3DS& m = mesh.map;
                    m.type = d.U16();
                    // The read order follows the file: type, then tileX, tileY, posX, posY, posZ
                    // and scale, then the matrix, then plane width, plane height and cylinder
                    // height.
                    for (float* f : {&m.tileX, &m.tileY, &m.posX, &m.posY, &m.posZ, &m.scale}) *f = d.F32();
                    for (float& f : m.matrix) f = d.F32();
                    m.planeWidth = d.F32();
                    m.planeHeight = d.F32();
                    m.cylinderHeight = d.F32();
                    break;
                }
                // As with the object name, only the data part is read; finding this chunk also
                // marks the mesh procedural.
                case 0x4181: mesh.procName = ChunkData(s, *c, DataPartLength(*c)).String(); mesh.procedural = true; break;
                case 0x4182: {
                    // The procedural data is kept as raw bytes, and procSize is their count.
                    mesh.procData = ChunkData(s, *c).Rest();
                    mesh.procSize = static_cast<uint32_t>(mesh.procData.size());
                    break;
                }
                default: break;
            }
        }
        // Everything below indexes something else: check it all before anyone uses it.
        for (size_t i = 0; i < mesh.faceArray.size(); ++i) {
            const TFace3DS& f = mesh.faceArray[i];
            // Only the largest of the three indices needs checking; for example, a face (3, 7, 5)
            // in a mesh of 6 vertices fails on vertex 7.
            const uint16_t worst = std::max({f.a, f.b, f.c});
            if (worst >= mesh.nVertices)
                Fail(*faceChunk, "face " + std::to_string(i) + " refers to vertex " + std::to_string(worst) +
                                     " of a mesh with " + std::to_string(mesh.nVertices) + " vertices");
        }
        // Group face indices must point into faceArray; because matArray and groupChunks run in
        // parallel, the report names the right chunk.
        for (size_t g = 0; g < mesh.matArray.size(); ++g)
            for (uint16_t f : mesh.matArray[g].faceIndex)
                if (f >= mesh.nFaces)
                    Fail(*groupChunks[g], "material group \"" + mesh.matArray[g].name + "\" refers to face " +
                                              std::to_string(f) + " of " + std::to_string(mesh.nFaces));
        // Fewer masks than faces fails, while more are accepted. A mesh without a smoothing chunk
        // is not checked and keeps an empty smoothArray.
        if (smoothChunk && mesh.smoothArray.size() < mesh.nFaces)
            Fail(*smoothChunk, "it holds " + std::to_string(mesh.smoothArray.size()) + " smoothing masks for " +
                                   std::to_string(mesh.nFaces) + " faces");
        // A mesh with no texture coordinates passes; one with some must have at least one per
        // vertex. For example, 40 coordinates for 50 vertices fail and 60 pass.
        if (texChunk && mesh.nTextVerts > 0 && mesh.nTextVerts < mesh.nVertices)
            Fail(*texChunk, "it holds " + std::to_string(mesh.nTextVerts) + " texture coordinates for " +
                                std::to_string(mesh.nVertices) + " vertices");
        return mesh;
    } catch (const std::bad_alloc&) {
        // Allocation failures from the resizes, such as one caused by a large count, surface as
        // OutOfMemory instead of std::bad_alloc.
        throw E3DSError(msg3ds::OutOfMemory);
    }
}

// ---- Lights and cameras -------------------------------------------------------------------

void TFile3DS::BuildLightsAndCameras()
{
    // Like the mesh listing, this needs a parsed tree and searches only once; the flag is set only
    // at the very end.
    if (!root_) throw E3DSError(msg3ds::NoDatabase);
    if (lightsListed_) return;
    // A root with id 0x3DAA is refused for lights and cameras.
    if (root_->id == 0x3DAA) throw E3DSError(msg3ds::WrongDatabase);
    // Results collect in locals and reach the members only after a full pass. A throw therefore
    // leaves the previous lists and an unset flag, and the next call searches again.
    std::vector<TLight3DS> omni, spot;
    std::vector<TCamera3DS> cameras;
    try {
        if (const TChunk3DS* container = FindDepthFirst(*root_, 0x3D3D))
            for (const TChunk3DS* object : FindRun(*container, 0x4000)) {
                // One object can carry both a light and a camera chunk; each is decoded on its
                // own.
                if (const TChunk3DS* light = DirectChild(*object, 0x4600)) {
                    // The decoded spot field sorts the light into the spot or the omni list, and
                    // each list keeps file order.
                    TLight3DS decoded = DecodeLight(*object, *light);
                    (decoded.spot ? spot : omni).push_back(std::move(decoded));
                }
                if (const TChunk3DS* camera = DirectChild(*object, 0x4700))
                    cameras.push_back(DecodeCamera(*object, *camera));
            }
    } catch (const std::bad_alloc&) {
        throw E3DSError(msg3ds::OutOfMemory);
    }
    omniLights_ = std::move(omni);
    spotLights_ = std::move(spot);
    cameras_ = std::move(cameras);
    lightsListed_ = true;
}

const std::vector<TLight3DS>& TFile3DS::OmniLights()
{
    // Each accessor builds the lists on first use and returns the member vector itself, not a
    // copy.
    BuildLightsAndCameras();
    return omniLights_;
}

const std::vector<TLight3DS>& TFile3DS::SpotLights()
{
    BuildLightsAndCameras();
    return spotLights_;
}

const std::vector<TCamera3DS>& TFile3DS::Cameras()
{
    BuildLightsAndCameras();
    return cameras_;
}

TLight3DS TFile3DS::DecodeLight(const TChunk3DS& object, const TChunk3DS& light)
{
    TStream& s = *stream_;
    TLight3DS l;
    l.name = ChunkData(s, object, DataPartLength(object)).String();
    // The light's own data is 12 bytes: three F32 values for its position.
    ChunkData d(s, light, 12);
    l.position = {d.F32(), d.F32(), d.F32()};
    // As in materials: linear bytes over floats over bytes.
    if (const TChunk3DS* c = DirectChild(light, 0x0011)) l.color = ChunkData(s, *c, 3).ByteColor();
    if (const TChunk3DS* c = DirectChild(light, 0x0010)) l.color = ChunkData(s, *c, 12).FloatColor();
    // Unlike the 3-byte 0x0011 read above, this colour is read without a byte limit.
    if (const TChunk3DS* c = DirectChild(light, 0x0012)) l.color = ChunkData(s, *c).ByteColor();
    // Flag chunks set their field by presence alone; the range and multiplier chunks each hold one
    // F32.
    for (const auto& c : light.children) {
        switch (c->id) {
            case 0x4620: l.off = true; break;
            case 0x4625: l.attenuate = true; break;
            case 0x4659: l.innerRange = ChunkData(s, *c).F32(); break;
            case 0x465A: l.outerRange = ChunkData(s, *c).F32(); break;
            case 0x465B: l.multiplier = ChunkData(s, *c).F32(); break;
            default: break;
        }
    }
    if (const TChunk3DS* spot = DirectChild(light, 0x4610)) {
        l.spot = true;
        // A spot chunk holds 20 bytes: the target as three F32 values, then hotspot and falloff.
        ChunkData sd(s, *spot, 20);
        l.target = {sd.F32(), sd.F32(), sd.F32()};
        l.hotspot = sd.F32();
        l.falloff = sd.F32();
        // Only children of the spot chunk are looked at here, so shadow, cone and shape chunks
        // placed directly under the light are not picked up.
        for (const auto& c : spot->children) {
            switch (c->id) {
                case 0x4630: l.shadowed = true; break;
                case 0x4650: l.showCone = true; break;
                case 0x4651: l.rectangular = true; break;
                case 0x4652: l.overshoot = true; break;
                case 0x4656: l.roll = ChunkData(s, *c).F32(); break;
                case 0x4657: l.aspect = ChunkData(s, *c).F32(); break;
                default: break;
            }
        }
    }
    return l;
}

TCamera3DS TFile3DS::DecodeCamera(const TChunk3DS& object, const TChunk3DS& camera)
{
    TStream& s = *stream_;
    TCamera3DS c;
    c.name = ChunkData(s, object, DataPartLength(object)).String();
    // The camera data is 32 bytes of eight F32 values: position, target, roll and focal length, in
    // that order.
    ChunkData d(s, camera, 32);
    c.position = {d.F32(), d.F32(), d.F32()};
    c.target = {d.F32(), d.F32(), d.F32()};
    c.roll = d.F32();
    c.focalLength = d.F32();
    // The cone flag is set by the child's presence; its data is not read.
    if (DirectChild(camera, 0x4710)) c.showCone = true;
    if (const TChunk3DS* ranges = DirectChild(camera, 0x4720)) {
        // Near and far are read as two F32 values in that order; without this chunk the ranges
        // keep their defaults.
        ChunkData r(s, *ranges);
        c.nearRange = r.F32();
        c.farRange = r.F32();
    }
    return c;
}

}  // namespace sauno
