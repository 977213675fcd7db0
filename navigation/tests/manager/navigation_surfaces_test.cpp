/*
 * Follows baked assets as they enter and leave the one mesh that the manager shares between
 * surfaces. A load checks the build settings, then adds tiles, height meshes and point links under
 * a new surface id, and the tests compare the counts of each before and after. Scenes reach a
 * surface through scene and asset pairs, so an asset used by several scenes is loaded once and
 * goes with its last pair. The last test swaps single tiles for carved copies, where it matters
 * who owns the tile bytes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "navigation/core/navigation_memory.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/tests/manager/navigation_manager_test_support.h"

namespace {

TEST_F(NavigationManagerTest, AssetsWithOtherSettingsAreRefusedButTheStepHeightMayDiffer) {
  ASSERT_EQ(manager->LoadAsset(GridAsset(1)), 1);
  NavigationMeshAsset* other = GridAsset(1, 4);
  // Setting 2 is among the four that must agree with the first asset's, so a shift of 0.25 is
  // enough for a refusal.
  other->buildSettings.settings[2] += 0.25f;
  ReportCapture reports;
  EXPECT_EQ(manager->LoadAsset(other), 0);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_EQ(reports.reports[0].contextObjectId, other->GetObjectId());
  EXPECT_EQ(manager->GetSurfaceCount(), 1u);
  EXPECT_EQ(TileCount(), 1);

  NavigationMeshAsset* stepOnly = GridAsset(1, 4);
  stepOnly->buildSettings.settings[4] = 0.9f;
  // Setting 4 takes no part in the comparison, so this asset joins the mesh. Its id of 2 also
  // shows that the refused load used up no id.
  EXPECT_EQ(manager->LoadAsset(stepOnly), 2);
  EXPECT_EQ(TileCount(), 2);
  EXPECT_EQ(manager->GetBuildSettings().settings[4], 0.4f);  // the first asset's settings stay
}

TEST_F(NavigationManagerTest, TwoScenesShareOneLoadAndTheLastToLeaveRemovesIt) {
  // A second asset keeps the mesh alive, so what the shared one leaves behind can be seen.
  NavigationMeshAsset* keeper = GridAsset(1, 10);
  // Only the size is cleared, so the keeper brings no point link and the counts below belong to
  // the shared asset alone.
  keeper->pointLinks.size = 0;
  manager->AddSceneData(7, keeper);
  NavigationMeshAsset* shared = GridAsset(2);
  manager->AddSceneData(1, shared);
  manager->AddSceneData(2, shared);
  // Three scene and asset pairs stand for two surfaces: the keeper with 1 tile and the shared
  // asset with 2, which makes 3 tiles. Each asset adds one height mesh.
  EXPECT_EQ(manager->GetSurfaceCount(), 2u);
  EXPECT_EQ(manager->GetSceneAssetPairCount(), 3u);
  EXPECT_EQ(TileCount(), 3);
  EXPECT_EQ(manager->GetHeightRegistry()->EntryCount(), 2u);
  EXPECT_EQ(PointLinkCount(), 1);
  // The keeper was loaded first and took id 1.
  const SurfaceId sharedId = 2;
  ASSERT_NE(manager->FindSurface(sharedId), nullptr);
  EXPECT_EQ(manager->FindSurface(sharedId)->tilePositions.size, 2u);
  EXPECT_EQ(manager->FindSurface(sharedId)->pointLinks.size, 1u);

  // Scene 2 still uses the asset, so only the pair goes and the tiles stay.
  manager->RemoveSceneData(1);
  EXPECT_EQ(manager->GetSurfaceCount(), 2u);
  EXPECT_EQ(TileCount(), 3);

  manager->RemoveSceneData(2);
  EXPECT_EQ(manager->GetSurfaceCount(), 1u);
  EXPECT_EQ(manager->FindSurface(sharedId), nullptr);
  EXPECT_EQ(TileCount(), 1);
  // A reference of 0 means that no tile is there. Both columns of the shared asset are asked for,
  // 0 and 1.
  EXPECT_EQ(manager->GetMesh()->FindTileRef(sharedId, 0, 0), 0u);
  EXPECT_EQ(manager->GetMesh()->FindTileRef(sharedId, 1, 0), 0u);
  EXPECT_EQ(manager->GetHeightRegistry()->EntryCount(), 1u);
  EXPECT_EQ(PointLinkCount(), 0);

  // A scene that never added anything leaves harmlessly; the last surface takes the mesh with it.
  manager->RemoveSceneData(99);
  manager->RemoveSceneData(7);
  EXPECT_EQ(manager->GetMesh(), nullptr);
  EXPECT_EQ(manager->GetSceneAssetPairCount(), 0u);
  // Ids start at 1 again.
  EXPECT_EQ(manager->LoadAsset(shared), 1);
}

TEST_F(NavigationManagerTest, ARefusedTileTakesTheTilesBeforeItOutAgain) {
  struct Case {
    const char* name;
    bool otherSurface;
  };
  for (const Case c : {Case{"alone", false}, Case{"beside another surface", true}}) {
    if (c.otherSurface) {
      ASSERT_NE(manager->LoadAsset(GridAsset(1, 20)), 0);
    }
    NavigationMeshAsset* asset = GridAsset(4);
    // The header lies at the start of the tile's bytes, so this changes the version of the third
    // tile only. Tiles 0 and 1 are already in the mesh when it is refused and have to come out
    // again.
    reinterpret_cast<NavigationTileHeader*>(asset->tiles.data[2].data.data)->Version = 15;
    const int32_t tilesBefore = TileCount();
    ReportCapture reports;
    EXPECT_EQ(manager->LoadAsset(asset), 0) << c.name;
    ASSERT_EQ(reports.Count(), 1u) << c.name;
    EXPECT_EQ(reports.reports[0].flags, kReportError);
    EXPECT_NE(reports.reports[0].text.find("tile 2"), std::string::npos) << reports.reports[0].text;
    if (c.otherSurface) {
      EXPECT_EQ(TileCount(), tilesBefore) << c.name;
      EXPECT_EQ(manager->GetSurfaceCount(), 1u);
    } else {
      // With no other surface to keep it, the mesh made for this load goes as well.
      EXPECT_EQ(manager->GetMesh(), nullptr) << c.name;
    }
    // Clears the other surface so that nothing carries over. After the first case there is no mesh
    // left, and the call has to cope with that.
    manager->ReleaseMesh();
  }
}

TEST_F(NavigationManagerTest, RefusedHeightMeshesAreReportedAndTheSurfaceStays) {
  NavigationMeshAsset* asset = GridAsset(1);
  asset->heightMeshes.data[0].indices.data[0] = 99;  // outside the four vertices
  ReportCapture reports;
  // A refused height mesh does not fail the load, unlike a refused tile: the id is valid and the
  // tile stays.
  EXPECT_EQ(manager->LoadAsset(asset), 1);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_EQ(manager->GetHeightRegistry()->EntryCount(), 0u);
  EXPECT_EQ(TileCount(), 1);
}

TEST_F(NavigationManagerTest, DestroyingALoadedAssetUnloadsItFirst) {
  NavigationMeshAsset* asset = GridAsset(2);
  manager->AddSceneData(3, asset);
  ASSERT_NE(manager->GetMesh(), nullptr);
  // Scene 3 never gave the asset up, so the destruction itself has to drop both the pair and the
  // surface; otherwise the mesh would go on using tile bytes that the asset owned.
  DestroyAsset(asset);
  EXPECT_EQ(manager->GetMesh(), nullptr);
  EXPECT_EQ(manager->GetSceneAssetPairCount(), 0u);
}

TEST_F(NavigationManagerTest, CarvedTilesAreSwappedInAndTheBakedOnesRestored) {
  NavigationMeshAsset* asset = GridAsset(2);
  // An empty element is skipped by the load, by the look-up and by the bounds.
  ASSERT_TRUE(ResizeArrayElements(asset->tiles, 3, kMemoryTagDefault));
  const SurfaceId id = manager->LoadAsset(asset);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(manager->FindSurface(id)->tilePositions.size, 2u);
  // The look-up goes by surface, column and row and returns the asset's own element, not a copy,
  // which the address shows.
  const NavigationTileData* baked = manager->FindBakedTile(id, 1, 0);
  ASSERT_EQ(baked, &asset->tiles.data[1]);
  EXPECT_EQ(manager->FindBakedTile(id, 2, 0), nullptr);
  EXPECT_EQ(manager->FindBakedTile(id + 1, 1, 0), nullptr);

  DynamicArray<BakedTileBounds> bounds;
  bounds.tag = kMemoryTagDefault;
  ASSERT_TRUE(manager->CollectBakedTileBounds(bounds));
  ASSERT_EQ(bounds.size, 2u);
  EXPECT_EQ(bounds.data[1].tileX, 1);
  EXPECT_EQ(bounds.data[1].surface, id);
  // Tiles are 8 wide, so column 1 spans 8 to 16.
  EXPECT_EQ(bounds.data[1].boundsMin[0], 8.0f);
  EXPECT_EQ(bounds.data[1].boundsMax[0], 16.0f);
  bounds.FreeStorage();

  NavigationMesh* mesh = manager->GetMesh();
  // The reference is looked up anew on each call, because every swap puts another tile at this
  // position.
  auto tileData = [&] { return mesh->TileFromRef(mesh->FindTileRef(id, 1, 0))->Data; };
  // Restoring what is in place changes nothing.
  manager->RestoreBakedTile(id, 1, 0);
  EXPECT_EQ(tileData(), baked->data.data);
  EXPECT_EQ(TileCount(), 2);

  // A carved copy goes in (the mesh owns it) and the baked tile comes back (the copy freed).
  manager->RemoveTileAt(id, 1, 0);
  EXPECT_EQ(mesh->FindTileRef(id, 1, 0), 0u);
  // The mesh frees this block later, so it has to come from the navigation allocator. The equal
  // pointers below show that the mesh uses the block itself and not a copy.
  auto* carved = static_cast<uint8_t*>(NavigationAllocate(baked->data.size));
  ASSERT_NE(carved, nullptr);
  std::memcpy(carved, baked->data.data, baked->data.size);
  manager->AddCarvedTile(carved, static_cast<int32_t>(baked->data.size), id);
  EXPECT_EQ(tileData(), carved);
  manager->RestoreBakedTile(id, 1, 0);
  EXPECT_EQ(tileData(), baked->data.data);

  // A carved blob the mesh refuses is freed at once (the leak check sees it).
  auto* junk = static_cast<uint8_t*>(NavigationAllocate(64));
  ASSERT_NE(junk, nullptr);
  std::memset(junk, 0, 64);
  // The zeroed header gets the blob refused. The call takes ownership even then, so the pointer
  // must not be used or freed here afterwards.
  manager->AddCarvedTile(junk, 64, id);
  EXPECT_EQ(TileCount(), 2);
}

}  // namespace
