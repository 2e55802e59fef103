// The small scene objects: the plain descendants, the camera-invariant object, the dummy cube
// and the roots' object.
#include "engine/scene.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/context.h"
#include "engine/statecache.h"

namespace sauno {

// ---- Descendants --------------------------------------------------------------------------

void TCustomSceneObject::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    // Marks itself as the scene's currently rendered object before drawing.
    if (drawSelf) {
        if (Scene()) Scene()->RenderedObject = this;
        if (rci.ignoreMaterials) {
            DrawGeometry(rci);
        } else {
            ApplyMaterial(rci);
            // The geometry is drawn at least once, and again for each further pass that
            // UnApplyMaterial requests by returning true.
            do {
                DrawGeometry(rci);
            } while (UnApplyMaterial(rci));
        }
    }
    // Children are drawn after the material passes, outside them.
    if (drawChildren) RenderChildren(0, ChildCount() - 1, rci);
}

void TImmaterialSceneObject::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    TBaseSceneObject::DrawContent(rci, drawSelf, drawChildren);
}

void TCameraInvariantObject::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    // With no invariance, the node draws like any immaterial object, with no extra matrix push.
    if (camInvarianceMode_ == TCameraInvarianceMode::cimNone) {
        TImmaterialSceneObject::DrawContent(rci, drawSelf, drawChildren);
        return;
    }
    glPushMatrix();
    if (camInvarianceMode_ == TCameraInvarianceMode::cimPosition) {
        // The camera's position, as a move in this node's frame, added to its own.
        TVector4 move = rci.cameraPosition;
        // Setting w to 0 makes the transform treat the camera position as a direction, so only the
        // rotation and scale of the inverse matrix apply.
        move.w = 0;
        move = Transform(move, Inverse(AbsoluteMatrix()));
        glTranslatef(move.x, move.y, move.z);
    } else {
        // The view's rotation replaced by this node's own; where it stands is kept.
        GLfloat m[16];
        // The matrix is column-major: indices column*4+row for columns 0 to 2 hold the rotation
        // part, while m[12] to m[14] keep the translation.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        const TMatrix4& own = AbsoluteMatrix();
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row) m[column * 4 + row] = own(size_t(column), size_t(row));
        glLoadMatrixf(m);
    }
    try {
        TImmaterialSceneObject::DrawContent(rci, drawSelf, drawChildren);
    } catch (...) {
        glPopMatrix();
        throw;
    }
    glPopMatrix();
}

void TCameraInvariantObject::SetCamInvarianceMode(TCameraInvarianceMode value)
{
    if (value == camInvarianceMode_) return;
    camInvarianceMode_ = value;
    // ReportChange is reached only when the mode actually differs.
    ReportChange(this);
}

TDummyCube::TDummyCube(TComponent* owner)
    : TCameraInvariantObject(owner), edgeColor_(std::make_unique<TColor>(this, ColorWhite))
{
    // With osDirectDraw set, the cube's own geometry is drawn at once rather than through a
    // per-object display list.
    SetObjectStyle(ObjectStyle() | osDirectDraw);
}

TDummyCube::~TDummyCube()
{
    // BeginDestroy runs before the group list is released.
    BeginDestroy();
    groupList_.reset();
}

void TDummyCube::SetCubeSize(float value)
{
    if (value == cubeSize_) return;
    cubeSize_ = value;
    StructureChanged();
}

void TDummyCube::SetVisibleAtRunTime(bool value)
{
    if (value == visibleAtRunTime_) return;
    visibleAtRunTime_ = value;
    StructureChanged();
}

void TDummyCube::SetAmalgamate(bool value)
{
    if (value == amalgamate_) return;
    amalgamate_ = value;
    // The group list is dropped here and again in StructureChanged; resetting an empty unique_ptr
    // does nothing.
    groupList_.reset();
    StructureChanged();
}

void TDummyCube::StructureChanged()
{
    // The amalgamated list holds the children too: it is made again.
    if (groupList_) groupList_.reset();
    TCameraInvariantObject::StructureChanged();
}

void TDummyCube::DrawContent(TRenderContextInfo& rci, bool drawSelf, bool drawChildren)
{
    // The visibility callback, when set, can veto drawing of the cube and all its children.
    if (OnVisibilityDetermination && !OnVisibilityDetermination(this, rci)) return;
    if (!amalgamate_) {
        TCameraInvariantObject::DrawContent(rci, drawSelf, drawChildren);
        return;
    }
    // With Amalgamate on, the cube and its subtree are compiled once into one list and then only
    // replayed, until StructureChanged or SetAmalgamate drops that list.
    if (!groupList_ || groupList_->Handle() == 0) {
        if (!groupList_) groupList_ = std::make_unique<TListHandle>();
        groupList_->AcquireName();
        const bool savedDirect = rci.drawDirectly;
        // Forcing direct drawing makes every object in the subtree issue its GL calls into this
        // list instead of opening its own, since GL does not allow glNewList while another list is
        // being compiled.
        rci.drawDirectly = true;
        glNewList(groupList_->Handle(), GL_COMPILE);
        try {
            TCameraInvariantObject::DrawContent(rci, drawSelf, drawChildren);
        } catch (...) {
            glEndList();
            rci.drawDirectly = savedDirect;
            throw;
        }
        glEndList();
        rci.drawDirectly = savedDirect;
    }
    // Later calls replay what the compiling call drew, whatever drawSelf and drawChildren they
    // pass.
    glCallList(groupList_->Handle());
}

void TDummyCube::BuildGeometry(TRenderContextInfo&)
{
    // A running game shows only what the cube groups; its frame is for looking at the layout.
    if (!visibleAtRunTime_) return;
    const float h = cubeSize_ / 2;
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0xAAAA);
    glColor4fv(edgeColor_->Color().Data());
    glBegin(GL_LINES);
    // Draws twelve edges: for each axis a, four edges parallel to it, one at each sign combination
    // on the other two axes. With size 2, a = 0 and corner 3 give the edge from (-1, 1, 1) to (1,
    // 1, 1).
    for (int a = 0; a < 3; ++a) {
        for (int corner = 0; corner < 4; ++corner) {
            float p[3], q[3];
            int b = (a + 1) % 3, c = (a + 2) % 3;
            p[a] = -h;
            q[a] = h;
            p[b] = q[b] = corner & 1 ? h : -h;
            p[c] = q[c] = corner & 2 ? h : -h;
            glVertex3fv(p);
            glVertex3fv(q);
        }
    }
    glEnd();
    glPopAttrib();
}

TVector4 TDummyCube::BarycenterPosition()
{
    // A childless cube stands at its own absolute position. Otherwise the point is the mean of its
    // children's barycenters, so children at (0,0,0) and (2,0,0) give (1,0,0).
    if (ChildCount() == 0) return AbsolutePosition();
    TVector4 sum = NullVector;
    for (int i = 0; i < ChildCount(); ++i) sum = Add(sum, Child(i)->BarycenterPosition());
    return MulScalar(sum, 1.0f / static_cast<float>(ChildCount()));
}

TVector4 TDummyCube::HalfExtents()
{
    // fabs keeps the extents positive for a negative size: -4 gives 2 on each axis.
    const float h = std::fabs(cubeSize_) / 2;
    return {h, h, h, 0};
}

TSceneRootObject::TSceneRootObject(TComponent* owner, TScene* scene) : TBaseSceneObject(owner)
{
    // Roots draw directly and are never culled, and MarkAsRoot ties the root to its scene.
    SetObjectStyle(osDirectDraw | osNoVisibilityCulling);
    MarkAsRoot(scene);
}

}  // namespace sauno
