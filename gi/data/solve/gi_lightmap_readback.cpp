/*
 * Decodes packed lightmap texels and writes them through the mapping in the system's second slot
 * into a texel buffer. ReadBackLightmap checks the request, chooses a writer by source format and
 * by whether the weight limit is zero, and passes it a working record from one of the two set-ups.
 * Both writer forms fetch through ReadSource and write through Store, so decoding and division are
 * the same in both. The record holds borrowed pointers, so the request's buffers must stay alive
 * during the call.
 */
#include "gi/data/solve/gi_lightmap_readback.h"

#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "gi/data/gi_blob_fields.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_qxrd_group_cursor.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/data/probes/gi_probe_evaluation.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr const char* kName = "ReadBackLightmap";
constexpr GiProfilingBlock kReadbackZone = {{'G', 'I', ' ', 'r', 'e', 'a', 'd', 'b', 'a', 'c', 'k'}};

// Rounds up to a multiple, which must not be 0: Up(5, 8) is 12 / 8 * 8 = 8.
uint64_t Up(uint64_t value, uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The source texel (x, y) of format F as four floats.
template <uint32_t F>
void ReadSource(const LightmapReadbackWork& work, uint32_t x, uint32_t y, float out[4]) {
  constexpr ptrdiff_t kSize = F == 0 ? 8 : 4;
  // The pitch counts bytes and is signed; y is widened before the product so that it cannot
  // overflow 32 bits.
  const uint8_t* at = work.texels + ptrdiff_t{y} * work.rowPitch + ptrdiff_t{x} * kSize;
  // Cleared first, because the 4-byte formats fill just half of it.
  uint64_t texel = 0;
  std::memcpy(&texel, at, kSize);
  alignas(16) float lanes[4];
  if constexpr (F == 2 || F == 6) {
    const auto word = static_cast<uint32_t>(texel);
    const uint32_t byte0 = word & 0xFF, byte1 = word >> 8 & 0xFF, byte2 = word >> 16 & 0xFF, a = word >> 24;
    const uint32_t r = work.redFirst == 1 ? byte0 : byte2, g = byte1, b = work.redFirst == 1 ? byte2 : byte0;
    if constexpr (F == 2) {
      // Format 2 splits the intensity over two bytes, the alpha byte being the low part. The other
      // two bytes hold the red and blue shares, and green is what remains: shares 0.2 and 0.3
      // leave 0.5, so intensity 2 gives 0.4, 1.0 and 0.6.
      const float intensity =
          (r * kGiUnitPerByte + a * kGiUnitPerByte * kLowByteWeight) * work.inverseScale;
      const float red = g * kGiUnitPerByte, blue = b * kGiUnitPerByte;
      lanes[0] = red * intensity;
      lanes[1] = (1.0f - red - blue) * intensity;
      lanes[2] = blue * intensity;
    } else {
      // Format 6 scales all three colours by one multiplier from the alpha byte.
      const float multiplier = a * kGiUnitPerByte * work.inverseScale;
      lanes[0] = r * kGiUnitPerByte * multiplier;
      lanes[1] = g * kGiUnitPerByte * multiplier;
      lanes[2] = b * kGiUnitPerByte * multiplier;
    }
    // The fourth byte went into the intensity, so alpha is fixed at 1.
    lanes[3] = 1.0f;
  } else {
    UnpackTexel(F, 0, texel, lanes);
  }
  std::memcpy(out, lanes, sizeof lanes);
}

// Divides all four lanes, alpha included; the set-up has already turned a divisor of 0 into 1.
void Store(const LightmapReadbackWork& work, uint64_t index, const float value[4]) {
  const __m128 divided = _mm_div_ps(_mm_loadu_ps(value), _mm_loadu_ps(work.divisor));
  float lanes[4];
  _mm_storeu_ps(lanes, divided);
  GiStoreBufferTexel(work.output, index, lanes);
}

template <uint32_t F>
bool ReadBackDirect(const LightmapReadbackWork& work) {
  QxrdGroupCursor cursor;
  cursor.Initialize(work.qxrd, work.groupMarkers);
  while (cursor.group < cursor.groupCount) {
    // The group's entries form a half-open range between two boundaries; equal boundaries mean an
    // empty group.
    const uint32_t end = cursor.Boundary(cursor.group + 1);
    for (uint32_t e = cursor.Boundary(cursor.group); e < end; ++e) {
      // A direct entry is 8 bytes: source x and y as 16-bit values, then the 32-bit output index.
      const uint8_t* entry = cursor.directEntries + 8 * uint64_t{e};
      float texel[4];
      ReadSource<F>(work, GiBlobU16(entry), GiBlobU16(entry + 2), texel);
      Store(work, GiBlobU32(entry + 4), texel);
    }
    // Steps off the finished group before the cursor looks for another one.
    ++cursor.group;
    if (!cursor.Next()) break;
  }
  return true;
}

// 1 / total from the processor's estimate refined by one Newton step.
float Reciprocal(float total) {
  // The step is e * (2 - t * e): for t = 4 and e = 0.2499 it gives 0.2499 * 1.0004, about 0.25.
  // The total must not be 0, and the last bits may differ from a true division.
  const __m128 t = _mm_set_ss(total);
  const __m128 estimate = _mm_rcp_ss(t);
  const __m128 refined = _mm_mul_ss(estimate, _mm_sub_ss(_mm_set_ss(2.0f), _mm_mul_ss(t, estimate)));
  return _mm_cvtss_f32(refined);
}

template <uint32_t F>
bool ReadBackFiltered(const LightmapReadbackWork& work) {
  const uint32_t n = GiBlobU32(work.qxrd + 8), e = GiBlobU32(work.qxrd + 16);
  const uint8_t* counts = work.qxrd + 32;
  // The 16-bit counts are padded to a multiple of 8 values: n = 5 takes 16 bytes, so the entries
  // start at byte 48.
  const uint8_t* entries = counts + 2 * Up(n, 8);
  uint64_t next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t count = GiBlobU16(counts + 2 * uint64_t{i});
    float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float total = 0.0f;
    // The second test keeps the walk inside the entry table whatever the counts add up to.
    for (uint32_t k = 0; k < count && next + k < e; ++k) {
      const uint8_t* entry = entries + 8 * (next + k);
      float weight;
      std::memcpy(&weight, entry + 4, sizeof weight);
      float texel[4];
      ReadSource<F>(work, GiBlobU16(entry), GiBlobU16(entry + 2), texel);
      for (int lane = 0; lane < 4; ++lane) sum[lane] += texel[lane] * weight;
      total += weight;
      // With limit 0.75 and weights 0.5, 0.5 and 0.25, the loop stops at total 1.0 and the third
      // entry is ignored.
      if (total > work.weightLimit) break;  // the entry that crosses the limit counts
    }
    // Advances by the full count even after an early stop, otherwise the next texel would start
    // among this one's entries.
    next += count;
    // A texel without entries skips the division and is stored as zeros, overwriting its old
    // value.
    if (total > 0.0f) {
      const float inverse = Reciprocal(total);
      for (float& lane : sum) lane *= inverse;
    }
    Store(work, i, sum);
  }
  return true;
}

}  // namespace

// Dereferences the source and the system unchecked, so the request must have passed the checks of
// ReadBackLightmap.
LightmapReadbackWork SetUpLightmapReadback(const LightmapReadbackRequest& request) {
  LightmapReadbackWork work;
  work.output = request.output;
  work.texels = static_cast<const uint8_t*>(request.source->texels);
  work.rowPitch = request.source->rowPitch;
  work.redFirst = 0;
  work.inverseScale = 1.0f;
  work.weightLimit = request.source->filterWeightLimit;
  work.qxrd = static_cast<const uint8_t*>(request.system->slots[1].blob);
  work.groupMarkers = request.groupMarkers;
  const float d = request.divisor != 0.0f ? request.divisor : 1.0f;
  for (float& lane : work.divisor) lane = d;
  return work;
}

LightmapReadbackWork SetUpLightmapReadbackScaled(const LightmapReadbackRequest& request) {
  LightmapSourceDesc copy;
  CopyLightmapSourceWithInverseScale(&copy, *request.source);
  LightmapReadbackWork work = SetUpLightmapReadback(request);
  work.redFirst = copy.redFirst;
  // In the copy this field holds the reciprocal, so ReadSource can multiply; the caller's
  // description stays unchanged.
  work.inverseScale = copy.intensityScale;
  return work;
}

bool ReadBackDirect0(const LightmapReadbackWork& work) { return ReadBackDirect<0>(work); }
bool ReadBackDirect2(const LightmapReadbackWork& work) { return ReadBackDirect<2>(work); }
bool ReadBackDirect4(const LightmapReadbackWork& work) { return ReadBackDirect<4>(work); }
bool ReadBackDirect5(const LightmapReadbackWork& work) { return ReadBackDirect<5>(work); }
bool ReadBackDirect6(const LightmapReadbackWork& work) { return ReadBackDirect<6>(work); }
bool ReadBackFiltered0(const LightmapReadbackWork& work) { return ReadBackFiltered<0>(work); }
bool ReadBackFiltered2(const LightmapReadbackWork& work) { return ReadBackFiltered<2>(work); }
bool ReadBackFiltered4(const LightmapReadbackWork& work) { return ReadBackFiltered<4>(work); }
bool ReadBackFiltered5(const LightmapReadbackWork& work) { return ReadBackFiltered<5>(work); }
bool ReadBackFiltered6(const LightmapReadbackWork& work) { return ReadBackFiltered<6>(work); }

bool ReadBackLightmap(const LightmapReadbackRequest* request, int32_t* elapsedOut) {
  if (request == nullptr || request->output == nullptr || request->source == nullptr || request->system == nullptr) {
    GiReport(kGiSeverityError, "%s: the request, its output, its source or its system is null", kName);
    return false;
  }
  const bool direct = request->source->filterWeightLimit == 0.0f;
  if (direct && request->groupMarkers == nullptr) {
    GiReport(kGiSeverityError, "%s: the direct readback needs the group markers", kName);
    return false;
  }
  // The order matters: the system's slot is read for the second test only after the system itself
  // has passed.
  if (!ValidateBlobKindSG(request->system, kName) || !ValidateBlobKindRD(request->system->slots[1].blob, kName)) {
    return false;
  }
  const uint64_t start = GiTimerTicks();
  GiProfileBeginZone(kGiProfileLightmapReadback, &kReadbackZone, &kReadbackZone, kGiProfileLightmapReadbackSite);
  bool result = false;
  switch (request->source->format) {
    case 0: result = (direct ? ReadBackDirect0 : ReadBackFiltered0)(SetUpLightmapReadback(*request)); break;
    case 2: result = (direct ? ReadBackDirect2 : ReadBackFiltered2)(SetUpLightmapReadbackScaled(*request)); break;
    case 4: result = (direct ? ReadBackDirect4 : ReadBackFiltered4)(SetUpLightmapReadback(*request)); break;
    case 5: result = (direct ? ReadBackDirect5 : ReadBackFiltered5)(SetUpLightmapReadback(*request)); break;
    case 6: result = (direct ? ReadBackDirect6 : ReadBackFiltered6)(SetUpLightmapReadbackScaled(*request)); break;
    default: break;  // no writer: nothing is written, no report
  }
  // Reached for an unsupported format too, so the time is written and the zone closed even when
  // the result is false.
  if (elapsedOut != nullptr) *elapsedOut = GiElapsedMicroseconds(start);
  GiCallProfilingEnd(kGiProfileLightmapReadback);
  return result;
}
