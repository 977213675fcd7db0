// ClipState: the playback record of one clip inside a clip player: time, speed, wrap mode, weight
// and fades, layer and blend mode, the event cursor, the table of curves that drive the player's
// bindings and the optional mixing transforms that restrict which transforms it animates. The
// player owns its records, advances them every update and samples them. Main thread only.
#pragma once

#include <cstdint>

#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player_constants.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

class ClipPlayerComponent;
class TransformComponent;

// Record flags.
constexpr uint32_t kClipStateFading = 0x1;
constexpr uint32_t kClipStateEnabled = 0x2;
constexpr uint32_t kClipStateStopWhenFaded = 0x4;
constexpr uint32_t kClipStateAutoDelete = 0x8;
constexpr uint32_t kClipStateOwnsCurveTable = 0x10;
constexpr uint32_t kClipStateAutoFadeStarted = 0x20;
constexpr uint32_t kClipStatePendingDeletion = 0x40;
constexpr uint32_t kClipStateHasEvents = 0x80;
constexpr uint32_t kClipStateIsCopy = 0x100;
// The event cursor state, two bits: 0 valid, seek again, no event ahead, parked on an event.
constexpr uint32_t kClipCursorMask = 0x600;
constexpr uint32_t kClipCursorValid = 0;
constexpr uint32_t kClipCursorSeek = 0x200;
constexpr uint32_t kClipCursorNoneAhead = 0x400;
constexpr uint32_t kClipCursorParked = 0x600;
// Changes the player picks up.
constexpr uint32_t kClipDirtyBindings = 0x1;
constexpr uint32_t kClipDirtySort = 0x2;

constexpr int32_t kClipBlendModeBlend = 0;
constexpr int32_t kClipBlendModeAdditive = 1;

// Report lines.
constexpr int32_t kUnknownWrapModeLine = 522;
constexpr int32_t kMixingTransformMissingLine = 719;

struct MixingTransform {
  int32_t transformId;
  bool recursive;
};

// Sends one event of a record to its player's entity; the default dispatches to the scripts. Tests
// install their own to watch and steer playback from inside the handler.
using ClipStateEventSink = void (*)(ClipEvent& event, ClipPlayerComponent* player, ClipState* state);
void SetClipStateEventSink(ClipStateEventSink sink);

// mode's wrapping of t over [start, end] (modes without wrapping give t).
float WrapClipTime(float t, float start, float end, int32_t mode);

class ClipState {
 public:
  ClipState();
  ~ClipState();
  ClipState(const ClipState&) = delete;
  ClipState& operator=(const ClipState&) = delete;

  void Initialize(const char* name, ClipAsset* clip, double startClockTime, int32_t wrapMode, bool isCopy);

  void SetEnabled(bool on);
  void SetWeight(float w, bool stopWhenDone);
  void FadeTo(float target, float length, bool stopWhenDone);
  void SetFadeLength(float length) { fadeLength = length; }
  void SetTime(float t);
  void SetSpeed(float s);
  // True when the speed plays forward.
  bool SetWrapMode(int32_t mode);
  void Stop();
  // Only for enabled records; true when the record stopped now and wants a final sample.
  bool Advance(double clockTime, ClipPlayerComponent* player);
  void BeginFinalSample();
  void EndFinalSample();

  // False (reported) when memory runs out; the record then has no table.
  bool AllocateCurveTable(size_t count);
  void ReleaseCurveTable();
  void ShareCurveTable(const ClipState& other);

  void AddMixingTransform(TransformComponent* transform, bool recursive);
  void RemoveMixingTransform(TransformComponent* transform);
  bool IsMixed(TransformComponent* transform) const;

  float WrapTime(float t) const { return WrapClipTime(t, rangeStart, rangeEnd, wrapMode); }
  // The clips' changed hook.
  static void OnClipChanged(ClipAsset* clip, ClipPlaybackLink& playbackStates);

  bool IsEnabled() const { return (flags & kClipStateEnabled) != 0; }
  bool IsPendingDeletion() const { return (flags & kClipStatePendingDeletion) != 0; }
  bool IsCopy() const { return (flags & kClipStateIsCopy) != 0; }
  uint32_t CursorState() const { return flags & kClipCursorMask; }
  static ClipState* FromLink(ClipPlaybackLink* link);

  uint32_t managedHandle = 0;
  const void** curveTable = nullptr;
  float weight = 0;
  float wrappedTime = 0;
  double time = 0;
  double lastClockTime = 0;
  int32_t layer = 0;
  float speed = kUnitWeight;
  float effectiveSpeed = kUnitWeight;
  float stopTime = 0;
  float fadeLength = 0;
  float targetWeight = 0;
  uint32_t flags = 0;
  int32_t eventCursor = -1;
  uint32_t dirtyFlags = kClipDirtyBindings | kClipDirtySort;
  int32_t wrapMode = 0;
  int32_t blendMode = kClipBlendModeBlend;
  float weightSpeed = 0;
  float finalSampleTime = 0;
  float savedWeight = 0;
  float rangeStart = 0;
  float rangeEnd = 0;
  ClipAsset* clip = nullptr;
  ClipPlaybackLink clipUsersNode;
  CoreString name;
  CoreString sourceName;
  DynamicArray<MixingTransform> mixingTransforms;  // ascending by transform id

 private:
  void SetCursorState(uint32_t state) { flags = (flags & ~kClipCursorMask) | state; }
  void LinkToClip();
  void UnlinkFromClip();
  void UpdateStopTime();
  bool UpdateFade(float dt);
  bool FinishFadeWhenPassed();
  // False when a handler moved the time (the advance fires nothing more).
  bool FireEvents(float toTime, bool forward, ClipPlayerComponent* player, float cycleBase, double cycleOffset,
                  bool negate);
};
