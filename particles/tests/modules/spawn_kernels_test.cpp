// The spawn kernels: their draw order, the request batches, the overrides and the script fill.
#include "particles/modules/spawn_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "particles/tests/core/particle_test_fixture.h"

namespace {

// Gives each test a system of its own, a buffer with room for 32 slots and an identity transform,
// so particles start at the origin unless a test moves it. system and buffer are borrowed pointers
// that the fixture does not free.
class SpawnKernelTest : public ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    system = NewSystem();
    buffer = system->GetBuffer();
    ASSERT_TRUE(buffer->Reserve(32));
    transform.SetIdentity();
  }
  StartValuesModule& Start() { return *system->GetStartValues(); }
  const CoreSettingsModule& Main() { return *system->GetCoreSettings(); }
  // The bytes of every always-present stream over the first n slots.
  std::vector<uint8_t> Streams(int32_t n) {
    // A byte copy lets two runs be compared bit for bit, and keeps the first result while the next
    // run writes over the buffer.
    std::vector<uint8_t> out;
    auto add = [&](const void* data, size_t bytes) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      out.insert(out.end(), p, p + bytes);
    };
    for (ParticleStream* s : {&buffer->positionX, &buffer->velocityZ, &buffer->sizeX, &buffer->rotationZ,
                              &buffer->normalizedAge, &buffer->inverseLifetime}) {
      add(s->data, sizeof(float) * static_cast<size_t>(n));
    }
    add(buffer->color.data, 4u * static_cast<size_t>(n));
    add(buffer->randomSeed.data, 4u * static_cast<size_t>(n));
    return out;
  }
  // The 0.01 is the age step from one particle to the next: with a lifetime of 1 and elapsed 0,
  // the first three get ages 0, 0.01 and 0.02.
  SpawnRequest Request(uint32_t count, float elapsed) {
    return SpawnRequest{0.0f, elapsed, 0.0f, 0.01f, count, count};
  }
  ParticleEffectComponent* system = nullptr;
  ParticleBuffer* buffer = nullptr;
  Matrix44 transform;
};

TEST_F(SpawnKernelTest, SeedZeroGivesTheKnownFirstSeeds) {
  Start().SeedRandom(0);
  ASSERT_TRUE(buffer->Resize(4));
  // SpawnWithOverrides takes the seeds from its first draw, so the four lanes of the freshly
  // seeded generator appear here directly.
  SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 0.0f);
  const uint32_t expected[4] = {1900725526u, 1793465881u, 1687756760u, 1578158239u};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(buffer->randomSeed.data[k], expected[k]) << k;
}

TEST_F(SpawnKernelTest, EqualGeneratorStatesGiveEqualParticlesInEveryKernel) {
  Start().lifetimeAtSpawn.SetMode(kRangeCurveRandomBetweenConstants);
  Start().lifetimeAtSpawn.minCurve.keys.data[0].value = 0.2f;
  // The key was edited directly, so the segments have to be rebuilt before a kernel evaluates the
  // curve.
  Start().lifetimeAtSpawn.RefreshSegments();
  Start().sizeAtSpawnX.SetMode(kRangeCurveRandomBetweenConstants);
  Start().SeedRandom(77);
  ASSERT_TRUE(buffer->Resize(8));
  // A value copy of the generator; putting it back before a spawn replays the same draws.
  const SimdRandom saved = Start().spawnRandom;
  // Fills the compared streams with 0x55, so a kernel that skipped one would leave the pattern
  // there instead of the earlier run's matching bytes.
  auto scrub = [&] {
    for (ParticleStream* s : {&buffer->positionX, &buffer->velocityZ, &buffer->sizeX, &buffer->rotationZ,
                              &buffer->normalizedAge, &buffer->inverseLifetime}) {
      std::memset(s->data, 0x55, sizeof(float) * 8);
    }
    std::memset(buffer->color.data, 0x55, 32);
    std::memset(buffer->randomSeed.data, 0x55, 32);
  };
  SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 1.0f);
  const std::vector<uint8_t> first = Streams(8);
  Start().spawnRandom = saved;
  scrub();
  SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 1.0f);
  EXPECT_EQ(Streams(8), first);
  // The lanes differ among themselves: the seeds feed the values.
  EXPECT_NE(buffer->sizeX.data[0], buffer->sizeX.data[1]);

  Start().spawnRandom = saved;
  int32_t cursor = 0;
  SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(8, 0.0f), cursor);
  const std::vector<uint8_t> fromRequest = Streams(8);
  // Draw 1 feeds the lifetime there, the seeds in the other kernel.
  EXPECT_NE(fromRequest, first);
  Start().spawnRandom = saved;
  scrub();
  cursor = 0;
  SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(8, 0.0f), cursor);
  EXPECT_EQ(Streams(8), fromRequest);
  // The request kernel's seeds are its second draw.
  SimdRandom reference = saved;
  reference.NextWords();
  alignas(16) uint32_t second[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(second), reference.NextWords());
  for (int k = 0; k < 4; ++k) EXPECT_EQ(buffer->randomSeed.data[k], second[k]);

  ParticleEmitOverrides none{};
  std::vector<ScriptParticle> a(6), b(6);
  Start().spawnRandom = saved;
  FillScriptParticles(Start(), Main(), *buffer, transform, none, a.data(), 6);
  Start().spawnRandom = saved;
  FillScriptParticles(Start(), Main(), *buffer, transform, none, b.data(), 6);
  // Both arrays start zeroed, so words that the fill leaves alone compare equal too.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(ScriptParticle) * 6), 0);
  EXPECT_NE(a[0].randomSeed, a[1].randomSeed);
}

TEST_F(SpawnKernelTest, RequestBatchesSkipDeadGroupsAndMoveTheCursorByTheCount) {
  Start().lifetimeAtSpawn.SetScalar(1.0f);
  ASSERT_TRUE(buffer->Resize(16));
  // Slots start at -7 and the transform moves spawns to x = 3, so the position tells a written
  // slot from an untouched one.
  for (int i = 0; i < 16; ++i) buffer->positionX.data[i] = -7.0f;
  transform.m[12] = 3.0f;
  int32_t cursor = 4;
  // Elapsed 2 is past the lifetime of 1 in all four lanes: the group is dropped and the cursor
  // stays.
  SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(4, 2.0f), cursor);
  EXPECT_EQ(cursor, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer->positionX.data[i], -7.0f);
  // One surviving lane spawns the whole group: elapsed 0.97 with lane offsets 0, 0.01, 0.02, 0.03.
  SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(4, 0.975f), cursor);
  EXPECT_EQ(cursor, 8);
  EXPECT_EQ(buffer->positionX.data[4], 3.0f);
  // Slot 7 is the lane at 0.975 + 0.03 = 1.005, already past its lifetime of 1, and it is written
  // with its group.
  EXPECT_EQ(buffer->positionX.data[7], 3.0f);
  cursor = 8;
  // Six particles take two groups, slots 8 to 15, but the cursor moves by six.
  SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(6, 0.0f), cursor);
  EXPECT_EQ(cursor, 14);
  EXPECT_EQ(buffer->positionX.data[15], 3.0f);  // lanes 2 and 3 of the last group are written too
  EXPECT_NEAR(buffer->inverseLifetime.data[8], 1.0f, 1e-6f);
  EXPECT_NEAR(buffer->normalizedAge.data[9], 0.01f, 1e-5f);
}

TEST_F(SpawnKernelTest, DirectionFlipAndSizeTable) {
  buffer->Enable3DSize();
  buffer->Enable3DRotation();
  ASSERT_TRUE(buffer->Resize(8));
  Start().sizeAtSpawnX.SetMode(kRangeCurveRandomBetweenConstants);
  Start().sizeAtSpawnX.SetScalar(2.0f);
  Start().rotationAtSpawnZ.SetScalar(0.5f);
  // At a chance of 1 each particle flips, turning 0.5 into -0.5 whatever its draw.
  Start().flipRotationChance = 1.0f;
  // A zero direction has no length to divide by; the velocity must come out as 0 and not NaN.
  transform.m[8] = transform.m[9] = transform.m[10] = 0.0f;  // no spawn direction
  for (int kernel = 0; kernel < 2; ++kernel) {
    SCOPED_TRACE(kernel);
    if (kernel == 0) {
      SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 0.0f);
    } else {
      int32_t cursor = 0;
      SpawnFromRequest(Start(), Main(), *buffer, transform, Float3{}, Request(8, 0.0f), cursor);
    }
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(buffer->velocityX.data[i], 0.0f);
      EXPECT_EQ(buffer->velocityZ.data[i], 0.0f);
      EXPECT_EQ(buffer->rotationZ.data[i], -0.5f);
      // Only the x size curve is random; y and z take its value, not draws of their own.
      EXPECT_EQ(buffer->sizeY.data[i], buffer->sizeX.data[i]);
      EXPECT_EQ(buffer->sizeZ.data[i], buffer->sizeX.data[i]);
    }
  }
  // A unit direction of length 2 is normalised.
  transform.m[9] = 2.0f;
  SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 0.0f);
  EXPECT_NEAR(buffer->velocityY.data[0], 1.0f, 1e-6f);
}

TEST_F(SpawnKernelTest, OverridesTintScaleTurnAndAxis) {
  buffer->EnableDefaultVectorGroup();
  ASSERT_TRUE(buffer->Resize(4));
  Start().colorAtSpawn.minColor = Start().colorAtSpawn.maxColor = Rgba8Color{200, 100, 255, 255};
  // The tint's lowest byte is red: 0x40, then 0x80 for green, 0xFF for blue and 0x80 for alpha.
  // The colour 200, 100, 255, 255 becomes 50, 50, 255, 128.
  Start().SetSpawnOverrides(0x80FF8040u, Float3{3.0f, 1.0f, 1.0f}, Float3{0.0f, 0.0f, 0.25f}, Float3{});
  SpawnWithOverrides(Start(), Main(), *buffer, transform, 0, 0.0f);
  // Per channel (c * t + 128 + ((c * t + 128) >> 8)) >> 8: 200*0x40, 100*0x80, 255*0xFF, 255*0x80.
  auto tinted = [](uint32_t c, uint32_t t) {
    // Divides c x t by 255 with rounding, in integers: 200 x 64 = 12800, plus 128 is 12928, plus
    // its high byte 50 is 12978, and shifted down gives 50.
    const uint32_t x = c * t + 128;
    return (x + (x >> 8)) >> 8;
  };
  const uint32_t expected =
      tinted(200, 0x40) | tinted(100, 0x80) << 8 | tinted(255, 0xFF) << 16 | tinted(255, 0x80) << 24;
  EXPECT_EQ(buffer->color.data[0], expected);
  EXPECT_EQ(buffer->sizeX.data[0], 3.0f);
  EXPECT_EQ(buffer->rotationZ.data[0], 0.25f);
  // A zero override axis falls back to the default vector.
  EXPECT_EQ(buffer->defaultVectorZ.data[0], kDefaultVectorInit[2]);
  // The overrides stay in the start values module until cleared.
  Start().ClearSpawnOverrides();
}

TEST_F(SpawnKernelTest, ScriptFillLeavesExactlyTheSuppliedFields) {
  buffer->EnableDefaultVectorGroup();
  // Word ranges of each flag's fields in the 30-word record.
  struct Row {
    // Selects the flag that a row sets; first and last are inclusive word indices. The row with
    // -1, -1 supplies no word, since no w is at or below -1.
    uint8_t ParticleEmitOverrides::*flag;
    int first;
    int last;
  };
  const Row rows[] = {{&ParticleEmitOverrides::hasPosition, 0, 2},     {&ParticleEmitOverrides::hasVelocity, 3, 5},
                      {&ParticleEmitOverrides::hasAxis, 12, 14},        {&ParticleEmitOverrides::hasRotation, 15, 17},
                      {&ParticleEmitOverrides::hasAngularVelocity, 18, 20}, {&ParticleEmitOverrides::hasSize, 21, 23},
                      {&ParticleEmitOverrides::hasColor, 24, 24},       {&ParticleEmitOverrides::hasSeed, 25, 25},
                      {&ParticleEmitOverrides::hasLifetime, 26, 27},  // remaining = the supplied start
                      {&ParticleEmitOverrides::applyShapeToPosition, -1, -1}};
  constexpr uint32_t kUntouched = 0x7F7F7F7Fu;
  // Words 6 to 11, 28 and 29 are not in this list; of them the test checks 6 and 29.
  const int filled[] = {0, 1, 2, 3, 4, 5, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.first);
    ParticleEmitOverrides parameters{};
    parameters.*row.flag = 1;
    std::vector<ScriptParticle> records(5);
    std::memset(records.data(), 0x7F, sizeof(ScriptParticle) * records.size());
    FillScriptParticles(Start(), Main(), *buffer, transform, parameters, records.data(), 5);
    for (const ScriptParticle& record : records) {
      uint32_t words[30];
      std::memcpy(words, &record, sizeof words);
      for (int w : filled) {
        const bool supplied = w >= row.first && w <= row.last;
        // Works both ways: a supplied word must still hold the 0x7F pattern, and each other listed
        // word must have lost it. With hasSeed, word 25 alone stays.
        EXPECT_EQ(words[w] == kUntouched, supplied) << "word " << w;
      }
      // Words the kernel never fills.
      EXPECT_EQ(words[6], kUntouched);
      EXPECT_EQ(words[29], kUntouched);
    }
  }
}

}  // namespace
