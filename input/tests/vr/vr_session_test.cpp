// The session over the second test runtime, loaded by plain name from the plug-in folder: the table
// it fills, node poses of slots it does not write, the submission bounds of side-by-side eyes, the
// eye-texture rebuild only on a changed size, the grip of a controller without trigger axes, the
// projection from the raw tangents, and a runtime without a compositor failing the session.
#include "input/vr/vr_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_signed_runtime_folder.h"
#include "input/vr/vr_node_tracker.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/tests/lighting/cameras/null_vr_module.h"

namespace {

using ControlFunction = int32_t (*)(const char* key, const float* values, int32_t count);

// Counts the rebuild requests the session passes on.
class RebuildCounter : public NullVrModule {
 public:
  bool IsActive() override { return true; }
  bool RequestEyeTextureRebuild() override {
    ++rebuilds;
    return true;
  }
  int32_t rebuilds = 0;
};

class VrSessionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SignedRuntimeFolder::MakeChain()); }
  static void TearDownTestSuite() { SignedRuntimeFolder::RemoveAll(); }
  void SetUp() override {
    renderer_.rendererKind = kRendererOpenGLCore;
    SetMainRenderDevice(&renderer_);
    SetVrModuleInterface(&counter_);
    folder_.Install(VR_TEST_SECOND_RUNTIME, kSecondVrRuntimeLibrary);
    ProvideSecondRuntime();
    OsLibraryHandle module = nullptr;
    // Loaded ahead of the session to reach the control function. The session has to end up with
    // this same loaded copy, or what is told through control_ would not reach the runtime it uses.
    FindOrLoadNativePlugin(kSecondVrRuntimeLibrary, &module);
    ASSERT_NE(module, nullptr);
    control_ = reinterpret_cast<ControlFunction>(OsFindLibrarySymbol(module, "sr_test_control"));
    ASSERT_NE(control_, nullptr);
    // The runtime's settings live in the library, which may stay loaded between tests, so those of
    // an earlier test are dropped first.
    control_("reset", nullptr, 0);
    std::memset(static_cast<void*>(&table_), 0, sizeof(table_));
  }
  void TearDown() override {
    // After a failed creation the table may hold no functions, so the events are sent only while a
    // session exists. They go out before the module interface and the renderer are cleared, so
    // both are still there while the session handles them.
    if (GetVrSession() != nullptr) {
      table_.renderEvent(7, 0);
      table_.event(12, 0);
    }
    SetVrModuleInterface(nullptr);
    SetMainRenderDevice(nullptr);
  }
  // The runtime answers 1 for a key it accepts. The assert leaves only this helper, so the test
  // itself runs on after a refused key.
  void Tell(const char* key, std::vector<float> values) {
    ASSERT_EQ(control_(key, values.data(), static_cast<int32_t>(values.size())), 1) << key;
  }
  int32_t Ask(const char* key, float value = 0.0f) { return control_(key, &value, 1); }

  SignedRuntimeFolder folder_;
  RecordingRenderDevice renderer_;
  RebuildCounter counter_;
  VrDeviceTable table_;
  ControlFunction control_ = nullptr;
};

TEST_F(VrSessionTest, TheTableAndPosesOfTheSlotsItDoesNotWrite) {
  ASSERT_TRUE(CreateVrSession(&table_));
  EXPECT_EQ(table_.mirrorBlitMode, 1);
  EXPECT_EQ(table_.submissionSyncMode, 2);
  EXPECT_EQ(table_.gpuWaitMode, 2);
  EXPECT_EQ(table_.useFixedMirrorRect, 1);
  EXPECT_NE(table_.nativeDevice, nullptr);
  EXPECT_TRUE(IsSecondHeadsetPresent());
  for (int32_t kind : {2, 3}) {
    VrNodeRecord record;
    // The record starts filled with a pattern, so the empty name, zero position and identity
    // rotation must have been written by the call, not left over.
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_TRUE(table_.getNodePose(kind, &record));
    EXPECT_STREQ(record.name, "");
    for (float p : record.position) EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(record.rotation[0], 0.0f);
    EXPECT_EQ(record.rotation[3], 1.0f);
  }
  VrNodeRecord record;
  EXPECT_FALSE(table_.getNodePose(6, &record));
  // The head's pose reaches both eyes with z into the engine's frame.
  Tell("headPosition", {0.5f, 1.5f, 2.0f});
  // The told pose is read back only after these two events have passed. A z of 2 then comes back
  // as -2, while y keeps its 1.5.
  table_.renderEvent(3, 0);
  table_.event(2, 0);
  ASSERT_TRUE(table_.getNodePose(0, &record));
  EXPECT_STREQ(record.name, GetVrNodeName(0));
  EXPECT_FLOAT_EQ(record.position[1], 1.5f);
  EXPECT_FLOAT_EQ(record.position[2], -2.0f);
}

TEST_F(VrSessionTest, SideBySideEyesAreSubmittedWithinTheirHalfOfTheViewport) {
  ASSERT_TRUE(CreateVrSession(&table_));
  // A made-up texture handle: the test only needs a value that is not null.
  void* handle = reinterpret_cast<void*>(uintptr_t{42});
  // False is the expected answer and does not mean the texture was turned down: the two submits
  // below depend on it, and they stop once it is released.
  EXPECT_FALSE(table_.createTextureResource(0, 0, 2, nullptr, 64, 64, 0, 0, 0, &handle));
  table_.setViewportScale(0.5f);
  table_.event(2, 0);
  table_.renderEvent(2, 0);
  EXPECT_EQ(Ask("submits"), 2);
  EXPECT_EQ(Ask("lastEye"), 1);
  // The bounds are whole thousandths for the second eye. At full scale its half spans 0.5 to 1
  // across; the viewport scale of 0.5 shrinks that to 0.25 to 0.5, and the height to 0.5, given
  // from 0.5 down to 0.
  const int32_t expected[4] = {250, 500, 500, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Ask("lastBounds", float(i)), expected[i]) << i;
  EXPECT_EQ(Ask("lastApi"), 1);
  // Without texture resources nothing is submitted.
  table_.releaseTextureResource(0, 0);
  table_.renderEvent(2, 0);
  EXPECT_EQ(Ask("submits"), 2);
}

TEST_F(VrSessionTest, OnlyAChangedRecommendedSizeRequestsARebuild) {
  ASSERT_TRUE(CreateVrSession(&table_));
  table_.refreshInfo(&table_);
  const int32_t afterFirst = counter_.rebuilds;
  EXPECT_EQ(afterFirst, 1);
  EXPECT_EQ(table_.eyeTextures.eyeWidth, 320);
  // The first refresh has already counted one rebuild at width 320. Two more events with the same
  // size add none; the reduced size of 160 then adds exactly one.
  table_.event(5, 0);
  table_.event(5, 0);
  EXPECT_EQ(counter_.rebuilds, afterFirst);
  Tell("reduced", {1.0f});
  table_.event(5, 0);
  EXPECT_EQ(counter_.rebuilds, afterFirst + 1);
  EXPECT_EQ(table_.eyeTextures.eyeWidth, 160);
}

TEST_F(VrSessionTest, AControllerWithoutTriggerAxesReportsItsGripOnTheGripAxis) {
  Tell("controller", {3.0f, 1.0f, 1.0f});     // device 3: first hand, connected
  Tell("axisKinds", {3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f});  // a pad on axis 0, no trigger
  // After the device number come the pressed bits, 4 being 1 << 2, then a 0 and five x, y pairs:
  // axis 0 is (0.25, -0.5) and axis 1 is (0.75, 0).
  Tell("state", {3.0f, 4.0f, 0.0f, 0.25f, -0.5f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
  ASSERT_TRUE(CreateVrSession(&table_));
  VrControllerRecord records[2];
  std::memset(records, 0, sizeof records);
  for (auto& record : records) {
    // The marker is set beforehand so that an axis nobody reports, like axis 8 below, can be told
    // from one that reports 0.
    for (float& axis : record.axes) axis = kVrAxisNotReported;
  }
  table_.getControllerStates(records, 2);
  EXPECT_STREQ(records[0].name, "Headset first hand");
  EXPECT_FLOAT_EQ(records[0].axes[0], 0.25f);
  EXPECT_FLOAT_EQ(records[0].axes[1], -0.5f);
  EXPECT_FLOAT_EQ(records[0].axes[10], 1.0f);  // pressed bit 2: the grip
  EXPECT_FLOAT_EQ(records[0].axes[8], kVrAxisNotReported);
  EXPECT_FLOAT_EQ(records[0].axes[2], -0.75f);  // minus the first hand's axis-1 x
  EXPECT_STREQ(records[1].name, "");
}

TEST_F(VrSessionTest, TheProjectionIsTheFrustumOfTheRawTangents) {
  ASSERT_TRUE(CreateVrSession(&table_));
  float matrix[16];
  ASSERT_TRUE(table_.projection(0, 0.5f, 100.0f, matrix));
  Matrix44 expected;
  // The limits are the tangents times the near distance: 1 * 0.5 = 0.5 sideways and 0.75 * 0.5 =
  // 0.375 vertically. The vertical pair runs from plus to minus; swapping it would turn the sign
  // of the vertical scale.
  expected.SetFrustum(-0.5f, 0.5f, 0.375f, -0.375f, 0.5f, 100.0f);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(matrix[i], expected.m[i]) << i;
  table_.refreshInfo(&table_);
  // The full vertical angle in degrees: twice atan(0.75), about 73.74.
  EXPECT_NEAR(table_.queryFloat, 2.0 * std::atan(0.75) * 180.0 / M_PI, 1e-3);
}

TEST_F(VrSessionTest, ARuntimeWithoutACompositorFailsTheSessionWithAnError) {
  Tell("compositorMissing", {1.0f});
  ReportCapture reports;
  EXPECT_FALSE(CreateVrSession(&table_));
  EXPECT_EQ(GetVrSession(), nullptr);
  bool error = false;
  // All reports are searched, since the one about the compositor need not be the only or the last
  // one.
  for (const CapturedReport& report : reports.reports) error = error || (report.flags == kReportError && report.text.find("compositor") != std::string::npos);
  EXPECT_TRUE(error);
  // Put back first, so that the second failure comes from the init error alone and its report
  // carries the runtime's own text.
  Tell("compositorMissing", {0.0f});
  Tell("initError", {108.0f});
  EXPECT_FALSE(CreateVrSession(&table_));
  EXPECT_NE(reports.Last().find("the test headset refused"), std::string::npos) << reports.Last();
}

}  // namespace
