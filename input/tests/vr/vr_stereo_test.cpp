// Stereo rendering of the headset device on the recording device: eye texture sizes and layouts, the
// ring and the intermediate, the per-eye viewport rectangle, the eye viewport of one double-wide
// target, the end of the eyes, and the frame protocol's fences in both synchronisation modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame/frame_hooks.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/external_surface_provider.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_eye_texture_set.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "render/lighting/cameras/camera.h"
#include "objects/interfaces/vr_module_interface.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture_classes.h"

namespace {

VrEyeTextureDesc gDesc;
// In mode 1 FinishFrame inserts a fence and waits on it; in mode 2 SubmitFrame inserts the fence
// and the next LateUpdate waits on it.
int32_t gSyncMode = 0;
// The table's two flags next to each other: only the flip-eye-offset one turns the eye shift round.
uint8_t gFlipEyeOffset = 0;
uint8_t gCapabilityInverted = 0;
std::vector<std::string> gLog;

extern "C" void StereoLogEvent(int32_t code, intptr_t value) {
  gLog.push_back("event " + std::to_string(code) + " " + std::to_string(value));
}
// What the runtime was asked of the eye textures' resources.
std::vector<std::string> gResourceCalls;
// The address the device passed for the native handle, kept so that a test can check that it lies
// in the ring entry's own record and not in a temporary.
void** gKeptPlace = nullptr;
// Answering false leaves the making of the texture to the back-end. The place for the handle is
// remembered but not written.
extern "C" bool StereoCreateResource(int32_t eye, int32_t ring, int32_t layout, void*, int32_t width, int32_t height,
                                     int32_t, int32_t, int32_t, void** outResource) {
  // The text holds eye, ring index, layout and size, so "create 1 1 1 64x32" is eye 1 of ring
  // entry 1 in layout 1.
  gResourceCalls.push_back("create " + std::to_string(eye) + " " + std::to_string(ring) + " " +
                           std::to_string(layout) + " " + std::to_string(width) + "x" + std::to_string(height));
  gKeptPlace = outResource;
  return false;
}
extern "C" bool StereoReleaseResource(int32_t eye, int32_t ring) {
  gResourceCalls.push_back("release " + std::to_string(eye) + " " + std::to_string(ring));
  return true;
}
// Runs during Initialize, so a global changed afterwards reaches the table only with the next
// device.
extern "C" bool StereoTableInitialise(VrDeviceTable* table) {
  table->eyeTextures = gDesc;
  table->createTextureResource = StereoCreateResource;
  table->releaseTextureResource = StereoReleaseResource;
  table->submissionSyncMode = gSyncMode;
  table->flipEyeOffset = gFlipEyeOffset;
  table->capabilityInverted = gCapabilityInverted;
  table->event = StereoLogEvent;
  return true;
}
extern "C" bool StereoHeadsetPresent() { return true; }

int32_t gPath = 0;
int32_t gSinglePass = 0;
// Called through the services, so one device can see different values in turn.
int32_t Path() { return gPath; }
int32_t SinglePass() { return gSinglePass; }
// When the runtime gives no eye size, an eye gets half this width, 1600 / 2 = 800, and the full
// height of 900.
void Screen(int32_t* width, int32_t* height) {
  *width = 1600;
  *height = 900;
}
int32_t OneSample() { return 1; }

class VrStereoTest : public testing::Test {
 protected:
  // The globals outlive each fixture, so they are all put back here; otherwise one test's layout,
  // flags or log would leak into the next.
  void SetUp() override {
    // A zeroed description has no ring and no eye size, so a test fills in only the fields it
    // needs.
    std::memset(&gDesc, 0, sizeof gDesc);
    gSyncMode = 0;
    gFlipEyeOffset = 0;
    gCapabilityInverted = 0;
    gPath = 0;
    gSinglePass = 0;
    gLog.clear();
    gResourceCalls.clear();
    gKeptPlace = nullptr;
    ASSERT_TRUE(StartVrRenderingWorld(renderer_));
    // Starts from the services already in place and replaces four of them, so the others keep
    // their behaviour.
    services_ = GetVrDeviceServices();
    services_.stereoPath = Path;
    services_.singlePassStereoValue = SinglePass;
    services_.screenSize = Screen;
    services_.eyeTextureSamples = OneSample;
    SetVrDeviceServices(&services_);
    descriptor_ = MakeVrDescriptor("stereo");
    descriptor_.initialise = StereoTableInitialise;
    descriptor_.isPresent = StereoHeadsetPresent;
  }
  void TearDown() override {
    // The device goes while the rendering world is still up. Deleting null is harmless, which
    // covers the tests that have already deleted their device and cleared the pointer.
    delete device_;
    if (entity_ != nullptr) DestroyEntityHierarchy(entity_);
    StopVrRenderingWorld();
    ClearFrameHooks();
  }
  // Overwrites device_ without deleting what it held, so a test that starts several devices
  // deletes the earlier one first; TearDown takes care of the last. Initialize has to come before
  // Activate.
  VrDevice& Start() {
    device_ = new VrDevice(&descriptor_);
    EXPECT_TRUE(device_->Initialize(true));
    device_->Activate();
    return *device_;
  }
  // Only the latest entity is remembered for TearDown, so a test that makes another camera
  // destroys the earlier entity itself.
  Camera& NewCamera() {
    entity_ = CreateEntityWithComponents(CoreString("eye camera"), "TransformComponent", "Camera", nullptr);
    return *static_cast<Camera*>(FindComponentOfType(entity_, &Camera::typeInfo));
  }
  std::vector<std::string> FenceLog() const { return fenceLog_; }

  RecordingRenderDevice renderer_;
  VrDeviceServices services_;
  VrDeviceDescriptor descriptor_;
  VrDevice* device_ = nullptr;
  Entity* entity_ = nullptr;
  std::vector<std::string> fenceLog_;
};

TEST(VrEyeTextureMaths, RoundingAndDoubleWideWidth) {
  // Halves go up towards positive infinity: 1001 * 1.5 = 1501.5 gives 1502, and -1.5 gives -1,
  // where std::round would give -2.
  EXPECT_EQ(RoundVrPixels(1001.0f * 1.5f), 1502);
  EXPECT_EQ(RoundVrPixels(-1.5f), -1);
  EXPECT_EQ(RoundVrPixels(2.49f), 2);
  // The results fit rounding each eye up to a multiple of 128 and doubling: 1000 becomes 1024 and
  // then 2048, while 1025 becomes 1152 and then 2304.
  EXPECT_EQ(DoubleWideTargetWidth(1000), 2048);
  EXPECT_EQ(DoubleWideTargetWidth(1024), 2048);
  EXPECT_EQ(DoubleWideTargetWidth(1025), 2304);
}

TEST_F(VrStereoTest, EyeTextureLayoutsSizesAndTheIntermediate) {
  // The path and single-pass values set the layout the engine renders in, and accepted is what the
  // runtime takes; where they differ, an intermediate is needed. firstTargetWidth is the real
  // target's width, while textureWidth is the width reported per eye, which isn't rounded up: 2048
  // against 1000 in the first case.
  struct Case {
    int32_t path, singlePass, accepted, intermediateCopy, eyeWidth;
    float scale;
    int32_t ringLayout, firstTargetWidth, textureWidth;
    bool intermediate;
  };
  const Case cases[] = {
      // Double-wide: 1000 per eye rounds up to 1024, two of them.
      {1, 1, kVrLayoutDoubleWide, 0, 1000, 1.0f, kVrLayoutDoubleWide, 2048, 1000, false},
      // Two textures at scale 1.5.
      {0, 0, kVrLayoutTwoTextures, 0, 1001, 1.5f, kVrLayoutTwoTextures, 1502, 1502, false},
      // The runtime takes only double-wide; the engine renders two textures and copies.
      {0, 0, kVrLayoutDoubleWide, 0, 500, 1.0f, kVrLayoutDoubleWide, 1024, 500, true},
      // The runtime asks for the copy even though it takes the engine's layout.
      {0, 0, kVrLayoutTwoTextures, 1, 300, 1.0f, kVrLayoutTwoTextures, 300, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eyeWidth);
    gPath = c.path;
    gSinglePass = c.singlePass;
    // A fresh description, so that no field of the previous case carries over.
    gDesc = VrEyeTextureDesc{};
    gDesc.acceptedLayouts = c.accepted;
    gDesc.intermediateCopy = c.intermediateCopy;
    gDesc.eyeWidth = c.eyeWidth;
    gDesc.eyeHeight = 200;
    gDesc.texturesPerEye = 3;
    VrDevice& device = Start();
    if (c.scale != 1.0f) {
      // Setting the scale alone doesn't resize anything; the textures follow in the next
      // LateUpdate.
      device.SetRenderScale(c.scale);
      device.LateUpdate();  // the rebuild at the new scale
    }
    ASSERT_TRUE(device.IsActive());
    // Fetched after the possible rebuild, since a pointer taken earlier might refer to the old
    // textures.
    VrEyeTextureSet* set = device.GetEyeTextures();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->entryCount, 3);
    EXPECT_EQ(set->usesIntermediate != 0, c.intermediate);
    // The last of the three entries is checked, which shows that the whole ring was made and not
    // just its start.
    EXPECT_EQ(set->entries[2].layout, c.ringLayout);
    ASSERT_NE(set->entries[2].targets[0], nullptr);
    EXPECT_EQ(set->entries[2].targets[0]->width, c.firstTargetWidth);
    EXPECT_EQ(device.GetEyeTextureWidth(), c.textureWidth);
    if (c.intermediate) {
      // The engine renders into the intermediate, so it has the engine's two-texture layout even
      // when the ring is double-wide.
      EXPECT_EQ(set->intermediate.layout, kVrLayoutTwoTextures);
      // A ring texture that only receives copies has no depth.
      EXPECT_EQ(set->entries[0].targets[0]->depthMode, kDepthBufferNone);
    }
    delete device_;
    device_ = nullptr;
  }
}

TEST_F(VrStereoTest, TheEyeShiftIsTurnedRoundByTheFlipEyeOffsetFlagOnly) {
  struct Case {
    uint8_t flip, inverted;
    float leftShift;  // what the left eye's x translation moves by, in separations
  };
  // All four combinations of the two flags: the sign follows flip alone, whatever inverted says.
  const Case cases[] = {{0, 0, 0.5f}, {1, 0, -0.5f}, {0, 1, 0.5f}, {1, 1, -0.5f}};
  Camera& camera = NewCamera();
  camera.settings.stereoSeparation = 0.25f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flip) + " " + std::to_string(c.inverted));
    gFlipEyeOffset = c.flip;
    gCapabilityInverted = c.inverted;
    VrDevice& device = Start();
    // Eye 2 is the centre view. Subtracting it leaves only the shift of the eye: with a separation
    // of 0.25 the left eye moves by 0.5 * 0.25 = 0.125 and the right by -0.125, and the flip flag
    // swaps the signs.
    const float centre = device.GetEyeViewMatrix(camera, 2).m[12];
    EXPECT_FLOAT_EQ(device.GetEyeViewMatrix(camera, 0).m[12] - centre, c.leftShift * 0.25f);
    EXPECT_FLOAT_EQ(device.GetEyeViewMatrix(camera, 1).m[12] - centre, -c.leftShift * 0.25f);
    delete device_;
    device_ = nullptr;
  }
}

TEST_F(VrStereoTest, NoRingMeansNoTexturesAndMissingSizesComeFromTheScreen) {
  // With a ring length of 0 the device still becomes active, but it has no textures and reports
  // the whole screen width, not half of it.
  gDesc.texturesPerEye = 0;
  VrDevice& device = Start();
  EXPECT_TRUE(device.IsActive());
  EXPECT_EQ(device.GetEyeTextures(), nullptr);
  EXPECT_EQ(device.GetEyeTextureWidth(), 1600);
  // The pointer isn't cleared here because the Start below overwrites it before TearDown reads it.
  delete device_;
  gDesc.texturesPerEye = 1;
  gDesc.acceptedLayouts = kVrLayoutTwoTextures;
  VrDevice& sized = Start();
  ASSERT_NE(sized.GetEyeTextures(), nullptr);
  EXPECT_EQ(sized.GetEyeTextureWidth(), 800);
  EXPECT_EQ(sized.GetEyeTextureHeight(), 900);
}

// The back-end offers an eye texture's surface as it makes its storage: the runtime is asked with
// the eye and ring index of the target and keeps the place of the back-end's handle; the release
// reaches it once. Other surfaces are not the runtime's, and the offer ends with the eye textures.
TEST_F(VrStereoTest, TheBackEndOffersEyeSurfacesToTheRuntimeByTextureId) {
  gDesc.acceptedLayouts = kVrLayoutTwoTextures;
  gDesc.eyeWidth = 64;
  gDesc.eyeHeight = 32;
  gDesc.texturesPerEye = 2;
  VrDevice& device = Start();
  VrEyeTextureSet* set = device.GetEyeTextures();
  ASSERT_NE(set, nullptr);
  const ExternalSurfaceProvider* provider = GetExternalSurfaceProvider();
  ASSERT_NE(provider, nullptr);
  RenderSurface surface{};
  surface.color = 1;
  surface.width = 64;
  surface.height = 32;
  // This id matches no eye target, so the provider refuses without calling the runtime at all.
  surface.textureId = 0x7fff0000;
  EXPECT_FALSE(provider->create(&surface));
  EXPECT_TRUE(gResourceCalls.empty()) << "not an eye texture";
  // Entries are indexed by ring position and targets by eye, so this is the right eye of the
  // second ring entry.
  surface.textureId = set->entries[1].targets[1]->textureId;
  EXPECT_FALSE(provider->create(&surface)) << "the runtime lets the back-end make it";
  ASSERT_EQ(gResourceCalls, std::vector<std::string>{"create 1 1 1 64x32"});
  EXPECT_EQ(gKeptPlace, &set->entries[1].records[1].nativeResource);
  provider->release(&surface);
  // The repeated release must stop at the provider: the call count below stays at 2, one create
  // and one release.
  provider->release(&surface);
  EXPECT_EQ(gResourceCalls.back(), "release 1 1");
  EXPECT_EQ(gResourceCalls.size(), 2u);
  // The device lives on here; only its textures go. The provider is withdrawn with them, so a
  // surface made later can't be matched against destroyed targets.
  device.DestroyEyeTextures();
  EXPECT_EQ(GetExternalSurfaceProvider(), nullptr);
}

TEST_F(VrStereoTest, TheRingEntryFollowsTheFrameIndex) {
  gDesc.acceptedLayouts = kVrLayoutTwoTextures;
  gDesc.eyeWidth = gDesc.eyeHeight = 64;
  gDesc.texturesPerEye = 3;
  VrDevice& device = Start();
  VrEyeTextureSet* set = device.GetEyeTextures();
  ASSERT_NE(set, nullptr);
  // Five frames over three entries use 0, 1, 2, 0, 1, so the wrap back to the start is covered.
  for (int32_t frame = 0; frame < 5; ++frame) {
    EXPECT_EQ(device.GetFrameIndex(), frame);
    // LateUpdate picks the entry to render into. The frame index has moved on by one when
    // FinishFrame and SubmitFrame are both done.
    device.LateUpdate();
    EXPECT_EQ(set->renderEntry, &set->entries[frame % 3]);
    device.FinishFrame();
    device.SubmitFrame();
  }
}

TEST_F(VrStereoTest, BeginEyeOnADoubleWideTargetScalesIntoTheEyesHalf) {
  gPath = 1;
  gSinglePass = 1;
  gDesc.acceptedLayouts = kVrLayoutDoubleWide;
  gDesc.eyeWidth = gDesc.eyeHeight = 64;
  gDesc.texturesPerEye = 1;
  VrDevice& device = Start();
  device.SetViewportScale(0.5f);
  Camera& camera = NewCamera();
  const FloatRect rect{0.2f, 0.1f, 0.8f, 0.6f};
  camera.SetNormalizedViewportRect(rect);
  device.BeginEye(camera, 1, 0);
  EXPECT_EQ(device.GetCurrentEye(), 1);
  const FloatRect eye = camera.GetNormalizedViewportRect();
  // Eye 1 starts at 0.5, the middle of the target. Its half is 0.5 wide, and the viewport scale of
  // 0.5 leaves 0.25, so x is 0.5 + 0.25 * 0.2 = 0.55. Height has no halves to share, so only the
  // scale applies to it.
  EXPECT_FLOAT_EQ(eye.x, 0.5f + 0.25f * rect.x);
  EXPECT_FLOAT_EQ(eye.width, 0.25f * rect.width);
  EXPECT_FLOAT_EQ(eye.y, 0.5f * rect.y);
  EXPECT_FLOAT_EQ(eye.height, 0.5f * rect.height);
  // One target holds both eyes, so the right eye also draws into targets[0].
  EXPECT_EQ(camera.activeRenderTarget, device.GetEyeTextures()->entries[0].targets[0]);
  // BeginEye may have set the stereo eye as well, so only the calls recorded from here on are
  // searched.
  const size_t before = renderer_.calls.size();
  device.EndEyes(camera, 0);
  EXPECT_EQ(device.GetCurrentEye(), -1);
  bool eyeReset = false;
  for (size_t i = before; i < renderer_.calls.size(); ++i) {
    const RecordedCall& call = renderer_.calls[i];
    // Each such call overwrites the result, so the last one decides: the device must be left on
    // eye 0.
    if (call.operation == kRenderDeviceOperationSetStereoEye) eyeReset = call.numbers[0] == 0.0;
  }
  EXPECT_TRUE(eyeReset);
}

// A camera's stereo render through the published headset device: each eye draws into the eye
// texture the device hands it (its half of one double-wide texture when the runtime renders both
// eyes into one), and the camera has its own target back afterwards.
TEST_F(VrStereoTest, AStereoCameraRenderTakesEachEyesTargetAndHandsTheCameraItsOwnBack) {
  struct Case {
    const char* name;
    int32_t layout, path, singlePass;
  };
  const Case cases[] = {
      {"two textures", kVrLayoutTwoTextures, 0, 0},
      {"single-pass double-wide", kVrLayoutDoubleWide, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPath = c.path;
    gSinglePass = c.singlePass;
    gDesc = VrEyeTextureDesc{};
    gDesc.acceptedLayouts = c.layout;
    gDesc.eyeWidth = gDesc.eyeHeight = 64;
    gDesc.texturesPerEye = 1;
    VrDevice& device = Start();
    // Published so that the camera's stereo render goes through this device, and withdrawn again
    // before the device is deleted.
    SetVrModuleInterface(&device);
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    // Chooses the ring entry of this frame, so renderEntry may be read only after it.
    device.LateUpdate();
    const VrEyeTextureEntry* entry = device.GetEyeTextures()->renderEntry;
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->layout, c.layout);
    Camera& camera = NewCamera();
    const FloatRect own{0.0f, 0.0f, 1.0f, 1.0f};
    camera.SetNormalizedViewportRect(own);
    // At each eye's end: the eye, the camera's target while it drew, and its viewport.
    struct Seen {
      int32_t eye;
      RenderTarget* target;
      FloatRect rect;
    };
    std::vector<Seen> seen;
    // The camera is looked at while the event is being issued, because its own target and viewport
    // are back in place once RenderStereo returns. Event code 1 marks the end of an eye, and the
    // second number is the eye.
    renderer_.inspect = [&](const RecordedCall& call) {
      if (call.operation == kRenderDeviceOperationIssueVrEvent && call.numbers[0] == 1.0) {
        seen.push_back(Seen{static_cast<int32_t>(call.numbers[1]), camera.activeRenderTarget,
                            camera.GetNormalizedViewportRect()});
      }
    };
    camera.RenderStereo(4, 0, &Camera::RenderImpl, nullptr);
    // The callback refers to locals of this loop pass, so it is removed before they go out of
    // scope.
    renderer_.inspect = nullptr;
    ASSERT_EQ(seen.size(), 2u);
    for (int32_t eye = 0; eye < 2; ++eye) {
      EXPECT_EQ(seen[eye].eye, eye);
      const bool doubleWide = c.layout == kVrLayoutDoubleWide;
      // In the double-wide layout both eyes share targets[0] and differ only in the viewport: eye
      // 1 starts at 0.5 * 1 = 0.5. With two textures each eye has its own target and the full
      // width.
      EXPECT_EQ(seen[eye].target, entry->targets[doubleWide ? 0 : eye]) << eye;
      EXPECT_FLOAT_EQ(seen[eye].rect.x, doubleWide ? 0.5f * static_cast<float>(eye) : 0.0f) << eye;
      EXPECT_FLOAT_EQ(seen[eye].rect.width, doubleWide ? 0.5f : 1.0f) << eye;
    }
    EXPECT_EQ(camera.settings.targetTexture, 0);
    EXPECT_EQ(camera.activeRenderTarget, nullptr);
    EXPECT_FLOAT_EQ(camera.GetNormalizedViewportRect().width, own.width);
    EXPECT_EQ(device.GetCurrentEye(), -1);
    SetVrModuleInterface(nullptr);
    DestroyGlobalShaderRenderState();
    DestroyEntityHierarchy(entity_);
    // Cleared so that TearDown doesn't destroy the entity a second time.
    entity_ = nullptr;
    delete device_;
    device_ = nullptr;
  }
}

TEST_F(VrStereoTest, TheEyeViewportAnswersOnlyForOneDoubleWideTarget) {
  struct Case {
    int32_t path, singlePass;
    bool answers;
  };
  const Case cases[] = {{1, 1, true}, {1, 0, false}, {1, 2, false}, {0, 1, false}, {2, 1, false}};
  // No ring is needed, as the answer depends on the path, the single-pass value and the viewport
  // scale, not on existing textures.
  gDesc.texturesPerEye = 0;
  VrDevice& device = Start();
  device.SetViewportScale(0.5f);
  for (const Case& c : cases) {
    gPath = c.path;
    gSinglePass = c.singlePass;
    // Starts at -1, so an answer of true that wrote nothing would fail the checks below.
    FloatRect out{-1.0f, -1.0f, -1.0f, -1.0f};
    EXPECT_EQ(device.GetEyeViewport(1, &out), c.answers) << c.path << " " << c.singlePass;
    if (c.answers) {
      // Eye 1 starts right after the scaled eye 0, at 0.5 * 0.5 = 0.25. BeginEye differs: there
      // the right eye keeps its start at 0.5 and only its width shrinks.
      EXPECT_FLOAT_EQ(out.x, 0.25f);
      EXPECT_FLOAT_EQ(out.width, 0.25f);
      EXPECT_FLOAT_EQ(out.height, 0.5f);
    }
  }
}

// The fence calls and the runtime's events of three frames, in order.
std::vector<std::string> RunFrames(VrDevice& device, RecordingRenderDevice& renderer) {
  std::vector<std::string> log;
  // Each inserted fence answers 7, so "wait 7" in the log shows that the device waits on the
  // handle it was given.
  renderer.SetAnswer(kRenderDeviceOperationInsertFence, 7);
  renderer.inspect = [&log](const RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationInsertFence) log.push_back("fence");
    // Renderer calls land in the same log as the markers pushed by the loop below, so each call
    // can be placed in the step that caused it.
    if (call.operation == kRenderDeviceOperationWaitForFence) log.push_back("wait " + std::to_string(int(call.numbers[0])));
    if (call.operation == kRenderDeviceOperationIssueVrEvent) {
      log.push_back("render " + std::to_string(int(call.numbers[0])) + " " + std::to_string(int(call.numbers[1])));
    }
  };
  // Two frames are run, because a fence left by the first frame can only show up in the LateUpdate
  // of the second.
  for (int32_t frame = 0; frame < 2; ++frame) {
    log.push_back("late");
    device.LateUpdate();
    log.push_back("finish");
    device.FinishFrame();
    log.push_back("submit");
    device.SubmitFrame();
  }
  // The callback refers to the local log, so it must not stay set after this function returns.
  renderer.inspect = nullptr;
  return log;
}

TEST_F(VrStereoTest, FrameProtocolWaitsOnTheSubmitFenceAtTheNextLateUpdateInModeTwo) {
  gSyncMode = 2;
  VrDevice& device = Start();
  // The numbers after "render" are the event code and the frame index: code 0 comes from
  // LateUpdate, 2 from FinishFrame and 3 from SubmitFrame. The first LateUpdate has no earlier
  // fence and so doesn't wait; the second waits after issuing its event.
  const std::vector<std::string> expected = {
      "late", "render 0 0", "finish", "render 2 0", "submit", "render 3 0", "fence",
      "late", "render 0 1", "wait 7", "finish", "render 2 1", "submit", "render 3 1", "fence"};
  EXPECT_EQ(RunFrames(device, renderer_), expected);
  EXPECT_EQ(device.GetFrameIndex(), 2);
}

TEST_F(VrStereoTest, FrameProtocolWaitsOnANewFenceAtFinishFrameInModeOne) {
  gSyncMode = 1;
  VrDevice& device = Start();
  // The fence is inserted and waited on inside FinishFrame, after that step's render event.
  // LateUpdate therefore never waits in this mode, and SubmitFrame adds no fence.
  const std::vector<std::string> expected = {
      "late", "render 0 0", "finish", "render 2 0", "fence", "wait 7", "submit", "render 3 0",
      "late", "render 0 1", "finish", "render 2 1", "fence", "wait 7", "submit", "render 3 1"};
  EXPECT_EQ(RunFrames(device, renderer_), expected);
  EXPECT_EQ(device.GetFrameIndex(), 2);
  // The runtime's events of one frame: late update, its end, finish and submit.
  const std::vector<std::string> events(gLog.end() - 8, gLog.end());
  // Each frame logs four events, so the last eight cover both frames and the latter four belong to
  // frame 1. Codes 2, 5 and 6 carry the frame index, here 1, while code 3 carries 0.
  const std::vector<std::string> expectedEvents = {"event 2 1", "event 3 0", "event 5 1", "event 6 1"};
  EXPECT_EQ(std::vector<std::string>(events.begin() + 4, events.end()), expectedEvents);
}

std::vector<std::string> gRuntimeRenderEvents;
// The test's renderer callback writes to this vector too, so the order between the runtime's call
// and the device operations can be seen.
extern "C" void RecordRuntimeRenderEvent(int32_t code, intptr_t) { gRuntimeRenderEvents.push_back("runtime " + std::to_string(code)); }

TEST_F(VrStereoTest, RenderEventsRunInsideDirectAccessAndWaitOrFlushAsTheTableAsks) {
  // Wait mode 1 finishes the GPU work before code 2 and flushes before code 3, mode 2 only flushes
  // before code 3, and mode 0 does neither. In each case the runtime is called between the begin
  // and the end of direct access.
  struct Case {
    int32_t kind, waitMode, code;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {17, 1, 2, {"begin", "finish", "runtime 2", "end"}},
      {17, 1, 3, {"begin", "flush", "runtime 3", "end"}},
      {17, 2, 2, {"begin", "runtime 2", "end"}},
      {17, 2, 3, {"begin", "flush", "runtime 3", "end"}},
      {17, 0, 3, {"begin", "runtime 3", "end"}},
      // Direct3D 11 finishes and flushes through the same device operations.
      {2, 1, 2, {"begin", "finish", "runtime 2", "end"}},
      {2, 2, 3, {"begin", "flush", "runtime 3", "end"}},
  };
  VrDevice& device = Start();
  // GetTable gives access to the live table, so this callback and the wait mode below take effect
  // without a new Initialize.
  device.GetTable().renderEvent = RecordRuntimeRenderEvent;
  for (const Case& c : cases) {
    renderer_.rendererKind = c.kind;
    device.GetTable().gpuWaitMode = c.waitMode;
    gRuntimeRenderEvents.clear();
    // An alias for the lambda to capture; it is the same vector the runtime callback writes to,
    // not a second log.
    std::vector<std::string>& log = gRuntimeRenderEvents;
    renderer_.inspect = [&log](const RecordedCall& call) {
      if (call.operation == kRenderDeviceOperationBeginDirectAccess) log.push_back("begin");
      if (call.operation == kRenderDeviceOperationEndDirectAccess) log.push_back("end");
      if (call.operation == kRenderDeviceOperationFinishGpuWork) log.push_back("finish");
      if (call.operation == kRenderDeviceOperationFlush) log.push_back("flush");
    };
    // The event is handed to the device directly, with no frame calls around it, so the log holds
    // only what this one code causes.
    device.OnRenderEvent(c.code, 0);
    renderer_.inspect = nullptr;
    EXPECT_EQ(gRuntimeRenderEvents, c.expected) << c.kind << " " << c.waitMode << " " << c.code;
  }
}

}  // namespace
