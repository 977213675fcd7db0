// The per-call memory of every walking operation: a 102,400-byte work area from the frame heap,
// bound to one data block, whose arena hands out views of the block's tables and the scratch that
// an operation runs in. The scratch also masks the floating-point exceptions for the walk (and
// gives the caller's mask back) and keeps the walk's statistics counters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "foundation/memory/memory_manager.h"

constexpr size_t kQueryWorkAreaSize = 102400;
constexpr MemoryTag kMemoryTagQueryWorkArea = kMemoryTagFrame;
constexpr int32_t kQueryStatisticCount = 13;
constexpr uint32_t kQueryFlagReportStatistics = 0x400;

// Walk statuses (the culling status word).
constexpr int32_t kCullingStatusOk = 0;
constexpr int32_t kCullingStatusOutOfScratch = 2;
constexpr int32_t kCullingStatusInvalidRequest = 3;
constexpr int32_t kCullingStatusOutsideData = 5;
constexpr int32_t kCullingStatusNoData = 6;
constexpr int32_t kCullingStatusNotSupported = 7;

// The budget of the camera query inside the work area at 64-bit: traversal nodes of 16 bytes (the
// mask pointer kept as a 16-bit index of a 16-byte pool unit), the coverage-mask pool, the start
// slots and, in what is left, the cell map. Running out of any of them is status 2.
constexpr size_t kTraversalNodeSize = 16;
constexpr size_t kMaxTraversalNodes = 1024;
constexpr size_t kMaskPoolUnitSize = 16;
constexpr size_t kMaskPoolUnits = 2112;
constexpr size_t kMaxStartSlots = 4096;
constexpr size_t kStartSlotSize = 4;
constexpr size_t kWorkAreaHeaderBudget = 512;
constexpr size_t kCellMapBudget = kQueryWorkAreaSize - kWorkAreaHeaderBudget - kMaxTraversalNodes * kTraversalNodeSize -
                                  kMaskPoolUnits * kMaskPoolUnitSize - kMaxStartSlots * kStartSlotSize;
static_assert(kMaskPoolUnits <= 0xFFFF, "pool units are named by 16-bit indices");
static_assert(kCellMapBudget >= 32768, "the cell map keeps room for one bit per cell of large blocks");

// Where a query draws and reports when the caller asks for it (the camera's debug view).
class DebugSink {
 public:
  virtual ~DebugSink() = default;
  virtual void DrawLine(const float* from, const float* to, const float* color) = 0;  // colours: r, g, b, a
  virtual void DrawBox(const float* minimum, const float* maximum, const float* color) = 0;
  virtual void DrawQuadrilateral(const float* corners, const float* color) = 0;  // four points
  virtual void ReportStatistic(const char* name, int32_t value) = 0;
};

struct WorkArena;

// A table of the bound block seen through the arena.
struct WorkAreaView {
  WorkArena* owner;
  const uint8_t* data;
  uint32_t elementSize;
  uint32_t entryCount;
  uint32_t id;
  WorkAreaView* next;  // the arena's registered views, newest first
};

struct WorkArena {
  uint8_t* begin;
  uint8_t* end;
  uint8_t* top;
  size_t size;
  uint32_t nextViewId;
  WorkAreaView* views;
  // The current-tile cache.
  int32_t currentTile;
  uint32_t tileCellBase;
  const uint8_t* tileData;
};

struct QueryWorkArea {
  const VisibilityDataBlock* block;  // null: unbound
  const void* secondary;             // always null: a block is bound alone
  WorkAreaView* tileTable;
  const void* portalBits;            // null: every portal open
  uint32_t spare[2];
  WorkAreaView* tileMatrix;
  uint32_t tileMatrixColumns;
  DebugSink* sink;
  WorkArena arena;
};
static_assert(sizeof(QueryWorkArea) <= kWorkAreaHeaderBudget);

// The counters of one walk, -1 until first counted.
struct QueryStatistics {
  int32_t count;
  int32_t counters[kQueryStatisticCount];
};

struct QueryScratch {
  QueryWorkArea* header;
  uint8_t* begin;
  uint8_t* top;
  uint8_t* end;
  size_t size;
  uint32_t flags;
  int32_t status;
  uint32_t savedExceptionMask;
  QueryStatistics* statistics;
  WorkAreaView* viewsAtBegin;
};

// The names the statistics are reported under, by counter.
extern const char* const kQueryStatisticNames[kQueryStatisticCount];

// Lays the header over the area's own kQueryWorkAreaSize bytes (16-aligned) and binds the block: a null
// block or one of another version leaves the area unbound.
void BindWorkArea(QueryWorkArea* area, const VisibilityDataBlock* block);
// Allocates the area from the frame heap and binds it; the caller stores portal bits and sink.
QueryWorkArea* CreateWorkArea(const VisibilityDataBlock* block, const void* portalBits, DebugSink* sink);
void DestroyWorkArea(QueryWorkArea* area);
bool WorkAreaBound(const QueryWorkArea* area);
// A view of count elements of elementSize bytes at data, registered with the arena; null when the
// arena has no room.
WorkAreaView* CreateWorkAreaView(WorkArena* arena, const uint8_t* data, uint32_t elementSize, uint32_t count);

void BeginQueryScratch(QueryScratch* scratch, QueryWorkArea* area, uint32_t flags);
// 16-aligned bump allocation; null (and status 2) when it does not fit.
void* ScratchAllocate(QueryScratch* scratch, size_t size);
void CountQueryStatistic(QueryScratch* scratch, int32_t counter, int32_t amount);
void EndQueryScratch(QueryScratch* scratch);

// A scratch held for one scope: begun on entry, ended (masks and counters given back) on every way
// out, for operations that return early from many places.
class ScopedQueryScratch {
 public:
  ScopedQueryScratch(QueryWorkArea* area, uint32_t flags) { BeginQueryScratch(&scratch_, area, flags); }
  ~ScopedQueryScratch() { EndQueryScratch(&scratch_); }
  ScopedQueryScratch(const ScopedQueryScratch&) = delete;
  ScopedQueryScratch& operator=(const ScopedQueryScratch&) = delete;

 private:
  QueryScratch scratch_;
};
