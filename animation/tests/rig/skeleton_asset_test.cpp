// The skeleton asset: its bone-name table's stored form, its stored form in every reader, the
// single block a read reserves, damaged data, and replacing the description while users read the
// old one.
#include "animation/rig/skeleton_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "animation/tests/rig/skeleton_test_rigs.h"
#include "animation/tests/swapped_stored_object.h"
#include "foundation/tests/report_capture.h"
#include "objects/geometry/geometry_types.h"
#include "serialization/tests/stored_object.h"

namespace {

// Gives a bare table the templated Transfer that a stored object calls, so the table's own byte
// form can be tested without a skeleton asset around it.
struct NameTableHolder {
  HashedNameTable table;
  template <class Archive>
  void Transfer(Archive& archive) {
    table.Transfer(archive, "names");
  }
};

// Copies the four bytes rather than casting the pointer, since an offset need not be aligned. The
// word comes out in the machine's byte order, and the caller must make sure that at + 4 lies
// within bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

TEST(HashedNameTable, BinaryFormPadsTextsToFourAndKeepsTheFirstOfARepeatedKey) {
  NameTableHolder empty;
  StoredObject storedEmpty;
  storedEmpty.Store(empty, "Names");
  // An empty table is nothing but its entry count, one zero word.
  EXPECT_EQ(storedEmpty.Bytes(), std::vector<uint8_t>(4, 0));

  NameTableHolder one;
  ASSERT_TRUE(one.table.Insert(0x01020304u, "abcde", 5));
  StoredObject storedOne;
  storedOne.Store(one, "Names");
  const std::vector<uint8_t> bytes = storedOne.Bytes();
  // One entry takes 4 bytes of count, 4 of key, 4 of text length, 5 of text and 3 of padding: 20.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(WordAt(bytes, 0), 1u);
  EXPECT_EQ(WordAt(bytes, 4), 0x01020304u);
  EXPECT_EQ(WordAt(bytes, 8), 5u);
  EXPECT_EQ(std::memcmp(bytes.data() + 12, "abcde", 5), 0);
  // The text ends at byte 16, so 17 to 19 are padding. Their OR is zero only if each of them is.
  EXPECT_EQ(bytes[17] | bytes[18] | bytes[19], 0);

  // Two texts stored under one key: the first is kept, by every reader.
  NameTableHolder two;
  ASSERT_TRUE(two.table.Insert(7, "abcd", 4));
  ASSERT_TRUE(two.table.Insert(9, "wxyz", 4));
  StoredObject storedTwo;
  storedTwo.Store(two, "Names");
  std::vector<uint8_t> repeated = storedTwo.Bytes();
  // "abcd" needs no padding, so the first entry fills bytes 4 to 15 and the second key starts at
  // 16. The check makes sure that the one-byte patch below hits the low byte of that key and turns
  // 9 into 7.
  ASSERT_EQ(WordAt(repeated, 16), 9u);
  repeated[16] = 7;
  storedTwo.SetBytes(repeated);
  for (int kind = 0; kind < 2; ++kind) {
    NameTableHolder read;
    // An entry from before the read: the size of 1 below holds only if reading replaces the
    // table's contents instead of adding to them.
    ASSERT_TRUE(read.table.Insert(3, "old", 3));
    if (kind == 0) {
      storedTwo.ReadBinary<BinaryReader>(read);
    } else {
      storedTwo.ReadNamed(read, "Names");
    }
    EXPECT_FALSE(storedTwo.failed);
    ASSERT_EQ(read.table.Size(), 1u) << kind;
    EXPECT_EQ(read.table.Entry(0).key, 7u);
    EXPECT_STREQ(read.table.Entry(0).text.CStr(), "abcd");
  }
}

TEST(HashedNameTable, AddPathKeysByCrcAndNeverReplacesAText) {
  HashedNameTable table;
  const uint32_t hip = HashedNameTable::AddPath(table, "root/hip");
  EXPECT_EQ(hip, ComputeCrc32String("root/hip"));
  HashedNameTable::AddPath(table, "root/hip/knee");
  // Insert answers true for a key that is already there although it keeps the old text, so true
  // does not mean that the given text was stored.
  ASSERT_TRUE(table.Insert(hip, "other", 5));
  EXPECT_STREQ(table.Find(hip)->CStr(), "root/hip");
  EXPECT_EQ(table.Find(12345), nullptr);
  // Entries lie in ascending key order, here the order of the CRCs and not that of the paths.
  EXPECT_TRUE(table.Entry(0).key < table.Entry(1).key);
  HashedNameTable copy;
  // The entry "gone" has to disappear: CopyFrom replaces what the target held, which leaves the
  // two entries of the source.
  HashedNameTable::AddPath(copy, "gone");
  ASSERT_TRUE(copy.CopyFrom(table));
  ASSERT_EQ(copy.Size(), 2u);
  EXPECT_STREQ(copy.Find(hip)->CStr(), "root/hip");
}

TEST(PageAllocator, ReservedBlockHoldsTheBlobAndLargePiecesGetTheirOwnSize) {
  PageAllocator pages(4096);
  // Reserving nothing must not create a block.
  pages.Reserve(0);
  EXPECT_EQ(pages.firstBlock, nullptr);
  pages.Reserve(256);
  // Sixteen pieces of 16 bytes use up the 256 reserved bytes exactly, so they stay in one block
  // and the single byte after them opens the second.
  for (int i = 0; i < 16; ++i) ASSERT_NE(pages.Allocate(16, 16), nullptr);
  EXPECT_EQ(pages.BlockCount(), 1u);
  auto* kept = static_cast<uint8_t*>(pages.Allocate(1, 1));
  ASSERT_NE(kept, nullptr);
  *kept = 0x5A;
  EXPECT_EQ(pages.BlockCount(), 2u);
  // 5000 bytes exceed the page size of 4096, so the piece gets a block of exactly its own size.
  // The marker byte written before shows that adding a block leaves earlier pieces where they
  // were.
  void* large = pages.Allocate(5000, 16);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(pages.currentBlock->capacity, 5000u);
  EXPECT_EQ(*kept, 0x5A);
  PageAllocator fresh(4096);
  auto* aligned = static_cast<uint8_t*>(fresh.Allocate(24, 64));
  // The address itself must be a multiple of 64, not just the offset within the block.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);

  // A refused block changes nothing.
  TestBlobAllocator refusing;
  // failAt counts block requests from zero, so the very first one is refused; the Reserve that
  // follows the failed Allocate gets no block either.
  refusing.failAt = 0;
  PageAllocator failing(4096);
  failing.blockSource = &refusing;
  ReportCapture reports;
  EXPECT_EQ(failing.Allocate(16, 16), nullptr);
  failing.Reserve(64);
  EXPECT_EQ(failing.firstBlock, nullptr);
  EXPECT_GE(reports.Count(), 1u);
  // ... also once the chain has blocks: a piece that needs a new one is refused, the chain stays.
  TestBlobAllocator oneBlock;
  // The first block is granted and the second refused. Of its 64 bytes 48 are taken, so 32 more
  // need a new block while 16 still fit.
  oneBlock.failAt = 1;
  PageAllocator chained(64);
  chained.blockSource = &oneBlock;
  ASSERT_NE(chained.Allocate(48, 16), nullptr);
  PageBlock* const block = chained.currentBlock;
  // Remembered to catch a refused request that has already moved the cursor, which would lose the
  // 16 bytes that are left.
  uint8_t* const cursor = chained.cursor;
  EXPECT_EQ(chained.Allocate(32, 16), nullptr);
  chained.Reserve(128);
  EXPECT_EQ(chained.firstBlock, block);
  EXPECT_EQ(chained.currentBlock, block);
  EXPECT_EQ(block->next, nullptr);
  EXPECT_EQ(chained.cursor, cursor);
  EXPECT_NE(chained.Allocate(16, 16), nullptr);  // what still fits is served
}

// Stores asset and returns its bytes.
std::vector<uint8_t> StoreAsset(SkeletonAsset& asset, StoredObject& stored) {
  // The bytes also stay in stored, so that callers can read the asset back through the same
  // object.
  stored.Store(asset, "SkeletonAsset");
  return stored.Bytes();
}

TEST(SkeletonAssetStoredForm, AnAssetWithoutDescriptionStoresADefaultRecordAndReadsBackEmpty) {
  SkeletonAsset written(kMemoryTagDefault, 0);
  StoredObject stored;
  const std::vector<uint8_t> bytes = StoreAsset(written, stored);
  EXPECT_EQ(WordAt(bytes, 0), 0u);  // empty name
  EXPECT_EQ(WordAt(bytes, 4), 0u);  // size 0
  EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 0u);  // empty name table
  EXPECT_EQ(WordAt(bytes, 8), 0u);  // the default skeleton has no nodes
  for (int kind = 0; kind < 2; ++kind) {
    SkeletonAsset read(kMemoryTagDefault, 0);
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) stored.ReadNamed(read, "SkeletonAsset");
    EXPECT_FALSE(stored.failed) << kind;
    // The default record reads back as a real description with an empty skeleton, in memory of the
    // asset's own allocator. A null description is what a failed read leaves.
    ASSERT_NE(read.GetRigDescription(), nullptr) << kind;
    ASSERT_NE(read.GetRigDescription()->GetSkeleton(), nullptr);
    EXPECT_EQ(read.GetRigDescription()->GetSkeleton()->nodeCount, 0u);
    EXPECT_TRUE(read.GetAllocator().Owns(read.GetRigDescription()));
  }
}

TEST(SkeletonAssetStoredForm, ReadsABlobOfSizeNIntoOneReservedBlockInEveryReader) {
  TestRig rig(3, 2);
  HashedNameTable names;
  HashedNameTable::AddPath(names, "arm");
  HashedNameTable::AddPath(names, "arm/fore");
  SkeletonAsset written(kMemoryTagDefault, 0);
  written.SetName("arm");
  ASSERT_TRUE(written.SetRigDescription(rig.description, &names));
  const uint32_t size = written.GetDescriptionSize();
  ASSERT_GT(size, 112u);
  StoredObject stored;
  const std::vector<uint8_t> bytes = StoreAsset(written, stored);
  // The name takes a length word, three letters and one byte of padding, 8 bytes in all, which
  // puts the size word at offset 8.
  EXPECT_EQ(WordAt(bytes, 8), size);  // after the name "arm" and its padding

  // The same object in the other byte order, every scalar reversed along the stored layout.
  StoredObject swapped;
  swapped.Store(written, "SkeletonAsset");
  // A fatal assertion inside the helper would only leave the helper; this wrapper ends the test as
  // well, before half-swapped bytes are read.
  ASSERT_NO_FATAL_FAILURE(SwapStoredBytes(swapped));
  for (int kind = 0; kind < 3; ++kind) {
    SkeletonAsset read(kMemoryTagDefault, 0);
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) stored.ReadNamed(read, "SkeletonAsset");
    if (kind == 2) swapped.ReadBinary<SwappedBinaryReader>(read, kArchiveSwapBytes);
    EXPECT_FALSE((kind == 2 ? swapped : stored).failed) << kind;
    const RigDescription* description = read.GetRigDescription();
    ASSERT_NE(description, nullptr) << kind;
    EXPECT_STREQ(read.GetName(), "arm");
    EXPECT_EQ(read.GetDescriptionSize(), size);
    const PageBlock* first = read.GetAllocator().firstBlock;
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->capacity, size);
    // The description is the first thing placed in the reserved block, so its address is the start
    // of the block's data.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(description), first->dataStart);
    ASSERT_EQ(description->GetSkeleton()->nodeCount, 3u);
    EXPECT_EQ(description->GetSkeleton()->Nodes()[2].parent, 1);
    EXPECT_EQ(description->GetSkeleton()->Identifiers()[2], 1002u);
    EXPECT_FLOAT_EQ(description->GetReferencePose()->Transforms()[2].position.x, 1.0f);
    ASSERT_EQ(read.GetNameTable().Size(), 2u);
    EXPECT_STREQ(read.GetNameTable().Find(ComputeCrc32String("arm/fore"))->CStr(), "arm/fore");
  }
}

TEST(SkeletonAssetStoredForm, DamagedDataLeavesAnAssetWithoutDescription) {
  TestRig rig(3, 2);
  SkeletonAsset written(kMemoryTagDefault, 0);
  ASSERT_TRUE(written.SetRigDescription(rig.description, nullptr));
  StoredObject stored;
  const std::vector<uint8_t> bytes = StoreAsset(written, stored);

  // A size far beyond the bytes of a 300-byte file.
  std::vector<uint8_t> huge = bytes;
  const uint32_t claim = 0xFFFFFFF0u;
  // This asset has no name, so the name is a single zero word and the size word follows at offset
  // 4.
  std::memcpy(huge.data() + 4, &claim, 4);
  huge.resize(300);
  // A stream cut before its end.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));

  // A node that is its own parent.
  TestRig looped(3, 2);
  // SetRigDescription accepts this loop, as the check below shows; it is the reading of the stored
  // form that refuses it.
  looped.description->GetSkeleton()->Nodes()[1].parent = 1;
  SkeletonAsset loopedAsset(kMemoryTagDefault, 0);
  ASSERT_TRUE(loopedAsset.SetRigDescription(looped.description, nullptr));
  StoredObject loopedStored;
  const std::vector<uint8_t> loopedBytes = StoreAsset(loopedAsset, loopedStored);

  const std::vector<uint8_t>* cases[] = {&huge, &cut, &loopedBytes};
  for (const std::vector<uint8_t>* data : cases) {
    for (int kind = 0; kind < 2; ++kind) {
      StoredObject& store = data == &loopedBytes ? loopedStored : stored;
      const std::vector<uint8_t> original = store.Bytes();
      store.SetBytes(*data);
      ReportCapture reports;
      SkeletonAsset read(kMemoryTagDefault, 0);
      // The asset holds a good description before the read. Null afterwards shows that a failed
      // read drops the old one, unlike a failed SetRigDescription, which keeps it.
      ASSERT_TRUE(read.SetRigDescription(rig.description, nullptr));
      if (kind == 0) {
        store.ReadBinary<BinaryReader>(read);
      } else {
        store.ReadNamed(read, "SkeletonAsset");
      }
      EXPECT_EQ(read.GetRigDescription(), nullptr) << data->size() << " " << kind;
      EXPECT_EQ(read.GetAllocator().firstBlock, nullptr);
      EXPECT_GE(reports.Count(), 1u);
      store.SetBytes(original);
    }
  }
}

TEST(SkeletonAssetStoredForm, ARefusedBlockLeavesAnAssetWithoutDescription) {
  TestRig rig(3);
  SkeletonAsset written(kMemoryTagDefault, 0);
  ASSERT_TRUE(written.SetRigDescription(rig.description, nullptr));
  StoredObject stored;
  StoreAsset(written, stored);
  for (int64_t failAt = 0; failAt < 8; ++failAt) {
    // Declared before the asset so that it is destroyed after it: the asset's allocator points to
    // it until the end.
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    SkeletonAsset read(kMemoryTagDefault, 0);
    read.GetAllocator().blockSource = &refusing;
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(read);
    // Any refused block fails the read: no description, reported, nothing kept.
    if (refusing.refused != 0) {
      EXPECT_EQ(read.GetRigDescription(), nullptr) << failAt;
      EXPECT_GE(reports.Count(), 1u);
    } else {
      ASSERT_NE(read.GetRigDescription(), nullptr);
      EXPECT_EQ(read.GetRigDescription()->GetSkeleton()->nodeCount, 3u);
    }
    // Blocks handed out and blocks in the asset's chain must agree, so a read that fails halfway
    // leaks none.
    EXPECT_EQ(refusing.live, read.GetAllocator().BlockCount()) << failAt;
  }
}

// A user that reads the previous description and the new one while it is told of the change.
struct ChangeProbe {
  // Static, with static state, because the message link sender is a plain function pointer. The
  // asset must be set before the first message, since it is dereferenced here; -1 records that
  // there was no previous description.
  static void Send(Object* receiver, const MessageDescriptor& message, const MessagePayload& payload) {
    if (&message != &RigDescriptionChangedMessage) return;
    const auto* previous = reinterpret_cast<const RigDescription*>(payload.value);
    order.push_back(receiver);
    previousCounts.push_back(previous != nullptr ? static_cast<int>(previous->GetSkeleton()->nodeCount) : -1);
    // Read during the message: the asset already answers with the new description while the
    // previous one is still in memory.
    currentCounts.push_back(static_cast<int>(asset->GetRigDescription()->GetSkeleton()->nodeCount));
  }
  static inline SkeletonAsset* asset = nullptr;
  static inline std::vector<Object*> order;
  static inline std::vector<int> previousCounts;
  static inline std::vector<int> currentCounts;
};

TEST(SkeletonAsset, UsersAreToldLastFirstWhileTheOldDescriptionIsStillReadable) {
  TestRig small(3);
  TestRig large(5);
  SkeletonAsset asset(kMemoryTagDefault, 0);
  SkeletonAsset firstUser(kMemoryTagDefault, 0);
  SkeletonAsset secondUser(kMemoryTagDefault, 0);
  MessageLinkList firstLinks;
  MessageLinkList secondLinks;
  firstLinks.owner = &firstUser;
  secondLinks.owner = &secondUser;
  ASSERT_TRUE(asset.GetUsers().Connect(firstLinks));
  ASSERT_TRUE(asset.GetUsers().Connect(secondLinks));
  ChangeProbe::asset = &asset;
  // The sender is shared by the whole process and the probe points to a local asset, so it has to
  // be taken out again before this test ends.
  SetMessageLinkSender(&ChangeProbe::Send);
  HashedNameTable names;
  HashedNameTable::AddPath(names, "a");
  ASSERT_TRUE(asset.SetRigDescription(small.description, &names));
  // The asset's own table is passed as the new one, so the replacement must cope with source and
  // target being the same; the size of 1 below checks that the name survives.
  ASSERT_TRUE(asset.SetRigDescription(large.description, &asset.GetNameTable()));
  SetMessageLinkSender(nullptr);
  EXPECT_EQ(ChangeProbe::order, (std::vector<Object*>{&secondUser, &firstUser, &secondUser, &firstUser}));
  // Each change reaches both users: the first finds no previous description (-1, -1), the second
  // the one of three nodes.
  EXPECT_EQ(ChangeProbe::previousCounts, (std::vector<int>{-1, -1, 3, 3}));
  EXPECT_EQ(ChangeProbe::currentCounts, (std::vector<int>{3, 3, 5, 5}));
  EXPECT_EQ(asset.GetNameTable().Size(), 1u);
  // Once the users have been told, the old description's block is released and only the new one's
  // remains.
  EXPECT_EQ(asset.GetAllocator().BlockCount(), 1u);
  EXPECT_TRUE(asset.GetAllocator().Owns(asset.GetRigDescription()));
}

TEST(SkeletonAsset, AFailedFlatteningKeepsTheDescription) {
  TestRig first(3);
  TestRig second(4);
  SkeletonAsset asset(kMemoryTagDefault, 0);
  ASSERT_TRUE(asset.SetRigDescription(first.description, nullptr));
  TestBlobAllocator refusing;
  refusing.failAt = 0;
  // Swapped in only after the first description is set, so the refusal meets the second flattening
  // alone.
  asset.GetAllocator().blockSource = &refusing;
  ReportCapture reports;
  EXPECT_FALSE(asset.SetRigDescription(second.description, nullptr));
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(asset.GetRigDescription()->GetSkeleton()->nodeCount, 3u);
}

TEST(SkeletonAsset, EnsureHumanNodeMapAddsAMapOfTheHumanNodeCount) {
  TestBlobAllocator blobs;
  Skeleton* main = NewSkeleton(3, 0, blobs);
  Skeleton* humanSkeleton = NewSkeleton(2, 0, blobs);
  for (uint32_t i = 0; i < 3; ++i) {
    main->Nodes()[i].parent = static_cast<int32_t>(i) - 1;
    main->Identifiers()[i] = 10 + i;
  }
  humanSkeleton->Nodes()[1].parent = 0;
  // Identifier 12 belongs to main node 2 and 99 to no main node, which gives the map {2, -1}
  // expected below.
  humanSkeleton->Identifiers()[0] = 12;
  humanSkeleton->Identifiers()[1] = 99;
  HumanoidDescription* human = NewHumanoidDescription(blobs);
  ASSERT_TRUE(human->skeleton.Set(humanSkeleton));
  RigDescription* rig = RigDescription::Build(main, nullptr, nullptr, human, nullptr, -1, nullptr, blobs);
  ASSERT_NE(rig, nullptr);
  BlobAllocator::FreeIfPresent(rig->humanToMainNodes.Elements(), blobs);
  rig->humanToMainNodes.count = 0;
  // Cleared together with the count, so that the block just freed is not reached again when the
  // rig is flattened or freed.
  rig->humanToMainNodes.data.Clear();
  SkeletonAsset asset(kMemoryTagDefault, 0);
  ASSERT_TRUE(asset.SetRigDescription(rig, nullptr));
  asset.EnsureHumanNodeMap();
  const RigDescription* flat = asset.GetRigDescription();
  // One entry for each of the two human nodes, not for the three main ones.
  ASSERT_EQ(flat->humanToMainNodes.count, 2u);
  EXPECT_EQ(flat->humanToMainNodes.Elements()[0], 2);
  EXPECT_EQ(flat->humanToMainNodes.Elements()[1], -1);
  // The asset works on its own flattened copy, so the source rig is still the test's to free. That
  // also frees the skeletons and the human description given to Build, as the zero live blocks
  // show.
  FreeRigDescription(rig, blobs);
  EXPECT_EQ(blobs.live, 0);
}

}  // namespace
