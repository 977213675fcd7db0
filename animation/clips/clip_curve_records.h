// The track records of a clip: each pairs one curve with the address of what it drives (the path of
// a transform below the animated root, and for component properties an attribute name, a class id
// and the script asset of a script component), with one stored form per archive kind. The clip's
// binding table says which compiled curve drives which property. Strings are stored as a length,
// the characters and zero bytes up to a multiple of 4; object references as 12 bytes.
#pragma once

#include <cstdint>

#include "animation/clips/quaternion_curve_compression.h"
#include "curves/keyframe_curve.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/animation/animation_binding.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

// The arrays of a clip's records and the arrays its bindings keep.
constexpr MemoryTag kMemoryTagClipRecords = 25;
constexpr MemoryTag kMemoryTagClipLinks = 68;

// The field names every record shares.
inline constexpr char kClipPathFieldName[] = "path";
inline constexpr char kClipAttributeFieldName[] = "attribute";
inline constexpr char kClipClassIdFieldName[] = "classId";
inline constexpr char kClipScriptFieldName[] = "script";
inline constexpr char kClipCurveFieldName[] = "curve";

// A string field followed by the alignment every record string carries.
template <class Archive>
void TransferAlignedString(CoreString& text, const char* fieldName, Archive& archive) {
  archive.Transfer(text, fieldName);
  archive.Align();
}

// A rotation track of a transform.
struct QuaternionCurveRecord {
  CoreString path;
  QuaternionCurve curve;
  uint32_t bindingHash = 0;  // computed by the player on first use; not stored

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(curve, kClipCurveFieldName);
    TransferAlignedString(path, kClipPathFieldName, archive);
  }
};

// A position, scale or Euler-angle track of a transform; the curve's aux mode is the rotation order
// of Euler tracks.
struct Vector3CurveRecord {
  CoreString path;
  Vector3Curve curve;
  uint32_t bindingHash = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(curve, kClipCurveFieldName);
    TransferAlignedString(path, kClipPathFieldName, archive);
  }
};

// A float property of a component.
struct FloatCurveRecord {
  CoreString path;
  CoreString attribute;
  int32_t classId = 0;
  GlobalObjectId script = 0;  // the script asset of a script component's property
  AnimationCurve curve;
  uint32_t bindingHash = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(curve, kClipCurveFieldName);
    TransferAlignedString(attribute, kClipAttributeFieldName, archive);
    TransferAlignedString(path, kClipPathFieldName, archive);
    archive.Transfer(classId, kClipClassIdFieldName);
    archive.TransferReference(script, kClipScriptFieldName);
  }
};

struct ObjectKey {
  float time;
  GlobalObjectId value;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(time, "time");
    archive.TransferReference(value, "value");
  }
};

// An object-reference property of a component: keys ascending by time.
struct ObjectCurveRecord {
  ObjectCurveRecord() { keys.tag = kMemoryTagClipLinks; }
  ObjectCurveRecord(const ObjectCurveRecord& other);
  ObjectCurveRecord& operator=(const ObjectCurveRecord& other);
  ~ObjectCurveRecord() { DestroyArrayElements(keys); }

  CoreString path;
  CoreString attribute;
  int32_t classId = 0;
  GlobalObjectId script = 0;
  DynamicArray<ObjectKey> keys;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(keys, "keys", archive);
    TransferAlignedString(attribute, kClipAttributeFieldName, archive);
    TransferAlignedString(path, kClipPathFieldName, archive);
    archive.Transfer(classId, kClipClassIdFieldName);
    archive.TransferReference(script, kClipScriptFieldName);
  }
};

// The stored form of one curve binding (AnimationBindingKey, its third member the script asset):
// 24 bytes, path hash, attribute hash, script reference, class id (2 bytes), handler, object flag.
struct CurveBindingElement {
  static const char* TypeName() { return "CurveBinding"; }
  static constexpr uint32_t kMinimumStoredSize = 24;
  static constexpr int32_t kFixedStoredSize = -1;
  static constexpr bool kBlockCopy = false;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Fields(AnimationBindingKey& key, Archive& archive) {
    archive.Transfer(key.pathHash, "pathHash");
    archive.Transfer(key.attributeHash, "attributeHash");
    archive.TransferReference(key.script, kClipScriptFieldName);
    archive.Transfer(key.classId, kClipClassIdFieldName);
    archive.Transfer(key.handlerKind, "handlerIndex");
    archive.Transfer(key.isObjectReference, "isObjectCurve");
  }
  template <class Archive>
  static void Binary(AnimationBindingKey& key, Archive& archive) {
    Fields(key, archive);
  }
  static void DescribeContents(AnimationBindingKey& key, LayoutTreeBuilder& builder) { Fields(key, builder); }
  static void ReadNamedContents(AnimationBindingKey& key, NamedFieldReader& reader) { Fields(key, reader); }
  static void Remap(AnimationBindingKey& key, ReferenceRemapper& remapper) { remapper.RemapReference(key.script); }
};

// Which compiled curve of the clip drives which property, and the objects its object curves set.
struct ClipCurveBindingTable {
  ClipCurveBindingTable() {
    curveBindings.tag = kMemoryTagClipLinks;
    objectReferences.tag = kMemoryTagClipLinks;
  }
  ~ClipCurveBindingTable() { Release(); }
  ClipCurveBindingTable(const ClipCurveBindingTable&) = delete;
  ClipCurveBindingTable& operator=(const ClipCurveBindingTable&) = delete;

  // Frees both arrays (an array that does not own its buffer keeps it) and empties them.
  void Release();

  DynamicArray<AnimationBindingKey> curveBindings;
  DynamicArray<GlobalObjectId> objectReferences;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField<AnimationBindingKey, CurveBindingElement>(curveBindings, "curveBindings", archive);
    TransferReferenceArrayField(objectReferences, "objectReferences", archive);
  }
};

// The compressed rotation tracks of records: one compressed record per rotation record, in order.
// Tracks whose first key lies before kCompressionTimeLimit are compressed all the same; one log line
// per call names the clip. False when memory runs out (reported).
constexpr float kCompressionTimeLimit = -100000.0f;
bool CompressRotationTracks(const DynamicArray<QuaternionCurveRecord>& tracks,
                            DynamicArray<CompressedQuaternionCurve>& out, const char* clipName);
// The reverse, into tracks sized to the compressed count. False (reported, tracks emptied) when a
// record cannot be rebuilt.
bool DecompressRotationTracks(const DynamicArray<CompressedQuaternionCurve>& compressed,
                              DynamicArray<QuaternionCurveRecord>& tracks);
