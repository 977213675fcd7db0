// A cube map's sample data (its QXSI blob) as read from a file: the check that holds it to the
// invariants the cube-map kernels and the shape stamping trust without testing them, and the
// per-item facts the cube-map update needs (the item's key, how many texels its point state must
// hold for the samples that see through to it).
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

// The largest face edge a loaded cube map may have.
constexpr uint32_t kGiMostCubeFaceSize = 1024;

// Where the blob's parts lie, in bytes from its start.
struct GiCubeSampleLayout {
  uint32_t faceSize = 0;
  int32_t items = 0;
  uint32_t samples = 0;
  uint32_t uncovered = 0;
  uint32_t level2 = 0, level3 = 0;
  uint32_t tableLengths[3] = {};
  uint64_t keys = 0;          // K: the item keys
  uint64_t level3Records = 0;
  uint64_t tables[4] = {};    // tables 1 to 4
  uint64_t end = 0;
};

// The layout from the header alone (sizes in 64 bits); no check beyond the header's presence.
bool GiLayCubeSampleData(const uint8_t* blob, uint64_t bytes, GiCubeSampleLayout* layout);

// True when the blob is whole and keeps every invariant: its tag, a power-of-two face size up to
// kGiMostCubeFaceSize, non-negative counts whose parts fit the blob, tables 1 to 3 at least one entry
// longer than what they bound with every entry inside the next level (table 3 inside the samples),
// every sample's and uncovered entry's column below the face size and row below six face sizes,
// every table-4 entry -1 or above. Otherwise one severity-16 report naming the check, and false.
bool GiCheckCubeSampleData(const uint8_t* blob, uint64_t bytes);

// Of a checked blob: item i's key, and one more than the largest table-4 entry of its samples (0
// when none of them sees through to a point).
GiHashKey GiCubeSampleItemKey(const uint8_t* blob, int32_t item);
int32_t GiCubeSampleSeenThroughTexels(const uint8_t* blob, int32_t item);
