// The transport's clock, its random ids and the timing wheels that drive connect retries, pings,
// time-outs and resends in constant time per timer.
#pragma once

#include <cstdint>

// Milliseconds of the engine's real-time clock, wrapping at 2^32.
uint32_t TransportTimeMs();
double TransportTimeMsPrecise();
// Replaces the real-time clock under both of the above (null restores it). For a process that steps
// its hosts itself and must not wait for real milliseconds to pass: connect retries, pings and
// resends then fire when the owner moves its clock on. Set before any host exists.
using TransportClockSource = double (*)();  // milliseconds
void SetTransportClockSource(TransportClockSource source);
// Wrap-aware: a - b, modulo 2^32, is 1..0x7FFFFFFF.
inline bool IsAfter(uint32_t a, uint32_t b) {
  const uint32_t difference = a - b;
  return difference >= 1 && difference <= 0x7FFFFFFFu;
}

// xorshift128. The first use seeds it from the system's random source; SeedTransportRandom gives the
// reproducible seeding from a seconds value (x = s, then three steps of x * 1812433253 + 1).
uint32_t NextRandom();
inline uint32_t NextRandomOdd() { return NextRandom() | 1u; }
void SeedTransportRandom(uint32_t seconds);

// An item of a timing wheel, placed first in the record it times.
struct WheelLink {
  WheelLink* next = nullptr;
  WheelLink* previous = nullptr;
  int32_t slot = -1;  // -1 while in no wheel
  uint8_t list = 0;
  uint32_t dueTime = 0;
};

enum WheelList : uint8_t {
  kWheelConnectRequests = 0,
  kWheelPings = 1,
  kWheelResends = 2,
};
constexpr uint32_t kWheelListCount = 3;

struct WheelListHead {
  WheelLink* head;
  WheelLink* tail;
};

struct TimingWheel {
  uint32_t granularity = 1;  // milliseconds per slot
  uint32_t slotCount = 0;
  uint32_t currentSlot = 0;
  uint32_t nextTickTime = 0;
  WheelListHead* lists = nullptr;  // slotCount x kWheelListCount
};

// span / granularity + 1 slots; false (reported) without memory.
bool CreateTimingWheel(TimingWheel* wheel, uint32_t granularity, uint32_t span, uint32_t now);
void DestroyTimingWheel(TimingWheel* wheel);
// Places the item delay ms ahead (at least one slot). An item already in a wheel is reported and
// left; a delay past the span is reported and lands in the farthest slot (false).
bool Schedule(TimingWheel* wheel, WheelLink* item, WheelList list, uint32_t delay, uint32_t now);
void Unschedule(TimingWheel* wheel, WheelLink* item);
inline bool IsScheduled(const WheelLink* item) { return item->slot >= 0; }
// Runs every tick that is due: each slot's connect requests, then pings, then resends. Every item
// has left the wheel before handle sees it, so handle may schedule it again.
using WheelHandler = void (*)(void* context, WheelLink* item, WheelList list);
void AdvanceTimingWheel(TimingWheel* wheel, uint32_t now, WheelHandler handle, void* context);
