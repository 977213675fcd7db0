/*
 * Checks how a position and a direction become a cache key, and how the cache stores one plane
 * under each key. The position is reduced to three integer cell coordinates, these are hashed, and
 * a small code for the dominant axis and its sign is XORed into the hash. Insert and Find both
 * take the cell size, so a lookup matches only if it leads to the same cell and direction.
 */
#include "foundation/containers/spatial_plane_cache.h"

#include <gtest/gtest.h>

#include "foundation/hashes/murmur_hash.h"

TEST(SpatialPlaneCacheTest, KeysShareTheCellAndDifferByDirection) {
  // Same cell, same dominant axis and sign: same key.
  EXPECT_EQ(ComputeCellDirectionKey({0.2f, 0.3f, 0.4f}, {1, 0.5f, 0}, 1.0f),
            ComputeCellDirectionKey({0.9f, 1.9f, 0.1f}, {3, -2, 1}, 1.0f));
  uint64_t plusX = ComputeCellDirectionKey({0.5f, 0.5f, 0.5f}, {1, 0, 0}, 1.0f);
  uint64_t minusX = ComputeCellDirectionKey({0.5f, 0.5f, 0.5f}, {-1, 0, 0}, 1.0f);
  // The sign of the dominant axis sits in bit 0, so opposite directions in one cell have
  // neighbouring keys.
  EXPECT_EQ(plusX ^ minusX, 1u);  // only the lowest bit
  EXPECT_EQ(plusX >> 32, ComputeCellDirectionKey({0.5f, 0.5f, 0.5f}, {0, 0, -1}, 1.0f) >> 32);
  // |dx| = |dy| > |dz| takes the x axis.
  EXPECT_EQ(ComputeCellDirectionKey({0, 0, 0}, {1, 1, 0}, 1.0f), ComputeCellDirectionKey({0, 0, 0}, {1, 0, 0}, 1.0f));

  // With size 1 a cell is 2 high: y = 3.0 gives 3.0 / 2 = 1.5, cell 1, while x = -0.5 rounds down
  // to -1 and not to 0.
  SpatialCell cell = CellOfPosition({-0.5f, 3.0f, 2.5f}, 1.0f);
  EXPECT_EQ(cell.x, -1);  // toward minus infinity
  EXPECT_EQ(cell.y, 1);   // cells are twice as tall
  EXPECT_EQ(cell.z, 2);
  // Coordinates beyond the int32 range are clamped to its ends, and NaN becomes cell 0.
  SpatialCell far = CellOfPosition({1e30f, -1e30f, NAN}, 1.0f);
  EXPECT_EQ(far.x, INT32_MAX);
  EXPECT_EQ(far.y, INT32_MIN);
  EXPECT_EQ(far.z, 0);

  int32_t words[3] = {-1, 1, 2};
  uint64_t expected = MurmurHash64A(words, 12, kSpatialCellHashSeed) ^ 3u;  // -y
  EXPECT_EQ(ComputeCellDirectionKey({-0.5f, 3.0f, 2.5f}, {0, -1, 0}, 1.0f), expected);
}

TEST(SpatialPlaneCacheTest, InsertOverwritesFindCopiesOutAndResetEmpties) {
  SpatialPlaneCache cache;
  Float3 point, normal;
  uint32_t a = 0, b = 0;
  EXPECT_FALSE(cache.Find({0, 0, 0}, {0, 1, 0}, point, normal, a, b, 1.0f));
  ASSERT_TRUE(cache.Insert({0.1f, 0.1f, 0.1f}, {0, 1, 0}, {1, 2, 3}, {0, 1, 0}, 7, 8, 1.0f));
  ASSERT_TRUE(cache.Insert({0.2f, 0.2f, 0.2f}, {0, 1, 0}, {4, 5, 6}, {0, 0, 1}, 9, 10, 1.0f));  // same key
  EXPECT_EQ(cache.GetSize(), 1u);
  ASSERT_TRUE(cache.Find({0.9f, 0.9f, 0.9f}, {0.1f, 2.0f, 0.3f}, point, normal, a, b, 1.0f));
  EXPECT_EQ(point.x, 4.0f);
  EXPECT_EQ(normal.z, 1.0f);
  EXPECT_EQ(a, 9u);
  EXPECT_EQ(b, 10u);
  EXPECT_FALSE(cache.Find({0.5f, 0.5f, 0.5f}, {0, -1, 0}, point, normal, a, b, 1.0f));  // other direction

  // The 1000 x positions give 1000 new keys. The one at x = 0 shares its cell with the plane
  // stored above but has another direction, hence 1001 in all.
  for (int i = 0; i < 1000; ++i) cache.Insert({i * 1.0f, 0, 0}, {1, 0, 0}, {}, {}, i, 0, 1.0f);
  EXPECT_EQ(cache.GetSize(), 1001u);
  cache.Reset();
  EXPECT_EQ(cache.GetSize(), 0u);
  EXPECT_FALSE(cache.Find({0.1f, 0.1f, 0.1f}, {0, 1, 0}, point, normal, a, b, 1.0f));
  EXPECT_TRUE(cache.Insert({0.1f, 0.1f, 0.1f}, {0, 1, 0}, {}, {}, 1, 2, 1.0f));
}
