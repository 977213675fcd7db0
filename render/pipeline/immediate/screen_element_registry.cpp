/*
 * Keeps the ids of screen elements in one sorted linked list and walks it to draw or hit-test the
 * elements a camera sees. Additions and removals wait in a queue; RenderScreenElements and
 * FindScreenElementAt both apply that queue first, then resolve the ids to objects and filter them
 * by the camera's culling mask. Drawing runs from low to high local z and hit testing prefers the
 * highest, so a greater z means in front for both. The list belongs to a single global registry,
 * and both functions do nothing while it is null.
 */
#include "render/pipeline/immediate/screen_element_registry.h"

#include <algorithm>
#include <new>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/immediate/screen_element.h"

namespace {

ScreenElementRegistry* gRegistry = nullptr;
constexpr int32_t kIgnoredHitLayer = 2;
constexpr size_t kNodeChunkBytes = 4096;

// An element without an owner or a transform sorts as if it stood at z 0.
float LocalZ(const ScreenElement& element) {
  const TransformComponent* transform =
      element.GetOwner() != nullptr ? GetTransformOfEntity(element.GetOwner()) : nullptr;
  return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

// An ownerless element counts as layer 0. The range test comes before the shift because shifting a
// 32-bit value by a negative amount or by 32 or more is undefined. Layer 5, for example, tests bit
// value 32 of the mask.
bool InMask(const ScreenElement& element, uint32_t mask) {
  const Entity* owner = element.GetOwner();
  const int32_t layer = owner != nullptr ? owner->GetLayer() : 0;
  return layer >= 0 && layer < 32 && (mask & (1u << layer)) != 0;
}

// Live objects first; an element still in its file is loaded by the reference resolution.
ScreenElement* ResolveElement(int32_t id) {
  GlobalObjectId reference = id;
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr ? dynamic_cast<ScreenElement*>(object) : nullptr;
}

}  // namespace

ScreenElementRegistry::ScreenElementRegistry() { pending_.tag = kMemoryTagPools; }

ScreenElementRegistry::~ScreenElementRegistry() {
  // The nodes need no destructors, so their chunks go at once. The pool is touched only if Insert
  // has constructed it.
  if (poolMade_) pool_.FreeAllChunks();
  pending_.FreeStorage();
}

bool ScreenElementRegistry::QueueAdd(int32_t instanceId) {
  if (pending_.PushBack(Pending{1, instanceId}) != nullptr) return true;
  ENGINE_ERROR("A screen element could not be registered: out of memory");
  return false;
}

bool ScreenElementRegistry::QueueRemove(int32_t instanceId) {
  if (pending_.PushBack(Pending{0, instanceId}) != nullptr) return true;
  ENGINE_ERROR("A screen element could not be unregistered: out of memory");
  return false;
}

// Replays the queue in order, so the last change to an id wins: add 7, remove 7 leaves 7 out,
// while remove 7, add 7 leaves it in. Until this runs, Contains and GetCount do not see the queued
// changes.
void ScreenElementRegistry::ApplyPending() {
  for (size_t i = 0; i < pending_.size; ++i) {
    if (pending_[i].add != 0) {
      Insert(pending_[i].id);
    } else {
      Erase(pending_[i].id);
    }
  }
  pending_.size = 0;
}

// Ascending order lets the search stop early: looking for 9 in 3, 8, 12 ends at 12.
bool ScreenElementRegistry::Contains(int32_t instanceId) const {
  for (const Node* node = head_; node != nullptr && node->id <= instanceId; node = node->next) {
    if (node->id == instanceId) return true;
  }
  return false;
}

bool ScreenElementRegistry::Insert(int32_t instanceId) {
  // Walks the address of the link rather than the node, so inserting at the head needs no special
  // case. Putting 8 into 3, 12 stops at the next field of node 3, which then points to the new
  // node.
  Node** link = &head_;
  while (*link != nullptr && (*link)->id < instanceId) link = &(*link)->next;
  // A duplicate id succeeds without a second node, which keeps count_ equal to the number of
  // distinct ids.
  if (*link != nullptr && (*link)->id == instanceId) return true;
  if (!poolMade_) {
    pool_.Construct("ScreenElementRegistry", sizeof(Node), kNodeChunkBytes, kMemoryTagPools, alignof(Node));
    poolMade_ = true;
  }
  void* memory = pool_.AllocateBlock();
  if (memory == nullptr) {
    ENGINE_ERROR("A screen element could not be registered: out of memory");
    return false;
  }
  *link = new (memory) Node{instanceId, *link};
  ++count_;
  return true;
}

void ScreenElementRegistry::Erase(int32_t instanceId) {
  Node** link = &head_;
  while (*link != nullptr && (*link)->id < instanceId) link = &(*link)->next;
  if (*link == nullptr || (*link)->id != instanceId) return;
  // The node is remembered before its link is overwritten, since nothing in the list leads to it
  // afterwards.
  Node* node = *link;
  *link = node->next;
  pool_.Deallocate(node);
  --count_;
}

ScreenElementRegistry* GetScreenElementRegistry() { return gRegistry; }

void CreateScreenElementRegistry() {
  if (gRegistry == nullptr) gRegistry = NewTagged<ScreenElementRegistry>(kMemoryTagPools);
}

void DestroyScreenElementRegistry() {
  if (gRegistry == nullptr) return;
  DeleteTagged(gRegistry, kMemoryTagPools);
  gRegistry = nullptr;
}

ScreenElementLayer* FindEnabledScreenElementLayer(Camera& camera) {
  const Entity* owner = camera.GetOwner();
  if (owner == nullptr) return nullptr;
  auto* layer = static_cast<ScreenElementLayer*>(FindComponentOfType(owner, &ScreenElementLayer::typeInfo));
  return layer != nullptr && layer->GetEnabled() ? layer : nullptr;
}

void RenderScreenElements(ScreenElementLayer& layer) {
  ScreenElementRegistry* registry = GetScreenElementRegistry();
  if (registry == nullptr) return;
  // Applied before the count is read, because the count covers only changes already applied.
  registry->ApplyPending();
  if (registry->GetCount() == 0) return;
  const Entity* owner = layer.GetOwner();
  auto* camera = owner != nullptr ? static_cast<Camera*>(FindComponentOfType(owner, &Camera::typeInfo)) : nullptr;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (camera == nullptr || device == nullptr) return;
  DynamicArray<ScreenElement*> elements;
  elements.tag = kMemoryTagThreadTemp;
  // Each node yields at most one element, so this reservation covers all the pushes below.
  if (!elements.ReserveElements(registry->GetCount())) {
    ENGINE_ERROR("The screen elements could not be drawn: out of memory");
    return;
  }
  for (const ScreenElementRegistry::Node* node = registry->First(); node != nullptr; node = node->next) {
    if (ScreenElement* element = ResolveElement(node->id)) elements.PushBack(element);
  }
  // The sort is stable, so elements with equal z keep the list's ascending id order from frame to
  // frame.
  std::stable_sort(elements.data, elements.data + elements.size,
                   [](const ScreenElement* a, const ScreenElement* b) { return LocalZ(*a) < LocalZ(*b); });
  const FloatRect pixelRect = camera->ComputePixelRect();
  // The device's sRGB write state outlives this call, so it is saved here and put back after the
  // last element.
  const bool srgb = device->GetSRGBWrite();
  device->SetSRGBWrite(false);
  const uint32_t mask = camera->GetCullingMask();
  for (size_t i = 0; i < elements.size; ++i) {
    if (InMask(*elements[i], mask)) elements[i]->Render(pixelRect);
  }
  device->SetSRGBWrite(srgb);
  elements.FreeStorage();
}

ScreenElement* FindScreenElementAt(ScreenElementLayer& layer, const Float2& screenPoint) {
  ScreenElementRegistry* registry = GetScreenElementRegistry();
  const Entity* owner = layer.GetOwner();
  auto* camera = owner != nullptr ? static_cast<Camera*>(FindComponentOfType(owner, &Camera::typeInfo)) : nullptr;
  if (registry == nullptr || camera == nullptr) return nullptr;
  registry->ApplyPending();
  const Float3 viewport = camera->ScreenToViewportPoint({screenPoint.x, screenPoint.y, 0.0f});
  // The margin lets a point exactly on the far edge through: 1.0 is below 1.00001.
  const float limit = 1.0f + kScreenElementViewportEpsilon;
  if (viewport.x < 0.0f || viewport.x >= limit || viewport.y < 0.0f || viewport.y >= limit) return nullptr;
  int32_t width = 0, height = 0;
  GetDisplaySize(&width, &height);
  const Float2 pixel{viewport.x * static_cast<float>(width), viewport.y * static_cast<float>(height)};
  const FloatRect pixelRect = camera->ComputePixelRect();
  // Clears bit value 4, so a mask of 0xFFFFFFFF becomes 0xFFFFFFFB and layer 2 fails InMask.
  const uint32_t mask = camera->GetCullingMask() & ~(1u << kIgnoredHitLayer);
  ScreenElement* best = nullptr;
  float bestZ = 0.0f;
  for (const ScreenElementRegistry::Node* node = registry->First(); node != nullptr; node = node->next) {
    ScreenElement* element = ResolveElement(node->id);
    if (element == nullptr || !InMask(*element, mask) || !element->HitTest(pixel, pixelRect)) continue;
    const float z = LocalZ(*element);
    // The null test lets a first hit with negative z be accepted although bestZ starts at 0. The
    // strict comparison keeps the earlier element on equal z, which is the lower id.
    if (best == nullptr || z > bestZ) {
      best = element;
      bestZ = z;
    }
  }
  return best;
}
