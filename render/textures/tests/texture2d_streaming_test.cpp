/*
 * Runs textures whose pixels live in a file through the background upload queue and checks what
 * reaches the recording device. The fixture installs the format services, a file worker and the
 * queue, and writes a texture's pixels to a temporary file. A test then requests the streamed
 * upload, completes the texture's setup and steps the device until the upload record is done. The
 * request has to come before the setup is completed; the last test shows the error when it is left
 * out.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/async_file_worker.h"
#include "files/textures/texture_upload_queue.h"
#include "graphics/pixel_formats/pixel_packing.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture_classes.h"

namespace {

class StreamedTextureTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    InstallTextureServices();
    SetAsyncFileIO(&files);
    queue = CreateTextureUploadQueue();
    ASSERT_NE(queue, nullptr);
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/streamed_texture_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    // The queue goes first, while the file worker and the format services it was created with are
    // still installed.
    DestroyTextureUploadQueue();
    SetAsyncFileIO(nullptr);
    SetTextureFormatServices(nullptr);
    std::remove(path.c_str());
    // rmdir removes just an empty folder, so the pixel file has to be deleted before it.
    rmdir(folder.c_str());
    TextureTest::TearDown();
  }
  // Writes the texture's pixels after 12 bytes of something else and points the texture at them.
  void StreamFromFile(Texture2D* texture) {
    path = folder + "/pixels.res";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Ten letters and two zero bytes. Reading from the start of the file instead of from offset 12
    // would shift every pixel.
    const char header[12] = "not pixels";
    std::fwrite(header, 1, sizeof header, file);
    const size_t bytes = static_cast<size_t>(texture->imageData->imageBytes) * texture->imageData->imageCount;
    std::fwrite(texture->imageData->pixels.data, 1, bytes, file);
    // Closing flushes the buffered bytes, so the worker finds the whole file when it opens the
    // path.
    std::fclose(file);
    texture->streamedData.path = path.c_str();
    texture->streamedData.offset = sizeof header;
    texture->streamedData.size = static_cast<uint32_t>(bytes);
  }
  bool RunQueue(const Texture2D* texture) {
    uint64_t handle[2];
    texture->GetUploadHandle(handle);
    const auto* record = reinterpret_cast<const UploadRecord*>(handle[0]);
    // The limit turns an upload that never finishes into a failed test instead of a hang. The
    // record is tested before each step, so a finished upload is not stepped again.
    for (int frame = 0; frame < 2000; ++frame) {
      if (TextureUploadQueue::IsRecordDone(record, static_cast<uint32_t>(handle[1]))) return true;
      device->StepTextureUploads(33, 4, 0);
      queue->WaitForFrontRead();
    }
    return false;
  }

  AsyncFileWorker files;
  TextureUploadQueue* queue = nullptr;
  std::string folder, path;
};

// Expects tightly packed RGBA32 rows and reads from the start of the data, which is level 0 in
// both the source and the uploaded copies.
ColorRGBA32 TexelAt(const void* pixels, int32_t width, int32_t x, int32_t y) {
  ColorRGBA32 color{};
  UnpackPixelToRGBA32(static_cast<const uint8_t*>(pixels) + (static_cast<int64_t>(y) * width + x) * 4,
                      kPixelFormatRGBA32, color);
  return color;
}

}  // namespace

TEST_F(StreamedTextureTest, QueuedUploadDerivesTheScaledAndPaddedCopies) {
  SetSupport(1);
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(100, 100, kPixelFormatRGBA32, kTextureCreateMipChain, 1, -1, nullptr));
  for (size_t i = 0; i < texture->imageData->pixels.size; ++i) {
    texture->imageData->pixels.data[i] = static_cast<uint8_t>(i * 13 + i / 97);
  }
  StreamFromFile(texture);
  ASSERT_TRUE(texture->RequestStreamedUpload());
  // The source pixels are copied now because CompleteSetup drops the image data, and the
  // comparison below needs them.
  const std::vector<uint8_t> source(texture->imageData->pixels.data,
                                    texture->imageData->pixels.data + texture->imageData->imageBytes);
  device->calls.clear();
  texture->CompleteSetup(0);
  EXPECT_EQ(texture->imageData, nullptr);  // streamed pixels never stay in the object
  EXPECT_EQ(ErrorCount(), 0u);
  ASSERT_TRUE(RunQueue(texture));
  std::vector<RecordedCall> uploads = device->Only(kRenderDeviceOperationUploadTexture2D);
  // The scaled copy comes first under the texture's own id, then the padded one under the unscaled
  // id. Both sides go from 100 to 128, and 128 down to 1 makes 8 levels.
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].numbers[0], texture->textureId);
  EXPECT_EQ(uploads[1].numbers[0], texture->unscaledTextureId);
  for (const RecordedCall& upload : uploads) {
    EXPECT_EQ(upload.numbers[3], 128);
    EXPECT_EQ(upload.numbers[4], 128);
    EXPECT_EQ(upload.numbers[6], 8);  // levels
  }
  // The padded copy repeats the last column; its used part is the source.
  for (int32_t y : {0, 50, 99}) {
    // Column 127 lies in the padding and must equal source column 99. Rows stop at 99, the last
    // one the source has.
    const ColorRGBA32 padded = TexelAt(uploads[1].dataBytes.data(), 128, 127, y);
    const ColorRGBA32 edge = TexelAt(source.data(), 100, 99, y);
    EXPECT_EQ(std::memcmp(&padded, &edge, 4), 0) << y;
    const ColorRGBA32 inside = TexelAt(uploads[1].dataBytes.data(), 128, 17, y);
    const ColorRGBA32 same = TexelAt(source.data(), 100, 17, y);
    EXPECT_EQ(std::memcmp(&inside, &same, 4), 0) << y;
  }
}

TEST_F(StreamedTextureTest, AStreamedTextureWithoutARequestIsReported) {
  Texture2D* texture = NewTexture2D();
  ASSERT_TRUE(texture->InitTexture(16, 16, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  texture->streamedData.path = "/nowhere/pixels.res";
  texture->CompleteSetup(0);
  // The missing request gives one report, and nothing is sent to the device in place of the
  // pixels.
  EXPECT_EQ(ErrorCount(), 1u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationUploadTexture2D), 0u);
}
