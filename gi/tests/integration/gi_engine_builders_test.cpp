// The services this side gives the runtime for a system's data record, through the table the module
// installs.
#include <gtest/gtest.h>

#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_module.h"
#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/tests/data/iw_fixture.h"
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

}  // namespace
