/*
 * Finds the direction cell a vector falls in and reads what the bound data block stores for a
 * static object in that cell. Bind must come first: it keeps pointers into the block, which has to
 * outlive the tables, and the other methods only read. Record and Value do the bounds-checked
 * lookups on which the public queries are built.
 */
#include "culling/query/object_direction_tables.h"

#include <cmath>

#include "culling/data/block_words.h"
#include "culling/data/kit_constants.h"
#include "culling/query/cell_location.h"

// Dividing by the dominant component keeps both ratios within -1 to 1. For (1, -4, 2) the axis is
// 1 and the face 2; the column comes from 2 / 4 = 0.5 and the row from 1 / 4 = 0.25.
int32_t LightDirectionCell(const float* direction) {
  int32_t axis = 0;
  for (int32_t k = 1; k < 3; ++k) {
    if (std::fabs(direction[k]) > std::fabs(direction[axis])) axis = k;
  }
  const float major = std::fabs(direction[axis]);
  // Negated so that NaN fails the test as well as zero.
  if (!(major > 0.0f) || !std::isfinite(major)) return 0;
  const int32_t face = axis * 2 + (direction[axis] >= 0.0f ? 1 : 0);
  // fmax/fmin turn a NaN component into column (or row) 0.
  auto bin = [](float ratio) {
    return static_cast<int32_t>(
        std::fmin(std::fmax(std::floor(ratio * kKitDirectionCellScale + kKitDirectionCellOffset), 0.0f), 15.0f));
  };
  const int32_t column = bin(direction[(axis + 1) % 3] / major);
  const int32_t row = bin(direction[(axis + 2) % 3] / major);
  return face * kKitDirectionCellsPerFace + row * 16 + column;
}

void ObjectDirectionTables::Bind(const VisibilityDataBlock* dataBlock, uint32_t objectCount) {
  block = dataBlock;
  flags = BlockWord(block, kBlockWordFlags);
  data = BlockTable(block, kBlockWordDirectionData);
  records = BlockTable(block, kBlockWordDirectionRecords);
  distances = BlockTable(block, kBlockWordDistanceValues);
  entriesPerCell = BlockWord(block, kBlockWordDirectionEntries);
  objects = objectCount;
}

const uint8_t* ObjectDirectionTables::Record(uint32_t object) const {
  if (records == nullptr) return nullptr;
  return BlockRange(block, records, static_cast<int64_t>(object) * kDirectionRecordWords * 4, kDirectionRecordWords * 4);
}

bool ObjectDirectionTables::Value(uint32_t object, int32_t cell, uint16_t* value) const {
  const int32_t face = cell / kKitDirectionCellsPerFace;
  const uint8_t* record = Record(object);
  if (record == nullptr || distances == nullptr || data == nullptr || face < 0 || face > 5) return false;
  const uint32_t position = LoadBlockWord(record + 8 * face), base = LoadBlockWord(record + 8 * face + 4);
  // Eight entries share a word. With 100 entries per cell, cell 2 of the face and position 5 give
  // entry 205: word 25, bits 20 to 23.
  const uint64_t entry = static_cast<uint64_t>(cell % kKitDirectionCellsPerFace) * entriesPerCell + position;
  const uint8_t* word = BlockRange(block, data, static_cast<int64_t>(entry / 8 * 4), 4);
  if (word == nullptr) return false;
  const uint32_t nibble = LoadBlockWord(word) >> (entry % 8 * 4) & 15u;
  // Two values share a word: nibble 3 on base 10 is value 13, the upper half of word 6. The 64-bit
  // sum keeps a large base from wrapping.
  const uint64_t index = nibble + static_cast<uint64_t>(base);
  const uint8_t* pair = BlockRange(block, distances, static_cast<int64_t>(index / 2 * 4), 4);
  if (pair == nullptr) return false;
  *value = static_cast<uint16_t>(LoadBlockWord(pair) >> (index % 2 * 16));
  return true;
}

bool ObjectDirectionTables::Unobstructed(uint32_t object, int32_t cell) const {
  if ((flags & kDirectionBitMatrixFlag) != 0) {
    // Each cell has one bit per object, with no padding between cells: for 100 objects, cell 2 and
    // object 5 use bit 205, which is bit 13 of word 6.
    const uint64_t bit = static_cast<uint64_t>(cell) * objects + object;
    const uint8_t* byte = BlockRange(block, data, static_cast<int64_t>(bit / 32 * 4), 4);
    return byte == nullptr || (LoadBlockWord(byte) >> (bit % 32) & 1u) != 0;
  }
  uint16_t value = 0;
  return !Value(object, cell, &value) || value == kKitUnobstructedDistance;
}

bool ObjectDirectionTables::Distance(uint32_t object, int32_t cell, float* distance) const {
  uint16_t value = 0;
  if (!Value(object, cell, &value)) return false;
  // The float's lower half is zero: 0x4120 becomes 0x41200000, which is 10.0.
  const uint32_t bits = static_cast<uint32_t>(value) << 16;
  std::memcpy(distance, &bits, 4);
  return true;
}

bool ObjectDirectionTables::ReferencePoint(uint32_t object, float* point) const {
  const uint8_t* record = Record(object);
  if (record == nullptr) return false;
  for (int32_t axis = 0; axis < 3; ++axis) point[axis] = LoadBlockFloat(record + 4 * (kDirectionRecordReferencePoint + axis));
  return true;
}
