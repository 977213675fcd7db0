#include "network/session/sync_object_id.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/raknet/peer_bitstream.h"

namespace {

size_t EncodedBits(const SyncObjectId& id) {
  BitStream stream;
  WriteSyncObjectId(id, &stream);
  return stream.GetNumberOfBitsUsed();
}

SyncObjectId Scene(uint32_t prefix, uint32_t number) {
  SyncObjectId id = MakeSceneIdentifier(number);
  id.SetPrefix(prefix);
  return id;
}

TEST(SyncObjectIdTest, EncodedSizesAndUnencodableValues) {
  EXPECT_EQ(EncodedBits(Scene(2, 1000)), 16u);
  EXPECT_EQ(EncodedBits(Scene(16, 5)), 32u);
  EXPECT_EQ(EncodedBits(MakeAllocatedIdentifier(16383)), 16u);
  EXPECT_EQ(EncodedBits(MakeAllocatedIdentifier(16384)), 32u);
  for (SyncObjectId bad : {MakeAllocatedIdentifier(536870912u), Scene(32768, 1), Scene(1, 16384)}) {
    BitStream stream;
    EXPECT_FALSE(WriteSyncObjectId(bad, &stream));
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
  }
}

TEST(SyncObjectIdTest, ScenePrefixStaysEncodable) {
  const std::pair<int64_t, uint32_t> cases[] = {{-5, 0}, {0, 0}, {32767, 32767}, {32768, 32767}, {1LL << 40, 32767}};
  for (const auto& [given, kept] : cases) {
    EXPECT_EQ(ClampScenePrefix(given), kept);
    EXPECT_TRUE(CanEncodeSyncObjectId(Scene(ClampScenePrefix(given), 16383)));
  }
}

TEST(SyncObjectIdTest, DecodingShortAndReservedForms) {
  BitStream shortStream;
  shortStream.WriteBitsFromValue(0x1234, 15);
  SyncObjectId id = MakeAllocatedIdentifier(7);
  EXPECT_FALSE(ReadSyncObjectId(&id, &shortStream));
  EXPECT_TRUE(id.IsZero());

  // 1, 1 selects the reserved 64-bit form; the next bit (1) says allocated.
  BitStream reserved;
  reserved.WriteBitsFromValue(0xE000000000000000ull | 12345, 64);
  ASSERT_TRUE(ReadSyncObjectId(&id, &reserved));
  EXPECT_EQ(id, MakeAllocatedIdentifier(0));

  // The 32-bit form with fewer than 30 bits after its two first bits fails.
  BitStream cut;
  cut.WriteBitsFromValue(0x5, 3);
  cut.WriteBitsFromValue(0, 14);
  EXPECT_FALSE(ReadSyncObjectId(&id, &cut));
}

TEST(SyncObjectIdTest, RandomRoundTrip) {
  std::mt19937 random(269);
  std::vector<SyncObjectId> sent;
  BitStream stream;
  for (int i = 0; i < 10000; ++i) {
    SyncObjectId id;
    switch (random() % 4) {
      case 0: id = Scene(random() % 16, random() % 1024); break;
      case 1: id = Scene(random() % 32768, random() % 16384); break;
      case 2: id = MakeAllocatedIdentifier(random() % 16384); break;
      default: id = MakeAllocatedIdentifier(random() % 536870912u); break;
    }
    ASSERT_TRUE(WriteSyncObjectId(id, &stream));
    sent.push_back(id);
    stream.WriteBit(i % 3 == 0);  // a misaligning field between identifiers
  }
  for (int i = 0; i < 10000; ++i) {
    SyncObjectId got;
    ASSERT_TRUE(ReadSyncObjectId(&got, &stream));
    ASSERT_EQ(got, sent[static_cast<size_t>(i)]) << i;
    bool bit;
    ASSERT_TRUE(stream.ReadBit(&bit));
    ASSERT_EQ(bit, i % 3 == 0);
  }
}

TEST(SyncObjectIdTest, TextNamesNumberAndPrefix) {
  char text[128];
  SyncObjectIdToText(Scene(3, 77), text, sizeof(text));
  EXPECT_NE(std::string(text).find("77"), std::string::npos);
  EXPECT_NE(std::string(text).find("3"), std::string::npos);
  SyncObjectIdToText(MakeAllocatedIdentifier(4242), text, sizeof(text));
  EXPECT_NE(std::string(text).find("4242"), std::string::npos);
}

TEST(SyncIdAllocatorTest, ServerBatchesAndTakes) {
  SyncIdAllocator allocator;
  allocator.Reset(50, 100, 0, 0);
  EXPECT_EQ(allocator.AssignBatchOwner(0), 0);
  EXPECT_EQ(allocator.AssignBatchOwner(7), 1);
  allocator.AddServerBatch(0);
  allocator.AddServerBatch(1);
  EXPECT_EQ(allocator.TakeId(), MakeAllocatedIdentifier(1));
  for (uint32_t n = 2; n <= 49; ++n) ASSERT_EQ(allocator.TakeId(), MakeAllocatedIdentifier(n));
  EXPECT_EQ(allocator.TakeId(), MakeAllocatedIdentifier(50));
  EXPECT_EQ(allocator.OwnerOf(MakeAllocatedIdentifier(60)), 7);
  EXPECT_EQ(allocator.OwnerOf(MakeAllocatedIdentifier(100)), -1);
  EXPECT_EQ(allocator.OwnerOf(MakeSceneIdentifier(5)), 0);
}

TEST(SyncIdAllocatorTest, BatchesNeeded) {
  SyncIdAllocator allocator;
  allocator.Reset(50, 100, 0, 3);
  EXPECT_EQ(allocator.BatchesNeeded(), 2);
  allocator.AddRequestedBatches(1);
  EXPECT_EQ(allocator.BatchesNeeded(), 1);  // 0 free, 1 requested
  allocator.RemoveRequestedBatches(1);
  allocator.AddGrantedBatch(4);
  allocator.AddGrantedBatch(9);
  EXPECT_EQ(allocator.BatchesNeeded(), 0);  // 2 x 50 free
  allocator.TakeId();
  EXPECT_EQ(allocator.BatchesNeeded(), 1);  // 99 free
  EXPECT_EQ(allocator.OwnerOf(MakeAllocatedIdentifier(9 * 50 + 3)), 3);
  EXPECT_EQ(allocator.OwnerOf(MakeAllocatedIdentifier(5 * 50)), 0);
  SyncIdAllocator empty;
  empty.Reset(50, 100, 0, 3);
  EXPECT_TRUE(empty.TakeId().IsZero());
}

}  // namespace
