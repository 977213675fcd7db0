// The controller recorder's bindings over the real runtime: a recording of 20,000 frames keeps
// 10,000 with one warning, one of no frames keeps none, and playback cannot start while recording;
// the goal bindings of a component whose skeleton is not humanoid, which change nothing; and the
// component's motion rows: speed, an immediate update, the root, target matching.
#include <gtest/gtest.h>

#include <string>

#include "animation/tests/controller/controller_script_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

class ControllerRecordingBindings : public ControllerScriptTest {
 protected:
  // A script method of the component and no further arguments.
  std::string RunOn(const char* className, const char* method) {
    return ControllerScriptTest::RunOn(className, method, component);
  }
  std::string Record(int32_t frames) {
    return ControllerScriptTest::RunOn("ControllerRecordingScripts", "Record", component, {frames});
  }
};

TEST_F(ControllerRecordingBindings, TwentyThousandFramesKeepTenThousandWithOneWarning) {
  ReportCapture reports;
  // Recording (2) with nothing recorded yet; playback does not start over it; stopped (0), no
  // playback time.
  EXPECT_EQ(Record(20000), "2 -1 -1 2 0 -1");
  EXPECT_EQ(component->history.GetRingSize(), 10000);
  EXPECT_EQ(reports.Count(), 1u);
  reports.Clear();
  EXPECT_EQ(Record(0), "2 -1 -1 2 0 -1");
  EXPECT_EQ(component->history.GetRingSize(), 0);
  EXPECT_EQ(reports.Count(), 0u);
}

TEST_F(ControllerRecordingBindings, GoalsOfAComponentWithoutAHumanoidSkeletonReadTheirDefaults) {
  ReportCapture reports;
  const std::string seen = RunOn("ControllerRigScripts", "Goals");
  EXPECT_EQ(seen, "False 1 0 0 0 0 0 no bone");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerRecordingBindings, AnIdleNegativeSpeedStopsAndAnUpdateAdvancesTheCurrentState) {
  ReportCapture reports;
  const std::string seen = RunOn("ControllerMotionScripts", "Motion");
  // -1 while idle becomes 0; the root set is the root read; its rotation has unit length; no match
  // runs, and a negative target kind is refused.
  EXPECT_EQ(seen, "0 1.5 advanced True root 1 2 3 1 False");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerRecordingBindings, ATargetMatchOfAKnownKindRunsUntilItIsStopped) {
  ReportCapture reports;
  const std::string seen = RunOn("ControllerMotionScripts", "Match");
  EXPECT_EQ(seen, "False True False");
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

TEST_F(ControllerRecordingBindings, AScriptReadsAndChangesTheComponentsControllerAndSkeleton) {
  ReportCapture reports;
  const GlobalObjectId controller = component->controllerAsset;
  const std::string seen = RunOn("ControllerMotionScripts", "SetUp");
  EXPECT_EQ(seen.substr(0, 11), "True True C") << seen;
  // Bound while it has its controller; without one nothing is bound.
  EXPECT_NE(seen.find(" | True True True False False No bound values"), std::string::npos) << seen;
  EXPECT_EQ(component->controllerAsset, 0);
  EXPECT_NE(controller, 0);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
}

}  // namespace
