// The direction-cell queries of a system's QXIW data over a QXVS blob: the size and set-up of the
// block cache for the pair, and every output element's value in one direction, one byte each.
// The QXIW counterparts of the cube data's plane queries; each checks its arguments first (one
// severity-16 report and -1, null or false).
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/runtime/kernels/direction_cells.h"

int32_t GiIwGetVsBufferSize(const GiIwObject* object, const void* vsBlob);
DirectionBlockCache* GiIwInitVsBufferLayout(DirectionBlockCache* layout, const GiIwObject* object, const void* vsBlob);
// The layout must carry the QXVS tag its set-up copied; the output holds Q bytes.
bool GiIwCombineVsPlanes(const float value[4], const GiIwObject* object, const void* vsBlob,
                         DirectionBlockCache* layout, uint8_t* output);
