#include "tools/content/sample_navigation.h"

#include <cstring>

#include "navigation/core/navigation_tile_format.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "tools/content/stored_record.h"

StoredObjectData StoreSampleNavigationAsset(int64_t localId, bool bigEndian) {
  NavigationMeshAsset asset(kMemoryTagDefault, 0);
  asset.SetName("Sample Navigation");
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 4, true);
  // Byte arrays are stored as they are: a big-endian file holds the tile reversed already.
  if (bigEndian) {
    SwapNavigationTileData(tile.data(), static_cast<size_t>(tile.size()));
    SwapNavigationTileHeader(tile.data());
  }
  if (ResizeArrayElements(asset.tiles, 1, kMemoryTagDefault)) {
    AssignBytes(asset.tiles.data[0].data, tile.data(), tile.data() + tile.size(), kMemoryTagDefault);
  }
  asset.buildSettings = {{8.0f, 2.0f, 0.5f, 1.0f, 0.4f}};
  if (ResizeArrayElements(asset.heightMeshes, 1, kMemoryTagDefault)) {
    NavigationHeightMesh& mesh = asset.heightMeshes.data[0];
    const Float3 corners[4] = {{2, 0.25f, 2}, {4, 0.25f, 2}, {4, 0.25f, 4}, {2, 0.25f, 4}};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    if (ResizeArrayElements(mesh.vertices, 4, kMemoryTagDefault) && ResizeArrayElements(mesh.indices, 6, kMemoryTagDefault) &&
        ResizeArrayElements(mesh.nodes, 1, kMemoryTagDefault)) {
      std::memcpy(mesh.vertices.data, corners, sizeof corners);
      std::memcpy(mesh.indices.data, indices, sizeof indices);
      mesh.nodes.data[0] = {{2, 0.25f, 2}, {4, 0.25f, 4}, 0, 2};
      mesh.bounds = {{3, 0.25f, 3}, {1, 0, 1}};
    }
  }
  if (ResizeArrayElements(asset.pointLinks, 1, kMemoryTagDefault)) {
    asset.pointLinks.data[0] = {{0.5f, 0, 0.5f}, {7.5f, 0, 7.5f}, 0.5f, 0, 0, 1};
  }
  return content_tools::Store(asset, kNavigationMeshAssetTypeName, kClassIdNavigationMeshAsset, localId, bigEndian);
}
