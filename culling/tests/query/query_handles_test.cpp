// Query contexts, index lists, the shadow workspace and the work area with its scratch: sizes
// taken from the block, memory given back, the binding refused for other versions, the scratch's
// limits, the caller's floating-point masks and the statistics that reach a debug sink.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/query/query_handles.h"
#include "culling/query/query_work_area.h"
#include "culling/tests/support/loaded_block.h"
#include "culling/tests/support/tag_totals.h"
#include "foundation/tests/report_capture.h"

namespace {

size_t UsedBytesOfTag(MemoryTag tag) { return GetTagTotal(tag); }

using LoadedBlock = LoadedVisibilityBlock;

// Keeps the statistics in the order they arrive, as name and value pairs, so one comparison checks
// order, names and sums together. The drawing calls are dropped, since these tests look only at
// statistics.
class RecordingSink : public DebugSink {
 public:
  void DrawLine(const float*, const float*, const float*) override {}
  void DrawBox(const float*, const float*, const float*) override {}
  void DrawQuadrilateral(const float*, const float*) override {}
  void ReportStatistic(const char* name, int32_t value) override { reported.emplace_back(name, value); }
  std::vector<std::pair<std::string, int32_t>> reported;
};

}  // namespace

TEST(QueryHandlesTest, AQueryContextTakesItsCapacitiesFromTheBlockAndGivesItsMemoryBack) {
  BlockWriterLayout layout = MakeTwoCellLayout(9);
  LoadedBlock loaded(layout);
  ASSERT_NE(loaded.block, nullptr);
  // Taken after the block is loaded, so the difference from this total is the context's own memory
  // and not the block's.
  const size_t before = UsedBytesOfTag(kMemoryTagFrame);
  VisibilityQueryContext* context = CreateQueryContext(loaded.block, nullptr, kMemoryTagFrame);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->objects, nullptr);
  ASSERT_NE(context->cells, nullptr);
  ASSERT_NE(context->buffer, nullptr);
  EXPECT_EQ(context->objects->capacity, BlockWord(loaded.block, kBlockWordObjectCount));
  EXPECT_EQ(context->cells->capacity, BlockWord(loaded.block, kBlockWordCellCount));
  EXPECT_EQ(context->objects->count, 0u);
  EXPECT_EQ(context->cells->count, 0u);
  EXPECT_EQ(context->buffer->valid, 0);
  EXPECT_EQ(context->buffer->depth, nullptr);
  // The remainder of zero puts the raster on a 16-byte boundary, which aligned four-float SSE
  // loads and stores need.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(context->buffer->raster) % 16, 0u);
  EXPECT_EQ(context->candidates, nullptr);
  EXPECT_EQ(context->objectBits, nullptr);
  // The whole buffer is written to: the sanitizers see it fits its block.
  std::memset(context->buffer->raster, 0, sizeof(context->buffer->raster));
  // Index 8 is the last of the nine entries the layout asks for, so this write would run past a
  // list allocated one entry short.
  context->objects->indices[8] = 8;
  EXPECT_GT(UsedBytesOfTag(kMemoryTagFrame), before);
  // The second argument says whether the index array goes with the context. It is 1 here because
  // the null buffer at creation made the context allocate its own array.
  DestroyQueryContext(context, 1, kMemoryTagFrame);
  EXPECT_EQ(UsedBytesOfTag(kMemoryTagFrame), before);
  // A null context must be accepted, so a caller can destroy whatever a failed creation returned.
  DestroyQueryContext(nullptr, 1, kMemoryTagFrame);

  // A caller's buffer stays the caller's.
  std::vector<uint32_t> own(9);
  context = CreateQueryContext(loaded.block, own.data(), kMemoryTagFrame);
  EXPECT_EQ(context->objects->indices, own.data());
  // With 0 the array is left alone. It belongs to the vector, and freeing it here would be
  // followed by a second release when the vector goes out of scope.
  DestroyQueryContext(context, 0, kMemoryTagFrame);
  EXPECT_EQ(UsedBytesOfTag(kMemoryTagFrame), before);
}

TEST(QueryHandlesTest, AQueryContextWithoutMemoryIsReportedAndLeavesNothingBehind) {
  LoadedBlock loaded(MakeTwoCellLayout(9));
  ASSERT_NE(loaded.block, nullptr);
  const size_t before = UsedBytesOfTag(kMemoryTagFrame);
  std::vector<uint32_t> own(9);
  // Creation takes a different path when it must allocate the index array itself, so the failure
  // is tried both without and with a caller's buffer.
  for (uint32_t* buffer : {static_cast<uint32_t*>(nullptr), own.data()}) {
    ReportCapture reports;
    SetFailingTag(kMemoryTagFrame);
    EXPECT_EQ(CreateQueryContext(loaded.block, buffer, kMemoryTagFrame), nullptr);
    // The failing tag outlasts the call, so it is switched off before anything else allocates. The
    // check in between is an EXPECT because a failed ASSERT would return from the test and skip
    // this reset.
    SetFailingTag(-1);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(UsedBytesOfTag(kMemoryTagFrame), before);
  }
}

TEST(QueryHandlesTest, AListCountingPastItsCapacityReportsOnlyWhatFits) {
  uint32_t data[10];
  VisibleIndexList list;
  InitIndexList(&list, data, 10);
  EXPECT_EQ(IndexListCount(&list), 0u);
  // The stored count may exceed the capacity, and reading it clamps: 12 counted in a list of 10
  // reads as 10, while 7 reads as 7.
  SetIndexListCount(&list, 12);
  EXPECT_EQ(IndexListCount(&list), 10u);
  SetIndexListCount(&list, 7);
  VisibleIndexList copy;
  CopyIndexList(&copy, &list);
  // The copy holds the same data pointer and not a second array, so it lives only as long as the
  // original storage, and writes through one list show in the other.
  EXPECT_EQ(IndexListData(&copy), data);
  EXPECT_EQ(IndexListCount(&copy), 7u);
}

TEST(QueryHandlesTest, AShadowWorkspaceStartsWithIdentityMatricesAndAClearRaster) {
  const size_t before = UsedBytesOfTag(kMemoryTagShadowWorkspace);
  ShadowWorkspace* workspace = CreateShadowWorkspace();
  ASSERT_NE(workspace, nullptr);
  for (const auto& matrix : workspace->matrices) {
    // In a 4 by 4 matrix stored flat, the diagonal sits at 0, 5, 10 and 15, which are the
    // multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
  // ASSERT stops at the first byte that is not zero, where EXPECT would print a failure for each
  // wrong byte of the mask.
  for (uint8_t byte : workspace->coverage) ASSERT_EQ(byte, 0);
  EXPECT_EQ(workspace->objectBitsValid, 0);
  EXPECT_EQ(std::memcmp(workspace->vectors, kShadowWorkspaceVectors, sizeof(workspace->vectors)), 0);
  // The last object bit is inside the block.
  workspace->objectBits[ShadowWorkspace::ObjectBitBytes() - 1] = 1;
  DestroyShadowWorkspace(workspace);
  EXPECT_EQ(UsedBytesOfTag(kMemoryTagShadowWorkspace), before);
}

TEST(QueryWorkAreaTest, OnlyABlockOfTheCurrentVersionIsBound) {
  LoadedBlock loaded(MakeTwoCellLayout(2));
  ASSERT_NE(loaded.block, nullptr);
  QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
  ASSERT_TRUE(WorkAreaBound(area));
  ASSERT_NE(area->tileTable, nullptr);
  EXPECT_EQ(area->tileTable->entryCount, 3u);
  EXPECT_EQ(area->arena.currentTile, -1);
  DestroyWorkArea(area);

  // The loader refuses version 17; a copy of its bytes still must not bind.
  BlockWriterLayout layout = MakeTwoCellLayout(2);
  layout.version = 17;
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout);
  // aligned_alloc wants a size that is a multiple of the alignment, so the length is rounded up to
  // the next 16: 100 bytes would become 112.
  void* memory = std::aligned_alloc(16, (bytes.size() + 15) & ~size_t{15});
  std::memcpy(memory, bytes.data(), bytes.size());
  area = CreateWorkArea(static_cast<const VisibilityDataBlock*>(memory), nullptr, nullptr);
  EXPECT_FALSE(WorkAreaBound(area));
  // An area that is not bound still exists and has to be destroyed, but it has no tile table, so
  // callers must check the binding before they use one.
  EXPECT_EQ(area->tileTable, nullptr);
  DestroyWorkArea(area);
  area = CreateWorkArea(nullptr, nullptr, nullptr);
  EXPECT_FALSE(WorkAreaBound(area));
  DestroyWorkArea(area);
  // Freed last, after the area that was created over these bytes is gone.
  std::free(memory);
}

TEST(QueryWorkAreaTest, TheScratchRefusesWhatItDidNotClaimAndGivesTheCallersMasksBack) {
  LoadedBlock loaded(MakeTwoCellLayout(2));
  QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, nullptr);
  // The control register belongs to the thread, so the value found here is put back at the end.
  // Otherwise the masks set below would leak into later tests.
  const uint32_t original = _mm_getcsr();
  // Bits 7 to 12 of the register mask the six floating-point exceptions. The first case masks all
  // six; the second sets only bits 9 and 11, leaving four exceptions able to trap, so a scratch
  // that restored a fixed default would be noticed.
  for (uint32_t callerMasks : {0x1F80u, 0x0A00u}) {
    _mm_setcsr((original & ~0x1F80u) | callerMasks);
    QueryScratch scratch;
    BeginQueryScratch(&scratch, area, 0);
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
    EXPECT_GT(scratch.size, 90000u);
    EXPECT_LE(scratch.size, kQueryWorkAreaSize);
    void* piece = ScratchAllocate(&scratch, 1000);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 16, 0u);
    EXPECT_EQ(scratch.status, kCullingStatusOk);
    // The first 1000 bytes are already taken, so a request for the full size cannot fit. It
    // returns null and also changes the status, which lets a query find the failure later.
    EXPECT_EQ(ScratchAllocate(&scratch, scratch.size), nullptr);
    EXPECT_EQ(scratch.status, kCullingStatusOutOfScratch);
    EndQueryScratch(&scratch);
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, callerMasks);
  }
  _mm_setcsr(original);
  DestroyWorkArea(area);
}

TEST(QueryWorkAreaTest, StatisticsReachTheSinkOnlyWhenAskedInCounterOrderSkippingUncountedOnes) {
  LoadedBlock loaded(MakeTwoCellLayout(2));
  RecordingSink sink;
  // One full life of a scratch: create, begin, count, end, destroy. Each counter except 2 gets its
  // number plus one, and counter 4 then gets 10 more, so it ends at 5 + 10 = 15.
  const auto run = [&](uint32_t flags, DebugSink* withSink) {
    QueryWorkArea* area = CreateWorkArea(loaded.block, nullptr, withSink);
    QueryScratch scratch;
    BeginQueryScratch(&scratch, area, flags);
    for (int32_t counter = 0; counter < kQueryStatisticCount; ++counter) {
      if (counter != 2) CountQueryStatistic(&scratch, counter, counter + 1);
    }
    CountQueryStatistic(&scratch, 4, 10);
    EndQueryScratch(&scratch);
    DestroyWorkArea(area);
  };
  // The flag without a sink and the sink without the flag must both report nothing. They share one
  // emptiness check before the run that has both.
  run(0, &sink);
  run(kQueryFlagReportStatistics, nullptr);
  EXPECT_TRUE(sink.reported.empty());
  run(kQueryFlagReportStatistics, &sink);
  // The report has its own order, with 6 before 4. Counter 2 is absent because nothing was counted
  // for it, while 5 and 7 to 10 are counted but have no place in the report.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {kQueryStatisticNames[0], 1}, {kQueryStatisticNames[1], 2}, {kQueryStatisticNames[3], 4},
      {kQueryStatisticNames[6], 7}, {kQueryStatisticNames[4], 15}, {kQueryStatisticNames[11], 12}};
  EXPECT_EQ(sink.reported, expected);
}
