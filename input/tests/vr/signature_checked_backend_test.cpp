// The back-end of the signature-checked runtime over the signed test runtime: the graphics API code
// by renderer kind (refusal after binding where there is none), the table it fills, node poses in
// the engine's frame, render scales clamped and restored, controller records of the hands and the
// remote, the model text's limit, the runtime's log text written as text, and its hidden-area meshes
// checked against the vertex count it reports.
#include "input/vr/signature_checked_vr_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_signed_runtime_folder.h"
#include "input/vr/vr_eye_texture_set.h"
#include "input/vr/vr_node_tracker.h"
#include "input/vr/vr_splash_screen.h"

namespace {

using ControlFunction = int32_t (*)(const char* key, const float* values, int32_t count, const char* text);

class SignatureCheckedBackendTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SignedRuntimeFolder::MakeChain()); }
  static void TearDownTestSuite() { SignedRuntimeFolder::RemoveAll(); }
  void SetUp() override {
    ProvideSignatureCheckedRuntime();
    ASSERT_TRUE(folder_.InstallSigned(VR_TEST_RUNTIME_FULL, kSignatureCheckedRuntimeLibrary));
    renderer_.rendererKind = kRendererOpenGLCore;
    SetMainRenderDevice(&renderer_);
    std::memset(static_cast<void*>(&table_), 0, sizeof(table_));
  }
  void TearDown() override {
    if (GetSignatureCheckedBackend() != nullptr) table_.event(12, 0);
    SetMainRenderDevice(nullptr);
  }
  ControlFunction Control() {
    SignatureCheckedVrBackend* backend = GetSignatureCheckedBackend();
    return backend != nullptr ? reinterpret_cast<ControlFunction>(OsFindLibrarySymbol(backend->api.module, "vrrt_test_control"))
                              : nullptr;
  }
  int32_t Ask(const char* key) { return Control()(key, nullptr, 0, nullptr); }
  void Tell(const char* key, std::initializer_list<float> values, const char* text = nullptr) {
    const std::vector<float> list(values);
    ASSERT_EQ(Control()(key, list.data(), static_cast<int32_t>(list.size()), text), 1) << key;
  }

  SignedRuntimeFolder folder_;
  RecordingRenderDevice renderer_;
  VrDeviceTable table_;
};

TEST_F(SignatureCheckedBackendTest, TheGraphicsApiCodeByRendererAndRefusalAfterBinding) {
  struct Case {
    int32_t kind, code;
  };
  const Case cases[] = {{kRendererDirect3D9, 3},     {kRendererDirect3D11, 5}, {kRendererOpenGLLegacy, 2},
                        {kRendererOpenGLEmbedded, 2}, {kRendererOpenGLCore, 1}, {kRendererDirect3D12, 6},
                        {kRendererVulkan, 0},        {kRendererNull, 0}};
  for (const Case& c : cases) EXPECT_EQ(GetRuntimeGraphicsApiCode(c.kind), c.code) << c.kind;
  for (int32_t kind : {kRendererVulkan, kRendererNull}) {
    renderer_.rendererKind = kind;
    const int32_t loads = TestRuntimeLoadCount();
    EXPECT_FALSE(CreateSignatureCheckedBackend(&table_));
    EXPECT_EQ(TestRuntimeLoadCount(), loads + 1) << "bound before refusing";
    EXPECT_EQ(GetSignatureCheckedBackend(), nullptr);
    EXPECT_EQ(table_.event, nullptr);
  }
}

TEST_F(SignatureCheckedBackendTest, StartingFillsTheTableAndHandsTheRuntimeItsCode) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  const std::string logged = testing::internal::GetCapturedStdout();
  // The runtime's text reaches the log as it stands, directives and all.
  EXPECT_NE(logged.find("graphics started (%s %n stay text)"), std::string::npos) << logged;
  EXPECT_EQ(Ask("graphicsApi"), 1);
  EXPECT_EQ(table_.submissionSyncMode, 2);
  EXPECT_EQ(table_.gpuWaitMode, 1);
  EXPECT_EQ(table_.mirrorBlitMode, 1);
  EXPECT_EQ(table_.createNodeTracker, 1);
  EXPECT_NE(table_.nativeDevice, nullptr);
  EXPECT_EQ(TakeOfferedVrSplashFactory(), &CreateDefaultVrSplash) << "the runtime's splash is the default one";
  EXPECT_TRUE(IsSignatureCheckedHeadsetPresent());
  EXPECT_GE(Ask("frames"), 1);
  // The field of view: a full vertical angle of 0.75 rad in degrees.
  EXPECT_NEAR(table_.queryFloat, 0.75 * 180.0 / M_PI, 1e-4);
  EXPECT_NEAR(table_.queryAspect, std::tan(0.5) / std::tan(0.375), 1e-5);
  EXPECT_FALSE(table_.shouldPause());
  Tell("focus", {0.0f});
  EXPECT_TRUE(table_.shouldPause());
}

TEST_F(SignatureCheckedBackendTest, NodePosesComeIntoTheEnginesFrameAndKindFiveIsNone) {
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  Tell("pose", {1.0f, 0.1f, 0.2f, 0.3f, 0.9f, 1.0f, 2.0f, 3.0f});
  VrNodeRecord record;
  ASSERT_TRUE(table_.getNodePose(1, &record));
  EXPECT_STREQ(record.name, GetVrNodeName(1));
  const float position[3] = {1.0f, 2.0f, -3.0f};
  const float rotation[4] = {-0.1f, -0.2f, 0.3f, 0.9f};
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(record.position[i], position[i]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(record.rotation[i], rotation[i]);
  // A hand that is not connected: origin and identity.
  Tell("pose", {5.0f, 0.1f, 0.2f, 0.3f, 0.9f, 1.0f, 2.0f, 3.0f});
  ASSERT_TRUE(table_.getNodePose(3, &record));
  EXPECT_STREQ(record.name, GetVrNodeName(5));
  EXPECT_FLOAT_EQ(record.position[2], 0.0f);
  EXPECT_FLOAT_EQ(record.rotation[3], 1.0f);
  VrNodeRecord untouched;
  std::memset(&untouched, 0x5A, sizeof untouched);
  VrNodeRecord copy = untouched;
  EXPECT_FALSE(table_.getNodePose(5, &copy));
  EXPECT_EQ(std::memcmp(&copy, &untouched, sizeof copy), 0);
}

TEST_F(SignatureCheckedBackendTest, ARenderScaleAboveTheMaximumSendsTheMaximumAndTheViewportComesBack) {
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  table_.setViewportScale(0.5f);
  EXPECT_EQ(Ask("viewportScale"), 500);
  float scale = 2.5f;
  uint32_t bits;
  std::memcpy(&bits, &scale, sizeof bits);
  table_.event(9, static_cast<intptr_t>(bits));
  EXPECT_EQ(Ask("renderScale"), static_cast<int32_t>(kVrMaxRenderScale * 1000.0f));
  EXPECT_EQ(Ask("viewportScale"), 1000);
  table_.event(0, 1);
  EXPECT_EQ(Ask("viewportScale"), 500);
  EXPECT_EQ(Ask("renderScale"), static_cast<int32_t>(kVrMaxRenderScale * 1000.0f));
}

TEST_F(SignatureCheckedBackendTest, ControllerRecordsOfTheHandsAndTheRemote) {
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  auto fresh = [](VrControllerRecord* records) {
    std::memset(records, 0, sizeof(VrControllerRecord) * 3);
    for (int r = 0; r < 3; ++r) {
      for (float& axis : records[r].axes) axis = kVrAxisNotReported;
    }
  };
  // The first hand only: presence bit 0, first index trigger 0.75 (word 4).
  float trigger = 0.75f;
  uint8_t bytes[4];
  std::memcpy(bytes, &trigger, 4);
  Tell("input", {3.0f, 0.0f, 1.0f});
  Tell("input", {3.0f, 16.0f, float(bytes[0]), float(bytes[1]), float(bytes[2]), float(bytes[3])});
  VrControllerRecord records[3];
  fresh(records);
  table_.getControllerStates(records, 3);
  EXPECT_STREQ(records[0].name, "Headset first hand");
  EXPECT_FLOAT_EQ(records[0].axes[2], -0.75f);
  EXPECT_FLOAT_EQ(records[0].axes[8], 0.75f);
  EXPECT_FLOAT_EQ(records[0].axes[3], kVrAxisNotReported);
  EXPECT_STREQ(records[1].name, "");
  // Both hands and the remote: axis 2 is the second index trigger minus the first on both.
  float second = 0.25f;
  std::memcpy(bytes, &second, 4);
  Tell("input", {3.0f, 0.0f, 3.0f});
  Tell("input", {3.0f, 20.0f, float(bytes[0]), float(bytes[1]), float(bytes[2]), float(bytes[3])});
  Tell("input", {4.0f, 0.0f, 4.0f});
  Tell("input", {4.0f, 6.0f, 0x18});  // button bits 19 and 20
  fresh(records);
  table_.getControllerStates(records, 3);
  EXPECT_STREQ(records[0].name, "Headset remote");
  EXPECT_EQ(records[0].buttons[0], 1);
  EXPECT_FLOAT_EQ(records[0].axes[5], 1.0f);
  EXPECT_STREQ(records[1].name, "Headset first hand");
  EXPECT_STREQ(records[2].name, "Headset second hand");
  EXPECT_FLOAT_EQ(records[1].axes[2], 0.25f - 0.75f);
  EXPECT_FLOAT_EQ(records[2].axes[2], 0.25f - 0.75f);
}

TEST_F(SignatureCheckedBackendTest, RefreshInfoCutsTheModelAtSixtyFourAndTakesTheEyeSize) {
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  const std::string longName(80, 'm');
  Tell("model", {}, longName.c_str());
  Tell("eyeSize", {320.0f, 240.0f});
  table_.refreshInfo(&table_);
  EXPECT_EQ(std::string(table_.model, strnlen(table_.model, sizeof(table_.model))), longName.substr(0, 64));
  EXPECT_EQ(table_.eyeTextures.eyeWidth, 320);
  EXPECT_EQ(table_.eyeTextures.eyeHeight, 240);
  EXPECT_EQ(table_.useFixedMirrorRect, 1);
  EXPECT_FLOAT_EQ(table_.fixedMirrorRect[2], 1.0f);
}

// The runtime's hidden-area mesh is outside input: an index past the vertex count it reports, or no
// count at all, refuses the mesh with one report until a sound mesh comes again.
TEST_F(SignatureCheckedBackendTest, AHiddenAreaMeshIsCheckedAgainstTheVertexCountTheRuntimeReports) {
  ASSERT_TRUE(CreateSignatureCheckedBackend(&table_));
  const float* vertices = nullptr;
  const uint32_t* indices = nullptr;
  int32_t count = 0;
  struct Case {
    std::vector<float> mesh;  // eye, vertex count (negative: none), indices
    bool accepted;
  };
  const Case cases[] = {
      {{0.0f, 3.0f, 0.0f, 1.0f, 2.0f}, true},
      {{1.0f, 6.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, true},
      {{0.0f, 3.0f, 0.0f, 1.0f, 3.0f}, false},  // one past the last vertex
      {{1.0f, 4.0f, 0.0f, 1.0f, 2.0f, 2.0f, 4000000.0f, 1.0f}, false},
      {{0.0f, -1.0f, 0.0f, 1.0f, 2.0f}, false},  // no vertex count reported
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Control()("hiddenMesh", c.mesh.data(), static_cast<int32_t>(c.mesh.size()), nullptr), 1);
    const auto eye = static_cast<int32_t>(c.mesh[0]);
    ReportCapture reports;
    EXPECT_EQ(table_.getHiddenAreaMesh(eye, &vertices, &indices, &count), c.accepted) << c.mesh[1];
    if (c.accepted) {
      EXPECT_EQ(count, static_cast<int32_t>(c.mesh.size()) - 2);
      EXPECT_NE(vertices, nullptr);
      EXPECT_EQ(reports.Count(), 0u);
      continue;
    }
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_NE(reports.Last().find("hidden-area mesh"), std::string::npos) << reports.Last();
    // Asked again each frame, the same refusal is not reported again.
    EXPECT_FALSE(table_.getHiddenAreaMesh(eye, &vertices, &indices, &count));
    EXPECT_EQ(reports.Count(), 1u);
    // A sound mesh clears it.
    const float sound[] = {c.mesh[0], 3.0f, 0.0f, 1.0f, 2.0f};
    ASSERT_EQ(Control()("hiddenMesh", sound, 5, nullptr), 1);
    EXPECT_TRUE(table_.getHiddenAreaMesh(eye, &vertices, &indices, &count));
  }
}

}  // namespace
