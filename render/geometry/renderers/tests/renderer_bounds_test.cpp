// The renderer bounds answers: none without a renderer or with a zero box, else the cached local
// bounds and the record's box taken into world space.
#include <gtest/gtest.h>

#include <cmath>

#include "render/geometry/renderers/renderer_bounds.h"

namespace {

// The test's "entities" are the boxes their renderer answers; null has no renderer.
bool LocalOf(Entity* entity, AABB* bounds) {
  if (entity == nullptr) return false;
  *bounds = *reinterpret_cast<const AABB*>(entity);
  return true;
}
bool WorldBoxOf(Entity* entity, AABB* box, Matrix44* boxToWorld) {
  if (!LocalOf(entity, box)) return false;
  boxToWorld->SetTranslate({0, 5, 0});
  boxToWorld->Scale({2, 2, 2});
  return true;
}
Entity* EntityOf(AABB& box) { return reinterpret_cast<Entity*>(&box); }

TEST(RendererBounds, WithoutARendererOrWithAZeroBoxTheAnswerIsTheZeroBoxAndFalse) {
  AABB box = {{1, 0, 0}, {1, 1, 1}};
  AABB out = {{9, 9, 9}, {9, 9, 9}};
  // No renderer component installed yet: every entity is without one.
  EXPECT_FALSE(GetRendererLocalBounds(EntityOf(box), &out));
  EXPECT_EQ(out.center.x, 0.0f);
  EXPECT_EQ(out.extent.y, 0.0f);

  SetRendererBoundsHooks(&LocalOf, &WorldBoxOf);
  ASSERT_TRUE(GetRendererLocalBounds(EntityOf(box), &out));
  EXPECT_EQ(out.center.x, 1.0f);
  ASSERT_TRUE(GetRendererWorldAABB(EntityOf(box), &out));
  EXPECT_FLOAT_EQ(out.center.x, 2.0f);
  EXPECT_FLOAT_EQ(out.center.y, 5.0f);
  EXPECT_FLOAT_EQ(out.extent.z, 2.0f);

  AABB flat = {{3, 3, 3}, {0, 0, 0}};
  EXPECT_FALSE(GetRendererLocalBounds(EntityOf(flat), &out));
  EXPECT_EQ(out.center.x, 0.0f);
  EXPECT_FALSE(GetRendererWorldAABB(EntityOf(flat), &out));
  EXPECT_EQ(GetRendererLocalBounds(EntityOf(flat)).center.x, 0.0f);
  // A NaN extent is not the zero extent.
  AABB odd = {{0, 0, 0}, {0, std::nanf(""), 0}};
  EXPECT_TRUE(GetRendererLocalBounds(EntityOf(odd), &out));
  EXPECT_FALSE(GetRendererLocalBounds(nullptr, &out));
  SetRendererBoundsHooks(nullptr, nullptr);
}

}  // namespace
