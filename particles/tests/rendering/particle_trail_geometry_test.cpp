// Trail strips from the history rings: vertex counts and joins, u along the trail, the head in world
// space, colours, zero-length trails, the job's room, and the trail batch of the scheduler.
#include "particles/rendering/particle_trail_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "particles/rendering/particle_render_types.h"
#include "particles/tests/rendering/particle_test_particles.h"

namespace {

struct Point {
  float x, y, z;
};

class TrailGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module.enabled = true;
    module.rendererFlagA = false;  // width 1 unless a test asks for the size
    module.rendererFlagB = false;  // white particles unless a test asks for their colour
    state = ParticleTrailRenderState{};
    state.buffer = &buffer;
    state.modules[kRenderModuleTrail] = &module;
    state.pointsToView.SetIdentity();
    state.viewToWorld.SetIdentity();
    state.localToWorld.SetIdentity();
    state.systemScale = {1.0f, 1.0f, 1.0f};
  }
  // count particles at (0, 0, -5) with rings (oldest first as given, so the last is the newest).
  void MakeParticles(int32_t count) {
    FillTestParticles(buffer, count);
    for (int32_t i = 0; i < count; ++i) buffer.positionZ[i] = -5.0f;
    buffer.EnableHistoryRings();
  }
  void SetRing(int32_t i, const std::vector<Point>& oldestFirst, uint32_t start = 0) {
    ParticleHistoryRing& rings = buffer.historyRings;
    if (oldestFirst.size() > rings.ringLength) { ASSERT_TRUE(buffer.ResizeHistoryRings(8)); }
    const uint32_t L = rings.ringLength;
    for (size_t k = 0; k < oldestFirst.size(); ++k) {
      rings.points[static_cast<size_t>(i) * L + (start + k) % L] =
          ParticleScriptVector{{oldestFirst[k].x, oldestFirst[k].y, oldestFirst[k].z, 0.0f}};
    }
    rings.start[i] = start;
    rings.count[i] = static_cast<uint32_t>(oldestFirst.size());
    rings.head[i] = (start + static_cast<uint32_t>(oldestFirst.size()) + L - 1) % L;
  }
  std::vector<StripVertex> Write(uint32_t room, uint32_t* written = nullptr) {
    std::vector<StripVertex> out(room + 4, StripVertex{-7.0f, -7.0f, -7.0f, 0xDEADBEEFu, -7.0f, -7.0f});
    const uint32_t n = WriteParticleTrails(state, out.data(), room);
    if (written != nullptr) *written = n;
    return out;
  }
  static bool Same(const StripVertex& a, const StripVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.color == b.color && a.u == b.u && a.v == b.v;
  }

  ParticleBuffer buffer;
  TrailHistoryModule module;
  ParticleTrailRenderState state;
};

TEST_F(TrailGeometryTest, TrailsOfZeroOneAndThreePointsMakeOneJoinedStrip) {
  MakeParticles(3);
  SetRing(1, {{2, 0, -5}});
  SetRing(2, {{4, 1, -5}, {3, 1, -5}, {2, 1, -5}}, 3);  // wraps around the ring of 4
  EXPECT_EQ(CountTrailVertices(buffer), 16u);
  uint32_t written = 0;
  // The module's own count may be stale: room for 10 more than the rings need writes only theirs.
  const std::vector<StripVertex> out = Write(26, &written);
  EXPECT_EQ(written, 16u);
  EXPECT_EQ(out[16].color, 0xDEADBEEFu);
  // One stored point: 6 vertices, the first and the last repeated; then the next trail's 10.
  EXPECT_TRUE(Same(out[0], out[1]));
  EXPECT_TRUE(Same(out[4], out[5]));
  EXPECT_FALSE(Same(out[1], out[2]));
  EXPECT_TRUE(Same(out[6], out[7]));
  EXPECT_TRUE(Same(out[14], out[15]));
  // The second trail runs from the head (particle 2 at (2, 0, -5)) to the oldest point (4, 1, -5).
  EXPECT_NEAR(0.5f * (out[7].x + out[8].x), 2.0f, 1e-5f);
  EXPECT_NEAR(0.5f * (out[14].x + out[13].x), 4.0f, 1e-5f);
  for (int k = 0; k < 16; ++k) {
    EXPECT_TRUE(std::isfinite(out[k].x) && std::isfinite(out[k].y) && std::isfinite(out[k].u));
  }
  // A job with less room than a trail needs stops before it rather than past its end.
  const std::vector<StripVertex> short_ = Write(15, &written);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(short_[6].color, 0xDEADBEEFu);
}

TEST_F(TrailGeometryTest, UFollowsDistanceWhenTiledAndTheFractionOtherwise) {
  MakeParticles(1);
  SetRing(0, {{3, 0, -5}, {1, 0, -5}});  // the head is at (0, 0, -5)
  struct Case {
    int32_t texturing;
    float u[3];
  };
  for (const Case& c : {Case{kTrailTileMode, {0.0f, 1.0f, 3.0f}}, Case{0, {0.0f, 1.0f / 3.0f, kUnitClamp}}}) {
    module.uvMode = c.texturing;
    const std::vector<StripVertex> out = Write(8);
    // Point 0 writes vertices 0-2, point 1 vertices 3-4, point 2 vertices 5-7.
    const int first[3] = {0, 3, 5};
    const int last[3] = {2, 4, 7};
    for (int p = 0; p < 3; ++p) {
      for (int k = first[p]; k <= last[p]; ++k) EXPECT_NEAR(out[k].u, c.u[p], 1e-5f) << c.texturing << " " << k;
    }
    // Width 1: the two sides lie half a unit either side of the line, v 1 on the first.
    EXPECT_NEAR(out[0].y, 0.5f, 1e-5f);
    EXPECT_EQ(out[0].v, kUnitFloat);
    EXPECT_NEAR(out[2].y, -0.5f, 1e-5f);
    EXPECT_EQ(out[2].v, 0.0f);
    EXPECT_NEAR(std::fabs(out[3].y - out[4].y), 1.0f, 1e-4f);
  }
}

TEST_F(TrailGeometryTest, WorldSpaceHeadTakesTheNewestPointOnceTheParticleIsPastItsEnd) {
  MakeParticles(1);
  SetRing(0, {{6, 0, -5}, {4, 0, -5}});
  state.worldSpacePoints = 1;
  state.localToWorld.SetTranslate(Float3{10.0f, 0.0f, 0.0f});
  buffer.normalizedAge[0] = 0.5f;
  std::vector<StripVertex> out = Write(8);
  EXPECT_NEAR(0.5f * (out[0].x + out[2].x), 10.0f, 1e-5f);  // the particle moved into world space
  buffer.normalizedAge[0] = 1.5f;
  out = Write(8);
  EXPECT_NEAR(0.5f * (out[0].x + out[2].x), 4.0f, 1e-5f);
  EXPECT_NEAR(0.5f * (out[3].x + out[4].x), 4.0f, 1e-5f);
}

TEST_F(TrailGeometryTest, ColourIsTheTrailRangeTimesTheLifetimeRangeAndSwapsOnRequest) {
  MakeParticles(1);
  SetRing(0, {{2, 0, -5}});
  module.colourAlongTrail.mode = kColorRangeColor;
  module.colourAlongTrail.maxColor = {200, 100, 50, 255};
  module.trailAgeColour.mode = kColorRangeColor;
  module.trailAgeColour.maxColor = {128, 255, 0, 64};
  buffer.randomSeed[0] = 99;
  const uint8_t trail[4] = {200, 100, 50, 255}, life[4] = {128, 255, 0, 64};
  uint32_t expected = 0;
  for (int b = 0; b < 4; ++b) {
    const uint32_t tint = ((life[b] + 1u) * 255u) >> 8;  // a white particle
    expected |= (((tint + 1u) * trail[b]) >> 8) << (8 * b);
  }
  const std::vector<StripVertex> out = Write(6);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k].color, expected) << k;
  // A particle colour of 255 tinted by 255 stays 255, by 0 becomes 0.
  EXPECT_EQ(MultiplyTintOne(0xFF00FFFFu, 0x00FFFFFFu), 0x0000FFFFu);
  // The device's byte order exchanges red and blue only.
  EXPECT_EQ(StripVertexColor(0x11223344u, true), 0x11443322u);
  EXPECT_EQ(StripVertexColor(0x11223344u, false), 0x11223344u);
}

TEST_F(TrailGeometryTest, ZeroLengthTrailWritesFiniteVertices) {
  MakeParticles(1);
  SetRing(0, {{0, 0, -5}, {0, 0, -5}, {0, 0, -5}});  // all on the head
  module.uvMode = kTrailTileMode;
  uint32_t written = 0;
  const std::vector<StripVertex> out = Write(10, &written);
  EXPECT_EQ(written, 10u);
  for (int k = 0; k < 10; ++k) {
    EXPECT_TRUE(std::isfinite(out[k].x) && std::isfinite(out[k].y) && std::isfinite(out[k].z)) << k;
    EXPECT_EQ(out[k].u, 0.0f) << k;
  }
}

TEST_F(TrailGeometryTest, WidthFollowsTheParticleSizeAndTheSystemScale) {
  MakeParticles(1);
  SetRing(0, {{2, 0, -5}});
  buffer.sizeX[0] = 3.0f;
  state.widthFromSize = 1;
  state.systemScale = {8.0f, -1.0f, 1.0f};  // |8 x -1 x 1| to the third root: 2
  const std::vector<StripVertex> out = Write(6);
  EXPECT_NEAR(out[0].y - out[2].y, 6.0f, 1e-4f);
}

}  // namespace
