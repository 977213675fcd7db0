// The records that scene culling reads and writes: the scene renderer set's entry (which is also the
// entry of every renderer list), the renderer lists a camera culls, the visible index lists the
// culling output holds, and the camera's culling parameters. The camera code fills the parameters
// and owns the output; the culling jobs (renderer_culling.h) only read the former and write their
// own slices of the latter.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/math/matrix44.h"
#include "foundation/math/plane.h"
#include "foundation/math/small_value_types.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "render/geometry/bounds/bounds_types.h"

class Renderable;

constexpr int32_t kRendererListCount = 5;
constexpr int32_t kMaxCullingPlanes = 10;
constexpr int32_t kCullingPlaneBlockCount = (kMaxCullingPlanes + 3) / 4;

// Entry flags.
constexpr uint8_t kSceneEntryOwnerFlag = 1u << 0;      // bit 4 of the owner's combined component flags
constexpr uint8_t kSceneEntryBoundsQueued = 1u << 1;   // in the dirty-bounds list
constexpr uint8_t kSceneEntryRemovalPending = 1u << 2; // removed while rendering: cameras never see it

// One drawable of the scene. Culling reads it as a renderer-list entry: the detail-level manager id
// selects the group visibility table, the group index is the slot in it and the low byte of the
// level mask the group mask.
struct SceneRendererEntry {
  Renderable* drawable;  // null: an empty static slot
  int32_t layer;
  int32_t staticIndex;  // the culling kit's object number, -1 for dynamic entries
  uint16_t detailManagerId;
  uint16_t detailGroupIndex;
  uint32_t detailLevelMask;
  uint8_t flags;
};
using RendererListEntry = SceneRendererEntry;
static_assert(std::is_trivially_copyable_v<SceneRendererEntry>);

// Entries with their world boxes, parallel arrays.
struct RendererList {
  const AABB* bounds;
  const RendererListEntry* entries;
  uint32_t count;
};

// Indices into the matching renderer list; room for the whole list, filled in place.
struct VisibleIndexList {
  uint32_t* indices;
  uint32_t count;
  uint32_t capacity;
};

// The part of a camera's culling output that culling fills: the five lists, then the kit-use byte
// (non-zero: the visibility culling kit culls this camera) and the camera's kit query context.
struct CullingVisibleLists {
  VisibleIndexList lists[kRendererListCount];
  uint8_t kitUse;
  void* kitContext;
};

// A group visibility table record: its first word points at one byte per group slot.
struct GroupVisibilityTable {
  const uint8_t* slotBytes;
  int32_t slotCount;
  int32_t reserved;
};

// Per-layer distance modes.
constexpr int32_t kLayerDistanceNone = 0;
constexpr int32_t kLayerDistancePlanar = 1;
constexpr int32_t kLayerDistanceSpherical = 2;
// A layer distance equal to this has no cull distance.
constexpr float kNoLayerCullDistance = 0.0f;

struct CullingParameters;
// May shrink the index list further (keeping order); called on job threads.
using CullingCallback = void (*)(const RendererListEntry* entries, const AABB* bounds, VisibleIndexList* list,
                                 void* userData);

// What the camera fills before its culling jobs run; nothing changes it while they run.
struct CullingParameters {
  // The planes as the kit reads them (the first six are the frustum), and the same planes four at a
  // time for the box tests.
  Plane cullingPlanes[kMaxCullingPlanes];
  int32_t planeCount;
  alignas(16) PlaneBlock planeBlocks[kCullingPlaneBlockCount];
  Matrix44 worldToClip;
  Matrix44 cullingMatrix;
  Float3 position;
  Float3 farPlaneNormal;
  float boundsMargin;
  uint32_t cullingMask;
  float layerCullDistances[kLayerCount];
  int32_t layerDistanceMode;
  Float3 lightDirection;  // in a light's copy
  RendererList lists[kRendererListCount];
  const GroupVisibilityTable* groupTables;
  uint8_t bakedLighting;
  uint8_t sceneHasLights;
  uint8_t stereo;
  uint32_t shadowCasting;
  VisibleIndexList* outputLists;
  const void* kitDataSet;
  const void* portalStateBits;
  void* debugSink;
  uint32_t queryFlags;
  int32_t singleJob;      // non-zero: the kit query runs as one job
  uint32_t kitOptions;
  CullingCallback callback;
  void* callbackUserData;

  // Stores the planes (and their blocks), their count and the mask, and sets distance mode 0.
  void SetCullingPlanes(const Plane* planes, int32_t count, uint32_t mask);
};

// What the culling kit reads of the engine's light-culling job (its light culling through the
// cells).
struct LightKitCullRecord {
  const CullingParameters* parameters;  // the camera's block, portal bits and debug sink
  const CullingVisibleLists* kit;       // the camera's use-kit byte and query context
  const Sphere* spheres;
  int32_t sphereCount;
  const uint32_t* selectors;  // per light; non-zero: take the reachability test
  uint32_t* indices;          // the job's index array the ranges name positions of
};

struct ShadowWorkspace;

// What the culling kit reads of one shadow-caster job: the light's parameters (its block, portal
// bits, debug sink and per renderer kind the caster boxes), the camera's results, the light's
// prepared workspace, the renderer kind (0: the block's static objects) and the output array.
struct ShadowCasterKitJob {
  const CullingParameters* parameters;
  const CullingVisibleLists* camera;
  ShadowWorkspace* workspace;
  const void* light;
  uint32_t cullingMask;
  int32_t rendererKind;
  uint32_t* indices;
};
