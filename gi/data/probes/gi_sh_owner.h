// GiShOwner: one probe-set instance in the world. It places a GiShObject (the set's probe data)
// through a world-to-set transform and keeps the set's oriented box, computed once by UpdateBounds,
// so that a query needs no square roots to rank and weight sets. After the placement fields come the
// probe coefficient sets the evaluation sums.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Flag bits of an owner: bit 0 the set can be queried, bit 1 it is an octree set (both written by
// UpdateBounds), bit 2 the transform is the identity and is skipped (the creator's).
constexpr uint32_t kGiShOwnerUsable = 0x1;
constexpr uint32_t kGiShOwnerOctree = 0x2;
constexpr uint32_t kGiShOwnerIdentity = 0x4;

struct alignas(16) GiShOwner {
  // World to set space, four columns: p' = x C0 + y C1 + z C2 + w C3.
  float transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const GiShObject* object = nullptr;
  // Four floats per probe; read by the scattered mode only.
  const float* probePositions = nullptr;
  // Written by UpdateBounds: origin + (a + b + c) / 2; the unit edge vectors stored transposed (row r
  // holds component r of a, b and c); half the edge lengths with the mean probe spacing fourth.
  float centre[4] = {};
  float axisRows[3][4] = {};
  float extents[4] = {};
  uint32_t flags = 0;

  // The coefficient sets: per probe p, 3 count floats (or bytes) from element 3 count p on, red,
  // green, then blue. The byte forms are read only when the float set is null.
  uint8_t firstCount = 0;
  const float* firstFloats = nullptr;
  const uint8_t* firstBytes = nullptr;
  float firstByteScale = 1.0f;
  uint8_t secondCount = 0;
  const float* secondFloats = nullptr;
  const uint8_t* secondBytes = nullptr;
  float secondByteScale = 1.0f;
  float secondFloatScale = 1.0f;

  // Recomputes centre, axis rows, extents and flag bits 0 and 1 from the object; with no object or
  // no probes only bit 0 is cleared.
  void UpdateBounds();
};

// The object's probe count (signed, as the header stores it), its box (origin and three edges) and
// its grid.
inline int32_t GiShProbeCount(const GiShObject& object) { return static_cast<int32_t>(object.words[0]); }
inline const float* GiShBoxOrigin(const GiShObject& object) { return object.vectors[0]; }
inline const float* GiShBoxEdge(const GiShObject& object, int axis) { return object.vectors[1 + axis]; }
inline bool GiShIsGrid(const GiShObject& object) { return object.halves[0] != 0; }
inline int32_t GiShGridSize(const GiShObject& object, int axis) { return object.halves[1 + axis]; }
// The number of extra values per probe: the low byte of the header word at +24.
inline uint32_t GiShExtraCount(const GiShObject& object) { return object.words[2] & 0xFFu; }
