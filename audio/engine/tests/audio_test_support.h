// What the audio engine's tests share: a fixture that starts from the initial memory state and
// checks that every byte came back (and one that also releases the engine and sound it made), and memory callbacks that fill blocks with garbage, count their
// calls and refuse requests on demand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "foundation/tests/report_capture.h"

struct TestHeap {
  static TestHeap& Get() {
    static TestHeap heap;
    return heap;
  }
  // Requests of more bytes than this fail.
  uint64_t failAbove = UINT64_MAX;
  // The allocation of this number (0 the first) fails; -1 none.
  int failAllocation = -1;
  std::vector<uint32_t> allocateSizes;
  std::vector<uint32_t> allocateFlags;
  int reallocateCalls = 0;
  int freeCalls = 0;

  static void* Allocate(uint32_t size, uint32_t flags, uint32_t) {
    TestHeap& heap = Get();
    heap.allocateSizes.push_back(size);
    heap.allocateFlags.push_back(flags);
    if (size > heap.failAbove || static_cast<int>(heap.allocateSizes.size()) - 1 == heap.failAllocation)
      return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr) std::memset(block, 0xAB, size);
    return block;
  }
  static void* Reallocate(void* block, uint32_t size, uint32_t, uint32_t) {
    TestHeap& heap = Get();
    ++heap.reallocateCalls;
    return size > heap.failAbove ? nullptr : std::realloc(block, size);
  }
  static void Free(void* block, uint32_t, uint32_t) {
    ++Get().freeCalls;
    std::free(block);
  }
  void Install() {
    *this = TestHeap();
    GetAudioMemory().SetCallbacks(Allocate, Reallocate, Free);
  }
};

// Audio memory requests and file opens (an engine's file-open notification) made on one watched
// thread, counted: the test's mixing thread sets itself as watched.
struct WatchedThreadCounts {
  static WatchedThreadCounts& Get() {
    static WatchedThreadCounts counts;
    return counts;
  }
  static bool OnWatched() { return std::this_thread::get_id() == Get().watched.load(); }
  static void* Allocate(uint32_t size, uint32_t, uint32_t) {
    if (OnWatched()) ++Get().allocations;
    return std::malloc(size);
  }
  static void* Reallocate(void* block, uint32_t size, uint32_t, uint32_t) {
    if (OnWatched()) ++Get().allocations;
    return std::realloc(block, size);
  }
  static void Free(void* block, uint32_t, uint32_t) { std::free(block); }
  static void Opened(const char*, void*) {
    if (OnWatched()) ++Get().opens;
  }
  // Counters cleared, nothing watched, the counting callbacks made audio memory's.
  static int32_t Install() {
    WatchedThreadCounts& counts = Get();
    counts.watched.store(std::thread::id());
    counts.allocations.store(0);
    counts.opens.store(0);
    return GetAudioMemory().SetCallbacks(Allocate, Reallocate, Free);
  }
  // Runs work on a thread of its own, watched while it runs.
  template <typename Work>
  static void RunWatched(Work work) {
    std::thread thread([&] {
      Get().watched.store(std::this_thread::get_id());
      work();
      Get().watched.store(std::thread::id());
    });
    thread.join();
  }
  std::atomic<std::thread::id> watched{};
  std::atomic<int> allocations{0};
  std::atomic<int> opens{0};
};

// Notifications raised while a test runs.
struct Notifications {
  struct Entry {
    void* engine;
    int32_t kind;
    void* first;
    void* second;
  };
  static std::vector<Entry>& List() {
    static std::vector<Entry> list;
    return list;
  }
  static int32_t Record(void* engine, int32_t kind, void* first, void* second) {
    List().push_back({engine, kind, first, second});
    return 0;
  }
  static int Count(int32_t kind) {
    int count = 0;
    for (const Entry& entry : List()) count += entry.kind == kind ? 1 : 0;
    return count;
  }
};

class AudioMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetAudioMemory().Reset();
    Notifications::List().clear();
    GetAudioProcessState().notificationCallback.store(nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), 0u);
    EXPECT_EQ(GetAudioMemory().SecondCurrentBytes(), 0u);
    GetAudioProcessState().notificationCallback.store(nullptr);
    GetAudioMemory().Reset();
  }
  void RecordNotifications() { GetAudioProcessState().notificationCallback.store(Notifications::Record); }
};

// A test of one engine and one sound of its own: whichever of the two it made is released after it,
// the sound first, before the memory is checked.
class EngineSoundTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    if (sound != nullptr) {
      EXPECT_EQ(sound->Release(), kAudioOk);
    }
    if (engine != nullptr) {
      EXPECT_EQ(engine->Release(), kAudioOk);
    }
    AudioMemoryTest::TearDown();
  }

  AudioEngine* engine = nullptr;
  SoundResource* sound = nullptr;
};

// Creates a sound of engine from bytes in memory with one allocation refused, the first made by the
// creation, then the second and so on (at most limit), until a creation succeeds; every refused
// creation gives no sound and leaves the audio memory as it was. The number of refused creations
// before the one that succeeded; -1 when none did (or the memory did not come back). The test heap
// must be installed.
inline int CreateSoundRefusingEachAllocation(AudioEngine* engine, const std::vector<unsigned char>& bytes,
                                             uint32_t mode, SoundCreateInfo* info, int limit) {
  const uint64_t before = GetAudioMemory().CurrentBytes();
  for (int fail = 0; fail < limit; ++fail) {
    TestHeap::Get().failAllocation = static_cast<int>(TestHeap::Get().allocateSizes.size()) + fail;
    SoundResource* sound = nullptr;
    const int32_t result = engine->CreateSoundResource(bytes.data(), mode, info, &sound);
    TestHeap::Get().failAllocation = -1;
    if (result == kAudioOk) {
      EXPECT_EQ(sound->Release(), kAudioOk);
    } else {
      EXPECT_EQ(sound, nullptr);
    }
    if (GetAudioMemory().CurrentBytes() != before) {
      ADD_FAILURE() << "failing allocation " << fail << " left " << GetAudioMemory().CurrentBytes() << " bytes, not "
                    << before;
      return -1;
    }
    if (result == kAudioOk) return fail;
  }
  return -1;
}
