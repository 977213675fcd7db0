// The services this side gives the runtime for a system's data record, through the table the module
// installs.
#include <gtest/gtest.h>

#include <cstring>

#include "gi/data/gi_texel_buffer.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/integration/gi_engine_lighting.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/objects/gi_output_set.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/integration/point_outputs_fixture.h"
#include "gi/tests/integration/support/gi_stack_objects.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

TEST(GiEngineBuilders, TheWorkEstimateIsTheSystemsPointsPlusItsInputsSamples) {
  GiInstallModuleEngineServices();
  IwDescription three;
  three.points = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
  const IwFixture iw(three);
  GiInputDescriptor input;
  input.sampleCount = 5;
  const float parameters[3] = {1.0f, 1.0f, 1.0f};
  const auto estimate = GiGetEngineServices().estimateSystemWork;
  EXPECT_EQ(estimate(iw.Object(), &input, parameters), 8u);
  EXPECT_EQ(estimate(iw.Object(), nullptr, parameters), 3u);
  EXPECT_EQ(estimate(nullptr, &input, parameters), 5u);
  input.sampleCount = -2;  // a negative count adds nothing
  EXPECT_EQ(estimate(iw.Object(), &input, parameters), 3u);

  // A record without its QXIW blob is reported and counts no points.
  ScopedReportCapture reports;
  const GiIwObject empty{};
  input.sampleCount = 5;
  EXPECT_EQ(estimate(&empty, &input, parameters), 5u);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  GiInstallEngineServices(nullptr);
}


TEST(GiEngineBuilders, TheOutputSetsBuffersTheEngineBuildsCarryTheGroupLightTheRuntimesPointQueryReads) {
  ScopedCountingAllocator memory;
  GiInstallModuleEngineServices();
  const IwFixture iw(TwoLitElements());
  GiOutputSet set;
  set.requests[kGiOutputSetElementLight] = 1;
  set.requests[kGiOutputSetGroupLight] = 1;
  ASSERT_TRUE(set.CreateBuffers(iw.Object()));
  auto* element = static_cast<uint8_t*>(set.buffers[kGiOutputSetElementLight]);
  auto* group = static_cast<uint8_t*>(set.buffers[kGiOutputSetGroupLight]);
  // Q element texels, and g2 + g3 + 1 group texels, each one entry the set fills when enabled.
  const GiEngineServices& services = GiGetEngineServices();
  EXPECT_EQ(services.outputEntryCount(element), 2u);
  EXPECT_EQ(services.outputEntryCount(group), 4u);
  set.SetEnabled(true);
  float texel[4];
  std::memcpy(texel, group + 32 + 16 * 3, 16);
  EXPECT_EQ(std::memcmp(texel, kGiOutputSetFill, 16), 0);

  // The lighting lights the points into the element light; each solve gives the groups their light.
  GiEngineLighting lit;
  ASSERT_TRUE(lit.Build(iw.Object(), 32 + 8 * 2, element, group));
  const float light[2][4] = {{2.0f, 1.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
  std::memcpy(element + 32, light, sizeof light);
  lit.UpdateGroupLight();

  // The runtime answers the instance query from the system's group light.
  StackScheduler scheduler;
  StackSystem system;
  system.key = iw.Object()->key;
  system.lighting = &lit.lighting;
  system.outputSet = &set;
  ASSERT_TRUE(scheduler.keyedTables[0].Insert(system.key, &system));
  void* answer = nullptr;
  scheduler.QueryInstance(GiInstanceQueryBlock{system.key, &answer});
  ASSERT_NE(answer, nullptr);
  const auto* copy = static_cast<const uint8_t*>(answer);
  EXPECT_EQ(GiTexelBuffer::StoredTexelCount(copy), 4u);
  float reduced[4];
  std::memcpy(reduced, copy + 32 + 16 * 2, 16);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(reduced[c], light[0][c] + 0.2f * light[1][c], 1e-5f) << c;
  // Point 5 is in group 1, point 2 in group 0: each reads its group's light.
  for (const auto& [index, lightOf] : {std::pair{5, 1}, std::pair{2, 0}}) {
    GiIwPoint point{};
    ASSERT_TRUE(GiIwGetPointLit(iw.Object(), &point, index, copy));
    EXPECT_EQ(point.group, lightOf);
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(point.colour[c], light[lightOf][c]) << index;
  }
  GiFree(answer, __FILE__, __LINE__, "test");
  scheduler.keyedTables[0].Remove(system.key);
  system.lighting = nullptr;
  system.outputSet = nullptr;
  lit.Release();
  GiInstallEngineServices(nullptr);
}

}  // namespace
