/*
 * Reads time from one replaceable source, draws ids from one process-wide generator state and
 * keeps timers in a ring of slots. The generator's words and its seeded flag are shared by the
 * threads, so the two public entry points take a spin lock around them. A wheel has no lock: an
 * item goes in through Schedule and leaves through Unschedule or when AdvanceTimingWheel reaches
 * its slot. CreateTimingWheel must have succeeded first, as a wheel without slots takes no items
 * and never ticks.
 */
#include "network/transport/transport_timing.h"

#include <sys/random.h>

#include <atomic>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "network/transport/transport_settings.h"

namespace {

// Ids are drawn on the caller thread (hosts, connections) and on the worker (resets after a close).
std::atomic<bool> gRandomBusy{false};
bool gRandomSeeded = false;
uint32_t gRandomState[4];

// Expects the lock to be held. The state can't become all zeros, from which xorshift yields
// nothing but zeros: seconds = 0 gives 0, 1, 1812433254 and so on.
void SeedFromSeconds(uint32_t seconds) {
  gRandomState[0] = seconds;
  for (int i = 1; i < 4; ++i) gRandomState[i] = gRandomState[i - 1] * 1812433253u + 1u;
  gRandomSeeded = true;
}

// Ids from a predictable seed would let an off-path sender forge pings and notices.
void SeedFromSystem() {
  uint32_t words[4] = {};
  size_t filled = 0;
  while (filled < sizeof(words)) {
    // getrandom may deliver fewer bytes than asked, so the loop goes on behind what has arrived.
    const ssize_t got = getrandom(reinterpret_cast<uint8_t*>(words) + filled, sizeof(words) - filled, 0);
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled < sizeof(words) || (words[0] | words[1] | words[2] | words[3]) == 0) {
    ENGINE_ERROR("Transport: the system random source failed; ids are seeded from the clock");
    SeedFromSeconds(static_cast<uint32_t>(GetElapsedRealTime() * 1000.0) ^ 0x9E3779B9u);
    return;
  }
  std::memcpy(gRandomState, words, sizeof(words));
  gRandomSeeded = true;
}

// Not re-entrant: code that runs between lock and unlock, the seeding included, must not call
// NextRandom.
void LockRandom() {
  while (gRandomBusy.exchange(true, std::memory_order_acquire)) {
  }
}
void UnlockRandom() { gRandomBusy.store(false, std::memory_order_release); }

// Adding at the tail makes the items of one slot and list fire in the order they were scheduled.
void Append(WheelListHead* list, WheelLink* item) {
  item->next = nullptr;
  item->previous = list->tail;
  if (list->tail != nullptr) {
    list->tail->next = item;
  } else {
    list->head = item;
  }
  list->tail = item;
}

}  // namespace

namespace {
std::atomic<TransportClockSource> gClockSource{nullptr};

double ClockMs() {
  const TransportClockSource source = gClockSource.load(std::memory_order_acquire);
  return source != nullptr ? source() : GetElapsedRealTime() * 1000.0;
}
}  // namespace

// Tests replace the clock here; `game` uses the real-time clock.
void SetTransportClockSource(TransportClockSource source) { gClockSource.store(source, std::memory_order_release); }

// The step through uint64_t makes the value wrap: 4294967301.0 ms becomes 5, while a direct
// conversion of a double beyond 32 bits is undefined.
uint32_t TransportTimeMs() { return static_cast<uint32_t>(static_cast<uint64_t>(ClockMs())); }

double TransportTimeMsPrecise() { return ClockMs(); }

uint32_t NextRandom() {
  LockRandom();
  if (!gRandomSeeded) SeedFromSystem();
  uint32_t* s = gRandomState;
  const uint32_t t = s[0] ^ (s[0] << 11);
  s[0] = s[1];
  s[1] = s[2];
  s[2] = s[3];
  s[3] = s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8);
  const uint32_t result = s[3];
  UnlockRandom();
  return result;
}

void SeedTransportRandom(uint32_t seconds) {
  LockRandom();
  SeedFromSeconds(seconds);
  UnlockRandom();
}

bool CreateTimingWheel(TimingWheel* wheel, uint32_t granularity, uint32_t span, uint32_t now) {
  *wheel = TimingWheel{};
  wheel->granularity = granularity != 0 ? granularity : 1;
  // A granularity of 50 and a span of 1000 give 21 slots, so the largest offset, 20, still differs
  // from the current slot.
  wheel->slotCount = span / wheel->granularity + 1;
  const size_t bytes = sizeof(WheelListHead) * kWheelListCount * wheel->slotCount;
  void* memory = AllocateAligned(bytes, kMemoryTagTransport, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for a timing wheel of %u slots", wheel->slotCount);
    wheel->slotCount = 0;
    return false;
  }
  std::memset(memory, 0, bytes);
  wheel->lists = static_cast<WheelListHead*>(memory);
  wheel->nextTickTime = now + wheel->granularity;
  return true;
}

void DestroyTimingWheel(TimingWheel* wheel) {
  if (wheel->lists != nullptr) FreeTagged(wheel->lists, kMemoryTagTransport);
  *wheel = TimingWheel{};
}

bool Schedule(TimingWheel* wheel, WheelLink* item, WheelList list, uint32_t delay, uint32_t now) {
  if (item->slot >= 0) {
    ENGINE_ERROR("Transport: a timer item is already scheduled");
    return false;
  }
  if (wheel->slotCount == 0) return false;
  uint32_t offset = delay / wheel->granularity;
  if (offset < 1) offset = 1;
  const bool fits = offset < wheel->slotCount;
  // A wheel still catching up after a stall stands behind now: counting from its current slot
  // alone would fire the item early, so the ticks it lags are added.
  uint32_t lag = 0;
  // Counts the ticks already due: with granularity 10, the next tick at 100 and now at 125, those
  // of 100, 110 and 120 give a lag of 3.
  if (!IsAfter(wheel->nextTickTime, now)) lag = (now - wheel->nextTickTime) / wheel->granularity + 1;
  uint32_t slot;
  if (!fits) {
    ENGINE_ERROR("Transport: a delay of %u ms is longer than the timing wheel's span", delay);
    slot = (wheel->currentSlot + wheel->slotCount - 1) % wheel->slotCount;
  } else if (offset + lag >= wheel->slotCount) {
    // The delay itself fits and only the lag pushes it past the ring, so the farthest slot is
    // taken without a report and the result stays true.
    slot = (wheel->currentSlot + wheel->slotCount - 1) % wheel->slotCount;
  } else {
    slot = (wheel->currentSlot + offset + lag) % wheel->slotCount;
  }
  item->slot = static_cast<int32_t>(slot);
  item->list = list;
  item->dueTime = now + delay;
  Append(&wheel->lists[slot * kWheelListCount + list], item);
  return fits;
}

// An item in no wheel is left alone, so callers need not ask first. The item's own slot and list
// numbers find the head to repair.
void Unschedule(TimingWheel* wheel, WheelLink* item) {
  if (item->slot < 0) return;
  WheelListHead* list = &wheel->lists[static_cast<uint32_t>(item->slot) * kWheelListCount + item->list];
  if (item->previous != nullptr) {
    item->previous->next = item->next;
  } else {
    list->head = item->next;
  }
  if (item->next != nullptr) {
    item->next->previous = item->previous;
  } else {
    list->tail = item->previous;
  }
  item->next = nullptr;
  item->previous = nullptr;
  item->slot = -1;
}

void AdvanceTimingWheel(TimingWheel* wheel, uint32_t now, WheelHandler handle, void* context) {
  if (wheel->slotCount == 0) return;
  while (!IsAfter(wheel->nextTickTime, now)) {
    const uint32_t slot = wheel->currentSlot;
    // The wheel moves on before the handlers run, so that an item they schedule again is counted
    // from the following slot and tick.
    wheel->currentSlot = (slot + 1) % wheel->slotCount;
    wheel->nextTickTime += wheel->granularity;
    for (uint32_t list = 0; list < kWheelListCount; ++list) {
      // Detached first: a handler that schedules again may land in this very slot.
      WheelListHead* head = &wheel->lists[slot * kWheelListCount + list];
      WheelLink* item = head->head;
      head->head = nullptr;
      head->tail = nullptr;
      while (item != nullptr) {
        // Read before the call, because handle may link the item into another list. The item after
        // it must stay valid and untouched meanwhile.
        WheelLink* next = item->next;
        item->next = nullptr;
        item->previous = nullptr;
        item->slot = -1;
        handle(context, item, static_cast<WheelList>(list));
        item = next;
      }
    }
  }
}
