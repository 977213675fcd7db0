/*
 * Finds the level-3 records and table 3 inside a QXSI blob and decodes boxes and samples into
 * floats. The layout comes first, since box decoding needs its offsets; the decoded box then
 * scales the position bytes of its samples.
 */
#include "gi/data/gather/sample_blocks.h"

#include <emmintrin.h>

#include <cstring>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_data_constants.h"

namespace {
// Rounds a count up to a multiple of 4, with negative counts as 0: 5 gives 8.
uint64_t Up4(int64_t n) { return n <= 0 ? 0 : uint64_t((n + 3) / 4 * 4); }
}  // namespace

GiQxsiLayout GiGetQxsiLayout(const uint8_t* qxsi) {
  GiQxsiLayout layout;
  layout.samples = GiLoadI32(qxsi + 48);
  layout.level3 = GiLoadI32(qxsi + 60);
  const int64_t items = GiLoadI32(qxsi + 44), level2 = GiLoadI32(qxsi + 56);
  // The regions follow one another, so each offset is the sum of the sizes before it. With 2
  // samples and a count of 5 at byte 52, keys = 80 + 32 + 4 x 8 = 144; one item and one level-2
  // record then put level3At at 144 + 48 + 32 = 224.
  const uint64_t keys = 80 + 16 * uint64_t(layout.samples) + 4 * Up4(GiLoadI32(qxsi + 52));
  layout.level3At = keys + 48 * uint64_t(items) + 32 * uint64_t(level2);
  const uint64_t tables = layout.level3At + 32 * uint64_t(layout.level3);
  layout.table3At = tables + 4 * (uint64_t(uint32_t(GiLoadI32(qxsi + 64))) + uint32_t(GiLoadI32(qxsi + 68)));
  return layout;
}

GiSampleBox GiDecodeSampleBox(const uint8_t* qxsi, const GiQxsiLayout& layout, int32_t j) {
  const uint8_t* record = qxsi + layout.level3At + 32 * uint64_t(j);
  GiSampleBox box;
  std::memcpy(box.minimum, record, 12);
  std::memcpy(box.maximum, record + 16, 12);
  box.minimum[3] = box.maximum[3] = 1.0f;
  for (int w = 0; w < 2; ++w) {
    // Each packed word sits in the 4 bytes after a 12-byte corner, at 12 and 28 of the record.
    const uint8_t* bytes = record + 12 + 16 * w;
    for (int i = 0; i < 4; ++i) box.packed[w][i] = float(bytes[i]) * kGiPackScale + kGiPackBias;
  }
  return box;
}

// Reads four whole records (64 bytes) whatever the box owns, so a shorter run needs a padded copy.
GiSampleBlock* GiUnpackSampleBlock(GiSampleBlock* block, const uint8_t* sampleRecords, int32_t first,
                                   const GiSampleBox& box) {
  alignas(16) float p[3][4], n[3][4];
  const uint8_t* records = sampleRecords + 16 * int64_t(first);
  for (int s = 0; s < 4; ++s) {
    for (int a = 0; a < 3; ++a) {
      p[a][s] = float(records[16 * s + a]);
      n[a][s] = float(records[16 * s + 4 + a]);
    }
  }
  float* positions[3] = {block->x, block->y, block->z};
  float* normals[3] = {block->nx, block->ny, block->nz};
  const __m128 step = _mm_set1_ps(kGiPositionStep), scale = _mm_set1_ps(kGiNormalScale), one = _mm_set1_ps(1.0f);
  for (int a = 0; a < 3; ++a) {
    const __m128 low = _mm_set1_ps(box.minimum[a]);
    const __m128 extent = _mm_sub_ps(_mm_set1_ps(box.maximum[a]), low);
    _mm_store_ps(positions[a], _mm_add_ps(low, _mm_mul_ps(_mm_mul_ps(extent, step), _mm_load_ps(p[a]))));
    // The sign is opposite to the probe grid's PlaceSample, which takes byte x scale - 1.
    _mm_store_ps(normals[a], _mm_sub_ps(one, _mm_mul_ps(_mm_load_ps(n[a]), scale)));
  }
  block->first = first;
  return block;
}
