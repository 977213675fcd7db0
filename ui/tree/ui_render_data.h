// The render data of a UI root: one fixed-size render item per piece of geometry the root draws, in
// hierarchy order, plus one placeholder item per nested root; and the element slots through which
// geometry renderers own their items and write their changes straight into them.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "foundation/jobs/job_scheduler.h"
#include "graphics/device/device_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

constexpr MemoryTag kMemoryTagUiArrays = 68;
// An item draws at most this many submeshes, each with its own material.
constexpr int32_t kUiMaxSubMeshes = 8;

// UiRootDirtyFlags.
constexpr uint16_t kUiRootRebuildBatches = 0x2;
constexpr uint16_t kUiRootCollectHierarchy = 0x4;
constexpr uint16_t kUiRootCollectAndRebuild = kUiRootRebuildBatches | kUiRootCollectHierarchy;

// Values of UiRenderItem::changeState.
constexpr uint16_t kUiItemGeometryChanged = 2;
constexpr uint16_t kUiItemColorChanged = 4;

// Root-space bounds whose z extremes both lie within this of 0 are flat.
constexpr float kUiFlatEpsilon = 1e-3f;

struct UiRenderData;

// A registration of one pass of a geometry renderer: {null, -1, -1, -1} while unregistered.
struct UiElementSlot {
  UiRenderData* renderData;
  int32_t itemIndex;
  int32_t slotIndex;
  // The element's position in the drawing order of its sorting root.
  int32_t drawOrder;

  bool IsRegistered() const { return renderData != nullptr; }
  void Reset() { *this = {nullptr, -1, -1, -1}; }
};
constexpr UiElementSlot kUnregisteredUiSlot{nullptr, -1, -1, -1};

struct UiRenderItem {
  int32_t materials[kUiMaxSubMeshes];  // material instance ids
  SubMeshRecord subMeshes[kUiMaxSubMeshes];
  int32_t drawCount;
  TextureId texture;
  TextureId secondaryTexture;
  Float4 textureParams;  // texel size x, texel size y, width, height
  MeshSharedData* meshData;  // one counted reference
  int32_t itemIndex;
  Matrix44 matrix;  // element (or nested root) local space to top-root space
  MinMaxBox localBounds;
  MinMaxBox rootBounds;
  // (min x, min y, -max x, -max y) and (max x, max y, -min x, -min y) of the root-space bounds: two
  // rectangles overlap strictly exactly when every component of one's rectMin is below the same
  // component of the other's rectMax.
  Float4 rectMin;
  Float4 rectMax;
  FloatColor color;
  float groupAlpha;
  FloatRect clipRect;
  uint16_t changeState;
  uint8_t alphaTexture;
  uint8_t clipEnabled;
  uint8_t isPlaceholder;
  uint8_t isFlat;
  uint8_t cull;

  void Construct();
  // Drops the mesh-data reference.
  void ReleaseMeshData();
  // rectMin and rectMax of root-space bounds.
  void SetRectangles(const MinMaxBox& bounds);
};

// Whether the rectangle pair (aMin, aMax) overlaps (bMin, bMax) strictly; touching edges do not.
inline bool UiRectsOverlap(const Float4& aMin, const Float4& bMax) {
  return aMin.x < bMax.x && aMin.y < bMax.y && aMin.z < bMax.z && aMin.w < bMax.w;
}

struct UiRenderData {
  Matrix44 matrix;  // world-to-local of the top root's transform
  DynamicArray<UiElementSlot*> slots;  // null where a slot was unregistered since the last collection
  DynamicArray<UiRenderItem> items;
  int32_t vertexTotal;
  int32_t indexTotal;
  uint16_t flags;
  // The owning root's batch job, which reads the items; null for data without a root.
  JobHandle* job;

  void Construct();
  // Waits for the job that reads the items when it is pending.
  void WaitForReaders();
  // Appends a constructed item; null (reported) when the array cannot grow.
  UiRenderItem* AppendItem();
  // Gives slot a fresh item and the next slot position, after unregistering it from the data that
  // still lists it; false (reported, the slot then unregistered) when either array cannot grow.
  bool RegisterSlot(UiElementSlot& slot);
  // Waits for the data's job first: the slot's item may be being read.
  void UnregisterSlot(UiElementSlot& slot);
  // Waits for job when it is pending, then drops every registration and item.
  void Clear(JobHandle* job);
  // Clear and free both arrays.
  void Destroy(JobHandle* job);
};

class UiRoot;
// Marks item as the placeholder of childRoot inside the root being collected.
void SetNestedRootPlaceholder(UiRenderItem& item, UiRoot& childRoot);
