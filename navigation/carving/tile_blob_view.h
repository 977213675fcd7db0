// TileBlobView: the header and the six arrays of one tile blob, as pointers into the blob. Carving
// reads baked tiles through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "navigation/core/navigation_tile_format.h"

struct TileBlobView {
  const NavigationTileHeader* header = nullptr;
  const float* vertices = nullptr;
  const NavigationPolygon* polygons = nullptr;
  const NavigationDetailRecord* details = nullptr;
  const float* detailVertices = nullptr;
  const NavigationDetailTriangle* detailTriangles = nullptr;
  const NavigationTreeNode* treeNodes = nullptr;  // null when the tile has no tree
};

// Fails, leaving the header null, unless the blob is a native tile blob of this version whose size
// matches its counts, whose indices all stay inside their arrays (the mesh's validation pass) and
// whose bounds and coordinates are finite, so that the stages reading the view never index outside
// the blob.
bool ParseTileBlob(const uint8_t* blob, size_t size, TileBlobView* view);
