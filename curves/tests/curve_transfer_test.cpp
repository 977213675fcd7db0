// The stored form of the curves: exact binary bytes, the byte-reversed form, the named form and
// damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "curves/keyframe_curve.h"
#include "serialization/tests/stored_object.h"

namespace {

// memcpy keeps the host's byte order, so an expected image built from these words matches what a
// native writer stores on the same machine.
std::vector<uint8_t> Word(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }
// Every 4-byte word reversed: the image the other byte order stores.
std::vector<uint8_t> ReverseWords(std::vector<uint8_t> bytes) {
  // Swapping whole words is enough because each stored field (count, float or mode) is 4 bytes
  // wide. A tail shorter than 4 bytes is left as it is.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) ReverseRange(bytes, at, 4);
  return bytes;
}

template <class Curve>
void ExpectSameKeys(const Curve& a, const Curve& b) {
  // Must stay an ASSERT: it leaves this helper before memcmp can read past the shorter array. It
  // does not stop the calling test, which goes on after the failure.
  ASSERT_EQ(a.keys.size, b.keys.size);
  // Compares bits rather than values, so a step marker or a changed zero sign counts too. This
  // needs key types without padding bytes.
  EXPECT_EQ(std::memcmp(a.keys.data, b.keys.data, a.keys.size * sizeof(typename Curve::Key)), 0);
  EXPECT_EQ(a.preWrapMode, b.preWrapMode);
  EXPECT_EQ(a.postWrapMode, b.postWrapMode);
  EXPECT_EQ(a.auxMode, b.auxMode);
}

// The size is 4 bytes of count, 2 keys of 16 bytes and 3 mode words of 4 bytes: 4 + 32 + 12 = 48.
TEST(CurveTransfer, TwoKeyDefaultCurveIsFortyEightBytes) {
  AnimationCurve curve;
  curve.keys.PushBack({0, 0, 1, 1});
  curve.keys.PushBack({1, 1, 1, 1});
  StoredObject stored;
  stored.Store(curve, "AnimationCurve");
  std::vector<uint8_t> expected = Word(2);
  std::vector<uint8_t> keyBytes(32);
  std::memcpy(keyBytes.data(), curve.keys.data, 32);
  Append(expected, keyBytes);
  // The two wrap modes of a default curve are both clamp, stored as 2; the auxiliary mode that
  // follows defaults to 4.
  Append(expected, Word(2));
  Append(expected, Word(2));
  Append(expected, Word(4));
  ASSERT_EQ(stored.Size(), 48u);
  EXPECT_EQ(stored.Bytes(), expected);

  // Read back natively into a curve whose caches are in use: keys equal, caches reset.
  AnimationCurve read;
  read.Evaluate(0.5f);
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_FALSE(stored.failed);
  ExpectSameKeys(curve, read);
  // With the start time at the step marker a cache covers no ordinary time, so the next evaluation
  // has to look at the new keys instead of a segment of the old ones.
  EXPECT_EQ(read.cache.startTime, kCurveStepMarker);
  EXPECT_EQ(read.clampCache.startTime, kCurveStepMarker);

  // The byte-reversed image through the swapped reader gives the same keys.
  stored.SetBytes(ReverseWords(expected));
  AnimationCurve swapped;
  stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  ExpectSameKeys(curve, swapped);
}

TEST(CurveTransfer, KeylessCurveIsTheCountAndTheThreeModeWords) {
  AnimationCurve curve;
  curve.preWrapMode = 1;
  // 8 is an external code that CurveWrapModeFromExternal would turn into 2. Expecting 8 in the
  // bytes and again after reading shows that modes are stored raw, neither converted nor checked.
  curve.postWrapMode = 8;
  StoredObject stored;
  stored.Store(curve, "AnimationCurve");
  std::vector<uint8_t> expected = Word(0);
  Append(expected, Word(1));
  Append(expected, Word(8));
  Append(expected, Word(4));
  EXPECT_EQ(stored.Bytes(), expected);
  AnimationCurve read;
  // The key put in beforehand has to go: a stored count of zero replaces the array's contents and
  // does not merely add nothing.
  read.keys.PushBack({0, 1, 0, 0});
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(read.keys.size, 0u);
  EXPECT_EQ(read.postWrapMode, 8);
}

TEST(CurveTransfer, ReadersTakeTheReadersTagForANewArray) {
  AnimationCurve curve;
  curve.keys.PushBack({0, 5, 0, 0});
  StoredObject stored;
  stored.Store(curve, "AnimationCurve");
  AnimationCurve read;
  stored.ReadBinary<BinaryReader>(read);  // the helper's readers use the default tag
  // A curve's own array starts with the animation container tag, so finding the default tag here
  // means that reading set it.
  EXPECT_EQ(read.keys.tag, kMemoryTagDefault);
  // A curve with one key gives that key's value at any time, here 5 at time 3.
  EXPECT_EQ(read.Evaluate(3), 5);
}

// Declared without a body, so a curve type added to VectorCurves also needs its own specialization
// below or the tests do not link.
template <class Curve>
Curve SampleCurve();
template <>
Vector3Curve SampleCurve<Vector3Curve>() {
  Vector3Curve curve;
  curve.keys.PushBack({0, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The step marker in an out-slope is not finite, which checks that such a value passes through
  // every form unchanged.
  curve.keys.PushBack({2, {-1, -2, -3}, {0.5f, 0, 0}, {kCurveStepMarker, 1, 1}});
  curve.preWrapMode = kCurveWrapRepeat;
  return curve;
}
template <>
QuaternionCurve SampleCurve<QuaternionCurve>() {
  QuaternionCurve curve;
  curve.keys.PushBack({0, {0, 0, 0, 1}, {1, 2, 3, 4}, {5, 6, 7, 8}});
  curve.keys.PushBack({1, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0}, {9, 9, 9, 9}});
  // Differs from the default of 4, so a reader that skipped this field would be noticed.
  curve.auxMode = 1;
  return curve;
}

template <class Curve>
class VectorCurveTransfer : public testing::Test {};
using VectorCurves = testing::Types<Vector3Curve, QuaternionCurve>;
TYPED_TEST_SUITE(VectorCurveTransfer, VectorCurves);

TYPED_TEST(VectorCurveTransfer, EveryArchiveKindRoundTrips) {
  TypeParam curve = SampleCurve<TypeParam>();
  StoredObject stored;
  stored.Store(curve, "Curve");
  // With 4-byte floats a vector key is 10 floats and a quaternion key 13, which gives 4 + 80 + 12
  // = 96 and 4 + 104 + 12 = 120 bytes.
  EXPECT_EQ(stored.Size(), 4 + 2 * sizeof(typename TypeParam::Key) + 12);
  TypeParam binary;
  stored.ReadBinary<BinaryReader>(binary);
  ExpectSameKeys(curve, binary);
  TypeParam named;
  stored.ReadNamed(named, "Curve");
  EXPECT_FALSE(stored.failed);
  ExpectSameKeys(curve, named);
  // This step comes last because it replaces the stored bytes, and both reads above need them in
  // native order.
  stored.SetBytes(ReverseWords(stored.Bytes()));
  TypeParam swapped;
  stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
  ExpectSameKeys(curve, swapped);
}

TEST(CurveTransfer, NamedFormHasVersionTwoAndNamedFields) {
  AnimationCurve curve;
  curve.keys.PushBack({0.5f, 2, 3, 4});
  curve.postWrapMode = kCurveWrapPingPong;
  StoredObject stored;
  stored.Store(curve, "AnimationCurve");
  LayoutTreeIterator root = stored.tree.Root();
  EXPECT_STREQ(root.TypeName(), "AnimationCurve");
  EXPECT_EQ(root.Node().version, 2);
  LayoutTreeIterator field = root.FirstChild();
  // The order of this list is part of the check, since each step moves to the next sibling. It is
  // also the order of the binary form.
  for (const char* name : {"keys", "preWrapMode", "postWrapMode", "auxMode"}) {
    EXPECT_STREQ(field.FieldName(), name);
    field = field.NextSibling();
  }
  // The key record: version 2, its four fields in order.
  LayoutTreeIterator key = root.FirstChild().FirstChild().FirstChild().NextSibling();
  EXPECT_STREQ(key.TypeName(), "curveKey");
  EXPECT_EQ(key.Node().version, 2);
  EXPECT_STREQ(key.FirstChild().FieldName(), "time");
  // Three steps on from time is the fourth field, so this also fixes how many fields lie between
  // them.
  EXPECT_STREQ(key.FirstChild().NextSibling().NextSibling().NextSibling().FieldName(), "outSlope");
  AnimationCurve named;
  stored.ReadNamed(named, "AnimationCurve");
  ExpectSameKeys(curve, named);
}

// Damaged data ends in a failed reader and a short curve, never a read outside the data or an
// allocation the data cannot back.
TEST(CurveTransfer, DamagedDataIsRefused) {
  AnimationCurve curve;
  // Three keys make an image of 4 + 48 + 12 = 64 bytes, from which the damaged cases are cut.
  for (int i = 0; i < 3; ++i) curve.keys.PushBack({float(i), 1, 0, 0});
  StoredObject stored;
  stored.Store(curve, "AnimationCurve");
  std::vector<uint8_t> good = stored.Bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> huge = good;
  // Byte 3 is the high byte of the count on a little-endian host, so 3 becomes 0x7F000003.
  huge[3] = 0x7F;  // a count of about 2^31 keys
  // 20 bytes hold the count, which still says 3, and just one whole key.
  std::vector<uint8_t> cutInKeys(good.begin(), good.begin() + 20);
  // 58 of the 64 bytes remain: the count, all keys, the first mode word and half of the second.
  std::vector<uint8_t> cutInModes(good.begin(), good.end() - 6);
  const Case cases[] = {{"huge count", huge}, {"cut in the keys", cutInKeys}, {"cut in the modes", cutInModes},
                        {"empty", {}}};
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    stored.SetBytes(item.bytes);
    AnimationCurve native;
    stored.ReadBinary<BinaryReader>(native);
    EXPECT_TRUE(stored.failed);
    // Keys in memory may not outweigh the data they came from: the 20-byte case allows one 16-byte
    // key at most, the empty case none.
    EXPECT_LE(native.keys.size * sizeof(CurveKey), item.bytes.size());
    AnimationCurve swapped;
    // The bytes are not reversed for this reader, so a count of 3 is seen as 0x03000000, about 50
    // million keys. Here the cut images test the count check as well.
    stored.ReadBinary<SwappedBinaryReader>(swapped, kArchiveSwapBytes);
    EXPECT_TRUE(stored.failed);
    EXPECT_LE(swapped.keys.size * sizeof(CurveKey), item.bytes.size());
  }
}

}  // namespace
