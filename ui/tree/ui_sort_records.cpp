#include "ui/tree/ui_sort_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"

namespace {

UiMaterialLoadedQuery gMaterialLoadedQuery = nullptr;

bool IsMaterialLoaded(int32_t materialId, UiMaterialLookupCache* cache) {
  if (cache != nullptr && cache->valid && cache->materialId == materialId) return cache->loaded;
  bool loaded = false;
  if (gMaterialLoadedQuery != nullptr) {
    loaded = gMaterialLoadedQuery(materialId);
  } else {
    loaded = materialId != 0 && FindRegisteredObjectById(materialId) != nullptr;
  }
  if (cache != nullptr) *cache = {materialId, loaded, true};
  return loaded;
}

// One record entered in the grid: its rectangle pair, its depth relative to the grid's base at
// insertion, and what the compatibility rule compares (all but the clip rectangle, read from the
// record only when both clip: the scan then stays within the entries).
struct DepthEntry {
  Float4 rectMin;
  Float4 rectMax;
  int32_t depth;
  int32_t recordIndex;
  int32_t material;
  TextureId texture;
  uint8_t alphaTexture;
  uint8_t clipEnabled;
};

// A cell's entries are a chain of links through one shared array, newest first, the order the
// depth scan takes, each naming the entry (stored once for all its cells): no cell holds storage
// of its own, so a grid of thousands of cells costs a few growths of two arrays instead of an
// allocation per cell, and a record in several cells writes its rectangles once.
struct CellLink {
  int32_t entry;  // into the grid's entries
  int32_t older;  // the cell's previous link, -1 at the oldest
};

struct DepthCell {
  int64_t key;
  int32_t newest;  // the newest link, -1 when empty
  int32_t maxDepth;
};

// Cells a record covers at most before it is treated as wide.

// A record covering more cells than this (or whose rectangle cannot be put in cells) is checked
// against every entry and every later record checks it, instead of being entered cell by cell.
constexpr int64_t kMaxCellsPerRecord = 1024;
// Cells of a record remembered between its look-up and its insertion.
constexpr int32_t kRememberedCells = 16;
// Cell coordinates beyond this magnitude are not put in cells.
constexpr double kMaxCellCoordinate = 1 << 28;

// The sparse grid: cells in an open-addressing table keyed by (x, y), the entries once each, and the
// entries of wide records. Emptied for a new base depth; the storage is kept for reuse.
class DepthGrid {
 public:
  DepthGrid() {
    entries_.tag = kMemoryTagThreadTemp;
    cellLinks_.tag = kMemoryTagThreadTemp;
    wide_.tag = kMemoryTagThreadTemp;
    cells_.tag = kMemoryTagThreadTemp;
    table_.tag = kMemoryTagThreadTemp;
  }
  ~DepthGrid() {
    cells_.FreeStorage();
    cellLinks_.FreeStorage();
    table_.FreeStorage();
    entries_.FreeStorage();
    wide_.FreeStorage();
  }
  DepthGrid(const DepthGrid&) = delete;
  DepthGrid& operator=(const DepthGrid&) = delete;

  // Room for count records, each in about two cells as small text quads are, so that the arrays do
  // not grow (and copy) record by record. Without it they grow as needed.
  void Reserve(size_t count) {
    if (entries_.ReserveElements(count)) cellLinks_.ReserveElements(count * 2);
  }

  void Empty() {
    cells_.size = 0;
    cellLinks_.size = 0;
    std::fill(table_.begin(), table_.end(), -1);
    entries_.size = 0;
    wide_.size = 0;
  }

  // The relative depth of records[r] and its entry in every covered cell. False when memory ran out.
  bool Place(const UiSortRecord* records, int32_t r, int32_t cellSize, int32_t* relativeOut) {
    const UiSortRecord& record = records[r];
    int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    const bool inCells = CoveredCells(record, cellSize, &x0, &x1, &y0, &y1);
    int32_t relative = 0;
    // The cells found on the way, by position in the covered range (-1: not there yet).
    int32_t found[kRememberedCells];
    int32_t position = 0;
    if (!inCells) {
      relative = DepthFor(records, record, entries_.begin(), entries_.size, 0x7FFFFFFF, relative);
    } else {
      for (int64_t x = x0; x <= x1; ++x) {
        for (int64_t y = y0; y <= y1; ++y, ++position) {
          const int32_t at = FindCell(Key(x, y));
          if (position < kRememberedCells) found[position] = at;
          if (at < 0) continue;
          const DepthCell& cell = cells_[static_cast<size_t>(at)];
          if (cell.maxDepth + 1 <= relative) continue;
          relative = DepthForChain(records, record, cell.newest, cell.maxDepth, relative);
        }
      }
      for (int32_t entryIndex : wide_) {
        const DepthEntry& e = entries_[static_cast<size_t>(entryIndex)];
        relative = DepthFor(records, record, &e, 1, 0x7FFFFFFF, relative);
      }
    }
    const DepthEntry entry{record.rectMin,  record.rectMax,      relative,           r, record.material,
                           record.texture, record.alphaTexture, record.clipEnabled};
    if (entries_.size >= size_t(INT32_MAX) || entries_.PushBack(entry) == nullptr) return false;
    const int32_t entryIndex = static_cast<int32_t>(entries_.size - 1);
    if (!inCells) {
      if (wide_.PushBack(entryIndex) == nullptr) return false;
    } else {
      position = 0;
      for (int64_t x = x0; x <= x1; ++x) {
        for (int64_t y = y0; y <= y1; ++y, ++position) {
          int32_t at = position < kRememberedCells ? found[position] : FindCell(Key(x, y));
          if (at < 0) at = AddCell(Key(x, y));
          if (at < 0) return false;
          if (cellLinks_.size >= size_t(INT32_MAX)) return false;
          const CellLink link{entryIndex, cells_[static_cast<size_t>(at)].newest};
          if (cellLinks_.PushBack(link) == nullptr) return false;
          DepthCell& cell = cells_[static_cast<size_t>(at)];
          cell.newest = static_cast<int32_t>(cellLinks_.size - 1);
          if (relative > cell.maxDepth) cell.maxDepth = relative;
        }
      }
    }
    *relativeOut = relative;
    return true;
  }

 private:
  static int64_t Key(int64_t x, int64_t y) { return (x << 32) ^ (y & 0xFFFFFFFF); }
  static uint32_t Hash(int64_t key) {
    uint64_t h = static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 32);
  }

  // Cells x from floor(min x / cell) to ceil(max x / cell) - 1, the same for y: a rectangle of zero
  // width or height on a cell boundary covers none. False for a rectangle that is not put in cells.
  static bool CoveredCells(const UiSortRecord& record, int32_t cellSize, int64_t* x0, int64_t* x1, int64_t* y0,
                           int64_t* y1) {
    // The four quotients in two packed divisions, each lane the scalar division's result.
    const __m128d cell = _mm_set1_pd(static_cast<double>(cellSize));
    double low[2], high[2];
    _mm_storeu_pd(low, _mm_div_pd(_mm_cvtps_pd(_mm_loadu_ps(&record.rectMin.x)), cell));
    _mm_storeu_pd(high, _mm_div_pd(_mm_cvtps_pd(_mm_loadu_ps(&record.rectMax.x)), cell));
    const double fx0 = std::floor(low[0]), fx1 = std::ceil(high[0]) - 1;
    const double fy0 = std::floor(low[1]), fy1 = std::ceil(high[1]) - 1;
    for (double v : {fx0, fx1, fy0, fy1}) {
      if (!(std::fabs(v) <= kMaxCellCoordinate)) return false;  // also NaN
    }
    *x0 = static_cast<int64_t>(fx0);
    *x1 = static_cast<int64_t>(fx1);
    *y0 = static_cast<int64_t>(fy0);
    *y1 = static_cast<int64_t>(fy1);
    if (*x1 < *x0 || *y1 < *y0) return true;  // no cell
    return (*x1 - *x0 + 1) * (*y1 - *y0 + 1) <= kMaxCellsPerRecord;
  }

  static bool Compatible(const UiSortRecord& record, const DepthEntry& other, const UiSortRecord* records) {
    if (record.material != other.material || record.clipEnabled != other.clipEnabled ||
        record.texture != other.texture || record.alphaTexture != other.alphaTexture) {
      return false;
    }
    return record.clipEnabled == 0 || RectsNearlyEqual(record.clipRect, records[other.recordIndex].clipRect);
  }

  // UiRectsOverlap in one comparison of the four lanes (a NaN lane fails it as it does there).
  static bool Overlap(const Float4& aMin, __m128 bMax) {
    return _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(&aMin.x), bMax)) == 0xF;
  }

  // Among the candidate entries that overlap the record: their largest depth m, and m + 1 unless
  // every entry at m is compatible; 0 when none overlaps; never below floor. The scan runs newest
  // first and stops once the answer cannot grow (an incompatible entry at the largest depth of the
  // candidates, ceiling).
  class DepthScan {
   public:
    DepthScan(const UiSortRecord* records, const UiSortRecord& record, int32_t ceiling)
        : records_(records), record_(record), recordMax_(_mm_loadu_ps(&record.rectMax.x)), ceiling_(ceiling) {}
    // Takes entry e into the answer; false once the answer cannot grow.
    bool Take(const DepthEntry& e) {
      if (e.depth < m_ || !Overlap(e.rectMin, recordMax_)) return true;
      const bool compatible = Compatible(record_, e, records_);
      if (e.depth > m_) {
        m_ = e.depth;
        allCompatible_ = compatible;
      } else {
        allCompatible_ = allCompatible_ && compatible;
      }
      return m_ != ceiling_ || allCompatible_;
    }
    int32_t Depth(int32_t floor) const {
      if (m_ < 0) return floor;
      const int32_t depth = allCompatible_ ? m_ : m_ + 1;
      return depth > floor ? depth : floor;
    }

   private:
    const UiSortRecord* records_;
    const UiSortRecord& record_;
    __m128 recordMax_;
    int32_t ceiling_;
    int32_t m_ = -1;
    bool allCompatible_ = true;
  };

  // The scan over count entries of a list, the newest last.
  static int32_t DepthFor(const UiSortRecord* records, const UiSortRecord& record, const DepthEntry* list,
                          size_t count, int32_t ceiling, int32_t floor) {
    DepthScan scan(records, record, ceiling);
    for (size_t k = count; k-- > 0;) {
      if (!scan.Take(list[k])) break;
    }
    return scan.Depth(floor);
  }

  // The scan over a cell's chain from its newest entry.
  int32_t DepthForChain(const UiSortRecord* records, const UiSortRecord& record, int32_t newest, int32_t ceiling,
                        int32_t floor) const {
    DepthScan scan(records, record, ceiling);
    for (int32_t k = newest; k >= 0;) {
      const CellLink& link = cellLinks_[static_cast<size_t>(k)];
      if (!scan.Take(entries_[static_cast<size_t>(link.entry)])) break;
      k = link.older;
    }
    return scan.Depth(floor);
  }

  int32_t FindCell(int64_t key) const {
    if (table_.size == 0) return -1;
    const size_t mask = table_.size - 1;
    for (size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      const int32_t at = table_[i];
      if (at < 0 || cells_[static_cast<size_t>(at)].key == key) return at;
    }
  }

  // A new cell of key; -1 when memory ran out.
  int32_t AddCell(int64_t key) {
    if ((cells_.size + 1) * 2 > table_.size && !GrowTable()) return -1;
    if (cells_.PushBack(DepthCell{key, -1, 0}) == nullptr) return -1;
    Enter(static_cast<int32_t>(cells_.size - 1));
    return static_cast<int32_t>(cells_.size - 1);
  }

  void Enter(int32_t cellIndex) {
    const size_t mask = table_.size - 1;
    size_t i = Hash(cells_[static_cast<size_t>(cellIndex)].key) & mask;
    while (table_[i] >= 0) i = (i + 1) & mask;
    table_[i] = cellIndex;
  }

  bool GrowTable() {
    const size_t grown = table_.size == 0 ? 64 : table_.size * 2;
    DynamicArray<int32_t> fresh;
    fresh.tag = kMemoryTagThreadTemp;
    if (!fresh.ReserveElements(grown)) return false;
    fresh.size = grown;
    std::fill(fresh.begin(), fresh.end(), -1);
    table_.FreeStorage();
    table_ = fresh;
    for (size_t c = 0; c < cells_.size; ++c) Enter(static_cast<int32_t>(c));
    return true;
  }

  DynamicArray<DepthEntry> entries_;  // every entry once, for wide records
  DynamicArray<int32_t> wide_;        // into entries_
  DynamicArray<DepthCell> cells_;
  DynamicArray<CellLink> cellLinks_;  // the cells' chains
  DynamicArray<int32_t> table_;
};

// The grid reads a few fields spread over most of each large record, a walk the hardware does not
// run ahead of: the fields of a record this far ahead are fetched while the grid works.
constexpr size_t kDepthPrefetchAhead = 8;

void PrefetchDepthFields(const UiSortRecord& record) {
  __builtin_prefetch(&record.material);
  __builtin_prefetch(&record.rectMin);
  __builtin_prefetch(&record.clipRect);
  __builtin_prefetch(&record.isFlat);
}

void FallBackToRecordOrder(const UiSortRecord* /*records*/, size_t count, UiSortKey* keys) {
  for (size_t i = 0; i < count; ++i) keys[i] = {static_cast<int32_t>(i), static_cast<int32_t>(i), 0, 0};
}

}  // namespace

// Tests replace the query here; `game` looks material ids up in the object table.
void SetUiMaterialLoadedQuery(UiMaterialLoadedQuery query) { gMaterialLoadedQuery = query; }

bool RectsNearlyEqual(const FloatRect& a, const FloatRect& b) {
  return std::fabs(a.x - b.x) <= kUiClipRectEpsilon && std::fabs(a.y - b.y) <= kUiClipRectEpsilon &&
         std::fabs(a.width - b.width) <= kUiClipRectEpsilon && std::fabs(a.height - b.height) <= kUiClipRectEpsilon;
}

void BuildSortRecord(int32_t j, const UiRenderItem& item, UiSortRecord& record, bool screenSpace,
                     UiMaterialLookupCache* cache) {
  const bool inRange = j < item.drawCount;
  record.material = inRange ? item.materials[j] : 0;
  record.texture = item.texture;
  record.secondaryTexture = item.secondaryTexture;
  record.textureParams = item.textureParams;
  record.meshData = item.meshData;
  if (inRange) {
    record.subMesh = item.subMeshes[j];
  } else {
    record.subMesh.SetDefault();
  }
  record.matrix = item.matrix;
  record.rectMin = item.rectMin;
  record.rectMax = item.rectMax;
  record.rootBounds = item.rootBounds;
  record.color = item.color;
  record.alpha = item.groupAlpha;
  record.clipRect = item.clipRect;
  record.alphaTexture = item.alphaTexture;
  record.clipEnabled = item.clipEnabled;
  record.isPlaceholder = item.isPlaceholder;
  record.isFlat = item.isFlat;
  record.cull = item.cull;
  if (record.isPlaceholder != 0) {
    record.drawable = 1;
    return;
  }
  bool drawable = true;
  // An empty rectangle: some component of rectMax not above rectMin's.
  if (screenSpace && !UiRectsOverlap(record.rectMin, record.rectMax)) drawable = false;
  if (record.meshData == nullptr || record.subMesh.vertexCount == 0 || record.subMesh.indexCount == 0) drawable = false;
  if (record.cull != 0) drawable = false;
  if (!(record.alpha > 0) || !(record.color.a > 0)) drawable = false;
  if (drawable && !IsMaterialLoaded(record.material, cache)) drawable = false;
  record.drawable = drawable ? 1 : 0;
  if (!drawable && record.meshData != nullptr) {
    record.meshData->ReleaseReference();
    record.meshData = nullptr;
  }
}

bool AssignDepths(const UiSortRecord* records, size_t count, UiSortKey* keys, int32_t cellSize) {
  if (cellSize < 1) cellSize = 1;
  DepthGrid grid;
  grid.Reserve(count);
  int32_t maxDepth = 0;
  int32_t baseDepth = 0;
  size_t i = 0;
  while (i < count) {
    const UiSortRecord& record = records[i];
    if (i + kDepthPrefetchAhead < count) PrefetchDepthFields(records[i + kDepthPrefetchAhead]);
    if (record.isFlat != 0 && record.isPlaceholder == 0) {
      int32_t relative = 0;
      if (!grid.Place(records, static_cast<int32_t>(i), cellSize, &relative)) {
        ENGINE_REPORT(kReportMemoryError, "No room for the UI depth grid (%zu records); drawn in order", count);
        FallBackToRecordOrder(records, count, keys);
        return false;
      }
      const int32_t depth = baseDepth + relative;
      maxDepth = std::max(maxDepth, depth);
      keys[i] = {static_cast<int32_t>(i), depth, record.material, record.texture};
      ++i;
      continue;
    }
    // A run of records that are not flat or stand for nested roots: each above everything so far.
    while (i < count && (records[i].isFlat == 0 || records[i].isPlaceholder != 0)) {
      keys[i] = {static_cast<int32_t>(i), ++maxDepth, 0, 0};
      ++i;
    }
    if (i < count) {
      grid.Empty();
      baseDepth = maxDepth + 1;
      maxDepth = baseDepth;
    }
  }
  return true;
}

namespace {

// The (material, texture) pair as one value whose unsigned order is the key's: material signed,
// then texture unsigned.
uint64_t MaterialTexturePair(const UiSortKey& key) {
  return (uint64_t(static_cast<uint32_t>(key.material) ^ 0x80000000u) << 32) | static_cast<uint32_t>(key.texture);
}

unsigned BitsFor(uint64_t largest) { return largest == 0 ? 0u : 64u - static_cast<unsigned>(__builtin_clzll(largest)); }

constexpr unsigned kRadixBits = 11;
constexpr unsigned kRadixMostPasses = 3;

// values sorted by their low `bits` bits (all the others zero), one stable counting pass per 11 bits,
// through scratch; the result ends in values. The packed keys need two or three passes, each a
// linear walk, where a comparison sort takes log2(count) of them.
void RadixSort(uint64_t* values, uint64_t* scratch, size_t count, unsigned bits) {
  uint32_t counts[1u << kRadixBits];
  uint64_t* from = values;
  uint64_t* to = scratch;
  for (unsigned shift = 0; shift < bits; shift += kRadixBits) {
    std::memset(counts, 0, sizeof counts);
    constexpr uint64_t kMask = (uint64_t(1) << kRadixBits) - 1;
    for (size_t i = 0; i < count; ++i) ++counts[(from[i] >> shift) & kMask];
    uint32_t total = 0;
    for (uint32_t& c : counts) {
      const uint32_t here = c;
      c = total;
      total += here;
    }
    for (size_t i = 0; i < count; ++i) to[counts[(from[i] >> shift) & kMask]++] = from[i];
    std::swap(from, to);
  }
  if (from != values) std::memcpy(values, from, sizeof(uint64_t) * count);
}

// The keys as 64-bit values ordered as UiSortKey::Less orders them, sorted: depth, the rank of the
// (material, texture) pair among the distinct pairs, index, each in as many bits as its largest
// value needs. The few distinct pairs of a UI make the three fit for any realistic record count;
// false (nothing sorted) when they do not or there is no room, and the caller sorts the keys. pairs
// (count values) is scratch.
bool SortPackedKeys(const UiSortKey* keys, size_t count, uint64_t* packed, uint64_t* pairs) {
  int32_t maxDepth = 0;
  size_t distinct = 0;
  for (size_t i = 0; i < count; ++i) {
    if (keys[i].depth < 0) return false;
    maxDepth = std::max(maxDepth, keys[i].depth);
    const uint64_t pair = MaterialTexturePair(keys[i]);
    if (distinct == 0 || pairs[distinct - 1] != pair) pairs[distinct++] = pair;  // runs share a pair
  }
  std::sort(pairs, pairs + distinct);
  distinct = static_cast<size_t>(std::unique(pairs, pairs + distinct) - pairs);
  const unsigned indexBits = BitsFor(count - 1);
  const unsigned rankBits = BitsFor(distinct - 1);
  const unsigned totalBits = BitsFor(static_cast<uint64_t>(maxDepth)) + rankBits + indexBits;
  if (totalBits > 64) return false;
  uint64_t lastPair = pairs[0];
  uint64_t lastRank = 0;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t pair = MaterialTexturePair(keys[i]);
    if (pair != lastPair) {
      lastPair = pair;
      lastRank = static_cast<uint64_t>(std::lower_bound(pairs, pairs + distinct, pair) - pairs);
    }
    packed[i] = (uint64_t(keys[i].depth) << rankBits << indexBits) | (lastRank << indexBits) |
                static_cast<uint64_t>(keys[i].index);
  }
  // Values are unique (by index), so either sort gives the one order.
  if (totalBits <= kRadixBits * kRadixMostPasses && count <= UINT32_MAX) {
    RadixSort(packed, pairs, count, totalBits);
  } else {
    std::sort(packed, packed + count);
  }
  return true;
}

}  // namespace

bool SortUiRecords(const UiSortRecord* records, size_t count, UiSortRecord* sorted, int32_t cellSize) {
  if (count == 0) return true;
  auto* keys = static_cast<UiSortKey*>(ENGINE_ALLOCATE(sizeof(UiSortKey) * count, kMemoryTagFrame));
  if (keys == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for %zu UI sort keys; drawn in order", count);
    std::memcpy(static_cast<void*>(sorted), records, sizeof(UiSortRecord) * count);
    for (size_t i = 0; i < count; ++i) sorted[i].index = static_cast<int32_t>(i);
    return false;
  }
  const bool placed = AssignDepths(records, count, keys, cellSize);
  // Sorting 8-byte values is about twice as fast as sorting the 16-byte keys field by field; the
  // keys' own sort stays for when the packed values cannot be had.
  auto* packed = static_cast<uint64_t*>(ENGINE_ALLOCATE(sizeof(uint64_t) * count * 2, kMemoryTagFrame));
  if (packed != nullptr && SortPackedKeys(keys, count, packed, packed + count)) {
    const uint64_t indexMask = (uint64_t(1) << BitsFor(count - 1)) - 1;
    for (size_t i = 0; i < count; ++i) keys[i].index = static_cast<int32_t>(packed[i] & indexMask);
  } else {
    std::sort(keys, keys + count, [](const UiSortKey& a, const UiSortKey& b) { return UiSortKey::Less(a, b); });
  }
  if (packed != nullptr) ENGINE_FREE(packed, kMemoryTagFrame);
  // The one copy of each record, which also gives it its final index; a run of records that keep
  // their order (a line of text) moves in one copy.
  for (size_t i = 0; i < count;) {
    const size_t from = static_cast<size_t>(keys[i].index);
    size_t run = 1;
    while (i + run < count && static_cast<size_t>(keys[i + run].index) == from + run) ++run;
    std::memcpy(static_cast<void*>(sorted + i), records + from, sizeof(UiSortRecord) * run);
    for (size_t k = 0; k < run; ++k) sorted[i + k].index = static_cast<int32_t>(from + k);
    i += run;
  }
  ENGINE_FREE(keys, kMemoryTagFrame);
  return placed;
}
