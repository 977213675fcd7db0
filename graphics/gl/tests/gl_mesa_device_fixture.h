// The fixture of the device tests on Mesa's software rasteriser: an OpenGL device made headless
// through the window layer's master context on EGL's surfaceless platform, with the texture map.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/device/device_selection.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_framebuffer_cache.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "platform/gl/os_gl.h"

constexpr uint32_t kRed = 0xFF0000FFu;    // as the bytes R, G, B, A read back, in memory order
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

class GLMesaDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenOsGL(OsGLPlatform::kSurfaceless));
    ASSERT_TRUE(TextureHandleMap::Create());
    device = CreateOpenGLDevice(kRendererOpenGLCore);
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    for (TextureId id : textures) {
      if (device != nullptr) device->DeleteTexture(id);
    }
    DeleteTagged(device, kMemoryTagDeviceObject);
    TextureHandleMap::Destroy();
    CloseOsGL();
  }

  // A texture of one colour made with plain OpenGL calls and entered as a record.
  TextureId MakeTexture(int32_t size, uint32_t rgba) {
    GLApi& api = device->GetApi();
    const TextureId id = NextTextureId();
    GLTextureRecord* record = CreateGLTextureRecord(id);
    EXPECT_NE(record, nullptr);
    api.glGenTextures(1, &record->name);
    api.glBindTexture(GL_TEXTURE_2D, record->name);
    std::vector<uint32_t> pixels(static_cast<size_t>(size * size), rgba);
    api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    api.glBindTexture(GL_TEXTURE_2D, 0);
    // The device's bindings are no longer what its cache holds.
    device->InvalidateState();
    record->width = record->height = static_cast<uint32_t>(size);
    textures.push_back(id);
    return id;
  }

  // A one-pixel green texture blitted over the rectangle {4, 4, 8, 8} of the bound target.
  void BlitGreenSquare() {
    const TextureId green = MakeTexture(1, kGreen);
    GLFramebufferCache* cache = device->GetFramebufferCache();
    ASSERT_TRUE(BlitTextureToViewport(cache->GetBlitProgram(), device->GetApi(), device->GetStateCache(), *device, 1,
                                      1, green, 0, 0, 1, 1, {4, 4, 8, 8}));
  }

  uint32_t Pixel(int32_t x, int32_t y) {
    uint32_t value = 0;
    EXPECT_TRUE(device->ReadPixelsRGBA32(x, y, 1, 1, &value));
    return value;
  }

  TestCacheFolder cacheFolder;
  OpenGLRenderDevice* device = nullptr;
  std::vector<TextureId> textures;
};
