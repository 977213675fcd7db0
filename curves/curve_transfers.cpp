// The stored form of the three curve types, for every archive kind: the key count, the keys (each
// as its fields, every component a 4-byte float), then the pre-wrap, post-wrap and aux mode words,
// without padding. The native binary reader takes the keys in one block read; the swapped one
// reverses each word. In layout trees the curve and each key record have version 2.
#include "curves/keyframe_curve.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

constexpr const char* kCurveKeysFieldName = "keys";
constexpr const char* kCurvePreWrapModeFieldName = "preWrapMode";
constexpr const char* kCurvePostWrapModeFieldName = "postWrapMode";
constexpr const char* kCurveAuxModeFieldName = "auxMode";
constexpr const char* kKeyTimeFieldName = "time";
constexpr const char* kKeyValueFieldName = "value";
constexpr const char* kKeyInSlopeFieldName = "inSlope";
constexpr const char* kKeyOutSlopeFieldName = "outSlope";
// Shared by the layout builder and the named reader, so that the described and the expected
// version of a key record cannot drift apart.
constexpr int16_t kCurveKeyVersion = 2;

// The order of the calls is the stored order. Binary archives carry no names to match, so swapping
// two lines would load existing data into the wrong members.
template <class Archive>
void TransferKeyFields(CurveKey& key, Archive& archive) {
  archive.Transfer(key.time, kKeyTimeFieldName);
  archive.Transfer(key.value, kKeyValueFieldName);
  archive.Transfer(key.inSlope, kKeyInSlopeFieldName);
  archive.Transfer(key.outSlope, kKeyOutSlopeFieldName);
}
template <class Archive>
void TransferKeyFields(Vector3CurveKey& key, Archive& archive) {
  archive.Transfer(key.time, kKeyTimeFieldName);
  // Starts at x and takes three consecutive floats, so Float3 must hold its components back to
  // back.
  TransferFloatWords(&key.value.x, 3, kKeyValueFieldName, kTypeNameFloat3, archive);
  TransferFloatWords(&key.inSlope.x, 3, kKeyInSlopeFieldName, kTypeNameFloat3, archive);
  TransferFloatWords(&key.outSlope.x, 3, kKeyOutSlopeFieldName, kTypeNameFloat3, archive);
}
template <class Archive>
void TransferKeyFields(QuaternionCurveKey& key, Archive& archive) {
  archive.Transfer(key.time, kKeyTimeFieldName);
  // The value and the slopes are four words each but carry different type names, as the members
  // are Quat and Float4.
  TransferFloatWords(&key.value.x, 4, kKeyValueFieldName, kTypeNameQuat, archive);
  TransferFloatWords(&key.inSlope.x, 4, kKeyInSlopeFieldName, kTypeNameFloat4, archive);
  TransferFloatWords(&key.outSlope.x, 4, kKeyOutSlopeFieldName, kTypeNameFloat4, archive);
}

// Has no general definition, so a key type without its own specialization fails to build instead
// of storing a wrong name.
template <class Key>
const char* KeyTypeName();
template <>
const char* KeyTypeName<CurveKey>() {
  return kTypeNameCurveKey;
}
template <>
const char* KeyTypeName<Vector3CurveKey>() {
  return "curveKey3";
}
template <>
const char* KeyTypeName<QuaternionCurveKey>() {
  return "curveKeyQuat";
}

// Keys as array elements: the stored size of a key bounds the count a reader accepts, and the
// native reader copies the whole key block at once (the keys have no padding).
template <class Key>
struct CurveKeyElement {
  static const char* TypeName() { return KeyTypeName<Key>(); }
  // 16, 40 or 52 bytes. The size assertion beside the key types ties this to the sum of the
  // fields: a quaternion key has 4 bytes of time and three times 16.
  static constexpr uint32_t kMinimumStoredSize = sizeof(Key);
  static constexpr int32_t kFixedStoredSize = -1;
  // Holds only while the members of Key lie in the order in which TransferKeyFields visits them,
  // because a block copy bypasses that function.
  static constexpr bool kBlockCopy = true;
  static constexpr bool kAcceptAnyType = true;
  template <class Archive>
  static void Binary(Key& key, Archive& archive) {
    TransferKeyFields(key, archive);
  }
  static void DescribeContents(Key& key, LayoutTreeBuilder& builder) {
    builder.SetVersion(kCurveKeyVersion);
    TransferKeyFields(key, builder);
  }
  static void ReadNamedContents(Key& key, NamedFieldReader& reader) {
    reader.SetExpectedVersion(kCurveKeyVersion);
    TransferKeyFields(key, reader);
  }
  // A key holds only floats and no object references, so there is nothing to remap.
  static void Remap(Key&, ReferenceRemapper&) {}
};

}  // namespace

template <>
const char* const KeyframeCurve<float>::kTransferTypeName = kTypeNameKeyframeCurve;
template <>
const char* const KeyframeCurve<Float3>::kTransferTypeName = "curve3";
template <>
const char* const KeyframeCurve<Quat>::kTransferTypeName = "curveQuat";

// One body serves reading, writing, describing and remapping, so the directions cannot disagree on
// the order of the fields. A float curve with two keys stores 32 bytes of keys after the count and
// then 12 bytes for the three mode words.
template <class Value>
template <class Archive>
void KeyframeCurve<Value>::Transfer(Archive& archive) {
  TransferArrayField<Key, CurveKeyElement<Key>>(keys, kCurveKeysFieldName, archive);
  archive.Transfer(preWrapMode, kCurvePreWrapModeFieldName);
  archive.Transfer(postWrapMode, kCurvePostWrapModeFieldName);
  archive.Transfer(auxMode, kCurveAuxModeFieldName);
  constexpr ArchiveKind kKind = Archive::kKind;
  // Only these three kinds fill the curve. A cubic cached from the former keys would still answer
  // for its time window, so it has to go once the new keys and modes are in. Writing and
  // describing leave the caches warm.
  if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                kKind == ArchiveKind::kNamedFieldReader) {
    InvalidateCache();
  }
}

// The five members from here on give each archive kind a plain entry point and add nothing to
// Transfer. The remapper has none and calls Transfer itself.
template <class Value>
void KeyframeCurve<Value>::ReadBinary(BinaryReader& archive) {
  Transfer(archive);
}
template <class Value>
void KeyframeCurve<Value>::ReadBinarySwapped(SwappedBinaryReader& archive) {
  Transfer(archive);
}
template <class Value>
void KeyframeCurve<Value>::WriteBinary(BinaryWriter& archive) {
  Transfer(archive);
}
template <class Value>
void KeyframeCurve<Value>::WriteNamed(LayoutTreeBuilder& archive) {
  Transfer(archive);
}
template <class Value>
void KeyframeCurve<Value>::ReadNamed(NamedFieldReader& archive) {
  Transfer(archive);
}

// The bodies of these member templates are visible only in this source, so each pair of value type
// and archive kind used elsewhere must be instantiated here; a new archive kind without its line
// fails at link time.
#define CURVE_TRANSFERS(Value)                                                  \
  template void KeyframeCurve<Value>::Transfer(NamedFieldReader&);              \
  template void KeyframeCurve<Value>::Transfer(SwappedBinaryReader&);           \
  template void KeyframeCurve<Value>::Transfer(LayoutTreeBuilder&);             \
  template void KeyframeCurve<Value>::Transfer(ReferenceRemapper&);             \
  template void KeyframeCurve<Value>::Transfer(BinaryReader&);                  \
  template void KeyframeCurve<Value>::Transfer(BinaryWriter&);                  \
  template void KeyframeCurve<Value>::ReadBinary(BinaryReader&);                \
  template void KeyframeCurve<Value>::ReadBinarySwapped(SwappedBinaryReader&);  \
  template void KeyframeCurve<Value>::WriteBinary(BinaryWriter&);               \
  template void KeyframeCurve<Value>::WriteNamed(LayoutTreeBuilder&);           \
  template void KeyframeCurve<Value>::ReadNamed(NamedFieldReader&);
// A new value type needs its line here as well as a class instantiation beside the evaluation
// code, which cannot see these bodies.
CURVE_TRANSFERS(float)
CURVE_TRANSFERS(Float3)
CURVE_TRANSFERS(Quat)
