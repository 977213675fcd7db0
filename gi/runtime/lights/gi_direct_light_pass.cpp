/*
 * Fills an input buffer with direct light, each element getting the mean over its sample points or
 * a default colour. Both entry points lead to one pass, which builds the light list in
 * caller-supplied scratch, culls it to the system's box and hashes the result to see whether the
 * old elements can stay. Otherwise the list is narrowed twice more, for a run of neighbouring
 * elements and then for the single element, and the survivors light its samples in groups of four.
 */
#include "gi/runtime/lights/gi_direct_light_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/direct_light_kernels.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Rounds up to a multiple of 16, skipping at most 15 bytes.
uint8_t* Align16(void* p) {
  return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
}

// A decoded sample: position, and a normal that is either unit length or all zero.
struct Point {
  float p[3];
  float n[3];
};

// Normal bytes map 0 to -1 and 255 to 1. The transform is column by column with its translation at
// 12 to 14, which applies to the position only. The normal is rescaled to unit length afterwards,
// since neither the bytes nor the matrix preserve it; a zero normal stays zero instead of dividing
// by zero.
Point Decode(const GiLightSamplePoint& sample, const float* transform) {
  Point out;
  float n[3];
  for (int i = 0; i < 3; ++i) n[i] = static_cast<float>(sample.normal[i]) / 127.5f - 1.0f;
  if (transform != nullptr) {
    for (int r = 0; r < 3; ++r) {
      out.p[r] = transform[r] * sample.position[0] + transform[4 + r] * sample.position[1] +
                 transform[8 + r] * sample.position[2] + transform[12 + r];
      out.n[r] = transform[r] * n[0] + transform[4 + r] * n[1] + transform[8 + r] * n[2];
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      out.p[i] = sample.position[i];
      out.n[i] = n[i];
    }
  }
  const float length = std::sqrt(out.n[0] * out.n[0] + out.n[1] * out.n[1] + out.n[2] * out.n[2]);
  for (float& c : out.n) c = length > 0.0f ? c / length : 0.0f;
  return out;
}

// A size of 16 stores the four floats as they are; any other size stores 8 bytes of halves.
void StoreElement(uint8_t* element, uint32_t elementSize, const GiTexelColor& colour) {
  if (elementSize == 16) {
    std::memcpy(element, &colour, 16);
  } else {
    const uint64_t halves = PackHalf4(colour);
    std::memcpy(element, &halves, 8);
  }
}

// The mean light of one element's samples, four lanes at a time; a lane outside the element holds a
// sample with no normal, which receives nothing from any kind.
GiTexelColor LightElement(const GiLightList& list, const GiLightSampleTable& table, int32_t element,
                          const float* transform) {
  const uint32_t first = table.first[element];
  const uint32_t last = table.first[element + 1];
  alignas(16) float x[4], y[4], z[4], nx[4], ny[4], nz[4];
  GiSampleGroup4 group = {};
  BindSampleLanes(group, x, y, z, nx, ny, nz);
  const uint32_t elementIndex = static_cast<uint32_t>(element);
  group.elementIndex = &elementIndex;
  // Groups are aligned to multiples of four in the whole sample table, not to the element's start.
  // With first 5 and last 10, groups 1 and 2 run: lanes 1 to 3 of the first, lanes 0 and 1 of the
  // second, and the final scale is 4/5. The test of last > first also keeps last - 1 from wrapping
  // at zero.
  for (uint32_t g = first >> 2; last > first && g <= (last - 1) >> 2; ++g) {
    for (uint32_t lane = 0; lane < 4; ++lane) {
      const uint32_t i = 4 * g + lane;
      // A lane outside the element borrows the position of the element's first sample, so the
      // index stays within the element's own samples.
      const Point point = Decode(table.samples[i >= first && i < last ? i : first], transform);
      const bool inside = i >= first && i < last;
      x[lane] = point.p[0];
      y[lane] = point.p[1];
      z[lane] = point.p[2];
      nx[lane] = inside ? point.n[0] : 0.0f;
      ny[lane] = inside ? point.n[1] : 0.0f;
      nz[lane] = inside ? point.n[2] : 0.0f;
    }
    group.groupIndex = &g;
    AverageAllLights(list, group);
  }
  // The averaging weights are 1/4 per lane: four times the sum is the plain sum.
  const float scale = 4.0f / static_cast<float>(std::max<uint32_t>(1, last > first ? last - first : 0));
  return {group.accumulator[0] * scale, group.accumulator[1] * scale, group.accumulator[2] * scale,
          group.accumulator[3] * scale};
}

// Widens [lo, hi] in its first lanes to take in [lower, upper].
void Widen(float (&lo)[4], float (&hi)[4], const float* lower, const float* upper, int lanes) {
  for (int i = 0; i < lanes; ++i) {
    lo[i] = std::min(lo[i], lower[i]);
    hi[i] = std::max(hi[i], upper[i]);
  }
}

// Bounds of an element's positions and normals. They start inverted, so an element without samples
// returns an inverted region that changes nothing when widened into another. The fourth lane is
// never widened here and stays inverted.
GiLightQueryRegion ElementRegion(const GiLightSampleTable& table, int32_t element, const float* transform) {
  GiLightQueryRegion region;
  for (int i = 0; i < 4; ++i) {
    region.boxMin[i] = region.normalMin[i] = HUGE_VALF;
    region.boxMax[i] = region.normalMax[i] = -HUGE_VALF;
  }
  for (uint32_t s = table.first[element]; s < table.first[element + 1]; ++s) {
    const Point point = Decode(table.samples[s], transform);
    Widen(region.boxMin, region.boxMax, point.p, point.p, 3);
    Widen(region.normalMin, region.normalMax, point.n, point.n, 3);
  }
  return region;
}

// The elements of a run share one cull of the system's list before each is culled on its own.
constexpr int32_t kGiCullRunElements = 8;

// The union of up to eight element regions, cut short at the table's end. It contains each
// member's region, so one cull against it can serve the whole run.
GiLightQueryRegion RunRegion(const GiLightSampleTable& table, int32_t first, const float* transform) {
  GiLightQueryRegion run = ElementRegion(table, first, transform);
  const int32_t end = std::min(table.elementCount, first + kGiCullRunElements);
  for (int32_t e = first + 1; e < end; ++e) {
    const GiLightQueryRegion one = ElementRegion(table, e, transform);
    Widen(run.boxMin, run.boxMax, one.boxMin, one.boxMax, 4);
    Widen(run.normalMin, run.normalMax, one.normalMin, one.normalMax, 4);
  }
  return run;
}

// Returns false, after a report and before any write to the buffer, when the buffer, format or
// scratch is unusable. A null transform leaves samples where they are. True covers both a fresh
// solve and an unchanged result; the header's no-change word tells them apart.
bool RunPass(const GiDirectLightSolveRecord& record, void* scratch, size_t scratchBytes, const float* transform) {
  if (record.buffer == nullptr) {
    GiReport(kGiSeverityError, "GI direct light: no input buffer");
    return false;
  }
  uint32_t* header = record.buffer;
  const uint32_t elementSize = BytesPerTexel(static_cast<int32_t>(header[kGiInputBufferFormatWord]));
  if (elementSize == 0) {
    GiReport(kGiSeverityError, "GI direct light: element format %u is neither floats nor halves",
             header[kGiInputBufferFormatWord]);
    return false;
  }
  const int32_t lightCount = record.lights != nullptr ? std::max(record.lightCount, 0) : 0;
  if (scratch == nullptr || scratchBytes < GiDirectLightScratchBytes(lightCount)) {
    GiReport(kGiSeverityError, "GI direct light: %zu bytes of scratch for %d lights, %zu needed", scratchBytes,
             lightCount, GiDirectLightScratchBytes(lightCount));
    return false;
  }
  // Scratch is handed out front to back: the full list, its records, then the culled, run and
  // element lists. Each step starts at the aligned end of the one before, so the order here is the
  // memory layout.
  uint8_t* cursor = Align16(scratch);
  auto* all = reinterpret_cast<GiLightList*>(cursor);
  cursor = Align16(BuildLightLists(cursor, record.lights, lightCount, record.skipWords));
  cursor = Align16(BuildLightRecords(*all, cursor, record.lightVisibility));
  auto* culled = reinterpret_cast<GiLightList*>(cursor);
  cursor = Align16(GiLayoutLightListLike(cursor, *all));
  GiLightQueryRegion box;
  for (int i = 0; i < 4; ++i) {
    box.boxMin[i] = record.boundsMin[i];
    box.boxMax[i] = record.boundsMax[i];
    // This range takes in every unit normal, because the system box bounds positions only.
    box.normalMin[i] = -1.0f;
    box.normalMax[i] = 1.0f;
  }
  CullLightListToSystemBox(*culled, *all, box);
  // The flag bytes of the kept lights say whether any of them changed.
  culled->changed = culled->kindFlags != 0 ? 1 : 0;
  const GiLightSampleTable* table = record.samples;
  // The entry after the last element's start holds the total number of samples.
  const uint32_t sampleCount = table != nullptr && table->elementCount > 0 ? table->first[table->elementCount] : 0;
  const uint32_t hash = HashLightList(record.hashSeed, *culled, sampleCount);
  // Skipping needs both an equal hash and no flagged change among the kept lights. The elements
  // then keep what the buffer already holds. Without a stored hash the pass solves every time.
  if (record.listHash != nullptr && hash == *record.listHash && culled->changed == 0) {
    header[kGiInputBufferNoChangeWord] = 1;
    return true;
  }
  if (record.listHash != nullptr) *record.listHash = hash;
  header[kGiInputBufferNoChangeWord] = 0;

  const uint32_t count = header[kGiInputBufferCountWord];
  uint8_t* elements = reinterpret_cast<uint8_t*>(header + kGiInputBufferHeaderWords);
  const GiTexelColor none = {kGiDirectLightDefault, kGiDirectLightDefault, kGiDirectLightDefault,
                             kGiDirectLightDefault};
  auto* run = reinterpret_cast<GiLightList*>(cursor);
  // Laying out the run list here finds where the element list begins behind it.
  cursor = Align16(GiLayoutLightListLike(cursor, *culled));
  auto* local = reinterpret_cast<GiLightList*>(cursor);
  for (uint32_t e = 0; e < count; ++e) {
    GiTexelColor colour = none;
    const bool sampled = table != nullptr && static_cast<int32_t>(e) < table->elementCount;
    // The run list is rebuilt at elements 0, 8, 16 and so on, and the seven after each reuse it. A
    // sampled element's run start has a lower index, so it is sampled too and the list is current.
    if (culled->totalCount != 0 && sampled && e % kGiCullRunElements == 0) {
      GiLayoutLightListLike(run, *culled);
      CullLightListToRun(*run, *culled, RunRegion(*table, static_cast<int32_t>(e), transform));
    }
    if (culled->totalCount != 0 && sampled && run->totalCount != 0) {
      GiLayoutLightListLike(local, *run);
      CullLightList(*local, *run, ElementRegion(*table, static_cast<int32_t>(e), transform));
      if (local->totalCount != 0) colour = LightElement(*local, *table, static_cast<int32_t>(e), transform);
    }
    // Every counted element is written, so those without samples or lights get the default rather
    // than an old value.
    StoreElement(elements + size_t{e} * elementSize, elementSize, colour);
  }
  return true;
}

}  // namespace

// The four lists are the full, culled, run and element ones, each with 16 bytes for alignment; the
// records need one entry per light.
size_t GiDirectLightScratchBytes(int32_t lightCount) {
  const size_t n = lightCount > 0 ? static_cast<size_t>(lightCount) : 0;
  return 4 * (GiLightListBytes(lightCount) + 16) + n * sizeof(GiTwoAxisSpotLightRecord) + 32;
}

// Passes no transform, so the record's own is ignored.
bool DirectLightInputPass(const GiDirectLightSolveRecord& record, void* scratch, size_t scratchBytes) {
  return RunPass(record, scratch, scratchBytes, nullptr);
}

// Applies the record's transform to the samples; if that is null, the result matches the plain
// pass.
bool DirectLightInputPassTwoInputs(const GiDirectLightSolveRecord& record, void* scratch, size_t scratchBytes) {
  return RunPass(record, scratch, scratchBytes, record.transform);
}
