/*
 * Carves one fixed-size block of memory into a header, table views and a scratch region by moving
 * a single top pointer upwards. Binding resets the arena and registers views of the block's
 * tables; beginning a scratch then claims what is left, and ending it detaches later views and
 * moves the top back. Because everything shares that one pointer, scratches have to end in the
 * reverse order of their beginning.
 */
#include "culling/query/query_work_area.h"

#include <xmmintrin.h>

#include <cstring>

namespace {

constexpr uint32_t kExceptionMaskBits = 0x1F80;  // MXCSR bits 7-12: the six exception masks

// Rounds up to a multiple of 16: 17 becomes 32, and 32 stays 32.
uintptr_t AlignUp(uintptr_t value) { return (value + 15) & ~uintptr_t{15}; }

// Pops views from the newest end until keep is at the head; a null keep detaches them all.
void DetachViewsAfter(WorkArena* arena, WorkAreaView* keep) {
  while (arena->views != nullptr && arena->views != keep) {
    WorkAreaView* view = arena->views;
    arena->views = view->next;
    view->owner = nullptr;
    view->next = nullptr;
  }
}

}  // namespace

// The position in this table is the counter number that callers pass to CountQueryStatistic, so
// the order must match those numbers.
const char* const kQueryStatisticNames[kQueryStatisticCount] = {
    "cells visited",   "connections tested", "connections passed", "objects tested", "objects visible",
    "masks made",      "nodes reopened",     "tiles entered",      "start cells",    "rasterised blocks",
    "masks recycled",  "scratch bytes used", "rays cast"};

// Writes its header fields without reading old values, so it can run on fresh memory. The view
// list and top must be reset before the first CreateWorkAreaView call, which reads both.
void BindWorkArea(QueryWorkArea* area, const VisibilityDataBlock* block) {
  WorkArena& arena = area->arena;
  arena.begin = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(area) + sizeof(QueryWorkArea)));
  arena.end = reinterpret_cast<uint8_t*>(area) + kQueryWorkAreaSize;
  arena.size = static_cast<size_t>(arena.end - arena.begin);
  arena.nextViewId = 1;
  // Reset: nothing registered, nothing bound.
  arena.views = nullptr;
  arena.top = arena.begin;
  area->block = nullptr;
  area->secondary = nullptr;
  area->tileTable = nullptr;
  area->tileMatrix = nullptr;
  area->portalBits = nullptr;
  area->spare[0] = area->spare[1] = 0;
  area->tileMatrixColumns = 0;
  area->sink = nullptr;
  arena.currentTile = -1;
  arena.tileCellBase = 0;
  arena.tileData = nullptr;
  if (block == nullptr || (BlockWord(block, kBlockWordMagic) & 0xFFFFu) != kVisibilityBlockVersion) return;
  area->block = block;
  if (const uint8_t* tiles = BlockTable(block, kBlockWordTileTable)) {
    area->tileTable = CreateWorkAreaView(&arena, tiles, 4, BlockWord(block, kBlockWordTopIndex) >> 5);
  }
  const uint32_t columns = BlockWord(block, kBlockWordTileMatrixColumns);
  if (const uint8_t* matrix = BlockTable(block, kBlockWordTileMatrix)) {
    // One bit per tile and column, rounded up to whole words: 10 tiles by 10 columns is 100 bits,
    // so 4 words. The product is taken in 64 bits so that it can't wrap.
    const uint64_t bits = static_cast<uint64_t>(BlockWord(block, kBlockWordTileCount)) * columns;
    area->tileMatrix = CreateWorkAreaView(&arena, matrix, 4, static_cast<uint32_t>((bits + 31) / 32));
  }
  area->tileMatrixColumns = columns;
  arena.tileData = reinterpret_cast<const uint8_t*>(block);
}

QueryWorkArea* CreateWorkArea(const VisibilityDataBlock* block, const void* portalBits, DebugSink* sink) {
  void* memory = AllocateAligned(kQueryWorkAreaSize, kMemoryTagQueryWorkArea, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* area = static_cast<QueryWorkArea*>(memory);
  BindWorkArea(area, block);
  // Stored after binding, since BindWorkArea clears both fields. A rejected block still yields an
  // area, but an unbound one.
  area->portalBits = portalBits;
  area->sink = sink;
  return area;
}

void DestroyWorkArea(QueryWorkArea* area) {
  if (area == nullptr) return;
  // The views lie inside the area, so they are unlinked while its memory is still held.
  DetachViewsAfter(&area->arena, nullptr);
  FreeTagged(area, kMemoryTagQueryWorkArea);
}

bool WorkAreaBound(const QueryWorkArea* area) { return area != nullptr && area->block != nullptr; }

WorkAreaView* CreateWorkAreaView(WorkArena* arena, const uint8_t* data, uint32_t elementSize, uint32_t count) {
  uint8_t* at = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(arena->top)));
  if (at + sizeof(WorkAreaView) > arena->end) return nullptr;
  auto* view = reinterpret_cast<WorkAreaView*>(at);
  *view = WorkAreaView{arena, data, elementSize, count, arena->nextViewId++, arena->views};
  arena->views = view;
  arena->top = at + sizeof(WorkAreaView);
  return view;
}

void BeginQueryScratch(QueryScratch* scratch, QueryWorkArea* area, uint32_t flags) {
  WorkArena& arena = area->arena;
  scratch->header = area;
  scratch->flags = flags;
  scratch->status = kCullingStatusOk;
  scratch->viewsAtBegin = arena.views;
  scratch->statistics = nullptr;
  uint8_t* begin = reinterpret_cast<uint8_t*>(AlignUp(reinterpret_cast<uintptr_t>(arena.top)));
  // Keeps at least 16 bytes back and rounds down to a multiple of 16: 1000 free bytes give 992. A
  // negative result becomes size 0.
  const ptrdiff_t free = arena.end - begin - 16;
  scratch->size = free > 0 ? static_cast<size_t>(free) & ~size_t{15} : 0;
  scratch->begin = begin;
  scratch->top = begin;
  scratch->end = begin + scratch->size;
  // The scratch now owns the rest of the arena; a second one begun before this one ends gets size
  // 0.
  arena.top = scratch->end;
  // The walk runs with every floating-point exception masked; the caller's masks come back at the end.
  const uint32_t csr = _mm_getcsr();
  scratch->savedExceptionMask = csr & kExceptionMaskBits;
  _mm_setcsr(csr | kExceptionMaskBits);
  auto* statistics = static_cast<QueryStatistics*>(ScratchAllocate(scratch, sizeof(QueryStatistics)));
  scratch->status = kCullingStatusOk;  // no room for statistics is not a failure of the walk
  if (statistics != nullptr) {
    statistics->count = kQueryStatisticCount;
    for (int32_t& counter : statistics->counters) counter = -1;
  }
  scratch->statistics = statistics;
}

void* ScratchAllocate(QueryScratch* scratch, size_t size) {
  const size_t rounded = (size + 15) & ~size_t{15};
  // The first test catches a size so large that rounding wrapped it to a small number. A failed
  // request leaves top where it was, so a smaller one can still succeed.
  if (rounded < size || rounded > static_cast<size_t>(scratch->end - scratch->top)) {
    scratch->status = kCullingStatusOutOfScratch;
    return nullptr;
  }
  void* piece = scratch->top;
  scratch->top += rounded;
  return piece;
}

void CountQueryStatistic(QueryScratch* scratch, int32_t counter, int32_t amount) {
  if (scratch->statistics == nullptr || counter < 0 || counter >= kQueryStatisticCount) return;
  int32_t& value = scratch->statistics->counters[counter];
  // The first count replaces the -1 instead of adding to it: 3 and then 2 give 5. Even an amount
  // of 0 marks the counter as used.
  value = value < 0 ? amount : value + amount;
}

void EndQueryScratch(QueryScratch* scratch) {
  QueryWorkArea* area = scratch->header;
  DebugSink* sink = area->sink;
  if ((scratch->flags & kQueryFlagReportStatistics) != 0 && sink != nullptr && scratch->statistics != nullptr) {
    // Counter numbers in the order they are reported; those still at -1 are left out.
    static constexpr int32_t kReported[] = {0, 1, 2, 3, 6, 4, 11};
    for (int32_t counter : kReported) {
      const int32_t value = scratch->statistics->counters[counter];
      if (value >= 0) sink->ReportStatistic(kQueryStatisticNames[counter], value);
    }
  }
  scratch->statistics = nullptr;
  // Puts back the mask bits alone; the other control and status bits stay as the walk left them.
  _mm_setcsr((_mm_getcsr() & ~kExceptionMaskBits) | scratch->savedExceptionMask);
  DetachViewsAfter(&area->arena, scratch->viewsAtBegin);
  area->arena.top = scratch->begin;
}
