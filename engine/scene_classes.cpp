// The scene classes as the scene-description reader sees them: their published properties.
#include <initializer_list>
#include <string>

#include "engine/camera.h"
#include "engine/scene.h"
#include "platform/exception.h"
#include "runtime/forms.h"
#include "runtime/reader.h"

namespace sauno {

namespace {

using describe::Enumeration;


// Shared by the node and the scene registrations below, so both read ObjectsSorting with one list
// of names.
constexpr std::initializer_list<const char*> SortingNames = {"osInherited", "osNone", "osRenderFarthestFirst",
                                                             "osRenderBlendedLast", "osRenderNearestFirst"};
// Shared the same way by the node and the scene for VisibilityCulling.
constexpr std::initializer_list<const char*> CullingNames = {"vcInherited", "vcNone", "vcObjectBased",
                                                             "vcHierarchical"};

// Registers a binary property whose bytes go to ReadStreamed on the coordinates object that the
// given member function returns, so one helper covers Direction, Position, Scale, Up and
// SpotDirection.
template <class T>
void Holder(ClassInfo& info, const std::string& name, TCoordinates& (T::*holder)())
{
    describe::Binary<T>(info, name, 0, [holder](T& t, const std::vector<uint8_t>& bytes) { (t.*holder)().ReadStreamed(bytes); });
}

// The same as Holder, but for colour objects: the bytes are handed to ReadStreamed on the TColor
// that the member function returns.
template <class T>
void Colour(ClassInfo& info, const std::string& name, TColor& (T::*holder)())
{
    describe::Binary<T>(info, name, 0, [holder](T& t, const std::vector<uint8_t>& bytes) { (t.*holder)().ReadStreamed(bytes); });
}

}  // namespace

// Fills the process-wide class registry with each scene class, its parent class name and an
// optional factory, then attaches the handlers the reader calls by property name. Each class's own
// properties are added right after its Register call, through the ClassInfo reference that call
// returns.
void RegisterSceneClasses()
{
    using namespace describe;
    using Node = TBaseSceneObject;
    ClassRegistry& r = ClassRegistry::Instance();

    // Five classes are registered with a null factory: this one, TCustomSceneObject,
    // TImmaterialSceneObject, TCameraInvariantObject and TSceneObject. The classes further down
    // pass a lambda that builds the object on the owner it is given.
    ClassInfo& node = r.Register("TBaseSceneObject", "TComponent", nullptr);
    // The reader's integer is 64 bits wide and is cast down to the field's 32 bits.
    Integer<Node>(node, "Tag", [](Node& n, int64_t v) { n.Tag = static_cast<int32_t>(v); });
    Float<Node>(node, "TagFloat", [](Node& n, double v) { n.TagFloat = static_cast<float>(v); });
    // Enumerated properties go through the generic Property hook, so the value is matched against
    // the name list before the setter sees it.
    Property<Node>(node, "ObjectsSorting", [](Node& n, const PropValue& v, TReader&) {
        n.SetObjectsSorting(Enumeration<TObjectsSorting>(v, "ObjectsSorting", SortingNames));
    });
    Property<Node>(node, "VisibilityCulling", [](Node& n, const PropValue& v, TReader&) {
        n.SetVisibilityCulling(Enumeration<TVisibilityCulling>(v, "VisibilityCulling", CullingNames));
    });
    // The four vectors arrive as streamed binary blocks, not as separate number properties.
    Holder<Node>(node, "Direction.Coordinates", &Node::Direction);
    Holder<Node>(node, "Position.Coordinates", &Node::Position);
    Holder<Node>(node, "Scale.Coordinates", &Node::Scale);
    Holder<Node>(node, "Up.Coordinates", &Node::Up);
    // Angles go through their setters rather than the fields, so the node's own handling of a new
    // angle runs.
    Float<Node>(node, "PitchAngle", [](Node& n, double v) { n.SetPitchAngle(static_cast<float>(v)); });
    Float<Node>(node, "TurnAngle", [](Node& n, double v) { n.SetTurnAngle(static_cast<float>(v)); });
    Float<Node>(node, "RollAngle", [](Node& n, double v) { n.SetRollAngle(static_cast<float>(v)); });
    Bool<Node>(node, "ShowAxes", [](Node& n, bool v) { n.SetShowAxes(v); });
    Bool<Node>(node, "Visible", [](Node& n, bool v) { n.SetVisible(v); });
    // The value is an identifier naming a handler: FormOf(rd) finds the form being read, and
    // ProgressHandler resolves that name to the callback stored on the node.
    Property<Node>(node, "OnProgress", [](Node& n, const PropValue& v, TReader& rd) {
        n.OnProgress = FormOf(rd).ProgressHandler(v.AsIdent("OnProgress"));
    });
    // A node's behaviours as stored data; its effects are read and kept by nobody (this
    // program draws no effects).
    Binary<Node>(node, "BehavioursData", 0,
                 [](Node& n, const std::vector<uint8_t>& bytes) { n.Behaviours().ReadFromFiler(bytes); });
    // The EffectsData bytes are accepted and dropped, so a description that carries them still
    // loads.
    Binary<Node>(node, "EffectsData", 0, [](Node&, const std::vector<uint8_t>&) {});

    ClassInfo& custom = r.Register("TCustomSceneObject", "TBaseSceneObject", nullptr);
    // Hint is registered on TCustomSceneObject, not on the base node.
    String<TCustomSceneObject>(custom, "Hint", [](TCustomSceneObject& n, const std::string& v) { n.Hint = v; });
    r.Register("TImmaterialSceneObject", "TCustomSceneObject", nullptr);
    ClassInfo& invariant = r.Register("TCameraInvariantObject", "TImmaterialSceneObject", nullptr);
    // The names are given inline in the order cimNone, cimPosition, cimOrientation.
    Property<TCameraInvariantObject>(invariant, "CamInvarianceMode",
                                     [](TCameraInvariantObject& n, const PropValue& v, TReader&) {
                                         n.SetCamInvarianceMode(Enumeration<TCameraInvarianceMode>(
                                             v, "CamInvarianceMode", {"cimNone", "cimPosition", "cimOrientation"}));
                                     });
    r.Register("TSceneObject", "TCustomSceneObject", nullptr);

    // From here on each class gets a factory lambda, so the reader can create it on the owner it
    // is given.
    ClassInfo& cube =
        r.Register("TDummyCube", "TCameraInvariantObject", [](TComponent* owner) { return new TDummyCube(owner); });
    Float<TDummyCube>(cube, "CubeSize", [](TDummyCube& c, double v) { c.SetCubeSize(static_cast<float>(v)); });
    // EdgeColor arrives as a streamed colour block, like the light's three colours below.
    Colour<TDummyCube>(cube, "EdgeColor.Color", &TDummyCube::EdgeColor);
    Bool<TDummyCube>(cube, "VisibleAtRunTime", [](TDummyCube& c, bool v) { c.SetVisibleAtRunTime(v); });
    Bool<TDummyCube>(cube, "Amalgamate", [](TDummyCube& c, bool v) { c.SetAmalgamate(v); });

    ClassInfo& camera = r.Register("TCamera", "TBaseSceneObject", [](TComponent* owner) { return new TCamera(owner); });
    Float<TCamera>(camera, "DepthOfView", [](TCamera& c, double v) { c.SetDepthOfView(static_cast<float>(v)); });
    Float<TCamera>(camera, "FocalLength", [](TCamera& c, double v) { c.SetFocalLength(static_cast<float>(v)); });
    Float<TCamera>(camera, "SceneScale", [](TCamera& c, double v) { c.SetSceneScale(static_cast<float>(v)); });
    Float<TCamera>(camera, "NearPlaneBias", [](TCamera& c, double v) { c.SetNearPlaneBias(static_cast<float>(v)); });
    // TargetObject names another object in the description, and Reference hands the setter a
    // TBaseSceneObject pointer for it.
    Reference<TCamera, TBaseSceneObject>(camera, "TargetObject",
                                         [](TCamera& c, TBaseSceneObject* t) { c.SetTargetObject(t); });
    Property<TCamera>(camera, "CameraStyle", [](TCamera& c, const PropValue& v, TReader&) {
        c.SetCameraStyle(Enumeration<TCameraStyle>(
            v, "CameraStyle", {"csPerspective", "csOrthogonal", "csOrtho2D", "csCustom", "csInfinitePerspective"}));
    });

    // TLightSource is registered directly under TBaseSceneObject, so it gets no Hint property.
    ClassInfo& light =
        r.Register("TLightSource", "TBaseSceneObject", [](TComponent* owner) { return new TLightSource(owner); });
    Colour<TLightSource>(light, "Ambient.Color", &TLightSource::Ambient);
    Colour<TLightSource>(light, "Diffuse.Color", &TLightSource::Diffuse);
    Colour<TLightSource>(light, "Specular.Color", &TLightSource::Specular);
    Float<TLightSource>(light, "ConstAttenuation",
                        [](TLightSource& l, double v) { l.SetConstAttenuation(static_cast<float>(v)); });
    Float<TLightSource>(light, "LinearAttenuation",
                        [](TLightSource& l, double v) { l.SetLinearAttenuation(static_cast<float>(v)); });
    Float<TLightSource>(light, "QuadraticAttenuation",
                        [](TLightSource& l, double v) { l.SetQuadraticAttenuation(static_cast<float>(v)); });
    Property<TLightSource>(light, "LightStyle", [](TLightSource& l, const PropValue& v, TReader&) {
        l.SetLightStyle(Enumeration<TLightStyle>(v, "LightStyle", {"lsSpot", "lsOmni", "lsParallel"}));
    });
    Bool<TLightSource>(light, "Shining", [](TLightSource& l, bool v) { l.SetShining(v); });
    Float<TLightSource>(light, "SpotCutOff", [](TLightSource& l, double v) { l.SetSpotCutOff(static_cast<float>(v)); });
    Float<TLightSource>(light, "SpotExponent",
                        [](TLightSource& l, double v) { l.SetSpotExponent(static_cast<float>(v)); });
    Holder<TLightSource>(light, "SpotDirection.Coordinates", &TLightSource::SpotDirection);

    // TScene derives from TComponent rather than from the node classes. It still publishes the
    // same ObjectsSorting, VisibilityCulling and OnProgress properties, with the same name lists.
    ClassInfo& scene = r.Register("TScene", "TComponent", [](TComponent* owner) { return new TScene(owner); });
    Property<TScene>(scene, "ObjectsSorting", [](TScene& s, const PropValue& v, TReader&) {
        s.SetObjectsSorting(Enumeration<TObjectsSorting>(v, "ObjectsSorting", SortingNames));
    });
    Property<TScene>(scene, "VisibilityCulling", [](TScene& s, const PropValue& v, TReader&) {
        s.SetVisibilityCulling(Enumeration<TVisibilityCulling>(v, "VisibilityCulling", CullingNames));
    });
    Property<TScene>(scene, "OnProgress", [](TScene& s, const PropValue& v, TReader& rd) {
        s.OnProgress = FormOf(rd).ProgressHandler(v.AsIdent("OnProgress"));
    });
}

}  // namespace sauno
