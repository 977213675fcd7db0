// ClipAsset (class 74): one recorded motion. It holds keyframe tracks grouped by what they drive
// (rotation, Euler-angle, position and scale tracks of transforms, float and object-reference
// properties of components), time-sorted events, the sample rate, wrap mode and local bounds, the
// compiled runtime blob in its own page allocator and the binding table that says which curve of
// the blob drives which property. Legacy clips are played from the tracks, the others from the blob.
#pragma once

#include <cstdint>
#include <utility>

#include "animation/clips/clip_blob.h"
#include "animation/clips/clip_curve_records.h"
#include "animation/clips/clip_event.h"
#include "animation/clips/motion_asset_base.h"
#include "animation/clips/page_allocator.h"
#include "animation/clips/transform_property_names.h"
#include "foundation/math/small_value_types.h"

constexpr ClassId kClassIdClipAsset = 74;
constexpr int16_t kClipAssetVersion = 6;
constexpr uint32_t kClipBlobBlockSize = 4096;
constexpr float kDefaultClipSampleRate = 60.0f;
// The length of a clip with nothing that has a time.
constexpr float kDefaultClipLength = 1.0f;
// Sample rates below this are refused.
constexpr float kMinimumClipSampleRate = 0.0001f;
// A change of the event list notifies the users only when the stop time moved more than this.
constexpr float kClipEventRangeTolerance = 0.0001f;
// The clip wrap mode that repeats the clip.
constexpr int32_t kClipWrapModeLoop = 2;
// The stored form leaves the compressed rotation tracks out under this archive flag.
constexpr ArchiveFlags kArchiveOmitCompressedTracks = kArchiveOmitEmptyOptional;

// A node of the list of playback records that play a clip; the records embed it.
struct ClipPlaybackLink {
  ClipPlaybackLink* previous = nullptr;
  ClipPlaybackLink* next = nullptr;
};

class ClipAsset;
class Component;
// Called with (the clip, or null when it drops its links; the clip's playback list) whenever a clip
// changes; installed by the clip player.
using ClipChangedHook = void (*)(ClipAsset* clip, ClipPlaybackLink& playbackStates);
void SetClipChangedHook(ClipChangedHook hook);
ClipChangedHook GetClipChangedHook();

// Counts of a clip's bindings, for statistics.
struct ClipBindingStatistics {
  uint32_t blobSize;
  uint32_t positionBindings;
  uint32_t rotationBindings;
  uint32_t eulerBindings;
  uint32_t scaleBindings;
  uint32_t controllerParameterBindings;
  uint32_t floatBindings;
  uint32_t objectBindings;
  uint32_t curveOutputs;
  uint32_t constantCurves;
  uint32_t sampledCurves;
  uint32_t streamedCurves;
};

// The local bounds of a clip nobody measured yet, and the default scripts read from a clip player.
inline constexpr AABB kClipDefaultBounds{kClipDefaultVectorA, kClipDefaultVectorA};

class ClipAsset : public MotionAssetBase {
 public:
  static constexpr int16_t kTransferVersion = kClipAssetVersion;

  ClipAsset(MemoryTag memoryTag, int32_t creationMode);
  ~ClipAsset() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // A rename notifies the users; the same name again does nothing.
  void SetName(const char* name) override;

  // The motion queries.
  float GetLength() override;
  float GetScalarMeasure() override;
  Float3 GetVectorMeasure(Float3& out) override;
  bool UsesExtendedControllerNames() override;
  bool IsLooping() override { return wrapMode == kClipWrapModeLoop; }
  bool IsLegacy() const override { return legacy != 0; }

  // (start, stop), computed when not cached: the blob's times for a compiled non-legacy clip, widened
  // by every track, object key (plus one frame) and finite event time; (0, default length) without
  // any.
  std::pair<float, float> GetRange();
  float GetStopTime() { return GetRange().second; }
  void ResetCachedRange() { cachedRange = {kCurveStepMarker, -kCurveStepMarker}; }

  // The event list, sorted by time (equal times in the given order); the users are told only when the
  // stop time moved.
  void SetEvents(const ClipEvent* events, size_t count);
  // Inserts before the first event not earlier than event.
  void AddEvent(const ClipEvent& event);
  // Calls visit(event, time) for each event passed when playback moves from from to to, loops of a
  // looping clip unrolled (time is the event's time in the span's loop). Forward unless noForward,
  // backward whenever from > to.
  template <class Visit>
  void WalkEventsInRange(float from, float to, bool noForward, Visit visit);
  // Dispatches the events passed from from to to to the scripts of the receiver's entity.
  void FireClipEventsInRange(float from, float to, Component* receiver, const void* stateInfo, const void* clipInfo,
                             bool noForward);

  // Empties every track list (the events stay) and runs NotifyCurvesChanged.
  void ClearCurves();
  // The compiled data goes, the users are told, the range is reset and the hook called.
  void NotifyCurvesChanged();
  // The blob, its allocator's blocks and the binding arrays are freed.
  void ReleaseRuntimeData();
  // The users are told, the range reset and the hook called.
  void NotifyChanged();
  // The playback records are detached, the users told of the release and unlinked.
  // entry point for the asset layer when a clip drops its run-time links; nothing in game calls it.
  void ReleaseLinks();
  // The old attribute names of controller float tracks become the current ones.
  void RenameOldAttributes();

  // The compiled blob, made when missing: a default one (null only when memory runs out).
  const ClipBlob* GetRuntimeData();
  void GetBindingStatistics(ClipBindingStatistics& out);
  // Puts each rotation key on the side of its predecessor, then calls the clip-changed hook.
  // entry point for scripts' clip editing (no binding row in game's tables): nothing in game calls it.
  void EnsureQuaternionContinuity();
  // Run-time editing of legacy clips (clip_curve_editing.cpp). Sets (curve given) or removes (null)
  // the curve of one property: transform attributes (kRotationName and the others, with a component
  // letter when setting) go to the transform tracks, merged into that component; every other one to
  // the float tracks. A rejected call is reported as an error and changes nothing.
  void SetCurve(const CoreString& path, int32_t classId, GlobalObjectId script, const CoreString& attribute,
                const AnimationCurve* curve, bool notify);
  // Appends to destination the transform and float tracks of source cut to [start, stop] (either
  // order), shifted to start at 0; with addLoopFrame each ends one frame later on its first value.
  static void CopyCurvesInRange(const ClipAsset& source, ClipAsset& destination, float start, float stop,
                                bool addLoopFrame);
  void SetSampleRate(float rate);
  void SetLegacy(bool value) { legacy = value ? 1 : 0; }
  float GetBlobDuration() const;
  // entry point for tests' checks: the clip blob's parameter 3 as read; game has no reader.
  float GetBlobParameter3() const;
  // entry point for tests' checks: the clip blob's flag 1 as read; game has no reader.
  bool GetBlobFlag1() const;
  float GetSpeedMeasure();
  Float3 GetReferenceVector(Float3& out) const;
  bool CollectClips(DynamicArray<GlobalObjectId>& out) const;

  PageAllocator& GetBlobAllocator() { return curveBlobAllocator; }
  ClipBlob* GetBlob() const { return clipBlob; }
  uint32_t GetBlobSize() const { return clipBlobSize; }
  ClipPlaybackLink& GetPlaybackStates() { return playbackStates; }
  std::pair<float, float> GetCachedRange() const { return cachedRange; }

  static TypeInfo typeInfo;

  PageAllocator curveBlobAllocator{kClipBlobBlockSize};
  ClipPlaybackLink playbackStates;
  float sampleRate = kDefaultClipSampleRate;
  uint8_t compressed = 0;
  uint8_t auxiliaryFlag = 1;
  int32_t wrapMode = 0;
  DynamicArray<QuaternionCurveRecord> rotationCurves;
  DynamicArray<Vector3CurveRecord> eulerCurves;
  DynamicArray<Vector3CurveRecord> positionCurves;
  DynamicArray<Vector3CurveRecord> scaleCurves;
  DynamicArray<FloatCurveRecord> floatCurves;
  DynamicArray<ObjectCurveRecord> objectCurves;
  DynamicArray<ClipEvent> events;
  uint8_t legacy = 0;
  ClipBlob* clipBlob = nullptr;
  uint32_t clipBlobSize = 0;
  ClipCurveBindingTable bindings;
  std::pair<float, float> cachedRange{kCurveStepMarker, -kCurveStepMarker};
  AABB bounds = kClipDefaultBounds;

 private:
  template <class Archive>
  void TransferRotationTracks(Archive& archive);
  template <class Archive>
  void TransferBlob(Archive& archive);
  // The changed hook is called with null and every playback record unlinked.
  void DetachPlaybackRecords();
  // After a change of the events: the users told when the stop time moved from oldStop.
  void FinishEventChange(float oldStop);
};

template <class Visit>
void ClipAsset::WalkEventsInRange(float from, float to, bool noForward, Visit visit) {
  if (from == to || events.size == 0) return;
  const bool forward = to > from;
  if (forward && noForward) return;
  const float length = GetLength();
  const float far = forward ? to : from;
  int64_t loops = 1;
  if (far > length && length > 0 && IsLooping()) {
    const double count = static_cast<double>(far) / static_cast<double>(length);
    loops = count < 1e6 ? static_cast<int64_t>(count) + 1 : 1000000;  // a bounded walk for huge spans
  }
  for (int64_t i = 0; i < loops; ++i) {
    const double offset = static_cast<double>(i) * static_cast<double>(length);
    if (forward) {
      for (size_t e = 0; e < events.size; ++e) {
        const float t = static_cast<float>(static_cast<double>(events.data[e].time) + offset);
        if (t > to) break;
        if (from < t) visit(events.data[e], t);
      }
    } else {
      for (size_t e = events.size; e-- > 0;) {
        const float t = static_cast<float>(static_cast<double>(events.data[e].time) - offset);
        if (t < from && t >= to) visit(events.data[e], t);
        if (t <= to) break;
      }
    }
  }
}

// Registers ClipAsset and MotionAssetBase with the type registry and the clip's field renames.
void RegisterClipAssetClasses();
// The field renames of the clip's stored form.
void RegisterClipFieldRenames();
// Every field of curves becomes zero.
void ClearClipCurveData(ClipCurveData& curves);
