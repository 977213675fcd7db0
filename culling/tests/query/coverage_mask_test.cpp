/*
 * Exercises the coverage mask code on a 64 by 64 pixel screen: the pool that hands out mask
 * storage, growth and merging of masks, rasterizing a projected quadrilateral through a source
 * mask, and the depth raster written under a mask. A mask is a rectangle of 32-bit words plus a
 * pointer into its pool, so each test makes a pool first and grows its masks from it. Expected
 * results come from separate simple models: a bit per pixel, a byte array per mask, a double
 * precision inside test and copies of the raster. The random tests use fixed generator seeds and
 * count the cases they reach, so that they cannot pass on empty input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "culling/query/masks/connection_raster.h"
#include "culling/query/masks/coverage_mask.h"

namespace {

// Masks keep raw pointers into the pool's units, so the returned owner has to outlive the masks
// grown from it. Reset runs before the first allocation.
std::unique_ptr<CoverageMaskPool> MakePool() {
  auto pool = std::make_unique<CoverageMaskPool>();
  pool->Reset();
  return pool;
}

// A bit per pixel, independent of the word layout.
bool MaskPixel(const CoverageMask& mask, int32_t x, int32_t y) {
  // A word covers 8 by 4 pixels, and words are stored row by row relative to the mask's own
  // rectangle. The pixel must lie inside that rectangle, because nothing here checks the index.
  const int32_t wc = x / 8, wr = y / 4;
  const uint32_t word = mask.bits[(wr - mask.rect.y0) * (mask.rect.x1 - mask.rect.x0) + wc - mask.rect.x0];
  const int32_t column = x % 8, row = y % 4;
  // The low 16 bits hold the left 4x4 block and the high 16 bits the right one, four bits to a
  // row. Pixel (13, 6) has column 5 and row 2 in its word, which gives bit 16 + 8 + 1 = 25.
  const int32_t bit = (column < 4 ? 0 : 16) + row * 4 + column % 4;
  return (word >> bit & 1u) != 0;
}

// Uses the same word and bit arithmetic as MaskPixel, so the two must change together. It writes
// straight through mask.bits and must not be used on a mask that points at the pool's shared full
// mask.
void SetMaskPixel(CoverageMask& mask, int32_t x, int32_t y) {
  const int32_t wc = x / 8, wr = y / 4;
  const int32_t column = x % 8, row = y % 4;
  mask.bits[(wr - mask.rect.y0) * (mask.rect.x1 - mask.rect.x0) + wc - mask.rect.x0] |=
      1u << ((column < 4 ? 0 : 16) + row * 4 + column % 4);
}

TEST(CoverageMaskPoolTest, FullScreenSizeAndAllocationPlaces) {
  const CoverageWordRect full = CoverageWordRectOf(CoveragePixelRect{0, 0, 64, 64});
  EXPECT_EQ(full.x1 - full.x0, 8);
  EXPECT_EQ(full.y1 - full.y0, 16);
  EXPECT_EQ(CoverageWordCount(full) * 4, 512);
  // 128 words fill 16 units, so a unit holds 8 words, or 32 bytes.
  EXPECT_EQ(CoverageUnitsFor(CoverageWordCount(full)), 16);

  auto pool = MakePool();
  // Transient blocks are taken downwards from the top end and the others upwards from unit 0, so
  // the free gap lies between lowMark and top.
  uint32_t* transient = pool->Allocate(3, true);
  EXPECT_EQ(transient, pool->units[kCoveragePoolUnits - 3]);
  EXPECT_EQ(pool->top, kCoveragePoolUnits - 3);
  uint32_t* first = pool->Allocate(2, false);
  uint32_t* second = pool->Allocate(1, false);
  EXPECT_EQ(first, pool->units[0]);
  EXPECT_EQ(second, pool->units[2]);
  EXPECT_EQ(pool->lowMark, 3);
  pool->Free(first, 2);  // a hole below the low mark
  EXPECT_EQ(pool->lowMark, 3);
  pool->Free(second, 1);  // ends at the low mark: the mark drops past it
  // The mark falls from 3 to 2 and no further, although units 0 and 1 are free as well: Free does
  // not walk on through the earlier hole.
  EXPECT_EQ(pool->lowMark, 2);
  pool->Free(transient, 3);  // transient: ignored
  EXPECT_EQ(pool->top, kCoveragePoolUnits - 3);
  pool->ResetTransient();
  EXPECT_EQ(pool->top, kCoveragePoolUnits);
  // The free units below the mark are taken back before the next allocation.
  EXPECT_EQ(pool->Allocate(1, false), pool->units[0]);

  // With the gap used up, a request is served first fit from a hole.
  auto holes = MakePool();
  uint32_t* a = holes->Allocate(4, false);
  uint32_t* b = holes->Allocate(4, false);
  // Units 0 to 7 are taken, so this request uses up exactly the rest and closes the gap between
  // the two ends.
  ASSERT_NE(holes->Allocate(kCoveragePoolUnits - 8, true), nullptr);
  holes->Free(a, 4);
  // Even a transient request is served from the hole at units 0 to 3 once the gap is gone. It
  // leaves one free unit, so the request for two that follows gets null.
  EXPECT_EQ(holes->Allocate(3, true), holes->units[0]);
  EXPECT_EQ(holes->Allocate(2, false), nullptr);
  EXPECT_NE(b, nullptr);
}

TEST(CoverageMaskTest, GrowInsideKeepsEverythingAndExhaustionFallsBackToFullMask) {
  auto pool = MakePool();
  CoverageMask mask{};
  // Word rectangles are given as x0, x1, y0, y1 with exclusive ends: this one is 3 words wide and
  // 4 high, 12 words in all.
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &mask, CoverageWordRect{1, 4, 2, 6}, false));
  mask.bits[5] = 0x12345678u;
  uint32_t* bits = mask.bits;
  // The requested rectangle lies inside the present one, so the storage, the rectangle and the
  // contents must stay as they are; Grow never shrinks a mask.
  EXPECT_TRUE(CoverageMask::Grow(pool.get(), &mask, CoverageWordRect{2, 3, 3, 5}, false));
  EXPECT_EQ(mask.bits, bits);
  EXPECT_EQ(mask.rect.x0, 1);
  EXPECT_EQ(mask.rect.y1, 6);
  EXPECT_EQ(mask.bits[5], 0x12345678u);

  // No transient block is out, so everything above the low mark is the whole gap, and this takes
  // it.
  ASSERT_NE(pool->Allocate(kCoveragePoolUnits - pool->lowMark, false), nullptr);
  // Growing to the full screen needs 16 units and none can be had. Grow then returns false and
  // points the mask at the shared full mask, so a lack of memory can only make more pixels count
  // as covered.
  EXPECT_FALSE(CoverageMask::Grow(pool.get(), &mask, CoverageWordRect{0, 8, 0, 16}, false));
  EXPECT_EQ(mask.bits, pool->fullMask);
  // The full mask stays, and reads as every pixel covered.
  EXPECT_TRUE(CoverageMask::AnyInRect(mask, CoveragePixelRect{63, 63, 64, 64}));
  // A mask that already uses the full mask must not be moved back to storage of its own, nor have
  // the shared words treated as a block to free.
  CoverageMask narrow{CoverageWordRect{2, 3, 2, 3}, pool->fullMask};
  EXPECT_FALSE(CoverageMask::Grow(pool.get(), &narrow, CoverageWordRect{0, 1, 0, 1}, false));
  EXPECT_EQ(narrow.bits, pool->fullMask);
  // The failed growth gave its old block back; take it, and nothing is left.
  ASSERT_NE(pool->Allocate(CoverageUnitsFor(12), false), nullptr);
  CoverageMask fresh{};
  EXPECT_FALSE(CoverageMask::Create(pool.get(), &fresh, CoverageWordRect{0, 1, 0, 1}, true));
  EXPECT_EQ(fresh.bits, pool->fullMask);
}

// The two ends are drawn inclusively, put in order, and the upper one raised by one, so the
// rectangle is never empty. Draws of 5 and 2 for x give words 2 up to, but not including, 6.
CoverageWordRect RandomRect(std::mt19937& random) {
  std::uniform_int_distribution<int> x(0, 7), y(0, 15);
  int x0 = x(random), x1 = x(random), y0 = y(random), y1 = y(random);
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  return CoverageWordRect{static_cast<uint8_t>(x0), static_cast<uint8_t>(x1 + 1), static_cast<uint8_t>(y0),
                          static_cast<uint8_t>(y1 + 1)};
}

TEST(CoverageMaskTest, RandomGrowthKeepsOldBitsAndZeroesNewOnes) {
  std::mt19937 random(1234);
  int moved = 0, inPlace = 0;
  for (int round = 0; round < 200; ++round) {
    auto pool = MakePool();
    constexpr int kMasks = 6;
    CoverageMask masks[kMasks] = {};
    // One byte per screen pixel for each mask, indexed by screen position, so the model does not
    // change when a mask's rectangle grows.
    std::vector<std::vector<uint8_t>> models(kMasks, std::vector<uint8_t>(64 * 64, 0));
    for (int step = 0; step < 24; ++step) {
      const int which = static_cast<int>(random() % kMasks);
      // Mask 0 alone may ask for transient storage, and it can switch between the two kinds from
      // step to step. The random draw comes first in the condition, so it is consumed whichever
      // mask was picked.
      const bool transient = (random() & 1u) != 0 && which == 0;
      CoverageMask& mask = masks[which];
      const uint32_t* before = mask.bits;
      const CoverageWordRect rect = RandomRect(random);
      const bool grown = CoverageMask::Grow(pool.get(), &mask, rect, transient);
      // This has to stop the test: after a failed growth the mask would point at the shared full
      // mask, and the bits set below would be written into it.
      ASSERT_TRUE(grown);
      // The first growth of a mask has no earlier storage and counts as neither moved nor in
      // place.
      if (before != nullptr) (mask.bits == before ? inPlace : moved)++;
      // Set some random bits inside the rectangle.
      for (int k = 0; k < 6; ++k) {
        // The range is taken from the mask's rectangle after growth, which also spans what it
        // covered before and can be larger than the one just requested.
        const int x = mask.rect.x0 * 8 + static_cast<int>(random() % ((mask.rect.x1 - mask.rect.x0) * 8));
        const int y = mask.rect.y0 * 4 + static_cast<int>(random() % ((mask.rect.y1 - mask.rect.y0) * 4));
        SetMaskPixel(mask, x, y);
        models[which][y * 64 + x] = 1;
      }
      // Checking the other masks too, not just the one that grew, shows a growth that writes over
      // a neighbour's block. Pixels the model has at zero show words that were not cleared when
      // storage was reused.
      for (int m = 0; m < kMasks; ++m) {
        if (masks[m].bits == nullptr) continue;
        for (int y = masks[m].rect.y0 * 4; y < masks[m].rect.y1 * 4; ++y) {
          for (int x = masks[m].rect.x0 * 8; x < masks[m].rect.x1 * 8; ++x) {
            ASSERT_EQ(MaskPixel(masks[m], x, y), models[m][y * 64 + x] != 0) << "mask " << m << " pixel " << x << "," << y;
          }
        }
      }
    }
  }
  // Both ways of growing must have occurred, or the comparison above would have left one of them
  // untested.
  EXPECT_GT(moved, 0);
  EXPECT_GT(inPlace, 0);
}

TEST(CoverageMaskTest, MergeAndAnyInRect) {
  auto pool = MakePool();
  CoverageMask target{}, source{};
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &target, CoverageWordRect{0, 4, 0, 4}, false));
  // The source lies inside the target but has shorter rows, so word indices differ: pixel (13, 6)
  // is in word 0 of the source and word 1 * 4 + 1 = 5 of the target.
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &source, CoverageWordRect{1, 3, 1, 3}, false));
  SetMaskPixel(source, 13, 6);
  // Merge reports whether it set a bit that was clear before, so repeating the same merge returns
  // false.
  EXPECT_TRUE(CoverageMask::Merge(&target, source));
  EXPECT_FALSE(CoverageMask::Merge(&target, source));
  EXPECT_TRUE(MaskPixel(target, 13, 6));
  struct Case {
    // Pixel rectangles are ordered x0, y0, x1, y1, unlike word rectangles, and their ends are
    // exclusive. The misses below stop just beside pixel (13, 6), some within its own word, so
    // testing whole words would not be enough.
    CoveragePixelRect rect;
    bool hit;
  } cases[] = {{{13, 6, 14, 7}, true}, {{0, 0, 32, 16}, true}, {{14, 0, 32, 16}, false},
               {{0, 7, 32, 16}, false}, {{0, 0, 13, 16}, false}, {{12, 5, 16, 7}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(CoverageMask::AnyInRect(target, c.rect), c.hit) << c.rect.x0 << "," << c.rect.y0;
  }
}

// Maps 64 pixels onto -1 to 1: pixel 0 has its centre at -0.984375 and pixel 63 at 0.984375.
float Centre(int i) { return (static_cast<float>(i) + 0.5f) / 32.0f - 1.0f; }

// A plain point-in-convex-quadrilateral test (inclusive) in double precision.
bool InsideQuad(const double (*q)[2], double x, double y) {
  // A point is outside only if it lies left of one edge and right of another, so either winding
  // works. A zero cross product sets neither flag, which makes points on an edge count as inside.
  bool negative = false, positive = false;
  for (int i = 0; i < 4; ++i) {
    const double* p = q[i];
    const double* n = q[(i + 1) & 3];
    const double cross = (n[0] - p[0]) * (y - p[1]) - (n[1] - p[1]) * (x - p[0]);
    negative |= cross < 0.0;
    positive |= cross > 0.0;
  }
  return !(negative && positive);
}

TEST(ConnectionRasterTest, CoveringProjectionCopiesTheSource) {
  auto pool = MakePool();
  CoverageMask source{}, target{};
  // Words 1 to 5 by 2 to 11 are pixels 8 to 47 both ways, exactly the pixel rectangle passed
  // below, so no source bit is clipped away.
  const CoverageWordRect rect{1, 6, 2, 12};
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &source, rect, false));
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &target, rect, false));
  std::mt19937 random(7);
  for (int i = 0; i < CoverageWordCount(rect); ++i) source.bits[i] = static_cast<uint32_t>(random());
  const float corners[4][3] = {{-3, -3, 1}, {3, -3, 1}, {3, 3, 1}, {-3, 3, 1}};
  ConnectionEdges edges;
  ASSERT_TRUE(ConnectionEdgesFromClipCorners(corners, &edges));
  for (ConnectionRasterStrategy strategy : {ConnectionRasterStrategy::kPixels, ConnectionRasterStrategy::kBlocks,
                                            ConnectionRasterStrategy::kTiles, ConnectionRasterStrategy::kBySize}) {
    std::memset(target.bits, 0, static_cast<size_t>(CoverageWordCount(rect)) * 4);
    EXPECT_TRUE(RasterizeConnection(&target, CoveragePixelRect{8, 8, 48, 48}, edges, source, strategy));
    EXPECT_EQ(std::memcmp(target.bits, source.bits, static_cast<size_t>(CoverageWordCount(rect)) * 4), 0);
    // With the target already holding the source's bits nothing new is set, and the result must be
    // false.
    EXPECT_FALSE(RasterizeConnection(&target, CoveragePixelRect{8, 8, 48, 48}, edges, source, strategy));
  }
}

TEST(ConnectionRasterTest, StrategiesAgreeAndCoverEveryInsideCentre) {
  auto pool = MakePool();
  // With every source bit set, the source hides nothing and the result depends on the
  // quadrilateral and the rectangle alone.
  CoverageMask full{{0, 8, 0, 16}, pool->fullMask};
  CoverageMask targets[3] = {};
  for (CoverageMask& t : targets) ASSERT_TRUE(CoverageMask::Grow(pool.get(), &t, CoverageWordRect{0, 8, 0, 16}, false));
  std::mt19937 random(99);
  std::uniform_real_distribution<double> unit(-1.2, 1.2), weight(0.3, 3.0);
  const int sizes[][2] = {{2, 2}, {4, 5}, {10, 10}};  // 4, 20 and 100 blocks
  int covered = 0;
  for (int round = 0; round < 1000; ++round) {
    const int* size = sizes[round % 3];
    // The screen is 16 blocks of 4 pixels across, so 17 minus the size keeps the last block on it:
    // a size of 10 allows starts 0 to 6.
    const int bx0 = static_cast<int>(random() % (17 - size[0]));
    const int by0 = static_cast<int>(random() % (17 - size[1]));
    // Random rectangle edges inside its blocks, so partial first and last blocks occur.
    const CoveragePixelRect rect{bx0 * 4 + static_cast<int>(random() % 4), by0 * 4 + static_cast<int>(random() % 4),
                                 (bx0 + size[0]) * 4 - static_cast<int>(random() % 4),
                                 (by0 + size[1]) * 4 - static_cast<int>(random() % 4)};
    // A convex quadrilateral: four points around a centre at increasing angles.
    const double cx = unit(random), cy = unit(random);
    double angles[4];
    for (double& a : angles) a = std::uniform_real_distribution<double>(0.0, 6.283185307179586)(random);
    std::sort(angles, angles + 4);
    double quad[4][2];
    float corners[4][3];
    // Walking the sorted angles backwards gives the opposite winding, so both orientations are
    // covered.
    const bool reversed = (random() & 1u) != 0;
    for (int i = 0; i < 4; ++i) {
      const double radius = std::uniform_real_distribution<double>(0.05, 1.5)(random);
      const int k = reversed ? 3 - i : i;
      quad[i][0] = cx + radius * std::cos(angles[k]);
      quad[i][1] = cy + radius * std::sin(angles[k]);
    }
    // Points on a circle-like fan can still make a concave outline: keep only convex ones.
    bool convexNeg = false, convexPos = false;
    for (int i = 0; i < 4; ++i) {
      const double* a = quad[i];
      const double* b = quad[(i + 1) & 3];
      const double* c = quad[(i + 2) & 3];
      const double cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
      convexNeg |= cross < 0.0;
      convexPos |= cross > 0.0;
    }
    if (convexNeg && convexPos) continue;
    for (int i = 0; i < 4; ++i) {
      // The corners are homogeneous: x and y are multiplied by w so that dividing by the third
      // component gives the quadrilateral back. An x of 0.5 with w = 2 is passed as 1.
      const double w = weight(random);
      corners[i][0] = static_cast<float>(quad[i][0] * w);
      corners[i][1] = static_cast<float>(quad[i][1] * w);
      corners[i][2] = static_cast<float>(w);
    }
    ConnectionEdges edges;
    ASSERT_TRUE(ConnectionEdgesFromClipCorners(corners, &edges));
    const ConnectionRasterStrategy strategies[3] = {ConnectionRasterStrategy::kPixels, ConnectionRasterStrategy::kBlocks,
                                                    ConnectionRasterStrategy::kTiles};
    for (int s = 0; s < 3; ++s) {
      std::memset(targets[s].bits, 0, kCoverageFullMaskWords * 4);
      RasterizeConnection(&targets[s], rect, edges, full, strategies[s]);
    }
    // The strategies must agree bit for bit, which is why checking the first target alone against
    // the pixel model is enough.
    ASSERT_EQ(std::memcmp(targets[0].bits, targets[1].bits, kCoverageFullMaskWords * 4), 0) << "round " << round;
    ASSERT_EQ(std::memcmp(targets[0].bits, targets[2].bits, kCoverageFullMaskWords * 4), 0) << "round " << round;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const bool inRect = x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
        // Pixels outside the rectangle but in one of its partly covered blocks are left unchecked;
        // beyond those blocks nothing may be set.
        const bool inBlocks = x >= bx0 * 4 && x < (bx0 + size[0]) * 4 && y >= by0 * 4 && y < (by0 + size[1]) * 4;
        if (!inBlocks) {
          ASSERT_FALSE(MaskPixel(targets[0], x, y));
        }
        // The check goes one way only: an inside centre must be covered, but a covered pixel may
        // have its centre outside, since pixels merely touched by the shape can be set too.
        if (inRect && InsideQuad(quad, Centre(x), Centre(y))) {
          ASSERT_TRUE(MaskPixel(targets[0], x, y)) << "round " << round << " pixel " << x << "," << y;
          ++covered;
        }
      }
    }
  }
  EXPECT_GT(covered, 10000);
}

TEST(ConnectionRasterTest, BoxFaceCoversItsProjectionMirroredOrNot) {
  // x and y pass through, w = 1: the box's z = 0 face is the square [-0.5, 0.5]^2 on the screen.
  float clip[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float minimum[3] = {-0.5f, -0.5f, 0.0f}, maximum[3] = {0.5f, 0.5f, 1.0f};
  auto pool = MakePool();
  CoverageMask full{{0, 8, 0, 16}, pool->fullMask};
  for (float flip : {1.0f, -1.0f}) {
    // The square is symmetric about x = 0, so mirroring reverses the winding but leaves the
    // expected pixels the same.
    clip[0] = flip;  // a mirrored view (negative determinant)
    CoverageFaceSetup setup;
    BuildCoverageFaceSetup(clip, &setup);
    ConnectionEdges edges;
    ASSERT_TRUE(ConnectionEdgesFromFace(clip, setup, 4, minimum, maximum, &edges));
    CoverageMask target{};
    ASSERT_TRUE(CoverageMask::Grow(pool.get(), &target, CoverageWordRect{0, 8, 0, 16}, false));
    RasterizeConnection(&target, CoveragePixelRect{0, 0, 64, 64}, edges, full);
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Inside the square with half a pixel's margin: exactly the pixels that touch it.
        const bool touches = x >= 15 && x < 49 && y >= 15 && y < 49;
        // The square's edges at -0.5 and 0.5 fall on pixel coordinates 16 and 48. Pixel 15 ends at
        // 16 and pixel 48 begins at 48, so both touch the square and belong to the result.
        ASSERT_EQ(MaskPixel(target, x, y), touches) << flip << " " << x << "," << y;
      }
    }
  }
}

TEST(DepthRasterTest, WriteFarAndAnyNearer) {
  auto pool = MakePool();
  std::vector<float> raster(64 * 64);
  std::mt19937 random(5);
  for (float& v : raster) v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  const std::vector<float> before = raster;
  float farthest = 0.25f;
  // The binding holds pointers, so WriteFar changes both the raster and farthest in place.
  const DepthRasterBinding binding{raster.data(), &farthest};

  CoverageMask all{{0, 8, 0, 16}, pool->fullMask};
  DepthRaster::WriteFar(all, binding, 0.5f);
  // A write keeps the larger of the old and new distance, so values already beyond 0.5 survive.
  for (size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], std::max(before[i], 0.5f));
  EXPECT_EQ(farthest, 0.5f);

  CoverageMask one{};
  ASSERT_TRUE(CoverageMask::Grow(pool.get(), &one, CoverageWordRect{2, 5, 3, 9}, false));
  SetMaskPixel(one, 37, 22);
  const std::vector<float> written = raster;
  DepthRaster::WriteFar(one, binding, 2.0f);
  // Block (9, 5), row 2, column 1 of the block.
  const size_t expected = (5 * 16 + 9) * 16 + 2 * 4 + 1;
  EXPECT_EQ(DepthRaster::PixelIndex(37, 22), expected);
  for (size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], i == expected ? 2.0f : written[i]) << i;
  EXPECT_EQ(farthest, 2.0f);

  // The one set pixel holds 2.0, so a distance of 1.5 is nearer than the raster there and 2.5 is
  // not.
  EXPECT_TRUE(DepthRaster::AnyNearer(one, CoveragePixelRect{36, 20, 40, 24}, binding, 1.5f));
  EXPECT_FALSE(DepthRaster::AnyNearer(one, CoveragePixelRect{36, 20, 40, 24}, binding, 2.5f));
  // Clear bits in the rectangle: false, whatever the raster holds.
  for (const CoveragePixelRect& r : {CoveragePixelRect{16, 12, 37, 36}, CoveragePixelRect{38, 12, 40, 36},
                                     CoveragePixelRect{16, 23, 40, 36}}) {
    // Every raster value is at least 0.5, so -1 would be nearer anywhere; false can only come from
    // the rectangles leaving out pixel (37, 22), by column or by row.
    EXPECT_FALSE(DepthRaster::AnyNearer(one, r, binding, -1.0f));
  }
}

}  // namespace
