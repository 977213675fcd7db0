// Requests posted from one thread while another reads: run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/engine/core/sound_reader_unit.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/core/counting_codec.h"

namespace {

using SoundReaderStressTest = AudioMemoryTest;

TEST_F(SoundReaderStressTest, RequestsPostedDuringReadsEndOnTheLastValue) {
  CountingDecoder decoder;
  decoder.length = 1u << 30;
  CountingCodec codec(&decoder);
  ReaderSharedRecord shared;
  SoundReaderUnit* unit = nullptr;
  ASSERT_EQ(SoundReaderUnit::Create(nullptr, &shared, &unit), kAudioOk);
  unit->codec = &codec;
  unit->format = 2;
  unit->channels = 1;
  shared.mode = 0x2;
  shared.loopStart = 0;
  // The loop ends at frame 1048576, far beyond the last seek target of 70000, so the one-frame
  // read at the end does not use up a pass.
  shared.loopLength = 1u << 20;
  constexpr int kRequests = 10000;
  std::atomic<bool> posting{true};
  std::atomic<int> blocks{0};
  std::thread reader([&] {
    std::vector<int16_t> block(64);
    while (posting.load(std::memory_order_acquire)) {
      EXPECT_EQ(unit->ReadFrames(block.data(), 64), kAudioOk);
      blocks.fetch_add(1, std::memory_order_release);
    }
  });
  while (blocks.load(std::memory_order_acquire) == 0) std::this_thread::yield();
  // Waiting for a first finished block makes the posts overlap with running reads; otherwise a
  // slow thread start could let them all go by unread.
  for (int i = 1; i <= kRequests; ++i) {
    shared.PostSeek(static_cast<uint32_t>(i * 7));
    shared.PostLoopCount(i);
  }
  posting.store(false, std::memory_order_release);
  // The reader thread must have ended before this thread reads through the same unit and looks at
  // its fields.
  reader.join();
  // One more block takes whatever the reader had not taken yet.
  std::vector<int16_t> block(1);
  ASSERT_EQ(unit->ReadFrames(block.data(), 1), kAudioOk);
  EXPECT_EQ(decoder.lastSeek, static_cast<uint32_t>(kRequests * 7));
  EXPECT_EQ(unit->passesLeft, kRequests);
  EXPECT_GT(blocks.load(), 0);
  // The codec is a local of this test, so it is detached before the unit is released.
  unit->codec = nullptr;
  unit->Release(false);
}

}  // namespace
