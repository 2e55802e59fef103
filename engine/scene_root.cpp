// The scene: its two roots, its light slots and the buffers that show it.
#include "engine/scene.h"

#include <algorithm>

#include "engine/buffer.h"
#include "engine/camera.h"
#include "engine/context.h"
#include "platform/exception.h"

namespace sauno {

// ---- The scene ----------------------------------------------------------------------------

TScene::TScene(TComponent* owner)
    : TUpdateAbleComponent(owner), objects_(new TSceneRootObject(this, this)), cameras_(new TSceneRootObject(this, this))
{
    // Two roots owned by the scene itself: one holds the objects and the other holds the cameras.
    objects_->SetName("ObjectRoot");
    cameras_->SetName("CameraRoot");
}

TScene::~TScene()
{
    BeginDestroy();
    // Every display list in the object tree is released while the tree is still whole; only the
    // object root is walked.
    std::function<void(TBaseSceneObject*)> dropLists = [&](TBaseSceneObject* n) {
        n->DestroyHandle();
        for (int i = 0; i < n->ChildCount(); ++i) dropLists(n->Child(i));
    };
    dropLists(objects_);
    // Cameras are deleted first, and the light slots are cleared before the object tree that holds
    // the lights is deleted.
    delete cameras_;
    cameras_ = nullptr;
    lights_.fill(nullptr);
    delete objects_;
    objects_ = nullptr;
    // Buffers still listed only lose their scene.
    buffers_.clear();
}

// The scene ignores any parent set on it.
void TScene::SetParentComponent(TComponent*) {}

void TScene::RegisterLight(TLightSource* light)
{
    // A light already in a slot keeps that slot and its ID.
    for (size_t i = 0; i < lights_.size(); ++i) {
        if (lights_[i] == light) return;
    }
    for (size_t i = 0; i < lights_.size(); ++i) {
        if (!lights_[i]) {
            lights_[i] = light;
            // The slot index picks the GL light: slot 2 gives GL_LIGHT2.
            light->SetLightID(GL_LIGHT0 + static_cast<GLenum>(i));
            return;
        }
    }
    // A ninth light is not registered and never lit.
}

void TScene::UnregisterLight(TLightSource* light)
{
    // Clears every slot holding the light; the light's ID is left as it was set.
    for (auto& slot : lights_)
        if (slot == light) slot = nullptr;
}

void TScene::RegisterLights(TBaseSceneObject* node)
{
    // Walks the whole subtree and registers each light source in it.
    if (auto* light = dynamic_cast<TLightSource*>(node)) RegisterLight(light);
    for (int i = 0; i < node->ChildCount(); ++i) RegisterLights(node->Child(i));
}

void TScene::UnregisterLights(TBaseSceneObject* node)
{
    if (auto* light = dynamic_cast<TLightSource*>(node)) UnregisterLight(light);
    for (int i = 0; i < node->ChildCount(); ++i) UnregisterLights(node->Child(i));
}

void TScene::Progress(double deltaTime, double newTime)
{
    ProgressTimes times{deltaTime, newTime};
    // Objects progress before cameras, and the scene's own handler runs last with the same times.
    objects_->DoProgress(times);
    cameras_->DoProgress(times);
    if (OnProgress) OnProgress(this, deltaTime, newTime);
}

void TScene::ReportChange(TPersistent*)
{
    // Changes are swallowed while an update count is held, while loading and while destroying.
    if (updateCount_ > 0 || Loading() || Destroying()) return;
    // By index: a buffer told of the change may detach itself.
    for (size_t i = 0; i < buffers_.size(); ++i) buffers_[i]->Changed(this);
}

void TScene::EndUpdate()
{
    // An EndUpdate with the count at zero or below throws. Only the call that brings the count to
    // 0 reports the change.
    if (updateCount_ <= 0) throw Exception("Unbalanced Begin/EndUpdate");
    if (--updateCount_ == 0) ReportChange(this);
}

void TScene::SetObjectsSorting(TObjectsSorting value)
{
    // The scene is the top of the tree, so inherited sorting resolves here to osRenderBlendedLast.
    if (value == TObjectsSorting::osInherited) value = TObjectsSorting::osRenderBlendedLast;
    if (value == objectsSorting_) return;
    objectsSorting_ = value;
    ReportChange(this);
}

void TScene::SetVisibilityCulling(TVisibilityCulling value)
{
    // Likewise, inherited culling resolves here to no culling.
    if (value == TVisibilityCulling::vcInherited) value = TVisibilityCulling::vcNone;
    if (value == visibilityCulling_) return;
    visibilityCulling_ = value;
    ReportChange(this);
}

void TScene::AttachBuffer(TSceneBuffer* buffer)
{
    // A buffer that is already attached is ignored.
    if (std::find(buffers_.begin(), buffers_.end(), buffer) != buffers_.end()) return;
    buffers_.push_back(buffer);
    // The first buffer's context is the base. Each later buffer with a different context joins the
    // base's sharing group, so display lists built in one context are usable in the other.
    if (buffers_.size() > 1) {
        TContext* base = buffers_.front()->RenderingContext();
        TContext* added = buffer->RenderingContext();
        if (base && added && base != added) {
            const auto& group = base->SharedContexts();
            // A buffer opened after the base was made sharing with it already.
            if (std::find(group.begin(), group.end(), added) == group.end()) base->ShareListsWith(*added);
        }
    }
}

void TScene::DetachBuffer(TSceneBuffer* buffer)
{
    // Removes every entry for the buffer; a buffer that is not listed leaves the list unchanged.
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

TContext* TScene::BaseContext() const { return buffers_.empty() ? nullptr : buffers_.front()->RenderingContext(); }

void TScene::SetupLights(int maxLights)
{
    // Only the first min(MaxLights, maxLights) slots are set up; the GL lights from there up to
    // maxLights are disabled at the end.
    const int n = std::min(MaxLights, maxLights);
    glPushMatrix();
    for (int i = 0; i < n; ++i) {
        TLightSource* light = lights_[static_cast<size_t>(i)];
        if (!light) {
            glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
            continue;
        }
        if (!light->Shining()) {
            glDisable(light->LightID());
            continue;
        }
        const GLenum id = light->LightID();
        glEnable(id);
        // Popping and pushing returns to the matrix saved at entry, the camera's view, before each
        // light adds its own transform.
        glPopMatrix();
        glPushMatrix();  // back to the camera's view
        light->LocalMatrix();
        // A parallel light sends its spot direction in its absolute frame with w = 0, which GL
        // treats as a direction.
        if (light->LightStyle() == TLightStyle::lsParallel) {
            glMultMatrixf(light->AbsoluteMatrix().Data());
            TVector4 direction = light->SpotDirection().AsVector();
            direction.w = 0;
            glLightfv(id, GL_POSITION, direction.Data());
        } else {
            TBaseSceneObject* parent = light->Parent();
            // Other lights send their position with w = 1 in the parent's absolute frame; a root
            // parent adds no transform.
            if (parent && !parent->IsRoot()) glMultMatrixf(parent->AbsoluteMatrix().Data());
            TVector4 position = light->Position().AsVector();
            position.w = 1;
            glLightfv(id, GL_POSITION, position.Data());
        }
        glLightfv(id, GL_AMBIENT, light->Ambient().Color().Data());
        glLightfv(id, GL_DIFFUSE, light->Diffuse().Color().Data());
        glLightfv(id, GL_SPECULAR, light->Specular().Color().Data());
        if (light->LightStyle() == TLightStyle::lsSpot) {
            // A cutoff of 180 is GL's value for no spot cone, so the direction and exponent are
            // sent only for a real cone.
            if (light->SpotCutOff() != 180) {
                glLightfv(id, GL_SPOT_DIRECTION, light->SpotDirection().AsVector().Data());
                glLightf(id, GL_SPOT_EXPONENT, light->SpotExponent());
            }
            glLightf(id, GL_SPOT_CUTOFF, light->SpotCutOff());
        } else {
            // Non-spot lights get a cutoff of 180, so no cone is left over from an earlier style.
            glLightf(id, GL_SPOT_CUTOFF, 180);
        }
        glLightf(id, GL_CONSTANT_ATTENUATION, light->ConstAttenuation());
        glLightf(id, GL_LINEAR_ATTENUATION, light->LinearAttenuation());
        glLightf(id, GL_QUADRATIC_ATTENUATION, light->QuadraticAttenuation());
    }
    glPopMatrix();
    for (int i = n; i < maxLights; ++i) glDisable(GL_LIGHT0 + static_cast<GLenum>(i));
}

}  // namespace sauno
