// Clip binding sets: shared slots across clips, constants sorted into the defaults, bitwise constancy,
// null clips, controller parameters and layer masks, and damaged binding lists.
#include "animation/bindings/clip_binding_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/tests/bindings/clip_set_fixture.h"
#include "animation/tests/blob_test_allocator.h"
#include "animation/values/binding_name_hashes.h"
#include "foundation/tests/report_capture.h"

namespace {

// Builds clips with known curve layouts, turns them into one binding set and checks the slots,
// value maps, defaults and counts that come out. Slots are shared by the clips of a set, while
// outputs are numbered within one clip: a float takes one, a position, scale or Euler rotation
// three, a quaternion four, with the varying curves first and the constants behind them. A value
// map is indexed by slot and gives the first output for it, or -1 when that clip has no such
// curve. Clip blobs come from the clip's own allocator, so the test allocator's live count covers
// only what the code under test took from it.
constexpr uint32_t kHips = 0x1000;
constexpr uint32_t kSpine = 0x2000;

// Borrows the clips and owns only the array storage, which the destructor frees by hand. The clips
// are declared before the list in the tests and stay theirs.
struct ClipList {
  DynamicArray<ClipAsset*> array;
  explicit ClipList(std::initializer_list<ClipAsset*> clips) {
    array.ReserveElements(clips.size());
    for (ClipAsset* clip : clips) array.PushBack(clip);
  }
  ~ClipList() { array.FreeStorage(); }
};

// The two clips name the hips rotation in different forms, yet it must become one slot. A has the
// float at output 0 and the quaternion at 1..4, five values in all; B has the position at 0..2 and
// the Euler angles at 3..5, six in all.
TEST(ClipBindingSet, QuaternionAndEulerCurvesOfOnePathShareARotationSlot) {
  ClipAsset a(kMemoryTagDefault, 0);
  ClipAsset b(kMemoryTagDefault, 0);
  // A: a float first, then the quaternion (outputs 1..4); B: a position, then Euler in order 2.
  ASSERT_TRUE(MakeCompiledClip(a, {FloatKey(7), TransformKey(kHips, kTransformChannelRotation)}, 5, {}));
  ASSERT_TRUE(MakeCompiledClip(
      b, {TransformKey(kSpine, kTransformChannelPosition), TransformKey(kHips, kTransformChannelEuler, 12)}, 6, {}));
  ClipList clips{&a, &b};
  TestBlobAllocator allocator;
  ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->transformBindingCount, 2u);
  EXPECT_EQ(set->varyingTransformCount, 2u);
  EXPECT_EQ(set->floatBindingCount, 1u);
  const ClipValueMap& mapA = set->core->bindings[0].map;
  const ClipValueMap& mapB = set->core->bindings[1].map;
  // Both forms use the same slot number, here 0, and a clip fills just the map of the form it
  // holds. A reader must therefore look at both maps before it decides that a clip has no
  // rotation.
  EXPECT_EQ(mapA.rotations[0], 1);
  EXPECT_EQ(mapA.eulerRotations[0], -1);
  EXPECT_EQ(mapB.rotations[0], -1);
  EXPECT_EQ(mapB.eulerRotations[0], 3);
  // The order travels in the binding's handler byte: 12 comes out as rotation order 2, and A's
  // quaternion with handler 0 leaves order 0.
  EXPECT_EQ(mapB.rotationOrders[0], 2);
  EXPECT_EQ(mapA.rotationOrders[0], 0);
  EXPECT_EQ(mapB.positions[0], 0);
  EXPECT_EQ(mapA.positions[0], -1);
  EXPECT_EQ(mapA.floats[0], 0);
  EXPECT_EQ(set->core->bindings[0].valueCount, 5u);
  EXPECT_EQ(set->core->bindings[1].valueCount, 6u);
  // Value table: the float, then the transforms by channel (position before rotation).
  const auto* table = static_cast<const ValueBindingSet*>(set->core->ownerBlock);
  // One float, one position and one rotation. The Euler curve adds no fourth entry, because the
  // table lists it under the rotation kind.
  ASSERT_EQ(table->count, 3u);
  EXPECT_EQ(table->Bindings()[0].id, 7u);
  EXPECT_EQ(table->Bindings()[1].id, kSpine);
  EXPECT_EQ(table->Bindings()[1].kind, kValueKindPosition);
  EXPECT_EQ(table->Bindings()[2].id, kHips);
  EXPECT_EQ(table->Bindings()[2].kind, kValueKindRotation);
  EXPECT_EQ(set->core->secondMarker, kClipTableEvaluationWord);
  // No float curve here has the motion scale's name, so there is no slot to mark.
  EXPECT_EQ(set->core->firstMarker, -1);
  ReleaseClipBindingSet(set, allocator);
  EXPECT_EQ(allocator.live, 0);
}

// A transform counts as constant only if its value has the same bits in both clips. Both clips
// keep the position varying at outputs 0..2 and hold the scale as three constants at 3..5, so the
// first component of B's scale alone decides each case.
TEST(ClipBindingSet, ConstantsInEveryClipSortAfterTheVaryingOnesIntoTheDefaults) {
  struct Case {
    const char* name;
    float scaleInB;
    bool varying;
  };
  // The zeros of the second row are equal under a float comparison; only their sign bits differ,
  // so a numeric test for constancy would wrongly put this scale into the defaults.
  const Case cases[] = {{"same constant", 2.0f, false}, {"+0.0 against -0.0", -0.0f, true}, {"differs", 5.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipAsset a(kMemoryTagDefault, 0);
    ClipAsset b(kMemoryTagDefault, 0);
    // Negative and positive zero compare equal, so the sign bit is tested as well. A gets +0.0
    // only in the signed zero row and 2.0 in the others.
    const float scaleInA = c.scaleInB == -0.0f && std::signbit(c.scaleInB) ? 0.0f : 2.0f;
    // Scale (constant, outputs 3..5) comes before position (varying 0..2) in the clips' own order.
    ASSERT_TRUE(MakeCompiledClip(
        a, {TransformKey(kHips, kTransformChannelPosition), TransformKey(kSpine, kTransformChannelScale)}, 3,
        {scaleInA, 1.0f, 1.0f}));
    ASSERT_TRUE(MakeCompiledClip(
        b, {TransformKey(kHips, kTransformChannelPosition), TransformKey(kSpine, kTransformChannelScale)}, 3,
        {c.scaleInB, 1.0f, 1.0f}));
    ClipList clips{&a, &b};
    TestBlobAllocator allocator;
    ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->transformBindingCount, 2u);
    EXPECT_EQ(set->transformBindings[0].channel, kTransformChannelPosition);
    EXPECT_EQ(set->transformBindings[1].channel, kTransformChannelScale);
    if (c.varying) {
      // One differing component makes the whole scale varying: no defaults remain, and the clip
      // must deliver 3 + 3 = 6 values.
      EXPECT_EQ(set->varyingTransformCount, 2u);
      EXPECT_EQ(set->defaultValueCount, 0u);
      EXPECT_EQ(set->core->bindings[0].valueCount, 6u);
    } else {
      EXPECT_EQ(set->varyingTransformCount, 1u);
      // The scale is stored once for the set as three floats, so sampling can stop after the
      // position's three outputs.
      ASSERT_EQ(set->defaultValueCount, 3u);
      EXPECT_EQ(set->defaultValues[0], 2.0f);
      // The constant lies past the last varying output.
      EXPECT_EQ(set->core->bindings[0].valueCount, 3u);
    }
    // The map names the scale's first output in all three cases, even when that output lies past
    // valueCount and the value comes from the defaults.
    EXPECT_EQ(set->core->bindings[1].map.scales[0], 3);
    ReleaseClipBindingSet(set, allocator);
    EXPECT_EQ(allocator.live, 0);
  }
}

// Entries keep the places of the clips in the list, so a clip that can't be used leaves an empty
// entry instead of moving the later ones down.
TEST(ClipBindingSet, ANullClipAndAClipWithoutABlobKeepEmptyMaps) {
  ClipAsset a(kMemoryTagDefault, 0);
  ClipAsset noBlob(kMemoryTagDefault, 0);
  ASSERT_TRUE(MakeCompiledClip(a, {FloatKey(9)}, 1, {}));
  ClipList clips{nullptr, &a, &noBlob};
  TestBlobAllocator allocator;
  ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
  ASSERT_NE(set, nullptr);
  for (uint32_t i : {0u, 2u}) {
    const ClipBinding& entry = set->core->bindings[i];
    EXPECT_EQ(entry.clip, nullptr);
    EXPECT_EQ(entry.valueCount, 0u);
    // An empty entry has null map pointers, not arrays filled with -1. Code that walks the entries
    // has to test for this before it indexes a map.
    EXPECT_EQ(entry.map.floats, nullptr);
    EXPECT_EQ(entry.map.positions, nullptr);
  }
  // The entry points at the clip's own blob, so the clip must outlive the use of the set.
  EXPECT_EQ(set->core->bindings[1].clip, a.GetBlob());
  EXPECT_EQ(set->core->bindings[1].map.floats[0], 0);
  ReleaseClipBindingSet(set, allocator);
  EXPECT_EQ(allocator.live, 0);
}

// The three curves have outputs 0, 1 and 2. The one with the fixed-name handler gets no slot but
// still uses up output 1, so the motion scale has slot 1 and output 2.
TEST(ClipBindingSet, ControllerParametersMapToFloatSlotsAndFixedNamesGetNoSlot) {
  ClipAsset a(kMemoryTagDefault, 0);
  const uint32_t scale = GetBindingNameHash(kMotionScaleBindingName);
  AnimationBindingKey internal = FloatKey(3, kClassIdControllerAnimationComponent);
  internal.handlerKind = kFixedControllerParameterHandler;
  ASSERT_TRUE(MakeCompiledClip(
      a, {FloatKey(0xAA, kClassIdControllerAnimationComponent), internal, FloatKey(scale, 200)}, 3, {}));
  ClipList clips{&a};
  TestBlobAllocator allocator;
  ValueBindingSet* parameters = MakeValueBindingSet(kValueKindFloat, 2, allocator);
  ASSERT_NE(parameters, nullptr);
  // The first parameter is named by no clip and the second by the first curve, so both results of
  // the lookup from parameter to float slot occur.
  parameters->Bindings()[0].id = 0x55;
  parameters->Bindings()[1].id = 0xAA;
  ClipBindingSet* set = BuildClipSet(clips.array, 1, parameters, allocator);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->floatBindingCount, 2u);  // the fixed-name binding has no slot
  EXPECT_EQ(set->floatBindings[0].attributeHash, 0xAAu);
  ASSERT_EQ(set->core->indexCount, 2u);
  // There is one index per controller parameter, in the parameter set's order: 0x55 has no slot
  // and gives -1, 0xAA gives slot 0.
  EXPECT_EQ(set->core->indices[0], -1);
  EXPECT_EQ(set->core->indices[1], 0);
  EXPECT_EQ(set->core->firstMarker, 1);  // the motion scale's float slot
  EXPECT_EQ(set->core->bindings[0].map.floats[1], 2);
  ReleaseClipBindingSet(set, allocator);
  // The parameter set still belongs to the caller after the build; releasing the clip set does not
  // free it.
  FreeValueBindingSet(parameters, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST(ClipBindingSet, LayerMasksEnableOnlyMaskedTransformsAndEveryFloat) {
  TestBlobAllocator allocator;
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindFloat, 3, allocator);
  ASSERT_NE(bindings, nullptr);
  // The last number restarts for each kind: positions 0 and 1, then float 0. The mask arrays are
  // read below by the same numbers.
  bindings->Bindings()[0] = {kHips, kValueKindPosition, 0};
  bindings->Bindings()[1] = {kSpine, kValueKindPosition, 1};
  bindings->Bindings()[2] = {0x77, kValueKindFloat, 0};
  ValueMask* mask = BuildValueMask(bindings, allocator);
  ASSERT_NE(mask, nullptr);
  SkeletonMaskEntry entries[2] = {{kHips, 1.0f}, {kSpine, 0.0f}};
  SkeletonMask body{2, {}};
  ASSERT_TRUE(body.entries.Set(entries));
  ComputeLayerMask(bindings, &body, mask);
  EXPECT_EQ(mask->Positions()[0], 1);
  EXPECT_EQ(mask->Positions()[1], 0);
  // Floats have no entry in a skeleton mask, so this one is on although its id is not listed.
  EXPECT_EQ(mask->Floats()[0], 1);
  // A null skeleton mask turns everything on. The same value mask is used again, so the spine's
  // earlier 0 has to be overwritten.
  ComputeLayerMask(bindings, nullptr, mask);
  EXPECT_EQ(mask->Positions()[1], 1);
  FreeValueMask(mask, allocator);
  FreeValueBindingSet(bindings, allocator);
}

TEST(ClipBindingSetBadInput, ShortConstantsHugeIndicesAndManyBindingsStayInBounds) {
  ReportCapture capture;
  ClipAsset shortConstants(kMemoryTagDefault, 0);
  // Claims a 3-float constant scale, stores only one: varying, never read.
  ASSERT_TRUE(MakeCompiledClip(shortConstants, {TransformKey(kSpine, kTransformChannelScale)}, 0, {1.0f}));
  ClipAsset hugeIndex(kMemoryTagDefault, 0);
  ASSERT_TRUE(MakeCompiledClip(hugeIndex, {FloatKey(1)}, 1, {}));
  // Done after the clip is made, so that this one entry is wrong in an otherwise consistent blob.
  hugeIndex.clipBlob->indexTable[20] = 0x7FFFFFFF;
  ClipAsset many(kMemoryTagDefault, 0);
  std::vector<AnimationBindingKey> keys;
  // The ids start at 0x10000 to stay clear of the other clip's id 1. A shared id would share a
  // slot, and the total would not be 65536 + 1.
  for (uint32_t i = 0; i < 65536; ++i) keys.push_back(FloatKey(0x10000 + i));
  ASSERT_TRUE(MakeCompiledClip(many, keys, 65536, {}));
  ClipList clips{&shortConstants, &hugeIndex, &many};
  TestBlobAllocator allocator;
  ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->varyingTransformCount, 1u);
  EXPECT_EQ(set->defaultValueCount, 0u);
  EXPECT_EQ(set->core->bindings[1].valueCount, 1u);  // clamped to the clip's own curves
  ASSERT_EQ(set->floatBindingCount, 65537u);
  // Slot 0 is the other clip's float; the big clip's binding i has slot i + 1 and output i.
  const ClipValueMap& map = set->core->bindings[2].map;
  // This clip has no curve for the first slot, which belongs to the other clip's float.
  EXPECT_EQ(map.floats[0], -1);
  EXPECT_EQ(map.floats[1], 0);
  // 32767 is the largest output a signed 16-bit map entry can hold; the next slot would need
  // 32768.
  EXPECT_EQ(map.floats[32768], 32767);
  EXPECT_EQ(map.floats[32769], -1);  // beyond the 16-bit maps: reported, unmapped
  EXPECT_GE(capture.Count(), 2u);
  ReleaseClipBindingSet(set, allocator);
  EXPECT_EQ(allocator.live, 0);
}

// Damaged data can leave a clip with fewer curves than its bindings name: the bindings past its
// curves stay unmapped (reported once), so that no sample is read past the clip's values.
TEST(ClipBindingSetBadInput, BindingsPastTheClipsCurvesStayUnmapped) {
  ReportCapture capture;
  ClipAsset shortClip(kMemoryTagDefault, 0);
  ASSERT_TRUE(MakeCompiledClip(shortClip, {FloatKey(1), FloatKey(2), FloatKey(3)}, 1, {}));
  ClipList clips{&shortClip};
  TestBlobAllocator allocator;
  ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
  ASSERT_NE(set, nullptr);
  // Slots follow the binding list, not the curves, so all three exist although only the first gets
  // an output.
  ASSERT_EQ(set->floatBindingCount, 3u);
  const ClipValueMap& map = set->core->bindings[0].map;
  EXPECT_EQ(map.floats[0], 0);
  EXPECT_EQ(map.floats[1], -1);
  EXPECT_EQ(map.floats[2], -1);
  EXPECT_LE(set->core->bindings[0].valueCount, 1u);
  // Two bindings are left unmapped, but the clip is reported once.
  EXPECT_EQ(capture.Count(), 1u);
  ReleaseClipBindingSet(set, allocator);
  EXPECT_EQ(allocator.live, 0);
}

TEST(ClipBindingSetMemory, ARefusedBlockAnywhereLeavesNothing) {
  ReportCapture capture;
  ClipAsset a(kMemoryTagDefault, 0);
  // A varying float and rotation (1 + 4 = 5 outputs) with a constant scale make the build fill
  // maps for several kinds and the defaults as well.
  ASSERT_TRUE(MakeCompiledClip(
      a, {FloatKey(7), TransformKey(kHips, kTransformChannelRotation), TransformKey(kHips, kTransformChannelScale)}, 5,
      {1, 1, 1}));
  ClipList clips{&a};
  // Raises the point of refusal by one each round with a fresh allocator. The loop has no upper
  // limit: it ends with the first build that gets through.
  for (int64_t failAt = 0;; ++failAt) {
    TestBlobAllocator allocator;
    allocator.failAt = failAt;
    ClipBindingSet* set = BuildClipBindingSetFromClips(clips.array, allocator);
    if (set != nullptr) {
      ReleaseClipBindingSet(set, allocator);
      EXPECT_EQ(allocator.live, 0);
      break;
    }
    // A failed build returns null, so the caller has nothing to release; the builder must give
    // back the blocks it already took.
    EXPECT_EQ(allocator.live, 0) << failAt;
    EXPECT_GE(capture.Count(), 1u);
  }
}

}  // namespace
