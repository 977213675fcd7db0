// Run-time editing of a clip's tracks: one float curve set or removed by the property it animates,
// and the tracks of a time span copied into another clip.
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_asset.h"
#include "curves/curve_conversions.h"
#include "foundation/reporting/report.h"

namespace {

// The report lines of the rejected edits, per track kind.
constexpr int32_t kNotLegacyLine = 1032;
constexpr int32_t kNoClassLine = 1048;
// Position tracks accept this one class, while the other three track kinds accept whatever
// IsTransformClassId does.
constexpr int32_t kPositionClassId = 4;

enum class TrackKind { kRotation, kEuler, kPosition, kScale, kFloat };

// One row for each track kind that is found by path. The two names are prefixes an attribute may
// start with, and a letter's place in components is its component number. The two line values go
// to the reports as their line number.
struct TrackRule {
  TrackKind kind;
  const char* storedName;
  const char* scriptName;
  const char* components;  // the letters of the components, in order
  const char* what;        // for the reports
  int32_t badLetterLine;
  int32_t badRemovalLine;
};
// Tested in this order; the first whose class test passes and whose name begins the attribute wins.
constexpr TrackRule kTrackRules[] = {
    {TrackKind::kRotation, kRotationName, kRotationScriptName, "xyzw", "rotation", 1106, 1079},
    {TrackKind::kEuler, kEulerName, kEulerScriptName, "xyz", "Euler-angle", 1158, 1134},
    {TrackKind::kPosition, kPositionName, kPositionScriptName, "xyz", "position", 1211, 1187},
    {TrackKind::kScale, kScaleName, kScaleScriptName, "xyz", "scale", 1264, 1240},
};

// The length test comes first so that memcmp stays within the text.
bool BeginsWith(const CoreString& text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  return text.Size() >= length && std::memcmp(text.CStr(), prefix, length) == 0;
}

// Null sends the attribute to the float curves. Class and name must both fit, so a matching name
// on an unrelated class is treated as a float curve. Testing a prefix lets one rule cover the bare
// track name and the name with a component suffix.
const TrackRule* FindTrackRule(int32_t classId, const CoreString& attribute) {
  for (const TrackRule& rule : kTrackRules) {
    const bool classMatches =
        rule.kind == TrackKind::kPosition ? classId == kPositionClassId : IsTransformClassId(classId);
    if (classMatches && (BeginsWith(attribute, rule.storedName) || BeginsWith(attribute, rule.scriptName))) {
      return &rule;
    }
  }
  return nullptr;
}

// The component of the attribute's last letter, -1 when it names none of the rule's.
int32_t ComponentOf(const TrackRule& rule, const CoreString& attribute) {
  if (attribute.Size() == 0) return -1;
  const char letter = attribute[attribute.Size() - 1];
  // strchr also finds the terminator, hence the test for a zero letter. With "xyz", a final z
  // gives 2 and a final w gives -1.
  const char* found = std::strchr(rule.components, letter);
  return letter != '\0' && found != nullptr ? static_cast<int32_t>(found - rule.components) : -1;
}

// Removes the record at index; the later records move up (records move bytewise, as the array's
// growth moves them).
template <class Record>
void EraseRecord(DynamicArray<Record>& records, size_t index) {
  // Requires index < size, or the byte count below wraps. The destructor runs before the record's
  // bytes are overwritten, and the slot left over at the end is not destroyed, since its record
  // now lives one place lower. Erasing index 1 of 5 moves 5 - 1 - 1 = 3 records.
  records.data[index].~Record();
  std::memmove(static_cast<void*>(records.data + index), static_cast<const void*>(records.data + index + 1),
               (records.size - index - 1) * sizeof(Record));
  --records.size;
}

template <class Record>
Record* FindByPath(DynamicArray<Record>& records, const CoreString& path, size_t* index = nullptr) {
  for (size_t i = 0; i < records.size; ++i) {
    if (records.data[i].path == path) {
      if (index != nullptr) *index = i;
      return &records.data[i];
    }
  }
  return nullptr;
}

// The returned pointer leads into the array's own storage, so it lasts only until the array next
// grows or loses a record.
template <class Record>
Record* FindOrAppend(DynamicArray<Record>& records, const CoreString& path) {
  if (Record* found = FindByPath(records, path)) return found;
  Record fresh;
  fresh.path = path;
  Record* added = records.PushBack(fresh);
  if (added == nullptr) ENGINE_REPORT(kReportMemoryError, "Could not add a track for '%s'", path.CStr());
  return added;
}

// The component curve merged into the path's track (a new, empty track when there is none).
template <class Record, class Value>
bool MergeIntoTrack(DynamicArray<Record>& records, const CoreString& path, int32_t component,
                    const AnimationCurve& curve, const Value& defaults) {
  // One call merges one component, so a full position track takes three calls, for components 0, 1
  // and 2, which meet in the same record. A negative component merges nothing.
  Record* record = FindOrAppend(records, path);
  if (record == nullptr) return false;
  if (component >= 0) decltype(record->curve)::MergeComponent(curve, component, record->curve, defaults);
  return true;
}

// Drops all components of the path's track at once; false means that there was no such track.
template <class Record>
bool RemoveTrack(DynamicArray<Record>& records, const CoreString& path) {
  size_t index = 0;
  if (FindByPath(records, path, &index) == nullptr) return false;
  EraseRecord(records, index);
  return true;
}

// The cut of one track list; records whose span holds no curve are left out.
template <class Record>
void CopyTracksInRange(const DynamicArray<Record>& from, DynamicArray<Record>& to, float start, float stop,
                       float loopTime, bool addLoopFrame) {
  using Curve = decltype(Record::curve);
  // Copies are appended without a look at the paths already in the destination, whose own tracks
  // stay.
  for (const Record& source : from) {
    Record record;
    if (!Curve::ExtractRange(source.curve, record.curve, start, stop)) continue;
    record.path = source.path;
    record.bindingHash = source.bindingHash;
    record.curve.SetPreWrapMode(1);
    record.curve.SetPostWrapMode(1);
    record.curve.auxMode = source.curve.auxMode;
    // Float records carry these three fields as part of their identity; the other track kinds are
    // told apart by path alone.
    if constexpr (requires { record.attribute; }) {
      record.attribute = source.attribute;
      record.classId = source.classId;
      record.script = source.script;
    }
    // Comes after the cut, because it closes the extracted curve, not the source's.
    if (addLoopFrame) {
      Curve::CloseLoop(record.curve, loopTime);
      if constexpr (std::is_same_v<Curve, QuaternionCurve>) record.curve.MatchLastKey();
    }
    // Ends this list only: tracks copied so far stay, and the caller goes on with its next list.
    if (to.PushBack(record) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not copy the track of '%s'", source.path.CStr());
      return;
    }
  }
}

}  // namespace

// An edit goes one of two ways: an attribute that fits a track rule changes the track found by
// path, and any other changes a float curve. A null curve means removal in both.
void ClipAsset::SetCurve(const CoreString& path, int32_t classId, GlobalObjectId script, const CoreString& attribute,
                         const AnimationCurve* curve, bool notify) {
  if (!IsLegacy()) {
    ReportFormatted(kReportError, __FILE__, kNotLegacyLine, GetObjectId(),
                    "Clip '%s' is not a legacy clip: its curves cannot be edited at run time (attribute '%s')",
                    GetName(), attribute.CStr());
    return;
  }
  // The script binding passes -1 for a type the engine does not know.
  if (classId == -1) {
    ReportFormatted(kReportError, __FILE__, kNoClassLine, GetObjectId(),
                    "Clip '%s': the curve of attribute '%s' names no component class", GetName(), attribute.CStr());
    return;
  }
  bool alwaysNotify = false;
  if (const TrackRule* rule = FindTrackRule(classId, attribute)) {
    if (curve != nullptr) {
      const int32_t component = ComponentOf(*rule, attribute);
      if (component < 0) {
        ReportFormatted(kReportError, __FILE__, rule->badLetterLine, GetObjectId(),
                        "Clip '%s': attribute '%s' does not end in a %s component letter", GetName(),
                        attribute.CStr(), rule->what);
      }
      bool stored = false;
      switch (rule->kind) {
        case TrackKind::kRotation:
          stored = MergeIntoTrack(rotationCurves, path, component, *curve, Quat{0, 0, 0, 0});
          break;
        case TrackKind::kEuler:
          stored = MergeIntoTrack(eulerCurves, path, component, *curve, kClipDefaultVectorA);
          break;
        case TrackKind::kPosition:
          stored = MergeIntoTrack(positionCurves, path, component, *curve, kClipDefaultVectorA);
          break;
        // Only scale is left here, since the rule table has no row of a further kind.
        default:
          stored = MergeIntoTrack(scaleCurves, path, component, *curve, kClipDefaultVectorB);
          break;
      }
      // MergeIntoTrack fails only when memory runs out, which has been reported by then.
      if (!stored) return;
    } else {
      // The rule matched on a prefix, but removal takes the whole track, so the attribute has to
      // equal one of the two names; with a component suffix it is refused.
      if (!(attribute == rule->storedName) && !(attribute == rule->scriptName)) {
        ReportFormatted(kReportError, __FILE__, rule->badRemovalLine, GetObjectId(),
                        "Clip '%s': a %s track is removed by its name alone, not by attribute '%s'", GetName(),
                        rule->what, attribute.CStr());
        return;
      }
      bool removed = false;
      switch (rule->kind) {
        case TrackKind::kRotation:
          removed = RemoveTrack(rotationCurves, path);
          break;
        case TrackKind::kEuler:
          removed = RemoveTrack(eulerCurves, path);
          // Euler removal notifies even when notify is false, but only if a track was removed,
          // because the return below comes first.
          alwaysNotify = true;
          break;
        case TrackKind::kPosition:
          removed = RemoveTrack(positionCurves, path);
          break;
        default:
          removed = RemoveTrack(scaleCurves, path);
          break;
      }
      if (!removed) return;
    }
  } else {
    size_t index = 0;
    FloatCurveRecord* record = nullptr;
    // All four parts identify a float curve, so two scripts on the same path can each animate an
    // attribute of the same name.
    for (size_t i = 0; i < floatCurves.size && record == nullptr; ++i) {
      FloatCurveRecord& candidate = floatCurves.data[i];
      if (candidate.classId == classId && candidate.path == path && candidate.attribute == attribute &&
          candidate.script == script) {
        record = &candidate;
        index = i;
      }
    }
    if (curve != nullptr) {
      if (record == nullptr) {
        FloatCurveRecord fresh;
        fresh.path = path;
        fresh.attribute = attribute;
        fresh.classId = classId;
        fresh.script = script;
        record = floatCurves.PushBack(fresh);
        if (record == nullptr) {
          ENGINE_REPORT(kReportMemoryError, "Could not add the curve of '%s'", attribute.CStr());
          return;
        }
      }
      // Replaces the whole curve, unlike the tracks above, where a single component is merged in.
      record->curve = *curve;
    } else {
      if (record == nullptr) return;
      EraseRecord(floatCurves, index);
    }
  }
  // Removals that found nothing and failed allocations have returned by now, so neither notifies.
  if (notify || alwaysNotify) NotifyCurvesChanged();
}

void ClipAsset::CopyCurvesInRange(const ClipAsset& source, ClipAsset& destination, float start, float stop,
                                  bool addLoopFrame) {
  // Callers may give the bounds in either order; the cut and the length below need start <= stop.
  if (start > stop) std::swap(start, stop);
  // The span's length plus one frame of the source: from 1 s to 3 s at 30 samples per second it is
  // 2 + 1/30, about 2.033 s. It matters only when addLoopFrame is set.
  const float loopTime = (stop - start) + 1.0f / source.sampleRate;
  CopyTracksInRange(source.rotationCurves, destination.rotationCurves, start, stop, loopTime, addLoopFrame);
  CopyTracksInRange(source.eulerCurves, destination.eulerCurves, start, stop, loopTime, addLoopFrame);
  CopyTracksInRange(source.positionCurves, destination.positionCurves, start, stop, loopTime, addLoopFrame);
  CopyTracksInRange(source.scaleCurves, destination.scaleCurves, start, stop, loopTime, addLoopFrame);
  CopyTracksInRange(source.floatCurves, destination.floatCurves, start, stop, loopTime, addLoopFrame);
}
