// The flattened rig description: record sizes for both offset widths, the depth-first layout, shared
// identical arrays, and byte-reversed output.
#include "animation/rig/rig_description_flattening.h"

#include <gtest/gtest.h>

#include <cstring>

#include "animation/tests/rig/skeleton_test_rigs.h"
#include "serialization/archives/binary_writer.h"
#include "serialization/archives/relocatable_blob_writer.h"

namespace {

// Owns the buffer that a writer fills. The constructor tags the array before anything is written
// to it, and the destructor frees whatever storage the writer grew. Word copies four bytes out, so
// the offset needs no alignment, but it checks no bounds: at + 4 must stay within bytes.size.
struct Output {
  Output() { bytes.tag = kMemoryTagDefault; }
  ~Output() { bytes.FreeStorage(); }
  uint32_t Word(size_t at) const {
    uint32_t word;
    std::memcpy(&word, bytes.data + at, 4);
    return word;
  }
  DynamicArray<uint8_t> bytes;
};

TEST(RigDescriptionFlattening, RecordSizesForFourAndEightByteOffsets) {
  RigDescription rig{};
  HumanoidDescription human{};
  Skeleton skeleton{};
  SkeletonPose pose{};
  EXPECT_EQ(FlattenedSize(rig, false), 112u);
  EXPECT_EQ(FlattenedSize(human, false), 416u);
  EXPECT_EQ(FlattenedSize(skeleton, false), 20u);
  EXPECT_EQ(FlattenedSize(pose, false), 8u);
  // Widening adds 4 bytes per offset and no alignment padding. A skeleton has three offsets
  // (nodes, identifiers, axes), so 20 becomes 32; a pose has one, so 8 becomes 12 and not 16.
  EXPECT_EQ(FlattenedSize(skeleton, true), 32u);
  EXPECT_EQ(FlattenedSize(pose, true), 12u);
  EXPECT_EQ(FlattenedSize(rig, true), 160u);
  EXPECT_EQ(FlattenedSize(human, true), 432u);
}

TEST(RigDescriptionFlattening, TheRootStateKeepsItsLayoutAndItsFlagBytes) {
  RootStateRecord state{};
  state.previousRoot = PoseTransform::Identity();
  state.previousGoal1.scale = Vector4f{2, 3, 4, 5};
  state.pivotPoint = Vector4f{1, 2, 3, 4};
  state.pivotBlend = 0.5f;
  state.firstFrame = 1;
  state.secondFlag = 7;
  EXPECT_EQ(FlattenedSize(state, false), 176u);
  EXPECT_EQ(FlattenedSize(state, true), 176u);
  Output native;
  Output swapped;
  // The same state goes through two writers that differ in the swap flag alone, so a difference
  // between the buffers comes from byte order.
  for (Output* out : {&native, &swapped}) {
    RelocatableBlobWriter writer;
    writer.Init(&out->bytes, out == &swapped ? kArchiveSwapBytes : 0, kRunningPlatform);
    ASSERT_TRUE(WriteFlattenedRootState(writer, state));
  }
  ASSERT_EQ(native.bytes.size, 176u);
  // Stops after the second flag byte at 165. The remaining 10 bytes up to 176 are left out of the
  // comparison.
  EXPECT_EQ(std::memcmp(native.bytes.data, &state, 166), 0);
  EXPECT_EQ(swapped.Word(128 + 12), __builtin_bswap32(native.Word(128 + 12)));  // a fourth lane
  EXPECT_EQ(swapped.Word(160), __builtin_bswap32(native.Word(160)));
  EXPECT_EQ(swapped.bytes.data[164], 1);
  EXPECT_EQ(swapped.bytes.data[165], 7);
}

TEST(RigDescriptionFlattening, WideOffsetTargetsLayTheRecordsOutAtTheirWideSizes) {
  TestRig rig(2);
  for (int32_t platform : {19, 24, 25, kRunningPlatform}) {
    Output out;
    RelocatableBlobWriter writer;
    writer.Init(&out.bytes, 0, platform);
    ASSERT_TRUE(WriteFlattenedRigDescription(writer, *rig.description));
    // Each listed platform other than the running one is expected to take 8-byte offsets.
    const bool wide = platform != kRunningPlatform;
    const uint32_t root = wide ? 160 : 112;
    const uint32_t skeleton = wide ? 32 : 20;
    // The root's first field reaches the skeleton right after the root; the skeleton's node offset
    // (at 4) reaches the nodes right after the skeleton.
    EXPECT_EQ(out.Word(0), root) << platform;
    // A wide offset covers words 0 and 4. The value 160 fits in the first word, so the second must
    // be 0.
    if (wide) {
      EXPECT_EQ(out.Word(4), 0u);
    }
    // Finding the node count of 2 at this place shows that the skeleton record starts where the
    // root record ends.
    EXPECT_EQ(out.Word(root), 2u);
    // An offset counts from its own field. The field is at root + 4 and the nodes are at root +
    // skeleton, which gives 20 - 4 = 16 for narrow offsets and 32 - 4 = 28 for wide ones.
    EXPECT_EQ(out.Word(root + 4), skeleton - 4) << platform;
  }
}

TEST(RigDescriptionFlattening, TheCopyIsOneDepthFirstRunThatReadsLikeTheSource) {
  TestRig rig(4, 2);
  // Changes one value after the rig is built, so the axes check below tells copied data from a
  // default entry.
  rig.description->GetSkeleton()->Axes()[1].length = 3.5f;
  TestBlobAllocator target;
  uint32_t size = 0;
  RigDescription* flat = FlattenRigDescription(rig.description, target, &size);
  ASSERT_NE(flat, nullptr);
  // Root 112, skeleton 20, nodes 32, identifiers 16, 12 padding, axes 192, pose 8, 8 padding, transforms 192.
  EXPECT_EQ(size, 112u + 32 + 32 + 16 + 192 + 16 + 192);
  const auto* base = reinterpret_cast<const uint8_t*>(flat);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(flat->GetSkeleton()) - base, 112);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(flat->GetSkeleton()->Nodes()) - base, 132);
  const Skeleton* skeleton = flat->GetSkeleton();
  ASSERT_EQ(skeleton->nodeCount, 4u);
  EXPECT_EQ(skeleton->Nodes()[3].parent, 2);
  EXPECT_EQ(skeleton->Identifiers()[3], 1003u);
  EXPECT_FLOAT_EQ(skeleton->Axes()[1].length, 3.5f);
  EXPECT_EQ(skeleton->Axes()[1].kind, 3u);
  EXPECT_FLOAT_EQ(flat->GetReferencePose()->Transforms()[3].position.z, -0.75f);
  // A record that is absent in the source stays null in the copy; flattening does not create an
  // empty one.
  EXPECT_EQ(flat->GetScenePose(), nullptr);
  EXPECT_EQ(flat->rootNodeIndex, -1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(flat->GetReferencePose()->Transforms()) % 16, 0u);
  EXPECT_TRUE(ValidateRigDescription(flat));
  // The copy is a single block, so one Free releases all of it. FreeRigDescription would try to
  // free the nested records separately.
  target.Free(flat);
}

TEST(RigDescriptionFlattening, SharingStoresTwoIdenticalPosesOnce) {
  TestRig rig(3);
  SkeletonPose* scene = BlobBuilder::NewPoseArray(rig.description->GetSkeleton(), rig.allocator);
  // Sharing works on identical contents, so the scene transforms are made a byte copy of the
  // reference transforms.
  std::memcpy(scene->Transforms(), rig.description->GetReferencePose()->Transforms(), 3 * sizeof(PoseTransform));
  ASSERT_TRUE(rig.description->scenePose.Set(scene));
  Output plain;
  Output shared;
  for (Output* out : {&plain, &shared}) {
    RelocatableBlobWriter writer;
    writer.Init(&out->bytes, 0, kRunningPlatform);
    writer.deduplicate = out == &shared ? 1 : 0;
    ASSERT_TRUE(WriteFlattenedRigDescription(writer, *rig.description));
  }
  // The second copy of the elements and the padding before it are gone.
  EXPECT_GE(plain.bytes.size - shared.bytes.size, 3 * sizeof(PoseTransform));
  // Three transforms of 48 bytes are 144, and the padding before them is at most 15, so the saving
  // lies between 144 and 159 bytes.
  EXPECT_LT(plain.bytes.size - shared.bytes.size, 3 * sizeof(PoseTransform) + 16);
  const auto* root = reinterpret_cast<const RigDescription*>(shared.bytes.data);
  EXPECT_EQ(root->GetScenePose()->Transforms(), root->GetReferencePose()->Transforms());
  // Sharing applies to the element array. Each pose keeps its own record, with an offset that
  // reaches the common array.
  EXPECT_NE(root->GetScenePose(), root->GetReferencePose());
}

TEST(RigDescriptionFlattening, ByteSwapReversesEveryWordButNotTheFlagBytes) {
  TestBlobAllocator blobs;
  HumanoidDescription* human = NewHumanoidDescription(blobs);
  human->hasFirstHand = 1;
  human->flag = 2;
  human->rootTransform.position.w = 7.0f;  // a fourth lane
  // Nothing but a human description is passed, so the output is the two records without arrays:
  // 112 + 416 bytes.
  RigDescription* rig = RigDescription::Build(nullptr, nullptr, nullptr, human, nullptr, 5, nullptr, blobs);
  ASSERT_NE(rig, nullptr);
  Output native;
  Output swapped;
  for (Output* out : {&native, &swapped}) {
    RelocatableBlobWriter writer;
    writer.Init(&out->bytes, out == &swapped ? kArchiveSwapBytes : 0, kRunningPlatform);
    ASSERT_TRUE(WriteFlattenedRigDescription(writer, *rig));
  }
  ASSERT_EQ(native.bytes.size, 112u + 416u);
  ASSERT_EQ(swapped.bytes.size, native.bytes.size);
  // The human description follows the root at 112: its flag bytes at 400 to 402.
  for (size_t at = 0; at < native.bytes.size; at += 4) {
    // Word 512 holds the flag bytes, which are written one at a time and keep their order. All
    // four bytes of the word, including the one after the last flag, must match the native output.
    if (at == 112 + 400) {
      for (size_t b = 0; b < 4; ++b) EXPECT_EQ(swapped.bytes.data[at + b], native.bytes.data[at + b]);
      continue;
    }
    EXPECT_EQ(swapped.Word(at), __builtin_bswap32(native.Word(at))) << at;
  }
  EXPECT_EQ(native.bytes.data[112 + 400], 1);
  EXPECT_EQ(native.bytes.data[112 + 402], 2);
  float fourthLane;
  std::memcpy(&fourthLane, native.bytes.data + 112 + 12, 4);
  EXPECT_EQ(fourthLane, 7.0f);
  // The absent hands stay 0.
  EXPECT_EQ(native.Word(112 + 56), 0u);
  EXPECT_EQ(native.Word(112 + 60), 0u);
  FreeRigDescription(rig, blobs);
}

}  // namespace
