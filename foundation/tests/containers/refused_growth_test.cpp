// Growth that the memory manager cannot serve is refused before anything changes. Runs on the real
// heaps, whose large blocks come from the system allocator and its failure hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/compression/compression_codec.h"
#include "foundation/containers/aligned_byte_buffer.h"
#include "foundation/containers/pool_allocator.h"
#include "foundation/tests/report_capture.h"
#include "foundation/text/flex_string.h"
#include "foundation/text/wide_buffer.h"

namespace {

// While a FailAllocationsAbove object made with this limit is in scope, a request above 16 MiB is
// refused; the refusal ends with the scope.
constexpr size_t kFailAbove = size_t{16} << 20;
// Four times the limit, so a request that is only half as large is still refused.
constexpr size_t kTooLarge = size_t{64} << 20;

TEST(RefusedGrowthTest, FlexStringKeepsItsTextWhenStorageCannotGrow) {
  FlexString s(kMemoryTagString);
  ASSERT_TRUE(s.Assign("a text of more than fifteen characters"));
  const char* before = s.CStr();
  // Built before the failing scope starts, so the source text itself is not subject to the limit.
  std::string large(kTooLarge, 'L');
  ReportCapture reports;
  FailAllocationsAbove fail(kFailAbove);
  EXPECT_FALSE(s.Assign(large.data(), large.size()));
  EXPECT_FALSE(s.Reserve(kTooLarge));
  EXPECT_FALSE(s.Resize(kTooLarge, 'x'));
  // The result would hold 37 old characters plus 64 MiB. The refusal must come before the one
  // replaced character is removed or the tail is moved.
  EXPECT_FALSE(s.Replace(3, 1, large.data(), large.size()));
  EXPECT_EQ(std::string(s.CStr(), s.Size()), "a text of more than fifteen characters");
  // The same address shows that the old block was never released, which equal text alone would not
  // prove.
  EXPECT_EQ(s.CStr(), before);
  EXPECT_GE(reports.Count(), 1u);
  // A reference that cannot be copied stays a reference.
  FlexString reference = FlexString::Reference(large.data(), large.size());
  // Writing through a reference first needs an owned copy of the 64 MiB. The limit is still in
  // force here, so null comes back and the reference keeps pointing at the text in large.
  EXPECT_EQ(reference.MutableData(), nullptr);
  EXPECT_TRUE(reference.IsReference());
}

TEST(RefusedGrowthTest, AlignedByteBufferKeepsItsRecordsWhenItCannotGrow) {
  AlignedByteBuffer buffer;
  ASSERT_TRUE(buffer.Construct(22, 256, 8192));
  std::memcpy(buffer.Append(5, 4), "kept!", 5);
  uint8_t* data = buffer.data;
  {
    ReportCapture reports;
    FailAllocationsAbove fail(kFailAbove);
    EXPECT_EQ(buffer.Append(kTooLarge, 16), nullptr);
    EXPECT_EQ(buffer.data, data);
    EXPECT_EQ(buffer.capacity, 256u);
    // Five bytes appended with alignment 4 count as eight. The refused call asked for alignment
    // 16, and its padding must not be added either, or this would read 16.
    EXPECT_EQ(buffer.usedSize, 8u);
    EXPECT_EQ(std::memcmp(buffer.data, "kept!", 5), 0);
  }
  buffer.Destroy();
}

TEST(RefusedGrowthTest, APoolWhoseChunkCannotBeAllocatedHandsOutNothing) {
  PoolAllocator pool;
  pool.Construct("large chunks", 64, kTooLarge, kMemoryTagPools, 16);
  {
    ReportCapture reports;
    FailAllocationsAbove fail(kFailAbove);
    // Construct has allocated no chunk, so the first block request is what needs the 64 MiB.
    EXPECT_EQ(pool.AllocateBlock(), nullptr);
    EXPECT_EQ(pool.chunks.size, 0u);
    EXPECT_EQ(pool.freeList, nullptr);
  }
  EXPECT_NE(pool.AllocateBlock(), nullptr);  // and works once memory is back
  pool.Destroy();
}

TEST(RefusedGrowthTest, AnLzmaStreamWhoseDictionaryCannotBeAllocatedFails) {
  Decompressor* codec = CreateDecompressor(kCompressionLzma, 9);
  ASSERT_NE(codec, nullptr);
  void* state = nullptr;
  ASSERT_TRUE(codec->CreateStreamState(&state));
  // lc=3 lp=0 pb=2 and a 64 MiB dictionary.
  const uint8_t header[5] = {0x5D, 0x00, 0x00, 0x00, 0x04};
  uint8_t out[16];
  size_t sourceSize = sizeof header;
  size_t destinationSize = sizeof out;
  {
    ReportCapture reports;
    FailAllocationsAbove fail(kFailAbove);
    // The five header bytes are the whole input. They announce the dictionary, so its allocation
    // is already tried, and refused, in this call.
    EXPECT_FALSE(codec->DecompressStream(state, header, &sourceSize, out, &destinationSize, false));
  }
  // The state can start again once memory is back.
  ASSERT_TRUE(codec->CreateStreamState(&state));
  sourceSize = sizeof header;
  // Both sizes are passed by address and can change during a call, so they are set again. With no
  // room for output, the call can only take in the header.
  destinationSize = 0;
  EXPECT_TRUE(codec->DecompressStream(state, header, &sourceSize, out, &destinationSize, false));
  EXPECT_EQ(sourceSize, 5u);
  codec->DestroyStreamState(state);
  codec->Destroy(9);
}

TEST(RefusedGrowthTest, AWideBufferThatCannotBeHeldIsReportedAndAssignKeepsItsUnits) {
  // Each of the 32 Mi ASCII characters becomes one 16-bit unit, so the wide text needs 64 MiB.
  std::string large(kTooLarge / 2, 'w');
  WideBuffer kept;
  ASSERT_TRUE(kept.ConstructFromUtf8("kept", kMemoryTagDefault));
  WideBuffer big;
  {
    ReportCapture reports;
    FailAllocationsAbove fail(kFailAbove);
    EXPECT_FALSE(big.ConstructFromUtf8(large.c_str(), kMemoryTagDefault));
    EXPECT_EQ(big.units, nullptr);
    EXPECT_EQ(big.length, 0u);
    EXPECT_GE(reports.Count(), 1u);
  }
  // Built with the limit lifted, so that in the next scope only the growth of kept can fail.
  ASSERT_TRUE(big.ConstructFromUtf8(large.c_str(), kMemoryTagDefault));
  {
    ReportCapture reports;
    FailAllocationsAbove fail(kFailAbove);
    EXPECT_FALSE(kept.Assign(big));
    EXPECT_EQ(std::u16string(kept.units, kept.length), u"kept");
    EXPECT_GE(reports.Count(), 1u);
  }
  big.Destroy();
  kept.Destroy();
}

}  // namespace
