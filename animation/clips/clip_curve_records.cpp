/*
 * Moves a clip's track records between their forms: deep copies of object-reference tracks, and
 * rotation tracks packed into compressed curves and back. The strings at the top name the record
 * types for the transfer code. Both rotation conversions size the output array first and then work
 * index by index, so record i always matches compressed curve i. Callers must check the result,
 * because failure leaves the two outputs in different states.
 */
#include "animation/clips/clip_curve_records.h"

#include "animation/clips/clip_event.h"

#include "foundation/reporting/report.h"

const char* const QuaternionCurveRecord::kTransferTypeName = "QuaternionCurveRecord";
const char* const Vector3CurveRecord::kTransferTypeName = "Vector3CurveRecord";
const char* const FloatCurveRecord::kTransferTypeName = "FloatCurveRecord";
const char* const ObjectKey::kTransferTypeName = "ObjectKey";
const char* const ObjectCurveRecord::kTransferTypeName = "ObjectCurveRecord";
const char* const ClipCurveBindingTable::kTransferTypeName = "ClipCurveBindingTable";
const char* const ClipEvent::kTransferTypeName = "ClipEvent";

namespace {
// Copies the keys of source into keys; a failed copy leaves keys empty (reported).
void CopyObjectKeys(DynamicArray<ObjectKey>& keys, const DynamicArray<ObjectKey>& source) {
  keys.size = 0;
  if (!keys.ReserveElements(source.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy %zu object keys", source.size);
    return;
  }
  for (const ObjectKey& key : source) keys.PushBack(key);
}
}  // namespace

ObjectCurveRecord::ObjectCurveRecord(const ObjectCurveRecord& other)
    : path(other.path), attribute(other.attribute), classId(other.classId), script(other.script) {
  // The default constructor, which sets the tag, does not run for a copy, so the tag is taken over
  // before any key storage is reserved.
  keys.tag = other.keys.tag;
  CopyObjectKeys(keys, other.keys);
}

ObjectCurveRecord& ObjectCurveRecord::operator=(const ObjectCurveRecord& other) {
  // CopyObjectKeys sets the target's size to 0 before reading the source, so assigning a record to
  // itself would lose its keys.
  if (this == &other) return *this;
  path = other.path;
  attribute = other.attribute;
  classId = other.classId;
  script = other.script;
  CopyObjectKeys(keys, other.keys);
  return *this;
}

void ClipCurveBindingTable::Release() {
  DestroyArrayElements(curveBindings);
  DestroyArrayElements(objectReferences);
}

bool CompressRotationTracks(const DynamicArray<QuaternionCurveRecord>& tracks,
                            DynamicArray<CompressedQuaternionCurve>& out, const char* clipName) {
  if (!ResizeArrayElements(out, tracks.size, kMemoryTagDefault)) {
    ENGINE_REPORT(kReportMemoryError, "Could not compress the %zu rotation tracks of clip '%s'", tracks.size,
                  clipName);
    return false;
  }
  bool early = false;
  for (size_t i = 0; i < tracks.size; ++i) {
    const QuaternionCurve& curve = tracks.data[i].curve;
    // Failure at track 2 of 5 leaves out with five elements, of which just the first two were
    // compressed.
    if (!CompressQuaternionCurve(out.data[i], curve, tracks.data[i].path.CStr())) return false;
    // The size test guards data[0]. A first key at -150000 sets the flag; one at exactly -100000
    // does not.
    if (curve.keys.size != 0 && curve.keys.data[0].time < kCompressionTimeLimit) early = true;
  }
  if (early) {
    ENGINE_REPORT(kReportLog, "Clip '%s' has rotation keys before %g s; their times lose precision when compressed",
                  clipName, static_cast<double>(kCompressionTimeLimit));
  }
  return true;
}

bool DecompressRotationTracks(const DynamicArray<CompressedQuaternionCurve>& compressed,
                              DynamicArray<QuaternionCurveRecord>& tracks) {
  if (!ResizeArrayElements(tracks, compressed.size, kMemoryTagClipRecords)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu rotation tracks", compressed.size);
    return false;
  }
  for (size_t i = 0; i < compressed.size; ++i) {
    QuaternionCurveRecord& track = tracks.data[i];
    if (!DecompressQuaternionCurve(compressed.data[i], track.curve, track.path)) {
      // Emptying the array keeps half-rebuilt tracks from the caller.
      ResizeArrayElements(tracks, 0, kMemoryTagClipRecords);
      return false;
    }
    track.curve.InvalidateCache();
  }
  return true;
}
