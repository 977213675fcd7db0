/*
 * Checks a tile blob in steps, each relying on the one before, and fills the view only after the
 * last; the view's pointers lead into the blob, which must therefore outlive it.
 */
#include "navigation/carving/tile_blob_view.h"

#include <cmath>

namespace {

// count is in floats, three per point, and 64 bits wide so that tripling a 32-bit vertex count
// cannot overflow. An empty array passes.
bool AllFinite(const float* values, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

}  // namespace

bool ParseTileBlob(const uint8_t* blob, size_t size, TileBlobView* view) {
  *view = TileBlobView{};
  if (blob == nullptr || size < sizeof(NavigationTileHeader)) return false;
  const auto* header = reinterpret_cast<const NavigationTileHeader*>(blob);
  if (header->Magic != kNavigationTileMagic || header->Version != kNavigationTileVersion) return false;
  const NavigationTileLayout layout = ComputeNavigationTileLayout(*header);
  // The order matters: the layout is computed from the header's own counts, so its size must match
  // the real one before ValidateNavigationTileData follows its offsets into the blob.
  if (!layout.Valid || layout.TotalSize != size || !ValidateNavigationTileData(blob, layout)) return false;
  // Carving sorts and hashes coordinates: a NaN or infinity would break the ordering it relies on.
  if (!AllFinite(header->BoundsMin, 6) ||
      !AllFinite(reinterpret_cast<const float*>(blob + layout.Vertices), 3 * int64_t{header->VertexCount}) ||
      !AllFinite(reinterpret_cast<const float*>(blob + layout.DetailVertices), 3 * int64_t{header->DetailVertexCount}))
    return false;
  view->header = header;
  view->vertices = reinterpret_cast<const float*>(blob + layout.Vertices);
  view->polygons = reinterpret_cast<const NavigationPolygon*>(blob + layout.Polygons);
  view->details = reinterpret_cast<const NavigationDetailRecord*>(blob + layout.DetailRecords);
  view->detailVertices = reinterpret_cast<const float*>(blob + layout.DetailVertices);
  view->detailTriangles = reinterpret_cast<const NavigationDetailTriangle*>(blob + layout.DetailTriangles);
  view->treeNodes =
      header->TreeNodeCount > 0 ? reinterpret_cast<const NavigationTreeNode*>(blob + layout.TreeNodes) : nullptr;
  return true;
}
