// What the stream channel and worker tests share: a stream whose decoder is recorded (and fails on
// request), sub-voices that play the ring by a position the test moves, and an engine object with
// the locks the stream paths take.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/stream_channel.h"
#include "audio/engine/platform/audio_lock.h"
#include "audio/engine/tests/audio_test_support.h"

class FakeStream : public StreamSound {
 public:
  FakeStream() = default;
  int32_t DecodeInto(uint32_t start, uint32_t frames) override {
    decodes.emplace_back(start, frames);
    if (failResult != kAudioOk) return failResult;
    decodedTotal += frames;
    if (length != kSoundUnknownLength && decodedTotal >= endAfter) {
      stateFlags |= 0x08;
      return kAudioEndOfData;
    }
    return kAudioOk;
  }
  int32_t SeekStream(uint32_t frame) override {
    seeks.push_back(frame);
    return seekResult;
  }
  int32_t FillRing() override {
    ++fills;
    if (onFill) onFill();
    return fillResult;
  }

  std::vector<std::pair<uint32_t, uint32_t>> decodes;
  std::vector<uint32_t> seeks;
  int32_t fills = 0;
  int32_t failResult = kAudioOk;
  int32_t seekResult = kAudioOk;
  int32_t fillResult = kAudioOk;
  uint64_t decodedTotal = 0;
  // The decoder reaches the data's end after this many samples.
  uint64_t endAfter = UINT64_MAX;
  std::function<void()> onFill;
};

// Plays the ring: the test moves its position.
class RingVoice : public VoiceChannel {
 public:
  int32_t Start() override {
    flags = (flags & ~kChannelStopped) | kChannelPlaying;
    ++starts;
    return kAudioOk;
  }
  int32_t Stop() override {
    ++stops;
    return EndPlay();
  }
  int32_t SetPosition(uint32_t value, uint32_t unit) override {
    seeks.push_back(value);
    position = value;
    (void)unit;
    return kAudioOk;
  }
  // Moves the play position by frames, wrapping at the ring's length.
  void Play(uint32_t frames) { position = static_cast<uint32_t>((uint64_t{position} + frames) % sound->length); }
  bool Paused() const { return (flags & kChannelPaused) != 0; }

  int32_t starts = 0;
  int32_t stops = 0;
  std::vector<uint32_t> seeks;
};

class StreamTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    ASSERT_EQ(AudioLock::Create(&engine_.graphLock, false), kAudioOk);
    for (AudioLock*& lock : engine_.streamLocks) ASSERT_EQ(AudioLock::Create(&lock, false), kAudioOk);
  }
  void TearDown() override {
    ShutdownAsyncOpenWorkers(&engine_);
    channel_.Stop();
    channel_.sound = nullptr;
    for (SoundResource* sound : sounds_) sound->Release();
    sounds_.clear();
    AudioLock::Destroy(engine_.graphLock, false);
    engine_.graphLock = nullptr;
    for (AudioLock*& lock : engine_.streamLocks) {
      AudioLock::Destroy(lock, false);
      lock = nullptr;
    }
    AudioMemoryTest::TearDown();
  }
  // A stream of length samples over a ring of ringLength; complete marks a ring holding it all.
  FakeStream* MakeStream(uint32_t length, uint32_t ringLength, uint32_t piece, bool complete) {
    FakeStream* stream = nullptr;
    EXPECT_EQ(StreamSound::CreateKind(&engine_, &stream), kAudioOk);
    stream->format = 2;
    stream->channels = 1;
    stream->length = length;
    stream->decodePiece = piece;
    SoundResource* ring = nullptr;
    EXPECT_EQ(SoundResource::Create(nullptr, &ring), kAudioOk);
    ring->format = 2;
    ring->channels = 1;
    ring->length = ringLength;
    if (complete) ring->stateFlags |= kRingComplete;
    stream->ringSample = ring;
    sounds_.push_back(stream);
    sounds_.push_back(ring);
    return stream;
  }
  // The creation's request record, so that the stream can be handed to a worker.
  void MakeNonBlocking(FakeStream* stream) {
    void* block = GetAudioMemory().AllocateZeroed(sizeof(AsyncOpenRequest), __FILE__, __LINE__, 0);
    ASSERT_NE(block, nullptr);
    AsyncOpenRequest* request = new (block) AsyncOpenRequest();
    request->record.references = 1;
    stream->asyncOpen = &request->record;
    stream->mode |= kSoundNonBlocking;
  }
  void Attach(FakeStream* stream) {
    channel_.Setup(0, &engine_, nullptr, nullptr);
    channel_.sound = stream;
    channel_.subVoices[0] = &sub_;
  }
  int32_t OpenState(SoundResource* sound) {
    HeldLock held(engine_.graphLock);
    return sound->openState;
  }
  // Waits for the condition (checked under the engine lock) with a generous limit.
  template <class Condition>
  bool WaitFor(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      {
        HeldLock held(engine_.graphLock);
        if (condition()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  AudioEngine engine_;
  StreamChannel channel_;
  RingVoice sub_;
  std::vector<SoundResource*> sounds_;
};
