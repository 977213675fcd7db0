// The samples of a QXSI blob decoded four at a time into structure-of-arrays blocks: each 16-byte
// sample record holds its position as three bytes across its box and its normal as three bytes.
// Boxes are the blob's level-3 records; table 3 gives each box its samples.
#pragma once
#include <cstdint>

// A level-3 record decoded: minimum and maximum with w = 1, and its two packed words bytewise.
struct alignas(16) GiSampleBox {
  float minimum[4];
  float maximum[4];
  float packed[2][4];
};

struct alignas(16) GiSampleBlock {
  float x[4], y[4], z[4];
  float nx[4], ny[4], nz[4];
  int32_t first;
};

// Byte offsets inside a QXSI blob and the counts they depend on.
struct GiQxsiLayout {
  int32_t samples;     // S
  int32_t level3;      // B
  uint64_t level3At;   // the level-3 records
  uint64_t table3At;   // table 3: record g owns samples T3[g] to T3[g + 1] - 1
};
GiQxsiLayout GiGetQxsiLayout(const uint8_t* qxsi);

// Decodes level-3 record j of the blob.
GiSampleBox GiDecodeSampleBox(const uint8_t* qxsi, const GiQxsiLayout& layout, int32_t j);
// Samples first to first + 3 of the records (16 bytes each) inside box.
GiSampleBlock* GiUnpackSampleBlock(GiSampleBlock* block, const uint8_t* sampleRecords, int32_t first,
                                   const GiSampleBox& box);
