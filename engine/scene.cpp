// The scene tree: building and reshaping it, its objects' placement, their lazy matrices, the
// change notices that run up and down it, and progress.
#include "engine/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/buffer.h"
#include "engine/camera.h"
#include "engine/context.h"
#include "platform/exception.h"

namespace sauno {

namespace {

// Sets a flag for the duration of a calculation that must not re-enter itself.
class Guard {
public:
    // Stores the flag's earlier value and restores it on destruction, so nested guards on the same
    // flag leave it as they found it. While `calculating_` is held true this way,
    // `CoordinatesChanged` returns at once.
    explicit Guard(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~Guard() { flag_ = previous_; }

private:
    bool& flag_;
    bool previous_;
};

// Both absolute-matrix marks together. `MarkMatricesStale` treats a child that carries both as
// already marked.
constexpr uint8_t BothInverseMarks = ocAbsoluteMatrix | ocInvAbsoluteMatrix;

// right = a x b, with the two fallback axes when a and b are (nearly) parallel.
TVector4 RightOf(const TVector4& direction, const TVector4& up)
{
    // If direction and up are parallel, their cross product is near zero (under 1e-5). The Z axis
    // is tried against up, then the X axis, so a usable right vector comes back unless up itself
    // is near zero.
    TVector4 right = Cross(direction, up);
    if (Length3(right) < 1e-5f) right = Cross(ZAxisVector, up);
    if (Length3(right) < 1e-5f) right = Cross(XAxisVector, up);
    return right;
}

}  // namespace

// ---- Construction and destruction ---------------------------------------------------------

TBaseSceneObject::TBaseSceneObject(TComponent* owner)
    : TCoordinatesUpdateAbleComponent(owner),
      position_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csPoint, OriginPoint)),
      direction_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csVector, ZAxisVector)),
      up_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csVector, YAxisVector)),
      scale_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csVector, UnitScaleVector)),
      rotation_(std::make_unique<TCoordinates>(this, TCoordinatesStyle::csVector, NullVector))
{
}

TBaseSceneObject::~TBaseSceneObject()
{
    // Begins destruction first, so `ReportChange` stays silent for the rest of the teardown.
    BeginDestroy();
    while (!afterSceneBuffers_.empty()) afterSceneBuffers_.back()->RemoveAfterSceneEffect(this);
    // Cameras in the subtree go first. Each one hands its children to its parent before it is
    // deleted.
    FreeChildCameras();
    listHandle_.reset();
    behaviours_.reset();
    // Detaches from the parent without hoisting children. `FreeChildren` then deletes whatever
    // children remain.
    if (parent_) parent_->RemoveChild(this, false);
    FreeChildren();
}

// Walks the subtree depth first and lists each camera before its own descendants. Cameras below
// cameras are listed too.
void TBaseSceneObject::CollectCameras(std::vector<TCamera*>& cameras)
{
    for (TBaseSceneObject* child : children_) {
        if (auto* camera = dynamic_cast<TCamera*>(child)) cameras.push_back(camera);
        child->CollectCameras(cameras);
    }
}

void TBaseSceneObject::FreeChildCameras()
{
    std::vector<TCamera*> cameras;
    CollectCameras(cameras);
    for (TCamera* camera : cameras) {
        // Removing with keepChildren moves this camera's children, including cameras listed later,
        // to its parent. The later pointers in the list therefore stay live, and the deleted
        // camera has no children left to free.
        if (camera->parent_) camera->parent_->RemoveChild(camera, true);
        delete camera;
    }
}

// ---- Tree ---------------------------------------------------------------------------------

void TBaseSceneObject::AddChild(TBaseSceneObject* child)
{
    // The child is not taken from a previous parent here; `MoveTo` and `InsertChild` do that
    // first. Lights are registered before the child is linked.
    Assert(child != nullptr && child != this);
    if (scene_) scene_->RegisterLights(child);
    children_.push_back(child);
    child->parent_ = this;
    child->SetScene(scene_);
    TransformChanged();
}

void TBaseSceneObject::InsertChild(int index, TBaseSceneObject* child)
{
    Assert(child != nullptr && child != this);
    if (child->parent_) child->parent_->RemoveChild(child, false);
    // Out-of-range indices are clamped. With 3 children, index 10 appends at 3 and index -1
    // inserts at 0.
    index = std::clamp(index, 0, ChildCount());
    children_.insert(children_.begin() + index, child);
    child->parent_ = this;
    // `RemoveChild` above cleared `parent_` but left `scene_`, so this compares the child's old
    // scene with the new one.
    if (child->scene_ != scene_) {
        // Lists compiled for another scene's contexts are of no use here.
        std::function<void(TBaseSceneObject*)> drop = [&](TBaseSceneObject* n) {
            n->DestroyHandle();
            for (TBaseSceneObject* c : n->children_) drop(c);
        };
        drop(child);
    }
    child->SetScene(scene_);
    // Lights are registered only after `SetScene` has given the subtree its new scene.
    if (scene_) scene_->RegisterLights(child);
    child->TransformChanged();
}

void TBaseSceneObject::RemoveChild(TBaseSceneObject* child, bool keepChildren)
{
    // Nothing happens when the node is not a child of this one.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    if (scene_) scene_->UnregisterLights(child);
    // Ownership as a component is given up only when this node is the owner.
    if (child->Owner() == this) RemoveComponent(child);
    children_.erase(it);
    child->parent_ = nullptr;
    // The grandchildren are moved to this node one at a time. Each one is appended at the end of
    // the children, not at the removed child's old index. The update bracket turns the moves into
    // a single notice.
    if (keepChildren) {
        BeginUpdate();
        while (child->ChildCount() > 0) child->Child(0)->MoveTo(this);
        EndUpdate();
    } else {
        ReportChange(this);
    }
}

void TBaseSceneObject::MoveTo(TBaseSceneObject* newParent)
{
    // A null new parent takes the subtree out of its scene entirely.
    if (parent_) parent_->RemoveChild(this, false);
    if (newParent) newParent->AddChild(this);
    else SetScene(nullptr);
}

void TBaseSceneObject::FreeChildren()
{
    FreeChildCameras();
    if (scene_)
        for (TBaseSceneObject* child : children_) scene_->UnregisterLights(child);
    // Children are deleted from the back. `parent_` is cleared first, so the child's destructor
    // does not call `RemoveChild` on this node.
    while (!children_.empty()) {
        TBaseSceneObject* last = children_.back();
        children_.pop_back();
        last->parent_ = nullptr;
        delete last;
    }
}

void TBaseSceneObject::SetChildIndex(int index)
{
    // A node without a parent has no index to change.
    if (!parent_) return;
    int count = parent_->ChildCount();
    // The index is clamped to an existing slot: with 4 children, 9 becomes 3. Nothing happens if
    // the node already sits there.
    index = std::clamp(index, 0, count - 1);
    if (parent_->IndexOfChild(this) == index) return;
    // Scene and parent are copied first, because `RemoveChild` clears `parent_`. The scene's
    // update bracket turns the remove and insert into one change.
    TScene* scene = scene_;
    TBaseSceneObject* parent = parent_;
    if (scene) scene->BeginUpdate();
    parent->RemoveChild(this, false);
    parent->InsertChild(index, this);
    if (scene) scene->EndUpdate();
}

int TBaseSceneObject::IndexOfChild(const TBaseSceneObject* child) const
{
    auto it = std::find(children_.begin(), children_.end(), child);
    // Returns -1 when the node is not a child.
    return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

void TBaseSceneObject::MarkAsRoot(TScene* scene)
{
    isRoot_ = true;
    // Only this node gets the scene; children are not visited.
    scene_ = scene;
}

void TBaseSceneObject::SetScene(TScene* scene)
{
    scene_ = scene;
    for (TBaseSceneObject* child : children_) child->SetScene(scene);
}

void TBaseSceneObject::SetParentComponent(TComponent* parent)
{
    // Under a scene, cameras go beneath the Cameras root and everything else beneath the Objects
    // root. Parents of other kinds are ignored.
    if (auto* scene = dynamic_cast<TScene*>(parent)) {
        if (dynamic_cast<TCamera*>(this)) scene->Cameras().AddChild(this);
        else scene->Objects().AddChild(this);
    } else if (auto* node = dynamic_cast<TBaseSceneObject*>(parent)) {
        node->AddChild(this);
    }
}

void TBaseSceneObject::Loaded()
{
    TCoordinatesUpdateAbleComponent::Loaded();
    // After loading, the position's fourth component is set back to 1.
    position_->SetByIndex(3, 1);
    if (behaviours_) behaviours_->Loaded();
}

void TBaseSceneObject::Notification(TComponent* component, TOperation operation)
{
    TCoordinatesUpdateAbleComponent::Notification(component, operation);
}

TBehaviours& TBaseSceneObject::Behaviours()
{
    // Created on first access; `HasBehaviours` never creates.
    if (!behaviours_) behaviours_ = std::make_unique<TBehaviours>(*this);
    return *behaviours_;
}

// ---- Properties ---------------------------------------------------------------------------

void TBaseSceneObject::SetPosition(const TCoordinates& value) { position_->SetPoint(value.X(), value.Y(), value.Z()); }

void TBaseSceneObject::SetDirection(const TCoordinates& value)
{
    // A zero vector is ignored, so the direction keeps its last value. `SetUp` does the same.
    if (IsZero3(value.AsVector())) return;
    direction_->SetVector(value.X(), value.Y(), value.Z());
}

void TBaseSceneObject::SetUp(const TCoordinates& value)
{
    if (IsZero3(value.AsVector())) return;
    up_->SetVector(value.X(), value.Y(), value.Z());
}

void TBaseSceneObject::SetScale(const TCoordinates& value)
{
    scale_->SetRaw(value.AsVector());
    // The scale is written raw, and the transform change is reported here.
    TransformChanged();
}

void TBaseSceneObject::SetVisible(bool value)
{
    // Setting an unchanged value sends no notice. The other simple setters below follow the same
    // rule.
    if (value == visible_) return;
    visible_ = value;
    ReportChange(this);
}

void TBaseSceneObject::SetShowAxes(bool value)
{
    if (value == showAxes_) return;
    showAxes_ = value;
    ReportChange(this);
}

void TBaseSceneObject::SetObjectsSorting(TObjectsSorting value)
{
    if (value == objectsSorting_) return;
    objectsSorting_ = value;
    ReportChange(this);
}

void TBaseSceneObject::SetVisibilityCulling(TVisibilityCulling value)
{
    if (value == visibilityCulling_) return;
    visibilityCulling_ = value;
    ReportChange(this);
}

void TBaseSceneObject::RotateBy(const TVector4& axis, float remembered, float target)
{
    // Holding the guard keeps the holder writes below from running the re-orthogonalizing in
    // `CoordinatesChanged`.
    Guard guard(calculating_);
    // Rotates by remembered minus target degrees. For example, going from 10 to 30 uses -20
    // degrees, converted to radians.
    TMatrix4 m = AxisAngleMatrix(axis, Radians(remembered - target));
    up_->SetRaw(Normalize(Transform(up_->AsVector(), m)));
    direction_->SetRaw(Normalize(Transform(direction_->AsVector(), m)));
    TransformChanged();
}

void TBaseSceneObject::SetPitchAngle(float degrees)
{
    TVector4 r = rotation_->AsVector();
    if (degrees == r.x) return;
    // The pitch axis is direction x up. While loading, only the stored angle changes and no vector
    // is rotated.
    if (!Loading()) RotateBy(Cross(direction_->AsVector(), up_->AsVector()), r.x, degrees);
    r.x = WrapDegrees(degrees);
    rotation_->SetRaw(r);
}

void TBaseSceneObject::SetTurnAngle(float degrees)
{
    TVector4 r = rotation_->AsVector();
    if (degrees == r.y) return;
    // Turn rotates about the current up vector.
    if (!Loading()) RotateBy(up_->AsVector(), r.y, degrees);
    r.y = WrapDegrees(degrees);
    rotation_->SetRaw(r);
}

void TBaseSceneObject::SetRollAngle(float degrees)
{
    TVector4 r = rotation_->AsVector();
    if (degrees == r.z) return;
    // Roll rotates about the current direction vector.
    if (!Loading()) RotateBy(direction_->AsVector(), r.z, degrees);
    r.z = WrapDegrees(degrees);
    rotation_->SetRaw(r);
}

// ---- Matrices -----------------------------------------------------------------------------

void TBaseSceneObject::RebuildLocalMatrix()
{
    // Rows are right = up x direction, then up, then direction, each scaled by the scale's x, y
    // and z, and the position as the last row.
    const TVector4 up = up_->AsVector(), direction = direction_->AsVector(), scale = scale_->AsVector();
    TVector4 right = Cross(up, direction);
    localMatrix_.rows[0] = MulScalar(right, scale.x);
    localMatrix_.rows[1] = MulScalar(up, scale.y);
    localMatrix_.rows[2] = MulScalar(direction, scale.z);
    localMatrix_.rows[3] = position_->AsVector();
    changes_ &= static_cast<uint8_t>(~ocTransformation);
    // Both derived matrices depend on the local one, so both are marked stale here.
    changes_ |= BothInverseMarks;
}

const TMatrix4& TBaseSceneObject::LocalMatrix()
{
    if (changes_ & ocTransformation) RebuildLocalMatrix();
    return localMatrix_;
}

const TMatrix4& TBaseSceneObject::AbsoluteMatrix()
{
    if (changes_ & ocAbsoluteMatrix) {
        const TMatrix4& local = LocalMatrix();
        // A root's own holders never count: its children live in scene space.
        if (!parent_ || parent_->isRoot_) absoluteMatrix_ = local;
        else absoluteMatrix_ = MatMul(local, parent_->AbsoluteMatrix());
        changes_ &= static_cast<uint8_t>(~ocAbsoluteMatrix);
        // A new absolute matrix makes the inverse stale.
        changes_ |= ocInvAbsoluteMatrix;
    }
    return absoluteMatrix_;
}

const TMatrix4& TBaseSceneObject::InverseAbsoluteMatrix()
{
    if (changes_ & ocInvAbsoluteMatrix) {
        // Only a scale bitwise equal to unit takes the rigid path. Any other scale inverts the
        // full absolute matrix.
        if (BitEqual(scale_->AsVector(), UnitScaleVector)) {
            TMatrix4 inverse = InverseRigid(LocalMatrix());
            // This is the inverse of local times parent: the parent's inverse times the local
            // inverse, with roots skipped as in `AbsoluteMatrix`.
            if (parent_ && !parent_->isRoot_) inverse = MatMul(parent_->InverseAbsoluteMatrix(), inverse);
            inverseAbsoluteMatrix_ = inverse;
        } else {
            inverseAbsoluteMatrix_ = Inverse(AbsoluteMatrix());
        }
        changes_ &= static_cast<uint8_t>(~ocInvAbsoluteMatrix);
    }
    return inverseAbsoluteMatrix_;
}

TVector4 TBaseSceneObject::AbsolutePosition() { return AbsoluteMatrix().rows[3]; }
// Normalizing removes the scale from the row.
TVector4 TBaseSceneObject::AbsoluteUp() { return Normalize(AbsoluteMatrix().rows[1]); }
TVector4 TBaseSceneObject::AbsoluteDirection() { return Normalize(AbsoluteMatrix().rows[2]); }
TVector4 TBaseSceneObject::AbsoluteToLocal(const TVector4& v) { return Transform(v, InverseAbsoluteMatrix()); }
TVector4 TBaseSceneObject::LocalToAbsolute(const TVector4& v) { return Transform(v, AbsoluteMatrix()); }

TVector4 TBaseSceneObject::BarycenterPosition() { return AbsolutePosition(); }
// By default, a unit cube around the absolute position.
TVector4 TBaseSceneObject::HalfExtents() { return {0.5f, 0.5f, 0.5f, 0}; }

void TBaseSceneObject::OrbitAround(TBaseSceneObject* object, float pitchDelta, float turnDelta)
{
    if (!object) return;
    constexpr float pi = std::numbers::pi_v<float>;
    const TVector4 t = object->AbsolutePosition();
    const TVector4 p = AbsolutePosition();
    const TVector4 d = Sub(p, t);
    // d runs from the target to this node, and r is its length.
    const float r = Length3(d);
    TVector4 n = Normalize(d);
    const TVector4 u = AbsoluteUp();
    TVector4 right = Cross(u, n);
    // When up is nearly parallel to the offset (under 0.001), the X axis serves as right.
    right = Length3(right) < 0.001f ? XAxisVector : Normalize(right);
    float elevation = Acos(Dot(u, n));
    // Stop short of the poles, where the up vector and the view would line up.
    elevation = Clamp(elevation + pitchDelta * pi / 180, 0.025f, 3.1165927f);
    n = RotateAround(u, right, -elevation);
    n = RotateAround(n, u, -turnDelta * pi / 180);
    n = MulScalar(n, r);
    // p + (n - d) equals target + n, the new place at the same radius r. Only the position
    // changes; direction is left as it was.
    TVector4 position = Add(p, Sub(n, d));
    // The absolute position is converted into the parent's space before it is stored.
    if (parent_) position = parent_->AbsoluteToLocal(position);
    position_->SetAsVector(position);
}

// ---- Notification -------------------------------------------------------------------------

void TBaseSceneObject::ReportChange(TPersistent*)
{
    // No notice is sent without a scene, inside an update bracket, while loading or while
    // destroying. The scene always hears of this node, whatever the sender.
    if (scene_ && updateCount_ == 0 && !Loading() && !Destroying()) scene_->ReportChange(this);
}

void TBaseSceneObject::MarkMatricesStale()
{
    // Only the absolute marks are set; the children's local matrices stay valid.
    changes_ |= BothInverseMarks;
    for (TBaseSceneObject* child : children_) {
        // A marked subtree has been marked all the way down already.
        if ((child->changes_ & BothInverseMarks) == BothInverseMarks) continue;
        child->MarkMatricesStale();
    }
}

void TBaseSceneObject::TransformChanged()
{
    // Already pending: no second marking or notice until `LocalMatrix` rebuilds and clears the
    // flag.
    if (changes_ & ocTransformation) return;
    changes_ |= ocTransformation;
    MarkMatricesStale();
    if (!Loading()) ReportChange(this);
}

void TBaseSceneObject::StructureChanged()
{
    // The first change marks the display list stale and reports. Later ones report again only for
    // direct-draw nodes.
    if (!(changes_ & ocStructure)) {
        changes_ |= ocStructure;
        ReportChange(this);
    } else if (objectStyle_ & osDirectDraw) {
        ReportChange(this);
    }
}

void TBaseSceneObject::CoordinatesChanged(TCoordinates* holder)
{
    // Skips notices raised during `RotateBy` or by its own writes below.
    if (calculating_) return;
    Guard guard(calculating_);
    if (holder == direction_.get()) {
        // A zero direction falls back to the Z axis. Up is then rebuilt as right x direction, so
        // it becomes perpendicular to direction on the same side.
        if (direction_->Length() == 0) direction_->SetRaw(ZAxisVector);
        direction_->SetRaw(Normalize(direction_->AsVector()));
        TVector4 right = RightOf(direction_->AsVector(), up_->AsVector());
        up_->SetRaw(Normalize(Cross(right, direction_->AsVector())));
    } else if (holder == up_.get()) {
        // The mirror case: a zero up falls back to Y, and direction is rebuilt as up x right.
        if (up_->Length() == 0) up_->SetRaw(YAxisVector);
        up_->SetRaw(Normalize(up_->AsVector()));
        TVector4 right = RightOf(direction_->AsVector(), up_->AsVector());
        direction_->SetRaw(Normalize(Cross(up_->AsVector(), right)));
    }
    TransformChanged();
}

void TBaseSceneObject::EndUpdate()
{
    // Throws when `EndUpdate` has no matching `BeginUpdate`. When the count returns to zero, a
    // single notice is sent.
    if (updateCount_ <= 0) throw Exception("Unbalanced Begin/EndUpdate");
    if (--updateCount_ == 0) ReportChange(this);
}

// ---- Progress -----------------------------------------------------------------------------

void TBaseSceneObject::DoProgress(const ProgressTimes& times)
{
    // Children run from last to first. The index is rechecked because a child's progress may
    // remove itself or siblings. Behaviours run next, then the event.
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (i < ChildCount()) Child(i)->DoProgress(times);
    if (behaviours_) behaviours_->DoProgress(times);
    if (OnProgress) OnProgress(this, times.deltaTime, times.newTime);
}

}  // namespace sauno
