// The checked entries of the direction-cell blend: every item's value (a system's QXIW outputs) or
// bit (a cube object's QXSI items) in one direction. Each checks its data, the QXVS blob, the cache
// and the output (a failure is one severity-16 report naming the entry, and false), then blends.
#pragma once

#include "gi/data/gi_data_objects.h"
#include "gi/runtime/kernels/direction_cells.h"

bool QueryDirectionCellValues(const GiIwObject* entries, const void* cellSet, DirectionBlockCache* cache,
                              uint8_t* output, const float direction[4]);
bool QueryDirectionCellBits(const GiScObject* system, const void* cellSet, DirectionBlockCache* cache, uint8_t* output,
                            const float direction[4]);
