// The direct light of an engine system: the sample runs come from its QXIW points, the runtime's
// light pass lights them, and the lit pair adds that light times the albedo to the emission.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gi_texel_buffer.h"
#include "gi/integration/gi_engine_lighting.h"
#include "gi/runtime/lights/gi_direct_light_pass.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/integration/point_outputs_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

struct Chunk {
  alignas(16) uint8_t bytes[16];
};

TEST(GiEngineLighting, TheRuntimesPassLightsTheSystemsPointsAndTheLitPairAddsItTimesTheAlbedo) {
  ScopedCountingAllocator counting;
  const IwFixture iw(TwoLitElements());
  GiEngineLighting lit;
  const int64_t pairBytes = 32 + 8 * 2;
  const PointOutputsFixture outputs(iw.Object());
  ASSERT_FALSE(lit.Build(iw.Object(), pairBytes + 8, outputs.Element(), outputs.Group())) << "a pair input of another size";
  IwDescription threeElements = TwoLitElements();
  threeElements.elements = 3;
  threeElements.index.push_back(2);
  const IwFixture other(threeElements);
  const PointOutputsFixture otherOutputs(other.Object());
  ASSERT_FALSE(lit.Build(iw.Object(), pairBytes, otherOutputs.Element(), outputs.Group())) << "another element light";
  ASSERT_TRUE(lit.Build(iw.Object(), pairBytes, outputs.Element(), outputs.Group()));
  EXPECT_EQ(lit.first[0], 0u);
  EXPECT_EQ(lit.first[1], 4u);
  EXPECT_EQ(lit.first[2], 8u);
  EXPECT_EQ(lit.samples[4].position[0], 2.0f);
  EXPECT_EQ(lit.samples[0].normal[1], 255);
  EXPECT_EQ(lit.samples[4].normal[1], 0);
  EXPECT_EQ(lit.direct[kGiInputBufferCountWord], 2u);
  EXPECT_EQ(lit.direct[kGiInputBufferByteSizeWord], 4u * (8 + 2 * 4));

  // A sun straight down, through a record made of the system's lighting as the solve step makes it.
  GiLightSource sun;
  sun.kind = kGiLightDirectional;
  sun.colour[0] = 2.0f;
  sun.colour[1] = 1.0f;
  sun.colour[2] = 0.5f;
  const GiLightSource* lights[1] = {&sun};
  GiDirectLightSolveRecord record{};
  record.lights = lights;
  record.lightCount = 1;
  record.buffer = lit.lighting.inputBuffers[0];
  record.samples = &lit.lighting.samples;
  std::memcpy(record.boundsMin, lit.lighting.boundsMin, sizeof record.boundsMin);
  std::memcpy(record.boundsMax, lit.lighting.boundsMax, sizeof record.boundsMax);
  record.listHash = &lit.lighting.listHashes[0];
  std::vector<Chunk> scratch(GiDirectLightScratchBytes(1) / 16 + 1);
  ASSERT_TRUE(DirectLightInputPass(record, scratch.data(), scratch.size() * 16));
  float direct[2][4];
  std::memcpy(direct, lit.direct + kGiInputBufferHeaderWords, sizeof direct);
  // Facing the sun: its colour (the normal byte 255 decodes to 1); facing away: nothing.
  EXPECT_NEAR(direct[0][0], 2.0f, 1e-2f);
  EXPECT_NEAR(direct[0][2], 0.5f, 1e-2f);
  EXPECT_EQ(direct[1][0], 0.0f);
  // Each group is one element here: its light, and the reduced texel of both.
  lit.UpdateGroupLight();
  float group[3][4];
  std::memcpy(group, outputs.Group() + 32, sizeof group);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(group[0][c], direct[0][c]) << c;
    EXPECT_FLOAT_EQ(group[1][c], direct[1][c]) << c;
    EXPECT_NEAR(group[2][c], direct[0][c] + 0.2f * direct[1][c], 1e-5f) << c;
  }

  // The albedo bytes are square roots: 0.5 red for element 0, 1.0 green for element 1.
  std::vector<uint8_t> word(32 + 4 * 2, 0), pair(size_t(pairBytes), 0);
  for (std::vector<uint8_t>* buffer : {&word, &pair}) {
    std::memcpy(buffer->data(), iw.Object()->key.bytes, 16);
    const int32_t count = 2;
    std::memcpy(buffer->data() + 16, &count, 4);
  }
  const uint8_t albedo[8] = {uint8_t(std::lround(std::sqrt(0.5) * 255)), 0, 0, 255, 0, 255, 0, 255};
  std::memcpy(word.data() + 32, albedo, sizeof albedo);
  const float emission[2][4] = {{0.25f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.75f, 1.0f}};
  for (int e = 0; e < 2; ++e) {
    for (int c = 0; c < 4; ++c) {
      const uint16_t half = GiFloatToHalfSaturated(emission[e][c]);
      std::memcpy(pair.data() + 32 + 8 * e + 2 * c, &half, 2);
    }
  }
  GiComposeLitPair(word.data(), pair.data(), lit.direct, lit.litPair);
  EXPECT_EQ(std::memcmp(lit.litPair, pair.data(), 32), 0) << "the pair's header, so the transfer takes it";
  float out[2][4];
  for (int e = 0; e < 2; ++e) ReadTexelLanes(lit.litPair + 32 + 8 * e, 1, out[e]);
  const double root = std::lround(std::sqrt(0.5) * 255) / 255.0;
  EXPECT_NEAR(out[0][0], 0.25 + direct[0][0] * root * root, 2e-3);
  EXPECT_NEAR(out[0][1], 0.0, 1e-6) << "no green albedo";
  EXPECT_EQ(out[0][3], 1.0f);
  EXPECT_NEAR(out[1][2], 0.75, 1e-3) << "unlit: the emission alone";

  // Inputs of another element count leave the lit pair as it was.
  std::memset(lit.litPair, 0, size_t(pairBytes));
  const int32_t three = 3;
  std::memcpy(word.data() + 16, &three, 4);
  GiComposeLitPair(word.data(), pair.data(), lit.direct, lit.litPair);
  EXPECT_EQ(lit.litPair[32], 0);
  lit.Release();
}

}  // namespace
