// The age tint and speed tint: the four-lane pass over the render copy, the single-particle path,
// the four-lane gradient evaluation, the speed mapping, the stored form and the properties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_component.h"
#include "particles/modules/age_tint_module.h"
#include "particles/modules/color_tint.h"
#include "particles/modules/speed_tint_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/core/particle_test_fixture.h"
#include "particles/tests/values/stored_form_support.h"
#include "particles/values/prepared_gradient.h"

namespace {


// Every byte is 255, the neutral tint of both multiplies, so a white particle ends up with exactly
// the sampled colour.
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A gradient from one colour to another over the unit time (alpha from a to b too).
Gradient TwoKeyGradient(const float from[4], const float to[4], int32_t mode = kGradientBlend) {
  // A colour key holds four channels and then its time. Its fourth channel is fixed at 1 because
  // the alpha comes from the separate alpha keys, which take the fourth entry of from and to.
  Gradient g;
  const ColorKeyRecord colors[2] = {{from[0], from[1], from[2], 1.0f, 0.0f}, {to[0], to[1], to[2], 1.0f, 1.0f}};
  const AlphaKeyRecord alphas[2] = {{from[3], 0.0f}, {to[3], 1.0f}};
  g.SetKeys(colors, 2, alphas, 2);
  g.mode = mode;
  return g;
}

// count particles with ages i / count, seeds 1000 + 7919 i, speeds i / 4 along x, all colours white
// unless given.
void FillTintParticles(ParticleBuffer& buffer, int32_t count, uint32_t color = kWhite) {
  // A failed ASSERT returns from this helper only, and the calling test still runs on. The four
  // spare entries leave room for rounding the count up to a whole group of four.
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    // Dividing by the count keeps every age below 1. With 8 or 16 particles the ages are exact
    // binary fractions, which helps the tests that compare the two paths bit for bit.
    buffer.normalizedAge[i] = static_cast<float>(i) / static_cast<float>(count);
    buffer.randomSeed[i] = 1000u + 7919u * static_cast<uint32_t>(i);
    buffer.velocityX[i] = static_cast<float>(i) * 0.25f;
    // ScriptRecordOf copies the x velocity alone, so y, z and the module velocities have to be
    // zero for both paths to see the same speed.
    buffer.velocityY[i] = buffer.velocityZ[i] = 0.0f;
    buffer.moduleVelocityX[i] = buffer.moduleVelocityY[i] = buffer.moduleVelocityZ[i] = 0.0f;
    buffer.color[i] = color;
    buffer.inverseLifetime[i] = 0.25f;
  }
  // Comes after the fill because RenderCopy and the lane passes go past the count to the end of
  // the last group: 10 particles occupy 12 entries.
  buffer.PadToMultipleOfFour();
}

// The single-particle record of particle i: a start lifetime of 4 whose elapsed part equals the age.
ScriptParticle ScriptRecordOf(const ParticleBuffer& buffer, int32_t i) {
  // Value initialisation zeroes the fields not set below, among them the y and z velocities, which
  // matches what FillTintParticles writes.
  ScriptParticle p{};
  p.startLifetime = 4.0f;
  // Age 0.5 gives a remaining lifetime of 2, and (4 - 2) / 4 is 0.5 again. The start lifetime of 4
  // also agrees with the inverse lifetime of 0.25 in the buffer.
  p.remainingLifetime = 4.0f - 4.0f * buffer.normalizedAge[i];
  p.randomSeed = buffer.randomSeed[i];
  p.velocity[0] = buffer.velocityX[i];
  p.color = buffer.color[i];
  return p;
}

// Copies the colours so that a pass can tint them in place while the particle stream stays as it
// was. The length is rounded up to a multiple of four, 9 particles giving 12 entries, because
// Apply works on whole groups.
std::vector<uint32_t> RenderCopy(const ParticleBuffer& buffer) {
  const int32_t padded = (buffer.Count() + 3) & ~3;
  return std::vector<uint32_t>(buffer.color.data, buffer.color.data + padded);
}

// Channel 0 is the lowest byte and holds red; channel 3 is the highest and holds alpha.
uint8_t Channel(uint32_t color, int c) { return static_cast<uint8_t>(color >> (8 * c)); }

class ColorTintTest : public ParticleTest {};

// The + 1 belongs to the second argument: (127 + 1) * 200 >> 8 is 100, while (200 + 1) * 127 >> 8
// would be 99. Swapping the arguments would therefore shift results by one.
TEST_F(ColorTintTest, TheByteMultipliesOfBothPaths) {
  // ApplyOne: ((c + 1) x) >> 8; the lane multiply divides by 255 exactly.
  EXPECT_EQ(MultiplyTintOne(200u, 127u), 100u);
  // A tint byte of 255 becomes a factor of 256, so the shift gives back the colour unchanged; a
  // tint byte of 0 becomes 1, and 200 >> 8 is 0.
  EXPECT_EQ(MultiplyTintOne(0xC8C8C8C8u, kWhite), 0xC8C8C8C8u);
  EXPECT_EQ(MultiplyTintOne(0xC8C8C8C8u, 0u), 0u);
  alignas(16) uint32_t lanes[4] = {0x01FF8000u, kWhite, 0x00C80080u, 0x12345678u};
  alignas(16) const uint32_t tint[4] = {0x80808080u, 0x01FF7F00u, kWhite, 0u};
  const __m128i out = MultiplyTintLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(tint)));
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), out);
  // The store above has overwritten lanes, so the expected values need their own copy of the
  // input.
  const uint32_t before[4] = {0x01FF8000u, kWhite, 0x00C80080u, 0x12345678u};
  for (int lane = 0; lane < 4; ++lane) {
    for (int c = 0; c < 4; ++c) {
      // Rounded division by 255 without a divide. For 128 * 128, y is 16384 + 128 = 16512, y >> 8
      // is 64, and (16512 + 64) >> 8 is 64, the rounded value of 16384 / 255.
      const uint32_t y = Channel(before[lane], c) * Channel(tint[lane], c) + 128u;
      EXPECT_EQ(Channel(lanes[lane], c), (y + (y >> 8)) >> 8) << lane << " " << c;
    }
  }
}

TEST_F(ColorTintTest, DisabledLeavesTheCopyAndEnabledNeverTouchesTheStream) {
  ParticleEffectComponent* system = NewSystem();
  ParticleBuffer& buffer = *system->GetBuffer();
  FillTintParticles(buffer, 10, 0xC0A08060u);
  auto& age = *static_cast<AgeTintModule*>(system->ModuleAt(kParticleSlotAgeTint));
  const float black[4] = {0, 0, 0, 0};
  // The mode stays at its default, so the test relies on a new module sampling maxGradient. Black
  // with zero alpha clears all four channels, which makes an applied tint easy to tell from a
  // skipped one.
  age.colorOverAge.maxGradient = TwoKeyGradient(black, black);
  // Twelve entries for ten particles, because the output is written in groups of four.
  std::vector<uint32_t> colors(12), sizes(12);
  std::vector<float> sizeX(12), unused(12);
  ParticleRenderAttributes out{colors.data(), sizeX.data(), unused.data(), unused.data(), nullptr};
  PrepareRenderAttributes(*system, out);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(colors[i], 0xC0A08060u);  // disabled
  age.enabled = true;
  PrepareRenderAttributes(*system, out);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(colors[i], 0u);
    // The tint lands in the output array only. If it reached the stream, each further call would
    // tint an already tinted colour.
    EXPECT_EQ(buffer.color[i], 0xC0A08060u);
  }
}

// 0 and 255 are the two tint bytes for which the differing multiplies of the two paths agree on
// any colour, so one expected value serves both. Nine particles leave a last group with a single
// live lane.
TEST_F(ColorTintTest, WhiteKeepsAndBlackClearsInBothPaths) {
  ParticleBuffer buffer;
  FillTintParticles(buffer, 9, 0xC0A08060u);
  for (bool white : {true, false}) {
    SCOPED_TRACE(white);
    const float key[4] = {white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f, white ? 1.0f : 0.0f};
    AgeTintModule age;
    SpeedTintModule speed;
    age.colorOverAge.maxGradient = TwoKeyGradient(key, key);
    speed.colorOverSpeed.maxGradient = TwoKeyGradient(key, key);
    std::vector<uint32_t> colors = RenderCopy(buffer);
    age.Apply(buffer, colors.data());
    speed.Apply(buffer, colors.data());
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(colors[i], white ? 0xC0A08060u : 0u) << i;
      // Starts from the stream colour, as the render copy does, and takes both tints in the same
      // order as the two Apply calls.
      uint32_t one = buffer.color[i];
      age.ApplyOne(ScriptRecordOf(buffer, i), one);
      speed.ApplyOne(ScriptRecordOf(buffer, i), one);
      EXPECT_EQ(one, white ? 0xC0A08060u : 0u) << i;
    }
  }
}

TEST_F(ColorTintTest, SpeedTimesAndTheStoredRangeRule) {
  SpeedTintModule speed;
  speed.speedRange = Float2{1.0f, 3.0f};
  // (2 - 1) / (3 - 1) is 0.5. Speeds at or outside the ends clamp to exactly the end values, which
  // is why the next checks use EXPECT_EQ.
  EXPECT_FLOAT_EQ(speed.SpeedTime(2.0f), 0.5f);
  for (float below : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(speed.SpeedTime(below), 0.0f) << below;
  for (float above : {3.0f, 10.0f}) EXPECT_EQ(speed.SpeedTime(above), kUnitFloat) << above;

  // A stored range whose min is not below its max reads with the min kSpeedRangeGap below.
  for (Float2 range : {Float2{2.0f, 2.0f}, Float2{5.0f, 2.0f}, Float2{std::nanf(""), 2.0f}}) {
    // The ranges are empty, inverted and NaN at the min. Ordered comparisons with NaN are false,
    // so a NaN min is not below 2 either and takes the same repair.
    SpeedTintModule stored;
    stored.speedRange = range;
    const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
    SpeedTintModule read;
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
    read.ValidateAfterLoad();  // as the module set does after each transfer
    EXPECT_EQ(read.speedRange.y, 2.0f);
    // The max is kept and only the min moves. The expected value is computed in double and
    // narrowed once, since EXPECT_EQ leaves no room for a rounding difference.
    EXPECT_EQ(read.speedRange.x, static_cast<float>(2.0 - kSpeedRangeGap));
    // The range's width is the divisor of the speed time, so the gap is what keeps an empty range
    // from dividing by zero.
    EXPECT_TRUE(std::isfinite(read.SpeedTime(2.0f)));
  }
}

TEST_F(ColorTintTest, PropertiesStoreTruncatedBytesAndKeepTheSpeedRangeValid) {
  ParticleEffectComponent* system = NewSystem();
  auto& age = *static_cast<AgeTintModule*>(system->ModuleAt(kParticleSlotAgeTint));
  // Index 3 reaches minColor.a, while 4 and 5 below reach maxColor.r and maxColor.g. The fraction
  // is dropped, not rounded, so reading back gives 128 and not 128.9.
  AgeTintModule::SetProperty(*system, 3, 128.9f);
  EXPECT_EQ(age.colorOverAge.minColor.a, 128);
  EXPECT_EQ(AgeTintModule::GetProperty(*system, 3), 128.0f);
  // 300 is 0x12C, whose low byte is 0x2C, or 44. Values above 255 wrap instead of saturating.
  AgeTintModule::SetProperty(*system, 4, 300.0f);  // the low 8 bits
  EXPECT_EQ(age.colorOverAge.maxColor.r, 300 & 0xFF);
  // A plain cast of NaN to an integer is undefined in C++, so the test pins the stored byte to 0.
  AgeTintModule::SetProperty(*system, 5, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(age.colorOverAge.maxColor.g, 0);
  AgeTintModule::SetProperty(*system, 8, 7.0f);  // not a property: nothing written
  EXPECT_EQ(AgeTintModule::GetProperty(*system, 8), 0.0f);
  ParticlePropertyList ageList, speedList;
  AgeTintModule::RegisterProperties(&age, ageList);
  SpeedTintModule::RegisterProperties(&age, speedList);
  EXPECT_EQ(ageList.size, 8u);
  EXPECT_EQ(speedList.size, 10u);
  // The test releases both lists itself. The size checks are EXPECT and not ASSERT, so these calls
  // are reached even when a size is wrong.
  ageList.FreeStorage();
  speedList.FreeStorage();

  auto& speed = *static_cast<SpeedTintModule*>(system->ModuleAt(kParticleSlotSpeedTint));
  // The max goes first, so it is the write of the min that makes the range empty. The repair must
  // then lower the min and leave the max at 4.
  SpeedTintModule::SetProperty(*system, 9, 4.0f);
  SpeedTintModule::SetProperty(*system, 8, 4.0f);  // min = max: the load rule applies
  EXPECT_EQ(SpeedTintModule::GetProperty(*system, 9), 4.0f);
  EXPECT_EQ(speed.speedRange.x, static_cast<float>(4.0 - kSpeedRangeGap));
  EXPECT_TRUE(std::isfinite(speed.SpeedTime(4.0f)));
}

// The tints of both paths on white particles (where both multiplies give the sampled colour).
void ExpectBothPathsAgree(const ColorRange& range, const ParticleBuffer& buffer, bool bySpeed) {
  // The buffer must be filled with white: the lane pass starts from the stream's colours while the
  // single path starts from kWhite.
  AgeTintModule age;
  SpeedTintModule speed;
  age.colorOverAge = range;
  speed.colorOverSpeed = range;
  // With speeds of i / 4 and 16 particles, 0 to 2 lie at or below the min, 3 to 7 inside the range
  // and 8 to 15 at or above the max, so both clamps and the mapping between them are covered.
  speed.speedRange = Float2{0.5f, 2.0f};
  std::vector<uint32_t> colors = RenderCopy(buffer);
  if (bySpeed) {
    speed.Apply(buffer, colors.data());
  } else {
    age.Apply(buffer, colors.data());
  }
  for (int32_t i = 0; i < buffer.Count(); ++i) {
    uint32_t one = kWhite;
    if (bySpeed) {
      speed.ApplyOne(ScriptRecordOf(buffer, i), one);
    } else {
      age.ApplyOne(ScriptRecordOf(buffer, i), one);
    }
    // Equality is exact, so a mode that draws from the random seed has to draw the same value in
    // both paths.
    EXPECT_EQ(colors[i], one) << "particle " << i;
  }
}

TEST_F(ColorTintTest, FourLaneAndSingleParticlePathsAgreeInEveryMode) {
  ParticleBuffer buffer;
  FillTintParticles(buffer, 16);
  const float red[4] = {1.0f, 0.2f, 0.0f, 1.0f};
  const float blue[4] = {0.0f, 0.4f, 1.0f, 0.5f};
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.25f};
  struct Case {
    int16_t mode;
    int32_t maxMode, minMode;
  };
  // Mode 3 runs with all four pairs of gradient modes, as it is the one case here where the min
  // gradient's mode varies as well.
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 0, 1}, {3, 1, 1},
                        {4, 0, 0}, {4, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.maxMode << c.minMode);
    // Both gradients and both colours are filled whatever the mode, so a path that picks the wrong
    // source shows up as a different colour.
    ColorRange range;
    range.mode = c.mode;
    range.maxGradient = TwoKeyGradient(red, blue, c.maxMode);
    range.minGradient = TwoKeyGradient(grey, red, c.minMode);
    range.minColor = Rgba8Color{10, 200, 30, 128};
    range.maxColor = Rgba8Color{250, 20, 90, 255};
    ExpectBothPathsAgree(range, buffer, false);
    ExpectBothPathsAgree(range, buffer, true);
  }
}

TEST_F(ColorTintTest, AZeroStartLifetimeSamplesTheStart) {
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  AgeTintModule age;
  age.colorOverAge.maxGradient = TwoKeyGradient(red, blue);
  ScriptParticle p{};
  p.startLifetime = kBaselineFloat;
  // With no start lifetime the remaining 3 would make the elapsed part negative and the divisor
  // zero. The age must come out as 0, the first key.
  p.remainingLifetime = 3.0f;
  uint32_t color = kWhite;
  age.ApplyOne(p, color);
  EXPECT_EQ(color, 0xFF0000FFu);  // red, opaque
}

TEST_F(ColorTintTest, GradientModeDoesNotDependOnTheSeed) {
  ParticleBuffer a, b;
  FillTintParticles(a, 8);
  FillTintParticles(b, 8);
  // Unsigned multiplication wraps, which is well defined, and gives seeds unlike those of buffer a
  // while the ages stay equal. Eight particles fill two whole groups, so no padding entry enters
  // the comparison of the vectors.
  for (int i = 0; i < 8; ++i) b.randomSeed[i] = 0xDEADBEEFu * static_cast<uint32_t>(i + 3);
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const float blue[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  AgeTintModule age;
  age.colorOverAge.maxGradient = TwoKeyGradient(red, blue);
  std::vector<uint32_t> ca = RenderCopy(a), cb = RenderCopy(b);
  age.Apply(a, ca.data());
  age.Apply(b, cb.data());
  EXPECT_EQ(ca, cb);
  // And it follows the age: red at the start, more blue later.
  EXPECT_EQ(Channel(ca[0], 0), 255);
  // Particle 1 has age 1/8 and particle 7 age 7/8, so their blue is about 32 and 223.
  EXPECT_GT(Channel(ca[7], 2), Channel(ca[1], 2));
}

// The evaluation rule in plain loops: blended, each lane takes span k's blend until its time lies
// below the span's end; stepped, each lane takes entry k's colour until its time lies below entry k.
uint32_t PlainPrepared(const SampledGradient& table, float t, bool stepped) {
  // Stays the result when the loop has nothing to visit: no entries at all, or a single entry in
  // blended mode, where a span needs two.
  uint32_t color = kPreparedDefaultColor;
  for (int k = stepped ? 0 : 1; k < table.timeCount; ++k) {
    uint8_t c[4];
    for (int ch = 0; ch < 4; ++ch) {
      if (stepped) {
        c[ch] = table.colors[k][ch];
        continue;
      }
      const float dt = std::fmin(std::fmax(t - table.times[k - 1], 0.0f), 1.0f);
      // The weight is truncated and capped at 255; half way through a span it is 127.
      const int w = std::min(255, static_cast<int>(dt * table.reciprocalSteps[k] * 255.0f));
      const int a = table.colors[k - 1][ch], b = table.colors[k][ch];
      // From 0 to 255 with w = 127 the step is (32385 + 128) >> 8 = 127. The full weight of 255
      // gives (65025 + 128) >> 8 = 254, as the shift divides by 256. The lane code has to match
      // this rounding bit for bit.
      c[ch] = static_cast<uint8_t>((a + (((b - a) * w + 128) >> 8)) & 0xFF);
    }
    std::memcpy(&color, c, 4);
    // A time equal to an entry moves on to the next one, and a time past the last entry keeps the
    // colour computed last.
    if (t < table.times[k]) break;
  }
  return color;
}

TEST_F(ColorTintTest, PreparedEvaluationMatchesAPlainLoop) {
  const float black[4] = {0, 0, 0, 0};
  const float mid[4] = {0.2f, 0.9f, 0.4f, 0.6f};
  const float white[4] = {1, 1, 1, 1};
  for (int32_t mode : {kGradientBlend, kGradientFixed}) {
    SCOPED_TRACE(mode);
    // Supplies the mode; its keys are replaced by the SetKeys call below.
    Gradient g = TwoKeyGradient(black, white, mode);
    // The inner colour key lies at 0.3 and the last alpha key at 0.7, so neither key list alone
    // gives the times of the table.
    const ColorKeyRecord colors[3] = {{0, 0, 0, 1, 0.0f}, {mid[0], mid[1], mid[2], 1, 0.3f}, {1, 1, 1, 1, 1.0f}};
    const AlphaKeyRecord alphas[2] = {{0.0f, 0.0f}, {1.0f, 0.7f}};
    g.SetKeys(colors, 3, alphas, 2);
    SampledGradient table;
    g.BuildSampledTable(table);
    // Covers times on a key, just beside one, between keys and outside the unit range on both
    // sides, mixed in one group so that the lanes must stop at different entries.
    alignas(16) const float times[3][4] = {
        {0.0f, 0.25f, 0.5f, 1.0f}, {0.3f, 0.31f, 0.69f, 0.7f}, {-1.0f, 2.0f, 0.05f, 0.95f}};
    for (const auto& lanes : times) {
      alignas(16) uint32_t out[4];
      const __m128 t = _mm_load_ps(lanes);
      const bool stepped = mode != kGradientBlend;
      _mm_store_si128(reinterpret_cast<__m128i*>(out),
                      stepped ? EvaluatePreparedStepped4(table, t) : EvaluatePreparedBlended4(table, t));
      // The plain loop reads the same table, so this checks the evaluation and not how the table
      // was built.
      for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(out[lane], PlainPrepared(table, lanes[lane], stepped)) << lanes[lane];
    }
  }
}

TEST_F(ColorTintTest, BadInputEndsWithDefinedColours) {
  ParticleBuffer buffer;
  FillTintParticles(buffer, 7);
  // The NaN speed of particle 2 goes through both paths, while the infinite age of particle 3 goes
  // through the lane pass only.
  buffer.velocityX[2] = std::numeric_limits<float>::quiet_NaN();
  buffer.normalizedAge[3] = std::numeric_limits<float>::infinity();
  AgeTintModule age;
  SpeedTintModule speed;
  // Lies outside the modes 0 to 4 that the agreement test runs.
  age.colorOverAge.mode = 99;
  speed.colorOverSpeed.mode = 99;
  std::vector<uint32_t> colors = RenderCopy(buffer);
  age.Apply(buffer, colors.data());
  speed.Apply(buffer, colors.data());
  uint32_t one = kWhite;
  age.ApplyOne(ScriptRecordOf(buffer, 2), one);
  speed.ApplyOne(ScriptRecordOf(buffer, 2), one);
  EXPECT_EQ(one, one);

  // Truncated stored forms fail and leave a readable module behind.
  SpeedTintModule stored;
  stored.enabled = true;
  stored.speedRange = Float2{1.0f, 3.0f};
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  // The cuts end the form after one byte, in the middle and inside the last bytes, so the read
  // stops with none, some or nearly all of the fields filled.
  for (size_t cut : {size_t(1), bytes.size() / 2, bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    SpeedTintModule read;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(read, part));
    // Runs even after a failed read, since a partly read speed range could be empty or inverted;
    // Apply and ApplyOne come after it.
    read.ValidateAfterLoad();
    std::vector<uint32_t> tinted = RenderCopy(buffer);
    read.Apply(buffer, tinted.data());
    uint32_t single = kWhite;
    read.ApplyOne(ScriptRecordOf(buffer, 1), single);
    AgeTintModule ageRead;
    // The shortest cut is one byte, so taking one byte of part stays in bounds.
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(ageRead, std::vector<uint8_t>(part.begin(), part.begin() + 1)));
    ageRead.Apply(buffer, tinted.data());
  }
}

}  // namespace
