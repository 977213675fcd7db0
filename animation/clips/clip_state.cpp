/*
 * Moves clip playback records through time, fires the clip events they pass and runs their weight
 * fades. Advance turns clock time into an unwrapped time and a wrapped clip time, sends the events
 * between the old and new positions through FireEvents, then lets UpdateFade change the weight and
 * perhaps stop the record. The setters and the event pass meet in the cursor bits of flags: a
 * setter that makes the cursor stale marks it for seeking, which also tells a running FireEvents
 * that a handler interfered. Each record with a clip sits in that clip's circular list, through
 * which OnClipChanged reaches it.
 */
#include "animation/clips/clip_state.h"

#include <cmath>
#include <cstddef>

#include "animation/clips/clip_event_dispatch.h"
#include "animation/clips/clip_player.h"
#include "animation/clips/clip_state_wrapper.h"
#include "curves/curve_math.h"
#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"

namespace {

void DispatchToScripts(ClipEvent& event, ClipPlayerComponent* player, ClipState* state) {
  DispatchClipEvent(event, player, state, nullptr, nullptr);
}

// Never null, since the setter puts the script dispatcher back when given null; FireEvents
// therefore calls it unchecked.
ClipStateEventSink gEventSink = &DispatchToScripts;

int32_t SignOf(float value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

double CurrentClockTime() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->current.time : 0.0;
}

}  // namespace

// Tests replace the event sink here; `game` dispatches clip events to the scripts.
void SetClipStateEventSink(ClipStateEventSink sink) { gEventSink = sink != nullptr ? sink : &DispatchToScripts; }

// The end belongs to the next cycle when looping: over [1, 3], t = 3 gives 1, and t = 6 has offset
// 5, loses two whole lengths and gives 2. The default mode has no case here, so its time runs past
// the range unchanged.
float WrapClipTime(float t, float start, float end, int32_t mode) {
  if (t >= end) {
    switch (mode) {
      case kClipWrapModeLoop: {
        const float length = end - start;
        // Written as a negation so that a NaN length is caught along with an empty range, before
        // the division.
        if (!(length > 0)) return start;
        const float offset = t - start;
        return start + offset - std::floor(offset / length) * length;
      }
      case kClipWrapOnce:
      case kClipWrapClampForever:
        return end;
      case kClipWrapPingPong:
        return PingPongTime(t, start, end);
      default:
        return t;
    }
  }
  if (t < start) {
    switch (mode) {
      case kClipWrapModeLoop:
        return RepeatTime(t, start, end);
      case kClipWrapOnce:
      case kClipWrapClampForever:
        return start;
      case kClipWrapPingPong:
        return PingPongTime(t, start, end);
      default:
        return t;
    }
  }
  return t;
}

ClipState::ClipState() { mixingTransforms.tag = kMemoryTagDefault; }

// UnlinkFromClip works through the neighbouring links alone, so it still works after clip is
// cleared.
ClipState::~ClipState() {
  clip = nullptr;
  mixingTransforms.Clear();
  ReleaseCurveTable();
  UnlinkFromClip();
  mixingTransforms.FreeStorage();
  ReleaseClipStateWrapper(*this);
}

// Valid only for a link that is some record's clipUsersNode. The list head belongs to the clip, so
// walks must stop before passing it here.
ClipState* ClipState::FromLink(ClipPlaybackLink* link) {
  return reinterpret_cast<ClipState*>(reinterpret_cast<char*>(link) - offsetof(ClipState, clipUsersNode));
}

// Appends at the tail, just before the head. The clip must be set and the node unlinked, or the
// old neighbours would keep pointing at it.
void ClipState::LinkToClip() {
  ClipPlaybackLink& head = clip->GetPlaybackStates();
  // The head of a list that never held a record is still unlinked.
  if (head.next == nullptr) head.next = head.previous = &head;
  clipUsersNode.previous = head.previous;
  clipUsersNode.next = &head;
  head.previous->next = &clipUsersNode;
  head.previous = &clipUsersNode;
}

// A null next marks a record that is in no list, so a second call does nothing.
void ClipState::UnlinkFromClip() {
  if (clipUsersNode.next == nullptr) return;
  clipUsersNode.previous->next = clipUsersNode.next;
  clipUsersNode.next->previous = clipUsersNode.previous;
  clipUsersNode.previous = clipUsersNode.next = nullptr;
}

// Makes the record ready to play from time 0, disabled and with weight 0. Without a clip the range
// keeps its earlier values. Mixing transforms and the curve table are left alone.
void ClipState::Initialize(const char* stateName, ClipAsset* playedClip, double startClockTime, int32_t mode,
                           bool isCopy) {
  flags = (flags & ~(kClipStateIsCopy | kClipStateHasEvents)) | (isCopy ? kClipStateIsCopy : 0);
  // Must come before clip changes hands, because LinkToClip overwrites the node's pointers.
  UnlinkFromClip();
  clip = playedClip;
  if (clip != nullptr) {
    const std::pair<float, float> range = clip->GetRange();
    rangeStart = range.first;
    rangeEnd = range.second;
    LinkToClip();
    name = stateName;
    if (clip->events.size > 0) flags |= kClipStateHasEvents;
  } else {
    name = stateName;
  }
  blendMode = kClipBlendModeBlend;
  layer = 0;
  time = 0;
  lastClockTime = startClockTime;
  weight = 0;
  fadeLength = 0;
  eventCursor = -1;
  speed = effectiveSpeed = kUnitWeight;
  flags &= ~(kClipStateFading | kClipStateEnabled | kClipStateStopWhenFaded | kClipStateAutoDelete |
             kClipStateAutoFadeStarted | kClipStatePendingDeletion);
  SetCursorState(kClipCursorSeek);
  wrapMode = mode;
  // WrapTime reads the range and wrapMode, so both are set first. Clamped over [2, 5], time 0
  // gives 2.
  wrappedTime = WrapTime(0);
  stopTime = (mode == kClipWrapDefault || mode == kClipWrapOnce) ? rangeEnd : kEndlessTime;
  dirtyFlags = kClipDirtyBindings | kClipDirtySort;
}

// The clock restarts only on the change from disabled to enabled; otherwise the next Advance would
// count the whole disabled period as one step. Enabling an enabled record keeps its clock.
void ClipState::SetEnabled(bool on) {
  if (on && !IsEnabled()) lastClockTime = CurrentClockTime();
  flags = on ? (flags | kClipStateEnabled) : (flags & ~kClipStateEnabled);
}

void ClipState::SetWeight(float w, bool stopWhenDone) {
  weight = w;
  // Ends a running fade. Clearing the auto-fade mark lets UpdateFade begin the closing fade again.
  flags &= ~(kClipStateFading | kClipStateStopWhenFaded | kClipStateAutoFadeStarted);
  if (stopWhenDone) flags |= kClipStateStopWhenFaded;
}

void ClipState::FadeTo(float target, float length, bool stopWhenDone) {
  // The rate is signed, in weight per unit of clock time: from 0.25 to 1 over 0.5 it is 1.5. Very
  // short lengths take a fixed multiple instead of a division by nearly zero.
  const float rate = length > kMinFadeLength ? (target - weight) / length : (target - weight) * kInstantFadeRate;
  // A running fade to the same target is not slowed: at rate 4 toward 1, a request that works out
  // at 1.5 keeps 4.
  const bool sameFadeFaster = (flags & kClipStateFading) != 0 && std::fabs(targetWeight - target) <= kWeightEpsilon &&
                              std::fabs(weightSpeed) > std::fabs(rate);
  if (!sameFadeFaster) weightSpeed = rate;
  if (std::fabs(weightSpeed - kFadeSpeedReference) <= kWeightEpsilon) weightSpeed = kFadeSpeedSubstitute;
  targetWeight = target;
  flags &= ~(kClipStateStopWhenFaded | kClipStateAutoFadeStarted);
  flags |= kClipStateFading | (stopWhenDone ? kClipStateStopWhenFaded : 0);
}

// Jumps without firing the events in between; the next FireEvents searches from the new wrapped
// time.
void ClipState::SetTime(float t) {
  time = t;
  wrappedTime = WrapTime(t);
  SetCursorState(kClipCursorSeek);
}

void ClipState::UpdateStopTime() {
  const bool forward = !(speed < kForwardSpeedThreshold);
  if (wrapMode == kClipWrapDefault || wrapMode == kClipWrapOnce) {
    stopTime = forward ? rangeEnd : rangeStart;
  } else {
    stopTime = forward ? kEndlessTime : -kEndlessTime;
  }
}

void ClipState::SetSpeed(float s) {
  if (CursorState() != kClipCursorParked) {
    // The cursor points at the next event in the direction of play, so a change of sign makes it
    // stale. Going from 2 to 3 keeps it.
    if (SignOf(speed) != SignOf(s)) SetCursorState(kClipCursorSeek);
  } else if (s != 0) {
    int32_t direction = SignOf(s);
    const float length = rangeEnd - rangeStart;
    if (wrapMode == kClipWrapPingPong && length > 0) {
      const double cycle = std::floor((time - rangeStart) / length);
      // Odd ping-pong cycles run backward through the clip, so the cursor moves against the speed.
      // Over [0, 2], time 3 is in cycle 1, and a positive speed steps the cursor down.
      if (std::fmod(std::fabs(cycle), 2.0) == 1.0) direction = -direction;
    }
    // The event the record is parked on has already fired; stepping over it keeps it from firing
    // again.
    SetCursorState(kClipCursorValid);
    eventCursor += direction;
  }
  speed = effectiveSpeed = s;
  UpdateStopTime();
}

bool ClipState::SetWrapMode(int32_t mode) {
  wrapMode = mode;
  // time stays unwrapped, so the position can be worked out again for any mode: over [0, 2], time
  // 5 is 1 when looping and 2 when clamped.
  wrappedTime = WrapTime(static_cast<float>(time));
  UpdateStopTime();
  return !(speed < kForwardSpeedThreshold);
}

void ClipState::Stop() {
  // Tested before the enabled bit is cleared below, so only a record that was playing is marked
  // for deletion.
  if (IsEnabled() && (flags & kClipStateAutoDelete) != 0) flags |= kClipStatePendingDeletion;
  flags &= ~(kClipStateEnabled | kClipStateFading | kClipStateStopWhenFaded);
  time = 0;
  wrappedTime = WrapTime(0);
  SetCursorState(kClipCursorSeek);
}

// Fires events from the cursor up to and including toTime, relying on the events being in
// ascending time. cycleBase is a clip time and cycleOffset the unwrapped time that matches it;
// with negate, unwrapped time grows as clip time falls. They serve only to place the record on an
// event when a handler reverses or halts it.
bool ClipState::FireEvents(float toTime, bool forward, ClipPlayerComponent* player, float cycleBase,
                           double cycleOffset, bool negate) {
  if (clip == nullptr) return true;
  const DynamicArray<ClipEvent>& events = clip->events;
  if (CursorState() == kClipCursorSeek) {
    int32_t found = -1;
    if (forward) {
      for (size_t i = 0; i < events.size; ++i) {
        // An event exactly at the current time counts in both directions: with events at 0.5, 1
        // and 1.5 and wrapped time 1, either search finds index 1.
        if (events[i].time >= wrappedTime) {
          found = static_cast<int32_t>(i);
          break;
        }
      }
    } else {
      for (size_t i = events.size; i-- > 0;) {
        if (events[i].time <= wrappedTime) {
          found = static_cast<int32_t>(i);
          break;
        }
      }
    }
    if (found >= 0) {
      eventCursor = found;
      SetCursorState(kClipCursorValid);
    } else {
      SetCursorState(kClipCursorNoneAhead);
    }
  }
  const float rememberedSpeed = effectiveSpeed;
  const float rememberedTime = wrappedTime;
  // A handler may change the clip's events: the count is read again on every step.
  while (clip != nullptr && eventCursor >= 0 && static_cast<size_t>(eventCursor) < clip->events.size) {
    ClipEvent& event = clip->events[eventCursor];
    if (forward ? event.time > toTime : event.time < toTime) break;
    // Time and index are copied before the call, because a handler that resizes the events can
    // leave the reference dangling. Afterwards the event is reached by index again, after a new
    // check of clip and size.
    const float eventTime = event.time;
    const int32_t fired = eventCursor;
    event.playbackState = this;
    gEventSink(event, player, this);
    if (clip != nullptr && static_cast<size_t>(fired) < clip->events.size) clip->events[fired].playbackState = nullptr;
    // The cursor was not seeking when the loop began, so this state means that the handler moved
    // the time, stopped the record or changed the sign of the speed.
    if (CursorState() == kClipCursorSeek) {
      // Only the direction changed, so the record is put exactly on the event and not at the end
      // of the step. In ping-pong over [0, 2], cycle 1 ends at 4, and an event at 0.5 gives time 4
      // - 0.5 = 3.5.
      if (SignOf(effectiveSpeed) != SignOf(rememberedSpeed) && wrappedTime == rememberedTime) {
        const double offset = static_cast<double>(eventTime) - cycleBase;
        time = (negate ? -offset : offset) + cycleOffset;
        wrappedTime = eventTime;
        if (effectiveSpeed == 0) {
          SetCursorState(kClipCursorParked);
          // Stays on the fired event, since the next direction is unknown until SetSpeed leaves
          // the parked state.
          eventCursor = fired;
        } else {
          SetCursorState(kClipCursorValid);
          // The direction is now the reverse of this pass, so the next event lies on the other
          // side: after firing 3 forward, the cursor is 2.
          eventCursor = forward ? fired - 1 : fired + 1;
        }
      }
      return false;
    }
    eventCursor += forward ? 1 : -1;
  }
  return true;
}

// Handlers run while time already holds the end of the step and wrappedTime still holds its start.
// The fade runs even when the speed is 0.
bool ClipState::Advance(double clockTime, ClipPlayerComponent* player) {
  const float dt = static_cast<float>(clockTime - lastClockTime);
  lastClockTime = clockTime;
  const float delta = effectiveSpeed * dt;
  if (delta != 0) {
    const float old = wrappedTime;
    const double oldTime = time;
    const double t = time + delta;
    time = t;
    const bool forward = effectiveSpeed >= 0;
    const float length = rangeEnd - rangeStart;
    const bool events = (flags & kClipStateHasEvents) != 0;
    // The unwrapped time at which the current cycle began: over [1, 3], time 6 wraps to 2, so the
    // cycle began at 5.
    const double cycleStart = oldTime - (static_cast<double>(old) - rangeStart);
    float next = old;
    switch (wrapMode) {
      case kClipWrapDefault:
        // Nothing is clamped here; UpdateFade ends the record by comparing time with stopTime.
        next = old + delta;
        if (events) FireEvents(next, forward, player, rangeStart, rangeStart, false);
        break;
      case kClipWrapOnce:
      case kClipWrapClampForever: {
        const float tf = static_cast<float>(t);
        // Only the clip time is held in the range; time itself runs on.
        next = tf < rangeStart ? rangeStart : (tf > rangeEnd ? rangeEnd : tf);
        if (events) FireEvents(next, forward, player, rangeStart, rangeStart, false);
        break;
      }
      case kClipWrapModeLoop: {
        const float c = old + delta;
        if (c >= rangeEnd) {
          next = WrapTime(static_cast<float>(t));
          // Finishes the old cycle, then starts the next from its first event. Over [0, 2], a step
          // of 1 from 1.5 fires up to 2, then from 0 to 0.5. When a handler interfered in the
          // first pass, the second is skipped.
          if (events && FireEvents(rangeEnd, true, player, rangeStart, cycleStart, false)) {
            SetCursorState(kClipCursorValid);
            eventCursor = 0;
            FireEvents(next, true, player, rangeStart, cycleStart + length, false);
          }
        } else if (c < rangeStart) {
          next = RepeatTime(static_cast<float>(t), rangeStart, rangeEnd);
          if (events && FireEvents(rangeStart, false, player, rangeStart, cycleStart, false)) {
            SetCursorState(kClipCursorValid);
            // Gives -1 for a clip without events, which the loop in FireEvents rejects.
            eventCursor = static_cast<int32_t>(clip->events.size) - 1;
            FireEvents(next, false, player, rangeStart, cycleStart - length, false);
          }
        } else {
          next = c;
          if (events) FireEvents(next, forward, player, rangeStart, cycleStart, false);
        }
        break;
      }
      case kClipWrapPingPong: {
        next = PingPongTime(static_cast<float>(t), rangeStart, rangeEnd);
        const double k0 = length > 0 ? std::floor((oldTime - rangeStart) / length) : 0;
        const double k1 = length > 0 ? std::floor((t - rangeStart) / length) : 0;
        const auto even = [](double k) { return std::fmod(std::fabs(k), 2.0) == 0.0; };
        // The direction of the clip time after the step, not of the speed: over [0, 2], going from
        // 1.5 to 2.5 enters cycle 1, so the clip time now falls.
        const bool movingForward = even(k1) == !(effectiveSpeed < kForwardSpeedThreshold);
        // The unwrapped time at which cycle k begins; odd cycles run backward from their end.
        const auto cycleBegin = [&](double k) { return rangeStart + k * length; };
        // Even cycles measure from their beginning. Odd cycles are mirrored, so rangeStart matches
        // their end, which is where cycle k + 1 begins.
        const auto pass = [&](float to, bool ahead, double k) {
          return even(k) ? FireEvents(to, ahead, player, rangeStart, cycleBegin(k), false)
                         : FireEvents(to, ahead, player, rangeStart, cycleBegin(k + 1), true);
        };
        if (!events) break;
        if (k0 != k1) {
          if (!movingForward) {
            if (pass(rangeEnd, true, k0)) {
              SetCursorState(kClipCursorValid);
              const int32_t count = static_cast<int32_t>(clip->events.size);
              // An event exactly at rangeEnd fired on the way there and must not fire again on the
              // way back: with three events, the last at rangeEnd, the cursor starts at 1.
              eventCursor = count - 1 - (count > 0 && clip->events[count - 1].time == rangeEnd ? 1 : 0);
              pass(next, false, k1);
            }
          } else if (pass(rangeStart, false, k0)) {
            SetCursorState(kClipCursorValid);
            // The same at the other turn: an event exactly at rangeStart has just fired.
            eventCursor = clip->events.size > 0 && clip->events[0].time == rangeStart ? 1 : 0;
            pass(next, true, k1);
          }
        } else {
          pass(next, movingForward, k1);
        }
        break;
      }
      default:
        ReportMessage("Unknown wrap mode of a clip playback record", 0, __FILE__, kUnknownWrapModeLine,
                      kReportError, 0, 0, 0);
        next = old + delta;
        break;
    }
    // A clip time changed by a handler wins over the one worked out for this step.
    if (wrappedTime == old) wrappedTime = next;
  }
  // Fades follow the clock step, not the playback speed.
  return UpdateFade(dt);
}

bool ClipState::FinishFadeWhenPassed() {
  // The comparison is strict, so a weight that lands exactly on the target does not finish the
  // fade yet.
  const bool passed = weightSpeed > 0 ? weight > targetWeight : weight < targetWeight;
  if (!passed) return false;
  weight = targetWeight;
  flags &= ~(kClipStateFading | kClipStateAutoFadeStarted);
  if ((flags & kClipStateStopWhenFaded) == 0) return false;
  // Kept before Stop, which sets wrappedTime back to the wrapping of 0.
  finalSampleTime = wrappedTime;
  Stop();
  return true;
}

bool ClipState::UpdateFade(float dt) {
  bool stopped = false;
  // The mark keeps the closing fade from being started again, with its overshoot added again, on
  // every later update.
  if ((flags & kClipStateAutoFadeStarted) == 0 && (wrapMode == kClipWrapDefault || wrapMode == kClipWrapOnce)) {
    // How far time is past the point where the closing fade should begin: with stopTime 3 and
    // fadeLength 0.5, time 2.75 is 0.25 past it. Backward play mirrors this.
    const double overshoot = speed >= 0 ? time - (static_cast<double>(stopTime) - fadeLength)
                                        : (static_cast<double>(stopTime) + fadeLength) - time;
    if (overshoot > 0) {
      FadeTo(0, fadeLength, true);
      // Set after FadeTo, which clears it.
      flags |= kClipStateAutoFadeStarted;
      // Catches up the part of the fade already due: from weight 1 at rate -2, an overshoot of
      // 0.25 leaves 0.5.
      weight += weightSpeed * static_cast<float>(overshoot);
      // Without a fade length the record ends at once at the target weight, keeping its last clip
      // time for the final sample.
      if (fadeLength == 0) {
        weight = targetWeight;
        flags &= ~(kClipStateFading | kClipStateAutoFadeStarted);
        finalSampleTime = wrappedTime;
        Stop();
        return true;
      }
      stopped = FinishFadeWhenPassed();
      if (stopped) return true;
    }
  }
  if ((flags & kClipStateFading) != 0) {
    weight += weightSpeed * dt;
    if (FinishFadeWhenPassed()) return true;
  }
  return stopped;
}

// Puts a stopped record back at the clip time where it ended, enabled and at the final sample's
// weight. EndFinalSample must follow: its second swap restores both times.
void ClipState::BeginFinalSample() {
  std::swap(wrappedTime, finalSampleTime);
  savedWeight = weight;
  weight = kFinalSampleWeight;
  flags |= kClipStateEnabled;
}

void ClipState::EndFinalSample() {
  std::swap(wrappedTime, finalSampleTime);
  weight = savedWeight;
  flags &= ~kClipStateEnabled;
}

// Releases the old table first, so a failure leaves none. A count of 0 succeeds without a table.
bool ClipState::AllocateCurveTable(size_t count) {
  ReleaseCurveTable();
  if (count == 0) {
    flags &= ~kClipStateOwnsCurveTable;
    return true;
  }
  void* memory = AllocateAligned(count * sizeof(void*), kMemoryTagDefault, alignof(void*), __FILE__, __LINE__);
  if (memory == nullptr) return false;
  curveTable = static_cast<const void**>(memory);
  for (size_t i = 0; i < count; ++i) curveTable[i] = nullptr;
  flags |= kClipStateOwnsCurveTable;
  return true;
}

// Frees only an owned table; a shared one is just forgotten.
void ClipState::ReleaseCurveTable() {
  if ((flags & kClipStateOwnsCurveTable) != 0 && curveTable != nullptr) FreeTagged(curveTable, kMemoryTagDefault);
  flags &= ~kClipStateOwnsCurveTable;
  curveTable = nullptr;
}

// Copies the pointer without the owning flag, so this record never frees it. The table stays
// usable only while its owner keeps it.
void ClipState::ShareCurveTable(const ClipState& other) {
  ReleaseCurveTable();
  curveTable = other.curveTable;
}

// Keeps the ids ascending and unique: adding 5 to 3 and 8 inserts at index 1, while adding 8 again
// only replaces its recursive setting. A null transform is stored as id 0.
void ClipState::AddMixingTransform(TransformComponent* transform, bool recursive) {
  const int32_t id = transform != nullptr ? transform->GetObjectId() : 0;
  size_t at = 0;
  while (at < mixingTransforms.size && mixingTransforms[at].transformId < id) ++at;
  if (at < mixingTransforms.size && mixingTransforms[at].transformId == id) {
    mixingTransforms[at].recursive = recursive;
  } else if (mixingTransforms.Insert(at, MixingTransform{id, recursive}) == nullptr) {
    return;  // the allocator reported
  }
  dirtyFlags |= kClipDirtyBindings;
}

void ClipState::RemoveMixingTransform(TransformComponent* transform) {
  const int32_t id = transform != nullptr ? transform->GetObjectId() : 0;
  for (size_t i = 0; i < mixingTransforms.size; ++i) {
    if (mixingTransforms[i].transformId != id) continue;
    // Closes the gap in order, which keeps the ids ascending.
    std::memmove(static_cast<void*>(mixingTransforms.data + i), mixingTransforms.data + i + 1,
                 (mixingTransforms.size - i - 1) * sizeof(MixingTransform));
    --mixingTransforms.size;
    dirtyFlags |= kClipDirtyBindings;
    return;
  }
  // The bindings are made again either way, as they are after a removal.
  dirtyFlags |= kClipDirtyBindings;
  ReportFormatted(kReportError, __FILE__, kMixingTransformMissingLine, 0,
                  "The transform %d is not a mixing transform of the playback record '%s'", id, name.CStr());
}

bool ClipState::IsMixed(TransformComponent* transform) const {
  // An empty list restricts nothing.
  if (mixingTransforms.size == 0) return true;
  const int32_t id = transform != nullptr ? transform->GetObjectId() : 0;
  for (const MixingTransform& entry : mixingTransforms) {
    if (!entry.recursive) {
      if (entry.transformId == id) return true;
      continue;
    }
    // Recursive entries need the live object to test ancestry; an id that no longer finds a
    // transform matches nothing.
    Object* object = FindRegisteredObjectById(entry.transformId);
    auto* mixed = object != nullptr && IsA(object, &TransformComponent::typeInfo)
                      ? static_cast<TransformComponent*>(object)
                      : nullptr;
    if (mixed != nullptr && transform != nullptr && (transform == mixed || transform->IsChildOf(mixed))) return true;
  }
  return false;
}

// Gives the records the clip's new range and event flag or, when changed is null, detaches them
// all. Either way their bindings are marked for rebuilding.
void ClipState::OnClipChanged(ClipAsset* changed, ClipPlaybackLink& playbackStates) {
  if (playbackStates.next == nullptr) return;
  for (ClipPlaybackLink* link = playbackStates.next; link != &playbackStates; link = link->next) {
    ClipState* state = FromLink(link);
    if (changed != nullptr) {
      const std::pair<float, float> range = changed->GetRange();
      state->rangeStart = range.first;
      state->rangeEnd = range.second;
      state->flags = (state->flags & ~kClipStateHasEvents) | (changed->events.size > 0 ? kClipStateHasEvents : 0);
    } else {
      state->flags &= ~kClipStateHasEvents;
      state->clip = nullptr;
    }
    state->dirtyFlags |= kClipDirtyBindings;
  }
  if (changed == nullptr) {
    // A separate walk, because the loop above still follows the links. Each next is read before
    // its node is cleared, and the head ends as an empty circle.
    ClipPlaybackLink* link = playbackStates.next;
    while (link != &playbackStates) {
      ClipPlaybackLink* next = link->next;
      link->previous = link->next = nullptr;
      link = next;
    }
    playbackStates.next = playbackStates.previous = &playbackStates;
  }
}
