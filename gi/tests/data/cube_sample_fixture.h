// A cube map's sample data of one item with one sample, for the tests of the cube-map update: face
// size 2, the sample at face 0, column 1, row 1, reading the centre of its item's texture and seeing
// through to texel 0 of its item's point state; one level-2 and one level-3 entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/gi_data_objects.h"
#include "gi/runtime/memory/gi_hash_key.h"

namespace gi_fixtures {

// Offsets of the blob's parts.
constexpr size_t kCubeSampleRecord = 80;
constexpr size_t kCubeSampleKeys = 96;
constexpr size_t kCubeSampleTables = 208;
constexpr size_t kCubeSampleTable4 = kCubeSampleTables + 24;
constexpr size_t kCubeSampleBytes = kCubeSampleTable4 + 4;

inline void PutCubeWord(std::vector<uint8_t>& blob, size_t at, uint32_t value) { std::memcpy(&blob[at], &value, 4); }
inline void PutCubeHalf(std::vector<uint8_t>& blob, size_t at, uint16_t value) { std::memcpy(&blob[at], &value, 2); }

inline std::vector<uint8_t> OneSampleCubeData(const GiHashKey& itemKey) {
  std::vector<uint8_t> blob(kCubeSampleBytes, 0);
  PutCubeWord(blob, 32, kGiTagQxsi);
  PutCubeWord(blob, 40, 2);  // o
  PutCubeWord(blob, 44, 1);  // items
  PutCubeWord(blob, 48, 1);  // samples
  PutCubeWord(blob, 56, 1);  // level-2 records
  PutCubeWord(blob, 60, 1);  // level-3 records
  for (size_t t = 0; t < 3; ++t) PutCubeWord(blob, 64 + 4 * t, 2);
  PutCubeHalf(blob, kCubeSampleRecord + 8, 32768);  // the texture's centre
  PutCubeHalf(blob, kCubeSampleRecord + 10, 32768);
  PutCubeHalf(blob, kCubeSampleRecord + 12, 1);
  PutCubeHalf(blob, kCubeSampleRecord + 14, 1);
  std::memcpy(&blob[kCubeSampleKeys], itemKey.bytes, 16);
  const uint32_t tables[7] = {0, 1, 0, 1, 0, 1, 0};  // tables 1 to 3, then table 4: point texel 0
  for (size_t t = 0; t < 7; ++t) PutCubeWord(blob, kCubeSampleTables + 4 * t, tables[t]);
  return blob;
}

}  // namespace gi_fixtures
