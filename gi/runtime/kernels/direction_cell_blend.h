// Every item's value in an arbitrary direction, blended from the four direction cells around it
// with their weight bytes: one byte per item. Cells of 1, 2, 4 or 8 bits per item (the blob's
// packing), or of one bit per item whatever the packing says.
#pragma once

#include <cstdint>

#include "gi/runtime/kernels/direction_cells.h"

// output[i] = (sum over the cells of field × weight) / the field mask. When the lookup fails the
// output is left as it was.
void BlendDirectionCellValues(const void* cellSet, uint32_t itemCount, DirectionBlockCache* cache, uint8_t* output,
                              const float direction[4]);
// output[i] = sum over the cells of bit × weight, modulo 256.
void BlendDirectionCellBits(const void* cellSet, uint32_t itemCount, DirectionBlockCache* cache, uint8_t* output,
                            const float direction[4]);
