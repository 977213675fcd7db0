/*
 * Checks the transport's clock comparison, its random sequence and its timing wheel without
 * waiting for real time. The wheel tests pass the current time in as a number, schedule links on
 * named lists and then advance the wheel, which hands due links to a callback. Record gathers them
 * in firing order, so both the tick and the order within it can be checked. A wheel is created
 * before its first use and destroyed at the end of its test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/tests/report_capture.h"
#include "network/transport/transport_timing.h"

namespace {

TEST(TransportClock, IsAfterWrapsAround) {
  struct Case {
    uint32_t a, b;
    bool after;
  };
  // The cases agree with reading a - b as a signed number. 5 - 0xFFFFFFF0 wraps to 21, so 5 is
  // after; a distance of exactly 0x80000000 counts as not after.
  const Case cases[] = {{5, 0xFFFFFFF0u, true}, {7, 7, false},          {0xFFFFFFF0u, 5, false},
                        {1, 0, true},           {0x80000000u, 0, false}, {0x7FFFFFFFu, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(IsAfter(c.a, c.b), c.after) << c.a << " " << c.b;
}

TEST(TransportRandom, SeedingHookGivesTheFormulaSequence) {
  SeedTransportRandom(1);
  EXPECT_EQ(NextRandom(), 3690984874u);
  EXPECT_EQ(NextRandom(), 2346916618u);
  EXPECT_EQ(NextRandomOdd() & 1u, 1u);
}

struct Fired {
  std::vector<std::pair<WheelLink*, WheelList>> items;
};

// The context must be the Fired passed to AdvanceTimingWheel, since the cast is unchecked.
void Record(void* context, WheelLink* item, WheelList list) { static_cast<Fired*>(context)->items.push_back({item, list}); }

TEST(TimingWheel, ItemsFireAfterTheirDelayInListOrder) {
  TimingWheel wheel;
  // Ticks of 10 over a span of 100 need 100 / 10 + 1 = 11 slots, so that a delay of the full span
  // still has its own slot. The wheel starts at time 1000.
  ASSERT_TRUE(CreateTimingWheel(&wheel, 10, 100, 1000));  // 11 slots
  EXPECT_EQ(wheel.slotCount, 11u);
  WheelLink ping, connect, resend, later;
  EXPECT_TRUE(Schedule(&wheel, &ping, kWheelPings, 30, 1000));
  EXPECT_TRUE(Schedule(&wheel, &resend, kWheelResends, 30, 1000));
  // 35 is rounded down to three ticks, so this item shares slot 3 with the two items delayed by
  // 30.
  EXPECT_TRUE(Schedule(&wheel, &connect, kWheelConnectRequests, 35, 1000));
  EXPECT_TRUE(Schedule(&wheel, &later, kWheelPings, 5, 1000));  // at least one slot
  {
    ReportCapture capture;
    // A link can be scheduled once at a time. The refusal leaves the first entry in place: ping
    // still fires from slot 3, not from slot 1.
    EXPECT_FALSE(Schedule(&wheel, &ping, kWheelPings, 10, 1000));
    EXPECT_EQ(capture.Count(), 1u);
  }
  Fired fired;
  AdvanceTimingWheel(&wheel, 1020, Record, &fired);  // slots 0 and 1
  ASSERT_EQ(fired.items.size(), 1u);
  EXPECT_EQ(fired.items[0].first, &later);
  fired.items.clear();
  AdvanceTimingWheel(&wheel, 1040, Record, &fired);  // slots 2 and 3
  ASSERT_EQ(fired.items.size(), 3u);
  // Within one slot the list decides the order, not the order of scheduling: connect was added
  // last and fires first.
  EXPECT_EQ(fired.items[0].first, &connect);
  EXPECT_EQ(fired.items[1].first, &ping);
  EXPECT_EQ(fired.items[2].first, &resend);
  EXPECT_FALSE(IsScheduled(&ping));
  DestroyTimingWheel(&wheel);
}

TEST(TimingWheel, DelayBeyondTheSpanLandsInTheFarthestSlot) {
  TimingWheel wheel;
  ASSERT_TRUE(CreateTimingWheel(&wheel, 10, 100, 0));
  WheelLink item, unscheduled;
  ReportCapture capture;
  // False here does not mean unscheduled. The item is shortened to the farthest slot, 10, and a
  // report is made, so the link is still in use by the wheel.
  EXPECT_FALSE(Schedule(&wheel, &item, kWheelPings, 5000, 0));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(item.slot, 10);
  EXPECT_TRUE(Schedule(&wheel, &unscheduled, kWheelPings, 20, 0));
  Unschedule(&wheel, &unscheduled);
  Fired fired;
  // Slot 10 runs once its tick is over, at 110, so nothing is due yet at 100. The unscheduled item
  // would have shown up here from slot 2.
  AdvanceTimingWheel(&wheel, 100, Record, &fired);  // slots 0..9
  EXPECT_TRUE(fired.items.empty());
  AdvanceTimingWheel(&wheel, 110, Record, &fired);
  ASSERT_EQ(fired.items.size(), 1u);
  EXPECT_EQ(fired.items[0].first, &item);
  DestroyTimingWheel(&wheel);
}

// After a stall the wheel runs its overdue ticks at once; an item scheduled during that catch-up
// still waits its delay from now.
TEST(TimingWheel, ItemScheduledWhileCatchingUpWaitsItsDelay) {
  TimingWheel wheel;
  ASSERT_TRUE(CreateTimingWheel(&wheel, 10, 200, 0));
  struct Context {
    TimingWheel* wheel;
    WheelLink* item;
    uint32_t now;
    int calls = 0;
  };
  WheelLink first, second;
  Context context{&wheel, &second, 95};
  ASSERT_TRUE(Schedule(&wheel, &first, kWheelPings, 10, 0));
  AdvanceTimingWheel(
      &wheel, 95,
      [](void* raw, WheelLink*, WheelList) {
        Context* c = static_cast<Context*>(raw);
        // The item is added on the first call alone, so a second call could come from nothing but
        // that item firing too early.
        if (c->calls++ == 0) Schedule(c->wheel, c->item, kWheelPings, 30, c->now);
      },
      &context);
  // The catch-up runs slots 0 to 8. Counted from slot 1, where the first item fired, a delay of 30
  // would land in slot 4 and fire in the same call. Counted from 95 it lands in slot 12, which
  // runs at 130.
  EXPECT_EQ(context.calls, 1);  // the second item did not fire during the catch-up
  Fired fired;
  AdvanceTimingWheel(&wheel, 120, Record, &fired);
  EXPECT_TRUE(fired.items.empty());
  AdvanceTimingWheel(&wheel, 140, Record, &fired);
  ASSERT_EQ(fired.items.size(), 1u);
  EXPECT_EQ(fired.items[0].first, &second);
  DestroyTimingWheel(&wheel);
}

}  // namespace
