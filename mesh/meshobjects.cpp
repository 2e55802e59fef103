/*
 * Draws a model's mesh objects through GL client-side vertex arrays, and counts triangles and
 * measures extents without GL. A TMeshObjectList owns its mesh objects by raw pointer, and each
 * mesh object removes itself from its list when destroyed. TMeshObject::BuildList either draws the
 * whole vertex array or hands control to its face groups, which call back DeclareArraysToOpenGL
 * and EnableLightMapArray. The arrays are declared once per build, and DisableOpenGLArrays at its
 * end undoes exactly what the mesh's flag fields record as enabled. Face groups draw with the
 * material that PrepareMaterialLibraryCache cached; without that call MaterialCache stays null and
 * no material is applied.
 */
#include "mesh/meshobjects.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/statecache.h"
#include "material/material.h"
#include "material/texture.h"

namespace sauno {

// ---- Face groups --------------------------------------------------------------------------

TFaceGroup::TFaceGroup(TFaceGroups& owner) : owner_(owner) { owner.items_.emplace_back(this); }

void TFaceGroup::PrepareMaterialCache(TMaterialLibrary* library)
{
    // An empty name gives no material without consulting the library; otherwise the lookup's
    // result, possibly null, is stored as is.
    MaterialCache = MaterialName.empty() ? nullptr : TMaterialLibrary::MaterialByName(library, MaterialName);
}

void TFaceGroups::PrepareMaterialLibraryCache(TMaterialLibrary* library)
{
    // The cached pointers are not owned; DropMaterialLibraryCache sets them all back to null.
    for (auto& g : items_) g->PrepareMaterialCache(library);
}

void TFaceGroups::DropMaterialLibraryCache()
{
    for (auto& g : items_) g->DropMaterialCache();
}

namespace {

GLenum Primitive(uint8_t mode)
{
    // Plain triangles, flat triangles and any unknown mode value all draw as GL_TRIANGLES.
    switch (mode) {
        case fgmmTriangleStrip: return GL_TRIANGLE_STRIP;
        case fgmmTriangleFan: return GL_TRIANGLE_FAN;
        case fgmmQuads: return GL_QUADS;
        default: return GL_TRIANGLES;
    }
}

}  // namespace

void TFGVertexIndexList::BuildList(TRenderContextInfo& rci, const TMeshRenderInfo& info)
{
    // An empty group returns before the mesh arrays are declared, so it makes no GL calls.
    if (VertexIndices.empty()) return;
    TMeshObject& mesh = Owner().Owner();
    // GL would read past the vertex arrays for an index outside them.
    const auto vertexCount = static_cast<int32_t>(mesh.Vertices.size());
    // One bad index skips the whole group without drawing any of it; for example, a mesh with 10
    // vertices rejects an index of 10 or -1.
    for (int32_t i : VertexIndices)
        if (i < 0 || i >= vertexCount) return;
    // Declaring is lazy: the first group drawn in a build declares the mesh arrays, and later
    // groups of the same build find them already declared.
    mesh.DeclareArraysToOpenGL(rci, info);
    mesh.EnableLightMapArray(rci, info, LightMapIndex);
    // The int32 indices are handed over as unsigned; the check above has ruled out negative ones.
    glDrawElements(Primitive(Mode), static_cast<GLsizei>(VertexIndices.size()), GL_UNSIGNED_INT, VertexIndices.data());
}

int TFGVertexIndexList::TriangleCount() const
{
    // The count comes from the index count alone. For example, 10 triangle indices give 3
    // triangles and drop the extra index, 10 quad indices give 2 quads or 4 triangles, and a strip
    // or fan of 5 gives 3.
    const int n = static_cast<int>(VertexIndices.size());
    switch (Mode) {
        case fgmmTriangles:
        case fgmmFlatTriangles: return n / 3;
        case fgmmQuads: return n / 4 * 2;
        default: return std::max(0, n - 2);
    }
}

// ---- Mesh objects -------------------------------------------------------------------------

void TBaseMeshObject::GetExtents(TVector3& low, TVector3& high) const
{
    // Without vertices both corners are (0,0,0); otherwise both start from the first vertex, not
    // from infinities.
    low = high = {};
    if (Vertices.empty()) return;
    low = high = Vertices.front();
    for (const TVector3& v : Vertices)
        for (size_t a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a]);
            high[a] = std::max(high[a], v[a]);
        }
}

void TBaseMeshObject::Translate(const TVector3& delta)
{
    for (TVector3& v : Vertices) v = Add(v, delta);
}

TMeshObject::TMeshObject(TMeshObjectList* owner) : owner_(owner)
{
    // Joining the list hands ownership to it: the list deletes this object in Clear.
    if (owner_) owner_->items_.push_back(this);
}

TMeshObject::~TMeshObject()
{
    // Leaving the list on destruction stops it from holding a dangling pointer when a mesh object
    // is deleted directly.
    if (owner_) owner_->Remove(this);
}

int TMeshObject::TriangleCount() const
{
    // momTriangles counts whole triples of vertices, so 8 vertices give 2. Strips give the vertex
    // count minus 2, and face-group mode sums the groups' own counts.
    switch (Mode) {
        case momTriangles: return static_cast<int>(Vertices.size() / 3);
        case momTriangleStrip: return std::max(0, static_cast<int>(Vertices.size()) - 2);
        default: {
            int total = 0;
            for (int i = 0; i < faceGroups_.Count(); ++i) total += faceGroups_.Items(i).TriangleCount();
            return total;
        }
    }
}

namespace {

// The compiled-vertex-array calls are not exported by the GL library; they are looked up once.
PFNGLLOCKARRAYSEXTPROC LockArrays()
{
    static auto f = reinterpret_cast<PFNGLLOCKARRAYSEXTPROC>(SDL_GL_GetProcAddress("glLockArraysEXT"));
    return f;
}
PFNGLUNLOCKARRAYSEXTPROC UnlockArrays()
{
    static auto f = reinterpret_cast<PFNGLUNLOCKARRAYSEXTPROC>(SDL_GL_GetProcAddress("glUnlockArraysEXT"));
    return f;
}

}  // namespace

void TMeshObject::DeclareArraysToOpenGL(TRenderContextInfo& rci, const TMeshRenderInfo& info)
{
    // Within one build the arrays are declared once; BuildList clears the flag at the start and
    // DisableOpenGLArrays clears it at the end.
    if (arraysDeclared_) return;
    const size_t n = Vertices.size();
    if (n > 0) {
        glVertexPointer(3, GL_FLOAT, 0, Vertices.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        verticesEnabled_ = true;
    }
    // With materials ignored, normals, colours and texture coordinates are switched off
    // explicitly, so arrays left enabled by earlier drawing are not read.
    if (rci.ignoreMaterials) {
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    } else {
        // Only lists as long as the vertex list: GL reads one entry per vertex.
        if (n > 0 && Normals.size() == n) {
            glNormalPointer(GL_FLOAT, 0, Normals.data());
            glEnableClientState(GL_NORMAL_ARRAY);
            normalsEnabled_ = true;
        }
        if (n > 0 && Colors.size() == n) {
            glColorPointer(4, GL_FLOAT, 0, Colors.data());
            glEnableClientState(GL_COLOR_ARRAY);
            colorsEnabled_ = true;
        }
        if (n > 0 && TexCoords.size() == n) {
            // Texture-coordinate arrays go to the units the process-wide routing names.
            GLint unitCount = 0;
            glGetIntegerv(GL_MAX_TEXTURE_COORDS, &unitCount);
            // The unit count is capped at 32 because texCoordUnits_ has one bit per unit; for
            // example, unit 3 sets the value 8.
            unitCount = std::min<GLint>(unitCount, 32);  // one bit each in texCoordUnits_
            for (int unit : TexCoordRoutedUnits()) {
                if (unit < 0 || unit >= unitCount) continue;  // GL has no such unit
                glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
                // The stride is one TVector3, so GL reads x and y of each 3-float entry and skips
                // z.
                glTexCoordPointer(2, GL_FLOAT, sizeof(TVector3), TexCoords.data());
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                texCoordUnits_ |= 1u << unit;
            }
            glClientActiveTexture(GL_TEXTURE0);
        }
        // Light-map coordinates always go to unit 1 and set the value 2 in texCoordUnits_, the
        // same bit a routed unit 1 would set.
        if (info.hasMultitexture && n > 0 && LightMapTexCoords.size() == n) {
            glClientActiveTexture(GL_TEXTURE1);
            glTexCoordPointer(2, GL_FLOAT, sizeof(TTexPoint), LightMapTexCoords.data());
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glClientActiveTexture(GL_TEXTURE0);
            texCoordUnits_ |= 2u;
        }
    }
    // Locking needs both entry points, since DisableOpenGLArrays unlocks with the second; it is
    // skipped when the mesh has light-map coordinates.
    if (info.hasCompiledArrays && LightMapTexCoords.empty() && n > 0 && LockArrays() && UnlockArrays()) {
        LockArrays()(0, static_cast<GLsizei>(n));
        arraysLocked_ = true;
    }
    // Resetting the last index makes the first EnableLightMapArray call with a real index bind it.
    // A call with -1 returns at once, matching a unit that is not yet enabled.
    lastLightMapIndex_ = -1;
    arraysDeclared_ = true;
    lightMapArrayEnabled_ = false;
}

void TMeshObject::DisableOpenGLArrays(TRenderContextInfo&, const TMeshRenderInfo&)
{
    if (!arraysDeclared_) return;
    // Undoing runs in reverse: unlock first, then the light-map unit, the texture-coordinate units
    // from bit 31 down, then colours, normals and vertices, each only if this mesh turned it on.
    if (arraysLocked_) UnlockArrays()();
    arraysLocked_ = false;
    if (lightMapArrayEnabled_) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_2D);
        glActiveTexture(GL_TEXTURE0);
        lightMapArrayEnabled_ = false;
    }
    if (texCoordUnits_ != 0) {
        for (int unit = 31; unit >= 0; --unit) {
            if (!(texCoordUnits_ & (1u << unit))) continue;
            glClientActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        // Unit 0 is left as the client-active unit, as the declare step also leaves it.
        glClientActiveTexture(GL_TEXTURE0);
    }
    if (colorsEnabled_) glDisableClientState(GL_COLOR_ARRAY);
    if (normalsEnabled_) glDisableClientState(GL_NORMAL_ARRAY);
    if (verticesEnabled_) glDisableClientState(GL_VERTEX_ARRAY);
    colorsEnabled_ = normalsEnabled_ = verticesEnabled_ = false;
    texCoordUnits_ = 0;
    arraysDeclared_ = false;
}

void TMeshObject::EnableLightMapArray(TRenderContextInfo& rci, const TMeshRenderInfo& info, int32_t index)
{
    if (!info.hasMultitexture || rci.ignoreMaterials || !info.lightmapLibrary) return;
    // Consecutive groups with the same light map cost nothing; only a change of index touches GL.
    if (index == lastLightMapIndex_) return;
    lastLightMapIndex_ = index;
    // A negative index turns texturing on unit 1 off, if it is on.
    if (index < 0) {
        if (lightMapArrayEnabled_) {
            glActiveTexture(GL_TEXTURE1);
            glDisable(GL_TEXTURE_2D);
            glActiveTexture(GL_TEXTURE0);
            lightMapArrayEnabled_ = false;
        }
        return;
    }
    // An index past the library's count is recorded as the last index but binds nothing and leaves
    // unit 1 as it was.
    if (index >= info.lightmapLibrary->Count()) return;
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, info.lightmapLibrary->Materials(index).Material().Texture().Handle());
    // Modulate multiplies the light map by what unit 0 produced.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (!lightMapArrayEnabled_) {
        glEnable(GL_TEXTURE_2D);
        lightMapArrayEnabled_ = true;
    }
    glActiveTexture(GL_TEXTURE0);
}

void TMeshObject::BuildList(TRenderContextInfo& rci, const TMeshRenderInfo& info)
{
    // Cleared first so that the first face group, or the plain draw below, declares this build's
    // arrays.
    arraysDeclared_ = false;
    TStateCache* cache = rci.stateCache;
    // Colours are used only when there is one per vertex, the same condition DeclareArraysToOpenGL
    // checks before enabling the colour array.
    const bool useColors = !Vertices.empty() && Colors.size() == Vertices.size();
    const bool colorMaterialWasOn = cache && cache->IsEnabled(TGLState::stColorMaterial);
    if (useColors) {
        // The lighting attributes are pushed so that the pop after drawing undoes the
        // colour-material setup.
        glPushAttrib(GL_LIGHTING_BIT);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        if (cache) {
            cache->Enable(TGLState::stColorMaterial);
            // Only the colours: the winding (inverted for mnoInvert) and the rest stay as they are.
            cache->ResetMaterialColors();
        } else {
            glEnable(GL_COLOR_MATERIAL);
        }
    }
    if (Mode == momFaceGroups) {
        const int count = faceGroups_.Count();
        if (info.useMaterials) {
            // Consecutive groups sharing a cached material are drawn under one Apply. For example,
            // materials A, A, B, none, A give a run over groups 0 to 1 with A, group 2 with B,
            // group 3 with no material, and group 4 with A again. When Revert returns true, the
            // same run is drawn once more.
            for (int i = 0; i < count;) {
                TLibMaterial* material = faceGroups_.Items(i).MaterialCache;
                if (!material) {
                    faceGroups_.Items(i).BuildList(rci, info);
                    ++i;
                    continue;
                }
                int end = i + 1;
                while (end < count && faceGroups_.Items(end).MaterialCache == material) ++end;
                material->Apply(rci);
                do {
                    for (int k = i; k < end; ++k) faceGroups_.Items(k).BuildList(rci, info);
                } while (material->Revert(rci));
                i = end;
            }
            // Two-sided materials may have switched culling.
            if (cache) {
                // Culling is set back from rci.bufferFaceCull after every material has been
                // reverted.
                if (rci.bufferFaceCull) cache->Enable(TGLState::stCullFace);
                else cache->Disable(TGLState::stCullFace);
            }
        } else {
            // Without materials every group is drawn in order, whatever its cache holds.
            for (int i = 0; i < count; ++i) faceGroups_.Items(i).BuildList(rci, info);
        }
    } else if (!Vertices.empty()) {
        DeclareArraysToOpenGL(rci, info);
        // Plain modes draw all vertices in order, with no index list.
        glDrawArrays(Mode == momTriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, 0,
                     static_cast<GLsizei>(Vertices.size()));
    }
    if (useColors) {
        glPopAttrib();
        // The pop changed GL behind the state cache's back, so the cache is forced back to the
        // state it recorded before.
        if (cache) cache->Force(TGLState::stColorMaterial, colorMaterialWasOn);
    }
    // Always called; it does nothing when no arrays were declared, as for a mesh without vertices
    // or one whose groups were all skipped.
    DisableOpenGLArrays(rci, info);
}

// ---- Mesh-object list ---------------------------------------------------------------------

TMeshObjectList::~TMeshObjectList() { Clear(); }

void TMeshObjectList::Clear()
{
    // The vector is emptied first and each object's owner cleared, so the destructors do not call
    // Remove on the list being cleared.
    std::vector<TMeshObject*> items;
    items.swap(items_);
    for (TMeshObject* m : items) {
        m->owner_ = nullptr;
        delete m;
    }
}

// Every occurrence of the pointer is removed; the object itself is not deleted here.
void TMeshObjectList::Remove(TMeshObject* object) { std::erase(items_, object); }

void TMeshObjectList::Exchange(int index1, int index2)
{
    // at throws std::out_of_range for an index outside the list, before anything is swapped.
    std::swap(items_.at(static_cast<size_t>(index1)), items_.at(static_cast<size_t>(index2)));
}

void TMeshObjectList::PrepareMaterialLibraryCache(TMaterialLibrary* library)
{
    for (TMeshObject* m : items_) m->FaceGroups().PrepareMaterialLibraryCache(library);
}

void TMeshObjectList::DropMaterialLibraryCache()
{
    for (TMeshObject* m : items_) m->FaceGroups().DropMaterialLibraryCache();
}

void TMeshObjectList::BuildList(TRenderContextInfo& rci, const TMeshRenderInfo& info)
{
    // Invisible mesh objects are skipped here, but TriangleCount and GetExtents still include
    // them.
    for (TMeshObject* m : items_)
        if (m->Visible) m->BuildList(rci, info);
}

int TMeshObjectList::TriangleCount() const
{
    int total = 0;
    for (TMeshObject* m : items_) total += m->TriangleCount();
    return total;
}

void TMeshObjectList::GetExtents(TVector3& low, TVector3& high) const
{
    // Unlike the per-object extents, this starts from infinities. An empty list, or one whose
    // objects have no vertices, returns low at +INFINITY and high at -INFINITY.
    low = {INFINITY, INFINITY, INFINITY};
    high = {-INFINITY, -INFINITY, -INFINITY};
    for (TMeshObject* m : items_)
        for (const TVector3& v : m->Vertices)
            for (size_t a = 0; a < 3; ++a) {
                low[a] = std::min(low[a], v[a]);
                high[a] = std::max(high[a], v[a]);
            }
}

}  // namespace sauno
