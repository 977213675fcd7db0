// The clip's time range, computed lazily and cached until the clip changes, and its event list:
// kept sorted, and walked across a playback span with the loops of a looping clip unrolled.
#include <algorithm>
#include <cmath>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_event_dispatch.h"
#include "foundation/reporting/report.h"

namespace {
// Widens range by (first, last) in double precision.
void Widen(std::pair<float, float>& range, double first, double last) {
  if (first < static_cast<double>(range.first)) range.first = static_cast<float>(first);
  if (last > static_cast<double>(range.second)) range.second = static_cast<float>(last);
}
template <class Record>
void WidenByTracks(std::pair<float, float>& range, DynamicArray<Record>& tracks) {
  for (Record& track : tracks) {
    const std::pair<float, float> times = track.curve.GetTimeRange();
    Widen(range, times.first, times.second);
  }
}
bool IsEmptyRange(const std::pair<float, float>& range) {
  return static_cast<double>(range.first) == static_cast<double>(kCurveStepMarker) &&
         static_cast<double>(range.second) == -static_cast<double>(kCurveStepMarker);
}
}  // namespace

std::pair<float, float> ClipAsset::GetRange() {
  if (!IsEmptyRange(cachedRange)) return cachedRange;
  std::pair<float, float> range{kCurveStepMarker, -kCurveStepMarker};
  if (!IsLegacy() && clipBlob != nullptr) range = {clipBlob->startTime, clipBlob->stopTime};
  WidenByTracks(range, rotationCurves);
  WidenByTracks(range, eulerCurves);
  WidenByTracks(range, positionCurves);
  WidenByTracks(range, scaleCurves);
  WidenByTracks(range, floatCurves);
  const double frame = 1.0 / static_cast<double>(sampleRate);
  for (const ObjectCurveRecord& track : objectCurves) {
    if (track.keys.size == 0) continue;
    Widen(range, track.keys.data[0].time,
          static_cast<double>(static_cast<float>(track.keys.data[track.keys.size - 1].time + frame)));
  }
  if (events.size != 0) {
    const double first = events.data[0].time;
    const double last = events.data[events.size - 1].time;
    if (std::isfinite(first)) Widen(range, first, -static_cast<double>(kCurveStepMarker));
    if (std::isfinite(last)) Widen(range, static_cast<double>(kCurveStepMarker), last);
  }
  if (IsEmptyRange(range)) range = {0.0f, kDefaultClipLength};
  cachedRange = range;
  return range;
}

void ClipAsset::FinishEventChange(float oldStop) {
  ResetCachedRange();
  const float newStop = GetStopTime();
  if (!(std::fabs(static_cast<double>(newStop) - static_cast<double>(oldStop)) > kClipEventRangeTolerance)) return;
  NotifyUsers(kMessageMotionChanged);
  if (GetClipChangedHook() != nullptr) GetClipChangedHook()(this, playbackStates);
}

void ClipAsset::SetEvents(const ClipEvent* list, size_t count) {
  const float oldStop = GetStopTime();
  TemporaryArray<ClipEvent> copy(kMemoryTagClipRecords);
  if (!copy.array.ReserveElements(count)) {
    ENGINE_REPORT(kReportMemoryError, "Could not store %zu events in clip '%s'", count, GetName());
    return;
  }
  for (size_t i = 0; i < count; ++i) copy.array.PushBack(list[i]);
  std::swap(copy.array, events);
  // Events of equal time keep the order they were given in.
  std::stable_sort(events.begin(), events.end(),
                   [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
  FinishEventChange(oldStop);
}

void ClipAsset::AddEvent(const ClipEvent& given) {
  const ClipEvent event = given;  // given may be one of the events, which the insertion moves
  const float oldStop = GetStopTime();
  const ClipEvent* at = std::lower_bound(events.begin(), events.end(), event.time,
                                         [](const ClipEvent& e, float time) { return e.time < time; });
  if (events.Insert(static_cast<size_t>(at - events.begin()), event) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not add an event to clip '%s'", GetName());
    return;
  }
  FinishEventChange(oldStop);
}

void ClipAsset::FireClipEventsInRange(float from, float to, Component* receiver, const void* stateInfo,
                                      const void* clipInfo, bool noForward) {
  WalkEventsInRange(from, to, noForward, [&](ClipEvent& event, float) {
    // A script may change the event list while its method runs: it gets a copy.
    ClipEvent copy = event;
    DispatchClipEvent(copy, receiver, nullptr, stateInfo, clipInfo);
  });
}
