/*
 * Checks the update that turns the light in texel buffers into spherical harmonic coefficients per
 * probe, written as floats or bytes, and the change accumulation that decides whether groups are
 * solved again. The helpers write a payload blob from groups of weighted samples, build input
 * buffers under the keys the payload names, and lay out the input pointer list in its working
 * memory. A test then fills a context, runs the update and compares the output with values
 * computed from the sample's direction, visibility and weight. Blobs, buffers and accumulators are
 * borrowed by raw pointer and must outlive the calls.
 */
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/data/probes/gi_probe_directions.h"
#include "gi/data/probes/gi_probe_set_update.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// A 16-aligned block that frees itself.
struct Block {
  // The block is zeroed, so header fields and texels that a test doesn't set start from a known
  // state.
  explicit Block(size_t bytes) : size(bytes) {
    data = static_cast<uint8_t*>(::operator new(bytes < 16 ? 16 : bytes, std::align_val_t{16}));
    std::memset(data, 0, size);
  }
  // Memory from the aligned operator new has to go back through the delete with the same
  // alignment.
  ~Block() { ::operator delete(data, std::align_val_t{16}); }
  // A copy would free the same memory a second time.
  Block(const Block&) = delete;
  uint8_t* data;
  size_t size;
};

// A float texel buffer of count texels under the key, texel i = colours[i].
std::unique_ptr<Block> MakeBuffer(const GiHashKey& key, int32_t count, const std::vector<std::array<float, 4>>& colours,
                                  int32_t format = 0) {
  // colours may be shorter than count but never longer, or the copy below would run past the
  // block. Formats other than 0 ignore the colours, since the texels are written as four floats.
  auto block = std::make_unique<Block>(GiTexelBufferSize(count, format));
  GiTexelBuffer::Initialize(block->data, key, count, format);
  const int32_t bytes = int32_t(GiTexelBufferSize(count, format));
  std::memcpy(block->data + kGiTexelBufferByteSize, &bytes, 4);
  if (format == 0) {
    for (size_t i = 0; i < colours.size(); ++i) std::memcpy(block->data + 32 + 16 * i, colours[i].data(), 16);
  }
  return block;
}

// Keeps the samples beside the object, because the group descriptions refer to them by pointer.
struct ProbeSet {
  GiWrittenObject<GiShObject, 5> object;
  std::vector<GiProbeGroupSamples> samples;
};

// Needs one samples element per group, in the same order. The variant is not part of the
// description: it goes into the slot of the finished blob, so the same payload can be run under
// several variants.
std::unique_ptr<ProbeSet> MakeProbeSet(const std::vector<GiShElementDescription>& groups,
                                       std::vector<GiProbeGroupSamples> samples, const std::vector<GiHashKey>& keys,
                                       const std::vector<uint32_t>& values, uint16_t variant) {
  auto set = std::make_unique<ProbeSet>();
  set->samples = std::move(samples);
  GiShBlobDescription d;
  d.elements = groups;
  // The pointers are taken after the samples have moved into the set; addresses inside the
  // parameter would no longer lead to them.
  for (size_t j = 0; j < groups.size(); ++j) d.elements[j].samples = &set->samples[j];
  d.keys = keys;
  d.values = values;
  set->object.Attach(1, WriteShBlob(kGiDataKindShSecond, d, false), kGiDataKindShSecond);
  set->object.object.slots[1].word2 = variant;
  return set;
}

// The input list with its working memory.
struct InputList {
  InputList(const GiShObject& set, std::vector<const uint8_t*> inputs) : block(ProbeSetInputListBytes(&set) + 64) {
    Set(inputs);
  }
  // Replaces just the leading pointers. The working memory behind them stays as the last call left
  // it.
  void Set(const std::vector<const uint8_t*>& inputs) {
    std::memcpy(block.data, inputs.data(), inputs.size() * sizeof(void*));
  }
  const uint8_t** List() { return reinterpret_cast<const uint8_t**>(block.data); }
  Block block;
};

// Starts without outputs or accumulators; a test adds the ones it needs. The coefficient count
// starts at 4.
ProbeSetUpdateContext Context(const GiShObject& set) {
  ProbeSetUpdateContext context;
  InitProbeSetUpdateContext(&context);
  context.probeSet = &set;
  context.byteOutputScale = 1.0f;
  return context;
}

// The table direction of index d, computed here from the spiral's definition.
std::array<float, 3> Direction(int d) {
  // z falls in equal steps, from 255/256 at d = 0 to -255/256 at d = 255, while the angle turns by
  // about 137.5 degrees per index. The work is done in double so that its own error stays far
  // below the 1e-6 tolerance.
  const double z = 1.0 - (2.0 * d + 1.0) / 256.0, r = std::sqrt(1.0 - z * z), a = 2.399963229728653 * d;
  return {float(r * std::cos(a)), float(r * std::sin(a)), float(z)};
}

// One group of one probe and one sample from input 0.
std::unique_ptr<ProbeSet> OneSample(uint8_t direction, uint8_t visibility, uint16_t weight, uint16_t variant = 0) {
  // The sample reads texel 1, and the payload names the key GiStepKey(10, 3), so input 0 must be a
  // buffer with that key and at least two texels.
  GiProbeGroupSamples s;
  s.weights = {weight};
  s.texelIndices = {1};
  s.sampleCounts = {1};
  s.changeWeights = {1000};
  s.visibility = {visibility};
  s.directions = {direction};
  s.outputIndices = {0};
  return MakeProbeSet({{1, 1, 1}}, {s}, {GiStepKey(10, 3)}, {2}, variant);
}

TEST(ProbeSetUpdate, DirectionTableIsTheSpiralAndTheWriterQuantisesWithIt) {
  const GiProbeDirectionTable& table = GiProbeDirections();
  for (int d = 0; d < kGiProbeDirectionCount; ++d) {
    const auto dir = Direction(d);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(table.direction[d][k], dir[k], 1e-6f) << d;
    // The factor 3 checks that the search goes by direction and not by length.
    EXPECT_EQ(GiNearestProbeDirection(dir[0] * 3.0f, dir[1] * 3.0f, dir[2] * 3.0f), d);
  }
  // Gives a direction vector in place of a direction byte, so the writer has to find index 77
  // itself.
  GiProbeGroupSamples s;
  s.sampleCounts = {1};
  s.weights = {1};
  const auto d = Direction(77);
  s.directionVectors = {d[0], d[1], d[2]};
  auto set = MakeProbeSet({{1, 1, 1}}, {s}, {GiStepKey(10, 3)}, {2}, 0);
  const auto* blob = static_cast<const uint8_t*>(set->object.object.slots[1].blob);
  // The direction byte follows the one visibility byte of the only row.
  const uint32_t x = 16 + blob[16 + 8];
  // Steps over the one 2-byte weight at x and rounds up to a multiple of 4: x = 36 gives p = 40.
  // Eight more bytes and the visibility byte then lead to the direction.
  const uint32_t p = (x + 2 + 3) & ~3u;
  EXPECT_EQ(blob[p + 4 + 4 + 1], 77);
}

// The light is scaled by weight x kSampleWeightScale x visibility squared. Here 30000 of 65535 and
// 11 squared of 15 squared give about 0.246, so the red constant is about 0.5 x 0.246 = 0.123.
// Alpha plays no part in it.
TEST(ProbeSetUpdate, OneSampleGivesTheBasisTimesLight) {
  const uint8_t d = 41, v = 11;
  const uint16_t weight = 30000;
  const std::array<float, 4> colour = {0.5f, 2.0f, 3.0f, 0.25f};
  auto input = MakeBuffer(GiStepKey(10, 3), 3, {{0, 0, 0, 0}, colour, {0, 0, 0, 0}});
  const auto dir = Direction(d);
  const float t = weight * kSampleWeightScale, vv = float(v * v);
  const float l1[4] = {1.0f, 2.0f * dir[0], 2.0f * dir[1], 2.0f * dir[2]};
  // The eight terms after the constant in the nine-coefficient form, without their norms. The
  // first band is plain x, y, z here, whereas the four-coefficient form above carries a factor 2.
  const float l2[8] = {dir[0],          dir[1],          dir[2],          dir[0] * dir[1],
                       dir[1] * dir[2], 3 * dir[2] * dir[2] - 1, dir[0] * dir[2], dir[0] * dir[0] - dir[1] * dir[1]};
  const float norms[8] = {kShBand1Norm, kShBand1Norm, kShBand1Norm,  kShBand2Norm,
                          kShBand2Norm, kShBand20Norm, kShBand2Norm, kShBand22Norm};
  for (uint16_t variant : {uint16_t(0), uint16_t(1)}) {
    auto set = OneSample(d, v, weight, variant);
    InputList inputs(set->object.object, {input->data});
    // Sized for nine coefficients in three colours, and aligned because variant 1 refuses a
    // misaligned output.
    alignas(16) float out[27];
    ProbeSetUpdateContext context = Context(set->object.object);
    context.floatOutput = out;
    int32_t elapsed = -5, solved = -5;
    ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
    EXPECT_EQ(solved, 1);
    EXPECT_GE(elapsed, 0);
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[4 * c + k], vv * l1[k] * t * colour[c], 1e-6f) << variant;
    }
    // The same context now asks for nine coefficients, so the stride per colour changes from 4 to
    // 9 floats.
    context.coefficientCount = 9;
    ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(out[9 * c], vv * t * colour[c], 1e-6f);
      for (int k = 0; k < 8; ++k) EXPECT_NEAR(out[9 * c + 1 + k], vv * l2[k] * t * colour[c] * norms[k], 1e-6f);
    }
  }
}

// Each colour takes four bytes: the root of the scaled constant, then three ratios to the
// constant. Red 1.0 at scale 0.5 gives 180 and green 0.3 gives 99.
TEST(ProbeSetUpdate, ByteOutputEncodesTheRootAndTheRatios) {
  auto input = MakeBuffer(GiStepKey(10, 3), 3, {{0, 0, 0, 0}, {1.0f, 0.3f, 0.0f, 0}, {0, 0, 0, 0}});
  // Full weight and visibility 15 make the sample's factor about 1, so the constants equal the
  // input colour.
  auto set = OneSample(3, 15, 65535);
  InputList inputs(set->object.object, {input->data});
  uint8_t out[12];
  ProbeSetUpdateContext context = Context(set->object.object);
  context.byteOutput = out;
  context.byteOutputScale = 0.5f;
  int32_t elapsed, solved;
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  const auto dir = Direction(3);
  for (int c = 0; c < 2; ++c) {
    const float c0 = (c == 0 ? 1.0f : 0.3f);  // t x v^2 is 1 (to rounding: one byte step)
    EXPECT_NEAR(out[4 * c], int(std::sqrt(c0 * 0.5f) * 255.0f + 0.5f), 1);
    // The ratio maps -1..1 to 0..255 and doesn't depend on the colour's brightness, so red and
    // green expect the same three bytes.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4 * c + 1 + k], int((0.25f * 2.0f * dir[k] + 0.5f) * 255.0f + 0.5f), 1);
  }
  // Black: a zero root and centred ratios.
  EXPECT_EQ(out[8], 0);
  EXPECT_EQ(out[9], 128);
}

// The rules are: exactly one of the two outputs, a count of 4 or 9 for floats, and 4 for bytes.
TEST(ProbeSetUpdate, RefusalsReportOnceAndWriteNothing) {
  auto input = MakeBuffer(GiStepKey(10, 3), 3, {});
  auto set = OneSample(0, 15, 100);
  InputList inputs(set->object.object, {input->data});
  float floats[27];
  uint8_t bytes[12];
  struct Case {
    const char* name;
    bool floatOut, byteOut;
    int32_t coefficients;
  };
  const Case cases[] = {{"both", true, true, 4}, {"neither", false, false, 4}, {"bytes with 9", false, true, 9},
                        {"count 5", true, false, 5}};
  for (const Case& c : cases) {
    // Both outputs are refilled for every case, so a write in one case can't hide behind an
    // earlier one.
    std::memset(floats, 0x7F, sizeof floats);
    std::memset(bytes, 0x7F, sizeof bytes);
    ProbeSetUpdateContext context = Context(set->object.object);
    context.floatOutput = c.floatOut ? floats : nullptr;
    context.byteOutput = c.byteOut ? bytes : nullptr;
    context.coefficientCount = c.coefficients;
    ScopedReportCapture reports;
    int32_t elapsed = 9, solved = 9;
    EXPECT_FALSE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved)) << c.name;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u) << c.name;
    // A refusal still sets both results, to 0 rather than leaving the 9.
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(solved, 0);
    for (uint8_t b : bytes) EXPECT_EQ(b, 0x7F);
    // The loop has just shown that bytes is all 0x7F, so it serves as the pattern for the first
    // float.
    EXPECT_EQ(std::memcmp(floats, bytes, 4), 0);
  }
}

// At namespace scope because the hooks are plain function pointers: a lambda that captured local
// counters couldn't be assigned to them.
int gBegins = 0, gEnds = 0;

TEST(ProbeSetUpdate, BlockedVariantNeedsAlignedFloatOutput) {
  // The refusal comes after the float state and the profiling zone were set up: both are undone.
  const GiProfilingHooks saved = GiGetProfilingHooks();
  gBegins = gEnds = 0;
  GiGetProfilingHooks().beginEvent = [](uint32_t, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) {
    ++gBegins;
  };
  GiGetProfilingHooks().endEvent = [](uint32_t) { ++gEnds; };
  const uint32_t callers = _mm_getcsr();
  auto input = MakeBuffer(GiStepKey(10, 3), 3, {});
  alignas(16) float out[16];
  // Fifteen floats remain from here, enough for the 12 that the accepted variant writes.
  float* misaligned = out + 1;  // 4 mod 16
  for (uint16_t variant : {uint16_t(0), uint16_t(1), uint16_t(5), uint16_t(2)}) {
    auto set = OneSample(0, 15, 100, variant);
    InputList inputs(set->object.object, {input->data});
    ProbeSetUpdateContext context = Context(set->object.object);
    context.floatOutput = misaligned;
    ScopedReportCapture reports;
    int32_t elapsed, solved;
    // Variant 0 accepts the misaligned pointer; 1, 5 and 2 refuse it with one report.
    EXPECT_EQ(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved), variant == 0) << variant;
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), variant == 0 ? 0u : 1u) << variant;
    EXPECT_EQ(_mm_getcsr(), callers);
  }
  // One zone per variant, with refused calls also closing the one they opened.
  EXPECT_EQ(gBegins, 4);
  EXPECT_EQ(gEnds, 4);
  // The hooks are global, so leaving them set would make later tests count here.
  GiGetProfilingHooks() = saved;
}

// A random payload: groups of random probes with 1 to 40 samples over three inputs, one of them null.
std::unique_ptr<ProbeSet> RandomSet(std::mt19937& random, uint16_t variant, int32_t* probes) {
  std::vector<GiShElementDescription> groups;
  std::vector<GiProbeGroupSamples> samples;
  *probes = 0;
  for (int g = 0; g < 4; ++g) {
    // Between 1 and 3 probes share the group's 1 to 40 samples.
    const uint16_t a = uint16_t(1 + random() % 3), b = uint16_t(1 + random() % 40);
    GiProbeGroupSamples s;
    uint16_t counts[3] = {0, 0, 0};
    // Spreads the samples over the three inputs so that the counts add up to b. An input may end
    // up with none.
    for (int i = 0; i < b; ++i) ++counts[random() % 3];
    s.sampleCounts = {counts[0], counts[1], counts[2]};
    s.changeWeights = {1, 2, 3};
    for (int i = 0; i < b; ++i) {
      s.weights.push_back(uint16_t(random()));
      // Indices run from 0 to 7, so the buffers used with this set need eight texels.
      s.texelIndices.push_back(random() % 8);
    }
    // Visibility and direction are stored per probe and sample, hence a x b of them, whereas
    // weights and texels are shared by the group's probes.
    for (int i = 0; i < a * b; ++i) {
      s.visibility.push_back(uint8_t(random() % 16));
      s.directions.push_back(uint8_t(random()));
    }
    // Numbers the probes through all groups without gaps, so the output is filled from 0 to
    // *probes - 1.
    for (int p = 0; p < a; ++p) s.outputIndices.push_back(uint32_t(*probes + p));
    *probes += a;
    groups.push_back({a, b, 3});
    samples.push_back(s);
  }
  return MakeProbeSet(groups, samples, {GiStepKey(10, 3), GiStepKey(20, 3), GiStepKey(30, 3)}, {7, 7, 7}, variant);
}

TEST(ProbeSetUpdate, ScalarAndBlockedAgree) {
  std::mt19937 random(7);
  std::vector<std::array<float, 4>> colours(8);
  for (auto& c : colours)
    for (float& x : c) x = float(random() % 1000) / 100.0f;
  auto in0 = MakeBuffer(GiStepKey(10, 3), 8, colours), in2 = MakeBuffer(GiStepKey(30, 3), 8, colours);
  for (int round = 0; round < 6; ++round) {
    // One seed per round: both variants rebuild the same payload from it and differ in nothing but
    // the variant.
    const uint32_t seed = random();
    const int32_t coefficients = round % 2 == 0 ? 4 : 9;
    std::vector<float> results[2];
    for (uint16_t variant : {uint16_t(0), uint16_t(1)}) {
      std::mt19937 same(seed);
      int32_t probes;
      auto set = RandomSet(same, variant, &probes);
      // The middle input is null although samples refer to it; they must add nothing in either
      // variant.
      InputList inputs(set->object.object, {in0->data, nullptr, in2->data});
      // 27 floats per probe cover both coefficient counts, and the four spare ones leave room to
      // move the start up to a 16-byte boundary, which takes at most three.
      std::vector<float> out(size_t(probes) * 27 + 4, -1.0f);
      float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(out.data()) + 15) & ~uintptr_t(15));
      ProbeSetUpdateContext context = Context(set->object.object);
      context.floatOutput = aligned;
      context.coefficientCount = coefficients;
      int32_t elapsed, solved;
      ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
      EXPECT_EQ(solved, probes);
      results[variant].assign(aligned, aligned + size_t(probes) * (coefficients == 4 ? 12 : 27));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    for (size_t i = 0; i < results[0].size(); ++i) {
      // The tolerance is relative, as the two variants may round differently. The floor of 1e-3
      // keeps it from shrinking to nothing where the result is close to zero.
      const float scale = std::fmax(std::fabs(results[0][i]), 1e-3f);
      EXPECT_NEAR(results[0][i], results[1][i], 1e-5f * scale) << round << " " << i;
    }
  }
}

// A missing input is not a refusal: the probe counts as solved and its old output is replaced by
// zeros.
TEST(ProbeSetUpdate, NullInputsSolveToZero) {
  auto set = OneSample(9, 15, 65535, 1);
  InputList inputs(set->object.object, {nullptr});
  alignas(16) float out[27];
  std::fill(std::begin(out), std::end(out), 42.0f);
  ProbeSetUpdateContext context = Context(set->object.object);
  context.floatOutput = out;
  int32_t elapsed, solved;
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, 1);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], 0.0f);
  // Four coefficients in three colours fill 12 floats; the next one must keep its 42.
  EXPECT_EQ(out[12], 42.0f);
}

// The steps build on one another, since the accumulators carry state from call to call; their
// order matters.
TEST(ProbeSetUpdate, UnchangedInputsSkipAndANewInputListSolvesOnce) {
  // Input 0 is the own cube output, which the fallback stands for; input 1 a plain buffer. Colours
  // with alpha 0: nothing changed.
  std::mt19937 random(3);
  int32_t probes;
  auto set = RandomSet(random, 0, &probes);
  auto* blob = static_cast<uint8_t*>(set->object.object.slots[1].blob);
  const uint32_t n = 4;
  // The keys follow the 16-byte header and four 16-byte group records, so input 0's key lies at
  // byte 80.
  std::memcpy(blob + 16 + 16 * n, kGiCubeOutputKey.bytes, 16);
  std::vector<std::array<float, 4>> colours(8, {1.0f, 1.0f, 1.0f, 0.0f});
  auto own = MakeBuffer(kGiCubeOutputKey, 8, colours), in1 = MakeBuffer(GiStepKey(20, 3), 8, colours),
       in2 = MakeBuffer(GiStepKey(30, 3), 8, colours), other = MakeBuffer(GiStepKey(99, 3), 8, colours);
  InputList inputs(set->object.object, {nullptr, in1->data, in2->data});
  std::vector<float> out(size_t(probes) * 12);
  // One accumulator per group and one element more.
  std::vector<float> accumulators(n + 1, 0.0f);
  ProbeSetUpdateContext context = Context(set->object.object);
  context.fallbackInput = reinterpret_cast<const GiTexelBuffer*>(own->data);
  context.floatOutput = out.data();
  context.changeAccumulators = accumulators.data();
  context.updateThreshold = 0.01f;
  int32_t elapsed, solved;
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, probes);  // the first list is a change
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, 0);
  // The payload's key for input 0 is the cube output key, yet this buffer is accepted there. It
  // makes the list a new one, so all probes are solved once although no light has changed.
  inputs.Set({other->data, in1->data, in2->data});  // another key where the fallback stands
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, probes);
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, 0);
  // Changed light accumulates past the threshold and the groups are solved again.
  for (auto* buffer : {own.get(), in1.get(), in2.get()}) {
    // Sets the alpha, 12 bytes into each 16-byte texel, and leaves the colours alone: a change in
    // alpha is enough to bring on a new solve.
    for (int i = 0; i < 8; ++i) {
      const float alpha = 1.0f;
      std::memcpy(buffer->data + 32 + 16 * i + 12, &alpha, 4);
    }
  }
  ASSERT_TRUE(UpdateProbeSet(&context, inputs.List(), &elapsed, &solved));
  EXPECT_EQ(solved, probes);
}

TEST(ProbeSetUpdate, ChangeAccumulationAddsWeightedStatusAlphas) {
  std::mt19937 random(5);
  int32_t probes;
  auto set = RandomSet(random, 0, &probes);  // change weights 1, 2, 3 in every group
  std::vector<std::array<float, 4>> colours(8, {0, 0, 0, 0});
  colours[6] = {0, 0, 0, 0.5f};  // the status texel
  // The buffers copy the colours, so inputs 0 and 2 keep the alpha 0.5 when it is raised to 4 for
  // input 1.
  auto in0 = MakeBuffer(GiStepKey(10, 3), 8, colours), in2 = MakeBuffer(GiStepKey(30, 3), 8, colours);
  colours[6][3] = 4.0f;
  auto in1 = MakeBuffer(GiStepKey(20, 3), 8, colours);
  const int32_t flag = 1;
  std::memcpy(in2->data + kGiTexelBufferChangeOverride, &flag, 4);  // light, but no change
  InputList inputs(set->object.object, {in0->data, in1->data, in2->data});
  std::vector<float> accumulators(5, 1.0f);
  ProbeSetUpdateContext context = Context(set->object.object);
  // Accumulating needs no output buffer, so none is set.
  context.changeAccumulators = accumulators.data();
  int32_t elapsed = -3, statistics = -3;
  ASSERT_TRUE(AccumulateProbeSetChange(&context, inputs.List(), &elapsed, &statistics));
  // Input 0 adds 1 x 0.5 and input 1 adds 2 x 4, together 8.5 before scaling. Input 2 would add 3
  // x 0.5, but its override flag takes it out. The groups agree even though their samples differ,
  // as their change weights are the same.
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(accumulators[j], 1.0f + kSampleWeightScale * (1 * 0.5f + 2 * 4.0f));
  // The element past the four groups is not an accumulator for any of them and keeps its value.
  EXPECT_EQ(accumulators[4], 1.0f);
  EXPECT_EQ(statistics, 0);
  // A key mismatch is refused before any accumulator moves.
  inputs.Set({in1->data, in1->data, in2->data});
  ScopedReportCapture reports;
  EXPECT_FALSE(AccumulateProbeSetChange(&context, inputs.List(), &elapsed, &statistics));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  // Still the 8.5 of the first call: the refused one added nothing.
  EXPECT_FLOAT_EQ(accumulators[0], 1.0f + kSampleWeightScale * 8.5f);
}

}  // namespace
