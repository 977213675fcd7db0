// The texture tests' set-up: the object system with the texture classes, the recording device as
// the main device, capabilities a test sets per case, and a report recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/tests/recorded_reports.h"
#include "render/textures/cube_texture.h"
#include "render/textures/texture2d.h"

// The surface map made and the capabilities opened to render targets of every format, up to 16384
// texels a side; false when the map cannot be had.
inline bool AllowRenderTargetsOfEveryFormat() {
  if (!SurfaceTargetMap::Create()) return false;
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  caps->maxRenderTextureSize = 16384;
  std::memset(caps->renderTextureFormatSupported, 1, sizeof caps->renderTextureFormatSupported);
  return true;
}

class TextureTest : public ::testing::Test {
 public:
  static inline std::vector<RecordedReport>& reports = RecordedReportList();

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
