/*
 * Filters shadow casters for one job and writes the indices of those kept. CullShadowCasters takes
 * one of two paths: a nonzero renderer kind tests the boxes of its own range, while kind 0 opens a
 * work area and runs CullStaticCasters over the block's objects. Both gather the light view's
 * planes once into a ViewTest, reject boxes outside it first and leave the walk over receiver
 * texels for last. An output list's count can go past its capacity, which is how overflow is
 * noticed.
 */
#include "culling/shadows/shadow_casters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "culling/data/block_words.h"
#include "culling/data/kit_constants.h"
#include "culling/data/visibility_data_block.h"
#include "culling/query/cell_location.h"
#include "culling/shadows/shadow_workspace.h"

namespace {

// The view's region box and its active planes gathered once for a run of boxes, four planes to a
// group, each field of the four in one lane row: the normal, the distance and the normal's
// magnitudes. Lanes past the last plane hold zeros, which reject nothing.
constexpr int32_t kViewTestGroups = (kViewMaxPlanes + 3) / 4;
struct ViewTest {
  // Zero makes OutsideView keep every box without looking at the region either.
  int32_t planeCount = 0;
  float regionMin[3];
  float regionMax[3];
  alignas(16) float groups[kViewTestGroups][7][4];
};

ViewTest MakeViewTest(const ViewState& view) {
  ViewTest test;
  test.planeCount = view.activePlaneCount <= 0 ? 0 : std::min(view.activePlaneCount, kViewMaxPlanes);
  for (int k = 0; k < 3; ++k) {
    test.regionMin[k] = view.regionMin[k];
    test.regionMax[k] = view.regionMax[k];
  }
  std::memset(test.groups, 0, sizeof test.groups);
  // Planes are taken in the view's evaluation order. The one at position 6 goes to group 1, lane
  // 2, with its normal in rows 0 to 2, its distance in row 3 and the magnitudes in rows 4 to 6.
  for (int32_t j = 0; j < test.planeCount; ++j) {
    const float* plane = view.testPlanes[view.activePlanes[j]];
    float (*group)[4] = test.groups[j / 4];
    for (int k = 0; k < 4; ++k) group[k][j % 4] = plane[k];
    for (int k = 0; k < 3; ++k) group[4 + k][j % 4] = std::fabs(plane[k]);
  }
  return test;
}

// Outside the view's region box, or behind one of its active planes (the box corner farthest along
// the plane's normal), four planes at a time with the sums in the order of one plane's. A view
// without active planes keeps everything.
bool OutsideView(const ViewTest& view, const float* lo, const float* hi) {
  if (view.planeCount == 0) return false;
  for (int k = 0; k < 3; ++k) {
    // Strict comparisons, so a box that only touches the region is kept.
    if (hi[k] < view.regionMin[k] || lo[k] > view.regionMax[k]) return true;
  }
  // n . c + |n| . e is the plane's value at the corner farthest along n.
  const __m128 c0 = _mm_set1_ps((lo[0] + hi[0]) * 0.5f), c1 = _mm_set1_ps((lo[1] + hi[1]) * 0.5f),
               c2 = _mm_set1_ps((lo[2] + hi[2]) * 0.5f);
  const __m128 e0 = _mm_set1_ps((hi[0] - lo[0]) * 0.5f), e1 = _mm_set1_ps((hi[1] - lo[1]) * 0.5f),
               e2 = _mm_set1_ps((hi[2] - lo[2]) * 0.5f);
  const int32_t groups = (view.planeCount + 3) / 4;
  for (int32_t g = 0; g < groups; ++g) {
    const float (*p)[4] = view.groups[g];
    __m128 distance = _mm_add_ps(_mm_mul_ps(_mm_load_ps(p[0]), c0), _mm_mul_ps(_mm_load_ps(p[1]), c1));
    distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(p[2]), c2));
    distance = _mm_add_ps(distance, _mm_load_ps(p[3]));
    distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(p[4]), e0));
    distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(p[5]), e1));
    distance = _mm_add_ps(distance, _mm_mul_ps(_mm_load_ps(p[6]), e2));
    // One negative lane is enough to reject the box. For the plane x - 5 and a box from 0 to 4 in
    // x, centre and half size are both 2, giving 2 - 5 + 2 = -1: outside. A box that just touches
    // the plane gives 0 and stays.
    if (_mm_movemask_ps(_mm_cmplt_ps(distance, _mm_setzero_ps())) != 0) return true;
  }
  return false;
}

// min(max(value, 0), limit) rounded down, for a finite limit of at least 0: a NaN value gives 0, as
// the clamp through fmax and fmin does, without their library calls.
float ClampToRange(float value, float limit) {
  const float above = value > 0.0f ? value : 0.0f;
  return above < limit ? above : limit;
}

// Some receiver texel of the box's light-space rectangle lies farther from the light than the box.
bool InFrontOfReceiver(const ShadowWorkspace* workspace, const float* lo, const float* hi) {
  float a[3], b[3];
  ShadowLightBounds(workspace, lo, hi, a, b);
  const float* scale = workspace->vectors[0];
  const float* clampMax = workspace->vectors[1];
  const float depthScale = workspace->vectors[2][2];
  // The clamped values are at least 0, so truncation rounds them down.
  auto texel = [](float clip, float s, float limit) { return static_cast<int32_t>(ClampToRange((clip + 1.0f) * s, limit)); };
  // The end is exclusive, hence the + 1 for the texel holding the upper bound, capped at the map's
  // size. Bounds beyond the map are clamped onto its edge texels.
  const int32_t x0 = texel(a[0], scale[0], clampMax[0]), x1 = std::min(texel(b[0], scale[0], clampMax[0]) + 1, kKitCoverageSize);
  const int32_t y0 = texel(a[1], scale[1], clampMax[1]), y1 = std::min(texel(b[1], scale[1], clampMax[1]) + 1, kKitCoverageSize);
  // Rounding the box's nearest depth down can only keep a caster too many, not drop one that is
  // needed.
  const auto nearDepth = static_cast<uint32_t>(ClampToRange(a[2] * depthScale, depthScale));
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      // A receiver at the same stored depth as the box does not count as behind it.
      if (ShadowCoverageTexel(workspace, x, y) > nearDepth) return true;
    }
  }
  return false;
}

// Evaluates the plane at the box corner farthest along its normal, so the answer is true only when
// the whole box lies behind.
bool BehindRangePlane(const ShadowWorkspace* workspace, const float* lo, const float* hi) {
  const float* plane = workspace->matrices[2];
  float farthest = plane[3];
  for (int k = 0; k < 3; ++k) farthest += plane[k] * (plane[k] > 0.0f ? hi[k] : lo[k]);
  return farthest < 0.0f;
}

// Counts the value even when there is no room to store it, and then returns false. A count above
// capacity therefore marks a list that overflowed, and nothing is written past its end.
bool AppendCaster(VisibleIndexList* list, uint32_t value) {
  if (list->count < list->capacity) list->indices[list->count] = value;
  return ++list->count <= list->capacity;
}

}  // namespace

// Splits the objects into contiguous runs that start on even indices, with an odd last object
// going to the final nonempty run. A job outside the split gets an empty run.
StaticCasterRun StaticCasterJobRun(int32_t objectCount, int32_t jobCount, int32_t jobIndex) {
  if (objectCount <= 0 || jobCount <= 0 || jobIndex < 0 || jobIndex >= jobCount) return {0, 0};
  const int32_t r = objectCount % 2;
  // The even share per job, rounded up to an even number; left is what remains after giving every
  // job that share, and is negative when the rounding overshoots.
  int32_t s = (objectCount - r) / jobCount;
  s += s % 2;
  const int32_t left = objectCount - r - jobCount * s;
  StaticCasterRun run{0, 0};
  if (left >= 0) {
    // The first left / 2 jobs take two objects more. With 21 objects and 8 jobs, s is 2 and left
    // is 4: jobs 0 and 1 take 4 each, job 2 starts at 4 + 2 * 2 = 8, and job 7 takes 18 to 20,
    // including the odd one.
    run = jobIndex < left / 2 ? StaticCasterRun{jobIndex * (s + 2), s + 2} : StaticCasterRun{left + jobIndex * s, s};
    if (jobIndex == jobCount - 1) run.count += r;
    return run;
  }
  // After an overshoot the job numbered last takes everything that remains and later jobs get
  // nothing, so the runs still cover each object once.
  const int32_t last = jobCount - 1 + left / 2;
  if (jobIndex > last) return {0, 0};
  run.first = std::min(jobIndex * s, objectCount);
  run.count = jobIndex == last ? objectCount - run.first : std::min(s, objectCount - run.first);
  return run;
}

namespace {

bool CasterNeededInView(const ViewTest& view, const ShadowWorkspace* workspace, const float* boxMin,
                        const float* boxMax) {
  if (OutsideView(view, boxMin, boxMax)) return false;
  // With this flag at zero the receiver coverage is not consulted and the view test alone decides.
  if (workspace->preparing[0] == 0) return true;
  return InFrontOfReceiver(workspace, boxMin, boxMax);
}

}  // namespace

bool CasterNeeded(const ShadowWorkspace* workspace, const float* boxMin, const float* boxMax) {
  return CasterNeededInView(MakeViewTest(workspace->view), workspace, boxMin, boxMax);
}

int32_t CullStaticCasters(QueryWorkArea* area, const ShadowWorkspace* workspace, VisibleIndexList* output,
                          const Sphere* limit, int32_t jobIndex, int32_t jobCount, VisibleIndexList* splitOutputs) {
  (void)splitOutputs;  // the workspaces made here carry no split views
  const ScopedQueryScratch scratch(area, 0);
  if (!WorkAreaBound(area)) return kCullingStatusNoData;
  if (jobIndex < 0 || jobIndex >= jobCount) return kCullingStatusInvalidRequest;
  const VisibilityDataBlock* block = area->block;
  // Cleared only after the checks above, so a call they turn away leaves the list as it was.
  output->count = 0;
  // A limit with a radius of zero or less leaves distances unscaled, but its centre still replaces
  // the eye below.
  const float scale = limit != nullptr && limit->radius > 0.0f ? limit->radius : 1.0f;
  const float reference[3] = {limit != nullptr ? limit->center.x : workspace->viewValues[0],
                              limit != nullptr ? limit->center.y : workspace->viewValues[1],
                              limit != nullptr ? limit->center.z : workspace->viewValues[2]};
  const int32_t objectCount = std::max(GetBlockStaticObjectCount(block), 0);
  const uint8_t* boxes = BlockTable(block, kBlockWordObjectBoxes);
  if (boxes != nullptr) boxes = BlockRange(block, boxes, 0, static_cast<uint64_t>(objectCount) * kBlockObjectBoxSize);
  const uint8_t* bands = BlockTable(block, kBlockWordObjectBands);
  if (bands != nullptr) bands = BlockRange(block, bands, 0, static_cast<uint64_t>(objectCount) * kBlockObjectBandSize);
  // Without a box table the run is empty, so the loop never reads through the null pointer.
  const StaticCasterRun run = boxes != nullptr ? StaticCasterJobRun(objectCount, jobCount, jobIndex) : StaticCasterRun{0, 0};

  ObjectDirectionTables directions;
  directions.Bind(block, static_cast<uint32_t>(objectCount));
  // Negated because the direction tables are looked up by the direction from the object towards
  // the light.
  const float towardLight[3] = {-workspace->lightDirection[0], -workspace->lightDirection[1], -workspace->lightDirection[2]};
  const int32_t lightCell = LightDirectionCell(towardLight);
  const bool directional = directions.Present();
  const bool bitsValid = workspace->objectBitsValid != 0;
  const bool prepared = workspace->preparing[0] != 0;
  const bool ranged = workspace->preparing[1] != 0;

  const ViewTest view = MakeViewTest(workspace->view);
  for (int32_t o = run.first; o < run.first + run.count; ++o) {
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
      lo[k] = LoadBlockFloat(boxes + static_cast<size_t>(o) * kBlockObjectBoxSize + 4 * k);
      hi[k] = LoadBlockFloat(boxes + static_cast<size_t>(o) * kBlockObjectBoxSize + 12 + 4 * k);
    }
    if (OutsideView(view, lo, hi)) continue;
    // One bit per object, lowest bit first: object 10 is bit 2 of byte 1.
    const bool cameraSees = bitsValid && (workspace->objectBits[o / 8] >> (o % 8) & 1u) != 0;
    // An object the camera sees skips the distance band and receiver tests. If it lies behind the
    // range plane it loses that shortcut and must pass them like the others.
    if (cameraSees && !(ranged && BehindRangePlane(workspace, lo, hi))) {
      if (directional && !directions.Unobstructed(static_cast<uint32_t>(o), lightCell)) continue;
      // Stops at the first value that does not fit; the count is then one above capacity, which
      // the final status reports.
      if (!AppendCaster(output, static_cast<uint32_t>(o))) break;
      continue;
    }
    if (bands != nullptr) {
      const uint8_t* band = bands + static_cast<size_t>(o) * kBlockObjectBandSize;
      float squared = 0.0f;
      for (int k = 0; k < 3; ++k) {
        // The nearest point of the band's box to the reference, one axis at a time; a reference
        // inside the box gives distance 0.
        const float nearest = std::clamp(reference[k], LoadBlockFloat(band + 4 * k), LoadBlockFloat(band + 16 + 4 * k));
        squared += (reference[k] - nearest) * (reference[k] - nearest);
      }
      // The limits are compared with squared distances, so the scale is squared too. Gaps of 3, 0
      // and 4 give 25, and a scale of 2 makes it 100.
      squared *= scale * scale;
      // The band includes its lower limit and excludes its upper one.
      if (squared >= LoadBlockFloat(band + 28) || squared < LoadBlockFloat(band + 12)) continue;
    }
    // The light view's planes and region were tested above; the box has not changed since.
    if (directional && !directions.Unobstructed(static_cast<uint32_t>(o), lightCell)) continue;
    // The costliest test, a walk over coverage texels, runs only for objects that passed the
    // others.
    if (prepared && !InFrontOfReceiver(workspace, lo, hi)) continue;
    if (!AppendCaster(output, static_cast<uint32_t>(o))) break;
  }
  return output->count > output->capacity ? kCullingStatusOutOfScratch : kCullingStatusOk;
}

int32_t CullShadowCasters(const ShadowCasterKitJob* job, const JobRange* range, int32_t jobIndex) {
  if (job == nullptr || range == nullptr || range->count <= 0 || job->indices == nullptr) return 0;
  // The list begins at the range's own position in the shared index array, so jobs with separate
  // ranges write to separate parts.
  VisibleIndexList output{job->indices + range->start, 0, static_cast<uint32_t>(range->count)};
  const CullingParameters* parameters = job->parameters;
  if (job->rendererKind != 0) {
    const AABB* boxes = parameters != nullptr && job->rendererKind < kRendererListCount
                            ? parameters->lists[job->rendererKind].bounds
                            : nullptr;
    // The view's planes are gathered once for the range, not once a box.
    const bool testing = boxes != nullptr && job->workspace != nullptr;
    const ViewTest view = testing ? MakeViewTest(job->workspace->view) : ViewTest{};
    // Without boxes or a workspace nothing can be tested, and each index of the range is kept. The
    // list has room for the whole range, so AppendCaster's result needs no check here.
    for (int32_t j = 0; j < range->count; ++j) {
      const auto index = static_cast<uint32_t>(range->start + j);
      bool needed = true;
      if (testing) {
        const AABB& b = boxes[index];
        const float lo[3] = {b.center.x - b.extent.x, b.center.y - b.extent.y, b.center.z - b.extent.z};
        const float hi[3] = {b.center.x + b.extent.x, b.center.y + b.extent.y, b.center.z + b.extent.z};
        needed = CasterNeededInView(view, job->workspace, lo, hi);
      }
      if (needed) AppendCaster(&output, index);
    }
    return static_cast<int32_t>(IndexListCount(&output));
  }
  if (job->workspace == nullptr || parameters == nullptr) return 0;
  // Here the range supplies only the output space and the job count; which objects are examined
  // follows from jobIndex through StaticCasterJobRun. The work area belongs to this call and is
  // destroyed before returning.
  QueryWorkArea* area = CreateWorkArea(static_cast<const VisibilityDataBlock*>(parameters->kitDataSet),
                                       parameters->portalStateBits, static_cast<DebugSink*>(parameters->debugSink));
  if (area == nullptr) return 0;
  CullStaticCasters(area, job->workspace, &output, nullptr, jobIndex, range->jobCount, nullptr);
  DestroyWorkArea(area);
  return static_cast<int32_t>(IndexListCount(&output));
}
