// The parts of a probe-set payload (kind-24 QXSH block) the probe solvers read: header counts, the
// key count m, and a group's arrays (offsets computed from the blob start, which is 16-aligned).
#pragma once
#include <cstdint>

#include "gi/data/gi_blob_fields.h"

struct GiProbeGroupView {
  uint32_t probes;   // A
  uint32_t samples;  // B
  uint32_t inputs;   // C
  const uint8_t* weights;        // B u16
  const uint8_t* texelIndices;   // B u32
  const uint8_t* sampleCounts;   // C u16
  const uint8_t* changeWeights;  // C u16
  const uint8_t* visibility;     // A rows of ceil(B / 2) bytes
  const uint8_t* directions;     // A rows of B bytes
  const uint8_t* outputIndices;  // A u32
};


inline uint32_t GiProbePayloadGroupCount(const uint8_t* payload) { return GiBlobU32(payload + 8); }
inline uint32_t GiProbePayloadKeyCount(const uint8_t* payload) { return GiBlobU32(payload + 12); }

inline GiProbeGroupView GiProbePayloadGroup(const uint8_t* payload, uint32_t group) {
  const uint64_t e = 16 + 16 * uint64_t{group};
  GiProbeGroupView v;
  v.probes = GiBlobU16(payload + e);
  v.samples = GiBlobU16(payload + e + 2);
  v.inputs = GiBlobU16(payload + e + 4);
  const uint64_t x = e + GiBlobU32(payload + e + 8);
  const uint64_t p = (x + 2 * uint64_t{v.samples} + 3) & ~uint64_t{3};
  const uint64_t start = p + 4 * uint64_t{v.samples} + 4 * uint64_t{v.inputs};
  const uint64_t row = (uint64_t{v.samples} + 1) / 2;
  const uint64_t end = start + uint64_t{v.probes} * (row + v.samples);
  v.weights = payload + x;
  v.texelIndices = payload + p;
  v.sampleCounts = payload + p + 4 * uint64_t{v.samples};
  v.changeWeights = v.sampleCounts + 2 * uint64_t{v.inputs};
  v.visibility = payload + start;
  v.directions = payload + start + uint64_t{v.probes} * row;
  v.outputIndices = payload + ((end + 3) & ~uint64_t{3});
  return v;
}
