/*
 * Checks that a channel playing a stream keeps its position, the ring's refills and the decoder's
 * seeks in step, with the tests moving the playback themselves. `sub_.Play(n)` advances the
 * sub-voice by n frames, `UpdateStream` turns that advance into the channel's position, and the
 * `FakeStream` records the decodes, seeks and fills the channel asks for. An update refills only
 * what an earlier update counted as played, so a test that expects a decode needs two updates.
 * Streams are attached before the channel starts. The closing test stands apart and reads two mono
 * parts as one interleaved sound.
 */
#include "audio/engine/core/stream_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "audio/engine/tests/core/stream_test_support.h"

namespace {

using StreamChannelTest = StreamTest;

TEST_F(StreamChannelTest, AStreamThatFitsItsRingIsNeverRefilledAndSeeksOnlyMoveTheSubVoices) {
  FakeStream* stream = MakeStream(1000, 4096, 256, true);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  EXPECT_EQ(stream->stateFlags & (kStreamWhole | kStreamEnded), kStreamWhole | kStreamEnded);
  // All 1000 frames lie in the 4096-frame ring, so the sub-voice can run through it once. A ring
  // that is refilled while it plays has to loop instead, which shows as 0x2 in the next test.
  EXPECT_EQ(sub_.mode & 0x7u, 0x1u);  // plays once
  EXPECT_EQ(sub_.starts, 1);
  EXPECT_EQ(engine_.streamChannels.next, &channel_.streamLink);
  for (int32_t i = 0; i < 5; ++i) {
    sub_.Play(150);
    ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  }
  EXPECT_TRUE(stream->decodes.empty());
  EXPECT_EQ(channel_.position, 750u);
  ASSERT_EQ(channel_.SetPosition(300, kChannelUnitFrames), kAudioOk);
  // With the whole sound in the ring, the target frame is also the ring offset, so the seek costs
  // one sub-voice move and no decoding.
  EXPECT_EQ(sub_.seeks, std::vector<uint32_t>{300});
  EXPECT_TRUE(stream->seeks.empty());
  EXPECT_EQ(stream->fills, 0);
  uint32_t value = 0;
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(value, 300u);
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  EXPECT_EQ(sub_.stops, 1);
  EXPECT_EQ(channel_.subVoices[0], nullptr);
  EXPECT_TRUE(AudioList::IsEmpty(&engine_.streamChannels));
  EXPECT_NE(stream->stateFlags & kStreamIdle, 0u);
  // `Stop` has given up the sub-voice, so a seek has nothing to act on and is refused.
  EXPECT_EQ(channel_.SetPosition(0, kChannelUnitFrames), kAudioInvalidHandle);
}

TEST_F(StreamChannelTest, ALoopCountOfTwoPlaysTheLoopThreeTimesThenFinishes) {
  constexpr uint32_t kLength = 10000, kRing = 2048, kPiece = 256;
  FakeStream* stream = MakeStream(kLength, kRing, kPiece, false);
  // The decoder follows the loop: the whole stream plus two more passes of the loop, the first ring
  // of it decoded before the start.
  stream->endAfter = kLength + 2 * 1000 - kRing;
  Attach(stream);
  channel_.SetMode(0x2);
  ASSERT_EQ(channel_.SetLoopPoints(1000, 1000), kAudioOk);
  EXPECT_EQ(stream->loopStart, 1000u);
  ASSERT_EQ(channel_.SetLoopCount(2), kAudioOk);
  EXPECT_EQ(stream->loopCountCopy, 2);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  EXPECT_EQ(sub_.mode & 0x7u, 0x2u);  // the ring loops
  EXPECT_EQ(sub_.loopLength, kRing);
  int32_t wraps = 0;
  uint32_t last = 0;
  bool playing = true;
  // The position runs to 2000, repeats frames 1000 to 1999 twice, then goes on to 10000. That is
  // 12000 frames or 120 steps of 100; the limit of 1000 steps only keeps a channel that fails to
  // finish from hanging the test.
  for (int32_t step = 0; step < 1000 && playing; ++step) {
    sub_.Play(100);
    ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
    // Playing forward only raises the position, so a drop marks one jump back to the loop start.
    if (channel_.position < last) ++wraps;
    last = channel_.position;
    ASSERT_EQ(channel_.IsPlaying(&playing), kAudioOk);
  }
  EXPECT_FALSE(playing);
  EXPECT_EQ(wraps, 2);
  EXPECT_EQ(channel_.position, kLength);
  EXPECT_EQ(channel_.loopCount, 0);
  EXPECT_TRUE(sub_.Paused());
  // Pieces never pass the ring's end and never exceed the piece size; the decoder keeps up.
  for (const auto& [start, frames] : stream->decodes) {
    EXPECT_LE(start + frames, kRing);
    EXPECT_LE(frames, kPiece);
  }
  // Both counters are unsigned and may wrap, so their difference is read as signed. Fewer than 256
  // frames may stay owed, because the decoder works in whole pieces.
  EXPECT_LT(static_cast<int32_t>(channel_.played - channel_.decoded), static_cast<int32_t>(kPiece));
}

TEST_F(StreamChannelTest, TheStreamPassUpdatesEveryStartedChannel) {
  FakeStream* stream = MakeStream(100000, 2048, 256, false);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  sub_.Play(300);
  engine_.StreamPass();
  EXPECT_EQ(channel_.position, 300u);
  sub_.Play(300);
  engine_.StreamPass();
  // The second pass repays the 300 frames the first one counted: one piece of 256 is decoded and
  // 44 stay owed. The 300 frames just played wait for the pass after it.
  EXPECT_EQ(stream->decodes.size(), 1u);
  ASSERT_EQ(channel_.Stop(), kAudioOk);
  // Moving the sub-voice would change the position if the pass still visited this channel, so an
  // unchanged 600 shows that it was skipped.
  sub_.position = 0;
  engine_.StreamPass();  // a stopped channel left the list
  EXPECT_EQ(channel_.position, 600u);
  EXPECT_EQ(engine_.streamCursor, nullptr);
}

TEST_F(StreamChannelTest, AStreamOfUnknownLengthNeverFinishesByPosition) {
  FakeStream* stream = MakeStream(kSoundUnknownLength, 2048, 256, false);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  bool playing = false;
  for (int32_t step = 0; step < 2000; ++step) {
    // 700 does not divide 2048, so the steps meet the ring's end at varying offsets. The 2000
    // steps play 1,400,000 frames, over 5000 pieces of 256, which leaves the bound of 1000 decodes
    // loose.
    sub_.Play(700);
    ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  }
  ASSERT_EQ(channel_.IsPlaying(&playing), kAudioOk);
  EXPECT_TRUE(playing);
  EXPECT_FALSE(sub_.Paused());
  EXPECT_GT(stream->decodes.size(), 1000u);
}

TEST_F(StreamChannelTest, CountersWrapWithoutLosingTheRefill) {
  FakeStream* stream = MakeStream(kSoundUnknownLength, 2048, 256, false);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  // Equal counters mean that no refill is owed, and both sit 256 frames short of wrapping to zero.
  channel_.played = 0xFFFFFF00u;
  channel_.decoded = 0xFFFFFF00u;
  sub_.Play(600);
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  // 0xFFFFFF00 plus 600 (0x258) leaves 0x158 in 32 bits.
  EXPECT_EQ(channel_.played, 0x158u);  // wrapped past zero
  // The next pass refills what the last one found played.
  EXPECT_TRUE(stream->decodes.empty());
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  // The unsigned difference is still 600 although `played` is now the smaller number, so two
  // pieces of 256 are decoded and 88 frames stay owed.
  EXPECT_EQ(stream->decodes.size(), 2u);
  EXPECT_EQ(channel_.decoded, 0xFFFFFF00u + 512u);
}

TEST_F(StreamChannelTest, ADecodeFailureFailsTheSoundAndEndsTheChannel) {
  FakeStream* stream = MakeStream(100000, 2048, 256, false);
  MakeNonBlocking(stream);
  // The stream keeps the `asyncOpen` record that is read below, but is no longer in non-blocking
  // mode.
  stream->mode &= ~kSoundNonBlocking;
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  stream->failResult = kAudioReadFailed;
  sub_.Play(300);
  // This update only counts the 300 played frames, so it succeeds; the next one tries to decode
  // them and meets the failure.
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  EXPECT_EQ(channel_.UpdateStream(), kAudioReadFailed);
  EXPECT_EQ(stream->openState, kSoundOpenFailed);
  EXPECT_EQ(stream->asyncOpen->result, kAudioReadFailed);
  bool playing = true;
  ASSERT_EQ(channel_.IsPlaying(&playing), kAudioOk);
  EXPECT_FALSE(playing);
  EXPECT_TRUE(sub_.Paused());
  // The failure stays: later updates report the sound not ready.
  EXPECT_EQ(channel_.UpdateStream(), kAudioNotReady);
  EXPECT_EQ(stream->asyncOpen->result, kAudioReadFailed);
}

TEST_F(StreamChannelTest, ASeekOfANonBlockingStreamReturnsAtOnceAndReportsItsTarget) {
  FakeStream* stream = MakeStream(100000, 2048, 256, false);
  MakeNonBlocking(stream);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  sub_.Play(100);
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  ASSERT_EQ(channel_.SetPosition(50000, kChannelUnitFrames), kAudioOk);
  uint32_t value = 0;
  {
    HeldLock held(engine_.graphLock);
    EXPECT_EQ(channel_.GetPosition(&value, kChannelUnitFrames), kAudioOk);
    // The target is reported before the decoder has moved, so a caller sees its own seek at once.
    EXPECT_EQ(value, 50000u);
    EXPECT_NE(channel_.flags & kChannelSeekPending, 0u);
  }
  // One seek can be pending at a time; a second is refused rather than queued or put in place of
  // the first.
  EXPECT_EQ(channel_.SetPosition(10, kChannelUnitFrames), kAudioNotReady);
  // The stream thread's pass lets go of the ring; the worker then seeks.
  ASSERT_TRUE(WaitFor([&] {
    if (stream->openState == kSoundSeekPending) {
      EXPECT_EQ(channel_.UpdateStream(), kAudioNotReady);
    }
    return stream->openState == kSoundReady;
  }));
  // The sound turning ready does not by itself show that the channel has finished the seek, so its
  // flag is waited for separately.
  ASSERT_TRUE(WaitFor([&] { return (channel_.flags & kChannelSeekPending) == 0; }));
  HeldLock held(engine_.graphLock);
  EXPECT_EQ(stream->seeks, std::vector<uint32_t>{50000});
  EXPECT_EQ(stream->fills, 1);
  // The ring was filled anew from the target, so ring offset 0 now holds frame 50000. The
  // sub-voice restarts at 0 while the channel reports 50000.
  EXPECT_EQ(sub_.seeks.back(), 0u);
  EXPECT_FALSE(sub_.Paused());
  EXPECT_EQ(channel_.GetPosition(&value, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(value, 50000u);
  EXPECT_EQ(stream->asyncOpen->result, kAudioOk);
}

TEST_F(StreamChannelTest, ASeekIntoTheFreshlyFilledRingMovesTheSubVoicesToTheTarget) {
  constexpr uint32_t kRing = 2048, kPiece = 256;
  FakeStream* stream = MakeStream(100000, kRing, kPiece, false);
  Attach(stream);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  sub_.Play(100);
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  ASSERT_TRUE(stream->decodes.empty());
  // The ring still holds frames 0..2047: no decoder seek, the sub-voice goes to the target.
  ASSERT_EQ(channel_.SetPosition(1000, kChannelUnitFrames), kAudioOk);
  EXPECT_TRUE(stream->seeks.empty());
  EXPECT_EQ(stream->fills, 0);
  EXPECT_EQ(sub_.seeks, std::vector<uint32_t>{1000});
  uint32_t value = 0;
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(value, 1000u);
  // Playing on counts from the target, and the refill writes behind the sub-voice from the ring's start.
  sub_.Play(300);
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  EXPECT_EQ(channel_.position, 1300u);
  ASSERT_EQ(channel_.UpdateStream(), kAudioOk);
  ASSERT_FALSE(stream->decodes.empty());
  EXPECT_EQ(stream->decodes.front(), std::make_pair(0u, kPiece));
  uint32_t written = 0;
  for (const auto& decode : stream->decodes) written += decode.second;
  // The refill may cover only what lies behind the sub-voice at frame 1300; five pieces, 1280
  // frames, are the most that fit. More would overwrite frames not yet heard.
  EXPECT_LE(written, 1300u);
  // Once the ring has been refilled, or for a target past what it holds, the decoder seeks.
  ASSERT_EQ(channel_.SetPosition(1400, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(stream->seeks, std::vector<uint32_t>{1400});
  // Puts the stream back into the state of a ring freshly filled from frame 1400, which then holds
  // frames 1400 to 3447.
  stream->stateFlags &= ~kStreamDecoded;
  stream->streamPosition = 1400;
  // Frame 3448 is the first one past the ring's contents, so the decoder has to seek.
  ASSERT_EQ(channel_.SetPosition(1400 + kRing, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(stream->seeks, (std::vector<uint32_t>{1400, 1400 + kRing}));
  // 1399 lies before both 1400 and 3448, so a backward target also goes to the decoder.
  ASSERT_EQ(channel_.SetPosition(1399, kChannelUnitFrames), kAudioOk);
  EXPECT_EQ(stream->seeks.back(), 1399u);
}

TEST_F(StreamChannelTest, PositionsConvertByUnit) {
  FakeStream* stream = MakeStream(100000, 4096, 256, true);
  // At 1000 frames a second one millisecond is one frame, which keeps the expected values easy to
  // read.
  stream->defaultFrequency = 1000.0f;
  Attach(stream);
  uint32_t value = 0;
  EXPECT_EQ(channel_.GetPosition(nullptr, kChannelUnitFrames), kAudioInvalidArgument);
  ASSERT_EQ(channel_.Start(), kAudioOk);
  ASSERT_EQ(channel_.SetPosition(250, kChannelUnitMilliseconds), kAudioOk);
  EXPECT_EQ(channel_.position, 250u);
  // A frame takes two bytes here, so byte 200 is frame 100.
  ASSERT_EQ(channel_.SetPosition(200, kChannelUnitBytes), kAudioOk);
  EXPECT_EQ(channel_.position, 100u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitBytes), kAudioOk);
  EXPECT_EQ(value, 200u);
  ASSERT_EQ(channel_.GetPosition(&value, kChannelUnitMilliseconds), kAudioOk);
  EXPECT_EQ(value, 100u);
  EXPECT_EQ(channel_.GetPosition(&value, kChannelUnitEntryIndex), kAudioInvalidArgument);
  // Paused channels pass the pause on unless a handed-over seek is pending.
  channel_.SetPaused(true);
  EXPECT_TRUE(sub_.Paused());
  // The flag is set by hand, without a real seek, to show that unpausing then stays with the
  // channel and leaves the sub-voice paused.
  channel_.flags |= kChannelSeekPending;
  channel_.SetPaused(false);
  EXPECT_TRUE(sub_.Paused());
  channel_.flags &= ~kChannelSeekPending;
  // Mode changes reach the sub-voices without the loop bits (the ring keeps looping).
  channel_.SetMode(0x1 | 0x10);
  // The requested 0x1 is held back and the ring's loop bit 0x2 stays, while 0x10 gets through.
  EXPECT_EQ(sub_.mode & 0x7u, 0x2u);
  EXPECT_NE(sub_.mode & 0x10u, 0u);
}

}  // namespace

namespace {

// A sound whose data is a plain array (its Lock hands out one region).
class ArraySound : public SoundResource {
 public:
  ArraySound() = default;
  int32_t Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) override {
    // An offset at the end is refused too, so a successful lock hands out at least one byte when
    // one is asked for. Longer requests are cut: with 10000 bytes, offset 200 and length 50000
    // give 9800.
    if (offset >= bytes.size()) return kAudioInvalidArgument;
    *first = bytes.data() + offset;
    *firstLength = std::min<uint32_t>(length, static_cast<uint32_t>(bytes.size()) - offset);
    *second = nullptr;
    *secondLength = 0;
    return kAudioOk;
  }
  // `Lock` hands out a pointer straight into `bytes`, so there is nothing to write back.
  int32_t Unlock(void*, void*, uint32_t, uint32_t) override { return kAudioOk; }
  // Resizing this while a locked pointer is in use can leave that pointer dangling.
  std::vector<unsigned char> bytes;
};

TEST_F(StreamChannelTest, InterleavedLocksWeaveThePartsUpToOneBlock) {
  constexpr uint32_t kFrames = 5000;
  SoundResource* parent = nullptr;
  ASSERT_EQ(SoundResource::Create(&engine_, &parent), kAudioOk);
  parent->format = 2;
  parent->channels = 2;
  parent->length = kFrames;
  // The table needs its two slots before `parts[p]` is assigned below.
  ASSERT_EQ(parent->SetPartTableSize(2), kAudioOk);
  ArraySound* parts[2] = {};
  for (int32_t p = 0; p < 2; ++p) {
    ASSERT_EQ(StreamSound::CreateKind(&engine_, &parts[p]), kAudioOk);
    parts[p]->format = 2;
    parts[p]->length = kFrames;
    parts[p]->bytes.resize(kFrames * 2);
    int16_t* values = reinterpret_cast<int16_t*>(parts[p]->bytes.data());
    // Part 0 holds 0 to 4999 and part 1 holds 10000 to 14999, so a swapped or shifted sample
    // shows. All values fit 16 bits.
    for (uint32_t i = 0; i < kFrames; ++i) values[i] = static_cast<int16_t>(p * 10000 + static_cast<int32_t>(i));
    parent->parts[p] = parts[p];
  }
  void* first = nullptr;
  // Starts as a non-null value, like the 7 in `secondLength`, so the checks below prove that the
  // call clears both.
  void* second = reinterpret_cast<void*>(1);
  uint32_t firstLength = 0, secondLength = 7;
  ASSERT_EQ(parent->LockInterleaved(400, 100000, &first, &second, &firstLength, &secondLength), kAudioOk);
  // From byte 400 there are 19600 of the 20000 bytes left, so the block size sets this limit and
  // not the sound's end.
  EXPECT_EQ(firstLength, 16384u);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondLength, 0u);
  const int16_t* woven = static_cast<const int16_t*>(first);
  for (uint32_t i = 0; i < 16384 / 4; ++i) {
    // A woven frame is 4 bytes, so byte 400 is frame 100 and the first pair is 100 and 10100.
    ASSERT_EQ(woven[2 * i], static_cast<int16_t>(100 + i)) << i;
    ASSERT_EQ(woven[2 * i + 1], static_cast<int16_t>(10000 + 100 + i)) << i;
  }
  // 5000 frames of 4 bytes end at byte 20000, so this is the first offset past the sound.
  EXPECT_EQ(parent->LockInterleaved(kFrames * 4, 16, &first, &second, &firstLength, &secondLength),
            kAudioInvalidArgument);
  EXPECT_EQ(parent->LockInterleaved(0, 16, nullptr, &second, &firstLength, &secondLength), kAudioInvalidArgument);
  parent->format = 14;
  EXPECT_EQ(parent->LockInterleaved(0, 16, &first, &second, &firstLength, &secondLength), kAudioUnsupported);
  // The format is restored so that the mode flag alone causes the next refusal.
  parent->format = 2;
  parent->mode |= kSoundCompressedInMemory;
  EXPECT_EQ(parent->LockInterleaved(0, 16, &first, &second, &firstLength, &secondLength), kAudioUnsupported);
  // Releasing the parent leaves the parts alive; the test still holds them and releases each one
  // itself.
  ASSERT_EQ(parent->Release(), kAudioOk);
  for (ArraySound* part : parts) {
    part->bytes = {};
    ASSERT_EQ(part->Release(), kAudioOk);
  }
}

}  // namespace
