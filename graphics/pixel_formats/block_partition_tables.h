// The partition and anchor-index tables of the published BC6H and BC7 definitions (BC6H uses the
// first 32 two-subset partitions).
#pragma once

#include <cstdint>

// Subset of pixel i in two-subset partition p: bit i of kTwoSubsetPartitions[p].
extern const uint16_t kTwoSubsetPartitions[64];
// Subset (0-2) of pixel i in three-subset partition p.
extern const uint8_t kThreeSubsetPartitions[64][16];
// The anchor pixel of subset 1 of two-subset partitions, and of subsets 1 and 2 of three-subset ones
// (subset 0's anchor is always pixel 0).
extern const uint8_t kTwoSubsetAnchors[64];
extern const uint8_t kThreeSubsetAnchors1[64];
extern const uint8_t kThreeSubsetAnchors2[64];

// The interpolation weights of 2-, 3- and 4-bit indices (out of 64).
extern const uint8_t kBlockWeights2[4];
extern const uint8_t kBlockWeights3[8];
extern const uint8_t kBlockWeights4[16];

// Reads a 128-bit block least significant bit first; a read past the end marks it overrun (and
// gives zeros) so that a malformed layout is caught instead of read out of the block.
class BlockBitReader {
 public:
  explicit BlockBitReader(const uint8_t* block) : block_(block) {}
  uint32_t Read(int32_t count) {
    uint32_t value = 0;
    for (int32_t i = 0; i < count; ++i) value |= ReadBit() << i;
    return value;
  }
  uint32_t ReadBit() {
    if (position_ >= 128) {
      overrun_ = true;
      return 0;
    }
    const uint32_t bit = (block_[position_ >> 3] >> (position_ & 7)) & 1u;
    ++position_;
    return bit;
  }
  int32_t Position() const { return position_; }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* block_;
  int32_t position_ = 0;
  bool overrun_ = false;
};
