// Playback records: time advance and event firing per wrap mode, fades and the automatic fade-out,
// stop times, event handlers that move the time or turn the speed, and the final sample.
#include "animation/clips/clip_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/tests/report_capture.h"

namespace {

// Steps a playback record by hand and compares fired events, wrapped time, weights and flags with
// worked values. A test puts events on the clip, Start attaches the record and sets it playing,
// and Advance is then given absolute clock times, not steps. Fired events reach this log through a
// sink that is a plain function, which is why the log is static; it can also run one handler that
// changes the record in the middle of an advance. Log and sink outlive a single test, so the
// fixture resets them.
struct EventLog {
  static inline std::vector<float> fired;
  static inline std::function<void(ClipState*)> onEvent;
  static void Record(ClipEvent& event, ClipPlayerComponent*, ClipState* state) {
    fired.push_back(event.time);
    if (onEvent) {
      // Run from a local copy, since clearing the member while it executes would destroy the
      // running function. Clearing it first also keeps later events from calling it again.
      auto handler = onEvent;
      onEvent = nullptr;  // once
      handler(state);
    }
  }
};

class ClipStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EventLog::fired.clear();
    EventLog::onEvent = nullptr;
    SetClipStateEventSink(&EventLog::Record);
    clip.SetLegacy(true);
  }
  void TearDown() override {
    SetClipStateEventSink(nullptr);
    EventLog::onEvent = nullptr;
  }
  void Events(std::initializer_list<float> times) {
    for (float t : times) {
      ClipEvent event;
      event.time = t;
      event.functionName = "OnEvent";
      clip.AddEvent(event);
    }
  }
  // A record of the clip, playing from time from at clock time 0.
  void Start(int32_t mode, float from) {
    state.Initialize("s", &clip, 0.0, mode, false);
    state.SetEnabled(true);
    // Advance measures its step from this value, so the first Advance(0.5) moves the record by
    // 0.5.
    state.lastClockTime = 0;
    state.SetTime(from);
    state.SetWeight(1, false);
  }

  // Declared before the record that points to it, so the record is destroyed first, while its clip
  // still exists.
  ClipAsset clip{kMemoryTagDefault, 0};
  ClipState state;
};

TEST_F(ClipStateTest, LoopingPastTheEndFiresTheEndEventOnceThenTheStartNotTheMiddle) {
  Events({0.0f, 0.5f, 1.0f});
  Start(kClipWrapModeLoop, 0.8f);
  ASSERT_EQ(state.rangeStart, 0.0f);
  ASSERT_EQ(state.rangeEnd, 1.0f);
  // Time goes from 0.8 to 1.3 and wraps to 0.3, passing 1.0 and then 0.0 but not reaching 0.5.
  state.Advance(0.5, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_NEAR(state.wrappedTime, 0.3f, 1e-6);
  EXPECT_NEAR(state.time, 1.3, 1e-6);
  // The next advance goes on from the cursor: 0.5 now fires once.
  EventLog::fired.clear();
  // The clock moved by 0.3, so the wrapped time goes from 0.3 to 0.6.
  state.Advance(0.8, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.5f}));
}

TEST_F(ClipStateTest, PingPongTurnFiresTheTurningEventOnce) {
  Events({0.0f, 0.5f, 1.0f});
  Start(kClipWrapPingPong, 0.8f);
  // Time 1.3 is 0.3 past the turn, which folds back to 0.7.
  state.Advance(0.5, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{1.0f}));
  EXPECT_NEAR(state.wrappedTime, 0.7f, 1e-6);
  // Backward through the middle, then the turn at the start fires 0.0 once.
  EventLog::fired.clear();
  state.Advance(1.5, nullptr);  // time 2.3: 0.5 and 0.0 passed going back, then forward to 0.3
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.5f, 0.0f}));
  EXPECT_NEAR(state.wrappedTime, 0.3f, 1e-5);
}

TEST_F(ClipStateTest, WrapModesTable) {
  struct Case {
    int32_t mode;
    float t;
    float wrapped;
  } cases[] = {{kClipWrapModeLoop, 2.25f, 0.25f}, {kClipWrapModeLoop, -0.25f, 0.75f}, {kClipWrapOnce, 3, 1},
               {kClipWrapOnce, -1, 0},           {kClipWrapClampForever, 5, 1},     {kClipWrapPingPong, 1.25f, 0.75f},
               {kClipWrapDefault, 1.5f, 1.5f},    {kClipWrapDefault, 0.5f, 0.5f}};
  // Looping brings negative times into the range, -0.25 to 0.75, and ping-pong mirrors 1.25 to
  // 0.75. The default mode passes 1.5 through unchanged, beyond the range end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_NEAR(WrapClipTime(c.t, 0, 1, c.mode), c.wrapped, 1e-6);
  }
}

TEST_F(ClipStateTest, StopTimesFollowTheSpeedAndMode) {
  Events({0.0f, 1.0f});
  Start(kClipWrapOnce, 0);
  EXPECT_EQ(state.stopTime, 1.0f);
  state.SetSpeed(-1);
  EXPECT_EQ(state.stopTime, state.rangeStart);
  EXPECT_FALSE(state.SetWrapMode(kClipWrapModeLoop));
  // A looping record has no end to stop at, so its stop time is endless with the sign of the
  // speed. Each change of speed or mode works it out again.
  EXPECT_EQ(state.stopTime, -kEndlessTime);
  state.SetSpeed(2);
  EXPECT_EQ(state.stopTime, kEndlessTime);
}

TEST_F(ClipStateTest, AskingForTheSameFadeAgainKeepsTheFasterSpeed) {
  Events({0.0f, 1.0f});
  Start(kClipWrapModeLoop, 0);
  state.SetWeight(0, false);
  state.FadeTo(1, 2, false);
  // From weight 0 to 1 in 2 seconds is 0.5 per second.
  EXPECT_FLOAT_EQ(state.weightSpeed, 0.5f);
  state.Advance(1.0, nullptr);
  EXPECT_FLOAT_EQ(state.weight, 0.5f);
  state.FadeTo(1, 2, false);  // a new fade would be 0.25 per second
  EXPECT_FLOAT_EQ(state.weightSpeed, 0.5f);
  // The step is 1.5 seconds, which at 0.5 per second would carry the weight from 0.5 to 1.25.
  state.Advance(2.5, nullptr);  // carried past the target: the fade completes on it
  EXPECT_FLOAT_EQ(state.weight, 1.0f);
  EXPECT_EQ(state.flags & kClipStateFading, 0u);
  // A different target takes its own speed.
  state.FadeTo(0, 4, false);
  EXPECT_FLOAT_EQ(state.weightSpeed, -0.25f);
}

TEST_F(ClipStateTest, OnceModeFadesOutBeforeTheEndAndStopsWithAFinalSample) {
  Events({0.0f, 1.0f});
  Start(kClipWrapOnce, 0);
  state.fadeLength = 0.5f;
  // The stop time 1 less the fade length 0.5 puts the start of the fade-out at 0.5, so the weight
  // is still full here.
  EXPECT_FALSE(state.Advance(0.5, nullptr));
  EXPECT_EQ(state.weight, 1.0f);
  // 0.1 into the fade-out: the overshoot and the running fade both move the weight this once.
  EXPECT_FALSE(state.Advance(0.6, nullptr));
  // The fade runs at 2 per second, so 0.1 seconds are worth 0.2. Taken twice, that leaves 0.6.
  EXPECT_NEAR(state.weight, 0.6f, 1e-5);
  EXPECT_TRUE(state.Advance(1.1, nullptr));
  EXPECT_FALSE(state.IsEnabled());
  EXPECT_EQ(state.weight, 0.0f);
  // The final sample is taken at the stop time, not at the 1.1 the clock had reached.
  EXPECT_EQ(state.finalSampleTime, 1.0f);
  // Enables the stopped record for one more sample at its last frame, with a weight of its own.
  // EndFinalSample must follow to disable it again and zero its time and weight.
  state.BeginFinalSample();
  EXPECT_EQ(state.wrappedTime, 1.0f);
  EXPECT_EQ(state.weight, kFinalSampleWeight);
  EXPECT_TRUE(state.IsEnabled());
  state.EndFinalSample();
  EXPECT_EQ(state.wrappedTime, 0.0f);
  EXPECT_EQ(state.weight, 0.0f);
  EXPECT_FALSE(state.IsEnabled());
}

TEST_F(ClipStateTest, ClampForeverHoldsTheLastFrameAndNeverStops) {
  Events({0.0f, 1.0f});
  Start(kClipWrapClampForever, 0);
  EXPECT_FALSE(state.Advance(5.0, nullptr));
  EXPECT_TRUE(state.IsEnabled());
  EXPECT_EQ(state.wrappedTime, 1.0f);
  // An event exactly at the starting time counts as passed, and the end event fires once although
  // the time runs far beyond it.
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.0f, 1.0f}));
}

TEST_F(ClipStateTest, AHandlerThatSetsTheTimeEndsTheAdvancesEvents) {
  Events({0.25f, 0.5f, 0.75f});
  clip.AddEvent(ClipEvent{});  // at 0, before the start
  Start(kClipWrapClampForever, 0.1f);
  EventLog::onEvent = [](ClipState* s) { s->SetTime(0.6f); };
  // Without the handler this step would run to 0.9 and fire all three later events. The time set
  // at 0.25 holds, and the rest of the step is not added to it.
  state.Advance(0.8, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.25f}));
  EXPECT_NEAR(state.wrappedTime, 0.6f, 1e-6);
  EventLog::fired.clear();
  state.Advance(1.0, nullptr);
  // The step from 0.6 to 0.8 passes only 0.75; the event at 0.5 was jumped over and stays unfired.
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.75f}));
}

TEST_F(ClipStateTest, AHandlerThatStopsTheSpeedParksTheRecordOnItsEvent) {
  Events({0.25f, 0.5f, 0.75f});
  Start(kClipWrapClampForever, 0.3f);
  EventLog::onEvent = [](ClipState* s) { s->SetSpeed(0); };
  state.Advance(0.6, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.5f}));
  EXPECT_EQ(state.CursorState(), kClipCursorParked);
  // The record rests on the event's own time, not on the 0.9 the step was heading for.
  EXPECT_EQ(state.wrappedTime, 0.5f);
  EXPECT_NEAR(state.time, 0.5, 1e-6);
  // Going on forward does not fire the parked event again.
  state.SetSpeed(1);
  EXPECT_EQ(state.CursorState(), kClipCursorValid);
  EventLog::fired.clear();
  // A step of 0.4 from 0.5 ends at 0.9.
  state.Advance(1.0, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.75f}));
}

TEST_F(ClipStateTest, AHandlerThatReversesTheSpeedPutsTheRecordOnItsEvent) {
  Events({0.0f, 0.25f, 0.5f, 0.75f});
  Start(kClipWrapClampForever, 0.3f);
  EventLog::onEvent = [](ClipState* s) { s->SetSpeed(-1); };
  state.Advance(0.6, nullptr);
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.5f}));
  // The remainder of the step is dropped, not played backwards: the record waits at 0.5 until the
  // next advance.
  EXPECT_EQ(state.wrappedTime, 0.5f);
  EXPECT_NEAR(state.time, 0.5, 1e-6);
  EXPECT_EQ(state.CursorState(), kClipCursorValid);
  EventLog::fired.clear();
  state.Advance(1.0, nullptr);  // back to 0.1: only 0.25
  EXPECT_EQ(EventLog::fired, (std::vector<float>{0.25f}));
  EXPECT_NEAR(state.wrappedTime, 0.1f, 1e-6);
}

TEST_F(ClipStateTest, AnUnknownWrapModeIsReportedAndKeepsAdvancing) {
  Events({0.0f, 1.0f});
  ReportCapture reports;
  Start(3, 0.5f);
  state.Advance(0.25, nullptr);
  // Fatal, because the next line reads the first report.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].line, kUnknownWrapModeLine);
  // The time goes on unwrapped, from 0.5 to 0.75.
  EXPECT_NEAR(state.wrappedTime, 0.75f, 1e-6);
}

TEST_F(ClipStateTest, ClipChangesReachTheRecordsAndAGoingClipUnlinksThem) {
  Events({0.0f, 1.0f});
  Start(kClipWrapModeLoop, 0);
  // Cleared so that the comparison below shows exactly which flag the notice sets.
  state.dirtyFlags = 0;
  ClipState::OnClipChanged(&clip, clip.GetPlaybackStates());
  EXPECT_EQ(state.dirtyFlags, kClipDirtyBindings);
  EXPECT_NE(state.flags & kClipStateHasEvents, 0u);
  // A null clip tells the listed records that theirs is going: they lose the pointer and the
  // events flag and leave the list.
  ClipState::OnClipChanged(nullptr, clip.GetPlaybackStates());
  EXPECT_EQ(state.clip, nullptr);
  EXPECT_EQ(state.flags & kClipStateHasEvents, 0u);
  // The list is circular, so a head that points to itself is an empty one.
  EXPECT_EQ(clip.GetPlaybackStates().next, &clip.GetPlaybackStates());
}

}  // namespace
