// What the engine-object tests share: a fake built-in output whose device is a memory ring (a
// settable play position, lock and unlock recorded with their offsets, an init that can fail), and
// a fixture that makes engines over the audio memory and releases whatever a test left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/output_descriptor.h"
#include "audio/engine/core/output_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/tests/audio_test_support.h"

// Used both as the descriptor's type and in SelectOutputKind; the two must agree for an engine to
// find the fake.
constexpr int32_t kFakeOutputKind = 90;

// The device state is one shared object, since the callbacks below are static and ignore the
// OutputState they receive. Engines alive at the same time therefore share one ring.
struct FakeRing {
  static FakeRing& Get() {
    static FakeRing ring;
    return ring;
  }
  struct Lock {
    uint32_t offset;
    uint32_t length;
  };
  std::vector<unsigned char> bytes;
  std::vector<Lock> locks;
  int32_t unlocks = 0;
  // Play position in frames, while lock offsets and lengths are in bytes.
  uint32_t position = 0;
  int32_t initResult = 0;
  int32_t inits = 0;
  int32_t closes = 0;
  int32_t devices = 2;
  int32_t lastChannels = 0;
  uint32_t lastBlockLength = 0;
  int32_t lastBlockCount = 0;

  // Assigning a fresh object restores every default. References from Get() stay valid, but
  // pointers into the old bytes do not.
  void Reset() { *this = FakeRing(); }

  static int32_t Count(OutputState*, int32_t* count) {
    *count = Get().devices;
    return 0;
  }
  // A failing init is counted but leaves the ring and the last* fields as they were. On success
  // the ring holds blockLength * blockCount * channels * bytes per sample: 256 * 4 * 2 * 2 = 4096
  // for 16-bit stereo. The 0xEE fill differs from silence, so untouched bytes can be told apart
  // from mixed ones.
  static int32_t Init(OutputState*, int32_t, uint32_t, int32_t*, int32_t channels, int32_t* format,
                      uint32_t blockLength, int32_t blockCount, void*) {
    FakeRing& ring = Get();
    ++ring.inits;
    if (ring.initResult != 0) return ring.initResult;
    ring.lastChannels = channels;
    ring.lastBlockLength = blockLength;
    ring.lastBlockCount = blockCount;
    const int32_t bytesPerSample = *format == 5 || *format == 4 ? 4 : 2;
    ring.bytes.assign(static_cast<size_t>(blockLength) * static_cast<size_t>(blockCount) *
                          static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample),
                      0xEE);
    return 0;
  }
  static int32_t Close(OutputState*) {
    ++Get().closes;
    return 0;
  }
  static int32_t Position(OutputState*, uint32_t* frames) {
    *frames = Get().position;
    return 0;
  }
  // Records the request before checking it, so a refused lock shows up in the list too. The ring
  // never wraps a lock: with 4096 bytes, offset 3072 and length 1024 fit, one byte more is
  // refused, and the second part is always empty.
  static int32_t LockRing(OutputState*, uint32_t offset, uint32_t length, void** first, void** second,
                          uint32_t* firstLength, uint32_t* secondLength) {
    FakeRing& ring = Get();
    ring.locks.push_back({offset, length});
    if (offset + length > ring.bytes.size()) return kAudioInvalidArgument;
    *first = ring.bytes.data() + offset;
    *second = nullptr;
    *firstLength = length;
    *secondLength = 0;
    return 0;
  }
  static int32_t UnlockRing(OutputState*, void*, void*, uint32_t, uint32_t) {
    ++Get().unlocks;
    return 0;
  }
  // Built once and kept for the life of the process, so the pointer can be registered with several
  // engines. Callbacks not assigned here stay null through the memset.
  static const OutputDescriptor* Descriptor() {
    static OutputDescriptor descriptor = [] {
      OutputDescriptor d;
      std::memset(static_cast<void*>(&d), 0, sizeof(d));
      d.name = "fake ring";
      d.version = kOutputDescriptorVersion;
      d.polled = 1;
      d.getNumDrivers = Count;
      d.init = Init;
      d.close = Close;
      d.getPosition = Position;
      d.lock = LockRing;
      d.unlock = UnlockRing;
      d.type = kFakeOutputKind;
      d.instanceSize = sizeof(OutputInstance);
      return d;
    }();
    return &descriptor;
  }
};

class EngineTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    FakeRing::Get().Reset();
  }
  // Engines go before the base fixture is torn down, because they live in the audio memory it
  // manages.
  void TearDown() override {
    for (AudioEngine* engine : engines_) {
      if (engine != nullptr) {
        EXPECT_EQ(engine->Release(), kAudioOk);
      }
    }
    engines_.clear();
    AudioMemoryTest::TearDown();
  }
  // A new engine that plays through the fake ring.
  AudioEngine* Make() {
    AudioEngine* engine = nullptr;
    EXPECT_EQ(AudioEngineCreate(&engine), kAudioOk);
    if (engine == nullptr) return nullptr;
    // Recorded before the setup steps, so TearDown releases the engine even when one of them
    // fails. The engine is returned without Init; the caller sets formats and sizes first.
    engines_.push_back(engine);
    EXPECT_EQ(engine->SelectOutputKind(kOutputKindNoSound), kAudioOk);
    EXPECT_EQ(engine->plugins->RegisterOutput(FakeRing::Descriptor(), nullptr), kAudioOk);
    EXPECT_EQ(engine->SelectOutputKind(kFakeOutputKind), kAudioOk);
    engine->deviceSumQuery = DeviceSum;
    return engine;
  }
  // For a test that releases an engine itself: without this call TearDown would release it a
  // second time.
  void Forget(AudioEngine* engine) {
    for (AudioEngine*& entry : engines_)
      if (entry == engine) entry = nullptr;
  }
  // The device sum that engines from Make() see. SetUp does not reset it, so a changed value
  // carries over to later tests in the same process.
  static int32_t& Devices() {
    static int32_t devices = 3;
    return devices;
  }
  static int32_t DeviceSum() { return Devices(); }

  std::vector<AudioEngine*> engines_;
};
