// The world a camera test runs in: the camera and graphics-config classes defined, the object
// system started, a recording device as the main device and an 800 x 600 display.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/tests/fixed_pixel_size.h"

// After the object system has stopped: the camera and graphics-config classes undefined, the display
// source and the device let go, and the device deleted.
inline void ReleaseCameraClassesAndDevice(RecordingRenderDevice*& device) {
  UndefineGraphicsConfigClass();
  UndefineCameraClass();
  SetDisplaySizeSource(nullptr);
  SetMainRenderDevice(nullptr);
  SetCurrentRenderDevice(nullptr);
  delete device;
  device = nullptr;
}

class CameraWorldTest : public ::testing::Test {
 protected:

  void SetUp() override {
    DefineCameraClass();
    DefineGraphicsConfigClass();
    ASSERT_TRUE(StartObjectSystem());
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    SetDisplaySizeSource(&FixedPixelSize<800, 600>);
  }
  // Run by a derived fixture after it has destroyed what it made in the world.
  void TearDown() override {
    StopObjectSystem();
    ReleaseCameraClassesAndDevice(device);
  }

  RecordingRenderDevice* device = nullptr;
};
