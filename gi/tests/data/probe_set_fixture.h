// Probe sets made by hand for the interpolation and evaluation tests (and the benchmark): the probe
// data object of a regular grid (validity bytes, optional neighbourhood masks), of an octree (node
// table, pair table, optional child records) or of scattered probes, with an owner that places it
// as it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/probes/gi_probe_weights.h"

namespace gi_probe_sets {

// Blob storage on a 16-byte boundary, as the loaders give it.
struct alignas(16) Chunk {
  uint8_t bytes[16];
};
struct Blob {
  std::vector<Chunk> chunks;
  void Resize(size_t bytes) { chunks.assign((bytes + 15) / 16, Chunk{}); }
  // The whole array, not the first chunk's bytes: the blob runs on over every chunk.
  uint8_t* Data() { return chunks.empty() ? nullptr : reinterpret_cast<uint8_t*>(chunks.data()); }
  size_t Size() const { return chunks.size() * 16; }
  void Put32(size_t at, uint32_t v) { std::memcpy(Data() + at, &v, 4); }
  void Put16(size_t at, uint16_t v) { std::memcpy(Data() + at, &v, 2); }
  void PutF(size_t at, float v) { std::memcpy(Data() + at, &v, 4); }
};
inline size_t Up4(size_t n) { return (n + 3) & ~size_t{3}; }

struct ProbeSet {
  GiShObject object{};
  GiShOwner owner;
  Blob placement;  // slot 3: kind 17 or 18
  Blob visibility;  // slot 4: kind 19 or 20
  std::vector<float> positions;

  // A box from origin with edges along x, y and z.
  void Box(const float (&origin)[3], const float (&size)[3], int32_t probes) {
    object.words[0] = static_cast<uint32_t>(probes);
    for (int c = 0; c < 3; ++c) object.vectors[0][c] = origin[c];
    for (int a = 0; a < 3; ++a) object.vectors[1 + a][a] = size[a];
  }
  void Attach(int slot, Blob& blob, uint16_t kind) {
    object.slots[slot] = {blob.Data(), 0, static_cast<int32_t>(blob.Size()), kind, 0};
  }
  // Kind 18: no extra values, probes validity bytes (all valid).
  void Validity(int32_t probes) {
    placement.Resize(16 + static_cast<size_t>(probes));
    placement.Put32(12, static_cast<uint32_t>(probes));
    Attach(2, placement, kGiDataKindProbeMatrix);
  }
  uint8_t& ValidityByte(int32_t probe) { return placement.Data()[16 + probe]; }
  void Finish() {
    owner.object = &object;
    owner.probePositions = positions.empty() ? nullptr : positions.data();
    owner.UpdateBounds();
  }
};

// nx x ny x nz probes over a box of size from origin, every probe valid, no masks.
inline void MakeGrid(ProbeSet& set, int32_t nx, int32_t ny, int32_t nz, const float (&origin)[3],
                     const float (&size)[3]) {
  const int32_t n = nx * ny * nz;
  set.Box(origin, size, n);
  set.object.halves[0] = 1;
  set.object.halves[1] = static_cast<uint16_t>(nx);
  set.object.halves[2] = static_cast<uint16_t>(ny);
  set.object.halves[3] = static_cast<uint16_t>(nz);
  set.Validity(n);
  set.Finish();
}

// Kind 19 for the grid: every mask and radius byte the same, radius scale 1 / 16.
inline void AddGridMasks(ProbeSet& set, uint32_t mask, uint8_t radius) {
  const int32_t n = GiShProbeCount(set.object);
  set.visibility.Resize(16 + 4 * static_cast<size_t>(n) + static_cast<size_t>(n));
  set.visibility.Put32(8, static_cast<uint32_t>(n));
  set.visibility.PutF(12, 1.0f / 16.0f);
  for (int32_t i = 0; i < n; ++i) {
    set.visibility.Put32(16 + 4 * static_cast<size_t>(i), mask);
    set.visibility.Data()[16 + 4 * n + i] = radius;
  }
  set.Attach(3, set.visibility, kGiDataKindProbeMasks);
}

// One octree child entry: the eight corner probes, the link and the level.
struct OctreeEntry {
  int32_t corners[8];
  uint16_t link;
  uint16_t level;
};

// Kind 17 with the given nodes (eight entries each) and pair table; no extra values.
inline void MakeOctree(ProbeSet& set, const float (&origin)[3], float size, int32_t probes,
                       const std::vector<OctreeEntry>& entries, const std::vector<uint32_t>& pairs) {
  set.Box(origin, {size, size, size}, probes);
  const size_t nodes = entries.size() / 8;
  const size_t table = 20;
  set.placement.Resize(table + (nodes > 0 ? nodes * 288 : 32) + 4 * pairs.size());
  set.placement.Put32(4, 30);
  set.placement.Put16(8, static_cast<uint16_t>(nodes));
  set.placement.Put32(16, static_cast<uint32_t>(pairs.size() / 2));
  for (size_t e = 0; e < entries.size(); ++e) {
    const size_t at = table + e * 36;
    for (int k = 0; k < 8; ++k) set.placement.Put32(at + 4 * k, static_cast<uint32_t>(entries[e].corners[k]));
    set.placement.Put16(at + 32, entries[e].link);
    set.placement.Put16(at + 34, entries[e].level);
  }
  const size_t pairAt = table + (nodes > 0 ? nodes * 288 : 32);
  for (size_t i = 0; i < pairs.size(); ++i) set.placement.Put32(pairAt + 4 * i, pairs[i]);
  set.Attach(2, set.placement, kGiDataKindProbeGrid);
  set.Finish();
}

// Kind 20 for every child of every node: the pair mask and eight radius bytes.
inline void AddOctreeRecords(ProbeSet& set, uint32_t mask, const uint8_t (&radii)[8]) {
  const size_t nodes = set.placement.Data()[8] | (size_t(set.placement.Data()[9]) << 8);
  set.visibility.Resize(12 + nodes * 96);
  set.visibility.Put32(8, static_cast<uint32_t>(nodes));
  for (size_t r = 0; r < nodes * 8; ++r) {
    set.visibility.Put32(12 + 12 * r, mask);
    std::memcpy(set.visibility.Data() + 12 + 12 * r + 4, radii, 8);
  }
  set.Attach(3, set.visibility, kGiDataKindProbeNodes);
}

// Scattered probes at the given positions (x, y, z each) in a box, all valid.
inline void MakeScattered(ProbeSet& set, const float (&origin)[3], const float (&size)[3],
                          const std::vector<float>& xyz) {
  const int32_t n = static_cast<int32_t>(xyz.size() / 3);
  set.Box(origin, size, n);
  for (int32_t i = 0; i < n; ++i) {
    set.positions.insert(set.positions.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1.0f});
  }
  set.Validity(n);
  set.Finish();
}

}  // namespace gi_probe_sets
