/*
 * Each item's packed field is read at the same bit position in the four cells that
 * LookupDirectionCells returns, and summed with their weight bytes. The lookup decodes missing
 * blocks into the cache, so calls sharing a cache change its slots.
 */
#include "gi/runtime/kernels/direction_cell_blend.h"

void BlendDirectionCellValues(const void* cellSet, uint32_t itemCount, DirectionBlockCache* cache, uint8_t* output,
                              const float direction[4]) {
  const uint8_t* cells[4];
  uint8_t weights[4];
  if (!LookupDirectionCells(cellSet, itemCount, direction, cache, cells, weights)) return;
  const uint32_t perByte = DirectionCellItemsPerByte(ReadDirectionCellHeader(cellSet).entriesPerByte);
  const uint32_t bits = 8 / perByte;
  const uint32_t mask = (1u << bits) - 1;
  for (uint32_t i = 0; i < itemCount; ++i) {
    const uint32_t byte = i / perByte, shift = (i % perByte) * bits;
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) sum += ((uint32_t{cells[k][byte]} >> shift) & mask) * weights[k];
    // Full fields map to 255: at 2 bits the mask is 3, and four fields of 3 sum to 765, or 255
    // after the division.
    output[i] = static_cast<uint8_t>(sum / mask);
  }
}

void BlendDirectionCellBits(const void* cellSet, uint32_t itemCount, DirectionBlockCache* cache, uint8_t* output,
                            const float direction[4]) {
  const uint8_t* cells[4];
  uint8_t weights[4];
  if (!LookupDirectionCells(cellSet, itemCount, direction, cache, cells, weights)) return;
  for (uint32_t i = 0; i < itemCount; ++i) {
    uint8_t sum = 0;
    for (int k = 0; k < 4; ++k) sum = static_cast<uint8_t>(sum + ((cells[k][i / 8] >> (i % 8)) & 1u) * weights[k]);
    output[i] = sum;
  }
}
