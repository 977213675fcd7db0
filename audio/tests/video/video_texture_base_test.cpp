/*
 * Follows a video texture's pixel buffer from allocation through upload and read-back to
 * destruction, using a capture texture as the concrete class. The tests compare the buffer, the
 * uploadedThisFrame flag, the captured reports and the operations recorded by the fixture's
 * device. Registry entries are checked for duplicates, for removal on destruction and for the flag
 * reset by UpdateAll. Each test destroys its own texture at its end, while the object system is
 * still running.
 */
#include "audio/video/video_texture_base.h"

#include <gtest/gtest.h>

#include "audio/tests/video/video_test_fixture.h"
#include "foundation/tests/report_capture.h"

namespace {

class VideoTextureBaseTest : public VideoTest {
 protected:
  // The caller ends the object with DestroyObjectNow. Its pixels stay null until AllocatePixels
  // succeeds.
  CaptureTexture* NewTexture() {
    return static_cast<CaptureTexture*>(
        CreateObjectOfType(FindTypeById(kClassIdCaptureTexture), 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
};

TEST_F(VideoTextureBaseTest, ANonPowerOfTwoSizeWithoutSupportWarnsOnceAndStillAllocates) {
  GetGraphicsCapabilities()->nonPowerOfTwoSupport = 0;
  CaptureTexture* texture = NewTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 16);
  EXPECT_EQ(texture->pixels, nullptr);
  // Capturing starts after the texture exists, so the single report counted below comes from
  // AllocatePixels alone.
  ReportCapture reports;
  texture->AllocatePixels(320, 240);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Reports()[0].flags & kReportWarning, 0u);
  ASSERT_NE(texture->pixels, nullptr);
  // 241 rows of 320 pixels: the spare row in front and every picture row are opaque black.
  const uint32_t* first = texture->pixels - 320;
  // As a little-endian word, 255 is the bytes 255, 0, 0, 0: alpha comes first and is full, the
  // three colours are zero.
  for (int i = 0; i < 241 * 320; ++i) ASSERT_EQ(first[i], 255u) << i;
  EXPECT_FLOAT_EQ(texture->texelSizeX, 1.0f / 320);
  EXPECT_FLOAT_EQ(texture->texelSizeY, 1.0f / 240);
  EXPECT_TRUE(texture->uploadedThisFrame);
  const auto created = device->Only(kRenderDeviceOperationUploadTexture2D);
  ASSERT_FALSE(created.empty());
  // 307200 bytes: the spare row, 1280 bytes more, is in the buffer but not in the upload.
  EXPECT_EQ(created.back().numbers[2], 320 * 240 * 4) << "the data size";
  DestroyObjectNow(texture);
}

TEST_F(VideoTextureBaseTest, SizesWhoseBufferOverflows32BitsAreRefused) {
  CaptureTexture* texture = NewTexture();
  ReportCapture reports;
  // 65536 x 16384 pixels of 4 bytes are exactly 2^32 bytes, which would wrap to 0 in 32 bits. With
  // INT32_MAX rows, adding the spare row would already overflow a signed height.
  for (auto size : {std::pair{65536, 16384}, std::pair{1, INT32_MAX}, std::pair{-1, 4}}) {
    texture->AllocatePixels(size.first, size.second);
    EXPECT_EQ(texture->pixels, nullptr) << size.first << "x" << size.second;
  }
  EXPECT_GE(reports.Count(), 3u);
  DestroyObjectNow(texture);
}

TEST_F(VideoTextureBaseTest, UploadNeedsPixels) {
  CaptureTexture* texture = NewTexture();
  EXPECT_FALSE(texture->UploadFrame());
  EXPECT_FALSE(texture->uploadedThisFrame);
  texture->AllocatePixels(4, 2);
  // AllocatePixels raises the flag itself, so it is lowered here to show that UploadFrame sets it.
  texture->uploadedThisFrame = false;
  EXPECT_TRUE(texture->UploadFrame());
  EXPECT_TRUE(texture->uploadedThisFrame);
  const auto uploads = device->Only(kRenderDeviceOperationUpdateTextureRegion);
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].numbers[4], 4);  // width
  EXPECT_EQ(uploads[0].numbers[5], 2);  // height
  DestroyObjectNow(texture);
}

TEST_F(VideoTextureBaseTest, TheRegistryKeepsOneEntryPerTextureUntilItIsDestroyed) {
  CaptureTexture* texture = NewTexture();
  VideoTextureRegistry::Add(texture, 0);
  VideoTextureRegistry::Add(texture, 0);
  texture->CompleteSetup(0);
  EXPECT_EQ(VideoTextureRegistry::Count(), 1u);
  EXPECT_TRUE(VideoTextureRegistry::Contains(texture));
  DestroyObjectNow(texture);
  EXPECT_EQ(VideoTextureRegistry::Count(), 0u);
}

TEST_F(VideoTextureBaseTest, TheFrameUpdatedFlagLastsUntilTheNextFrameStarts) {
  CaptureTexture* texture = NewTexture();
  VideoTextureRegistry::Add(texture, 0);
  texture->AllocatePixels(4, 2);
  ASSERT_TRUE(texture->UploadFrame());
  ASSERT_TRUE(texture->uploadedThisFrame);
  // The next frame uploads nothing (no device started): the flag is down.
  VideoTextureRegistry::UpdateAll();
  EXPECT_FALSE(texture->uploadedThisFrame);
  DestroyObjectNow(texture);
}

TEST_F(VideoTextureBaseTest, ReadPixelsConvertsTheBuffer) {
  CaptureTexture* texture = NewTexture();
  ImageView view;
  uint8_t out[2 * 2 * 4] = {};
  view.Init(2, 2, 8, static_cast<TextureFormat>(kVideoTextureFormat), out);
  EXPECT_FALSE(texture->ReadPixels(view, 0));
  texture->AllocatePixels(2, 2);
  reinterpret_cast<uint8_t*>(texture->pixels)[5] = 200;  // red of pixel 1
  ASSERT_TRUE(texture->ReadPixels(view, 0));
  EXPECT_EQ(out[5], 200);
  // Alpha of pixel 0, still 255 from the opaque black fill.
  EXPECT_EQ(out[0], 255);
  DestroyObjectNow(texture);
}

}  // namespace
