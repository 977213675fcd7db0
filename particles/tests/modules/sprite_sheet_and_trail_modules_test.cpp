// The sprite sheet and trail history modules: the sheet positions against plain loops, the load
// rules, and the trail rings (adding, retiring, growth, the cap) with the vertex count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/modules/module_constants.h"
#include "particles/modules/sprite_sheet_module.h"
#include "particles/modules/trail_history_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/modules/particle_stream_fixture.h"
#include "serialization/tests/stored_bytes.h"

namespace {

std::vector<float> Positions(const SpriteSheetModule& module, const ParticleBuffer& buffer) {
  std::vector<float> out(static_cast<size_t>((buffer.Count() + 3) & ~3), -1.0f);
  module.ComputeSheetPositions(buffer, out.data());
  return out;
}

TEST(SpriteSheetModule, LoadRulesKeepTheGridAndCyclesWhole) {
  struct Case {
    float cycles;
    int32_t tilesY, fixedRow;
    float expectCycles;
    int32_t expectRow;
  };
  const Case cases[] = {{2.7f, 3, 5, 2.0f, 2}, {0.5f, 1, 0, 1.0f, 0}, {-3.0f, 0, -1, 1.0f, 0}, {NAN, 4, 3, 1.0f, 3}};
  for (const Case& c : cases) {
    SpriteSheetModule module;
    module.cycles = c.cycles;
    module.tilesY = c.tilesY;
    module.fixedRow = c.fixedRow;
    module.sheetMode = 7;
    module.flipUChance = 2.0f;
    module.frameCurve.SetScalar(3.0f);
    std::vector<uint8_t> bytes = WriteStoredBytes(module);
    SpriteSheetModule read;
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
    read.ValidateAfterLoad();
    EXPECT_EQ(read.cycles, c.expectCycles) << c.cycles;
    EXPECT_EQ(read.fixedRow, c.expectRow) << c.fixedRow;
    EXPECT_GE(read.tilesY, 1);
    EXPECT_EQ(read.sheetMode, kSheetSingleRow);
    EXPECT_EQ(read.flipUChance, 1.0f);
    EXPECT_EQ(read.frameCurve.scalar, kMaxFrameFraction);
  }
}

TEST(SpriteSheetModule, ConstantSingleRowIsOneValueForEveryParticle) {
  ParticleBuffer buffer;
  FillParticles(buffer, RestingParticles(6));
  SpriteSheetModule module;
  module.sheetMode = kSheetSingleRow;
  module.tilesY = 4;
  module.fixedRow = 1;
  module.randomRow = false;
  module.frameCurve.SetMode(kRangeCurveConstant);
  module.frameCurve.SetScalar(0.5f);
  module.cycles = 1.0f;
  for (float p : Positions(module, buffer)) EXPECT_EQ(p, 0.375f);
  // The whole sheet: frac(start + progress x cycles).
  module.sheetMode = kSheetWhole;
  module.firstFrameCurve.SetScalar(0.75f);
  module.cycles = 3.0f;
  for (float p : Positions(module, buffer)) EXPECT_FLOAT_EQ(p, 0.25f);
}

TEST(SpriteSheetModule, RandomRowsFollowTheSeedForTheWholeLife) {
  ParticleBuffer buffer;
  FillParticles(buffer, RestingParticles(9));
  SpriteSheetModule module;
  module.sheetMode = kSheetSingleRow;
  module.tilesY = 4;
  module.cycles = 2.0f;
  std::vector<float> rowsEarly, rowsLate;
  for (float age : {0.1f, 0.85f}) {
    for (int32_t i = 0; i < buffer.Count(); ++i) buffer.normalizedAge[i] = age;
    buffer.PadToMultipleOfFour();
    const std::vector<float> positions = Positions(module, buffer);
    for (int32_t i = 0; i < buffer.Count(); ++i) {
      const float row = std::floor(Fraction(FirstDraw(buffer.randomSeed[i] + kFrameRowSeedOffset)) * 4.0f);
      // Plain reference: the default ramp times kMaxFrameFraction, two passes, inside the row.
      const float phase = std::fmod(age * kMaxFrameFraction * 2.0f, 1.0f);
      EXPECT_NEAR(positions[static_cast<size_t>(i)], row * 0.25f + phase * 0.25f, 1e-4f) << i;
      (age < 0.5f ? rowsEarly : rowsLate).push_back(std::floor(positions[static_cast<size_t>(i)] * 4.0f));
    }
  }
  EXPECT_EQ(rowsEarly, rowsLate);
}

// Long buffers go eight particles a step where the processor allows, a group of four alone always
// four at a time: each group's positions must be the same bits either way, in every segmented mode.
TEST(SpriteSheetModule, EightParticleStepsGiveTheFourParticleBits) {
  constexpr int32_t kCount = 1004;
  ParticleBuffer all;
  all.Reserve(kCount + 4);
  all.Resize(kCount);
  uint32_t state = 12345u;
  for (int32_t i = 0; i < kCount; ++i) {
    state = state * 1664525u + 1013904223u;
    all.randomSeed[i] = state;
    all.normalizedAge[i] = static_cast<float>(state >> 8) / 16777216.0f;
  }
  all.normalizedAge[0] = 0.0f;
  all.normalizedAge[1] = 1.0f;
  all.PadToMultipleOfFour();
  // Rows of a count that is a power of two or not; a start of -0 (a phase of -0 keeps its sign) and
  // a progress so large the phase passes 2^31, where the nearest integer no longer converts.
  struct Mode {
    int32_t sheetMode;
    bool randomRow;
    int32_t tilesY;
    float start;
    float progressScalar;
  };
  const Mode modes[] = {{kSheetWhole, false, 5, 0.3f, kMaxFrameFraction},
                        {kSheetSingleRow, false, 5, 0.3f, kMaxFrameFraction},
                        {kSheetSingleRow, true, 5, 0.3f, kMaxFrameFraction},
                        {kSheetSingleRow, true, 4, 0.3f, kMaxFrameFraction},
                        {kSheetSingleRow, true, 1, 0.3f, kMaxFrameFraction},
                        {kSheetSingleRow, true, 1 << 20, 0.3f, kMaxFrameFraction},
                        {kSheetWhole, false, 4, -0.0f, -0.0f},
                        {kSheetWhole, false, 4, 0.3f, 3.0e9f},
                        {kSheetSingleRow, true, 8, 0.3f, -3.0e9f}};
  for (const Mode& mode : modes) {
    SpriteSheetModule module;
    module.sheetMode = mode.sheetMode;
    module.randomRow = mode.randomRow;
    module.tilesY = mode.tilesY;
    module.fixedRow = 3;
    module.cycles = 3.0f;
    module.firstFrameCurve.SetScalar(mode.start);
    module.frameCurve.SetScalar(mode.progressScalar);
    ASSERT_NE(module.frameCurve.segmentsValid, 0);
    const std::vector<float> long_ = Positions(module, all);
    for (int32_t group = 0; group < kCount; group += 4) {
      ParticleBuffer four;
      four.Reserve(8);
      four.Resize(4);
      for (int32_t k = 0; k < 4; ++k) {
        four.randomSeed[k] = all.randomSeed[group + k];
        four.normalizedAge[k] = all.normalizedAge[group + k];
      }
      const std::vector<float> alone = Positions(module, four);
      for (int32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(std::memcmp(&alone[static_cast<size_t>(k)], &long_[static_cast<size_t>(group + k)], sizeof(float)), 0)
            << "mode " << mode.sheetMode << " random " << mode.randomRow << " rows " << mode.tilesY << " start "
            << mode.start << " progress " << mode.progressScalar << " particle " << group + k;
      }
    }
  }
}

// ---- Trail ---------------------------------------------------------------------------------------------

struct TrailRun {
  CoreSettingsModule main;
  ParticleEffectState state;
  ParticleBuffer buffer;
  TrailHistoryModule module;
  explicit TrailRun(int32_t count) {
    PrepareWorldSpaceSystem(main, state);
    module.enabled = true;
    module.minPointDistance = 0.5f;
    FillParticles(buffer, RestingParticles(count));
    for (int32_t i = 0; i < count; ++i) buffer.normalizedAge[i] = 0.0f;
    buffer.EnableHistoryRings();
  }
  void Step(float dt) { module.UpdateTrails(main, state, buffer, 0, _mm_set1_ps(dt)); }
  uint32_t Points(int32_t i) const { return buffer.historyRings.count[static_cast<uint32_t>(i)]; }
  // Particle i's points from the oldest on.
  std::vector<float> PointsX(int32_t i) const {
    const ParticleHistoryRing& r = buffer.historyRings;
    std::vector<float> out;
    for (uint32_t k = 0; k < r.count[i]; ++k) out.push_back(r.points[i * r.ringLength + (r.start[i] + k) % r.ringLength].v[0]);
    return out;
  }
};

TEST(TrailHistoryModule, SeedOffsetsGiveTheKnownFirstDraws) {
  EXPECT_EQ(FirstDraw(0u + kTrailLifetimeSeedOffset), 0x528F14D6u);
  EXPECT_EQ(FirstDraw(0u + kTrailRatioSeedOffset), 0xEFDFE9DDu);
}

TEST(TrailHistoryModule, PointsAreAddedOnlyPastTheDistanceAndCountedAsVertices) {
  TrailRun run(2);
  EXPECT_EQ(run.buffer.historyRings.head[0], run.buffer.historyRings.ringLength - 1);  // an empty ring
  run.Step(0.01f);
  run.Step(0.01f);
  EXPECT_EQ(run.Points(0), 1u);  // standing still: one point
  run.buffer.positionX[0] = 0.4f;
  run.Step(0.01f);
  EXPECT_EQ(run.Points(0), 1u);  // not yet farther than the distance
  run.buffer.positionX[0] = 0.6f;
  run.Step(0.01f);
  run.buffer.positionX[0] = 1.2f;
  run.Step(0.01f);
  EXPECT_EQ(run.PointsX(0), (std::vector<float>{0.0f, 0.6f, 1.2f}));
  EXPECT_EQ(run.Points(1), 1u);
  run.buffer.historyRings.count[1] = 0;
  run.module.CountVertices(run.buffer);
  EXPECT_EQ(run.module.trailVertexCount, 10);  // 2 x (3 + 2), and 0 for the one without points
  // A dead particle adds nothing.
  run.buffer.normalizedAge[1] = 1.0f;
  run.Step(0.01f);
  EXPECT_EQ(run.Points(1), 0u);
}

TEST(TrailHistoryModule, AnEmptyBufferTakesItsRingsWithoutStorage) {
  // A system loaded with its trail on holds no particle yet: its rings get storage with its first
  // particles.
  ParticleBuffer empty;
  empty.EnableHistoryRings();
  EXPECT_TRUE(empty.hasHistoryRings);
  EXPECT_EQ(empty.historyRings.points.size, 0u);
  EXPECT_EQ(empty.historyRings.ringLength, 4u);
}

TEST(TrailHistoryModule, ZeroRatioAddsNothingWhilePointsRetire) {
  TrailRun run(1);
  run.module.trailLifetime.SetScalar(0.25f);  // half a second at an inverse lifetime of 0.5
  run.Step(0.1f);
  run.buffer.positionX[0] = 1.0f;
  run.Step(0.1f);
  EXPECT_EQ(run.Points(0), 2u);
  run.module.trailRatio = 0.0f;
  run.buffer.positionX[0] = 2.0f;
  run.Step(0.45f);  // clock 0.65: the first point (stamped 0.1) retires
  EXPECT_EQ(run.PointsX(0), std::vector<float>{1.0f});
  run.Step(0.2f);
  EXPECT_EQ(run.Points(0), 0u);
}

TEST(TrailHistoryModule, FullRingsDoubleKeepingOrderUpToTheCap) {
  TrailRun run(3);
  const uint32_t first = run.buffer.historyRings.ringLength;
  // Particle 1's ring moves on first (a point retires and one is added), so its oldest point is not
  // in slot 0 when the rings grow.
  run.module.trailLifetime.SetScalar(0.0f);
  run.buffer.positionX[1] = 5.0f;
  run.Step(0.1f);
  run.Step(0.1f);
  ASSERT_EQ(run.buffer.historyRings.start[1], 1u);
  run.module.trailLifetime.SetScalar(1.0f);
  for (uint32_t k = 0; k <= first; ++k) {
    run.buffer.positionX[0] = static_cast<float>(k);
    run.buffer.positionX[1] = 10.0f + static_cast<float>(k);
    run.Step(0.01f);
  }
  ASSERT_EQ(run.buffer.historyRings.ringLength, 2 * first);
  std::vector<float> expected0, expected1{5.0f};
  for (uint32_t k = 0; k <= first; ++k) expected0.push_back(static_cast<float>(k));
  for (uint32_t k = 0; k <= first; ++k) expected1.push_back(10.0f + static_cast<float>(k));
  EXPECT_EQ(run.PointsX(0), expected0);
  EXPECT_EQ(run.PointsX(1), expected1);
  EXPECT_EQ(run.PointsX(2), std::vector<float>{0.0f});

  // At the cap the storage stays and the oldest points give way.
  for (int32_t step = 0; step < 10000; ++step) {
    run.buffer.positionX[0] = static_cast<float>(step + 100);
    run.Step(0.0001f);
  }
  const ParticleHistoryRing& rings = run.buffer.historyRings;
  EXPECT_EQ(rings.ringLength, kMaxTrailRingCapacity);
  EXPECT_EQ(rings.points.size, static_cast<size_t>(rings.particleCapacity) * kMaxTrailRingCapacity);
  const std::vector<float> held = run.PointsX(0);
  ASSERT_EQ(held.size(), kMaxTrailRingCapacity);
  EXPECT_EQ(held.front(), static_cast<float>(10000 + 100 - kMaxTrailRingCapacity));
  EXPECT_EQ(held.back(), static_cast<float>(10000 + 99));
  EXPECT_TRUE(run.module.capReported);
}

TEST(TrailHistoryModule, LoadRulesAndParameters) {
  TrailHistoryModule module;
  module.trailRatio = 3.0f;
  module.minPointDistance = -1.0f;
  module.trailLifetime.SetScalar(NAN);
  module.widthAlongTrail.SetScalar(-2.0f);
  module.ValidateAfterLoad();
  EXPECT_EQ(module.trailRatio, 1.0f);
  EXPECT_EQ(module.minPointDistance, 0.0f);
  EXPECT_EQ(module.trailLifetime.scalar, 0.0f);
  EXPECT_EQ(module.widthAlongTrail.scalar, 0.0f);
  module.SetParameter(3, 0.5f);
  EXPECT_EQ(module.GetParameter(3), 0.5f);
  EXPECT_EQ(module.GetParameter(4), 0.0f);
  ParticlePropertyList list;
  TrailHistoryModule::RegisterProperties(&module, list);
  ASSERT_EQ(list.size, 4u);
  for (size_t i = 0; i < list.size; ++i) EXPECT_EQ(list.data[i].valueType, 100002);
  list.FreeStorage();
}

}  // namespace
