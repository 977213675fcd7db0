// Boxes and spheres against an occlusion buffer built by hand: a view along +x from (2, 5, 5) and a
// raster whose contents each test chooses, so that what is open is known pixel by pixel.
#include "culling/query/bounds_test.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "culling/data/kit_constants.h"
#include "culling/query/masks/coverage_mask.h"

namespace {

constexpr float kEyeX = 2.0f;

// Clip x = y - 5, clip y = z - 5, w = x - eyeX, depth row = w - 0.1 (90 degrees, near 0.1).
struct Buffer {
  explicit Buffer(int32_t jobIndex = 0, int32_t jobCount = 1, float rasterValue = 1.0f)
      : buffer(std::make_unique<OcclusionBuffer>()) {
    ViewDescription description;
    description.Reset();
    const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -kEyeX - 0.1f, 1, 0, 0, -kEyeX};
    const float eye[3] = {kEyeX, 5, 5};
    description.SetTransform(rows, eye, 0, 1);
    ResetViewState(&buffer->view);
    BuildViewState(&buffer->view, &description, nullptr, jobIndex, jobCount, 0);
    buffer->valid = 1;
    buffer->depth = buffer->raster;
    Fill(rasterValue);
  }
  void Fill(float value) {
    for (float& v : buffer->raster) v = value;
  }
  float& Pixel(int32_t x, int32_t y) { return buffer->raster[DepthRaster::PixelIndex(x, y)]; }
  OcclusionBuffer* operator->() { return buffer.get(); }
  OcclusionBuffer* get() { return buffer.get(); }
  std::unique_ptr<OcclusionBuffer> buffer;
};

struct Box {
  float lo[3], hi[3];
};

// A cube of half size h whose centre projects to the centre of pixel (px, py) at distance d.
Box CubeAtPixel(int32_t px, int32_t py, float d, float h) {
  const float cx = (static_cast<float>(px) + 0.5f - kKitRasterOffset) / kKitRasterScale;
  const float cy = (static_cast<float>(py) + 0.5f - kKitRasterOffset) / kKitRasterScale;
  const float x = kEyeX + d, y = 5.0f + cx * d, z = 5.0f + cy * d;
  return Box{{x - h, y - h, z - h}, {x + h, y + h, z + h}};
}

int32_t Probe(Buffer& b, const Box& box, uint32_t flags = 0, float* area = nullptr) {
  return TestBox(b.get(), box.lo, box.hi, flags, area);
}

TEST(BoundsTest, AnUnfilledBufferHidesNothing) {
  Buffer b(0, 1, 0.0f);
  b->valid = 0;
  const Box boxes[] = {{{-100, -100, -100}, {-99, -99, -99}}, {{10, 4, 4}, {11, 6, 6}}, {{0, 0, 0}, {0, 0, 0}}};
  for (const Box& box : boxes) {
    EXPECT_EQ(Probe(b, box), kBoxVisible);
    EXPECT_EQ(Probe(b, box, kBoxTestFullyVisibleFlag), kBoxFullyVisible);
  }
}

TEST(BoundsTest, PlanesRegionNearPlaneAndScreenRectangle) {
  // Everything closed: only a box reaching the near plane is visible, with area 1.
  Buffer closed(0, 1, 0.0f);
  float area = -1.0f;
  EXPECT_EQ(Probe(closed, Box{{kEyeX - 1, 4, 4}, {kEyeX + 1, 6, 6}}, 0, &area), kBoxVisible);
  EXPECT_EQ(area, 1.0f);
  EXPECT_EQ(Probe(closed, CubeAtPixel(32, 32, 5.0f, 0.5f)), kBoxHidden);

  // Everything open: in view visible, behind or beside the eye hidden.
  Buffer open;
  area = -1.0f;
  EXPECT_EQ(Probe(open, CubeAtPixel(32, 32, 5.0f, 0.5f), 0, &area), kBoxVisible);
  // A unit cube centred 5 ahead: its near face, 4.5 ahead, spans 1 / 4.5 of the clip range each way.
  EXPECT_NEAR(area, kKitAreaScale / (4.5f * 4.5f), 1e-3f * kKitAreaScale);
  EXPECT_EQ(Probe(open, Box{{kEyeX - 5, 4, 4}, {kEyeX - 4, 6, 6}}), kBoxHidden);
  EXPECT_EQ(Probe(open, Box{{kEyeX + 1, 50, 4}, {kEyeX + 2, 51, 6}}), kBoxHidden);

  // The left half of a two-job split: a box projecting onto the right half is hidden, on the left
  // visible, though the raster is open everywhere.
  Buffer left(0, 2, 1.0f);
  ASSERT_EQ(left->view.rectangle[2], 32);
  EXPECT_EQ(Probe(left, CubeAtPixel(48, 32, 5.0f, 0.1f)), kBoxHidden);
  EXPECT_EQ(Probe(left, CubeAtPixel(16, 32, 5.0f, 0.1f)), kBoxVisible);

  // Expansion grows the box before every test.
  Buffer grown;
  grown->view.expansion[1] = 46.0f;
  EXPECT_EQ(Probe(grown, Box{{kEyeX + 1, 50, 4}, {kEyeX + 2, 51, 6}}), kBoxVisible);
}

// One pixel open at a known clip position: a small box in front of it is visible, and the same box
// one pixel over (either axis, either way) hidden. This pins the raster's orientation and mapping.
TEST(BoundsTest, OnePixelOpenAtAKnownClipPosition) {
  struct Case {
    int32_t x, y;
  } pixels[] = {{5, 9}, {40, 20}, {62, 1}, {1, 62}, {33, 31}};
  for (const Case& p : pixels) {
    Buffer b(0, 1, 0.0f);
    b.Pixel(p.x, p.y) = 1.0f;
    const float d = 6.0f, h = 0.2f * d / kKitRasterScale;  // a fifth of a pixel
    EXPECT_EQ(Probe(b, CubeAtPixel(p.x, p.y, d, h)), kBoxVisible) << p.x << " " << p.y;
    const int32_t offsets[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& o : offsets) {
      EXPECT_EQ(Probe(b, CubeAtPixel(p.x + o[0], p.y + o[1], d, h)), kBoxHidden)
          << p.x << " " << p.y << " moved " << o[0] << " " << o[1];
    }
  }
}

TEST(BoundsTest, DepthDecidesAgainstTheOpenValue) {
  Buffer b(0, 1, 0.0f);
  // Open to the depth of a point 4 units ahead; a box nearer is visible, one farther hidden.
  const float depth = (4.0f - 0.1f) / 4.0f;
  for (int32_t y = 28; y < 36; ++y) {
    for (int32_t x = 28; x < 36; ++x) b.Pixel(x, y) = depth;
  }
  EXPECT_EQ(Probe(b, CubeAtPixel(32, 32, 3.0f, 0.01f)), kBoxVisible);
  EXPECT_EQ(Probe(b, CubeAtPixel(32, 32, 6.0f, 0.01f)), kBoxHidden);
}

// A slanted box that enters the view only far away: its corner nearest the eye lies beyond the
// right plane. Unclipped, that corner's depth (0.8) would pass the raster's 0.9; clipped to the
// view, its nearest point inside is at w = 3, depth 0.967, and it is hidden.
TEST(BoundsTest, CrossingPlanesClipTheBoxBeforeItsDepth) {
  Buffer b(0, 1, 0.9f);
  const Box slanted{{kEyeX + 0.5f, 8.0f, 4.9f}, {kEyeX + 10.0f, 9.0f, 5.1f}};
  EXPECT_EQ(Probe(b, slanted), kBoxHidden);
  b.Fill(0.98f);
  EXPECT_EQ(Probe(b, slanted), kBoxVisible);
}

TEST(BoundsTest, FullyVisibleNeedsEveryPlaneAndEveryPixel) {
  Buffer b;
  const Box inside = CubeAtPixel(32, 32, 5.0f, 0.5f);
  EXPECT_EQ(Probe(b, inside, kBoxTestFullyVisibleFlag), kBoxFullyVisible);
  EXPECT_EQ(Probe(b, inside), kBoxVisible);
  // One pixel of its rectangle closed: visible, not fully.
  b.Pixel(32, 32) = 0.0f;
  EXPECT_EQ(Probe(b, inside, kBoxTestFullyVisibleFlag), kBoxVisible);
  // Crossing a side plane: not fully visible.
  Buffer c;
  EXPECT_EQ(Probe(c, Box{{kEyeX + 1, 4, 4}, {kEyeX + 2, 50, 6}}, kBoxTestFullyVisibleFlag), kBoxVisible);
  // Without a raster the planes suffice.
  c->depth = nullptr;
  EXPECT_EQ(Probe(c, inside, kBoxTestFullyVisibleFlag), kBoxFullyVisible);
  EXPECT_EQ(Probe(c, Box{{kEyeX - 5, 4, 4}, {kEyeX - 4, 6, 6}}, kBoxTestFullyVisibleFlag), kBoxHidden);
}

TEST(BoundsTest, FilterKeepsOrderAndAnEmptyListIsZero) {
  Buffer b(0, 1, 0.0f);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 32; ++x) b.Pixel(x, y) = 1.0f;  // the left half open
  }
  auto centred = [](const Box& box) {
    return AABB{{(box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2},
                {(box.hi[0] - box.lo[0]) / 2, (box.hi[1] - box.lo[1]) / 2, (box.hi[2] - box.lo[2]) / 2}};
  };
  std::vector<AABB> boxes;
  for (int32_t k = 0; k < 8; ++k) boxes.push_back(centred(CubeAtPixel(k % 2 == 0 ? 10 : 50, 8 * k, 5.0f, 0.05f)));
  uint32_t indices[] = {6, 1, 4, 3, 0, 2, 7, 5};
  VisibleIndexList list{indices, 8, 8};
  EXPECT_EQ(FilterBoxesAgainstBuffer(boxes.data(), b.get(), &list), 4u);
  EXPECT_EQ(list.count, 4u);
  EXPECT_EQ(std::vector<uint32_t>(indices, indices + 4), (std::vector<uint32_t>{6, 4, 0, 2}));

  VisibleIndexList empty{indices, 0, 8};
  EXPECT_EQ(FilterBoxesAgainstBuffer(boxes.data(), b.get(), &empty), 0u);
  EXPECT_EQ(empty.count, 0u);
}

// The filter tests four boxes at a time before it falls back to the one-box test: on random boxes
// and a random raster it keeps exactly the boxes the one-box test calls visible, in order.
// Pixels of random depths; then with whole tiles of one depth (answered from the tile's bound),
// NaN pixels and a tile of NaN (never open).
TEST(BoundsTest, TheFilterAgreesWithTheOneBoxTest) {
  for (int32_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    Buffer b(0, 1, 0.0f);
    std::mt19937 random(7);
    for (float& v : b->raster) v = random() % 3 == 0 ? 0.0f : 0.9f + 0.1f * static_cast<float>(random() % 100) / 100.0f;
    if (pass == 1) {
      for (int32_t tile = 0; tile < 256; tile += 3) {
        const float value = b->raster[tile * 16];
        for (int32_t k = 0; k < 16; ++k) b->raster[tile * 16 + k] = value;
      }
      for (int32_t k = 0; k < 16; ++k) b->raster[100 * 16 + k] = std::numeric_limits<float>::quiet_NaN();
      for (int32_t k = 0; k < 4096; k += 37) b->raster[k] = std::numeric_limits<float>::quiet_NaN();
    }
    std::uniform_real_distribution<float> position(-15.0f, 25.0f), size(0.01f, 3.0f);
    std::vector<AABB> boxes;
    std::vector<uint32_t> expected, indices;
    for (uint32_t k = 0; k < 2003; ++k) {
      boxes.push_back(AABB{{position(random), position(random), position(random)}, {size(random), size(random), size(random)}});
      indices.push_back(k);
    }
    for (uint32_t k : indices) {
      const AABB& a = boxes[k];
      const Box box{{a.center.x - a.extent.x, a.center.y - a.extent.y, a.center.z - a.extent.z},
                    {a.center.x + a.extent.x, a.center.y + a.extent.y, a.center.z + a.extent.z}};
      if (Probe(b, box) != kBoxHidden) expected.push_back(k);
    }
    ASSERT_GT(expected.size(), 20u);
    ASSERT_LT(expected.size(), 1500u);
    VisibleIndexList list{indices.data(), static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(indices.size())};
    EXPECT_EQ(FilterBoxesAgainstBuffer(boxes.data(), b.get(), &list), expected.size());
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + list.count), expected);
  }
}

TEST(BoundsTest, SpheresSetTheirBitAndClearItOnlyWhenAsked) {
  Buffer b(0, 1, 0.0f);
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 32; ++x) b.Pixel(x, y) = 1.0f;
  }
  std::vector<Sphere> spheres;
  for (int32_t k = 0; k < 6; ++k) {
    const Box box = CubeAtPixel(k % 2 == 0 ? 10 : 50, 10 * k, 5.0f, 0.05f);
    spheres.push_back(Sphere{{(box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2}, 0.05f});
  }
  const uint8_t bit = 0x4;
  for (uint8_t clear : {uint8_t{0}, uint8_t{1}}) {
    // Sphere 0 stays outside the range; each byte keeps its other bits.
    uint8_t flags[6] = {0x5, 0x5, 0x1, 0x4, 0x0, 0xFF};
    MarkSpheresAgainstBuffer(spheres.data(), b.get(), 1, 6, flags, bit, clear);
    EXPECT_EQ(flags[0], 0x5);
    EXPECT_EQ(flags[1], clear != 0 ? 0x1 : 0x5) << int(clear);
    EXPECT_EQ(flags[2], 0x5);
    EXPECT_EQ(flags[3], clear != 0 ? 0x0 : 0x4) << int(clear);
    EXPECT_EQ(flags[4], 0x4);
    EXPECT_EQ(flags[5], clear != 0 ? 0xFB : 0xFF) << int(clear);
  }
}

}  // namespace
