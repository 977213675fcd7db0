/*
 * Drives the texture upload queue with real files in a temporary folder and compares what reaches
 * a recording target with the bytes that were written. Each queue test fills records, enqueues
 * them and keeps the count Enqueue returns, which is later needed to ask whether that record is
 * done. Frames are simulated by calling Update and then waiting for the front read, so reads and
 * uploads advance step by step without a device. The last two tests need no queue: they check the
 * format rules, one of them with replaced format services.
 */
#include "files/textures/texture_upload_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/async_file_worker.h"
#include "files/tests/temp_files.h"
#include "files/tests/textures/crunch_test_encoder.h"
#include "foundation/tests/report_capture.h"

namespace {

// Records every upload in order: what a recording device would see of the queue.
class RecordingTarget : public TextureUploadTarget {
 public:
  // One recorded call. The pixel bytes are copied during the call, because the queue may free its
  // ring before a test compares them.
  struct Upload {
    int32_t textureId;
    std::vector<uint8_t> bytes;
    int32_t width, height, format, mipCount;
    bool volume;
  };
  bool UploadTexture2D(const TextureUploadSettings&, int32_t textureId, const uint8_t* data, uint32_t dataSize,
                       int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t) override {
    uploads.push_back({textureId, std::vector<uint8_t>(data, data + dataSize), width, height, format, mipCount, false});
    return true;
  }
  bool UploadTexture3D(const TextureUploadSettings&, int32_t textureId, const uint8_t* data, uint32_t dataSize,
                       int32_t width, int32_t height, int32_t, int32_t format, int32_t mipCount) override {
    uploads.push_back({textureId, std::vector<uint8_t>(data, data + dataSize), width, height, format, mipCount, true});
    return true;
  }
  // Stored as id and name in one string, such as "1=texture1", so one comparison checks both the
  // pairing and the order.
  void SetTextureDebugName(int32_t textureId, const char* name) override { names.emplace_back(std::to_string(textureId) + "=" + name); }
  std::vector<Upload> uploads;
  std::vector<std::string> names;
};

// The upload kind sits from bit 14 upwards in a record's flags. The tests put the mip count in the
// low bits: 1 for plain records, 2 for the two-level crunched texture.
constexpr uint32_t kKindTwoDimensional = kUploadKindTwoDimensional << 14;

class TextureUploadQueueTest : public testing::Test {
 protected:
  // The file worker is installed before the queue is created, and TearDown undoes the two in
  // reverse, so the queue has a worker for its whole life.
  void SetUp() override {
    SetAsyncFileIO(&files);
    queue = CreateTextureUploadQueue();
    ASSERT_NE(queue, nullptr);
    // 8 MiB of pattern, enough for the largest read here, 3 MiB at offset 8192.
    bytes = PatternBytes(8 << 20, 5);
    path = folder.Write("stream.res", bytes);
  }
  void TearDown() override {
    DestroyTextureUploadQueue();
    // The worker is a member of this fixture and dies with it, so the global pointer must not
    // outlive the test.
    SetAsyncFileIO(nullptr);
  }
  // Describes the bytes as a one-row RGBA32 image at 4 bytes per pixel: a size of 4096 gives 1024
  // x 1. The record is not queued yet, so a test can still change its fields before Enqueue.
  UploadRecord* Record(int32_t textureId, uint64_t offset, uint32_t size, const std::string& file) {
    UploadRecord* record = queue->AcquireRecord();
    record->textureId = textureId;
    record->bytesPerImage = size;
    record->imageCount = 1;
    record->width = static_cast<int32_t>(size / 4);
    record->height = 1;
    record->format = kTextureFormatRgba32;
    record->flags = kKindTwoDimensional | 1;
    record->fileOffset = offset;
    record->path = file.c_str();
    record->name = ("texture" + std::to_string(textureId)).c_str();
    return record;
  }
  // Runs frames until every record completed (bounded, so a fault fails rather than hangs).
  bool RunUntilDone(const std::vector<std::pair<UploadRecord*, uint32_t>>& records, int32_t bufferMb = 2) {
    for (int frame = 0; frame < 2000; ++frame) {
      bool done = true;
      // Completion is checked before the frame runs, so no further Update happens once the last
      // record is done.
      for (const auto& [record, count] : records) done = done && TextureUploadQueue::IsRecordDone(record, count);
      if (done) return true;
      queue->Update(target, 33, bufferMb, 0);
      // Waiting here keeps the frame limit from being used up by a slow disk.
      queue->WaitForFrontRead();
    }
    return false;
  }
  std::vector<uint8_t> FileBytes(uint64_t offset, uint32_t size) const {
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + size);
  }

  // Declared before the worker and so destroyed after it: the files stay on disk until the worker
  // is gone.
  TempFolder folder;
  AsyncFileWorker files;
  TextureUploadQueue* queue = nullptr;
  RecordingTarget target;
  std::vector<uint8_t> bytes;
  std::string path;
};

TEST_F(TextureUploadQueueTest, TexturesQueuedInOneFrameCompleteInQueueOrder) {
  UploadRecord* first = Record(1, 1000, 4096, path);
  UploadRecord* second = Record(2, 20000, 256, path);
  const uint32_t firstCount = queue->Enqueue(first);
  const uint32_t secondCount = queue->Enqueue(second);
  ASSERT_TRUE(RunUntilDone({{first, firstCount}, {second, secondCount}}));
  ASSERT_EQ(target.uploads.size(), 2u);
  EXPECT_EQ(target.uploads[0].textureId, 1);
  EXPECT_EQ(target.uploads[1].textureId, 2);
  EXPECT_EQ(target.uploads[0].bytes, FileBytes(1000, 4096));
  EXPECT_EQ(target.uploads[1].bytes, FileBytes(20000, 256));
  EXPECT_EQ(target.names, (std::vector<std::string>{"1=texture1", "2=texture2"}));
  // Completion raises the count by one above the value Enqueue returned, which is how a finished
  // request is told from a pending one.
  EXPECT_EQ(first->completionCount.load(), firstCount + 1);
  EXPECT_EQ(second->completionCount.load(), secondCount + 1);
  // The frame that uploaded the last queued texture freed the ring.
  EXPECT_FALSE(queue->HasRing());
  EXPECT_EQ(queue->GetRingCapacity(), 0u);
}

TEST_F(TextureUploadQueueTest, AMissingStreamFileCompletesWithoutAnUpload) {
  UploadRecord* missing = Record(3, 0, 64, folder.Path() + "/absent.res");
  UploadRecord* after = Record(4, 64, 64, path);
  const uint32_t missingCount = queue->Enqueue(missing);
  const uint32_t afterCount = queue->Enqueue(after);
  ReportCapture reports;
  // The wait has to return although this record never produces an upload; otherwise a missing file
  // would block the caller for good.
  queue->WaitForTexture(target, 3, missing, missingCount, 2);
  EXPECT_TRUE(TextureUploadQueue::IsRecordDone(missing, missingCount));
  // The failed record must not hold up the one queued behind it.
  ASSERT_TRUE(RunUntilDone({{after, afterCount}}));
  ASSERT_EQ(target.uploads.size(), 1u);
  EXPECT_EQ(target.uploads[0].textureId, 4);
}

TEST_F(TextureUploadQueueTest, ANoTimeSliceIssuesReadsButUploadsNothing) {
  UploadRecord* record = Record(5, 0, 1024, path);
  const uint32_t count = queue->Enqueue(record);
  // A time slice of 0 still lets the read start. Five frames show that it is issued once and not
  // again while its data waits.
  for (int frame = 0; frame < 5; ++frame) {
    queue->Update(target, 0, 2, 0);
    queue->WaitForFrontRead();
  }
  EXPECT_EQ(queue->GetIssued(), 1u);
  EXPECT_TRUE(target.uploads.empty());
  // The same record completes as soon as frames get a time slice above 0.
  ASSERT_TRUE(RunUntilDone({{record, count}}));
  EXPECT_EQ(target.uploads.size(), 1u);
}

TEST_F(TextureUploadQueueTest, ARecordLargerThanTheBufferWaitsForALargerRing) {
  UploadRecord* small = Record(6, 0, 4096, path);
  UploadRecord* large = Record(7, 8192, 3 << 20, path);
  const uint32_t smallCount = queue->Enqueue(small);
  const uint32_t largeCount = queue->Enqueue(large);
  // With a 2 MB buffer the first frame creates a ring of 2 << 20 bytes, which holds the 4096-byte
  // record but not the one of 3 << 20 bytes.
  queue->Update(target, 33, 2, 0);
  EXPECT_EQ(queue->GetRingCapacity(), 2u << 20);
  ASSERT_TRUE(RunUntilDone({{small, smallCount}, {large, largeCount}}));
  ASSERT_EQ(target.uploads.size(), 2u);
  EXPECT_EQ(target.uploads[0].textureId, 6);
  EXPECT_EQ(target.uploads[1].textureId, 7);
  EXPECT_EQ(target.uploads[1].bytes, FileBytes(8192, 3 << 20));
  // The peak is checked rather than the current capacity, since the ring may already be freed once
  // both records are done.
  EXPECT_GE(queue->GetPeakCapacity(), 3u << 20);
}

TEST_F(TextureUploadQueueTest, CrunchedPixelsAreDecodedBeforeTheUpload) {
  CrunchSource source;
  source.width = 8;
  source.height = 8;
  source.format = 0;
  // Two DXT1 levels at 8 bytes per block: 8 x 8 pixels make 2 x 2 blocks or 32 bytes, and the 4 x
  // 4 mip makes one block of 8.
  source.levels = {{MakeTestBlocks(2, 2, 8, 1)}, {MakeTestBlocks(1, 1, 8, 2)}};
  std::vector<uint8_t> crunched = EncodeCrunchedTexture(source);
  std::string crunchedPath = folder.Write("crunched.res", crunched);
  UploadRecord* record = Record(8, 0, static_cast<uint32_t>(crunched.size()), crunchedPath);
  // Record derived the size in pixels from the byte count, which means nothing for compressed
  // data, so format, width, height and flags are replaced before queueing.
  record->format = kTextureFormatDxt1Crunched;
  record->width = 8;
  record->height = 8;
  record->flags = kKindTwoDimensional | 2;
  const uint32_t count = queue->Enqueue(record);
  ASSERT_TRUE(RunUntilDone({{record, count}}));
  ASSERT_EQ(target.uploads.size(), 1u);
  EXPECT_EQ(target.uploads[0].format, kTextureFormatDxt1);
  // The decoded levels follow each other without gaps, largest first, 40 bytes in total.
  std::vector<uint8_t> expected = source.levels[0][0];
  expected.insert(expected.end(), source.levels[1][0].begin(), source.levels[1][0].end());
  EXPECT_EQ(target.uploads[0].bytes, expected);
}

TEST(TextureUploadFormats, DecompressedFormat) {
  EXPECT_EQ(GetDecompressedFormat(kTextureFormatBc6h), kTextureFormatRgba32);
  EXPECT_EQ(GetDecompressedFormat(kTextureFormatDxt5), kTextureFormatRgba32);
  class HalfFloats : public TextureFormatServices {
    bool SupportsRgbaHalf() override { return true; }
  } halfFloats;
  SetTextureFormatServices(&halfFloats);
  EXPECT_EQ(GetDecompressedFormat(kTextureFormatBc6h), kTextureFormatRgbaHalf);
  // Support for half floats changes the answer for BC6H but not for DXT1.
  EXPECT_EQ(GetDecompressedFormat(kTextureFormatDxt1), kTextureFormatRgba32);
  // Restores the default services, because halfFloats is a local object and the next test reads
  // the defaults.
  SetTextureFormatServices(nullptr);
}

TEST(TextureUploadFormats, DefaultServicesFollowThePixelFormatRules) {
  TextureFormatServices& services = GetTextureFormatServices();
  struct Case {
    int32_t format;
    bool compressed;
    uint32_t tail;
  };
  // For the uncompressed RGBA formats the tail equals one pixel, 4 bytes for RGBA32 and 8 for half
  // floats, while compressed formats expect 0. Format 60 expects neither compression nor a tail.
  const Case cases[] = {{kTextureFormatRgba32, false, 4}, {kTextureFormatRgbaHalf, false, 8}, {20, false, 16},
                        {3, false, 3},   {kTextureFormatDxt3, true, 0}, {kTextureFormatDxt1Crunched, true, 0},
                        {26, true, 0},   {48, true, 0}, {60, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(services.IsCompressedFormat(c.format), c.compressed) << c.format;
    EXPECT_EQ(services.GetTailPadding(c.format), c.tail) << c.format;
  }
}

}  // namespace
