/*
 * Builds, for each render node that needs them, a sorted list of the lights reaching it, and packs
 * the lists into one array addressed by offsets. ScheduleNodeLightLists marks the nodes and plans
 * ranges, NodeLightListJob fills one private list per range, and MergeNodeLightLists joins them
 * and frees the working memory. Jobs share one record but write to separate lists and separate
 * node offsets, so they need no lock. The node and light arrays are read through pointers and must
 * stay in place until the merge is done.
 */
#include "render/pipeline/culling/node_light_lists.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/lights/visible_light_list.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/material_value_block.h"

namespace {

// Working state of one scheduling call, in frame memory. The entry lists are indexed by job, while
// needs and offsets are indexed by node; MergeNodeLightLists ends its life on success and on
// failure.
struct NodeLightJobData {
  int32_t word;
  uint8_t* needs;
  const RenderNode* nodes;
  const VisibleLightList* lights;
  int32_t renderPath;
  int32_t count;
  NodeLightLists* result;
  DynamicArray<NodeLightEntry> entries[kMaxJobRanges];
  uint32_t* offsets;
  JobRange ranges[kMaxJobRanges];
  int32_t jobCount;
};

void FreeNodeLightJobLists(NodeLightJobData* data) {
  // The lists live inside the record, so their storage has to go before the record itself.
  for (auto& list : data->entries) list.FreeStorage();
  FreeTagged(data->offsets, kMemoryTagFrame);
  FreeTagged(data->needs, kMemoryTagFrame);
  FreeTagged(data, kMemoryTagFrame);
}

void AddNodeLight(const VisibleLightList& lights, const RenderNode& node, DynamicArray<NodeLightEntry>& entries,
                  int32_t lightIndex) {
  const VisibleLightRecord& light = lights.records[static_cast<size_t>(lightIndex)];
  // The bias outweighs ordinary brightness: a light of importance 0.5 becomes 1000.5 in mode 1 and
  // -999.5 in mode 2. A mode outside 0 to 2 gets no bias, which also keeps the table index in
  // range.
  float importance = ComputeLightImportance(light, node.block.worldBounds.center, light.brightness);
  if (light.renderMode >= 0 && light.renderMode < 3) importance += kRenderModeImportanceBias[light.renderMode];
  entries.PushBack(NodeLightEntry{lightIndex, importance});
}

void NodeLightListJob(void* raw, uint32_t jobIndex) {
  NodeLightJobData& data = *static_cast<NodeLightJobData*>(raw);
  const JobRange& range = data.ranges[jobIndex];
  DynamicArray<NodeLightEntry>& list = data.entries[jobIndex];
  for (int32_t n = range.start; n < range.start + range.count; ++n) {
    // Taken before any light is added, so it is the node's first entry within this job's list. An
    // unmarked node still stores an offset, equal to the next node's, and so reads back as an
    // empty range.
    uint32_t offset = static_cast<uint32_t>(list.size);
    if (data.needs[n] != 0) {
      const RenderNode& node = data.nodes[n];
      const bool skipBaked = node.block.lightmapIndices[0] < kNoStaticLightmapAlternate;
      // Masking the layer to 5 bits keeps the shift below the width of the word.
      if (CollectNodeLights(list, *data.lights, node, 1u << (static_cast<uint32_t>(node.layer) & 31u), skipBaked)) {
        offset |= kNodeLightFadingFlag;
      }
    }
    data.offsets[n] = offset;
  }
}

void MergeNodeLightLists(void* raw) {
  NodeLightJobData* data = static_cast<NodeLightJobData*>(raw);
  NodeLightLists& result = *data->result;
  size_t total = 0;
  for (int32_t j = 0; j < data->jobCount; ++j) total += data->entries[j].size;
  result.entries.tag = kMemoryTagFrame;
  result.offsets.tag = kMemoryTagFrame;
  // The extra offset holds the total, which closes the last node's range. On failure both sizes
  // become 0, and GetRange then answers an empty range for any node.
  if (!result.entries.ReserveElements(total) || !result.offsets.ReserveElements(static_cast<size_t>(data->count) + 1)) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory for the light lists of %d nodes", data->count);
    result.entries.size = result.offsets.size = 0;
    FreeNodeLightJobLists(data);
    return;
  }
  result.entries.size = 0;
  result.offsets.size = 0;
  for (int32_t j = 0; j < data->jobCount; ++j) {
    const JobRange& range = data->ranges[j];
    // Job-local offsets are shifted by the entries already merged: if job 0 left 7 entries, offset
    // 3 of job 1 becomes 10. The offsets are appended, so job ranges must follow node order for
    // the index to match the node.
    const uint32_t base = static_cast<uint32_t>(result.entries.size);
    for (int32_t n = range.start; n < range.start + range.count; ++n) {
      const uint32_t offset = data->offsets[n];
      // The fading bit is taken off before the addition and put back after it, so that it stays
      // out of the arithmetic.
      result.offsets.PushBack(((offset & ~kNodeLightFadingFlag) + base) | (offset & kNodeLightFadingFlag));
    }
    const DynamicArray<NodeLightEntry>& list = data->entries[j];
    // Copies into storage reserved above but not yet counted in the size, which is raised
    // afterwards. An empty list is skipped because it may have no storage to copy from.
    if (list.size != 0) std::memcpy(result.entries.data + result.entries.size, list.data, list.size * sizeof(NodeLightEntry));
    result.entries.size += list.size;
  }
  result.offsets.PushBack(static_cast<uint32_t>(result.entries.size));
  FreeNodeLightJobLists(data);
}

}  // namespace

NodeLightRange NodeLightLists::GetRange(int32_t node) const {
  // With offsets 0, 3, 3, 8 there are three nodes: node 1 is empty, node 2 has five entries, and
  // node 3 is refused because it has no closing offset.
  if (node < 0 || static_cast<size_t>(node) + 1 >= offsets.size) return NodeLightRange{nullptr, 0, false};
  const uint32_t start = offsets[static_cast<size_t>(node)];
  // The next offset may carry that node's own fading bit, which must not count towards this node's
  // end.
  const uint32_t end = offsets[static_cast<size_t>(node) + 1] & ~kNodeLightFadingFlag;
  const uint32_t first = start & ~kNodeLightFadingFlag;
  return NodeLightRange{entries.data + first, static_cast<int32_t>(end - first), (start & kNodeLightFadingFlag) != 0,
                        visibleLights};
}

LightCategoryRanges GetLightCategoryRanges(const VisibleLightList& lights) {
  // The records are taken as five consecutive runs in this order. Counts 1, 2, 0, 1, 0 give the
  // ranges 0-1, 1-3, 3-3, 3-4 and 4-4, ends excluded.
  const int32_t counts[5] = {lights.directionalCount, lights.visibleSpotCount, lights.visiblePointCount,
                             lights.fadingSpotCount, lights.fadingPointCount};
  LightCategoryRanges ranges;
  int32_t at = 0;
  for (int32_t c = 0; c < 5; ++c) {
    ranges.first[c] = at;
    at += counts[c];
    // Ends are held to the record count; a first index beyond its end simply makes the loop over
    // that category run zero times.
    ranges.end[c] = std::min(at, static_cast<int32_t>(lights.records.size));
  }
  return ranges;
}

int32_t ComputeNodeLightJobSize(int32_t count, int32_t lightCount) {
  // Multiplied in 64 bits, as nodes times lights can exceed 32. For 100 nodes and 12 lights, 1200
  // pairs round up to 3 jobs, giving 33 nodes per job; 2 nodes and 600 lights would give 0, which
  // is raised to 1.
  const int64_t pairs = static_cast<int64_t>(count) * lightCount;
  const int64_t jobs = (pairs + kNodeLightPairsPerJob - 1) / kNodeLightPairsPerJob;
  const int64_t size = jobs > 0 ? count / jobs : count;
  return size < 1 ? 1 : static_cast<int32_t>(size);
}

int32_t PlanNodeLightJobs(JobRange* ranges, int32_t count, int32_t lightCount) {
  return SplitJobRanges(ranges, count, ComputeNodeLightJobSize(count, lightCount));
}

// One material is enough to answer true: either its queue lies above the transparent limit or its
// shader has no subshader for the pass kind. Materials without render data are passed over, so a
// node with none left answers false.
bool NeedsPerObjectLights(const RenderNode& node, int32_t passKind) {
  for (int32_t i = 0; i < node.materialCount; ++i) {
    const MaterialValueBlock* material = node.materials[i].renderData;
    if (material == nullptr) continue;
    const ShaderData* shader = GetShaderDataOf(material->shaderObject);
    int32_t queue = node.materials[i].renderQueueOverride;
    // A negative override means none is set, so the shader's queue applies, or the default without
    // a shader.
    if (queue < 0) queue = shader != nullptr ? shader->queue : kDefaultRenderQueue;
    if (queue > kTransparentRenderQueue) return true;
    if (shader == nullptr || passKind < 0 || passKind >= kCapabilityBitCount ||
        shader->capabilitySubShaders[passKind] == -1) {
      return true;
    }
  }
  return false;
}

void MarkNodesNeedingLights(int32_t renderPath, uint8_t* needs, const RenderNode* nodes, int32_t count) {
  for (int32_t n = 0; n < count; ++n) {
    // Paths below 2 mark every node without looking at materials; path 2 asks about pass kind 3
    // and higher paths about 4.
    needs[n] = renderPath < 2 || NeedsPerObjectLights(nodes[n], renderPath == 2 ? 3 : 4) ? 1 : 0;
  }
}

float ComputeLightImportance(const VisibleLightRecord& light, const Float3& nodeCentre, float brightness) {
  const LightRenderData& data = *light.lightData;
  if (data.type == kLightTypeDirectional) {
    return data.shadows.type != 0 ? brightness * kShadowedDirectionalFactor : brightness;
  }
  const Float3 d = nodeCentre - data.lightToWorld.GetTranslation();
  const float range = data.GetRange();
  const float r2 = range * range;
  const float d2 = Dot(d, d);
  // Falls off with squared distance relative to range: brightness 2, range 10 and distance 5 give
  // 2 / (25 x 0.25 + 1), about 0.28. A zero range skips the division and leaves the brightness
  // undimmed.
  return brightness * kImportanceA / (r2 > 0.0f ? kImportanceB * d2 / r2 + kImportanceA : kImportanceA);
}

bool IsOutsideSpotFrustum(const VisibleLightRecord& light, const AABB& localBox, const RenderNode& node) {
  const LightRenderData& data = *light.lightData;
  const float range = data.GetRange();
  Matrix44 projection;
  // The near plane scales with range, 0.1 for range 10, and the minimum keeps it above zero for
  // tiny ranges.
  projection.SetPerspectiveFromCotangent(data.spotCotangent, std::max(range * kSpotNearFactor, kSpotNearMinimum), range);
  Matrix44 flip;
  flip.SetScale({1.0f, 1.0f, -1.0f});
  Matrix44 m;
  MultiplyMatrices44(projection, flip, m);
  MultiplyMatrices44(m, data.worldToLight, m);
  // Ending the chain with the node's world matrix puts the extracted planes in the node's local
  // space, so the local box is tested directly, without being enlarged to fit the world axes.
  MultiplyMatrices44(m, node.block.worldMatrix, m);
  FrustumPlanes planes;
  ExtractFrustumPlanes(m, planes);
  return !IntersectAABBFrustum(localBox, planes.planes);
}

bool CollectNodeLights(DynamicArray<NodeLightEntry>& entries, const VisibleLightList& lights, const RenderNode& node,
                       uint32_t layerBit, bool skipBaked) {
  // The list already holds earlier nodes of the same job, so the sort and the fading check below
  // work from this point on.
  const size_t first = entries.size;
  const LightCategoryRanges ranges = GetLightCategoryRanges(lights);
  const AABB& box = node.block.worldBounds;
  size_t beforeFading = first;
  for (int32_t c = 0; c < 5; ++c) {
    // Categories 3 and 4 come last, so any growth after this mark is due to fading lights. Sorting
    // changes the order but not the size, which keeps the final comparison valid.
    if (c == 3) beforeFading = entries.size;
    for (int32_t i = ranges.first[c]; i < ranges.end[c]; ++i) {
      const VisibleLightRecord& light = lights.records[static_cast<size_t>(i)];
      if ((skipBaked && light.bakeState != kLightBakeStateRealtime) || (light.cullingMask & layerBit) == 0) continue;
      bool add;
      if (c == 0) {
        add = true;
      } else if (c == 1 || c == 3) {
        add = IntersectAABBAABB(box, light.bounds) && !IsOutsideSpotFrustum(light, node.block.localBounds, node);
      } else {
        // The world-box test comes first and spares most of the work for distant lights; the
        // second test uses the node's oriented box, which the world box may exceed.
        add = IntersectSphereAABB(box, light.sphere) &&
              IntersectSphereTransformedAABB(node.block.localBounds, node.block.worldMatrix, node.block.transformType,
                                             light.sphere);
      }
      if (add) AddNodeLight(lights, node, entries, i);
    }
  }
  // Lights of equal importance end up in no guaranteed order.
  std::sort(entries.data + first, entries.data + entries.size,
            [](const NodeLightEntry& a, const NodeLightEntry& b) { return a.importance > b.importance; });
  return entries.size > beforeFading;
}

void ScheduleNodeLightLists(int32_t renderPath, RenderNodeQueue* nodes, const VisibleLightList* lights,
                            NodeLightLists* result, JobHandle* handle) {
  if (nodes == nullptr || lights == nullptr || nodes->Count() == 0 || lights->records.size == 0) return;
  // The pointer is kept in the result, so the light list must live as long as the ranges are read.
  result->visibleLights = lights;
  const int32_t count = static_cast<int32_t>(nodes->Count());
  auto* data = static_cast<NodeLightJobData*>(
      AllocateTagged(sizeof(NodeLightJobData), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__));
  uint8_t* needs = static_cast<uint8_t*>(AllocateTagged(static_cast<size_t>(count), 16, kMemoryTagFrame,
                                                        kAllocateNoFailureReport, __FILE__, __LINE__));
  uint32_t* offsets = static_cast<uint32_t*>(AllocateTagged(sizeof(uint32_t) * static_cast<size_t>(count), 16,
                                                            kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__));
  if (data == nullptr || needs == nullptr || offsets == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No frame memory to list the lights of %d nodes", count);
    FreeTagged(data, kMemoryTagFrame);
    FreeTagged(needs, kMemoryTagFrame);
    FreeTagged(offsets, kMemoryTagFrame);
    return;
  }
  // The allocation is raw memory; constructing the record gives its entry lists a valid empty
  // state before they are used.
  new (data) NodeLightJobData{};
  data->word = 2;
  data->needs = needs;
  data->nodes = nodes->Nodes();
  data->lights = lights;
  data->renderPath = renderPath;
  data->count = count;
  data->result = result;
  data->offsets = offsets;
  data->jobCount = PlanNodeLightJobs(data->ranges, count, static_cast<int32_t>(lights->records.size));
  for (int32_t j = 0; j < data->jobCount; ++j) {
    data->entries[j].tag = kMemoryTagFrame;
    // Each job gets room for five lights per node up front, for example 165 entries for 33 nodes.
    data->entries[j].ReserveElements(static_cast<size_t>(data->ranges[j].count) * kNodeLightEntriesReservedPerNode);
  }
  // Must be complete before any listing job starts, since the jobs read these marks.
  MarkNodesNeedingLights(renderPath, needs, data->nodes, count);
  // One job's worth of pairs is listed here: a worker's hand-over costs more than that.
  if (data->jobCount == 1) {
    // The merge frees the record, so nothing may read it after these two calls.
    NodeLightListJob(data, 0);
    MergeNodeLightLists(data);
    return;
  }
  // The merge is handed over as the group's completion, because it needs every job's list and
  // offsets; from here on the record belongs to the jobs.
  ScheduleParallelJob(handle, &NodeLightListJob, data, data->jobCount, &MergeNodeLightLists, 0);
}
