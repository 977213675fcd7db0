/*
 * Checks the size, count, key and set-up queries on small objects written by the test fixtures.
 * Most tests first ask for a size, then initialise a buffer and look at the bytes just past its
 * end. They also fix how each query refuses bad input, by a report and a failure value or by the
 * failure value alone, which the report capture tells apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gather/gather_input_state.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_data_queries.h"
#include "gi/runtime/kernels/direction_cells.h"
#include "gi/tests/data/gather_test_fixtures.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

TEST(GiScQueries, SizesCountsAndFills) {
  ScopedReportCapture reports;
  ScFixture none(0), nine(9);
  // Even without samples the answer for argument 0 is 1, not 0. For nine samples, -1 gives the
  // full sample count, and the argument 2 gives 0 without a report.
  EXPECT_EQ(GiScGetSampleBufferSize(none.Object(), 0), 1);
  EXPECT_EQ(GiScGetSampleBufferSize(nine.Object(), 0), 3);
  EXPECT_EQ(GiScGetSampleBufferSize(nine.Object(), -1), 9);
  EXPECT_EQ(GiScGetSampleBufferSize(nine.Object(), 2), 0);
  EXPECT_EQ(GiScGetSampleCount(nine.Object()), 9);
  EXPECT_EQ(GiScGetItemCount(nine.Object()), 2);
  const int32_t byKind[6] = {3, 3, 9, 0, 3, 3};
  for (uint32_t kind = 0; kind < 6; ++kind) EXPECT_EQ(GiScGetBufferSizeByKind(nine.Object(), kind), byKind[kind]);
  // Neither the null object nor a kind past the table causes a report here; the answer is simply
  // 0.
  EXPECT_EQ(GiScGetBufferSizeByKind(nullptr, 6), 0);
  // A 32-byte header follows the same rule in both forms: 16 * 9 + 32 = 176 bytes and 8 * 9 + 32 =
  // 104 bytes.
  EXPECT_EQ(GiScGetOutputSize(nine.Object(), 0), 16 * 9 + 32);
  EXPECT_EQ(GiScGetOutputSize(nine.Object(), 1), 8 * 9 + 32);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());

  // Nine sample bytes and one guard byte, whose 7 must survive the clear and the fills.
  std::vector<uint8_t> bytes(10, 7);
  EXPECT_EQ(GiScClearSampleBytes(bytes.data(), nine.Object()), bytes.data());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 7}));
  // The value is clamped to 0..1 and scaled by 255 with the fraction cut off: 0.5 gives 127.5 and
  // so 127, while -2 and 3 end at 0 and 255.
  for (auto [value, expected] : {std::pair{-2.0f, 0}, {0.5f, 127}, {3.0f, 255}}) {
    ASSERT_TRUE(GiScFillSampleBytes(nine.Object(), bytes.data(), value));
    EXPECT_EQ(bytes[8], expected);
    EXPECT_EQ(bytes[9], 7);
  }
  EXPECT_TRUE(GiScHasCompanion(nine.Object()));
}

TEST(GiScQueries, ItemKeysAndRefusals) {
  ScFixture nine(9);
  const uint8_t* blob = static_cast<const uint8_t*>(nine.sc.object.slots[1].blob);
  GiHashKey stored;
  // The keys start at 80 + 144 + 16 = 240, after the samples and the padded entries. The last 16
  // skips the key of item 0, so item 1's key is read at 256.
  std::memcpy(&stored, blob + 80 + 16 * 9 + 4 * 4 + 16, 16);  // three uncovered entries padded to four
  EXPECT_EQ(GiScGetItemKey(nine.Object(), 1), stored);
  // With two items, 2 is the first index past the end and -1 lies before the start. Both must be
  // caught, each with exactly one error.
  for (int32_t index : {2, -1}) {
    ScopedReportCapture reports;
    EXPECT_EQ(GiScGetItemKey(nine.Object(), index), kGiInvalidKey);
    ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
    EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityError);
    // The report text must not contain the function's name.
    EXPECT_EQ(ScopedReportCapture::Calls()[0].text.find("GiScGetItemKey"), std::string::npos);
  }
  // Every refusal is one report and the failure value.
  GiWrittenObject<GiScObject, 2> lonely;
  // Only the header is written and no blob is attached, so the sample count cannot be found and
  // comes back as -1.
  WriteScHeader(&lonely.object, GiTestKey(3), 4, 4, false);
  std::vector<uint8_t> bytes(4, 9);
  struct Refusal {
    const char* what;
    bool refused;
  };
  // The calls run while this list is being built; the loop only checks their results and names the
  // one that failed.
  for (const Refusal& r : {
           Refusal{"count without companion", GiScGetSampleCount(&lonely.object) == -1},
           Refusal{"clear into null", GiScClearSampleBytes(nullptr, nine.Object()) == nullptr},
           Refusal{"fill a null object", !GiScFillSampleBytes(nullptr, bytes.data(), 1.0f)},
           Refusal{"init a null output", GiScInitOutput(nullptr, nine.Object(), 0) == nullptr},
       }) {
    EXPECT_TRUE(r.refused) << r.what;
  }
  // The refused fill must not have touched the caller's buffer.
  EXPECT_EQ(bytes, std::vector<uint8_t>(4, 9));
}

TEST(GiScQueries, DirectionCacheUsesTheRuntimesSizeRule) {
  ScopedReportCapture reports;
  ScFixture nine(9);
  GiBlob vs(std::vector<uint8_t>(64, 0));
  // Pairs of byte offset and value. Only these three header words are set; the rest of the 64
  // bytes stays zero.
  const uint32_t words[3][2] = {{0, kGiTagQxvs}, {4, kGiDataVersionVs}, {28, kGiVsTypeEight}};
  for (const auto& w : words) std::memcpy(vs.Data() + w[0], &w[1], 4);
  const int32_t size = GiScGetVsBufferSize(nine.Object(), vs.Data());
  // Prints any captured report as a failure, so that a refused size query explains itself before
  // the comparison stops the test.
  for (const GiReportCall& call : ScopedReportCapture::Calls()) ADD_FAILURE() << call.text;
  // The size has to agree with the cache's own rule, because the block allocated from it is laid
  // out as a DirectionBlockCache.
  ASSERT_EQ(size, int32_t(DirectionBlockCache::SizeForQxsi(nine.sc.object.slots[1].blob, vs.Data())));
  std::vector<uint8_t> block(size_t(size) + 16);
  auto* cache = reinterpret_cast<DirectionBlockCache*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
  EXPECT_EQ(GiScInitVsBufferLayout(cache, nine.Object(), vs.Data()), cache);
  // The cache keeps the pointer to the blob, so the blob has to outlive it.
  EXPECT_EQ(cache->blob, vs.Data());
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  EXPECT_EQ(GiScInitVsBufferLayout(nullptr, nine.Object(), vs.Data()), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

TEST(GiSgQueries, LevelSizeShiftsTheLevelZeroSize) {
  GiClusterBlobDescription clusters;
  clusters.width = 5, clusters.height = 3, clusters.entryCount = 1;
  clusters.clusters = {{1, 1, 1, 1, 1}};
  clusters.keys = {GiTestKey(1)};
  GiWrittenObject<GiSgObject, 3> sg;
  WriteSgHeader(&sg.object, GiTestKey(2), 5, 3, 1, false);
  sg.Attach(0, WriteClusterBlob(kGiDataKindSg, clusters, false), kGiDataKindSg);
  sg.Attach(1, WriteRdBlob({3, 1, 2}, false), kGiDataKindRd);
  sg.Attach(2, WriteSgRawArray(5, 3, false), 0);
  int32_t w = 0, h = 0;
  // Each side is shifted right by the level: 5 >> 1 = 2 and 3 >> 1 = 1.
  ASSERT_TRUE(GiSgGetLevelSize(&sg.object, 1, &w, &h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  ASSERT_TRUE(GiSgGetLevelSize(&sg.object, 32, &w, &h));  // the level modulo 32
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  ScopedReportCapture reports;
  // On failure both outputs are set to -1, so a caller who ignores the result does not go on with
  // old sizes.
  EXPECT_FALSE(GiSgGetLevelSize(nullptr, 0, &w, &h));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
}

TEST(GiIwAndGatherQueries, OutputAndStateSizes) {
  GiWrittenObject<GiIwObject, 4> iw;
  WriteIwHeader(&iw.object, GiTestKey(5), false);
  iw.Attach(kGiIwBlobSlot, WriteIwBlob({2, 3, 1}, false), kGiDataKindIw);
  EXPECT_EQ(GiIwGetWordOutputSize(&iw.object), 4 * 3 + 32);
  EXPECT_EQ(GiIwGetPairOutputSize(&iw.object), 8 * 3 + 32);
  EXPECT_EQ(GiIwGetByteOutputSize(&iw.object), 3 + 32);
  {
    ScopedReportCapture reports;
    // Unlike the level size query, this one returns -1 for null without a report.
    EXPECT_EQ(GiIwGetWordOutputSize(nullptr), -1);
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }

  GiWrittenObject<GiGatherObject, 2> gather;
  WriteGatherHeader(&gather.object, GiTestKey(4), false);
  gather.Attach(0, WriteGatherTable({{1, 2}, {{{5, 0}}, {{6, 1}}}, {{1, 2, 3}}, 0}, false), kGiDataKindGatherTable);
  gather.Attach(1, WriteKeyTables({{1, 1, 1, 1}, 5}, false), kGiDataKindKeyTables);
  EXPECT_EQ(GiGatherGetKeyTableSize(&gather.object), 40);
  // 112 bytes for each of the two inputs and a 32-byte header, 256 in all.
  EXPECT_EQ(GiGatherGetInputStateSize(&gather.object), 112 * 2 + 32);

  std::vector<uint8_t> block(112 * 2 + 32 + 16, 0xAB);
  auto* state = reinterpret_cast<GiGatherInputState*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
  ASSERT_EQ(GiGatherInitInputState(&gather.object, state), state);
  EXPECT_EQ(state->inputCount, 2);
  // Offsets count from the start of the state. For two inputs the pair records begin at 32 + 96 =
  // 128 and the third array at 32 + 192 = 224, which leaves it 16 of the 112 bytes per input.
  EXPECT_EQ(state->pairRecordsOffset, 32 + 48 * 2);
  EXPECT_EQ(state->thirdArrayOffset, 32 + 96 * 2);
  EXPECT_EQ(state->wordDirty, kNeedsFullGather);
  EXPECT_EQ(state->pairDirty, kNeedsFullGather);
  EXPECT_EQ(state->byteDirty, kNeedsFullGather);
  const uint8_t* body = reinterpret_cast<const uint8_t*>(state + 1);
  for (int i = 0; i < 112 * 2; ++i) ASSERT_EQ(body[i], 0) << i;
  // The set-up must clear exactly the size reported above; the next byte keeps its fill.
  EXPECT_EQ(body[112 * 2], 0xAB);
  EXPECT_EQ(GiGatherInputState::Initialize(static_cast<const uint8_t*>(gather.object.slots[0].blob), nullptr), nullptr);
}

}  // namespace
