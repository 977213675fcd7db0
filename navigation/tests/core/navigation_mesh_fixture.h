// The fixture of the mesh tests: counting hooks, an initialised mesh with 8-unit tiles, and the check
// that deleting the mesh gives back every block it took.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "navigation/core/navigation_mesh.h"
#include "navigation/tests/core/navigation_test_tiles.h"

class NavigationMeshFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = CountingNavigationHooks::LiveBlocks();
    mesh_ = NavigationMesh::Create();
    ASSERT_NE(mesh_, nullptr);
    ASSERT_EQ(mesh_->Init(NavigationTestMeshSettings(8.0f)), kNavigationSuccess);
  }
  void TearDown() override {
    NavigationMesh::Delete(mesh_);
    EXPECT_EQ(CountingNavigationHooks::LiveBlocks(), baseline_);
  }

  // The references a box query reports, in order.
  std::vector<NavigationPolygonRef> Query(float x, float y, float z, float hx, float hy, float hz) {
    const float centre[3] = {x, y, z}, half[3] = {hx, hy, hz};
    RecordingPolyVisitor visitor;
    EXPECT_EQ(mesh_->CollectPolygonsInBox(centre, half, visitor), kNavigationSuccess);
    return visitor.refs;
  }

  CountingNavigationHooks hooks_;
  int64_t baseline_ = 0;
  NavigationMesh* mesh_ = nullptr;
};
