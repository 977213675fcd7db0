// Culling of a controller animation component: it hears the visibility events of the renderers of
// its entity and their descendants, and with culling modes 1 and 2 skips the write pass (and in
// mode 2 the update and the source graph's playing) while none of them is seen.
#include "animation/controller/controller_animation_component.h"

#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/controller_node.h"
#include "app/frame_clock.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/pipeline/nodes/renderer.h"

namespace {

// Answers null both when the id no longer resolves and when it resolves to an object of another
// type, so callers need a single null test.
Renderer* ResolveRenderer(GlobalObjectId id) {
  Object* object = ResolveComponentReference(id);
  return object != nullptr && IsA(object, &Renderer::typeInfo) ? static_cast<Renderer*>(object) : nullptr;
}

}  // namespace

// Setting the current mode again changes nothing. With an inactive owner the mode is stored but no
// renderers are collected yet, because RefreshVisibility returns early.
void ControllerAnimationComponent::SetCullingMode(int32_t mode) {
  if (mode == cullingMode) return;
  cullingMode = mode;
  RefreshVisibility();
}

void ControllerAnimationComponent::CollectRenderers() {
  // The old callbacks go first; otherwise a second collection would register this component twice
  // on the same renderer.
  UnwatchRenderers();
  if (cullingMode == kCullingOff) {
    // Without culling nothing is watched, so no event would ever set the flag: it is fixed at
    // visible here.
    visible = 1;
    return;
  }
  if (TransformComponent* transform = GetTransformOfEntity(GetOwner())) WatchRenderers(transform);
  visible = AnyRendererVisible() ? 1 : 0;
}

void ControllerAnimationComponent::RefreshVisibility() {
  if (!OwnerActive()) return;
  CollectRenderers();
  NotifyOutputActive();
}

void ControllerAnimationComponent::NotifyOutputActive() {
  GraphNode* node = source.Resolve();
  // The condition groups as (visible or mode is not kCullingSkipAll). A hidden component therefore
  // keeps playing in the other modes and gets 0 only in kCullingSkipAll.
  if (node != nullptr) node->SetPlayState(visible != 0 || cullingMode != kCullingSkipAll ? 1 : 0);
}

void ControllerAnimationComponent::WatchRenderers(TransformComponent* transform) {
  if (transform == nullptr) return;
  Entity* entity = transform->GetOwner();
  Component* found = entity != nullptr ? FindComponentOfType(entity, &Renderer::typeInfo) : nullptr;
  // The callback is added only once the id is stored, since UnwatchRenderers finds the callbacks
  // to remove through this list.
  if (found != nullptr && watchedRenderers.PushBack(found->GetObjectId()) != nullptr) {
    found->AddEventCallback(&OnRendererEvent, this);
  }
  // Children are visited even when this entity has no renderer of its own.
  for (size_t i = 0; i < transform->GetChildCount(); ++i) WatchRenderers(transform->GetChild(i));
}

void ControllerAnimationComponent::UnwatchRenderers() {
  for (GlobalObjectId id : watchedRenderers) {
    if (Object* renderer = ResolveComponentReference(id)) renderer->RemoveEventCallback(&OnRendererEvent, this);
  }
  watchedRenderers.Clear();
}

void ControllerAnimationComponent::ForgetRenderer(Object* renderer) {
  const GlobalObjectId id = renderer != nullptr ? renderer->GetObjectId() : 0;
  for (size_t i = 0; i < watchedRenderers.size; ++i) {
    if (watchedRenderers[i] != id) continue;
    // The last id fills the gap, so order is not kept: forgetting 5 in [5, 8, 9] leaves [9, 8].
    watchedRenderers[i] = watchedRenderers[watchedRenderers.size - 1];
    --watchedRenderers.size;
    return;
  }
}

// An empty list gives false, so in a culling mode a component without renderers counts as unseen.
// Renderers with scene index -1 are passed over.
bool ControllerAnimationComponent::AnyRendererVisible() const {
  for (GlobalObjectId id : watchedRenderers) {
    const Renderer* renderer = ResolveRenderer(id);
    if (renderer != nullptr && renderer->GetSceneIndex() != -1 && renderer->IsVisible()) return true;
  }
  return false;
}

void ControllerAnimationComponent::OnRendererEvent(void* component, Object* renderer, int32_t kind) {
  auto* self = static_cast<ControllerAnimationComponent*>(component);
  switch (kind) {
    case kRendererEventBecameVisible:
      self->SetVisible(true);
      break;
    case kRendererEventBecameInvisible:
      // One renderer going out of view is not enough: another watched one may still be seen, so
      // all are asked again.
      self->SetVisible(self->AnyRendererVisible());
      break;
    case kObjectEventDestroyed:
      // Forgotten before the scan, so the renderer being destroyed cannot count as visible.
      self->ForgetRenderer(renderer);
      self->SetVisible(self->AnyRendererVisible());
      break;
    default:
      break;
  }
}

void ControllerAnimationComponent::SetVisible(bool value) {
  // Must be worked out before the flag is overwritten, as only the step from hidden to visible
  // triggers the catch-up evaluation below.
  const bool becameVisible = value && visible == 0;
  visible = value ? 1 : 0;
  if (!GetGlobalModeFlag()) return;
  if (becameVisible) {
    const FrameClock* clock = GetFrameClock();
    const float step = clock != nullptr ? clock->current.delta : 0.0f;
    if (graph == nullptr || step == 0.0f) return;
    if (EnsureBound()) {
      // Read before firstFrame is set to 1 on the next line; afterwards the test would hold in
      // every mode. In kCullingSkipAll the updates were skipped while hidden, so one is made up
      // now.
      const bool doUpdate = cullingMode == kCullingSkipAll || rig.rootState->firstFrame != 0;
      rig.rootState->firstFrame = 1;
      rig.rootState->secondFlag = 0;
      if (ownNode != nullptr) {
        graph->AdvanceTime(step);
        DynamicArray<GraphOutputEntry> list;
        list.tag = kMemoryTagThreadTemp;
        // A list of just this component's output, run at once; if the entry cannot be stored, the
        // stage is skipped.
        if (list.PushBack(GraphOutputEntry{graph, this, -1, ownNode, 0}) != nullptr) {
          RunStage(list, doUpdate, true, true);
        }
        list.FreeStorage();
      }
    }
  }
  NotifyOutputActive();
}

void ControllerAnimationComponent::OnComponentAdded(Component* component) {
  // Other component types and inactive owners are ignored; a new renderer causes the whole
  // hierarchy to be collected afresh.
  if (component == nullptr || !IsA(component, &Renderer::typeInfo) || !OwnerActive()) return;
  CollectRenderers();
}

void ControllerAnimationComponent::ReleaseRendererPropertyBlocks() {
  // Renderers are held by id, so those that no longer resolve are skipped. Clearing the list makes
  // a second call do nothing.
  for (GlobalObjectId id : propertyRenderers) {
    if (Renderer* renderer = ResolveRenderer(id)) renderer->ReleasePropertyBlock();
  }
  propertyRenderers.Clear();
}
