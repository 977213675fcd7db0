// The 2D query tests' fixture: the collider fixture with boxes placed at chosen depths, polygons of
// several paths and result arrays freed at the end; start overlaps are off unless a test asks.
#pragma once

#include <vector>

#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/queries/physics2d_queries.h"
#include "physics2d/queries/query_objects_2d.h"
#include "physics2d/tests/colliders/collider_2d_test_support.h"

using Path = std::vector<Float2>;

inline Path Square(float half, float cx, float cy) {
  return {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
}

class Queries2DTest : public Collider2DTest {
 protected:
  // Start overlaps are off unless a test turns them on (their default is on).
  void SetUp() override {
    Collider2DTest::SetUp();
    settings->SetCastsReportStartOverlaps(false);
  }
  static Entity* PlacedEntity(float x, float y, float z) {
    Entity* entity = NewEntity(true);
    GetTransformOfEntity(entity)->SetLocalPosition(Float3{x, y, z});
    return entity;
  }
  static BoxCollision2D* Box(float x, float y, float z = 0.0f, Float2 size = {2.0f, 2.0f}) {
    BoxCollision2D* box = AddBox(PlacedEntity(x, y, z));
    box->size = size;
    box->RebuildShapes(false, nullptr);
    return box;
  }
  static PolygonCollision2D* Polygon(const std::vector<Path>& paths) {
    auto* polygon = AddCollider<PolygonCollision2D>(NewEntity(true), kClassIdPolygonCollision2D);
    polygon->paths.SetPathCount(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      polygon->paths.SetPath(static_cast<int32_t>(i), paths[i].data(), paths[i].size());
    }
    polygon->CommitPaths();
    return polygon;
  }

  DynamicArray<CastHit2D> hits = Tagged<CastHit2D>();
  DynamicArray<CollisionComponent2D*> found = Tagged<CollisionComponent2D*>();
  void TearDown() override {
    hits.FreeStorage();
    found.FreeStorage();
    Collider2DTest::TearDown();
  }
  template <class T>
  static DynamicArray<T> Tagged() {
    DynamicArray<T> array;
    array.tag = kMemoryTagDefault;
    return array;
  }
};

inline void ExpectNear2(const Float2& actual, const Float2& expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

