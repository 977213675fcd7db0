// The manager tests' fixture: the object system with the navigation classes (whose scene binding
// makes the manager at class start-up), and assets of square-grid tiles in a row.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_module.h"
#include "navigation/tests/navigation_asset_test_support.h"

// The sample's build settings: tile size 8, vertical extent 2, snap radius 0.5, snap height 1, step 0.4.
inline NavigationBuildSettings NavigationTestBuildSettings() { return {{8.0f, 2.0f, 0.5f, 1.0f, 0.4f}}; }

class NavigationManagerTest : public NavigationAssetTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartObjectSystem(&RegisterNavigationClasses));
    manager = GetNavigationManager();
    ASSERT_NE(manager, nullptr);
  }

  // An asset of count tiles of 2 x 2 squares at columns first .. first + count - 1, one point link
  // across the first tile and one flat height mesh.
  NavigationMeshAsset* GridAsset(int32_t count, int32_t first = 0) {
    NavigationMeshAsset* asset = NewAsset();
    asset->SetName("grid");
    asset->buildSettings = NavigationTestBuildSettings();
    EXPECT_TRUE(ResizeArrayElements(asset->tiles, static_cast<size_t>(count), kMemoryTagDefault));
    for (int32_t i = 0; i < count; ++i) {
      const NavigationTileBlob blob = NavigationSquareGridTile(first + i, 0, 8.0f, 2);
      SetTileBytes(asset->tiles.data[i], blob.data(), static_cast<size_t>(blob.size()));
    }
    EXPECT_TRUE(ResizeArrayElements(asset->heightMeshes, 1, kMemoryTagDefault));
    MakeFlatSquareMesh(asset->heightMeshes.data[0], first * 8.0f + 1.0f, 1.0f, 0.25f);
    EXPECT_TRUE(ResizeArrayElements(asset->pointLinks, 1, kMemoryTagDefault));
    const float x = first * 8.0f;
    asset->pointLinks.data[0] = {{x + 1.0f, 0, 1.0f}, {x + 7.0f, 0, 7.0f}, 0.5f, 3, 2, 1};
    return asset;
  }

  int32_t TileCount() const { return manager->GetMesh() != nullptr ? manager->GetMesh()->TileCount : 0; }

  // The point links in the mesh's active list.
  int32_t PointLinkCount() const {
    const NavigationMesh* mesh = manager->GetMesh();
    int32_t count = 0;
    for (int32_t i = mesh != nullptr ? mesh->ActivePointLinks : -1; i != -1; i = mesh->PointLinks[i].Next) ++count;
    return count;
  }

  NavigationManager* manager = nullptr;
};
