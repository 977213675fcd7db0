// The two probe solvers. Both run a group's change test on its inputs' weighted total, gather the
// samples of a group to solve once into 64-byte records of splatted values ({c x t}, then t x red,
// t x green and t x blue four times each), and project every probe's samples onto the direction table's basis; the scalar one a lane at a time,
// the blocked one 16 samples a step in four-lane vectors with independent partial sums.
#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/gi_texel_buffer_access.h"
#include "gi/data/probes/gi_probe_directions.h"
#include "gi/data/probes/gi_probe_set_payload.h"
#include "gi/data/probes/gi_probe_set_update.h"

namespace {

constexpr uint32_t kRecordFloats = kGiProbeSampleRecordBytes / 4;

// Visits the group's samples input by input: per input (with its bound buffer, or null) the range
// of samples its count covers, clipped to the group's sample count.
template <typename Visit>
uint32_t ForEachInput(const GiProbeGroupView& group, uint32_t m, const uint8_t* const* bound, Visit visit) {
  const uint32_t b = group.samples;
  const uint32_t c = group.inputs < m ? group.inputs : m;
  uint32_t s = 0;
  for (uint32_t i = 0; i < c && s < b; ++i) {
    uint32_t count = GiBlobU16(group.sampleCounts + 2 * i);
    if (count > b - s) count = b - s;
    visit(bound[i], s, s + count);
    s += count;
  }
  return s;
}

// The summed c x t of every input (alpha 0 for inputs whose no-change flag is set): what the change
// test weighs. Read before any record is written, so that a skipped group costs only this.
void GroupTotal(const GiProbeGroupView& group, uint32_t m, const uint8_t* const* bound, float total[4]) {
  for (int k = 0; k < 4; ++k) total[k] = 0.0f;
  ForEachInput(group, m, bound, [&](const uint8_t* buffer, uint32_t first, uint32_t end) {
    if (buffer == nullptr) return;
    const GiBufferTexelReader reader(buffer);
    __m128 sum = _mm_setzero_ps();
    if (reader.format == 0) {
      // Four-float texels read straight; an index past the stored texels reads zero.
      for (uint32_t s = first; s < end; ++s) {
        const uint32_t index = GiBlobU32(group.texelIndices + 4 * s);
        if (index >= reader.count) continue;
        const __m128 t = _mm_set1_ps(GiBlobU16(group.weights + 2 * s) * kSampleWeightScale);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(reinterpret_cast<const float*>(reader.texels) + 4 * size_t{index}), t));
      }
    } else {
      for (uint32_t s = first; s < end; ++s) {
        float colour[4];
        reader.Load(GiBlobU32(group.texelIndices + 4 * s), colour);
        const __m128 t = _mm_set1_ps(GiBlobU16(group.weights + 2 * s) * kSampleWeightScale);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(colour), t));
      }
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    if (GiTexelBuffer::NoChangeFlag(buffer) != 0) lanes[3] = 0.0f;
    for (int k = 0; k < 4; ++k) total[k] += lanes[k];
  });
}

// The group's sample records; zero records for null inputs, past the samples the counts cover, and
// up to the next multiple of 16.
void GatherRecords(const GiProbeGroupView& group, uint32_t m, const uint8_t* const* bound, float* records) {
  const uint32_t covered = ForEachInput(group, m, bound, [&](const uint8_t* buffer, uint32_t first, uint32_t end) {
    if (buffer == nullptr) {
      std::memset(records + first * kRecordFloats, 0, size_t{end - first} * kGiProbeSampleRecordBytes);
      return;
    }
    const GiBufferTexelReader reader(buffer);
    for (uint32_t s = first; s < end; ++s) {
      const float t = GiBlobU16(group.weights + 2 * s) * kSampleWeightScale;
      float colour[4];
      reader.Load(GiBlobU32(group.texelIndices + 4 * s), colour);
      float* record = records + s * kRecordFloats;
      for (int k = 0; k < 4; ++k) {
        record[k] = colour[k] * t;
        record[4 + k] = t * colour[0];
        record[8 + k] = t * colour[1];
        record[12 + k] = t * colour[2];
      }
    }
  });
  const uint32_t padded = (group.samples + kGiProbeSolveBlock - 1) / kGiProbeSolveBlock * kGiProbeSolveBlock;
  if (padded > covered) {
    std::memset(records + covered * kRecordFloats, 0, size_t{padded - covered} * kGiProbeSampleRecordBytes);
  }
}

// True when the group must be solved; resets its accumulator then.
bool PassesChangeTest(const ProbeSetUpdateContext& context, uint32_t group, const float total[4], float threshold) {
  if (!(threshold > 0.0f)) return true;
  float& accumulator = context.changeAccumulators[group];
  const float accumulated = accumulator + total[3];
  accumulator = accumulated;
  const float light = kChangeChannelWeights[0] * total[0] + kChangeChannelWeights[1] * total[1] +
                      kChangeChannelWeights[2] * total[2] + context.changeEpsilon * kEpsilonScale;
  if (threshold > accumulated / light) return false;
  accumulator = 0.0f;
  return true;
}

uint8_t ByteOf(float value, int lane) {
  float v = value + kL1ByteOffset[lane];
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return static_cast<uint8_t>(static_cast<int32_t>(v * kL1ByteRange[lane] + kGiRoundBias));
}

// One colour's four L1 coefficients as the byte form.
void EncodeL1Bytes(const float sh[4], float byteOutputScale, uint8_t out[4]) {
  float w[4];
  for (int k = 0; k < 4; ++k) w[k] = sh[k] * (byteOutputScale * kL1ByteScale[k]);
  const float dc = w[0] < 0.0f ? 0.0f : (w[0] > 1.0f ? 1.0f : w[0]);
  out[0] = ByteOf(std::sqrt(dc), 0);
  for (int k = 1; k < 4; ++k) out[k] = ByteOf(w[0] > 0.0f ? w[k] / w[0] : 0.0f, k);
}

void StoreL1(const ProbeSetUpdateContext& context, uint32_t outputIndex, const float sh[3][4]) {
  if (context.floatOutput != nullptr) {
    std::memcpy(context.floatOutput + size_t{outputIndex} * 12, sh, 12 * sizeof(float));
    return;
  }
  uint8_t* out = context.byteOutput + size_t{outputIndex} * 12;
  for (int colour = 0; colour < 3; ++colour) EncodeL1Bytes(sh[colour], context.byteOutputScale, out + 4 * colour);
}

// The 27 floats: per colour the DC term, then terms 1 to 8 with their band factors.
void StoreL2(const ProbeSetUpdateContext& context, uint32_t outputIndex, const float dc[3], const float terms[3][8]) {
  static constexpr float kFactors[8] = {kShBand1Norm, kShBand1Norm,  kShBand1Norm, kShBand2Norm,
                                        kShBand2Norm, kShBand20Norm, kShBand2Norm, kShBand22Norm};
  float* out = context.floatOutput + size_t{outputIndex} * 27;
  for (int colour = 0; colour < 3; ++colour) {
    out[9 * colour] = dc[colour];
    for (int k = 0; k < 8; ++k) out[9 * colour + 1 + k] = terms[colour][k] * kFactors[k];
  }
}

inline uint32_t Visibility(const uint8_t* row, uint32_t s) { return (row[s >> 1] >> ((s & 1) * 4)) & 15u; }

void SolveProbeScalar(const ProbeSetUpdateContext& context, const GiProbeGroupView& group, uint32_t probe,
                      const float* records) {
  const GiProbeDirectionTable& table = GiProbeDirections();
  const uint32_t b = group.samples;
  const uint8_t* visibility = group.visibility + size_t{probe} * ((b + 1) / 2);
  const uint8_t* directions = group.directions + size_t{probe} * b;
  const uint32_t outputIndex = GiBlobU32(group.outputIndices + 4 * probe);
  if (context.coefficientCount == 4) {
    float sh[3][4] = {};
    for (uint32_t s = 0; s < b; ++s) {
      const uint32_t v = Visibility(visibility, s);
      const float vv = static_cast<float>(v * v);
      const float* basis = table.l1[directions[s]];
      const float* record = records + s * kRecordFloats;
      for (int colour = 0; colour < 3; ++colour) {
        for (int k = 0; k < 4; ++k) sh[colour][k] += vv * basis[k] * record[4 + 4 * colour + k];
      }
    }
    StoreL1(context, outputIndex, sh);
    return;
  }
  float dc[3] = {};
  float terms[3][8] = {};
  for (uint32_t s = 0; s < b; ++s) {
    const uint32_t v = Visibility(visibility, s);
    const float vv = static_cast<float>(v * v);
    const float* basis = table.l2[directions[s]];
    const float* record = records + s * kRecordFloats;
    for (int colour = 0; colour < 3; ++colour) {
      dc[colour] += vv * record[colour];
      for (int k = 0; k < 8; ++k) terms[colour][k] += vv * basis[k] * record[4 + 4 * colour];
    }
  }
  StoreL2(context, outputIndex, dc, terms);
}

// v squared for every 4-bit visibility.
constexpr float kSquares[16] = {0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225};

// The visibility and direction bytes of one block of 16 samples; the last block of a row is copied
// (zero-filled past the row) so that no read leaves the payload.
struct BlockBytes {
  alignas(16) uint8_t visibility[kGiProbeSolveBlock / 2];
  alignas(16) uint8_t directions[kGiProbeSolveBlock];
};
const uint8_t* BlockSource(const uint8_t* row, uint32_t offset, uint32_t rowBytes, uint32_t blockBytes,
                           uint8_t* copy) {
  if (offset + blockBytes <= rowBytes) return row + offset;
  std::memset(copy, 0, blockBytes);
  std::memcpy(copy, row + offset, rowBytes - offset);
  return copy;
}

void SolveProbeBlocked(const ProbeSetUpdateContext& context, const GiProbeGroupView& group, uint32_t probe,
                       const float* records) {
  const GiProbeDirectionTable& table = GiProbeDirections();
  const uint32_t b = group.samples, rowBytes = (b + 1) / 2;
  const uint8_t* visibilityRow = group.visibility + size_t{probe} * rowBytes;
  const uint8_t* directionRow = group.directions + size_t{probe} * b;
  const uint32_t outputIndex = GiBlobU32(group.outputIndices + 4 * probe);
  BlockBytes copy;
  if (context.coefficientCount == 4) {
    __m128 r[2] = {_mm_setzero_ps(), _mm_setzero_ps()}, g[2] = {r[0], r[1]}, bl[2] = {r[0], r[1]};
    for (uint32_t base = 0; base < b; base += kGiProbeSolveBlock) {
      const uint8_t* vis = BlockSource(visibilityRow, base / 2, rowBytes, kGiProbeSolveBlock / 2, copy.visibility);
      const uint8_t* dir = BlockSource(directionRow, base, b, kGiProbeSolveBlock, copy.directions);
      const float* block = records + size_t{base} * kRecordFloats;
      for (int u = 0; u < kGiProbeSolveBlock; u += 2) {
        const uint8_t pair = vis[u >> 1];
        for (int h = 0; h < 2; ++h) {
          const float* record = block + (u + h) * kRecordFloats;
          const __m128 w = _mm_mul_ps(_mm_set1_ps(kSquares[(pair >> (4 * h)) & 15]), _mm_load_ps(table.l1[dir[u + h]]));
          r[h] = _mm_add_ps(r[h], _mm_mul_ps(w, _mm_loadu_ps(record + 4)));
          g[h] = _mm_add_ps(g[h], _mm_mul_ps(w, _mm_loadu_ps(record + 8)));
          bl[h] = _mm_add_ps(bl[h], _mm_mul_ps(w, _mm_loadu_ps(record + 12)));
        }
      }
    }
    alignas(16) float sh[3][4];
    _mm_store_ps(sh[0], _mm_add_ps(r[0], r[1]));
    _mm_store_ps(sh[1], _mm_add_ps(g[0], g[1]));
    _mm_store_ps(sh[2], _mm_add_ps(bl[0], bl[1]));
    StoreL1(context, outputIndex, sh);
    return;
  }
  // L2: the DC lanes and, per colour, terms 1-4 and 5-8.
  __m128 dc = _mm_setzero_ps();
  __m128 low[3] = {dc, dc, dc}, high[3] = {dc, dc, dc};
  for (uint32_t base = 0; base < b; base += kGiProbeSolveBlock) {
    const uint8_t* vis = BlockSource(visibilityRow, base / 2, rowBytes, kGiProbeSolveBlock / 2, copy.visibility);
    const uint8_t* dir = BlockSource(directionRow, base, b, kGiProbeSolveBlock, copy.directions);
    const float* block = records + size_t{base} * kRecordFloats;
    for (int u = 0; u < kGiProbeSolveBlock; ++u) {
      const float* record = block + u * kRecordFloats;
      const __m128 vv = _mm_set1_ps(kSquares[(vis[u >> 1] >> (4 * (u & 1))) & 15]);
      const __m128 t0 = _mm_mul_ps(vv, _mm_load_ps(table.l2[dir[u]]));
      const __m128 t1 = _mm_mul_ps(vv, _mm_load_ps(table.l2[dir[u]] + 4));
      dc = _mm_add_ps(dc, _mm_mul_ps(vv, _mm_loadu_ps(record)));
      for (int colour = 0; colour < 3; ++colour) {
        const __m128 c = _mm_loadu_ps(record + 4 + 4 * colour);
        low[colour] = _mm_add_ps(low[colour], _mm_mul_ps(t0, c));
        high[colour] = _mm_add_ps(high[colour], _mm_mul_ps(t1, c));
      }
    }
  }
  alignas(16) float dcLanes[4];
  alignas(16) float terms[3][8];
  _mm_store_ps(dcLanes, dc);
  for (int colour = 0; colour < 3; ++colour) {
    _mm_store_ps(terms[colour], low[colour]);
    _mm_store_ps(terms[colour] + 4, high[colour]);
  }
  StoreL2(context, outputIndex, dcLanes, terms);
}

using ProbeSolver = void (*)(const ProbeSetUpdateContext&, const GiProbeGroupView&, uint32_t, const float*);

int32_t SolveGroups(const ProbeSetUpdateContext& context, uint8_t* scratch, const uint8_t* const* bound,
                    float threshold, ProbeSolver solveProbe) {
  const auto* payload = static_cast<const uint8_t*>(context.probeSet->slots[1].blob);
  const uint32_t n = GiProbePayloadGroupCount(payload), m = GiProbePayloadKeyCount(payload);
  auto* records = reinterpret_cast<float*>(scratch);
  int32_t solved = 0;
  for (uint32_t j = 0; j < n; ++j) {
    const GiProbeGroupView group = GiProbePayloadGroup(payload, j);
    if (threshold > 0.0f) {
      float total[4];
      GroupTotal(group, m, bound, total);
      if (!PassesChangeTest(context, j, total, threshold)) continue;
    }
    GatherRecords(group, m, bound, records);
    for (uint32_t p = 0; p < group.probes; ++p) solveProbe(context, group, p, records);
    solved += static_cast<int32_t>(group.probes);
  }
  return solved;
}

}  // namespace

int32_t SolveProbeSetScalar(const ProbeSetUpdateContext& context, uint8_t* scratch, const uint8_t* const* bound,
                            float threshold) {
  return SolveGroups(context, scratch, bound, threshold, SolveProbeScalar);
}

int32_t SolveProbeSetBlocked(const ProbeSetUpdateContext& context, uint8_t* scratch, const uint8_t* const* bound,
                             float threshold) {
  return SolveGroups(context, scratch, bound, threshold, SolveProbeBlocked);
}
