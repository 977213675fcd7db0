// The OpenGL device with a window on a virtual X server: the window's context, made current by the
// window layer, becomes the device's current context; a clear of the window's framebuffer is shown
// after the buffer swap, drawing into a render texture meanwhile leaves the window its pixels, and a
// window context deleted and made again draws with objects made in it.
#include <gtest/gtest.h>

#include <vector>

#include "app/window/gl_context.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_buffer_pool.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/tests/gl_test_cache_folder.h"
#include "graphics/gl/tests/gl_test_frame.h"
#include "graphics/gl/tests/gl_test_targets.h"
#include "platform/gl/os_gl.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"

namespace {

// One device and one window for the whole program: the window layer keeps what it chose for the
// first window's pixel format, so the set-up is made once.
class GLWindowDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cacheFolder = new TestCacheFolder();
    if (GetOsDisplay() == nullptr || !OpenOsGL(OsGLPlatform::kAutomatic) || !TextureHandleMap::Create()) return;
    device = CreateOpenGLDevice(kRendererOpenGLCore);
    if (device == nullptr) return;
    master = device->GetContextObjects()->GetCurrent();
    const uint32_t visual = GetWindowPixelFormatVisual(64, 64, 1);
    if (visual != 0) window = CreateOsWindow(0, 0, 64, 64, visual, 0, "device test");
    if (window == 0 || !ShowOsWindow(window, true)) return;
    FlushOsWindows();
    int32_t samples = -1;
    uint8_t stereo = 0;
    CreateWindowContext(&record, window, 64, 64, 1, &samples, &stereo);
  }
  static void TearDownTestSuite() {
    if (device != nullptr) {
      RestoreMasterContext();
      EXPECT_EQ(device->GetContextObjects()->GetCurrent(), master);
    }
    DeleteTagged(device, kMemoryTagDeviceObject);
    device = nullptr;
    TextureHandleMap::Destroy();
    CloseOsGL();
    if (window != 0) DestroyOsWindow(window);
    CloseOsDisplay();
    delete cacheFolder;
  }
  void SetUp() override {
    ASSERT_NE(GetOsDisplay(), nullptr) << "needs a display";
    ASSERT_NE(device, nullptr);
    ASSERT_NE(window, 0u);
    ASSERT_NE(record, nullptr);
  }

  static inline TestCacheFolder* cacheFolder = nullptr;
  static inline OpenGLRenderDevice* device = nullptr;
  static inline GLContextObjects* master = nullptr;
  static inline OsWindow window = 0;
  static inline GLContextRecord* record = nullptr;
};

TEST_F(GLWindowDeviceTest, TheWindowContextDrawsAndShowsItsFramebufferBesideARenderTexture) {
  // The window layer told the device: the window's context has objects of its own now.
  EXPECT_EQ(device->GetContextObjects()->GetCount(), 2u);
  EXPECT_NE(device->GetContextObjects()->GetCurrent(), master);

  const float blue[4] = {0, 0, 1, 1};
  device->Clear(1, blue, 1.0f, 0);

  // A render texture drawn into between the clear and the swap.
  GLApi& api = device->GetApi();
  const TextureId id = NextTextureId();
  GLTextureRecord* texture = CreateGLTextureRecord(id);
  ASSERT_NE(texture, nullptr);
  api.glGenTextures(1, &texture->name);
  api.glBindTexture(GL_TEXTURE_2D, texture->name);
  api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  device->InvalidateState();
  GLRenderSurface target{};
  target.base = {id, 8, 8, 1, 1, 0, kGLTexture2D, {0, 0}, 1, 0};
  target.formatRow = api.translation->GetRowForRenderTextureFormat(0, false);
  target.textureKind = kGLTexture2D;
  device->SetRenderTargets(ColorTargetSetup(&target.base));
  const float red[4] = {1, 0, 0, 1};
  device->Clear(1, red, 1.0f, 0);
  uint32_t pixel = 0;
  ASSERT_TRUE(device->ReadPixelsRGBA32(2, 2, 1, 1, &pixel));
  EXPECT_EQ(pixel, 0xFF0000FFu);

  device->SetRenderTargets(BackBufferTargetSetup(device->backBufferColor, device->backBufferDepth));
  ASSERT_TRUE(device->ReadPixelsRGBA32(32, 32, 1, 1, &pixel));
  EXPECT_EQ(pixel, 0xFFFF0000u);
  const uint64_t frame = GetGLBufferPool()->GetFrame();
  PresentCurrentContext();
  FlushOsWindows();
  // The swap is the pool's frame tick.
  EXPECT_EQ(GetGLBufferPool()->GetFrame(), frame + 1);
  uint32_t shown = 0;
  ASSERT_TRUE(ReadOsWindowPixel(window, 32, 32, &shown));
  EXPECT_EQ(shown, 0x0000FFu);

  device->DeleteTexture(id);
}

TEST_F(GLWindowDeviceTest, AFrameDrawnThroughTheDeviceIsShownAfterThePresent) {
  const uint64_t frame = GetGLBufferPool()->GetFrame();
  const FramePixels pixels = DrawTriangleFrame(*device, 64, 64);
  EXPECT_EQ(pixels.center, 0xFF00FF00u);
  EXPECT_EQ(pixels.corner, 0xFF0000FFu);
  EXPECT_EQ(GetGLBufferPool()->GetFrame(), frame + 1);
  FlushOsWindows();
  uint32_t shown = 0;
  ASSERT_TRUE(ReadOsWindowPixel(window, 32, 32, &shown));
  EXPECT_EQ(shown, 0x00FF00u);
  ASSERT_TRUE(ReadOsWindowPixel(window, 1, 1, &shown));
  EXPECT_EQ(shown, 0xFF0000u);
}

TEST_F(GLWindowDeviceTest, AWindowContextMadeAgainDrawsWithObjectsOfItsOwn) {
  // A resolution change deletes the window's context and makes a new one, which the driver may give
  // the old one's handle: each new context must draw with objects made in it.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    RestoreMasterContext();
    record = nullptr;
    EXPECT_EQ(device->GetContextObjects()->GetCount(), 1u);
    EXPECT_EQ(device->GetContextObjects()->GetCurrent(), master);
    int32_t samples = -1;
    uint8_t stereo = 0;
    CreateWindowContext(&record, window, 64, 64, 1, &samples, &stereo);
    ASSERT_NE(record, nullptr);
    GLContextObjects* objects = device->GetContextObjects()->GetCurrent();
    ASSERT_NE(objects, master);
    EXPECT_EQ(device->GetContextObjects()->GetCount(), 2u);
    EXPECT_TRUE(device->GetApi().IsVertexArray(objects->vertexArray));
    const FramePixels pixels = DrawTriangleFrame(*device, 64, 64);
    EXPECT_EQ(pixels.center, 0xFF00FF00u);
    EXPECT_EQ(pixels.corner, 0xFF0000FFu);
  }
}

}  // namespace
