// The fixture of the query tests: the mesh fixture plus tiles of unit cells, a query over the mesh
// and a filter that passes flag 1 at cost 1 per unit in every area.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "navigation/core/navigation_query.h"
#include "navigation/tests/core/navigation_mesh_fixture.h"
#include "navigation/tests/core/navigation_test_tiles.h"

class NavigationQueryFixture : public NavigationMeshFixture {
 protected:
  void SetUp() override {
    NavigationMeshFixture::SetUp();
    for (float& cost : filter_.AreaCost) cost = 1.0f;
    filter_.IncludeMask = 1;
  }
  void TearDown() override {
    NavigationQuery::Delete(query_);
    query_ = nullptr;
    NavigationMeshFixture::TearDown();
  }

  // Adds a tile of unit cells in 8-cell tiles; returns the tile's reference (polygon i is ref | i).
  NavigationPolygonRef AddCells(int32_t tileX, int32_t tileY, const std::vector<NavigationTestCell>& cells,
                                const std::vector<uint32_t>& flags = {}) {
    blobs_.push_back(NavigationCellTile(tileX, tileY, 8, 1.0f, cells, flags));
    NavigationPolygonRef ref = 0;
    EXPECT_EQ(AddNavigationTestTile(*mesh_, blobs_.back(), 0, &ref), kNavigationSuccess);
    return ref;
  }
  // A strip of unit squares along x in row 0, columns first..last, skipping one column (-1: none).
  NavigationPolygonRef AddStrip(int32_t first, int32_t last, int32_t skip = -1,
                                const std::vector<uint32_t>& flags = {}) {
    std::vector<NavigationTestCell> cells;
    for (int32_t c = first; c <= last; ++c)
      if (c != skip) cells.push_back({c, 0});
    return AddCells(first / 8, 0, cells, flags);
  }
  NavigationQuery& Query(int32_t maxNodes = 256) {
    if (query_ == nullptr) query_ = NavigationQuery::Create(mesh_, maxNodes);
    EXPECT_NE(query_, nullptr);
    return *query_;
  }

  PolygonFilter filter_{};
  NavigationQuery* query_ = nullptr;
  std::deque<NavigationTileBlob> blobs_;
};
