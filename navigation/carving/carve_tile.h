// CarveTile: one baked tile carved by a list of obstacle shapes, on the calling (job) thread: the
// tile's detail index, each shape's hull and footprints, the cut of the polygons, and the carved
// blob. Everything it allocates lives on the thread's temporary heap except the blob it returns.
#pragma once

#include <cstdint>

#include "navigation/carving/carving_shape.h"

enum TileCarveStatus : int32_t {
  // The tile was carved: the blob replaces it, or no blob means every polygon was cut away.
  kTileCarved = 0,
  // No shape cut the tile: the baked tile stays or comes back.
  kTileKeepBaked = 1,
  // The baked tile is gone or unreadable, or the carved one cannot be written: the position stays
  // empty.
  kTileUnusable = 2,
};

// *blob (through NavigationAllocate, null when nothing is written or the allocation failed) and
// *size are set on every return. Shapes are carved in the order given.
TileCarveStatus CarveTile(uint8_t** blob, int32_t* size, const uint8_t* baked, int32_t bakedSize, int32_t shapeCount,
                          const CarvingShape* shapes, float heightMargin, float radiusMargin, float weldBase);

// The carving order of shapes: centre x, then z, then y ascending, then the longer extents first.
// The carved tile therefore does not hang on the order the obstacles were registered in.
bool CompareCarvingShapes(const CarvingShape& a, const CarvingShape& b);
