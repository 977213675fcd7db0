// The video tests' set-up: the texture classes and the video classes in the object system, and the
// recording render device as the main device with full or restricted non-power-of-two support.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "audio/video/capture_texture.h"
#include "audio/video/video_texture_registry.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/textures/texture_classes.h"

// Video classes a test adds besides the capture texture (set before SetUp).
inline void (*gVideoTestExtraClasses)() = nullptr;

inline void RegisterVideoTestClasses() {
  RegisterCaptureTexture();
  if (gVideoTestExtraClasses != nullptr) gVideoTestExtraClasses();
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineTextureClasses();
    ASSERT_TRUE(StartObjectSystem(&RegisterVideoTestClasses));
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->nonPowerOfTwoSupport = 2;
    caps->maxTextureSize = 16384;
    Texture::ResetGlobalTextureState();
  }
  void TearDown() override {
    StopObjectSystem();
    UndefineTextureClasses();
    VideoTextureRegistry::Clear();
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    delete device;
    Texture::ResetGlobalTextureState();
  }

  RecordingRenderDevice* device = nullptr;
};
