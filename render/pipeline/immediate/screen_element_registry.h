// The registry of live screen elements, which drawing and hit testing share: an ordered set of
// element instance ids (nodes from a pool) and the changes queued since they were last applied.
// Elements queue their own additions and removals as they become live or stop being live; the
// changes apply in order before each use, so an element added and removed within a frame is absent.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object.h"

class Camera;
class ScreenElement;
class ScreenElementLayer;

class ScreenElementRegistry {
 public:
  struct Node {
    int32_t id;
    Node* next;
  };
  struct Pending {
    uint8_t add;
    int32_t id;
  };

  ScreenElementRegistry();
  ~ScreenElementRegistry();
  ScreenElementRegistry(const ScreenElementRegistry&) = delete;
  ScreenElementRegistry& operator=(const ScreenElementRegistry&) = delete;

  // Queued; false (reported, nothing queued) when memory runs out.
  bool QueueAdd(int32_t instanceId);
  bool QueueRemove(int32_t instanceId);
  void ApplyPending();

  bool Contains(int32_t instanceId) const;
  size_t GetCount() const { return count_; }
  // Ascending ids.
  const Node* First() const { return head_; }

 private:
  bool Insert(int32_t instanceId);
  void Erase(int32_t instanceId);

  PoolAllocator pool_{};
  bool poolMade_ = false;
  Node* head_ = nullptr;
  size_t count_ = 0;
  DynamicArray<Pending> pending_;
};

// The layer class's registry; null outside its class's lifetime.
ScreenElementRegistry* GetScreenElementRegistry();
void CreateScreenElementRegistry();
void DestroyScreenElementRegistry();

// The camera entity's layer when it is enabled, else null.
ScreenElementLayer* FindEnabledScreenElementLayer(Camera& camera);
// Draws the registered elements the layer's camera sees, in ascending local z, with sRGB writes off.
void RenderScreenElements(ScreenElementLayer& layer);
// The element under a screen point of the layer's camera with the greatest local z (the lower id on
// ties); null when the point is outside the camera's viewport or no element is hit. Layer 2's
// elements never catch points.
ScreenElement* FindScreenElementAt(ScreenElementLayer& layer, const Float2& screenPoint);
// The margin past the viewport's far edges within which a point still counts as inside.
constexpr float kScreenElementViewportEpsilon = 1e-5f;
