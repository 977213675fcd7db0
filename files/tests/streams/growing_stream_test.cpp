#include "files/streams/growing_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {
constexpr MemoryTag kTag = 54;
constexpr uint32_t kChunk = GrowingStream::kChunkSize;

TEST(GrowingStream, BytesBecomeReadableByTheChunkOrAtTheEnd) {
  auto* stream = NewTagged<GrowingStream>(kTag, kTag);
  std::vector<uint8_t> bytes(kChunk + 10, 7);
  EXPECT_EQ(stream->WriteAt(0, 10, bytes.data()), 10u);
  EXPECT_EQ(stream->GetLength(), 0u);
  EXPECT_EQ(stream->WriteAt(0, kChunk, bytes.data()), kChunk);
  EXPECT_EQ(stream->GetLength(), kChunk);
  stream->EndOfStream();
  EXPECT_EQ(stream->GetLength(), kChunk + 10u);
  EXPECT_EQ(stream->WriteAt(0, 1, bytes.data()), 0u);  // ended
  std::vector<uint8_t> out(kChunk + 20);
  EXPECT_EQ(stream->ReadAt(0, out.size(), out.data()), kChunk + 10u);  // ended: what there is
  stream->ReleaseBelow(kChunk - 1);  // inside the first chunk: nothing goes
  EXPECT_EQ(stream->ReadAt(0, 1, out.data()), 1u);
  stream->ReleaseBelow(kChunk);
  EXPECT_EQ(stream->ReadAt(0, 1, out.data()), 0u);  // released
  EXPECT_EQ(stream->ReadAt(kChunk, 10, out.data()), 10u);
  stream->ReleaseOwn();
}

// A reader waiting for more than will arrive wakes when waiting is switched off; a bounded writer
// waits for the reader to release a chunk.
TEST(GrowingStream, WaitsEndOnDataOnReleaseAndOnSwitchingWaitsOff) {
  auto* stream = NewTagged<GrowingStream>(kTag, kTag);
  std::vector<uint8_t> bytes(kChunk, 1);
  std::atomic<uint64_t> read{~0ull};
  std::thread reader([&] {
    std::vector<uint8_t> out(3 * kChunk);
    read = stream->ReadAt(0, out.size(), out.data());
  });
  stream->WriteAt(0, kChunk, bytes.data());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read.load(), ~0ull);  // still waiting for the rest
  stream->SetBlocking(false);
  reader.join();
  EXPECT_EQ(read.load(), kChunk);
  stream->SetBlocking(true);

  stream->SetUnbounded(false);  // limit 4 chunks; one is held
  std::atomic<uint64_t> written{0};
  std::thread writer([&] {
    for (int i = 0; i < 4; ++i) written += stream->WriteAt(0, kChunk, bytes.data());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(written.load(), 3u * kChunk);  // the fifth chunk waits
  stream->ReleaseBelow(kChunk);
  writer.join();
  EXPECT_EQ(written.load(), 4u * kChunk);

  std::thread blocked([&] {
    std::vector<uint8_t> out(kChunk);
    stream->ReadAt(10 * kChunk, out.size(), out.data());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stream->SetBlocking(false);
  blocked.join();
  stream->ReleaseOwn();
}

}  // namespace
