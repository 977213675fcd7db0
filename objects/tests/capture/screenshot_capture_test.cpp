#include "objects/capture/screenshot_capture.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/file_system.h"
#include "objects/capture/capture_device.h"
#include "objects/core/object_table.h"
#include "objects/tests/test_classes.h"

namespace {

// Plain libpng's reading of a PNG file into an RGBA image, bottom row first as the capture holds it.
bool DecodePngFile(const char* path, ImageView& image) {
  png_image decoded;
  std::memset(&decoded, 0, sizeof decoded);
  decoded.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&decoded, path) == 0) return false;
  decoded.format = PNG_FORMAT_RGBA;
  if (!image.Allocate(static_cast<int32_t>(decoded.width), static_cast<int32_t>(decoded.height), kPixelFormatRGBA32) ||
      image.pixels == nullptr) {
    png_image_free(&decoded);
    return false;
  }
  const png_int_32 stride = -static_cast<png_int_32>(image.rowBytes);
  if (png_image_finish_read(&decoded, nullptr, image.pixels, stride, nullptr) == 0) {
    image.Free();
    return false;
  }
  return true;
}

// A device whose back buffer is a pattern: pixel (u, v) of read-back n is (n, u, v, 255). It
// records each read-back's state flag and can be told to fail.
class PatternDevice : public CaptureRenderDevice {
 public:
  bool ReadBackPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels) override {
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    if (readBacks == failAt) return false;
    for (int32_t v = 0; v < height; ++v) {
      for (int32_t u = 0; u < width; ++u) {
        uint8_t* p = pixels + (static_cast<size_t>(v) * width + u) * 4;
        p[0] = static_cast<uint8_t>(readBacks);
        p[1] = static_cast<uint8_t>(u);
        p[2] = static_cast<uint8_t>(v);
        p[3] = 255;
      }
    }
    ++readBacks;
    return true;
  }
  bool GetStateFlag() const override { return flag; }
  void SetStateFlag(bool value) override {
    flag = value;
    ++flagChanges;
  }
  int readBacks = 0;
  int failAt = -1;
  bool flag = true;
  int flagChanges = 0;
};

// A display of 5 x 4 pixels with the cameras and textures of the test, logging what capture does.
class TestEnvironment : public ScreenshotEnvironment {
 public:
  bool GetDisplaySize(float& width, float& height) override {
    width = displayWidth;
    height = displayHeight;
    return true;
  }
  void CollectCameraIds(DynamicArray<GlobalObjectId>& ids) override {
    for (GlobalObjectId id : cameraIds) ids.PushBack(id);
  }
  ViewportRect GetCameraViewport(Object*) override { return {0.25f, 0, 0.5f, 1}; }
  void SetCameraViewport(Object* camera, const ViewportRect& rect) override {
    log.push_back("viewport " + std::to_string(camera->GetObjectId()) + " " + std::to_string(rect.x));
  }
  void ComputeCameraPixelRect(Object*, float& width, float& height) override {
    width = 5;
    height = 4;
  }
  void SetCameraCustomProjection(Object*, const float matrix[16]) override {
    projections.push_back({matrix[8], matrix[9]});
  }
  void RenderCamerasOfDisplay(int32_t display) override {
    log.push_back("render " + std::to_string(display));
    if (destroyOnRender != nullptr) DestroyObjectNow(destroyOnRender);
    destroyOnRender = nullptr;
  }
  void CollectTextures(DynamicArray<Object*>& textures) override {
    for (Object* texture : textureObjects) textures.PushBack(texture);
  }
  bool TextureTakesMipBias(Object* texture) override { return texture == textureObjects[0]; }
  float GetTextureMipBias(Object*) override { return mipBias; }
  void SetTextureMipBias(Object*, float bias) override { mipBias = bias; }
  void SetAnisotropyLimits(int32_t minimum, int32_t maximum) override {
    log.push_back("anisotropy " + std::to_string(minimum) + " " + std::to_string(maximum));
  }
  void RunUserInterfacePreRender() override { log.push_back("pre"); }
  void RunUserInterfacePostRender() override { log.push_back("post"); }

  float displayWidth = 5;
  float displayHeight = 4;
  std::vector<GlobalObjectId> cameraIds;
  std::vector<Object*> textureObjects;
  float mipBias = 0.5f;
  Object* destroyOnRender = nullptr;
  std::vector<std::string> log;
  std::vector<std::pair<float, float>> projections;
};

class ScreenshotCaptureTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    ASSERT_NE(CreateFileSystem(), nullptr);
    SetCurrentCaptureDevice(&device);
    SetScreenshotEnvironment(&environment);
    char pattern[] = "/tmp/screenshot_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    WaitForScreenshotWriter();
    SetCurrentCaptureDevice(nullptr);
    SetScreenshotEnvironment(nullptr);
    SetScreenshotByteLimit(kDefaultScreenshotByteLimit);
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
    DestroyFileSystem();
    ObjectSystemTest::TearDown();
  }
  static uint32_t Pixel(const ImageView& image, int32_t x, int32_t y) {
    const uint8_t* p = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  static uint32_t Pattern(int tile, int u, int v) {
    return static_cast<uint32_t>(tile) | static_cast<uint32_t>(u) << 8 | static_cast<uint32_t>(v) << 16 | 0xFF000000u;
  }
  static void Release(ImageView* image) {
    image->Free();
    delete image;
  }

  PatternDevice device;
  TestEnvironment environment;
  std::string folder;
};

TEST_F(ScreenshotCaptureTest, FactorsBelowTwoReadTheBackBufferOnce) {
  for (int32_t factor : {0, 1}) {
    device.readBacks = 0;
    ImageView* image = CaptureScreenImage(factor);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(device.readBacks, 1);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 4);
    EXPECT_EQ(Pixel(*image, 4, 3), Pattern(0, 4, 3));
    EXPECT_TRUE(environment.log.empty());
    Release(image);
  }
}

TEST_F(ScreenshotCaptureTest, SuperSizeThreeRendersNineTilesInterleavedPixelByPixel) {
  Object* camera = CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  Object* texture = CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  Object* otherTexture = CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  Object* doomed = CreateObjectOfType(&Thing::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked);
  // The second camera no longer exists; the third is destroyed while the first tile renders.
  environment.cameraIds = {camera->GetObjectId(), 123456, doomed->GetObjectId()};
  environment.destroyOnRender = doomed;
  environment.textureObjects = {texture, otherTexture};

  ImageView* image = CaptureScreenImage(3);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(device.readBacks, 9);
  ASSERT_EQ(image->width, 15);
  ASSERT_EQ(image->height, 12);
  // Tile (row i, column j) is read back as number i * 3 + j; its pixel (u, v) lands at (3u + j, 3v + i).
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 15; ++x) {
      EXPECT_EQ(Pixel(*image, x, y), Pattern((y % 3) * 3 + x % 3, x / 3, y / 3)) << x << "," << y;
    }
  }
  Release(image);

  // Every tile was rendered between the hooks, with the camera's projection shifted per column/row.
  int renders = 0;
  for (const std::string& line : environment.log) renders += line == "render 0";
  EXPECT_EQ(renders, 9);
  ASSERT_EQ(environment.projections.size(), 10u);  // the doomed camera took only the first tile's
  environment.projections.erase(environment.projections.begin() + 1);
  EXPECT_LT(environment.projections[0].first, environment.projections[1].first);   // column 0 < column 1
  EXPECT_LT(environment.projections[0].second, environment.projections[3].second);  // row 0 < row 1
  EXPECT_EQ(environment.projections[0].first, environment.projections[3].first);
  // Restored afterwards: the viewport of the camera that still exists, mip bias, anisotropy, flag.
  EXPECT_EQ(environment.log.back(), "viewport " + std::to_string(camera->GetObjectId()) + " 0.250000");
  EXPECT_EQ(environment.log.front(), "anisotropy 16 16");
  EXPECT_EQ(environment.mipBias, 0.5f);
  EXPECT_TRUE(device.flag);
  DestroyObjectNow(camera);
  DestroyObjectNow(texture);
  DestroyObjectNow(otherTexture);
}

TEST_F(ScreenshotCaptureTest, ImpossibleSizesAreReducedOrRefusedBeforeAllocating) {
  // Room for a factor of 3 only: a request for 16 is made with 3.
  SetScreenshotByteLimit(uint64_t{5} * 4 * 4 * 9);
  ImageView* image = CaptureScreenImage(16);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 15);
  EXPECT_EQ(device.readBacks, 9);
  Release(image);

  // A screen whose enlarged size passes 32 bits: nothing is allocated or read.
  SetScreenshotByteLimit(kDefaultScreenshotByteLimit);
  environment.displayWidth = 70000;
  environment.displayHeight = 70000;
  device.readBacks = 0;
  EXPECT_EQ(CaptureScreenImage(16), nullptr);
  EXPECT_EQ(CaptureScreenImage(1), nullptr);
  EXPECT_EQ(device.readBacks, 0);
}

TEST_F(ScreenshotCaptureTest, FailedReadBackGivesNoImage) {
  device.failAt = 0;
  EXPECT_EQ(CaptureScreenImage(1), nullptr);
  device.failAt = 2;  // the third of four tiles
  EXPECT_EQ(CaptureScreenImage(2), nullptr);
  EXPECT_TRUE(device.flag);
  SetCurrentCaptureDevice(nullptr);
  EXPECT_EQ(CaptureScreenImage(1), nullptr);
}

TEST_F(ScreenshotCaptureTest, RequestsClampTheFactorAndTheLastOneIsWritten) {
  RequestScreenshot(CoreString((folder + "/first.png").c_str()), 40);
  EXPECT_EQ(GetPendingScreenshotSuperSize(), 16);
  RequestScreenshot(CoreString((folder + "/second.png").c_str()), -5);
  EXPECT_EQ(GetPendingScreenshotSuperSize(), 0);
  RequestScreenshot(CoreString((folder + "/last.png").c_str()), 2);
  TakePendingScreenshot();
  EXPECT_FALSE(HasPendingScreenshot());
  WaitForScreenshotWriter();
  EXPECT_EQ(access((folder + "/last.png").c_str(), F_OK), 0);
  EXPECT_NE(access((folder + "/second.png").c_str(), F_OK), 0);
  ImageView written;
  ASSERT_TRUE(DecodePngFile((folder + "/last.png").c_str(), written));
  EXPECT_EQ(written.width, 10);
  EXPECT_EQ(written.height, 8);
  // Written as RGB, read back opaque: tile 3 (row 1, column 1), its pixel (4, 3).
  EXPECT_EQ(Pixel(written, 9, 7), Pattern(3, 4, 3));
  written.Free();
  TakePendingScreenshot();  // nothing pending: nothing happens
  EXPECT_EQ(device.readBacks, 4);
}

TEST_F(ScreenshotCaptureTest, UnwritablePathIsReported) {
  ReportCapture reports;
  RequestScreenshot(CoreString((folder + "/missing/folder/shot.png").c_str()), 0);
  TakePendingScreenshot();
  WaitForScreenshotWriter();
  ASSERT_FALSE(reports.reports.empty());
  EXPECT_NE(reports.reports.back().text.find("Could not write the screenshot"), std::string::npos);
}

}  // namespace

namespace {

TEST(InterleaveSubFrame, FourSubFramesOfFactorTwoFillEveryPixelOnce) {
  ImageView large;
  ASSERT_TRUE(large.Allocate(6, 4, kPixelFormatRGBA32));
  std::memset(large.pixels, 0, static_cast<size_t>(large.rowBytes) * 4);
  const int32_t offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int32_t n = 0; n < 4; ++n) {
    ImageView sub;
    ASSERT_TRUE(sub.Allocate(3, 2, kPixelFormatRGBA32));
    // Each sub-frame's pixels carry their frame number in the first byte, and add to the last.
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) {
        uint8_t* p = sub.Row(y) + x * 4;
        p[0] = static_cast<uint8_t>(n + 1);
        p[1] = static_cast<uint8_t>(x);
        p[2] = static_cast<uint8_t>(y);
        p[3] = 1;
      }
    }
    // Count the writes into the last byte: a pixel written twice would show 2 (copies replace it).
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) sub.Row(y)[x * 4 + 3] = static_cast<uint8_t>(large.Row(offsets[n][1] + y * 2)[(offsets[n][0] + x * 2) * 4 + 3] + 1);
    }
    InterleaveSubFrame(large, sub, offsets[n][0], offsets[n][1], 2);
    sub.Free();
  }
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const uint8_t* p = large.Row(y) + x * 4;
      EXPECT_EQ(p[0], (y % 2) * 2 + x % 2 + 1) << x << "," << y;  // from the frame of its offset
      EXPECT_EQ(p[1], x / 2);
      EXPECT_EQ(p[2], y / 2);
      EXPECT_EQ(p[3], 1) << x << "," << y;  // written exactly once
    }
  }
  large.Free();
}

}  // namespace
