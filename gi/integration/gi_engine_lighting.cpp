/*
 * Turns the points of a QXIW object into what the runtime's lighting reads: packed samples, a run
 * of points per element, a bounding box and a light buffer with its header filled in. The light
 * later written to that buffer is used twice, averaged into groups by UpdateGroupLight and added
 * to the pair input by GiComposeLitPair. The element light and group output blocks are borrowed
 * from the caller and must outlive the binding; the other arrays belong to the object and go with
 * Release.
 */
#include "gi/integration/gi_engine_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/data/points/gi_iw_output_records.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

constexpr uint32_t kPointsPerQuartet = 4;
// The culling box reaches this far past the outermost points, so points on its faces stay inside.
constexpr float kBoundsMargin = 1.0e-3f;
// Sixteen bytes below 2^31, so the cast to 32 bits in AllocateArray cannot cut a size short.
constexpr int64_t kMaxBlockBytes = 0x7FFFFFF0;

// Returns null for a count of zero as well as for a refusal, so a caller with a legitimately empty
// array has to tell the two apart, as Build does for the group weights.
template <typename T>
T* AllocateArray(int64_t count, const char* site) {
  const int64_t bytes = count * int64_t{sizeof(T)};
  if (count <= 0 || bytes > kMaxBlockBytes) return nullptr;
  return static_cast<T*>(GiAllocate(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__, site));
}

// n = byte / 127.5 - 1, inverted to the nearest byte.
uint8_t PackNormal(float n) {
  // Maps -1 to 0 and 1 to 255; 0 lands on 127.5, which the default rounding mode takes to the even
  // 128.
  const float scaled = std::nearbyint((std::clamp(n, -1.0f, 1.0f) + 1.0f) * 127.5f);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

// Drops the previous build before checking anything, so a false return leaves the object unbound
// even if it was bound before.
bool GiEngineLighting::Build(const GiIwObject* iwObject, int64_t pairBytes, uint8_t* elementLight,
                             uint8_t* groupOutput) {
  Release();
  const int32_t pointCount = GiIwGetPointCount(iwObject);
  if (pointCount <= 0) return false;
  const GiIwBlobView view = GiIwBlobView::Of(*iwObject);
  const int64_t q = view.elements;
  // The pair input has to be the header plus exactly 8 bytes per element, the stride
  // GiComposeLitPair walks it with.
  if (q <= 0 || pairBytes != int64_t{kGiTexelBufferHeaderBytes} + 8 * q) return false;
  if (elementLight == nullptr || GiTexelBuffer::Format(elementLight) != 0 ||
      GiTexelBuffer::StoredTexelCount(elementLight) != uint64_t(q) || GiTexelBuffer::ElementCount(elementLight) != q)
    return false;
  // A group light whose texels are not the object's per-group and reduced ones is not used.
  if (groupOutput != nullptr && (GiTexelBuffer::Format(groupOutput) != 0 ||
                                 GiTexelBuffer::StoredTexelCount(groupOutput) !=
                                     uint64_t(view.groupCount) + view.reducedCount + 1))
    groupOutput = nullptr;
  const int32_t points = pointCount;
  samples = AllocateArray<GiLightSamplePoint>(points, "GiEngineLighting samples");
  first = AllocateArray<uint32_t>(q + 1, "GiEngineLighting runs");
  litPair = AllocateArray<uint8_t>(pairBytes, "GiEngineLighting lit pair");
  pointGroups = AllocateArray<uint32_t>(points, "GiEngineLighting point groups");
  groupWeights = view.groupCount != 0 ? AllocateArray<float>(view.groupCount, "GiEngineLighting group weights") : nullptr;
  if (samples == nullptr || first == nullptr || litPair == nullptr || pointGroups == nullptr ||
      (view.groupCount != 0 && groupWeights == nullptr)) {
    Release();
    return false;
  }
  direct = reinterpret_cast<uint32_t*>(elementLight);
  groupLight = groupOutput;
  iwBlob = iwObject->slots[kGiIwBlobSlot].blob;
  this->points = points;
  groups = static_cast<int32_t>(view.groupCount);
  // The weights first serve as point counters and are turned into reciprocals after the loop: a
  // group of 4 points ends at 0.25, an empty one at 0.
  for (uint32_t g = 0; g < view.groupCount; ++g) groupWeights[g] = 0.0f;
  // Inverted bounds let the first point set both ends; if no point is read, low stays above high
  // and the box below falls back to 0.
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t i = 0; i < points; ++i) {
    GiIwPoint point{};
    GiLightSamplePoint& sample = samples[i];
    sample = GiLightSamplePoint{};
    // A point that cannot be read keeps its index with a default sample, so the element runs still
    // line up, and this group number keeps it out of the averages.
    pointGroups[i] = UINT32_MAX;
    if (!GiIwGetPoint(iwObject, &point, i)) continue;
    for (int c = 0; c < 3; ++c) {
      sample.position[c] = point.position[c];
      sample.normal[c] = PackNormal(point.normal[c]);
      low[c] = std::min(low[c], point.position[c]);
      high[c] = std::max(high[c], point.position[c]);
    }
    sample.position[3] = 1.0f;
    pointGroups[i] = uint32_t(point.group);
    if (uint32_t(point.group) < view.groupCount) groupWeights[point.group] += 1.0f;
  }
  for (uint32_t g = 0; g < view.groupCount; ++g) groupWeights[g] = groupWeights[g] > 0.0f ? 1.0f / groupWeights[g] : 0.0f;
  // Element e owns the points of its quartets; an index table that runs backwards owns none.
  uint32_t previous = 0;
  // Runs to q inclusive because element e ends where e + 1 starts. With 18 points and quartet
  // indices 0, 2, 1, 5 the starts become 0, 8, 8, 18: the backward 4 is raised to 8, leaving
  // element 1 empty, and 20 is cut to the point count.
  for (int64_t e = 0; e <= q; ++e) {
    const uint64_t at = uint64_t{view.QuartetIndex(uint32_t(e))} * kPointsPerQuartet;
    const uint32_t start = static_cast<uint32_t>(std::min<uint64_t>(at, uint64_t(points)));
    previous = std::max(previous, start);
    first[e] = previous;
  }
  // The clearing must come before the key and the words below, which lie in the same header.
  std::memset(direct, 0, sizeof(uint32_t) * kGiInputBufferHeaderWords);
  std::memcpy(direct, iwObject->key.bytes, sizeof iwObject->key.bytes);
  direct[kGiInputBufferCountWord] = static_cast<uint32_t>(q);
  direct[kGiInputBufferByteSizeWord] = static_cast<uint32_t>(sizeof(uint32_t) * (kGiInputBufferHeaderWords + 4 * q));
  direct[kGiInputBufferFormatWord] = 0;
  std::memset(litPair, 0, size_t(pairBytes));
  elements = static_cast<int32_t>(q);

  lighting = GiObjectLighting{};
  lighting.samples = {samples, first, elements};
  for (int c = 0; c < 3; ++c) {
    lighting.boundsMin[c] = low[c] <= high[c] ? low[c] - kBoundsMargin : 0.0f;
    lighting.boundsMax[c] = low[c] <= high[c] ? high[c] + kBoundsMargin : 0.0f;
  }
  lighting.inputBuffers[0] = direct;
  lighting.transform = nullptr;
  lighting.outputTarget = nullptr;
  lighting.composition = nullptr;
  return true;
}

// Each point carries the full light of its element, so a group's texel is the mean over its
// points: three points in an element of light 2 and one in an element of light 6 give 3.
void GiEngineLighting::UpdateGroupLight() {
  if (groupLight == nullptr || direct == nullptr) return;
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // The loop below accumulates with +=, so light from the previous update would pile up without
  // this.
  for (int32_t g = 0; g < groups; ++g) GiStoreBufferTexel(groupLight, uint64_t(g), zero);
  auto* texels = reinterpret_cast<float*>(groupLight + kGiTexelBufferHeaderBytes);
  const auto* light = reinterpret_cast<const float*>(direct + kGiInputBufferHeaderWords);
  for (int32_t e = 0; e < elements; ++e) {
    for (uint32_t p = first[e]; p < first[e + 1]; ++p) {
      const uint32_t g = pointGroups[p];
      // Drops unread points and groups beyond the table, the same ones Build left out of the
      // weights.
      if (g >= uint32_t(groups)) continue;
      for (int c = 0; c < 4; ++c) texels[4 * size_t(g) + c] += light[4 * size_t(e) + c] * groupWeights[g];
    }
  }
  // Has to follow the accumulation, since the reduced texels are made from the finished group
  // texels.
  ReduceIwGroupOutput(iwBlob, groupLight);
}

void GiEngineLighting::Release() {
  GiFree(samples, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(first, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(litPair, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(pointGroups, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(groupWeights, __FILE__, __LINE__, "GiEngineLighting");
  samples = nullptr;
  first = nullptr;
  // Forgotten without being freed, like groupLight below, because the caller owns both.
  direct = nullptr;
  litPair = nullptr;
  groupLight = nullptr;
  pointGroups = nullptr;
  groupWeights = nullptr;
  iwBlob = nullptr;
  elements = points = groups = 0;
  // Clears the pointers the lighting record held into the arrays just freed.
  lighting = GiObjectLighting{};
}

// Writes emission plus reflected direct light per element. When the three element counts differ,
// lit is left untouched; otherwise it needs room for the header and 8 bytes per element.
void GiComposeLitPair(const uint8_t* word, const uint8_t* pair, const uint32_t* direct, uint8_t* lit) {
  if (word == nullptr || pair == nullptr || direct == nullptr || lit == nullptr) return;
  const int32_t count = GiTexelBuffer::ElementCount(pair);
  if (count <= 0 || GiTexelBuffer::ElementCount(word) != count ||
      direct[kGiInputBufferCountWord] != static_cast<uint32_t>(count)) {
    return;
  }
  std::memcpy(lit, pair, kGiTexelBufferHeaderBytes);
  const uint8_t* albedo = word + kGiTexelBufferHeaderBytes;
  const auto* light = reinterpret_cast<const uint8_t*>(direct + kGiInputBufferHeaderWords);
  for (int32_t e = 0; e < count; ++e) {
    float emission[4];
    ReadTexelLanes(pair + kGiTexelBufferHeaderBytes + 8 * int64_t{e}, 1, emission);
    float incoming[4];
    std::memcpy(incoming, light + 16 * int64_t{e}, sizeof incoming);
    uint8_t* out = lit + kGiTexelBufferHeaderBytes + 8 * int64_t{e};
    for (int c = 0; c < 4; ++c) {
      // The byte holds the square root of the reflectance, hence the squaring below: 128 gives
      // about 0.502, squared 0.252, so a light of 2 adds about 0.504. The fourth lane takes the
      // emission's value unchanged.
      const float root = float(albedo[4 * int64_t{e} + c]) / 255.0f;
      const float value = c < 3 ? emission[c] + incoming[c] * root * root : emission[c];
      const uint16_t half = GiFloatToHalfSaturated(value);
      std::memcpy(out + 2 * c, &half, sizeof half);
    }
  }
}
