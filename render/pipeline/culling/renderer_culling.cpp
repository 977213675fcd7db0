/*
 * Turns a camera's renderer lists into lists of visible indices, and holds the box, sphere and
 * entry tests that do it. CullRendererLists cuts each non-empty list into ranges; CullListRangeJob
 * narrows one range inside its own slice of the output and stores the survivor count back in the
 * range, and CompactJobRangeResults then closes the gaps. Jobs share the parameters, the input and
 * the output by pointer, so those must outlive the work. With the culling kit, list 0 takes
 * another path: its range jobs do nothing, and the completion filters the indices already in the
 * output.
 */
#include "render/pipeline/culling/renderer_culling.h"

#include <xmmintrin.h>

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/culling/culling_module_interface.h"

namespace {

// The plane blocks of the parameters held in registers across a whole list: the same arithmetic, in
// the same order, as IntersectAABBPlaneBlocks, without reloading the planes for every box.
template <int32_t kBlocks>
struct HeldPlaneBlocks {
  // Each register holds one component of four planes. The a-prefixed ones hold the absolute
  // normals that the box radius needs, worked out once per run instead of once per box.
  __m128 nx[kBlocks], ny[kBlocks], nz[kBlocks], d[kBlocks], ax[kBlocks], ay[kBlocks], az[kBlocks];

  explicit HeldPlaneBlocks(const PlaneBlock* blocks) {
    // -0.0f has only its sign bit set, so and-not with it clears the signs and yields absolute
    // values.
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int32_t k = 0; k < kBlocks; ++k) {
      nx[k] = _mm_load_ps(blocks[k].nx);
      ny[k] = _mm_load_ps(blocks[k].ny);
      nz[k] = _mm_load_ps(blocks[k].nz);
      d[k] = _mm_load_ps(blocks[k].d);
      ax[k] = _mm_andnot_ps(sign, nx[k]);
      ay[k] = _mm_andnot_ps(sign, ny[k]);
      az[k] = _mm_andnot_ps(sign, nz[k]);
    }
  }
  // For each plane, s is the signed distance of the box centre and r the box's reach along the
  // normal; the box is outside when r + s is below zero. With normal (1, 0, 0), d 0, centre x -3
  // and extent x 2, the sum is -1 and the box fails; at centre x -2 it is 0 and the box stays. All
  // four lanes of a block count, so unused lanes must hold planes that reject nothing.
  bool Passes(const AABB& box) const {
    const __m128 cx = _mm_set1_ps(box.center.x), cy = _mm_set1_ps(box.center.y), cz = _mm_set1_ps(box.center.z);
    const __m128 ex = _mm_set1_ps(box.extent.x), ey = _mm_set1_ps(box.extent.y), ez = _mm_set1_ps(box.extent.z);
    __m128 outside = _mm_setzero_ps();
    for (int32_t k = 0; k < kBlocks; ++k) {
      const __m128 s = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx[k], cx), d[k]), _mm_mul_ps(ny[k], cy)),
                                  _mm_mul_ps(nz[k], cz));
      const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ax[k]), _mm_mul_ps(ey, ay[k])), _mm_mul_ps(ez, az[k]));
      outside = _mm_or_ps(outside, _mm_cmplt_ps(_mm_add_ps(r, s), _mm_setzero_ps()));
    }
    return _mm_movemask_ps(outside) == 0;
  }
};

// Calls keep(index, passes) for every position of the run, the planes held for the whole run.
template <class Run>
void WithHeldPlanes(const CullingParameters& parameters, Run run) {
  // Rounds up to whole blocks: 1 to 4 planes give one, 5 to 8 give two, and more take the
  // three-block case. Run is called once with a box predicate and does its own loop; it must be
  // generic because the predicate's type differs per case.
  switch ((parameters.planeCount + 3) / 4) {
    case 0:
      run([](const AABB&) { return true; });
      break;
    case 1: {
      const HeldPlaneBlocks<1> held(parameters.planeBlocks);
      run([&held](const AABB& box) { return held.Passes(box); });
      break;
    }
    case 2: {
      const HeldPlaneBlocks<2> held(parameters.planeBlocks);
      run([&held](const AABB& box) { return held.Passes(box); });
      break;
    }
    default: {
      const HeldPlaneBlocks<3> held(parameters.planeBlocks);
      run([&held](const AABB& box) { return held.Passes(box); });
      break;
    }
  }
}

}  // namespace

// ---- The tests ----------------------------------------------------------------------------------------

void CullingParameters::SetCullingPlanes(const Plane* planes, int32_t count, uint32_t mask) {
  // A negative count would become a huge size in the copy below; planes past the maximum are
  // dropped.
  if (count < 0) count = 0;
  if (count > kMaxCullingPlanes) count = kMaxCullingPlanes;
  std::memcpy(cullingPlanes, planes, sizeof(Plane) * static_cast<size_t>(count));
  planeCount = count;
  // With no planes the blocks keep their old contents, which WithHeldPlanes then does not read.
  if (count > 0) TransposePlanesToBlocks(cullingPlanes, count, planeBlocks);
  cullingMask = mask;
  // New planes switch the per-layer distances off, so a caller that wants them has to set the mode
  // after this call.
  layerDistanceMode = kLayerDistanceNone;
}

bool PassesEntryTest(const CullingParameters& parameters, const RendererListEntry& entry) {
  // The & 31 keeps the shift in range, so layer 33 is tested as layer 1.
  if ((parameters.cullingMask & (1u << (static_cast<uint32_t>(entry.layer) & 31u))) == 0) return false;
  if (entry.drawable == nullptr) return false;
  // Removal pending: the drawable may be gone before the removal is applied.
  if ((entry.flags & (kSceneEntryRemovalPending | 4u)) != 0) return false;
  // Group index 0 stands for no detail group and skips the table.
  if (entry.detailGroupIndex != 0) {
    // Without the camera's level tables no level of any group is selected.
    if (parameters.groupTables == nullptr) return false;
    const GroupVisibilityTable& table = parameters.groupTables[entry.detailManagerId];
    if (table.slotBytes == nullptr || entry.detailGroupIndex >= table.slotCount) return false;
    // One shared bit is enough: a slot byte of 6 shows an entry with level mask 4 and hides one
    // with level mask 1.
    if ((table.slotBytes[entry.detailGroupIndex] & static_cast<uint8_t>(entry.detailLevelMask)) == 0) return false;
  }
  return true;
}

bool PassesLayerDistance(const CullingParameters& parameters, const RendererListEntry& entry, const AABB& box) {
  const float distance = parameters.layerCullDistances[static_cast<uint32_t>(entry.layer) & 31u];
  switch (parameters.layerDistanceMode) {
    case kLayerDistancePlanar: {
      // The layer's value serves as the plane's whole offset term here, while the spherical case
      // reads it as a radius, so its meaning depends on the mode.
      const Plane plane{parameters.farPlaneNormal, distance};
      return IntersectAABBPlanes(box, &plane, 1);
    }
    case kLayerDistanceSpherical: {
      if (distance == kNoLayerCullDistance) return true;
      const Float3 d = box.center - parameters.position;
      // Only the box centre counts, not its extent. Comparing squares avoids a root: an offset of
      // (3, 4, 0) against a distance of 5 gives 25 <= 25 and passes.
      return Dot(d, d) <= distance * distance;
    }
    default:
      return true;
  }
}

void FilterEntryRange(const CullingParameters& parameters, const RendererListEntry* entries, uint32_t first,
                      uint32_t end, VisibleIndexList* out) {
  uint32_t count = 0;
  for (uint32_t i = first; i < end; ++i) {
    // The index is written before the test and count moves on only when it passes, so a rejected
    // index is overwritten by the next one. For entries 4, 5 and 6 with 5 rejected, the slots end
    // as 4, 6 and count is 2.
    out->indices[count] = i;
    count += PassesEntryTest(parameters, entries[i]) ? 1u : 0u;
  }
  out->count = count;
}

void CullIndicesByFrustum(const CullingParameters& parameters, const AABB* bounds, VisibleIndexList* list) {
  WithHeldPlanes(parameters, [bounds, list](auto passes) {
    uint32_t kept = 0;
    uint32_t* indices = list->indices;
    const uint32_t count = list->count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t index = indices[i];
      // kept never runs ahead of i, so no unread index is lost while the list shrinks in place.
      indices[kept] = index;
      kept += passes(bounds[index]) ? 1u : 0u;
    }
    list->count = kept;
  });
}

void CullIndicesByCullingKit(const AABB* bounds, const OcclusionBuffer* kitBuffer, VisibleIndexList* list) {
  CullingModuleInterface* kit = GetCullingModuleInterface();
  if (kit != nullptr) kit->FilterVisibleBoxes(bounds, kitBuffer, list);
}

void FilterIndicesByLayerDistance(const CullingParameters& parameters, const RendererListEntry* entries,
                                  const AABB* bounds, VisibleIndexList* list) {
  // In the other modes PassesLayerDistance accepts everything, so the list can stay as it is
  // without a walk.
  if (parameters.layerDistanceMode != kLayerDistancePlanar && parameters.layerDistanceMode != kLayerDistanceSpherical) {
    return;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t index = list->indices[i];
    list->indices[kept] = index;
    kept += PassesLayerDistance(parameters, entries[index], bounds[index]) ? 1u : 0u;
  }
  list->count = kept;
}

void FilterVisibleIndices(const CullingParameters& parameters, const RendererListEntry* entries, const AABB* bounds,
                          VisibleIndexList* list) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t index = list->indices[i];
    list->indices[kept] = index;
    const RendererListEntry& entry = entries[index];
    kept += PassesEntryTest(parameters, entry) && PassesLayerDistance(parameters, entry, bounds[index]) ? 1u : 0u;
  }
  list->count = kept;
}

void CullRangeByFrustum(VisibleIndexList* list, const CullingParameters& parameters, const AABB* bounds,
                        uint32_t first, uint32_t end) {
  WithHeldPlanes(parameters, [list, bounds, first, end](auto passes) {
    // Whatever the list held before is replaced, and it needs room for the whole range. Entries
    // are not looked at, so the result may still hold renderers that the entry test rejects.
    uint32_t kept = 0;
    for (uint32_t i = first; i < end; ++i) {
      list->indices[kept] = i;
      kept += passes(bounds[i]) ? 1u : 0u;
    }
    list->count = kept;
  });
}

void TestSpheresAgainstFrustum(const CullingParameters& parameters, const Sphere* spheres, int32_t first, int32_t end,
                               uint8_t* bytes, uint8_t bit, bool clearInvisible) {
  for (int32_t i = first; i < end; ++i) {
    // Only the given bit changes: with bit 2, a visible sphere turns byte 5 into 7, and clearing
    // turns 7 back into 5. Without clearInvisible, the results of several calls add up in the same
    // byte.
    if (IntersectSpherePlaneBlocks(spheres[i], parameters.planeBlocks, parameters.planeCount)) {
      bytes[i] |= bit;
    } else if (clearInvisible) {
      bytes[i] &= static_cast<uint8_t>(~bit);
    }
  }
}

// ---- The jobs -----------------------------------------------------------------------------------------

int32_t CountNonEmptyRendererLists(const RendererList* lists) {
  int32_t count = 0;
  for (int32_t i = 0; i < kRendererListCount; ++i) count += lists[i].count != 0 ? 1 : 0;
  return count;
}

// Each range's count must already be its survivor count, and the starts must rise from 0. Starts
// 0, 256 and 512 with 100, 50 and 30 survivors move the second block to 100 and the third to 150,
// for a total of 180.
uint32_t CompactJobRangeResults(JobRange* ranges, int32_t jobCount, VisibleIndexList* list) {
  if (jobCount <= 0) {
    list->count = 0;
    return 0;
  }
  // The first range's survivors already start at index 0.
  uint32_t total = static_cast<uint32_t>(ranges[0].count);
  for (int32_t j = 1; j < jobCount; ++j) {
    const uint32_t count = static_cast<uint32_t>(ranges[j].count);
    const uint32_t start = static_cast<uint32_t>(ranges[j].start);
    // total never passes start, so blocks only move towards the front. Source and target can
    // overlap, which is why this is a memmove.
    if (count != 0 && start != total) {
      std::memmove(list->indices + total, list->indices + start, sizeof(uint32_t) * count);
    }
    total += count;
  }
  list->count = total;
  return total;
}

void CullListRangeJob(void* data, uint32_t index) {
  ListCullJob& job = *static_cast<ListCullJob*>(data);
  // The flag is read when the job runs, not when it is scheduled, so it must not change before the
  // completion has run.
  const bool kitCulls = *job.kitUse != 0;
  if (job.listNumber == 0 && kitCulls) return;
  JobRange& range = job.ranges[index];
  const CullingParameters& parameters = *job.parameters;
  const RendererList& input = *job.input;
  // The slice points into the output at the range's own start, so jobs of one list write to
  // separate parts and need no lock. The output therefore needs room for every renderer of the
  // input.
  VisibleIndexList slice{job.output->indices + range.start, 0, static_cast<uint32_t>(range.count)};
  const uint32_t first = static_cast<uint32_t>(range.start);
  FilterEntryRange(parameters, input.entries, first, first + static_cast<uint32_t>(range.count), &slice);
  if (kitCulls) {
    CullIndicesByCullingKit(input.bounds, job.kitBuffer, &slice);
  } else {
    CullIndicesByFrustum(parameters, input.bounds, &slice);
  }
  FilterIndicesByLayerDistance(parameters, input.entries, input.bounds, &slice);
  // The callback sees one range at a time and can run on several threads at once; the count it
  // leaves in the slice is the one that is kept.
  if (parameters.callback != nullptr) parameters.callback(input.entries, input.bounds, &slice, parameters.callbackUserData);
  // From here on count means survivors, no longer the size of the input range.
  range.count = static_cast<int32_t>(slice.count);
}

void FinishRendererListCulling(void* data) {
  ListCullJob* job = static_cast<ListCullJob*>(data);
  if (job->listNumber == 0 && *job->kitUse != 0) {
    FilterVisibleIndices(*job->parameters, job->input->entries, job->input->bounds, job->output);
  } else {
    CompactJobRangeResults(job->ranges, job->jobCount, job->output);
  }
  // The job group owns this block, so nothing may use the job once its completion has run.
  FreeTagged(job, kMemoryTagFrame);
}

namespace {

uint64_t CountRenderers(const RendererList* lists) {
  uint64_t count = 0;
  for (int32_t list = 0; list < kRendererListCount; ++list) count += lists[list].count;
  return count;
}

}  // namespace

void CullRendererLists(JobHandle* handleList, JobHandle dependency, const CullingParameters& parameters,
                       CullingVisibleLists* output) {
  const int32_t nonEmpty = CountNonEmptyRendererLists(parameters.lists);
  // The handle and the output counts stay as they were, and a single empty list below is skipped
  // likewise, so the counts have to be zero on entry.
  if (nonEmpty == 0) return;
  const OcclusionBuffer* kitBuffer = nullptr;
  if (output->kitUse != 0) {
    CullingModuleInterface* kit = GetCullingModuleInterface();
    if (kit != nullptr) kitBuffer = kit->GetOcclusionBuffer(output->kitContext);
  }
  // A few renderers with nothing to wait for are culled here: handing them to the workers and
  // waiting for them costs more than the tests themselves.
  if (output->kitUse == 0 && dependency.group == nullptr && CountRenderers(parameters.lists) <= kMinRenderersPerCullJob) {
    *handleList = JobHandle{};
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      const RendererList& input = parameters.lists[list];
      if (input.count == 0) continue;
      // This job lives on the stack and its ranges run one after another, so the compaction is
      // called directly: FinishRendererListCulling would try to free it.
      ListCullJob job{&parameters, kitBuffer, &input, &output->kitUse, list, &output->lists[list], {}, 0};
      job.jobCount = SplitJobRanges(job.ranges, static_cast<int32_t>(input.count), kMinRenderersPerCullJob);
      for (int32_t range = 0; range < job.jobCount; ++range) CullListRangeJob(&job, static_cast<uint32_t>(range));
      CompactJobRangeResults(job.ranges, job.jobCount, job.output);
    }
    return;
  }
  JobHandleList::Allocate(handleList, static_cast<uint32_t>(nonEmpty));
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    const RendererList& input = parameters.lists[list];
    if (input.count == 0) continue;
    auto* job = static_cast<ListCullJob*>(
        AllocateTagged(sizeof(ListCullJob), 16, kMemoryTagFrame, kAllocateNoFailureReport, __FILE__, __LINE__));
    if (job == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room to cull renderer list %d", list);
      // A list without a job reports nothing visible, while the others carry on.
      output->lists[list].count = 0;
      continue;
    }
    job->parameters = &parameters;
    job->kitBuffer = kitBuffer;
    job->input = &input;
    job->kitUse = &output->kitUse;
    job->listNumber = list;
    job->output = &output->lists[list];
    const int32_t count = static_cast<int32_t>(input.count);
    // The kit's list gains nothing from splitting, as its range jobs return at once; one range is
    // enough to have the completion run after the dependency.
    job->jobCount = list == 0 && output->kitUse != 0 ? FillJobRanges(job->ranges, count, 1)
                                                     : SplitJobRanges(job->ranges, count, kMinRenderersPerCullJob);
    JobHandleList::ScheduleParallelAndAdd(handleList, &CullListRangeJob, job, job->jobCount, dependency,
                                          &FinishRendererListCulling, 0);
  }
  JobHandleList::ScheduleCombined(handleList, 0);
}
