// A clip's samples written into value arrays: curves where the map names them (quaternions as
// sampled, Euler angles converted, integers looked up), defaults elsewhere with the caller's flag,
// and the start, stop and reference values of what the clip wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/values/clip_binding_table.h"
#include "animation/values/clip_values.h"
#include "foundation/tests/report_capture.h"
#include "foundation/math/rotation.h"

namespace {

// Feeds small hand-built data to the clip writers and the binding table and checks the results
// slot by slot. ClipValueFixture owns one binding set, the default, output and mask arrays built
// from it, and a map whose indices select floats in a 17-entry sample vector. The sampled test
// writes through that map from the samples, and the boundary test uses the same indices on the
// pairs of MakeBoundaryClip, so changing one index shifts the expected numbers in both. The
// binding table test stands apart and judges ownership by the allocator's live count.
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Compares component by component, so q and −q do not match although they are the same rotation. A
// conversion has to agree with the expected quaternion in sign as well.
void ExpectQuaternion(const Vector4f& actual, const Quat& expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
  EXPECT_NEAR(actual.w, expected.w, tolerance) << what;
}

TEST(ClipValues, FastEulerConversionMatchesTheLibraryForEveryOrder) {
  // Degrees, with rows beyond one turn on purpose: 725 is two turns plus 5, and −3600 is ten turns
  // backwards.
  const float angles[][3] = {{0, 0, 0}, {30, 45, 60}, {-170, 95, 10}, {725, -400, 1080.5f}, {90, 90, 90}, {-3600, 1, -1}};
  for (int32_t order = 0; order < kRotationOrderCount; ++order) {
    for (const auto& a : angles) {
      // The library conversion takes radians while the fast one takes degrees, so only this side
      // is scaled by kDegrees.
      const Quat expected =
          EulerToQuaternion(Float3{a[0] * kDegrees, a[1] * kDegrees, a[2] * kDegrees}, static_cast<RotationOrder>(order));
      const Vector4f q = ToVector(FastEulerToQuaternion(MakeFloat4(a[0], a[1], a[2], 0), order));
      ExpectQuaternion(q, expected, 2e-6f, ("order " + std::to_string(order)).c_str());
    }
  }
}

// Two positions, three rotations, one scale, two floats and four ints, index i of each kind in order.
struct ClipValueFixture {
  // The allocator is kept by reference for the destructor, so it must be declared before the
  // fixture and outlive it.
  explicit ClipValueFixture(TestBlobAllocator& blobs) : allocator(blobs) {
    const uint32_t kinds[] = {kValueKindPosition, kValueKindPosition, kValueKindRotation, kValueKindRotation,
                              kValueKindRotation, kValueKindScale,    kValueKindFloat,    kValueKindFloat,
                              kValueKindInt,      kValueKindInt,      kValueKindInt,      kValueKindInt};
    // Creates twelve placeholder bindings. The loop below has to give them their real kinds and
    // indices before the value arrays and the mask are built from them.
    bindings = MakeValueBindingSet(kValueKindNone, 12, blobs);
    uint32_t perKind[16] = {};
    // The post-increment numbers each kind separately: binding 4, the third rotation, gets index
    // 2, and binding 5, the scale, starts again at 0. perKind is indexed by the kind itself, so a
    // kind of 16 or more would overrun it.
    for (uint32_t i = 0; i < 12; ++i) bindings->Bindings()[i] = ValueBinding{100 + i, kinds[i], perKind[kinds[i]]++};
    defaults = BuildValueArray(bindings, blobs);
    values = BuildValueArray(bindings, blobs);
    written = BuildValueMask(bindings, blobs);
    // The defaults differ from what the samples give in the same slots, so a test can tell a
    // default from a sampled value; −7, for instance, is not an entry of the integer table.
    for (uint32_t j = 0; j < 2; ++j) defaults->Positions()[j] = Vector4f{-1, -2, -3, 0};
    for (uint32_t j = 0; j < 3; ++j) defaults->Rotations()[j] = Vector4f{0, 0, 0, 1};
    defaults->Scales()[0] = Vector4f{1, 1, 1, 0};
    defaults->Floats()[0] = defaults->Floats()[1] = 0.25f;
    for (uint32_t j = 0; j < 4; ++j) defaults->Ints()[j] = -7;
  }
  // The arrays and the mask go before the binding set they were built from.
  ~ClipValueFixture() {
    FreeValueArray(defaults, allocator);
    FreeValueArray(values, allocator);
    FreeValueMask(written, allocator);
    FreeValueBindingSet(bindings, allocator);
  }

  TestBlobAllocator& allocator;
  ValueBindingSet* bindings;
  AnimatedValueArray* defaults;
  AnimatedValueArray* values;
  ValueMask* written;

  // In the curve arrays a number is the sample index of the first component and −1 means no curve.
  // Position 0 reads samples 0 to 2, rotation 0 reads 3 to 6, and the Euler angles at 7 read 7 to
  // 9.
  int16_t positions[2] = {0, -1};
  int16_t rotations[3] = {3, -1, -1};
  int16_t eulerRotations[3] = {7, 7, -1};  // the first has a quaternion too
  // Only the 3 in slot 1 has an effect on the results: slot 0 is taken from its quaternion and
  // slot 2 has no curve. The tests expect 3 to act as kRotationOrderYXZ.
  int16_t rotationOrders[3] = {0, 3, 0};
  int16_t scales[1] = {10};
  int16_t floats[2] = {13, -1};
  int16_t ints[4] = {14, 15, 16, -1};
  // Entries 8 bytes apart; the second word of each is not read.
  int32_t table[8] = {40, 0, 41, 0, 42, 0, 43, 0};
  // The map points into the fixture's own arrays, so it is valid only while the fixture lives. The
  // closing 4 is the number of table entries, not of int32_t words.
  ClipValueMap map{positions, rotations, eulerRotations, rotationOrders, scales, floats, ints,
                   reinterpret_cast<const uint8_t*>(table), 4};
  std::vector<float> samples = {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 10, 20, 30, 2, 3, 4, 0.75f, 2.9f, -0.5f, 1e9f};
};

TEST(ClipValues, SampledValuesTakeTheirCurvesAndTheOthersTheDefaults) {
  TestBlobAllocator blobs;
  ClipValueFixture f(blobs);
  for (uint8_t defaultFlag : {1, 0}) {
    SCOPED_TRACE(int(defaultFlag));
    // 9 is neither of the flags under test, so a mark that the writer failed to set shows up.
    ValueMask::Fill(f.written, 9);
    // The 8 is the distance between table entries in bytes. Sample 14 holds 2.9, which truncates
    // to entry 2, at byte 16 of the table, where 42 is stored.
    WriteSampledClipValues(f.defaults, f.samples.data(), &f.map, 8, f.values, f.written, defaultFlag);
    const Vector4f p0 = f.values->Positions()[0];
    // A position takes three samples and its w is set to 0; reading a fourth would give 0.1, the
    // first quaternion component.
    EXPECT_EQ((std::vector<float>{p0.x, p0.y, p0.z, p0.w}), (std::vector<float>{1, 2, 3, 0}));
    EXPECT_EQ(f.written->Positions()[0], 1);
    EXPECT_EQ(f.values->Positions()[1].y, -2.0f);
    EXPECT_EQ(f.written->Positions()[1], defaultFlag);
    // The quaternion curves win over the Euler ones, unnormalised.
    const Vector4f r0 = f.values->Rotations()[0];
    EXPECT_EQ((std::vector<float>{r0.x, r0.y, r0.z, r0.w}), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    ExpectQuaternion(f.values->Rotations()[1],
                     EulerToQuaternion(Float3{10 * kDegrees, 20 * kDegrees, 30 * kDegrees}, kRotationOrderYXZ), 2e-6f,
                     "Euler curves");
    EXPECT_EQ(f.written->Rotations()[1], 1);
    EXPECT_EQ(f.values->Rotations()[2].w, 1.0f);
    EXPECT_EQ(f.written->Rotations()[2], defaultFlag);
    EXPECT_EQ(f.values->Scales()[0].z, 4.0f);
    EXPECT_EQ(f.values->Floats()[0], 0.75f);
    EXPECT_EQ(f.values->Floats()[1], 0.25f);
    EXPECT_EQ(f.written->Floats()[1], defaultFlag);
    // 2.9 → entry 2, −0.5 → entry 0, 1e9 outside the table → default and unmarked, none → default.
    EXPECT_EQ(f.values->Ints()[0], 42);
    EXPECT_EQ(f.values->Ints()[1], 40);
    EXPECT_EQ(f.values->Ints()[2], -7);
    // Stays 0 even in the pass where defaultFlag is 1: a curve whose lookup fails is kept apart
    // from a slot without a curve, which takes the caller's flag.
    EXPECT_EQ(f.written->Ints()[2], 0);
    EXPECT_EQ(f.values->Ints()[3], -7);
    EXPECT_EQ(f.written->Ints()[3], defaultFlag);
  }
  // Not-a-number and samples just outside the table take the default too.
  for (float sample : {std::nanf(""), 4.0f, -1.0f, -1e9f}) {
    // Sample 14 feeds integer 0. With truncation toward zero the valid range is open at −1 and at
    // 4: −0.5 still selects entry 0, while −1.0 and 4.0 fall outside.
    f.samples[14] = sample;
    WriteSampledClipValues(f.defaults, f.samples.data(), &f.map, 8, f.values, f.written, 1);
    EXPECT_EQ(f.values->Ints()[0], -7) << sample;
    EXPECT_EQ(f.written->Ints()[0], 0) << sample;
  }
  f.samples[14] = 3.999f;
  WriteSampledClipValues(f.defaults, f.samples.data(), &f.map, 8, f.values, f.written, 1);
  EXPECT_EQ(f.values->Ints()[0], 43);
}

// A clip blob with a start/stop pair per sample index (start 100 + k, stop 200 + k) and, when asked,
// reference values 300 + k, all in one region block.
ClipBlob* MakeBoundaryClip(TestBlobAllocator& blobs, uint32_t curves, bool withReferences) {
  const size_t bytes = sizeof(ClipBlob) + curves * (sizeof(FloatPair) + sizeof(float));
  auto* block = static_cast<uint8_t*>(blobs.Allocate(bytes, alignof(ClipBlob)));
  // Zeroing leaves the reference count at 0 unless it is set below, and that is how the clip shows
  // it has no reference values.
  std::memset(block, 0, bytes);
  auto* clip = reinterpret_cast<ClipBlob*>(block);
  auto* pairs = reinterpret_cast<FloatPair*>(block + sizeof(ClipBlob));
  auto* references = reinterpret_cast<float*>(pairs + curves);
  for (uint32_t k = 0; k < curves; ++k) {
    pairs[k] = FloatPair{100.0f + k, 200.0f + k};
    references[k] = 300.0f + k;
  }
  clip->floatPairs.count = curves;
  clip->floatPairs.data.Set(pairs);
  if (withReferences) {
    clip->floatValues.count = curves;
    clip->floatValues.data.Set(references);
  }
  // Everything lies in one allocation, so the caller releases the clip with a single Free.
  return clip;
}

TEST(ClipValues, BoundaryValuesFollowTheWrittenValues) {
  TestBlobAllocator blobs;
  ClipValueFixture f(blobs);
  AnimatedValueArray* starts = BuildValueArray(f.bindings, blobs);
  AnimatedValueArray* stops = BuildValueArray(f.bindings, blobs);
  AnimatedValueArray* references = BuildValueArray(f.bindings, blobs);
  for (bool withReferences : {true, false}) {
    SCOPED_TRACE(withReferences);
    // 17 curves cover the highest index in the map, the 16 of the third integer.
    ClipBlob* clip = MakeBoundaryClip(blobs, 17, withReferences);
    ValueMask::Fill(f.written, 1);
    f.written->Floats()[0] = 0;  // cleared: keeps what the arrays held
    // Curve 13 would put 113 here, so a surviving −5 proves that the cleared mark was respected.
    starts->Floats()[0] = -5;
    WriteClipBoundaryValues(clip, &f.map, f.written, starts, stops, references);
    const Vector4f start = starts->Positions()[0];
    EXPECT_EQ((std::vector<float>{start.x, start.y, start.z, start.w}), (std::vector<float>{100, 101, 102, 0}));
    EXPECT_EQ(stops->Positions()[0].z, 202.0f);
    // Without reference values the start value stands in. The second pass reuses these arrays,
    // which still hold 300, so 100 has to be written anew.
    EXPECT_EQ(references->Positions()[0].x, withReferences ? 300.0f : 100.0f);
    EXPECT_EQ(references->Positions()[0].z, withReferences ? 302.0f : 102.0f);
    // The quaternion starts at curve 3, so its w is curve 6: 100 + 6.
    EXPECT_EQ(starts->Rotations()[0].w, 106.0f);
    EXPECT_EQ(stops->Rotations()[0].x, 203.0f);
    EXPECT_EQ(references->Rotations()[0].y, withReferences ? 304.0f : 104.0f);
    ExpectQuaternion(stops->Rotations()[1],
                     EulerToQuaternion(Float3{207 * kDegrees, 208 * kDegrees, 209 * kDegrees}, kRotationOrderYXZ), 2e-6f,
                     "Euler stop");
    EXPECT_EQ(stops->Scales()[0].y, 211.0f);
    EXPECT_EQ(starts->Floats()[0], -5.0f);
    // Integer 0 is marked and has curve 14, so a writer that handled integers would have changed
    // this 0.
    EXPECT_EQ(references->Ints()[0], 0);  // integers are not touched
    blobs.Free(clip);
  }
  FreeValueArray(starts, blobs);
  FreeValueArray(stops, blobs);
  FreeValueArray(references, blobs);
}

}  // namespace

namespace {

// A block with its child at byte 4, as the table's slots and owner block hold them.
void* BlockWithChild(TestBlobAllocator& blobs) {
  auto* block = static_cast<uint8_t*>(blobs.Allocate(8, 4));
  std::memset(block, 0, 8);
  void* child = blobs.Allocate(16, 4);
  // Parent and child are separate allocations. Destroying the table has to reach the child through
  // byte 4 before the parent is freed, or the live count stays above zero.
  reinterpret_cast<RelativeOffset*>(block + 4)->Set(child);
  return block;
}

TEST(ClipBindingTables, ATableStartsEmptyAndFreesWhatItsBuilderFilledIn) {
  TestBlobAllocator blobs;
  ClipBindingTable* table = ClipBindingTable::Create(2, 3, 4, blobs);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->bindingCount, 2u);
  EXPECT_EQ(table->bindings[1].clip, nullptr);
  EXPECT_EQ(table->bindings[1].map.ints, nullptr);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(table->indices[i], -1);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(table->pointerSlots[i], nullptr);
  EXPECT_EQ(table->firstMarker, -1);
  EXPECT_EQ(table->secondMarker, -1);
  EXPECT_EQ(table->ownerWord, 0u);
  // What a builder fills: index arrays of a binding, a slot, the owner's block; the integer table is
  // the clip's and stays.
  int32_t clipTable[2] = {1, 2};
  table->bindings[0].map.positions = static_cast<int16_t*>(blobs.Allocate(4, 4));
  table->bindings[0].map.ints = static_cast<int16_t*>(blobs.Allocate(4, 4));
  // Points to a local array that the allocator never handed out, so Destroy must not pass it to
  // Free.
  table->bindings[0].map.intTable = reinterpret_cast<const uint8_t*>(clipTable);
  table->pointerSlots[1] = BlockWithChild(blobs);
  table->ownerBlock = BlockWithChild(blobs);
  // Slots 0 and 2 and the whole second binding are still empty, so this also covers null entries
  // beside filled ones.
  ClipBindingTable::Destroy(table, blobs);
  ClipBindingTable::Destroy(nullptr, blobs);
  EXPECT_EQ(blobs.live, 0);

  // Refused at each of its four allocations: nothing kept.
  for (int64_t failAt = 0; failAt < 4; ++failAt) {
    ReportCapture reports;
    TestBlobAllocator refusing;
    // Each round uses a fresh allocator and a fresh capture, so the single report and the zero
    // live count belong to this one refusal.
    refusing.failAt = failAt;
    EXPECT_EQ(ClipBindingTable::Create(2, 3, 4, refusing), nullptr) << failAt;
    EXPECT_EQ(refusing.live, 0);
    EXPECT_EQ(reports.Count(), 1u);
  }
  TestBlobAllocator empty;
  // Zero counts are a valid request: the table itself exists, and only its bindings pointer is
  // null.
  ClipBindingTable* none = ClipBindingTable::Create(0, 0, 0, empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->bindings, nullptr);
  ClipBindingTable::Destroy(none, empty);
  EXPECT_EQ(empty.live, 0);
}

}  // namespace
