/*
 * Tests for a scene tree: how matrices compose down the hierarchy, how change notices reach the
 * scene's buffer, how nodes are freed and orient themselves, how lights take slots, how progress
 * is ordered, and how nodes render under sorting, culling, axes and camera invariance.
 * SceneFixture builds a scene under one plain owner, with a buffer whose OnChange counts notices,
 * and Node<N> hangs new nodes under the scene root or a given parent. Probe and its subclasses log
 * each geometry build into the shared drawLog, which the order tests clear before each render. The
 * SceneRender tests run with a live GL context from GLTest, and each fills its own
 * TRenderContextInfo by hand.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/buffer.h"
#include "engine/camera.h"
#include "engine/context.h"
#include "engine/scene.h"
#include "engine/statecache.h"
#include "platform/exception.h"
#include "runtime/forms.h"
#include "runtime/timer.h"
#include "tests/engine/gl_fixture.h"

using namespace sauno;

namespace {

// Checks all four components, w included, and labels each failure with its index so a mismatch
// names the axis.
void ExpectNear(const TVector4& actual, const TVector4& expected, float tolerance = 1e-5f)
{
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// A scene owned by a plain component, with a buffer that counts the notices it is told.
struct SceneFixture {
    // Every node made by Node<N> is owned by this component, so the tests can watch ComponentCount
    // to see frees.
    TComponent owner{nullptr};
    TScene* scene = new TScene(&owner);
    TSceneBuffer buffer{nullptr};
    // Tests reset this to zero after building their tree, so only the changes under test are
    // counted.
    int notices = 0;
    SceneFixture()
    {
        // The lambda captures this, so the fixture must stay where it was built; a copy would
        // still count into the original.
        buffer.OnChange = [this](TSceneBuffer*) { ++notices; };
        scene->AttachBuffer(&buffer);
    }
    // Creates an N owned by owner and adds it under parent, or under the scene's root Objects when
    // parent is null.
    template <class N>
    N* Node(TBaseSceneObject* parent = nullptr)
    {
        N* node = new N(&owner);
        (parent ? parent : &scene->Objects())->AddChild(node);
        return node;
    }
};

// Records when it is drawn and when its geometry is built.
std::vector<std::string> drawLog;
class Probe : public TImmaterialSceneObject {
public:
    // With direct false the default style is kept, and the display-list test sees the geometry
    // built once and then replayed.
    explicit Probe(TComponent* owner, std::string label = "", bool direct = true) : TImmaterialSceneObject(owner), label_(std::move(label))
    {
        if (direct) SetObjectStyle(osDirectDraw);
    }
    // Counts calls to BuildGeometry; the tests compare it before and after a render.
    int builds = 0;
    // ORs the flag into the current style so osDirectDraw or any other bit already set is kept.
    void NeverCulled() { SetObjectStyle(ObjectStyle() | osNoVisibilityCulling); }
    void BuildGeometry(TRenderContextInfo&) override
    {
        ++builds;
        // Appends to the shared log, so the order of the labels is the order in which nodes were
        // drawn.
        drawLog.push_back(label_);
        glBegin(GL_POINTS);
        glVertex3f(0, 0, 0);
        glEnd();
    }

private:
    std::string label_;
};

}  // namespace

TEST(SceneTree, AChildOfARootHasItsLocalMatrixAsItsAbsoluteMatrix)
{
    SceneFixture f;
    f.scene->Objects().Position().SetPoint(100, 100, 100);  // a root's own holders never count
    auto* node = f.Node<TDummyCube>();
    node->Position().SetPoint(1, 2, 3);
    // Under a root the parent transform is ignored, so the absolute matrix equals the local one
    // despite the root's offset.
    EXPECT_EQ(node->AbsoluteMatrix(), node->LocalMatrix());
    ExpectNear(node->AbsolutePosition(), {1, 2, 3, 1});

    auto* child = f.Node<TDummyCube>(node);
    child->Position().SetPoint(1, 0, 0);
    // A 90 degree turn carries the child's local x onto the parent's -z, so local (1,0,0) lands at
    // (1,2,3)+(0,0,-1) = (1,2,2).
    node->SetTurnAngle(90);
    ExpectNear(child->AbsolutePosition(), {1, 2, 2, 1});
    ExpectNear(child->AbsoluteToLocal(child->AbsolutePosition()), {0, 0, 0, 1});
    child->Scale().SetVector(2, 2, 2);  // the general inverse, not the rigid one
    // The round trip runs through two matrices and a non-uniform inverse path, so the tolerance is
    // ten times the default.
    ExpectNear(child->LocalToAbsolute(child->AbsoluteToLocal({5, 6, 7, 1})), {5, 6, 7, 1}, 1e-4f);
}

TEST(SceneTree, NoticesTravelToTheSceneAndStopInsideUpdateBrackets)
{
    SceneFixture f;
    auto* node = f.Node<TDummyCube>();
    f.notices = 0;
    node->SetVisible(false);
    // Setting a new value sends exactly one notice; setting the same value again sends none.
    EXPECT_EQ(f.notices, 1);
    node->SetVisible(false);  // unchanged: no notice
    EXPECT_EQ(f.notices, 1);

    node->BeginUpdate();
    node->SetVisible(true);
    node->SetShowAxes(true);
    // Inside a node's update bracket, changes are held back instead of being sent one by one.
    EXPECT_EQ(f.notices, 1);
    node->EndUpdate();
    // Closing the bracket sends one notice for both changes.
    EXPECT_EQ(f.notices, 2);
    // An EndUpdate with no matching BeginUpdate throws.
    EXPECT_THROW(node->EndUpdate(), Exception);

    // The scene's own bracket also gathers a node's change, and it is sent as one notice at the
    // scene's EndUpdate.
    f.scene->BeginUpdate();
    node->SetVisible(false);
    f.scene->EndUpdate();
    EXPECT_EQ(f.notices, 3);
}

TEST(SceneTree, TransformChangedMarksOnceUntilTheMatrixIsReadAgain)
{
    SceneFixture f;
    auto* parent = f.Node<TDummyCube>();
    auto* child = f.Node<TDummyCube>(parent);
    // Reading all four matrices first clears their stale marks, so the next change has something
    // to mark and notify.
    parent->AbsoluteMatrix();
    child->AbsoluteMatrix();
    child->InverseAbsoluteMatrix();
    parent->InverseAbsoluteMatrix();
    f.notices = 0;
    parent->Position().SetX(1);
    EXPECT_EQ(f.notices, 1);
    // A move of the parent marks both the absolute and the inverse matrix of the child as stale.
    EXPECT_TRUE(child->Changes() & ocAbsoluteMatrix);
    EXPECT_TRUE(child->Changes() & ocInvAbsoluteMatrix);
    parent->Position().SetX(2);  // still stale: nothing more to say
    EXPECT_EQ(f.notices, 1);
    // Reading the child rebuilds its matrix and clears the mark, so the move to 3 sends a second
    // notice.
    ExpectNear(child->AbsolutePosition(), {2, 0, 0, 1});
    parent->Position().SetX(3);
    EXPECT_EQ(f.notices, 2);
}

TEST(SceneTree, FreeingAChildSendsOneNoticeAndLeavesTheOwner)
{
    SceneFixture f;
    auto* group = f.Node<TDummyCube>();
    auto* a = group->AddNewChild<TDummyCube>();
    auto* b = group->AddNewChild<TDummyCube>();
    auto* grandchild = b->AddNewChild<TDummyCube>();
    EXPECT_EQ(a->Owner(), &f.owner);
    // Taken after all four nodes exist, so the drops below count a, b and the grandchild.
    const int components = f.owner.ComponentCount();
    f.notices = 0;
    delete a;
    // Freeing one child sends a single notice and also removes it from the group and from the
    // owner.
    EXPECT_EQ(f.notices, 1);
    ASSERT_EQ(group->ChildCount(), 1);
    EXPECT_EQ(group->Child(0), b);
    EXPECT_EQ(f.owner.ComponentCount(), components - 1);
    group->FreeChildren();  // b and its child, last first
    EXPECT_EQ(group->ChildCount(), 0);
    // FreeChildren freed b and its grandchild, which makes three fewer components with a.
    EXPECT_EQ(f.owner.ComponentCount(), components - 3);
    (void)grandchild;
}

TEST(SceneTree, DirectionAndUpStayOrthonormalWithTheirFallbacks)
{
    SceneFixture f;
    auto* node = f.Node<TDummyCube>();
    // A zero-length vector, used to show that neither setter lets a direction collapse to nothing.
    TCoordinates zero(nullptr, TCoordinatesStyle::csVector);
    node->SetDirection(zero);  // ignored by the property setter
    ExpectNear(node->Direction().AsVector(), {0, 0, 1, 0});
    node->Direction().SetVector(0, 0, 0);  // the holder itself becomes (0, 0, 1)
    ExpectNear(node->Direction().AsVector(), {0, 0, 1, 0});
    node->Direction().SetVector(0, 1, 0);  // parallel to up: the first fallback axis is z
    ExpectNear(node->Direction().AsVector(), {0, 1, 0, 0});
    // Up is re-derived to stay perpendicular to the new direction, so (0,1,0) gives way to
    // (0,0,-1).
    ExpectNear(node->Up().AsVector(), {0, 0, -1, 0});
    // (0,5,5) is neither unit length nor perpendicular to direction; the holder makes it both, as
    // the checks below show.
    node->Up().SetVector(0, 5, 5);
    EXPECT_NEAR(Dot(node->Up().AsVector(), node->Direction().AsVector()), 0, 1e-6f);
    EXPECT_NEAR(node->Up().Length(), 1, 1e-6f);
}

TEST(SceneTree, PitchTurnAndRollRotateAndRememberWrappedAngles)
{
    SceneFixture f;
    auto* node = f.Node<TDummyCube>();
    // Pitching 90 degrees tips direction from (0,0,1) to (0,1,0) and up from (0,1,0) to (0,0,-1).
    node->SetPitchAngle(90);
    ExpectNear(node->Direction().AsVector(), {0, 1, 0, 0});
    ExpectNear(node->Up().AsVector(), {0, 0, -1, 0});

    auto* other = f.Node<TDummyCube>();
    // 450 wraps to 450 - 360 = 90, and both the stored angle and the orientation match a plain 90.
    other->SetPitchAngle(450);
    EXPECT_FLOAT_EQ(other->PitchAngle(), 90);
    ExpectNear(other->Direction().AsVector(), {0, 1, 0, 0});
    f.notices = 0;
    // The matrix is read first so that an actual change would be marked and counted; an unchanged
    // angle sends nothing.
    other->AbsoluteMatrix();
    other->SetPitchAngle(90);  // already there: nothing happens
    EXPECT_EQ(f.notices, 0);

    auto* turner = f.Node<TDummyCube>();
    // A turn of 90 about up takes direction z onto x and leaves up alone.
    turner->SetTurnAngle(90);
    ExpectNear(turner->Direction().AsVector(), {1, 0, 0, 0});
    ExpectNear(turner->Up().AsVector(), {0, 1, 0, 0});
}

TEST(SceneTree, OrbitKeepsTheDistanceAndStopsShortOfThePole)
{
    SceneFixture f;
    auto* target = f.Node<TDummyCube>();
    target->Position().SetPoint(6, 4, 4);
    auto* carrier = f.Node<TDummyCube>();
    // The camera sits at the carrier's origin, 6.35 - 6 = 0.35 units from the target along x.
    carrier->Position().SetPoint(6.35f, 4, 4);
    auto* camera = f.Node<TCamera>(carrier);
    camera->SetTargetObject(target);
    // The second argument swings the camera about the up axis: 0.35 turned by 30 degrees moves z
    // by 0.175, more than the 0.1 checked.
    camera->OrbitTarget(0, 30);
    EXPECT_NEAR(Length3(Sub(camera->AbsolutePosition(), target->AbsolutePosition())), 0.35f, 1e-5f);
    EXPECT_GT(std::fabs(camera->AbsolutePosition().z - 4), 0.1f);
    // Far past the pole: the elevation stops 0.025 radians short of the up axis.
    camera->OrbitTarget(1000, 0);
    TVector4 d = Normalize(Sub(camera->AbsolutePosition(), target->AbsolutePosition()));
    // Far past one pole the angle stops at pi - 0.025 = 3.1165927 radians from up.
    EXPECT_NEAR(Acos(Dot(camera->AbsoluteUp(), d)), 3.1165927f, 1e-3f);
    camera->OrbitTarget(-1000, 0);
    d = Normalize(Sub(camera->AbsolutePosition(), target->AbsolutePosition()));
    EXPECT_NEAR(Acos(Dot(camera->AbsoluteUp(), d)), 0.025f, 1e-3f);
    EXPECT_NEAR(Length3(Sub(camera->AbsolutePosition(), target->AbsolutePosition())), 0.35f, 1e-4f);
}

TEST(SceneTree, LightsTakeTheFirstFreeOfEightSlots)
{
    SceneFixture f;
    std::vector<TLightSource*> lights;
    for (int i = 0; i < 9; ++i) lights.push_back(f.Node<TLightSource>());
    // The first eight lights get GL_LIGHT0 through GL_LIGHT7 in creation order.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lights[size_t(i)]->LightID(), GLenum(GL_LIGHT0 + i));
    EXPECT_EQ(lights[8]->LightID(), 0u);  // the ninth is never lit
    delete lights[2];
    auto* late = f.Node<TLightSource>();
    // Freeing the third light frees GL_LIGHT0+2, and the next new light takes that slot, which the
    // scene reports.
    EXPECT_EQ(late->LightID(), GLenum(GL_LIGHT0 + 2));
    EXPECT_EQ(f.scene->Light(2), late);
}

TEST(SceneTree, ProgressVisitsChildrenLastFirstThenBehaviours)
{
    SceneFixture f;
    std::vector<std::string> order;
    auto* parent = f.Node<TDummyCube>();
    auto* a = f.Node<TDummyCube>(parent);
    auto* b = f.Node<TDummyCube>(parent);
    // A behaviour defined in place that only writes its name into the shared order list.
    struct Step : TBehaviour {
        using TBehaviour::TBehaviour;
        std::vector<std::string>* order = nullptr;
        void DoProgress(const ProgressTimes&) override { order->push_back("behaviour"); }
    };
    // The list pointer is set after Add, since the inherited constructor takes no such argument.
    parent->Behaviours().Add<Step>()->order = &order;
    a->OnProgress = [&](TComponent*, double, double) { order.push_back("a"); };
    b->OnProgress = [&](TComponent*, double, double) { order.push_back("b"); };
    parent->OnProgress = [&](TComponent*, double delta, double) {
        // The delta given to Progress reaches the node's handler unchanged.
        EXPECT_DOUBLE_EQ(delta, 0.016);
        order.push_back("parent");
    };
    f.scene->Progress(0.016, 1.0);
    // Children run last to first and before the parent, whose behaviours run before its own
    // OnProgress.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "behaviour", "parent"}));
    EXPECT_EQ(parent->Behaviours().Count(), 1);
}

TEST(SceneTree, DescendantCamerasAreFreedFirstAndTargetsForgotten)
{
    SceneFixture f;
    auto* carrier = f.Node<TDummyCube>();
    auto* camera = f.Node<TCamera>(carrier);
    auto* target = f.Node<TDummyCube>();
    camera->SetTargetObject(target);
    delete target;
    // Freeing the target clears the camera's reference to it rather than leaving it pointing at a
    // freed node.
    EXPECT_EQ(camera->TargetObject(), nullptr);
    camera->OrbitTarget(10, 10);  // no target: nothing happens
    const int before = f.owner.ComponentCount();
    delete carrier;
    // Freeing the carrier also frees the camera below it, two components in all.
    EXPECT_EQ(f.owner.ComponentCount(), before - 2);
}

// GLTest supplies the window_ the first render test builds an engine context on, and the GL state
// the other render tests draw into.
class SceneRender : public sauno::testing::GLTest {};

TEST_F(SceneRender, ADisplayListIsBuiltOnceAndReplayedUntilTheStructureChanges)
{
    SceneFixture f;
    // direct is false here, so the probe is drawn through a display list rather than rebuilt on
    // each render.
    auto* probe = new Probe(&f.owner, "p", false);
    f.scene->Objects().AddChild(probe);
    TStateCache cache;
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.stateCache = &cache;
    rci.objectsSorting = TObjectsSorting::osNone;
    rci.visibilityCulling = TVisibilityCulling::vcNone;
    {
        // The list handle needs an engine context current; the fixture's SDL context stands for it.
        auto context = GLContextManager().NewContext();
        ASSERT_NE(context, nullptr);
        context->CreateOnSurface(*window_);
        context->Activate();
        f.scene->Objects().Render(rci);
        f.scene->Objects().Render(rci);
        // Two renders give one build: the second replays the list.
        EXPECT_EQ(probe->builds, 1);
        // Marking the structure as changed makes the next render rebuild the list.
        probe->StructureChanged();
        f.scene->Objects().Render(rci);
        EXPECT_EQ(probe->builds, 2);
        // drawDirectly in the render info bypasses the list and builds the geometry again.
        rci.drawDirectly = true;
        f.scene->Objects().Render(rci);
        EXPECT_EQ(probe->builds, 3);
        context->Deactivate();
        // The list handle is released inside the block, while the engine context object still
        // exists.
        probe->DestroyHandle();
    }
}

TEST_F(SceneRender, ChildrenDrawInListOrderOrByDistanceAndHiddenOnesNot)
{
    SceneFixture f;
    auto* group = f.Node<TDummyCube>();
    auto* near = new Probe(&f.owner, "near");
    auto* far = new Probe(&f.owner, "far");
    auto* hidden = new Probe(&f.owner, "hidden");
    auto* middle = new Probe(&f.owner, "middle");
    for (auto* p : {near, far, hidden, middle}) group->AddChild(p);
    near->Position().SetPoint(1, 0, 0);
    far->Position().SetPoint(10, 0, 0);
    middle->Position().SetPoint(5, 0, 0);
    // Hidden but still a child, so the list-order pass must skip it without reordering the rest.
    hidden->SetVisible(false);
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.cameraPosition = {0, 0, 0, 1};
    rci.visibilityCulling = TVisibilityCulling::vcNone;

    rci.objectsSorting = TObjectsSorting::osNone;
    drawLog.clear();
    group->Render(rci);
    EXPECT_EQ(drawLog, (std::vector<std::string>{"near", "far", "middle"}));

    group->SetObjectsSorting(TObjectsSorting::osRenderFarthestFirst);
    drawLog.clear();
    group->Render(rci);
    // Sorting by distance from cameraPosition: far at 10, middle at 5, near at 1.
    EXPECT_EQ(drawLog, (std::vector<std::string>{"far", "middle", "near"}));

    group->SetObjectsSorting(TObjectsSorting::osRenderNearestFirst);
    drawLog.clear();
    group->Render(rci);
    EXPECT_EQ(drawLog, (std::vector<std::string>{"near", "middle", "far"}));
    // The group's own sorting applies only to its children; the info passed in comes back as it
    // went in.
    EXPECT_EQ(rci.objectsSorting, TObjectsSorting::osNone);  // restored after the children

    // Hiding a group hides everything below it.
    group->SetVisible(false);
    drawLog.clear();
    // RenderChildren takes first and last indices, both inclusive, so this covers every child of
    // the root.
    f.scene->Objects().RenderChildren(0, f.scene->Objects().ChildCount() - 1, rci);
    EXPECT_TRUE(drawLog.empty());
}

TEST_F(SceneRender, ObjectCullingSkipsWhatLiesOutsideTheFrustum)
{
    SceneFixture f;
    auto* inside = f.Node<Probe>();
    auto* outside = new Probe(&f.owner, "outside");
    f.scene->Objects().AddChild(outside);
    outside->Position().SetPoint(0, 0, 50);
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.objectsSorting = TObjectsSorting::osNone;
    rci.visibilityCulling = TVisibilityCulling::vcObjectBased;
    // A box from -10 to 10 on every axis.
    rci.rcci.frustum = {{1, 0, 0, 10}, {0, -1, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, 0, 1, 10}, {0, 0, -1, 10}};
    f.scene->Objects().Render(rci);
    EXPECT_EQ(inside->builds, 1);
    EXPECT_EQ(outside->builds, 0);
}

namespace {
// A probe whose material blends.
class BlendedProbe : public Probe {
public:
    using Probe::Probe;
    // Reporting blended puts this probe in the group drawn after the opaque ones.
    bool IsBlended() override { return true; }
};
}  // namespace

// The scene's default sorting draws the opaque children first, in list order, and then the
// blended ones, farthest first.
TEST_F(SceneRender, BlendedChildrenDrawAfterTheOpaqueOnesFarthestFirst)
{
    SceneFixture f;
    auto* group = f.Node<TDummyCube>();
    auto* glassNear = new BlendedProbe(&f.owner, "glass near");
    auto* wallFar = new Probe(&f.owner, "wall far");
    auto* glassFar = new BlendedProbe(&f.owner, "glass far");
    auto* wallNear = new Probe(&f.owner, "wall near");
    for (auto* p : std::initializer_list<Probe*>{glassNear, wallFar, glassFar, wallNear}) group->AddChild(p);
    glassNear->Position().SetPoint(1, 0, 0);
    wallFar->Position().SetPoint(10, 0, 0);
    glassFar->Position().SetPoint(8, 0, 0);
    wallNear->Position().SetPoint(2, 0, 0);
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.cameraPosition = {0, 0, 0, 1};
    rci.visibilityCulling = TVisibilityCulling::vcNone;
    rci.objectsSorting = TObjectsSorting::osRenderBlendedLast;
    drawLog.clear();
    group->Render(rci);
    // The walls keep list order, wall far having been added first; the glass is sorted by
    // distance, 8 before 1.
    EXPECT_EQ(drawLog, (std::vector<std::string>{"wall far", "wall near", "glass far", "glass near"}));
}

// Hierarchical culling judges a node by the box of its whole branch and does not descend into
// a branch that lies outside the view; object culling judges each node by itself.
TEST_F(SceneRender, HierarchicalCullingJudgesWholeBranchesAndSkipsThoseOutside)
{
    SceneFixture f;
    auto* root = f.Node<Probe>();
    auto* child = new Probe(&f.owner, "child");
    root->AddChild(child);
    root->Position().SetPoint(0, 0, 50);
    // Added to a root at z = 50, the child's local -50 puts it at the origin, inside the box.
    child->Position().SetPoint(0, 0, -50);  // back at the origin, inside
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.objectsSorting = TObjectsSorting::osNone;
    rci.rcci.frustum = {{1, 0, 0, 10}, {0, -1, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, 0, 1, 10}, {0, 0, -1, 10}};
    // Renders once with the given culling and returns how many builds each probe made in that
    // render.
    auto draws = [&](TVisibilityCulling culling) {
        const int rootBefore = root->builds, childBefore = child->builds;
        rci.visibilityCulling = culling;
        f.scene->Objects().Render(rci);
        return std::pair{root->builds - rootBefore, child->builds - childBefore};
    };
    // Object culling judges each node alone: the root at 50 is skipped, the child at the origin
    // drawn.
    EXPECT_EQ(draws(TVisibilityCulling::vcObjectBased), std::pair(0, 1));
    EXPECT_EQ(draws(TVisibilityCulling::vcHierarchical), std::pair(1, 1)) << "the branch reaches into the view";
    // The whole branch outside: a child that is never culled on its own is skipped with it.
    child->Position().SetPoint(0, 0, 5);
    child->NeverCulled();
    // At local 5 the child sits at 55, outside; object culling still draws it because it is never
    // culled.
    EXPECT_EQ(draws(TVisibilityCulling::vcObjectBased), std::pair(0, 1));
    // Hierarchical culling rejects the whole branch and never reaches the child, flag or not.
    EXPECT_EQ(draws(TVisibilityCulling::vcHierarchical), std::pair(0, 0));
}

// Shown axes run from the object's origin as far as the camera sees, dotted two on, two off,
// the positive half at full strength and the negative at half.
TEST_F(SceneRender, AxesReachTheDepthOfViewAndAreDottedTwoOnTwoOff)
{
    SceneFixture f;
    auto* probe = f.Node<Probe>();
    probe->SetShowAxes(true);
    // Puts the x axis line at y 0.5, inside pixel row 32 of the ortho view, the row read back
    // below.
    probe->Position().SetPoint(0, 0.5f, 0);
    TCamera camera(&f.owner);
    // With one unit a pixel, a depth of view of 20 makes the axis 20 pixels long on each side.
    camera.SetDepthOfView(20);
    f.scene->CurrentCamera = &camera;
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.objectsSorting = TObjectsSorting::osNone;
    rci.visibilityCulling = TVisibilityCulling::vcNone;
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-32, 32, -32, 32, -1, 1);  // one unit a pixel
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    f.scene->Objects().Render(rci);
    glFinish();
    unsigned char row[64 * 3];
    // Reads one row; the red component of each pixel sorts it as full (#), half (+) or dark (.).
    glReadPixels(0, 32, 64, 1, GL_RGB, GL_UNSIGNED_BYTE, row);
    std::string positive, negative;
    // From x = 32 outward; the 20 pixels of pattern and 12 dark ones show the axis ends at the
    // depth of view.
    for (int x = 32; x < 64; ++x) positive += row[3 * x] > 200 ? '#' : row[3 * x] > 60 ? '+' : '.';
    // From x = 31 down, so the negative half reads outward from the origin too.
    for (int x = 31; x >= 0; --x) negative += row[3 * x] > 200 ? '#' : row[3 * x] > 60 ? '+' : '.';
    EXPECT_EQ(positive, "..##..##..##..##..##............") << "x from the origin out";
    EXPECT_EQ(negative, "..++..++..++..++..++............") << "x from the origin out the other way";
}

// A node's behaviours and effects as a design tool streams them are read as data.
TEST(SceneTree, BehavioursDataIsAStoredListAndEffectsDataIsReadNotRefused)
{
    // Both registrations are needed before ReadDescription can create forms and scene nodes by
    // class name.
    RegisterRuntimeClasses();
    RegisterSceneClasses();
    TCustomForm form(nullptr);
    form.ReadDescription(R"(TCustomForm Form1 {
      TScene Scene1 {
        TDummyCube cube {
          BehavioursData = hex"00000000 00000000"
          EffectsData = hex"0102030405"
        }
      }
    })");
    EXPECT_NE(form.FindComponent("cube"), nullptr);
    // Each of these values for BehavioursData must make ReadDescription throw.
    for (const char* data : {"3", "hex\"0102030405\"", "hex\"00000000 01000000 03000000 54425800000000\""}) {
        TCustomForm bad(nullptr);
        EXPECT_THROW(bad.ReadDescription(std::string("TCustomForm F {\n TScene S {\n TDummyCube c { BehavioursData = ") +
                                         data + " }\n }\n}"),
                     std::exception)
            << data;
    }
}

namespace {
// A camera-invariant node that keeps the modelview matrix it is drawn with.
class InvariantProbe : public TCameraInvariantObject {
public:
    // Direct drawing makes BuildGeometry run on every render, so drawnWith holds the matrix of the
    // latest one.
    explicit InvariantProbe(TComponent* owner) : TCameraInvariantObject(owner) { SetObjectStyle(osDirectDraw); }
    std::array<GLfloat, 16> drawnWith{};
    // Captures the modelview matrix current at draw time, after the node's own transform is
    // applied.
    void BuildGeometry(TRenderContextInfo&) override { glGetFloatv(GL_MODELVIEW_MATRIX, drawnWith.data()); }
};
}  // namespace

// cimPosition moves a node with the camera; cimOrientation keeps its own orientation on the
// screen whichever way the view turns; cimNone is drawn as any node.
TEST_F(SceneRender, CameraInvariantNodesFollowTheCamerasPositionOrIgnoreItsTurn)
{
    SceneFixture f;
    auto* node = f.Node<InvariantProbe>();
    node->Position().SetPoint(1, 2, 3);
    TRenderContextInfo rci;
    rci.scene = f.scene;
    rci.objectsSorting = TObjectsSorting::osNone;
    rci.visibilityCulling = TVisibilityCulling::vcNone;
    // A view from `camera`, turned a quarter about the vertical: x' = z, z' = -x.
    auto drawFrom = [&](TVector4 camera) {
        rci.cameraPosition = camera;
        const GLfloat view[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view);
        // Moves the world so the camera position lands at the eye, the usual view transform.
        glTranslatef(-camera.x, -camera.y, -camera.z);
        f.scene->Objects().Render(rci);
        return node->drawnWith;
    };
    // Compares all sixteen entries within 1e-5.
    auto near = [](const std::array<GLfloat, 16>& a, std::array<GLfloat, 16> b) {
        for (size_t i = 0; i < 16; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-5f) return false;
        return true;
    };
    const auto noneHere = drawFrom({0, 0, 0, 1}), noneThere = drawFrom({5, 0, 7, 1});
    // With the default mode, moving the camera from the origin to (5,0,7) changes the matrix the
    // node is drawn with.
    EXPECT_FALSE(near(noneHere, noneThere)) << "an ordinary node stays where it is";

    node->SetCamInvarianceMode(TCameraInvarianceMode::cimPosition);
    // In cimPosition the node moves with the camera, so both views give the same matrix, equal to
    // the plain one from the origin.
    const auto here = drawFrom({0, 0, 0, 1}), there = drawFrom({5, 0, 7, 1});
    EXPECT_TRUE(near(here, there)) << "moved with the camera";
    EXPECT_TRUE(near(here, noneHere)) << "as seen from the origin";

    node->SetCamInvarianceMode(TCameraInvarianceMode::cimOrientation);
    const auto turned = drawFrom({0, 0, 0, 1});
    // In cimOrientation the rotation part is identity despite the turned view, while the
    // translation is where the plain view put it.
    EXPECT_TRUE(near(turned, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, noneHere[12], noneHere[13], noneHere[14], 1}))
        << "its own orientation, where the view puts it";
}
