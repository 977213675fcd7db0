// Welding and screenshot capture refuse their work, with a report and nothing changed, when their
// memory cannot be had, on the real heaps.
#include <gtest/gtest.h>

#include "objects/capture/capture_device.h"
#include "objects/capture/screenshot_capture.h"
#include "objects/geometry/vertex_welding.h"
#include "objects/tests/memory/exhausted_heaps.h"
#include "objects/tests/test_classes.h"

namespace {

class ServicesOutOfMemoryTest : public ObjectSystemTest {};

// The arrays are filled before the heaps are exhausted, since PushBack may itself need memory.
TEST_F(ServicesOutOfMemoryTest, WeldingWithoutRoomForItsTableChangesNothing) {
  DynamicArray<Float3> positions;
  DynamicArray<uint16_t> indices;
  DynamicArray<uint16_t> remap;
  positions.tag = indices.tag = remap.tag = kMemoryTagDefault;
  // 4000 vertices but ten distinct positions (x from 0 to 9), so a successful weld has to end at
  // exactly 10.
  for (int i = 0; i < 4000; ++i) positions.PushBack(Float3{static_cast<float>(i % 10), 0, 0});
  for (uint16_t i = 0; i < 30; ++i) indices.PushBack(i);
  bool welded = true;
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    welded = WeldPositions(positions, indices, remap);
    reported = exhausted.SawReportContaining("Cannot weld 4000 vertices");
  }
  EXPECT_FALSE(welded);
  EXPECT_TRUE(reported);
  EXPECT_EQ(positions.size, 4000u);
  // A completed weld would have brought this index below 10; 29 shows the indices were left alone.
  EXPECT_EQ(indices[29], 29);
  EXPECT_TRUE(WeldPositions(positions, indices, remap));  // with memory it welds
  EXPECT_EQ(positions.size, 10u);
  positions.FreeStorage();
  indices.FreeStorage();
  remap.FreeStorage();
}

// Counts the read-backs and writes no pixels, which lets a test tell how far a capture got.
class OneColourDevice : public CaptureRenderDevice {
 public:
  bool ReadBackPixels(int32_t, int32_t, int32_t, int32_t, uint8_t*) override {
    ++readBacks;
    return true;
  }
  bool GetStateFlag() const override { return true; }
  void SetStateFlag(bool) override {}
  int readBacks = 0;
};

class LargeDisplay : public ScreenshotEnvironment {
 public:
  bool GetDisplaySize(float& width, float& height) override {
    width = 200;
    height = 100;
    return true;
  }
};

TEST_F(ServicesOutOfMemoryTest, CaptureWithoutRoomForTheImageGivesNone) {
  OneColourDevice device;
  LargeDisplay display;
  SetCurrentCaptureDevice(&device);
  SetScreenshotEnvironment(&display);
  // Markers that are never dereferenced: the nullptr checks below can then pass only if both
  // capture calls really returned null.
  ImageView* plain = reinterpret_cast<ImageView*>(1);
  ImageView* enlarged = reinterpret_cast<ImageView*>(1);
  bool reported = false;
  {
    ExhaustedHeaps exhausted;
    plain = CaptureScreenImage(1);
    enlarged = CaptureScreenImage(4);
    reported = exhausted.SawReportContaining("bytes for an image");
  }
  EXPECT_TRUE(reported);
  EXPECT_EQ(plain, nullptr);
  EXPECT_EQ(enlarged, nullptr);
  // Zero read-backs means the refusal came before the device was asked for pixels.
  EXPECT_EQ(device.readBacks, 0);
  // Both interfaces are locals of this test, so neither may stay registered after it.
  SetCurrentCaptureDevice(nullptr);
  SetScreenshotEnvironment(nullptr);
}

}  // namespace
