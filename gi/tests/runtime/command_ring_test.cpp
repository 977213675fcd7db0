#include "gi/runtime/scheduler/command_ring.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gi/tests/runtime/gi_test_support.h"

namespace {

uint32_t WordAt(const CommandRing& ring, uint32_t position) {
  uint32_t word;
  std::memcpy(&word, ring.storage + position, sizeof word);
  return word;
}

uint32_t Offset(const CommandRing& ring, const CommandRingSlot& slot) {
  return static_cast<uint32_t>(static_cast<uint8_t*>(slot.payload) - ring.storage);
}

class GiCommandRing : public ::testing::Test {
 protected:
  void TearDown() override { ring.FreeStorage(); }
  // Passes one record of the payload size through the ring; the payload's offset in the storage.
  uint32_t Pass(uint32_t payloadSize, uint32_t alignment, uint8_t fill) {
    CommandRingSlot slot = ring.Reserve(payloadSize, alignment);
    EXPECT_NE(slot.payload, nullptr);
    if (slot.payload == nullptr) return 0;
    std::memset(slot.payload, fill, payloadSize);
    CommandRing::Commit(slot);
    CommandRingSlot read = ring.Peek();
    EXPECT_EQ(read.payload, slot.payload);
    EXPECT_EQ(read.recordSize, slot.recordSize);
    EXPECT_EQ(static_cast<uint8_t*>(read.payload)[payloadSize - 1], fill);
    CommandRing::Release(read);
    EXPECT_TRUE(ring.IsEmpty());
    return Offset(ring, slot);
  }

  ScopedCountingAllocator scope;
  CommandRing ring;
};

TEST_F(GiCommandRing, AlignedPayloadIsPrecededByASkipMarker) {
  ASSERT_TRUE(ring.Init(64, 16));
  EXPECT_EQ(scope.allocator.allocations[0].size, 64u);
  EXPECT_EQ(scope.allocator.allocations[0].alignment, 16u);
  CommandRingSlot slot = ring.Reserve(10, 16);
  ASSERT_NE(slot.payload, nullptr);
  EXPECT_EQ(WordAt(ring, 0), 0x8000000Cu);
  EXPECT_EQ(WordAt(ring, 12), 16u);  // 4 + 10 rounded up to 12
  EXPECT_EQ(Offset(ring, slot), 16u);
  EXPECT_EQ(slot.recordSize, 16u);
  // The marker is already published, the record not yet.
  EXPECT_EQ(static_cast<uint32_t>(ring.writeIndex.load()), 12u);
  CommandRing::Commit(slot);
  EXPECT_EQ(static_cast<uint32_t>(ring.writeIndex.load()), 28u);
  CommandRingSlot read = ring.Peek();
  EXPECT_EQ(read.payload, slot.payload);
  CommandRing::Release(read);
  EXPECT_TRUE(ring.IsEmpty());
}

TEST_F(GiCommandRing, PayloadAlignmentBelowFourCountsAsFour) {
  ASSERT_TRUE(ring.Init(64, 4));
  for (uint32_t alignment : {0u, 1u, 2u, 4u}) {
    CommandRingSlot slot = ring.Reserve(1, alignment);
    EXPECT_EQ(slot.recordSize, 8u);
    EXPECT_EQ(Offset(ring, slot) % 4, 0u);
    CommandRing::Commit(slot);
  }
  // Four 8-byte records back to back, no markers.
  for (uint32_t position = 0; position < 32; position += 8) EXPECT_EQ(WordAt(ring, position), 8u);
  for (int i = 0; i < 4; ++i) CommandRing::Release(ring.Peek());
  EXPECT_TRUE(ring.IsEmpty());
}

TEST_F(GiCommandRing, RecordThatMissesTheTailLeavesOneMarkerAndStartsAtZero) {
  ASSERT_TRUE(ring.Init(64, 4));
  EXPECT_EQ(Pass(40, 4, 1), 4u);  // 44 bytes: write index 44
  EXPECT_EQ(Pass(20, 4, 2), 4u);  // 24 bytes do not fit the 20 left
  EXPECT_EQ(WordAt(ring, 44), 0x80000014u);
  EXPECT_EQ(static_cast<uint32_t>(ring.readIndex.load()), 64u + 24u);
}

TEST_F(GiCommandRing, RecordEndingAtThePhysicalEndNeedsNoMarker) {
  ASSERT_TRUE(ring.Init(64, 4));
  EXPECT_EQ(Pass(40, 4, 1), 4u);
  EXPECT_EQ(Pass(16, 4, 2), 48u);  // 44 + 20 = 64 exactly
  EXPECT_EQ(WordAt(ring, 44), 20u);
  EXPECT_EQ(Pass(4, 4, 3), 4u);
  EXPECT_EQ(static_cast<uint32_t>(ring.writeIndex.load()), 72u);
}

TEST_F(GiCommandRing, IndicesWrapPast32Bits) {
  // Roomy enough that a tail marker and the record behind it are in flight together: this thread
  // only consumes after its reservation returns.
  ASSERT_TRUE(ring.Init(256, 16));
  ring.SetIndices(0xFFFFFF80u);  // position 128
  for (uint8_t i = 0; i < 20; ++i) Pass(4 + i % 9 * 4, 16, i);
  EXPECT_LT(static_cast<uint32_t>(ring.writeIndex.load()), 0x1000u);
}

TEST_F(GiCommandRing, RingWithoutStorageIsNeverUsed) {
  ScopedReportCapture reports;
  scope.allocator.failNext = 1;
  EXPECT_FALSE(ring.Init(0x4000, 16));
  EXPECT_FALSE(ring.HasStorage());
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  CommandRingSlot slot = ring.Reserve(32, 16);
  EXPECT_EQ(slot.payload, nullptr);
  CommandRing::Commit(slot);
  EXPECT_EQ(ring.writeIndex.load(), 0);
  EXPECT_EQ(ring.Peek().payload, nullptr);  // returns instead of spinning
  EXPECT_FALSE(ring.Init(48, 16));          // not a power of two
}

TEST_F(GiCommandRing, RecordLargerThanTheRingIsRefused) {
  ScopedReportCapture reports;
  ASSERT_TRUE(ring.Init(64, 16));
  EXPECT_EQ(ring.Reserve(61, 4).payload, nullptr);  // 68 bytes
  EXPECT_EQ(ring.Reserve(56, 16).payload, nullptr);  // fits only without padding
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  EXPECT_NE(ring.Reserve(44, 16).payload, nullptr);
  EXPECT_EQ(ring.writeIndex.load(), 12);
}

}  // namespace
