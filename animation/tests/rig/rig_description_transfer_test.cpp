// The stored forms of the rig description: binary, byte-reversed and named round trips, the version
// upgrades, renamed fields, and damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/rig/rig_description_transfers.h"
#include "animation/tests/blob_test_allocator.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

// Reads a word in the machine's own byte order. There is no bounds check: at + 4 must not pass the
// end of the bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// Owns the records of one description.
struct Rig {
  // The description is allocated here and released by the destructor along with everything
  // attached to it, so the allocator must outlive this object. A transfer from Transfer() merely
  // points at the record and must not be used after the Rig is gone.
  explicit Rig(TestBlobAllocator& blobs) : allocator(blobs), rig(NewRigDescription(blobs)) {}
  ~Rig() { FreeRigDescription(rig, allocator); }
  RigDescriptionTransfer Transfer() { return RigDescriptionTransfer{rig, &allocator, true}; }
  void StoreInto(StoredObject& stored) {
    RigDescriptionTransfer write = Transfer();
    stored.Store(write, "RigDescription");
  }
  TestBlobAllocator& allocator;
  RigDescription* rig;
};

// A main skeleton of count nodes in a chain with identifiers 100 + i, a reference pose with
// distinct positions and the given root node.
void FillMain(Rig& rig, uint32_t count, int32_t rootNode) {
  Skeleton* skeleton = NewSkeleton(count, 2, rig.allocator);
  for (uint32_t i = 0; i < count; ++i) {
    // Node 1 refers to axes entry 1 and the other nodes to none, so both a real index and -1 pass
    // through the stored form.
    skeleton->Nodes()[i] = SkeletonNode{static_cast<int32_t>(i) - 1, i == 1 ? 1 : -1};
    skeleton->Identifiers()[i] = 100 + i;
  }
  skeleton->Axes()[1].length = 2.5f;
  skeleton->Axes()[1].limitMaximum = Vector4f{0.1f, 0.2f, 0.3f, 0};
  SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, rig.allocator);
  // Node i is placed at (i, 2i, 0.5), so a mixed-up order shows. Later checks use this: node 3 has
  // y = 6 and node 4 has y = 8.
  for (uint32_t i = 0; i < count; ++i) pose->Transforms()[i].position = Vector4f{float(i), 2.0f * i, 0.5f, 0};
  // From here the description holds the skeleton, and the Rig destructor frees it. An ASSERT that
  // fails leaves this helper but not the calling test.
  ASSERT_TRUE(rig.rig->skeleton.Set(skeleton));
  ASSERT_TRUE(rig.rig->referencePose.Set(pose));
  rig.rig->rootNodeIndex = rootNode;
}

void ExpectSameSkeleton(const Skeleton* a, const Skeleton* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->nodeCount, b->nodeCount);
  ASSERT_EQ(a->axesCount, b->axesCount);
  // Empty skeletons may have no arrays, and memcmp must not be given null pointers even for zero
  // bytes.
  if (a->nodeCount != 0) {
    EXPECT_EQ(std::memcmp(a->Nodes(), b->Nodes(), a->nodeCount * sizeof(SkeletonNode)), 0);
    EXPECT_EQ(std::memcmp(a->Identifiers(), b->Identifiers(), a->nodeCount * 4), 0);
  }
  for (uint32_t i = 0; i < a->axesCount; ++i) {
    // Compares the 88 meaningful bytes of each entry, one entry at a time; a single memcmp over
    // the whole array would take in the padding between them.
    EXPECT_EQ(std::memcmp(&a->Axes()[i], &b->Axes()[i], 88), 0) << i;  // the padding is not stored
  }
}

void ExpectDefaultHuman(const RigDescription* rig) {
  const HumanoidDescription* human = rig->GetHuman();
  ASSERT_NE(human, nullptr);
  ASSERT_NE(human->GetSkeleton(), nullptr);
  // A missing human skeleton comes back as a record with zero nodes, not as null, and the two
  // hands are likewise present with unset nodes.
  EXPECT_EQ(human->GetSkeleton()->nodeCount, 0u);
  ASSERT_NE(human->FirstHand(), nullptr);
  ASSERT_NE(human->SecondHand(), nullptr);
  for (int i = 0; i < kHandBoneCount; ++i) {
    EXPECT_EQ(human->FirstHand()->nodes[i], -1);
    EXPECT_EQ(human->SecondHand()->nodes[i], -1);
  }
  const HumanoidDescription defaults = DefaultHumanoidDescription();
  EXPECT_EQ(std::memcmp(human->boneWeights, defaults.boneWeights, sizeof defaults.boneWeights), 0);
  EXPECT_EQ(human->settings67[1], defaults.settings67[1]);
  EXPECT_EQ(human->rootTransform.rotation.w, 1.0f);
}

TEST(RigDescriptionTransfer, BinaryRoundTripFillsInTheMissingRecords) {
  TestBlobAllocator allocator;
  {
    Rig source(allocator);
    FillMain(source, 4, -1);
    StoredObject stored;
    source.StoreInto(stored);
    const std::vector<uint8_t> bytes = stored.Bytes();
    // The main skeleton streams its node count, the nodes, the count again, the identifiers.
    EXPECT_EQ(WordAt(bytes, 0), 4u);
    // Four nodes of 8 bytes follow the first count, so the second count is at 4 + 32 = 36 and the
    // first identifier at 40.
    EXPECT_EQ(WordAt(bytes, 4 + 4 * 8), 4u);
    EXPECT_EQ(WordAt(bytes, 4 + 4 * 8 + 4), 100u);
    // The loop below reverses the stream in whole words, which needs a length that is a multiple
    // of 4.
    EXPECT_EQ(bytes.size() % 4, 0u);

    // The native pass has to come first: the swapped pass replaces the bytes held by stored and
    // does not put them back.
    for (int swapped = 0; swapped < 2; ++swapped) {
      Rig read(allocator);
      RigDescriptionTransfer transfer = read.Transfer();
      if (swapped != 0) {
        // Works on a copy, because the untouched bytes are compared with the rewritten ones at the
        // end of each pass.
        std::vector<uint8_t> reversed = bytes;
        for (size_t at = 0; at + 4 <= reversed.size(); at += 4) ReverseRange(reversed, at, 4);
        stored.SetBytes(reversed);
        stored.ReadBinary<SwappedBinaryReader>(transfer, kArchiveSwapBytes);
      } else {
        stored.ReadBinary<BinaryReader>(transfer);
      }
      EXPECT_FALSE(stored.failed);
      EXPECT_TRUE(transfer.valid);
      ExpectSameSkeleton(source.rig->GetSkeleton(), read.rig->GetSkeleton());
      ASSERT_EQ(read.rig->GetReferencePose()->count, 4u);
      EXPECT_EQ(read.rig->GetReferencePose()->Transforms()[3].position.y, 6.0f);
      EXPECT_EQ(read.rig->GetReferencePose()->Transforms()[3].rotation.w, 1.0f);
      // The source had no scene pose. Reading creates an empty record for it, so the pointer is
      // set and the count is 0.
      ASSERT_NE(read.rig->GetScenePose(), nullptr);
      EXPECT_EQ(read.rig->GetScenePose()->count, 0u);
      ExpectDefaultHuman(read.rig);
      ASSERT_NE(read.rig->GetRootChainSkeleton(), nullptr);
      EXPECT_EQ(read.rig->GetRootChainSkeleton()->nodeCount, 0u);
      EXPECT_EQ(read.rig->rootNodeIndex, -1);
      // Written again, the read description gives the same bytes.
      RigDescriptionTransfer again = read.Transfer();
      StoredObject rewritten;
      rewritten.Store(again, "RigDescription");
      // The source has null records where the read description has empty or default ones. Equal
      // bytes show that both are stored alike.
      EXPECT_EQ(rewritten.Bytes(), bytes);
    }
  }
  // The inner scope has destroyed every Rig by now, so a block still live was lost by the store or
  // the read.
  EXPECT_EQ(allocator.live, 0);
}

TEST(RigDescriptionTransfer, NamedRoundTripAndTheOlderFieldNames) {
  TestBlobAllocator allocator;
  Rig source(allocator);
  FillMain(source, 3, -1);
  HumanoidDescription* human = NewHumanoidDescription(allocator);
  Skeleton* humanSkeleton = NewSkeleton(3, 0, allocator);
  // Starts at 1 because a new node already has parent -1, which is right for the root.
  for (int32_t i = 1; i < 3; ++i) humanSkeleton->Nodes()[i].parent = i - 1;
  ASSERT_TRUE(human->skeleton.Set(humanSkeleton));
  // The index must be below the three human nodes created above, or the validator would refuse the
  // description after the read.
  human->boneNodes[4] = 2;
  human->feetSpacing = 0.25f;
  human->hasSecondHand = 1;
  ASSERT_TRUE(source.rig->human.Set(human));
  StoredObject stored;
  source.StoreInto(stored);
  {
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    stored.ReadNamed(transfer, "RigDescription");
    EXPECT_FALSE(stored.failed);
    EXPECT_TRUE(transfer.valid);
    ExpectSameSkeleton(source.rig->GetSkeleton(), read.rig->GetSkeleton());
    EXPECT_EQ(read.rig->GetReferencePose()->Transforms()[2].position.x, 2.0f);
    EXPECT_EQ(read.rig->GetHuman()->boneNodes[4], 2);
    EXPECT_EQ(read.rig->GetHuman()->feetSpacing, 0.25f);
    EXPECT_EQ(read.rig->GetHuman()->hasSecondHand, 1);
  }
  // Data stored under the older names of the skeleton and reference pose fields.
  StoredObject renamed;
  source.StoreInto(renamed);
  // The layout tree is edited, not the data: the field bytes stay as written and merely their
  // names change. Depth 1 limits this to fields directly under the root, so a nested field with
  // the same name, such as one in the human description, is left alone.
  for (LayoutTreeNode& node : renamed.tree.nodes) {
    const char* name = renamed.tree.ResolveName(node.fieldName);
    if (node.depth == 1 && std::strcmp(name, kRigSkeletonFieldName) == 0) {
      node.fieldName = renamed.tree.InternName(kRigSkeletonOldFieldName);
    } else if (node.depth == 1 && std::strcmp(name, kRigReferencePoseFieldName) == 0) {
      node.fieldName = renamed.tree.InternName(kRigReferencePoseOldFieldName);
    }
  }
  // Tells the tree that its nodes were edited directly; this has to come before the next named
  // read.
  renamed.tree.MarkChanged();
  FieldRenameRegistry renames(false);
  renames.Register(RigDescriptionTransfer::kTransferTypeName, kRigSkeletonOldFieldName, kRigSkeletonFieldName);
  renames.Register(RigDescriptionTransfer::kTransferTypeName, kRigReferencePoseOldFieldName, kRigReferencePoseFieldName);
  {
    // Control read without the registry. The old name matches no field, so the main skeleton comes
    // back empty, which shows that the read below owes its data to the renames.
    Rig withoutRenames(allocator);
    RigDescriptionTransfer transfer = withoutRenames.Transfer();
    renamed.ReadNamed(transfer, "RigDescription");
    EXPECT_EQ(withoutRenames.rig->GetSkeleton()->nodeCount, 0u);
  }
  Rig read(allocator);
  RigDescriptionTransfer transfer = read.Transfer();
  // The registry is passed in for this read alone. With it, the old names lead to the current
  // fields and the skeleton and pose arrive complete.
  renamed.ReadNamed(transfer, "RigDescription", 0, &renames);
  ExpectSameSkeleton(source.rig->GetSkeleton(), read.rig->GetSkeleton());
  EXPECT_EQ(read.rig->GetReferencePose()->count, 3u);
}

// source stored with root version version, read by name into read.
RigDescriptionTransfer ReadNamedAtVersion(Rig& source, int16_t version, Rig& read) {
  // Stores the current layout and then changes just the version on the root node, so the reader
  // takes the upgrade path for that version. The returned transfer still points at the description
  // in read, which must outlive it.
  StoredObject stored;
  source.StoreInto(stored);
  stored.tree.nodes[0].version = version;
  stored.tree.MarkChanged();
  RigDescriptionTransfer transfer = read.Transfer();
  stored.ReadNamed(transfer, "RigDescription");
  return transfer;
}

TEST(RigDescriptionTransfer, OlderVersionsAreUpgradedAfterReading) {
  TestBlobAllocator allocator;
  // The main skeleton is a chain of six, so the path from the root to node 5 covers all of it. The
  // upgrade then yields a chain skeleton equal to the main one and the map 0 to 5. With -1 there
  // is no root node and the chain stays empty.
  for (int32_t rootNode : {5, -1}) {
    Rig source(allocator);
    FillMain(source, 6, rootNode);
    Rig read(allocator);
    EXPECT_TRUE(ReadNamedAtVersion(source, 1, read).valid);
    if (rootNode == 5) {
      ExpectSameSkeleton(source.rig->GetSkeleton(), read.rig->GetRootChainSkeleton());
      ASSERT_EQ(read.rig->rootChainToMainNodes.count, 6u);
      for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(read.rig->rootChainToMainNodes.Elements()[i], i);
      ASSERT_EQ(read.rig->GetRootChainPose()->count, 6u);
      // The chain pose is taken from the reference pose: chain entry 4 is main node 4, whose y is
      // 2 * 4 = 8.
      EXPECT_EQ(read.rig->GetRootChainPose()->Transforms()[4].position.y, 8.0f);
    } else {
      EXPECT_EQ(read.rig->GetRootChainSkeleton()->nodeCount, 0u);
      EXPECT_EQ(read.rig->rootChainToMainNodes.count, 0u);
    }
  }

  // Version 2 builds the main-to-human map from the human-to-main map, unless the human skeleton is empty.
  for (bool withHuman : {true, false}) {
    Rig source(allocator);
    FillMain(source, 3, -1);
    HumanoidDescription* human = NewHumanoidDescription(allocator);
    Skeleton* humanSkeleton = NewSkeleton(withHuman ? 2 : 0, 0, allocator);
    if (withHuman) {
      // Human nodes 0 and 1 carry the identifiers of main nodes 2 and 0, in crossed order, so an
      // upgrade that copied the map instead of inverting it would fail.
      humanSkeleton->Identifiers()[0] = 102;
      humanSkeleton->Identifiers()[1] = 100;
      humanSkeleton->Nodes()[1].parent = 0;
    }
    ASSERT_TRUE(human->skeleton.Set(humanSkeleton));
    RigDescription* built =
        RigDescription::Build(source.rig->GetSkeleton(), source.rig->GetReferencePose(), nullptr, human, nullptr, -1,
                              nullptr, allocator);
    // Build returned a new record that refers to the same skeleton and pose. Just the old record's
    // own block is freed here; FreeRigDescription would take the shared records with it, and the
    // Rig destructor would free them a second time.
    allocator.Free(source.rig);
    source.rig = built;
    // The block has to go before the array is cleared, because afterwards nothing refers to it and
    // the live count at the end would not reach 0.
    BlobAllocator::FreeIfPresent(source.rig->mainToHumanNodes.Elements(), allocator);
    source.rig->mainToHumanNodes = BlobArray<int32_t>{};  // what version 2 did not store
    Rig read(allocator);
    EXPECT_TRUE(ReadNamedAtVersion(source, 2, read).valid);
    if (withHuman) {
      ASSERT_EQ(read.rig->mainToHumanNodes.count, 3u);
      // The stored human-to-main map is {2, 0}. Inverted, main 0 holds human 1, main 1 has none
      // and main 2 holds human 0.
      const int32_t expected[3] = {1, -1, 0};
      EXPECT_EQ(std::memcmp(read.rig->mainToHumanNodes.Elements(), expected, sizeof expected), 0);
    } else {
      EXPECT_EQ(read.rig->mainToHumanNodes.count, 0u);
    }
  }
  EXPECT_EQ(allocator.live, 0);
}

TEST(RigDescriptionTransfer, TruncatedStreamsGiveZeroCountsAndDefaults) {
  TestBlobAllocator allocator;
  Rig source(allocator);
  FillMain(source, 5, 2);
  StoredObject stored;
  source.StoreInto(stored);
  const std::vector<uint8_t> bytes = stored.Bytes();
  // The source lives until the end of the test, so the count to return to is its own number of
  // blocks and not 0.
  const int64_t sourceBlocks = allocator.live;
  // Lengths 0 and 3 end before the first count is complete. 40 ends inside the nodes, which take
  // bytes 4 to 43 for five nodes. The last two cut the stream halfway and one word before its end.
  for (size_t length : {size_t{0}, size_t{3}, size_t{40}, bytes.size() / 2, bytes.size() - 4}) {
    stored.SetBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    ReportCapture capture;
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    stored.ReadBinary<BinaryReader>(transfer);
    EXPECT_TRUE(stored.failed) << length;
    EXPECT_FALSE(transfer.valid) << length;
    EXPECT_GE(capture.Count(), 1u);
    // Everything reachable is there, with counts that hold.
    ASSERT_NE(read.rig->GetHuman(), nullptr);
    ASSERT_NE(read.rig->GetHuman()->SecondHand(), nullptr);
    ASSERT_NE(read.rig->GetRootChainPose(), nullptr);
    const Skeleton* main = read.rig->GetSkeleton();
    // Without the four bytes of the count nothing can be known about the nodes, so the count has
    // to be 0. Longer pieces may keep a count, but not one above the stored 5.
    if (length < 4) {
      EXPECT_EQ(main->nodeCount, 0u);
    }
    EXPECT_LE(main->nodeCount, 5u);
  }
  EXPECT_EQ(allocator.live, sourceBlocks);
}

TEST(RigDescriptionTransfer, HugeCountsAndBadIndicesAreRejectedWithoutLargeAllocations) {
  TestBlobAllocator allocator;
  StoredObject stored;
  {
    // Storing a default description gives stored its layout; its bytes are replaced below. The
    // transfer borrows the record, which layout owns and frees at the end of the scope.
    RigDescriptionTransfer shape{nullptr, &allocator, true};
    Rig layout(allocator);
    shape.description = layout.rig;
    stored.Store(shape, "RigDescription");
  }
  std::vector<uint8_t> bytes(200, 0);
  // As a node count of 8-byte nodes this asks for 2^33 bytes, which wraps to 0 in 32 bits. The
  // stream has 200 bytes, so the count must be refused before memory is requested for it.
  const uint32_t huge = 0x40000000u;
  std::memcpy(bytes.data(), &huge, 4);
  stored.SetBytes(bytes);
  for (int kind = 0; kind < 2; ++kind) {
    ReportCapture capture;
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    // Cleared after the Rig has made its own record, so that largest covers the blocks requested
    // by the read.
    allocator.largest = 0;
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(transfer);
    } else {
      std::vector<uint8_t> reversed = bytes;
      // The rest of the stream is zero and looks the same in either byte order, so reversing the
      // count is enough.
      ReverseRange(reversed, 0, 4);
      stored.SetBytes(reversed);
      stored.ReadBinary<SwappedBinaryReader>(transfer, kArchiveSwapBytes);
    }
    EXPECT_FALSE(transfer.valid);
    EXPECT_GE(capture.Count(), 1u);
    EXPECT_LT(allocator.largest, 1024u);
    EXPECT_EQ(read.rig->GetSkeleton()->nodeCount, 0u);
  }

  // A parent index at its own node, written and read back: refused by the validator.
  Rig source(allocator);
  FillMain(source, 3, -1);
  // A parent has to be below its node, and 1 is not below 1. Storing does not check this, so the
  // fault reaches the reader.
  source.rig->GetSkeleton()->Nodes()[1].parent = 1;
  StoredObject damaged;
  source.StoreInto(damaged);
  for (int kind = 0; kind < 2; ++kind) {
    ReportCapture capture;
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    if (kind == 0) {
      damaged.ReadBinary<BinaryReader>(transfer);
    } else {
      damaged.ReadNamed(transfer, "RigDescription");
    }
    // The two results differ here: the stream is complete, so the read itself does not fail, but
    // the description it gives is refused.
    EXPECT_FALSE(damaged.failed);
    EXPECT_FALSE(transfer.valid);
    // Exactly one report, which names the parent, shows that the refusal comes from the intended
    // check.
    ASSERT_EQ(capture.Count(), 1u);
    EXPECT_NE(capture.Last().find("parent"), std::string::npos);
  }
}

TEST(RigDescriptionTransfer, RefusedAllocationsFailTheReadAndLeaveNothing) {
  TestBlobAllocator allocator;
  Rig source(allocator);
  FillMain(source, 4, -1);
  StoredObject stored;
  source.StoreInto(stored);
  const int64_t sourceBlocks = allocator.live;
  for (int64_t failAt = 0; failAt < 12; ++failAt) {
    ReportCapture capture;
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    // Set after the Rig is built, since its constructor allocates too. Counting from the current
    // total makes failAt the number of requests that succeed during the read before one is
    // refused.
    allocator.failAt = allocator.allocations + failAt;
    stored.ReadBinary<BinaryReader>(transfer);
    // Turned off again before the Rig of the next pass asks for its record.
    allocator.failAt = -1;
    // That the read fails for each value shows that it makes at least twelve requests, so every
    // refusal in the loop is really reached.
    EXPECT_FALSE(transfer.valid) << failAt;
    EXPECT_GE(capture.Count(), 1u);
  }
  // Each Rig has freed its partly read description by now, so anything above the source's blocks
  // was dropped on a failure path.
  EXPECT_EQ(allocator.live, sourceBlocks);
}

TEST(RigDescriptionTransfer, TheRemapperVisitsAndChangesNothing) {
  TestBlobAllocator allocator;
  Rig source(allocator);
  FillMain(source, 2, -1);
  // Counts how often it is asked and returns each reference unchanged. The description holds no
  // object references, so walking all its fields must leave the count at 0.
  struct Counter final : RemapperFunctor {
    GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
      ++calls;
      return reference;
    }
    int calls = 0;
  } counter;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &counter;
  RigDescriptionTransfer transfer = source.Transfer();
  transfer.Transfer(remapper);
  EXPECT_EQ(counter.calls, 0);
  EXPECT_EQ(source.rig->GetSkeleton()->nodeCount, 2u);
}

}  // namespace

namespace {

// A stored 24-entry table with 30 entries: the first 24 are kept, the surplus is passed over, and
// the fields after it read as stored, by both readers.
TEST(RigDescriptionTransfer, OverlongTablesKeepTheirFirstEntries) {
  TestBlobAllocator allocator;
  Rig source(allocator);
  HumanoidDescription* human = NewHumanoidDescription(allocator);
  for (int i = 0; i < kBodyBoneCount; ++i) human->boneNodes[i] = -1;
  // The weights come after the bone table in the stream. Like the root height below, this value
  // differs from the default and is exact in binary, so it can be compared without a tolerance.
  human->boneWeights[0] = 0.75f;
  human->rootHeight = 1.5f;
  ASSERT_TRUE(source.rig->human.Set(human));
  StoredObject stored;
  source.StoreInto(stored);
  std::vector<uint8_t> bytes = stored.Bytes();
  // Empty main skeleton, poses and hashes (24 bytes), the human root (40), its empty skeleton (12)
  // and pose (4), two hands (2 x 64) and two empty transform arrays (8): the bone table's count.
  const size_t table = 24 + 40 + 12 + 4 + 128 + 8;
  // Confirms the offset worked out by hand. If the layout before the table changes, the test stops
  // here instead of overwriting some other field.
  ASSERT_EQ(WordAt(bytes, table), 24u);
  const uint32_t thirty = 30;
  std::memcpy(bytes.data() + table, &thirty, 4);
  // Six extra entries with a pattern that is neither 0 nor -1, so a reader that takes them for the
  // following fields gives visibly wrong weights.
  const std::vector<uint8_t> surplus(6 * 4, 0x11);
  // Inserted right after the 24 real entries, at 216 + 4 + 96 = 316. This agrees with the raised
  // count, so the stream stays well formed and only the fixed table is too small for it.
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(table + 4 + 24 * 4), surplus.begin(), surplus.end());
  stored.SetBytes(bytes);
  for (int named = 0; named < 2; ++named) {
    Rig read(allocator);
    RigDescriptionTransfer transfer = read.Transfer();
    if (named != 0) {
      stored.ReadNamed(transfer, "RigDescription");
    } else {
      stored.ReadBinary<BinaryReader>(transfer);
    }
    // A surplus is not an error: the read succeeds and the description is valid.
    EXPECT_FALSE(stored.failed) << named;
    EXPECT_TRUE(transfer.valid) << named;
    // The last entry that fits is still the stored one. The weight and height after it are right
    // only if the reader skipped exactly 24 bytes.
    EXPECT_EQ(read.rig->GetHuman()->boneNodes[23], -1) << named;
    EXPECT_EQ(read.rig->GetHuman()->boneWeights[0], 0.75f) << named;
    EXPECT_EQ(read.rig->GetHuman()->rootHeight, 1.5f) << named;
  }
}

}  // namespace
