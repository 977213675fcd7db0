/*
 * Builds navigation components and assets in memory with fixed sample values and turns them into
 * stored objects for a scene file. A tile travels as opaque bytes, so the mesh functions reverse
 * it by hand for big-endian files before copying it into the asset, while the other fields leave
 * the byte order to the store call. Components go through a small record that puts the owner in
 * front of their own settings. Entities and components take fixed offsets from the id handed in,
 * so a caller has to keep the ids behind it free.
 */
#include "tools/content/sample_navigation.h"

#include <cstring>

#include "navigation/core/navigation_tile_format.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_mesh_asset.h"
#include "navigation/navigation_obstacle.h"
#include "navigation/scene_navigation_binding.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"

// A failed ResizeArrayElements leaves just that part empty: the asset is still stored, for example
// with its tile but without the height mesh.
StoredObjectData StoreSampleNavigationAsset(int64_t localId, bool bigEndian) {
  NavigationMeshAsset asset(kMemoryTagDefault, 0);
  asset.SetName("Sample Navigation");
  NavigationTileBlob tile = NavigationSquareGridTile(0, 0, 8.0f, 4, true);
  // Byte arrays are stored as they are: a big-endian file holds the tile reversed already.
  if (bigEndian) {
    // The data swap gets the whole blob and runs while the header is still in native order; keep
    // it ahead of the header swap.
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
      // The single node spans the box of the corners, and its closing 0 and 2 fit the two
      // triangles that the six indices form. The bounds give the same box as centre 3 and half
      // size 1.
      mesh.nodes.data[0] = {{2, 0.25f, 2}, {4, 0.25f, 4}, 0, 2};
      mesh.bounds = {{3, 0.25f, 3}, {1, 0, 1}};
    }
  }
  if (ResizeArrayElements(asset.pointLinks, 1, kMemoryTagDefault)) {
    asset.pointLinks.data[0] = {{0.5f, 0, 0.5f}, {7.5f, 0, 7.5f}, 0.5f, 0, 0, 1};
  }
  return content_tools::Store(asset, kNavigationMeshAssetTypeName, kClassIdNavigationMeshAsset, localId, bigEndian);
}

void AddSampleNavMeshScene(ObjectFileWriter& writer, int64_t assetLocalId, bool bigEndian) {
  NavigationMeshAsset asset(kMemoryTagDefault, 0);
  asset.SetName(kSampleNavMeshName);
  constexpr int32_t kTileCells = 4;
  constexpr float kCellSize = 2.0f;
  if (ResizeArrayElements(asset.tiles, 2, kMemoryTagDefault)) {
    for (int32_t tileX = 0; tileX < 2; ++tileX) {
      std::vector<NavigationTestCell> cells;
      for (int32_t row = 0; row < kTileCells; ++row) {
        // Columns count across both tiles: tile 1 takes 4..7, which at 2 units a cell is x 8..16.
        // Tile 0 keeps 13 of its 16 cells, and beside the wall only row 3 (z 6..8) is left as a
        // way through.
        for (int32_t column = tileX * kTileCells; column < (tileX + 1) * kTileCells; ++column) {
          // The wall: x 6..8, z 0..6 of tile 0.
          if (tileX == 0 && column == 3 && row < 3) continue;
          cells.push_back({column, row});
        }
      }
      NavigationTileBlob tile = NavigationCellTile(tileX, 0, kTileCells, kCellSize, cells, {}, true);
      if (bigEndian) {
        SwapNavigationTileData(tile.data(), static_cast<size_t>(tile.size()));
        SwapNavigationTileHeader(tile.data());
      }
      AssignBytes(asset.tiles.data[tileX].data, tile.data(), tile.data() + tile.size(), kMemoryTagDefault);
    }
  }
  asset.buildSettings = {{8.0f, 2.0f, 0.5f, 1.0f, 0.4f}};
  writer.AddStored(content_tools::Store(asset, kNavigationMeshAssetTypeName, kClassIdNavigationMeshAsset, assetLocalId,
                                        bigEndian));
  SceneNavigationBinding binding(kMemoryTagDefault, 0);
  // The field has the global id type but gets a local id here, so this record goes through
  // StoreWithLocalReferences and not Store.
  binding.meshAsset = static_cast<GlobalObjectId>(assetLocalId);
  writer.AddStored(content_tools::StoreWithLocalReferences(binding, kSceneNavigationBindingTypeName,
                                                           kClassIdSceneNavigationBinding, assetLocalId + 1, bigEndian));
}

namespace {

// A component in its stored form: the enableable base with its owner, then the component's own
// fields as it writes them (the agent's and the obstacle's).
template <class Component>
struct ComponentSettingsRecord {
  static constexpr int16_t kTransferVersion = RecordVersion<Component>();
  EnableableComponentRecord base;
  // Borrowed, not owned: it must point at a live component when Transfer runs. The callers store
  // the record while their local component is still in scope.
  Component* settings = nullptr;
  template <class Archive>
  void Transfer(Archive& archive) {
    base.Transfer(archive);
    settings->TransferSettings(archive);
  }
};

}  // namespace

void AddSampleCrate(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  const int64_t crateId = firstId;
  const int64_t obstacleId = firstId + 2;
  // Walker starts at x 1, z 1 and the wall's free corner is at x 6, z 6, so the diagonal between
  // them runs through 3.5, 3.5.
  AddSceneEntity(writer, kSampleCrateName, crateId, {3.5f, 0.5f, 3.5f}, {}, {obstacleId}, bigEndian);
  NavigationObstacle obstacle(kMemoryTagDefault, 0);
  obstacle.SetShape(kObstacleShapeBox);
  obstacle.SetExtents({0.5f, 0.5f, 0.5f});
  obstacle.SetCarving(true);
  obstacle.SetCarveOnlyWhenStill(true);
  ComponentSettingsRecord<NavigationObstacle> record;
  record.base.owner = {0, crateId};
  record.settings = &obstacle;
  writer.AddStored(
      content_tools::Store(record, kNavigationObstacleTypeName, kClassIdNavigationObstacle, obstacleId, bigEndian));
}

void StoreSampleAgent(ObjectFileWriter& writer, int64_t ownerId, int64_t agentId, float topSpeed, float acceleration,
                      float arrivalDistance, bool bigEndian) {
  NavigationAgent agent(kMemoryTagDefault, 0);
  agent.SetRadius(0.4f);
  agent.SetTopSpeed(topSpeed);
  agent.SetAcceleration(acceleration);
  // 0 or less leaves the agent's own distance as it is, which AddSampleWalker makes use of.
  if (arrivalDistance > 0.0f) agent.SetArrivalDistance(arrivalDistance);
  ComponentSettingsRecord<NavigationAgent> record;
  record.base.owner = {0, ownerId};
  record.settings = &agent;
  writer.AddStored(content_tools::Store(record, kNavigationAgentTypeName, kClassIdNavigationAgent, agentId, bigEndian));
}

void AddSampleWalker(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  const int64_t walkerId = firstId;
  const int64_t agentId = firstId + 2;
  AddSceneEntity(writer, kSampleWalkerName, walkerId, {1.0f, 0.0f, 1.0f}, {}, {agentId}, bigEndian);
  StoreSampleAgent(writer, walkerId, agentId, 5.0f, 20.0f, 0.0f, bigEndian);
  // At z 1 the straight way from x 1 to x 13 meets the wall at x 6..8, so a path has to bend
  // through the gap at z 6..8.
  AddSceneEntity(writer, kSampleWalkerGoalName, firstId + 3, {13.0f, 0.0f, 1.0f}, {}, {}, bigEndian);
}
