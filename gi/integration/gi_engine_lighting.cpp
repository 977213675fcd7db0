#include "gi/integration/gi_engine_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/runtime/memory/gi_memory.h"

namespace {

constexpr uint32_t kPointsPerQuartet = 4;
// The culling box reaches this far past the outermost points, so points on its faces stay inside.
constexpr float kBoundsMargin = 1.0e-3f;
constexpr int64_t kMaxBlockBytes = 0x7FFFFFF0;

template <typename T>
T* AllocateArray(int64_t count, const char* site) {
  const int64_t bytes = count * int64_t{sizeof(T)};
  if (count <= 0 || bytes > kMaxBlockBytes) return nullptr;
  return static_cast<T*>(GiAllocate(static_cast<uint32_t>(bytes), 16, __FILE__, __LINE__, site));
}

// n = byte / 127.5 - 1, inverted to the nearest byte.
uint8_t PackNormal(float n) {
  const float scaled = std::nearbyint((std::clamp(n, -1.0f, 1.0f) + 1.0f) * 127.5f);
  return static_cast<uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

}  // namespace

bool GiEngineLighting::Build(const GiIwObject* iwObject, int64_t pairBytes) {
  Release();
  const int32_t points = GiIwGetPointCount(iwObject);
  if (points <= 0) return false;
  const GiIwBlobView view = GiIwBlobView::Of(*iwObject);
  const int64_t q = view.elements;
  if (q <= 0 || pairBytes != int64_t{kGiTexelBufferHeaderBytes} + 8 * q) return false;
  samples = AllocateArray<GiLightSamplePoint>(points, "GiEngineLighting samples");
  first = AllocateArray<uint32_t>(q + 1, "GiEngineLighting runs");
  direct = AllocateArray<uint32_t>(kGiInputBufferHeaderWords + 4 * q, "GiEngineLighting direct");
  litPair = AllocateArray<uint8_t>(pairBytes, "GiEngineLighting lit pair");
  if (samples == nullptr || first == nullptr || direct == nullptr || litPair == nullptr) {
    Release();
    return false;
  }
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t i = 0; i < points; ++i) {
    GiIwPoint point{};
    GiLightSamplePoint& sample = samples[i];
    sample = GiLightSamplePoint{};
    if (!GiIwGetPoint(iwObject, &point, i)) continue;
    for (int c = 0; c < 3; ++c) {
      sample.position[c] = point.position[c];
      sample.normal[c] = PackNormal(point.normal[c]);
      low[c] = std::min(low[c], point.position[c]);
      high[c] = std::max(high[c], point.position[c]);
    }
    sample.position[3] = 1.0f;
  }
  // Element e owns the points of its quartets; an index table that runs backwards owns none.
  uint32_t previous = 0;
  for (int64_t e = 0; e <= q; ++e) {
    const uint64_t at = uint64_t{view.QuartetIndex(uint32_t(e))} * kPointsPerQuartet;
    const uint32_t start = static_cast<uint32_t>(std::min<uint64_t>(at, uint64_t(points)));
    previous = std::max(previous, start);
    first[e] = previous;
  }
  std::memset(direct, 0, sizeof(uint32_t) * kGiInputBufferHeaderWords);
  std::memcpy(direct, iwObject->key.bytes, sizeof iwObject->key.bytes);
  direct[kGiInputBufferCountWord] = static_cast<uint32_t>(q);
  direct[kGiInputBufferByteSizeWord] = static_cast<uint32_t>(sizeof(uint32_t) * (kGiInputBufferHeaderWords + 4 * q));
  direct[kGiInputBufferFormatWord] = 0;
  std::memset(direct + kGiInputBufferHeaderWords, 0, sizeof(uint32_t) * 4 * size_t(q));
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

void GiEngineLighting::Release() {
  GiFree(samples, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(first, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(direct, __FILE__, __LINE__, "GiEngineLighting");
  GiFree(litPair, __FILE__, __LINE__, "GiEngineLighting");
  samples = nullptr;
  first = nullptr;
  direct = nullptr;
  litPair = nullptr;
  elements = 0;
  lighting = GiObjectLighting{};
}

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
      const float root = float(albedo[4 * int64_t{e} + c]) / 255.0f;
      const float value = c < 3 ? emission[c] + incoming[c] * root * root : emission[c];
      const uint16_t half = GiFloatToHalfSaturated(value);
      std::memcpy(out + 2 * c, &half, sizeof half);
    }
  }
}
