// The fixture of the binding tests that draw and ask the screen: the recording test device as the
// main device and a fixed 640 x 480 windowed display as the display manager.
#pragma once

#include "app/window/display_manager.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"

class FixedWindowedDisplay : public DisplayManager {
 public:
  bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
  int32_t GetWidth() const override { return 640; }
  int32_t GetHeight() const override { return 480; }
  bool IsFullScreen() const override { return false; }
};

class DeviceDisplayBindingTest : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    SetMainRenderDevice(&device);
    SetDisplayManager(&display);
  }
  void TearDown() override {
    SetDisplayManager(nullptr);
    BindingTest::TearDown();
  }

  RecordingRenderDevice device;
  FixedWindowedDisplay display;
};
