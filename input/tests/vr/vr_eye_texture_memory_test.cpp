// Eye textures on the real heaps when memory runs out: a ring whose entries cannot be allocated is
// refused with one clear error before any target exists, and the device does not stay active.
#include <gtest/gtest.h>

#include <string>

#include "foundation/tests/report_capture.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "input/tests/vr/vr_test_support.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_eye_texture_set.h"
#include "objects/core/object_table.h"
#include "render/textures/targets/render_target.h"

namespace {

// Far more ring entries than the allocation limit below leaves room for.
constexpr int32_t kHugeRing = 1 << 16;

extern "C" bool HugeRingInitialise(VrDeviceTable* table) {
  table->eyeTextures.acceptedLayouts = kVrLayoutTwoTextures;
  table->eyeTextures.eyeWidth = 64;
  table->eyeTextures.eyeHeight = 64;
  table->eyeTextures.texturesPerEye = kHugeRing;
  return true;
}
extern "C" bool Present() { return true; }
int32_t TwoTextures() { return 0; }
int32_t OneSample() { return 1; }

TEST(VrEyeTextureMemory, ARingThatCannotBeAllocatedIsReportedAndMakesNoTargets) {
  RecordingRenderDevice renderer;
  ASSERT_TRUE(StartVrRenderingWorld(renderer));
  VrDeviceServices services = GetVrDeviceServices();
  services.stereoPath = TwoTextures;
  services.eyeTextureSamples = OneSample;
  SetVrDeviceServices(&services);
  VrDeviceDescriptor descriptor = MakeVrDescriptor("huge ring");
  descriptor.initialise = HugeRingInitialise;
  descriptor.isPresent = Present;

  auto* device = new VrDevice(&descriptor);
  ReportCapture reports;
  {
    FailAllocationsAbove failing(1u << 20);
    ASSERT_TRUE(device->Initialize(true));
    device->Activate();
  }
  int32_t ringErrors = 0;
  for (const CapturedReport& report : reports.reports) {
    ringErrors += report.text.find("No memory for the VR eye texture ring") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(ringErrors, 1) << reports.Last();
  EXPECT_FALSE(device->IsActive());
  EXPECT_EQ(device->GetEyeTextures(), nullptr);
  DynamicArray<Object*> targets;
  targets.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&RenderTarget::typeInfo, targets, 0);
  EXPECT_EQ(targets.size, 0u);
  targets.FreeStorage();

  delete device;
  StopVrRenderingWorld();
}

}  // namespace
