/*
 * Keeps a clip's tracks, compiled blob and binding table in step and tells whoever uses the clip
 * when they change. An edit of the tracks goes through NotifyCurvesChanged, which drops the blob
 * and bindings, then through NotifyChanged, which tells the users, resets the cached time range
 * and calls the installed hook. Playback records hang on a circular list headed by the clip
 * itself, and they are unlinked before the clip dies. The measures and statistics read the blob as
 * it stands and give zeros without one; GetRuntimeData is what creates it.
 */
#include "animation/clips/clip_asset.h"

#include <cmath>
#include <cstring>

#include "animation/clips/clip_blob_transfer.h"
#include "animation/clips/fixed_controller_names.h"
#include "foundation/reporting/report.h"
#include "objects/core/load_activation_queue.h"
#include "objects/geometry/geometry_types.h"
#include "serialization/layouts/named_field_reader.h"

TypeInfo ClipAsset::typeInfo;

namespace {
ClipChangedHook gClipChangedHook = nullptr;
FixedControllerNameLookup gNameLookup = nullptr;
constexpr int32_t kSampleRateReportLine = 125;
// The speed measure: |v| * ((s * kSpeedScale)^2 + kSpeedBias).
constexpr float kSpeedScale = 0.5f;
constexpr float kSpeedBias = 1.0f;

template <class T>
void SetTags(DynamicArray<T>& array, MemoryTag tag) {
  array.tag = tag;
}
}  // namespace

void SetClipChangedHook(ClipChangedHook hook) { gClipChangedHook = hook; }
ClipChangedHook GetClipChangedHook() { return gClipChangedHook; }
void SetFixedControllerNameLookup(FixedControllerNameLookup lookup) { gNameLookup = lookup; }
// Without an installed lookup the answer is -1, so UsesExtendedControllerNames finds no extended
// name among the float tracks.
int32_t FindFixedControllerNameIndex(uint32_t nameHash) { return gNameLookup != nullptr ? gNameLookup(nameHash) : -1; }

ClipAsset::ClipAsset(MemoryTag memoryTag, int32_t creationMode) : MotionAssetBase(memoryTag, creationMode) {
  // An empty list is the head linked to itself. DetachPlaybackRecords relies on this to end its
  // walk when it comes back to the head.
  playbackStates.previous = &playbackStates;
  playbackStates.next = &playbackStates;
  SetTags(rotationCurves, kMemoryTagClipRecords);
  SetTags(eulerCurves, kMemoryTagClipRecords);
  SetTags(positionCurves, kMemoryTagClipRecords);
  SetTags(scaleCurves, kMemoryTagClipRecords);
  SetTags(floatCurves, kMemoryTagClipRecords);
  SetTags(objectCurves, kMemoryTagClipRecords);
  SetTags(events, kMemoryTagClipRecords);
}

// The hook is called from here with null in place of the clip, whose tracks and blob are already
// gone by then.
ClipAsset::~ClipAsset() {
  ReleaseRuntimeData();
  DestroyArrayElements(events);
  DestroyArrayElements(objectCurves);
  DestroyArrayElements(floatCurves);
  DestroyArrayElements(scaleCurves);
  DestroyArrayElements(positionCurves);
  DestroyArrayElements(eulerCurves);
  DestroyArrayElements(rotationCurves);
  // Records still playing the clip must not keep links into it: they are told and unlinked.
  if (playbackStates.next != nullptr) DetachPlaybackRecords();
  playbackStates.previous = nullptr;
  playbackStates.next = nullptr;
}

// A null name counts as the empty one in the comparison, so clearing an already empty name tells
// nobody.
void ClipAsset::SetName(const char* name) {
  if (std::strcmp(GetName(), name != nullptr ? name : "") == 0) return;
  MotionAssetBase::SetName(name);
  NotifyUsers(kMessageMotionChanged);
}

// The blob lives in the allocator's pages, so every pointer got from GetRuntimeData or GetBlob
// dangles after this call. The cached range is left alone; NotifyCurvesChanged resets it
// afterwards.
void ClipAsset::ReleaseRuntimeData() {
  clipBlob = nullptr;
  clipBlobSize = 0;
  curveBlobAllocator.ReleaseAll();
  bindings.Release();
}

void ClipAsset::NotifyChanged() {
  NotifyUsers(kMessageMotionChanged);
  ResetCachedRange();
  if (gClipChangedHook != nullptr) gClipChangedHook(this, playbackStates);
}

// The release comes first so that neither the users nor the hook can find a blob compiled from the
// former tracks.
void ClipAsset::NotifyCurvesChanged() {
  ReleaseRuntimeData();
  NotifyChanged();
}

void ClipAsset::DetachPlaybackRecords() {
  // The hook runs while the records are still linked, so it can walk them one last time.
  if (gClipChangedHook != nullptr) gClipChangedHook(nullptr, playbackStates);
  ClipPlaybackLink* node = playbackStates.next;
  while (node != nullptr && node != &playbackStates) {
    // The successor is saved before the node's links are cleared, otherwise the walk would end at
    // the first record.
    ClipPlaybackLink* next = node->next;
    node->previous = nullptr;
    node->next = nullptr;
    node = next;
  }
  playbackStates.previous = &playbackStates;
  playbackStates.next = &playbackStates;
}

void ClipAsset::ReleaseLinks() {
  DetachPlaybackRecords();
  // The users must be told before ClearUsers empties the list that the message goes through.
  NotifyUsers(kMessageMotionReleased);
  ClearUsers();
}

void ClipAsset::ClearCurves() {
  ResizeArrayElements(rotationCurves, 0, kMemoryTagClipRecords);
  ResizeArrayElements(eulerCurves, 0, kMemoryTagClipRecords);
  ResizeArrayElements(positionCurves, 0, kMemoryTagClipRecords);
  ResizeArrayElements(scaleCurves, 0, kMemoryTagClipRecords);
  ResizeArrayElements(floatCurves, 0, kMemoryTagClipRecords);
  ResizeArrayElements(objectCurves, 0, kMemoryTagClipRecords);
  // With the blob released too, the next GetRange has only the events to go by, or gives (0, 1)
  // when there are none.
  NotifyCurvesChanged();
}

// Only controller tracks are touched, and each takes one rename at most. A prefix keeps its tail:
// "Root.T.x" becomes "RootPosition.x". The whole names need an exact match, so "LeanWeight" is not
// lengthened again.
void ClipAsset::RenameOldAttributes() {
  struct Rename {
    const char* oldName;
    const char* newName;
  };
  // Old prefixes of the controller's motion channels, then two names replaced whole.
  static constexpr Rename kPrefixes[5] = {{"Root.T", "RootPosition"}, {"Root.Q", "RootRotation"},
                                          {"GoalLH", "LeftHandGoal"}, {"GoalRH", "RightHandGoal"},
                                          {"GoalLF", "LeftFootGoal"}};
  static constexpr Rename kWhole[2] = {{"Lean", "LeanWeight"}, {"Pivot", "PivotWeight"}};
  for (FloatCurveRecord& track : floatCurves) {
    if (track.classId != kClassIdControllerAnimationComponent) continue;
    const char* name = track.attribute.CStr();
    bool renamed = false;
    for (const Rename& rename : kPrefixes) {
      const size_t length = std::strlen(rename.oldName);
      if (std::strncmp(name, rename.oldName, length) != 0) continue;
      // The new text is built apart because name points into track.attribute, which must stay
      // intact until the tail has been appended.
      CoreString replaced(rename.newName);
      replaced.Append(name + length);
      track.attribute = replaced;
      renamed = true;
      break;
    }
    if (renamed) continue;
    for (const Rename& rename : kWhole) {
      if (std::strcmp(name, rename.oldName) == 0) {
        track.attribute = rename.newName;
        break;
      }
    }
  }
}

// This is the span, not the stop time: a range of (0.5, 2) gives 1.5. The call may compute and
// cache the range.
float ClipAsset::GetLength() {
  const std::pair<float, float> range = GetRange();
  return range.second - range.first;
}

float ClipAsset::GetScalarMeasure() { return clipBlob != nullptr ? clipBlob->parameters[0] : 0.0f; }

Float3 ClipAsset::GetVectorMeasure(Float3& out) { return GetReferenceVector(out); }

Float3 ClipAsset::GetReferenceVector(Float3& out) const {
  out = clipBlob != nullptr ? Float3{clipBlob->referenceVector[0], clipBlob->referenceVector[1],
                                     clipBlob->referenceVector[2]}
                            : Float3{0, 0, 0};
  return out;
}

// Tracks carry the attribute's name, which is hashed and looked up, while a binding's
// attributeHash is compared directly as an index. The bindings count only while there is a blob.
bool ClipAsset::UsesExtendedControllerNames() {
  for (const FloatCurveRecord& track : floatCurves) {
    if (track.classId != kClassIdControllerAnimationComponent) continue;
    if (FindFixedControllerNameIndex(ComputeCrc32String(track.attribute.CStr())) > kLastBasicControllerNameIndex) {
      return true;
    }
  }
  if (clipBlob != nullptr) {
    for (const AnimationBindingKey& binding : bindings.curveBindings) {
      if (binding.classId == kClassIdControllerAnimationComponent &&
          binding.attributeHash > uint32_t{kLastBasicControllerNameIndex}) {
        return true;
      }
    }
  }
  return false;
}

// The blob is made once and the same pointer is returned until ReleaseRuntimeData. The binary
// writer comes through here as well, so storing a clip without a blob gives it one.
const ClipBlob* ClipAsset::GetRuntimeData() {
  if (clipBlob != nullptr) return clipBlob;
  curveBlobAllocator.Reserve(MeasureClipBlob(nullptr));
  clipBlob = NewDefaultClipBlob(curveBlobAllocator);
  if (clipBlob != nullptr) clipBlobSize = MeasureClipBlob(clipBlob);
  return clipBlob;
}

// curveOutputs counts single values, not bindings: one position, one rotation and one float
// binding give 3 + 4 + 1 = 8. Object references are sorted out first, whatever their class, and a
// transform binding with another attribute is counted nowhere.
void ClipAsset::GetBindingStatistics(ClipBindingStatistics& out) {
  std::memset(&out, 0, sizeof out);
  out.blobSize = clipBlobSize;
  for (const AnimationBindingKey& binding : bindings.curveBindings) {
    if (binding.isObjectReference != 0) {
      ++out.objectBindings;
      ++out.curveOutputs;
    } else if (binding.classId == kClassIdTransformForBindings) {
      switch (binding.attributeHash) {
        case kTransformChannelPosition:
          ++out.positionBindings;
          out.curveOutputs += 3;
          break;
        case kTransformChannelRotation:
          ++out.rotationBindings;
          out.curveOutputs += 4;
          break;
        case kTransformChannelEuler:
          ++out.eulerBindings;
          out.curveOutputs += 3;
          break;
        case kTransformChannelScale:
          ++out.scaleBindings;
          out.curveOutputs += 3;
          break;
        default:
          break;
      }
    } else if (binding.classId == kClassIdControllerAnimationComponent &&
               binding.handlerKind == kFixedControllerParameterHandler) {
      ++out.controllerParameterBindings;
      ++out.curveOutputs;
    } else {
      // Controller bindings with another handler kind land here too.
      ++out.floatBindings;
      ++out.curveOutputs;
    }
  }
  if (const ClipCurveData* curves = clipBlob != nullptr ? clipBlob->Curves() : nullptr) {
    out.constantCurves = curves->constantCurves.count;
    out.sampledCurves = curves->sampledCurves.curveCount;
    out.streamedCurves = curves->wordStreamCurveCount;
  }
}

void ClipAsset::EnsureQuaternionContinuity() {
  for (QuaternionCurveRecord& track : rotationCurves) track.curve.EnsureContinuity();
  // Only the hook is called: the blob, the cached range and the users are left as they were.
  if (gClipChangedHook != nullptr) gClipChangedHook(this, playbackStates);
}

void ClipAsset::SetSampleRate(float rate) {
  // Written as a negation so that NaN is refused along with zero and negative rates. GetRange
  // divides by the rate to get the length of a frame.
  if (!(rate >= kMinimumClipSampleRate)) {
    ReportFormatted(kReportLog, __FILE__, kSampleRateReportLine, GetObjectId(),
                    "Clip '%s': a sample rate of %g is too low and is ignored", GetName(), static_cast<double>(rate));
    return;
  }
  sampleRate = rate;
}

// Unlike GetLength, this ignores tracks and events and looks at the blob's own times.
float ClipAsset::GetBlobDuration() const {
  return clipBlob != nullptr ? clipBlob->stopTime - clipBlob->startTime : 0.0f;
}
float ClipAsset::GetBlobParameter3() const { return clipBlob != nullptr ? clipBlob->parameters[3] : 0.0f; }
bool ClipAsset::GetBlobFlag1() const { return clipBlob != nullptr && clipBlob->flags[1] != 0; }

float ClipAsset::GetSpeedMeasure() {
  Float3 v;
  GetVectorMeasure(v);
  const float s = GetScalarMeasure();
  // Squaring in double keeps large components from overflowing: 1e20 squared does not fit a float.
  const float length = static_cast<float>(std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
                                                    static_cast<double>(v.z) * v.z));
  const float scaled = s * kSpeedScale;
  // With v = (3, 0, 4) and s = 1 the length is 5, scaled is 0.5, and the result is 5 * (0.25 + 1)
  // = 6.25.
  return length * (scaled * scaled + kSpeedBias);
}

// The former contents of out are dropped and the clip lists just itself; on failure out is left
// empty.
bool ClipAsset::CollectClips(DynamicArray<GlobalObjectId>& out) const {
  out.size = 0;
  if (out.data == nullptr) out.tag = kMemoryTagClipLinks;
  if (out.PushBack(GetObjectId()) != nullptr) return true;
  ENGINE_REPORT(kReportMemoryError, "Could not list clip '%s'", GetName());
  return false;
}

// Nothing the fields refer to is freed, they are simply overwritten.
void ClearClipCurveData(ClipCurveData& curves) { std::memset(static_cast<void*>(&curves), 0, sizeof curves); }

void RegisterClipFieldRenames() {
  // The last argument is the name the transfer code asks for today.
  RegisterFieldRename("ClipAsset", "compressedRotations", "compressedRotationCurves");
  RegisterFieldRename("ClipAsset", "localBounds", "bounds");
}

void RegisterClipAssetClasses() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized()) return;
  AppendControllerMessages();
  RegisterMotionAssetBaseClass();
  // A repeated call stops here, so the class is registered once. The base class goes first because
  // the registration names it as parent.
  if (FindTypeById(kClassIdClipAsset) != nullptr) return;
  TypeRegistration registration =
      MakeTypeRegistration<ClipAsset>(kClassIdClipAsset, "ClipAsset", &MotionAssetBase::typeInfo, &ClipAsset::typeInfo);
  registration.initializeClass = &RegisterClipFieldRenames;
  RegisterType(registration);
}
