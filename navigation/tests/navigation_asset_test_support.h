// The navigation data tests' fixture: the object system with the asset class, and a small asset with
// two real tiles, one terrain reference, one height mesh of two triangles under three nodes and two
// point links.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "navigation/navigation_mesh_asset.h"
#include "navigation/tests/core/navigation_test_tiles.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"

inline void RegisterNavigationTestClasses() { NavigationMeshAsset::RegisterClass(); }

inline void SetTileBytes(NavigationTileData& tile, const uint8_t* bytes, size_t n) {
  ASSERT_TRUE(AssignBytes(tile.data, bytes, bytes + n, kMemoryTagDefault));
}

// Two flat triangles making the square [x0, x0 + 1] x [z0, z0 + 1] at height y, under a root node
// and one leaf per triangle.
inline void MakeFlatSquareMesh(NavigationHeightMesh& mesh, float x0, float z0, float y) {
  const Float3 corners[4] = {{x0, y, z0}, {x0 + 1, y, z0}, {x0 + 1, y, z0 + 1}, {x0, y, z0 + 1}};
  const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(ResizeArrayElements(mesh.vertices, 4, kMemoryTagDefault));
  ASSERT_TRUE(ResizeArrayElements(mesh.indices, 6, kMemoryTagDefault));
  ASSERT_TRUE(ResizeArrayElements(mesh.nodes, 3, kMemoryTagDefault));
  std::memcpy(mesh.vertices.data, corners, sizeof corners);
  std::memcpy(mesh.indices.data, indices, sizeof indices);
  mesh.nodes.data[0] = {{x0, y, z0}, {x0 + 1, y, z0 + 1}, -3, 0};
  mesh.nodes.data[1] = {{x0, y, z0}, {x0 + 1, y, z0 + 1}, 0, 1};
  mesh.nodes.data[2] = {{x0, y, z0}, {x0 + 1, y, z0 + 1}, 1, 1};
  mesh.bounds = {{x0 + 0.5f, y, z0 + 0.5f}, {0.5f, 0.0f, 0.5f}};
}

class NavigationAssetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartObjectSystem(&RegisterNavigationTestClasses)); }
  void TearDown() override {
    for (Object* object : created_) DestroyObjectNow(object);
    created_.clear();
    StopObjectSystem();
  }

  NavigationMeshAsset* NewAsset() {
    auto* asset = static_cast<NavigationMeshAsset*>(
        CreateObjectOfType(&NavigationMeshAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (asset != nullptr) created_.push_back(asset);
    return asset;
  }
  // Destroys an asset made by NewAsset before the fixture would.
  void DestroyAsset(NavigationMeshAsset* asset) {
    for (size_t i = 0; i < created_.size(); ++i) {
      if (created_[i] == asset) created_.erase(created_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    DestroyObjectNow(asset);
  }

  // The asset of the stored-form tests.
  NavigationMeshAsset* SmallAsset() {
    NavigationMeshAsset* asset = NewAsset();
    asset->SetName("nav");
    tileA = NavigationSquareGridTile(0, 0, 4.0f, 2, true);
    tileB = NavigationSquareGridTile(1, 0, 4.0f, 1);
    EXPECT_TRUE(ResizeArrayElements(asset->tiles, 2, kMemoryTagDefault));
    SetTileBytes(asset->tiles.data[0], tileA.data(), static_cast<size_t>(tileA.size()));
    SetTileBytes(asset->tiles.data[1], tileB.data(), static_cast<size_t>(tileB.size()));
    asset->buildSettings = {{4.0f, 2.5f, 0.3f, 0.6f, 0.4f}};
    EXPECT_TRUE(ResizeArrayElements(asset->terrainReferences, 1, kMemoryTagDefault));
    asset->terrainReferences.data[0] = {{10.0f, -1.0f, 20.0f}, 77};
    EXPECT_TRUE(ResizeArrayElements(asset->heightMeshes, 1, kMemoryTagDefault));
    MakeFlatSquareMesh(asset->heightMeshes.data[0], 1.0f, 2.0f, 0.5f);
    EXPECT_TRUE(ResizeArrayElements(asset->pointLinks, 2, kMemoryTagDefault));
    asset->pointLinks.data[0] = {{0, 0, 0}, {1, 0.5f, 2}, 0.75f, 0x1234, 5, 1};
    asset->pointLinks.data[1] = {{-1, 2, 3}, {4, 5, -6}, 1.5f, 0xBEEF, 31, 0};
    return asset;
  }

  NavigationTileBlob tileA;
  NavigationTileBlob tileB;

 private:
  std::vector<Object*> created_;
};
