// The texture tests' set-up: the object system with the texture classes, the recording device as
// the main device, capabilities a test sets per case, and a report recorder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device/tests/support/recording_render_device.h"
#include "render/textures/cube_texture.h"
#include "render/textures/texture2d.h"

struct RecordedReport {
  std::string text;
  uint32_t flags;
};

class TextureTest : public ::testing::Test {
 public:
  static std::vector<RecordedReport> reports;

 protected:
  void SetUp() override;
  void TearDown() override;

  // Restricted (1) or full (2) non-power-of-two support, and the largest texture size.
  void SetSupport(int32_t nonPowerOfTwo, int32_t maxTextureSize = 16384);
  Texture2D* NewTexture2D();
  CubeTexture* NewCubeTexture();
  size_t ErrorCount() const;

  RecordingRenderDevice* device = nullptr;
};
