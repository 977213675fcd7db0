// The GI runtime's thread hand-overs under load: wake events that live on the waiter's stack, and
// the command ring between a producer and a consumer thread across the 32-bit index wrap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/scheduler/command_ring.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

TEST(GiWakeEventStress, StackEventsSignalledFromAnotherThreadGoRightAfterTheirWait) {
  constexpr int kEvents = 10000;
  std::atomic<GiWakeEvent*> handOver{nullptr};
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done.load()) {
      GiWakeEvent* event = handOver.exchange(nullptr);
      if (event != nullptr) {
        event->Signal(1);
      } else {
        std::this_thread::yield();
      }
    }
  });
  int woken = 0;
  for (int i = 0; i < kEvents; ++i) {
    GiWakeEvent event;  // a fence's event: on this stack, gone right after the wait
    event.Create();
    handOver.store(&event);
    woken += event.Wait(kGiWaitForever) ? 1 : 0;
    event.Destroy();
  }
  done.store(true);
  signaller.join();
  EXPECT_EQ(woken, kEvents);
}

// The i-th command's payload size (8 to 200 bytes) and its j-th byte.
uint32_t CommandSize(uint32_t i) { return 8 + (i * 2654435761u >> 16) % 193; }
uint8_t CommandByte(uint32_t i, uint32_t j) { return static_cast<uint8_t>(i * 31 + j * 7 + (i >> 8)); }

TEST(GiCommandRingStress, TwoThreadsPassAMillionCommandsInOrderAcrossTheWrap) {
  constexpr uint32_t kCommands = 1000000;
  ScopedCountingAllocator scope;
  CommandRing ring;
  ASSERT_TRUE(ring.Init(0x4000, 16));
  ring.SetIndices(0xFFFFFF00u);
  std::atomic<uint32_t> mismatches{0};
  std::thread consumer([&] {
    for (uint32_t i = 0; i < kCommands; ++i) {
      CommandRingSlot slot = ring.Peek();
      const uint32_t size = CommandSize(i);
      const auto* bytes = static_cast<const uint8_t*>(slot.payload);
      bool same = slot.recordSize == 4 + ((size + 3) & ~3u);
      uint32_t index;
      std::memcpy(&index, bytes, sizeof index);
      same = same && index == i;
      for (uint32_t j = 4; j < size && same; ++j) same = bytes[j] == CommandByte(i, j);
      if (!same) mismatches.fetch_add(1);
      CommandRing::Release(slot);
    }
  });
  for (uint32_t i = 0; i < kCommands; ++i) {
    const uint32_t size = CommandSize(i);
    CommandRingSlot slot = ring.Reserve(size, 16);
    auto* bytes = static_cast<uint8_t*>(slot.payload);
    std::memcpy(bytes, &i, sizeof i);
    for (uint32_t j = 4; j < size; ++j) bytes[j] = CommandByte(i, j);
    CommandRing::Commit(slot);
  }
  consumer.join();
  EXPECT_EQ(mismatches.load(), 0u);
  EXPECT_TRUE(ring.IsEmpty());
  // The indices crossed 2^32.
  EXPECT_LT(static_cast<uint32_t>(ring.writeIndex.load()), 0xFFFFFF00u);
  ring.FreeStorage();
}

}  // namespace
