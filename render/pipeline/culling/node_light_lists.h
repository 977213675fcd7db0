// The per-object light lists of a view: for every render node that forward drawing lights per
// object, the visible lights that touch it, most important first, computed in jobs over ranges of
// nodes (about kNodeLightPairsPerJob node-light pairs each) and merged into one entry array with
// per-node offsets. The visible lights are read in five categories: directional lights (no bounds
// test), visible spot lights (box and spot frustum), visible point lights (sphere), then the fading
// spot and point lights.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/pipeline/loop/render_loop_hooks.h"

class RenderNodeQueue;
struct RenderNode;
struct VisibleLightList;
struct VisibleLightRecord;

constexpr int32_t kNodeLightPairsPerJob = 500;
constexpr int32_t kNodeLightEntriesReservedPerNode = 5;
constexpr uint32_t kNodeLightFadingFlag = 1u << 31;
constexpr int32_t kTransparentRenderQueue = 2500;
// Importance: brightness x kImportanceA / (kImportanceB x d2 / r2 + kImportanceA); shadowed
// directional lights count kShadowedDirectionalFactor times; a render-mode bias is added.
constexpr float kImportanceA = 1.0f;
constexpr float kImportanceB = 25.0f;
constexpr float kShadowedDirectionalFactor = 16.0f;
constexpr float kRenderModeImportanceBias[3] = {0.0f, 1000.0f, -1000.0f};
// The spot frustum's near plane: range x kSpotNearFactor, at least kSpotNearMinimum.
constexpr float kSpotNearFactor = 0.01f;
constexpr float kSpotNearMinimum = 0.0001f;

// The merged lists: entries and, per node, the first entry (bit 31: fading lights added), with one
// more offset holding the total.
struct NodeLightLists {
  DynamicArray<NodeLightEntry> entries;
  DynamicArray<uint32_t> offsets;
  // The view's visible lights the entries index.
  const VisibleLightList* visibleLights = nullptr;

  void Free() {
    entries.FreeStorage();
    entries.size = 0;
    offsets.FreeStorage();
    offsets.size = 0;
    visibleLights = nullptr;
  }
  NodeLightRange GetRange(int32_t node) const;
};

// The light index ranges of the five categories in the visible-light list.
struct LightCategoryRanges {
  int32_t first[5];
  int32_t end[5];
};
LightCategoryRanges GetLightCategoryRanges(const VisibleLightList& lights);

// The nodes per job for count nodes and lightCount lights (at least 1), and the job ranges.
int32_t ComputeNodeLightJobSize(int32_t count, int32_t lightCount);
int32_t PlanNodeLightJobs(JobRange* ranges, int32_t count, int32_t lightCount);

// Nothing (the result and handle untouched) when there is no node or no light. Up to
// kNodeLightPairsPerJob node-light pairs are listed at once on the calling thread (the handle
// untouched), more on jobs.
void ScheduleNodeLightLists(int32_t renderPath, RenderNodeQueue* nodes, const VisibleLightList* lights,
                            NodeLightLists* result, JobHandle* handle);
void MarkNodesNeedingLights(int32_t renderPath, uint8_t* needs, const RenderNode* nodes, int32_t count);
bool NeedsPerObjectLights(const RenderNode& node, int32_t passKind);
// Appends the node's lights in decreasing importance; true when fading lights (categories 3 and 4)
// added entries.
bool CollectNodeLights(DynamicArray<NodeLightEntry>& entries, const VisibleLightList& lights, const RenderNode& node,
                       uint32_t layerBit, bool skipBaked);
float ComputeLightImportance(const VisibleLightRecord& light, const Float3& nodeCentre, float brightness);
bool IsOutsideSpotFrustum(const VisibleLightRecord& light, const AABB& localBox, const RenderNode& node);
