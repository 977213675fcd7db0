/*
 * Lights points from spherical harmonic probes in two passes: an optional lookup that stores
 * weighted probe entries per point, and an evaluation that blends those probes' coefficients and
 * evaluates them along the point's normal. One entry point works on an object's point list with a
 * separate cache, the other on a point state holding positions, entries and output texels in one
 * block. Both share ProbeLookup, which hides whether probes come from an owner array or a
 * GiProbeSource. Without a new lookup, the entries and counts of an earlier one are reused, so
 * they must already be filled in.
 */
#include "gi/data/probes/gi_point_lighting.h"

#include <xmmintrin.h>

#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

constexpr const char* kListName = "EvaluatePointListLighting";
// Where the point list's records and the point vectors begin.
constexpr uint64_t kPointListRecords = 16;
constexpr uint64_t kPointVectorsStart = 16;
// The point state's header fields.
constexpr uint64_t kStateCount = 16, kStateFormat = 20, kStatePositions = 24, kStateEntries = 32,
                   kStateMaxEntries = 36, kStateCounts = 40, kStateTexels = 64;

// Copies the bytes, so the address need not be aligned for an int32_t.
int32_t I32(const uint8_t* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

const uint8_t* Blob(const GiIwObject& object, int slot) {
  return GiSlotFilled(object.slots[slot]) ? static_cast<const uint8_t*>(object.slots[slot].blob) : nullptr;
}
// Q of the object's QXIW blob.
int32_t OutputCount(const GiIwObject& object) {
  const uint8_t* blob = Blob(object, kGiIwBlobSlot);
  return blob != nullptr ? I32(blob + 40) : 0;
}

// Where the lookups and the owners come from.
struct ProbeLookup {
  const GiShOwner* owners;
  int32_t ownerCount;
  // When set, this takes precedence over the owner array in both Find and Owner.
  GiProbeSource* source;

  // Returns how many entries of list are usable, from 0 to capacity; a failed lookup counts as
  // none.
  int32_t Find(const float position[4], GiProbeWeight* list, int32_t capacity) const {
    int32_t count = 0;
    bool found;
    if (source != nullptr) {
      GiProbeQuery query{};
      std::memcpy(query.position, position, sizeof query.position);
      query.weights = list;
      // The query's capacity is a single byte, so larger values are held at 255 instead of
      // wrapping.
      query.capacity = static_cast<uint8_t>(capacity > 255 ? 255 : capacity);
      found = source->ComputeWeights(query, list, capacity, &count);
    } else {
      found = GiGetProbeWeights(position, owners, ownerCount, list, capacity, &count);
    }
    if (!found || count < 0) return 0;
    // Limits the reported count so that later reads stay within the point's own run of entries.
    return count > capacity ? capacity : count;
  }
  // The index comes from a stored entry. With an owner array, one out of range gives null, which
  // EvaluatePoint skips.
  const GiShOwner* Owner(int32_t setIndex) const {
    if (source != nullptr) return source->GetOwner(setIndex);
    return setIndex >= 0 && setIndex < ownerCount ? &owners[setIndex] : nullptr;
  }
};

// 1 / x from the processor's estimate refined by one Newton step.
float Reciprocal(float x) {
  // Computes e(2 - xe). For x = 4 and an estimate of 0.24 the step gives 0.24 x 1.04 = 0.2496,
  // close to 0.25. The callers pass values above zero.
  const __m128 v = _mm_set_ss(x), e = _mm_rcp_ss(v);
  return _mm_cvtss_f32(_mm_mul_ss(e, _mm_sub_ss(_mm_set_ss(2.0f), _mm_mul_ss(v, e))));
}
float ReciprocalSqrt(float x) {
  const __m128 v = _mm_set_ss(x), e = _mm_rsqrt_ss(v);
  // The step is e(3/2 - xe²/2): for x = 4 and an estimate of 0.49 it gives about 0.4997.
  const __m128 half = _mm_mul_ss(_mm_set_ss(kGiRsqrtHalf), _mm_mul_ss(_mm_mul_ss(v, e), e));
  return _mm_cvtss_f32(_mm_mul_ss(e, _mm_sub_ss(_mm_set_ss(kGiRsqrtThreeHalves), half)));
}

// Adds the probe's three colour vectors, each times w, from its owner's first coefficient set.
void AddProbe(const GiShOwner& owner, int32_t probe, float w, float sh[3][4]) {
  // The upper limit can be checked only when the owner names its object; without one, just
  // negative indices are dropped.
  if (probe < 0 || (owner.object != nullptr && probe >= GiShProbeCount(*owner.object))) return;
  const uint32_t f = owner.firstCount;
  // At most four coefficients per colour are used, the constant and three linear ones; a shorter
  // set leaves the remaining lanes unchanged.
  const uint32_t lanes = f < 4 ? f : 4;
  // A probe stores three runs of f coefficients, one per colour. With f = 4, probe 2 starts at 24
  // and its second colour at 28.
  const uint64_t base = 3 * uint64_t{f} * static_cast<uint64_t>(probe);
  if (owner.firstFloats != nullptr) {
    for (int colour = 0; colour < 3; ++colour) {
      const float* v = owner.firstFloats + base + colour * f;
      for (uint32_t k = 0; k < lanes; ++k) sh[colour][k] += v[k] * w;
    }
  } else if (owner.firstBytes != nullptr && f >= 1) {
    for (int colour = 0; colour < 3; ++colour) {
      const uint8_t* b = owner.firstBytes + base + colour * f;
      // The first byte holds the square root of the constant term, so it is squared before the
      // owner's scale is applied.
      const float root = b[0] * kGiUnitPerByte;
      const float dc = root * root * owner.firstByteScale;
      sh[colour][0] += dc * w;
      // The linear bytes are signed around kL1ByteCenter and relative to the constant term, so a
      // probe with a zero constant adds nothing here.
      for (uint32_t k = 1; k < lanes; ++k) sh[colour][k] += (b[k] - kL1ByteCenter) * dc * kL1ByteSpread * w;
    }
  }
}

// The lighting of one point in direction n from its entries.
void EvaluatePoint(const ProbeLookup& lookup, const GiProbeWeight* entries, int32_t count, const float* normal,
                   float out[4]) {
  float sh[3][4] = {};
  float weights = 0.0f;
  for (int32_t e = 0; e < count; ++e) {
    const GiShOwner* owner = lookup.Owner(entries[e].setIndex);
    if (owner != nullptr) AddProbe(*owner, entries[e].probeIndex, entries[e].weight, sh);
    // Counted even when the owner is missing, so an entry that cannot be resolved dims the result
    // instead of handing its share to the others.
    weights += entries[e].weight;
  }
  // With no entries or no positive total the factor is 0 and the point comes out black.
  const float inverse = weights > 0.0f ? Reciprocal(weights) : 0.0f;
  const float lengthSq = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
  float n[3] = {0.0f, 0.0f, 0.0f};
  // A normal too short to normalise stays zero, which leaves just the constant term in the
  // lighting.
  if (lengthSq > kMinNormalLengthSq) {
    const float r = ReciprocalSqrt(lengthSq);
    for (int k = 0; k < 3; ++k) n[k] = normal[k] * r;
  }
  for (int colour = 0; colour < 3; ++colour) {
    const float* c = sh[colour];
    const float value = inverse * (c[0] + c[1] * n[0] + c[2] * n[1] + c[3] * n[2]);
    // The linear terms can push the sum below zero on the side facing away; such values, and NaN,
    // are stored as 0.
    out[colour] = value > 0.0f ? value : 0.0f;
  }
  out[3] = 0.0f;
}

}  // namespace

bool EvaluatePointListLighting(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                               const GiShOwner* owners, int32_t ownerCount, GiProbeSource* probeSource,
                               bool relookup) {
  if (!GiRequireArgument(source, "source", kListName) || !GiRequireArgument(cache, "cache", kListName) ||
      !GiRequireArgument(output, "output", kListName)) {
    return false;
  }
  // Either one is enough; if both are given, the owners are still validated but the lookups go to
  // the probe source.
  if (owners == nullptr && probeSource == nullptr) {
    GiReport(kGiSeverityError, "%s: neither owners nor a probe source are given", kListName);
    return false;
  }
  const uint8_t* list = Blob(*source, kGiIwPointListSlot);
  if (list == nullptr) {
    GiReport(kGiSeverityError, "%s: the object has no point list", kListName);
    return false;
  }
  if (owners != nullptr) {
    for (int32_t i = 0; i < ownerCount; ++i) {
      if (!ValidateShOwner(&owners[i], kListName)) return false;
    }
  }
  // Stays in force until the function returns, so it covers both the lookup and the evaluation.
  GiFloatControlScope floatControl;
  const ProbeLookup lookup{owners, ownerCount, probeSource};
  const int32_t points = I32(list);
  // The stride of the entry array: point i owns entries i x e to i x e + e - 1, so this must match
  // the value the cache was filled with.
  const int32_t e = cache->maxEntries;
  if (relookup) {
    // Runs over the whole list, not just the points lit below, so the cache needs counts and
    // entries for all of them.
    for (int32_t i = 0; i < points; ++i) {
      const auto* record = reinterpret_cast<const float*>(list + kPointListRecords + 32 * uint64_t(i));
      float position[4];
      std::memcpy(position, record, sizeof position);
      cache->counts[i] = static_cast<uint8_t>(lookup.Find(position, cache->entries + int64_t{i} * e, e));
    }
  }
  const int32_t q = OutputCount(*source);
  // The smaller count wins, so the loop stays within the list's records as well as the object's Q
  // outputs.
  const int32_t count = q < points ? q : points;
  for (int32_t i = 0; i < count; ++i) {
    float normal[4];
    // A 32-byte record has the position in its first 16 bytes and the normal in the last 16.
    std::memcpy(normal, list + kPointListRecords + 32 * uint64_t(i) + 16, sizeof normal);
    float value[4];
    EvaluatePoint(lookup, cache->entries + int64_t{i} * e, cache->counts[i], normal, value);
    GiStoreBufferTexel(output, static_cast<uint64_t>(i), value);
  }
  return true;
}

bool EvaluatePointListLightingFromOwners(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                                         const GiShOwner* owners, int32_t ownerCount, bool relookup) {
  return EvaluatePointListLighting(source, cache, output, owners, ownerCount, nullptr, relookup);
}
bool EvaluatePointListLightingFromProvider(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                                           GiProbeSource* probeSource, bool relookup) {
  return EvaluatePointListLighting(source, cache, output, nullptr, 0, probeSource, relookup);
}

// Expects a point state already laid out by InitializePointState, since the array offsets come
// from its header. Nothing is validated or reported here; a missing object or vector list simply
// leaves the state unchanged. A freshly initialised state has zero counts, so evaluating it
// without a lookup gives black.
void EvaluatePointBufferLighting(const GiIwObject* object, uint8_t* pointState, const GiShOwner* owners,
                                 int32_t ownerCount, GiProbeSource* probeSource, bool relookup) {
  if (object == nullptr) return;
  const uint8_t* vectorList = Blob(*object, kGiIwPointVectorSlot);
  if (vectorList == nullptr) return;
  const auto* vectors = reinterpret_cast<const float*>(vectorList + kPointVectorsStart);
  const ProbeLookup lookup{owners, ownerCount, probeSource};
  const int32_t q = I32(pointState + kStateCount), d = I32(pointState + kStateMaxEntries);
  const int32_t format = I32(pointState + kStateFormat);
  const auto* positions = reinterpret_cast<const float*>(pointState + I32(pointState + kStatePositions));
  auto* entries = reinterpret_cast<GiProbeWeight*>(pointState + I32(pointState + kStateEntries));
  uint8_t* counts = pointState + I32(pointState + kStateCounts);
  if (relookup) {
    for (int32_t i = 0; i < q; ++i) {
      float position[4];
      // Looks up at the stored position moved by the element's vector at its full length, on top
      // of any offset SetPointStateOffset has already applied.
      for (int k = 0; k < 4; ++k) position[k] = positions[4 * i + k] + vectors[4 * i + k];
      counts[i] = static_cast<uint8_t>(lookup.Find(position, entries + int64_t{i} * d, d));
    }
  }
  const int32_t outputs = OutputCount(*object);
  const int32_t count = outputs < q ? outputs : q;
  const uint32_t texelBytes = BytesPerTexel(format);
  for (int32_t i = 0; i < count; ++i) {
    float value[4];
    // The vector used to shift the lookup also serves as the normal; EvaluatePoint normalises it.
    EvaluatePoint(lookup, entries + int64_t{i} * d, counts[i], vectors + 4 * i, value);
    // The texels follow the 64-byte header directly, spaced by the size of the state's own format.
    GiStoreTexel(pointState + kStateTexels + uint64_t(i) * texelBytes, format, value);
  }
}

void EvaluatePointBufferLightingFromOwners(const GiIwObject* object, uint8_t* pointState, const GiShOwner* owners,
                                           int32_t ownerCount, bool relookup) {
  EvaluatePointBufferLighting(object, pointState, owners, ownerCount, nullptr, relookup);
}
void EvaluatePointBufferLightingFromProvider(const GiIwObject* object, uint8_t* pointState,
                                             GiProbeSource* probeSource, bool relookup) {
  EvaluatePointBufferLighting(object, pointState, nullptr, 0, probeSource, relookup);
}
