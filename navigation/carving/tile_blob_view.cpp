#include "navigation/carving/tile_blob_view.h"

bool ParseTileBlob(const uint8_t* blob, size_t size, TileBlobView* view) {
  *view = TileBlobView{};
  if (blob == nullptr || size < sizeof(NavigationTileHeader)) return false;
  const auto* header = reinterpret_cast<const NavigationTileHeader*>(blob);
  if (header->Magic != kNavigationTileMagic || header->Version != kNavigationTileVersion) return false;
  const NavigationTileLayout layout = ComputeNavigationTileLayout(*header);
  if (!layout.Valid || layout.TotalSize != size || !ValidateNavigationTileData(blob, layout)) return false;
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
