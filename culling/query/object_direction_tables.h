// The block's per-object direction data: for each static object and each of the 256 direction
// cells of the six cube faces, either one bit (unobstructed or not) or a 4-bit entry selecting a
// 16-bit distance value, the upper half of a float: how far along that direction the object stays
// unhidden by static geometry (0x7F7F: unobstructed). Light culling asks whether the light's
// direction is unobstructed; the camera query compares the eye's distance with the value.
#pragma once

#include <cstdint>

#include "culling/data/visibility_data_block.h"

constexpr uint32_t kDirectionEntriesFlag = 1u << 0;
constexpr uint32_t kDirectionBitMatrixFlag = 1u << 1;
// 16 words per object: for face f, word 2f is the object's entry position inside each direction
// cell of the face and word 2f + 1 its base in the distance values; words 12 to 14 hold the point
// the directions are taken from (a float each), word 15 is unused.
constexpr uint32_t kDirectionRecordWords = 16;
constexpr uint32_t kDirectionRecordReferencePoint = 12;

// The direction cell (face x 256 + row x 16 + column) of a direction; 0 for a zero direction. The
// face is the dominant axis (the earlier on a tie) x 2, plus 1 when that component is not negative.
int32_t LightDirectionCell(const float* direction);

struct ObjectDirectionTables {
  const VisibilityDataBlock* block = nullptr;
  uint32_t flags = 0;
  const uint8_t* data = nullptr;
  const uint8_t* records = nullptr;
  const uint8_t* distances = nullptr;
  uint32_t entriesPerCell = 0;
  uint32_t objects = 0;

  void Bind(const VisibilityDataBlock* data, uint32_t objectCount);
  bool Present() const { return data != nullptr && (flags & (kDirectionEntriesFlag | kDirectionBitMatrixFlag)) != 0; }
  // The 4-bit form with its records and distance values.
  bool HasDistances() const {
    return data != nullptr && records != nullptr && distances != nullptr && (flags & kDirectionBitMatrixFlag) == 0 &&
           (flags & kDirectionEntriesFlag) != 0;
  }
  // Data the block cannot deliver counts as unobstructed.
  bool Unobstructed(uint32_t object, int32_t cell) const;
  // The object's distance value for the cell as a float; false when the block cannot deliver it.
  bool Distance(uint32_t object, int32_t cell, float* distance) const;
  // The object's reference point; false when its record is out of the block.
  bool ReferencePoint(uint32_t object, float* point) const;

 private:
  const uint8_t* Record(uint32_t object) const;
  bool Value(uint32_t object, int32_t cell, uint16_t* value) const;
};
