// The fields of a QXIW blob that its point operations read: the counts, the offsets of the packed
// points, the bounds, the index table and the group table, and the group table's two size words
// and byte arrays. The blob is in this machine's byte order and has passed ValidateBlobKindIW.
#pragma once
#include <cstdint>
#include <cstring>

#include "gi/data/gi_data_objects.h"

struct GiIwBlobView {
  const uint8_t* blob;
  uint32_t byteSize;    // the slot's size (0 when unknown)
  uint32_t points;      // P
  uint32_t elements;    // Q
  uint32_t packedAt;    // four bytes per point
  uint32_t boundsAt;    // 32 bytes per entry: minimum and maximum, four floats each
  uint32_t indexAt;     // Q + 1 quartet indices
  uint32_t groupsAt;    // four words w0, w1, g2, g3, then the bytes
  uint32_t groupCount;  // g2
  uint32_t reducedCount;  // g3

  explicit GiIwBlobView(const uint8_t* data, uint32_t size = 0) : blob(data), byteSize(size) {
    points = Word(36), elements = Word(40), packedAt = Word(48), boundsAt = Word(52);
    indexAt = Word(64), groupsAt = Word(68);
    groupCount = Word(groupsAt + 8), reducedCount = Word(groupsAt + 12);
  }
  static GiIwBlobView Of(const GiIwObject& object) {
    const GiDataSlot& slot = object.slots[kGiIwBlobSlot];
    return GiIwBlobView(static_cast<const uint8_t*>(slot.blob), uint32_t(slot.byteSize > 0 ? slot.byteSize : 0));
  }

  uint32_t Word(uint64_t offset) const {
    uint32_t value;
    std::memcpy(&value, blob + offset, sizeof value);
    return value;
  }
  float Float(uint64_t offset) const {
    float value;
    std::memcpy(&value, blob + offset, sizeof value);
    return value;
  }
  // Entry e of the index table: the first quartet of element e (e = Q: the end of the last).
  uint32_t QuartetIndex(uint32_t e) const { return Word(indexAt + 4ull * e); }
  // Lane c of the minimum (0) or maximum (1) of bounds entry e; 0 for an entry past the slot (the
  // fit check covers the bounds region, not one entry per group and element).
  float Bound(uint32_t e, int maximum, int c) const {
    const uint64_t at = boundsAt + 32ull * e + 16ull * uint64_t(maximum) + 4ull * uint64_t(c);
    return byteSize == 0 || at + 4 <= byteSize ? Float(at) : 0.0f;
  }
  // Byte b of packed point i.
  uint8_t Packed(uint64_t i, int b) const { return blob[packedAt + 4 * i + uint64_t(b)]; }
  // The group bytes (g2, each a group's point count / 4), the reduction counts (g3), the weights.
  const uint8_t* GroupBytes() const { return blob + groupsAt + 16; }
  const uint8_t* ReductionCounts() const { return GroupBytes() + groupCount; }
  const uint8_t* ReductionWeights() const { return ReductionCounts() + reducedCount; }
};
