// Drawing a scene object: culling against the frustum, the render traversal with its sorting,
// display lists and axes.
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/buffer.h"
#include "engine/camera.h"
#include "engine/context.h"
#include "engine/statecache.h"
#include "platform/exception.h"

namespace sauno {

// ---- Rendering ----------------------------------------------------------------------------

bool TBaseSceneObject::FrustumContainsSphere(const TRenderContextInfo& rci)
{
    // Tests a bounding sphere centred on the object's absolute position.
    const TVector4 centre = AbsolutePosition();
    TVector4 half = HalfExtents();
    const TVector4 s = scale_->AsVector();
    // The radius is the length of the half extents scaled per axis: half extents (1, 1, 1) at
    // scale (2, 2, 2) give sqrt(12), about 3.46.
    const float radius = Length3({half.x * s.x, half.y * s.y, half.z * s.z, 0});
    const TFrustum& f = rci.rcci.frustum;
    // The object is culled as soon as its centre lies more than the radius behind any one of the
    // six planes. Otherwise it is kept, even if it is only partly inside.
    for (const TPlane& plane : {f.left, f.top, f.right, f.bottom, f.near, f.far})
        if (plane.x * centre.x + plane.y * centre.y + plane.z * centre.z + plane.w < -radius) return false;
    return true;
}

// Builds a box, through the absolute matrix, that bounds this object and, recursively, all its
// descendants.
void TBaseSceneObject::AxisAlignedBox(TVector4& low, TVector4& high)
{
    const TVector4 half = HalfExtents();
    const TMatrix4& m = AbsoluteMatrix();
    // Starting at plus and minus infinity lets the first corner set both bounds.
    low = {INFINITY, INFINITY, INFINITY, 1};
    high = {-INFINITY, -INFINITY, -INFINITY, 1};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner index pick the sign on x, y and z: corner 5 (binary 101)
        // is (+x, -y, +z).
        TVector4 p{corner & 1 ? half.x : -half.x, corner & 2 ? half.y : -half.y, corner & 4 ? half.z : -half.z, 1};
        TVector4 q = Transform(p, m);
        low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z), 1};
        high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z), 1};
    }
    // Each child's box already includes its own children, so this one loop covers the whole
    // subtree.
    for (TBaseSceneObject* child : children_) {
        TVector4 l, h;
        child->AxisAlignedBox(l, h);
        low = {std::min(low.x, l.x), std::min(low.y, l.y), std::min(low.z, l.z), 1};
        high = {std::max(high.x, h.x), std::max(high.y, h.y), std::max(high.z, h.z), 1};
    }
}

// Uses the box of the whole subtree, so under hierarchical culling a rejected parent also rejects
// its children.
bool TBaseSceneObject::FrustumContainsBox(const TRenderContextInfo& rci)
{
    TVector4 low, high;
    AxisAlignedBox(low, high);
    const TFrustum& f = rci.rcci.frustum;
    for (const TPlane& plane : {f.left, f.top, f.right, f.bottom, f.near, f.far}) {
        // The box corner farthest along the plane's normal.
        TVector4 p{plane.x >= 0 ? high.x : low.x, plane.y >= 0 ? high.y : low.y, plane.z >= 0 ? high.z : low.z, 1};
        // If even the farthest corner is behind the plane, the whole box is. A box that straddles
        // planes is kept.
        if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < 0) return false;
    }
    return true;
}

// Decides culling for this object from the context's current mode, applies this node's local
// transform, and draws itself and its children. The GL matrix stack is left as it was, even when
// drawing throws.
void TBaseSceneObject::Render(TRenderContextInfo& rci)
{
    const bool hasChildren = !children_.empty();
    const bool neverCulled = (objectStyle_ & osNoVisibilityCulling) != 0;
    bool drawSelf = true, drawChildren = hasChildren;
    switch (rci.visibilityCulling) {
        case TVisibilityCulling::vcInherited:
        case TVisibilityCulling::vcNone: break;
        // Object-based culling tests only this node's sphere and still draws the children, which
        // test themselves in turn.
        case TVisibilityCulling::vcObjectBased: drawSelf = neverCulled || FrustumContainsSphere(rci); break;
        case TVisibilityCulling::vcHierarchical:
            drawSelf = neverCulled || FrustumContainsBox(rci);
            // Hierarchical culling drops the children along with the parent, because the parent's
            // box covers them.
            drawChildren = drawSelf && hasChildren;
            break;
        default: throw Exception("Unknown visibility culling option");
    }
    // With nothing to draw, returning before glPushMatrix leaves the stack untouched.
    if (!drawSelf && !drawChildren) return;

    glPushMatrix();
    glMultMatrixf(LocalMatrix().Data());
    TStateCache* cache = rci.stateCache;
    // The flag is honoured only when the context has a state cache, since the depth test is
    // toggled through that cache.
    const bool ignoreDepth = (objectStyle_ & osIgnoreDepthBuffer) && cache;
    // Recorded before drawing, so the depth test is turned back on only if it was on.
    const bool depthWasOn = cache && cache->IsEnabled(TGLState::stDepthTest);
    try {
        if (drawSelf) {
            if (showAxes_) DrawAxes(rci, 0xCCCC);
            if (ignoreDepth) cache->Disable(TGLState::stDepthTest);
            DrawContent(rci, true, drawChildren);
            if (ignoreDepth && depthWasOn) cache->Enable(TGLState::stDepthTest);
            // Objects flagged as changing colours or face winding make the cache forget its
            // polygon modes, colours and bindings, so the next object sends them again.
            if ((objectStyle_ & osDoesTemperWithColorsOrFaceWinding) && cache) cache->ResetForPass();
        } else {
            if (ignoreDepth && depthWasOn) cache->Disable(TGLState::stDepthTest);
            DrawContent(rci, false, drawChildren);
            if (ignoreDepth && depthWasOn) cache->Enable(TGLState::stDepthTest);
        }
    } catch (...) {
        glPopMatrix();
        throw;
    }
    glPopMatrix();
}

// Draws the node alone after the scene traversal, using its absolute matrix because no parent
// matrices are on the stack. Children are not drawn.
void TBaseSceneObject::RenderAfterScene(TSceneBuffer&, TRenderContextInfo& rci)
{
    // The tree's matrices are popped by now: the node stands on the view alone.
    glPushMatrix();
    glMultMatrixf(AbsoluteMatrix().Data());
    try {
        DrawContent(rci, true, false);
    } catch (...) {
        glPopMatrix();
        throw;
    }
    glPopMatrix();
}

void TBaseSceneObject::DrawGeometry(TRenderContextInfo& rci)
{
    // Direct drawing issues the GL calls now. Otherwise the geometry is replayed from the object's
    // compiled display list.
    if ((objectStyle_ & osDirectDraw) || rci.drawDirectly) BuildGeometry(rci);
    else glCallList(ListHandle(rci));
}

void TBaseSceneObject::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    if (drawSelf) DrawGeometry(rci);
    // ChildCount() - 1 is -1 when there are no children, a case in which RenderChildren returns at
    // once.
    if (drawChildren) RenderChildren(0, ChildCount() - 1, rci);
}

void TBaseSceneObject::BuildGeometry(TRenderContextInfo&) {}

// Returns the object's display list, compiling it again when there is none, when its name is 0 or
// when ocStructure is set.
GLuint TBaseSceneObject::ListHandle(TRenderContextInfo& rci)
{
    if (listHandle_ && listHandle_->Handle() != 0 && !(changes_ & ocStructure)) return listHandle_->Handle();
    // The flag is cleared before compiling, so the freshly built list counts as current.
    changes_ &= static_cast<uint8_t>(~ocStructure);
    if (!listHandle_) listHandle_ = std::make_unique<TListHandle>();
    if (listHandle_->Handle() == 0) listHandle_->AcquireName();
    Assert(listHandle_->Handle() != 0);
    // GL_COMPILE records the calls without drawing them; the caller draws through glCallList.
    glNewList(listHandle_->Handle(), GL_COMPILE);
    try {
        BuildGeometry(rci);
    } catch (...) {
        // Ending the list on failure keeps GL from being left in compile mode.
        glEndList();
        throw;
    }
    glEndList();
    return listHandle_->Handle();
}

// Drops the list and marks the structure as changed, so the next ListHandle call builds a new one.
void TBaseSceneObject::DestroyHandle()
{
    listHandle_.reset();
    changes_ |= ocStructure;
}

void TBaseSceneObject::DrawAxes(TRenderContextInfo& rci, uint16_t pattern)
{
    float length = 100;
    // The axes reach the current camera's depth of view, or 100 units when the scene has no
    // camera.
    if (rci.scene && rci.scene->CurrentCamera) length = rci.scene->CurrentCamera->DepthOfView();
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_LIGHTING_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_STIPPLE);
    if (!rci.ignoreBlendingRequests) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glLineWidth(1);
    glLineStipple(1, pattern);
    glBegin(GL_LINES);
    // For each axis, the negative half is drawn at half intensity and the positive half at full
    // intensity: for x the colours are (0.5, 0, 0) and (1, 0, 0).
    for (int axis = 0; axis < 3; ++axis) {
        float half[3] = {0, 0, 0}, full[3] = {0, 0, 0}, end[3] = {0, 0, 0};
        half[axis] = 0.5f;
        full[axis] = 1;
        end[axis] = length;
        glColor3fv(half);
        glVertex3f(0, 0, 0);
        glVertex3f(-end[0], -end[1], -end[2]);
        glColor3fv(full);
        glVertex3f(0, 0, 0);
        glVertex3fv(end);
    }
    glEnd();
    // Restores the enable, line and lighting state pushed above.
    glPopAttrib();
}

// Draws the children from first to last under this node's culling and sorting, falling back to the
// inherited ones. The Restore guard puts the context's modes back on any exit.
void TBaseSceneObject::RenderChildren(int first, int last, TRenderContextInfo& rci)
{
    if (children_.empty()) return;
    const TVisibilityCulling savedCulling = rci.visibilityCulling;
    const TObjectsSorting savedSorting = rci.objectsSorting;
    if (visibilityCulling_ != TVisibilityCulling::vcInherited) rci.visibilityCulling = visibilityCulling_;
    struct Restore {
        TRenderContextInfo& rci;
        TVisibilityCulling culling;
        TObjectsSorting sorting;
        ~Restore()
        {
            rci.visibilityCulling = culling;
            rci.objectsSorting = sorting;
        }
    } restore{rci, savedCulling, savedSorting};

    // The range is clamped to valid indices: with three children, (0, 10) becomes (0, 2).
    first = std::max(first, 0);
    last = std::min(last, ChildCount() - 1);
    // A single child needs no sorting, so the node's sorting override is not applied to it.
    if (first == last) {
        if (Child(first)->Visible()) Child(first)->Render(rci);
        return;
    }
    if (first > last) return;
    if (objectsSorting_ != TObjectsSorting::osInherited) rci.objectsSorting = objectsSorting_;

    std::vector<std::pair<float, TBaseSceneObject*>> collected;
    // The squared distance from the child's barycenter to the camera is enough for ordering.
    auto distance2 = [&](TBaseSceneObject* c) { return Dist2(c->BarycenterPosition(), rci.cameraPosition); };
    for (int i = first; i <= last; ++i) {
        TBaseSceneObject* c = Child(i);
        if (!c->Visible()) continue;
        switch (rci.objectsSorting) {
            case TObjectsSorting::osNone:
            case TObjectsSorting::osInherited: c->Render(rci); break;
            // Collected keys are sorted ascending and rendered from the end, so the largest key
            // goes first. Squared distances 4 and 9 give keys 5 and 10, so the farther child
            // renders first.
            case TObjectsSorting::osRenderFarthestFirst: collected.emplace_back(distance2(c) + 1, c); break;
            case TObjectsSorting::osRenderBlendedLast:
                // Opaque children render at once, in collection order. Blended ones are held back
                // and drawn afterwards, farthest first.
                if (c->IsBlended()) collected.emplace_back(distance2(c) + 1, c);
                else c->Render(rci);
                break;
            // Negating flips the order: squared distances 4 and 9 give keys -5 and -10, so after
            // the reversed walk the nearer child is drawn first.
            case TObjectsSorting::osRenderNearestFirst: collected.emplace_back(-1 - distance2(c), c); break;
            default: throw EAssertionFailed();
        }
    }
    // stable_sort keeps equal keys in collection order, and the reversed walk then renders them in
    // reverse.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) it->second->Render(rci);
}

}  // namespace sauno
