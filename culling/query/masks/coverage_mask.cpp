/*
 * Keeps pixel coverage as 32-bit words, each holding two 4 x 4 blocks side by side, over a
 * rectangle of words, and applies such masks to a depth raster. Mask storage comes from a fixed
 * pool: lasting masks are recorded in a bitmap and grow from the bottom, while transient ones are
 * normally cut from the top. When the pool runs out, a mask falls back to a shared all-ones mask,
 * so coverage is overstated rather than lost. Reset must run before the first allocation. Merge,
 * AnyInRect and AnyNearer do not clip, so their callers must first make the mask's rectangle large
 * enough, for example with Grow.
 */
#include "culling/query/masks/coverage_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "culling/data/kit_constants.h"
#include "culling/query/query_work_area.h"

static_assert(sizeof(CoverageMaskPool) <= kMaskPoolUnits * kMaskPoolUnitSize,
              "the pool and its full mask fit the share of the work area kept for them");

namespace {

// Columns 0 to 3 sit in the low half (the left block) and 4 to 7 in the high half, so column 4
// starts at bit 16.
constexpr uint32_t ColumnBits(int32_t c) { return c < 4 ? 0x1111u << c : 0x1111u << (12 + c); }
constexpr uint32_t RowBits(int32_t r) { return 0x000F000Fu << (4 * r); }

constexpr uint32_t ColumnsFrom(int32_t k) {
  uint32_t bits = 0;
  for (int32_t c = k; c < 8; ++c) bits |= ColumnBits(c);
  return bits;
}
constexpr uint32_t RowsFrom(int32_t k) {
  uint32_t bits = 0;
  for (int32_t r = k; r < 4; ++r) bits |= RowBits(r);
  return bits;
}

bool UnitInUse(const CoverageMaskPool& pool, int32_t unit) { return (pool.bitmap[unit >> 5] >> (unit & 31) & 1u) != 0; }

// Touches the bitmap alone; keeping lowMark above the marked units is up to the caller.
void MarkUnits(CoverageMaskPool& pool, int32_t first, int32_t count, bool inUse) {
  for (int32_t unit = first; unit < first + count; ++unit) {
    if (inUse) {
      pool.bitmap[unit >> 5] |= 1u << (unit & 31);
    } else {
      pool.bitmap[unit >> 5] &= ~(1u << (unit & 31));
    }
  }
}

// The mask word of rect's pixel band [x0, x1) x [y0, y1) inside word (column wc, row wr).
uint32_t BandBits(const CoveragePixelRect& p, int32_t wc, int32_t wr) {
  const int32_t cx0 = p.x0 > wc * 8 ? p.x0 - wc * 8 : 0;
  const int32_t cx1 = p.x1 < wc * 8 + 8 ? p.x1 - wc * 8 : 8;
  const int32_t ry0 = p.y0 > wr * 4 ? p.y0 - wr * 4 : 0;
  const int32_t ry1 = p.y1 < wr * 4 + 4 ? p.y1 - wr * 4 : 4;
  if (cx0 >= cx1 || ry0 >= ry1) return 0;
  // Each "from" table minus its value at the exclusive end leaves a range. Columns 2 to 4 give
  // 0x1111CCCC, rows 1 and 2 give 0x0FF00FF0, and their AND is 0x01100CC0.
  return (kCoverageColumnsFrom[cx0] & ~kCoverageColumnsFrom[cx1]) & (kCoverageRowsFrom[ry0] & ~kCoverageRowsFrom[ry1]);
}

bool SameRect(const CoverageWordRect& a, const CoverageWordRect& b) {
  return a.x0 == b.x0 && a.x1 == b.x1 && a.y0 == b.y0 && a.y1 == b.y1;
}

}  // namespace

// The extra last entry is zero, so an exclusive end of 8 columns, or of 4 rows in the next table,
// can be looked up directly.
const uint32_t kCoverageColumnsFrom[9] = {ColumnsFrom(0), ColumnsFrom(1), ColumnsFrom(2), ColumnsFrom(3), ColumnsFrom(4),
                                          ColumnsFrom(5), ColumnsFrom(6), ColumnsFrom(7), ColumnsFrom(8)};
const uint32_t kCoverageRowsFrom[5] = {RowsFrom(0), RowsFrom(1), RowsFrom(2), RowsFrom(3), RowsFrom(4)};

namespace {

// A whole-pixel bound far beyond any raster, so clamping to it changes no comparison with a rectangle;
// NaN gives the bound that leaves the rectangle's side as it is.
constexpr float kPixelBoundLimit = 16777216.0f;
int32_t PixelBound(float v, float ifNaN) {
  // NaN has to go before the cast: std::clamp would pass it through, and converting it to an
  // integer is undefined.
  if (std::isnan(v)) v = ifNaN;
  return static_cast<int32_t>(std::clamp(v, -kPixelBoundLimit, kPixelBoundLimit));
}

}  // namespace

// Low sides round down and high sides round up, so a pixel the projection only touches is kept.
// The rectangle can only shrink and may end up empty.
void NarrowToProjection(CoveragePixelRect& pixels, float lowX, float lowY, float highX, float highY) {
  pixels.x0 = std::max(pixels.x0, PixelBound(std::floor(lowX * kKitRasterScale + kKitRasterOffset), -kPixelBoundLimit));
  pixels.y0 = std::max(pixels.y0, PixelBound(std::floor(lowY * kKitRasterScale + kKitRasterOffset), -kPixelBoundLimit));
  pixels.x1 = std::min(pixels.x1, PixelBound(std::ceil(highX * kKitRasterScale + kKitRasterOffset), kPixelBoundLimit));
  pixels.y1 = std::min(pixels.y1, PixelBound(std::ceil(highY * kKitRasterScale + kKitRasterOffset), kPixelBoundLimit));
}

// Rounds outwards to whole words: pixels x 5 to 17, y 4 to 9 give columns 0 to 3 and rows 1 to 3,
// ends exclusive. Coordinates must already lie in the raster, since the results are stored in
// uint8_t.
CoverageWordRect CoverageWordRectOf(const CoveragePixelRect& p) {
  return CoverageWordRect{static_cast<uint8_t>(p.x0 / 8), static_cast<uint8_t>((p.x1 + 7) / 8),
                          static_cast<uint8_t>(p.y0 / 4), static_cast<uint8_t>((p.y1 + 3) / 4)};
}

// Drops every allocation at once, so masks made earlier must not be used afterwards. fullMask
// points into the pool object itself, so a bytewise copy of the pool would still refer to the
// original.
void CoverageMaskPool::Reset() {
  std::memset(bitmap, 0, sizeof(bitmap));
  sentinel = 0xFFFFFFFFu;
  lowMark = 0;
  top = kCoveragePoolUnits;
  reserved = 0;
  fullMask = fullMaskWords;
  for (uint32_t& word : fullMaskWords) word = 0xFFFFFFFFu;
}

bool CoverageMaskPool::Owns(const uint32_t* bits) const {
  return bits >= &units[0][0] && bits < &units[0][0] + kCoveragePoolUnits * kCoverageUnitWords;
}

// lowMark is one past the highest unit marked in use and top is the start of the transient units;
// the gap between them serves requests without a search. The loop below first lowers lowMark past
// units freed since. Returned units are not cleared.
uint32_t* CoverageMaskPool::Allocate(int32_t unitCount, bool transient) {
  if (unitCount <= 0 || unitCount > kCoveragePoolUnits) return nullptr;
  while (lowMark > 0 && !UnitInUse(*this, lowMark - 1)) --lowMark;
  if (top - lowMark >= unitCount) {
    if (transient) {
      // Units taken from the top are not marked in the bitmap; Free recognises them by their
      // position at or above lowMark.
      top -= unitCount;
      return units[top];
    }
    MarkUnits(*this, lowMark, unitCount, true);
    lowMark += unitCount;
    return units[lowMark - unitCount];
  }
  // First fit below the top.
  int32_t run = 0;
  for (int32_t unit = 0; unit < top; ++unit) {
    if ((bitmap[unit >> 5] & 1u << (unit & 31)) != 0) {
      // A whole word in use skips its 32 units at once.
      if (bitmap[unit >> 5] == sentinel && (unit & 31) == 0) unit += 31;
      run = 0;
      continue;
    }
    if (++run == unitCount) {
      // With units 3 to 14 free and 12 wanted, the run completes at unit 14 and first is 14 + 1 -
      // 12 = 3.
      const int32_t first = unit + 1 - unitCount;
      MarkUnits(*this, first, unitCount, true);
      // The run may reach past lowMark, which must stay above every marked unit or a later request
      // would be given the same units.
      if (lowMark < unit + 1) lowMark = unit + 1;
      return units[first];
    }
  }
  return nullptr;
}

// Ignores pointers outside the units, which includes the shared full mask. unitCount must match
// the allocation, as the pool stores no sizes.
void CoverageMaskPool::Free(uint32_t* bits, int32_t unitCount) {
  if (!Owns(bits) || unitCount <= 0) return;
  const int32_t first = static_cast<int32_t>((bits - &units[0][0]) / kCoverageUnitWords);
  if (first >= lowMark) return;  // transient: ResetTransient takes it back
  const int32_t end = first + unitCount < lowMark ? first + unitCount : lowMark;
  MarkUnits(*this, first, end - first, false);
  // Freeing the topmost block lowers lowMark only to its start; free units below that are picked
  // up by the next Allocate.
  if (end == lowMark) lowMark = first;
}

// On success the bits are uninitialised, and the caller must fill or clear them. On failure the
// node still has usable bits, the shared full mask, and the result is false.
bool CoverageMask::Create(CoverageMaskPool* pool, CoverageMask* node, CoverageWordRect rect, bool transient) {
  node->rect = rect;
  node->bits = pool->Allocate(CoverageUnitsFor(CoverageWordCount(rect)), transient);
  if (node->bits != nullptr) return true;
  node->bits = pool->fullMask;
  return false;
}

// Extends the mask to the bounding rectangle of its own and rect, keeping old bits and zeroing new
// words. False means the node now stands on the full mask.
bool CoverageMask::Grow(CoverageMaskPool* pool, CoverageMask* node, CoverageWordRect rect, bool transient) {
  if (node->bits == nullptr) {
    // Returning before the memset matters: after a failed Create the bits are the shared full
    // mask, and clearing it would affect its other users.
    if (!Create(pool, node, rect, transient)) return false;
    std::memset(node->bits, 0, static_cast<size_t>(CoverageWordCount(rect)) * 4);
    return true;
  }
  const CoverageWordRect old = node->rect;
  const CoverageWordRect merged{old.x0 < rect.x0 ? old.x0 : rect.x0, old.x1 > rect.x1 ? old.x1 : rect.x1,
                                old.y0 < rect.y0 ? old.y0 : rect.y0, old.y1 > rect.y1 ? old.y1 : rect.y1};
  if (SameRect(merged, old)) return true;
  node->rect = merged;
  // The full mask serves the larger rectangle as it is, so only the rectangle changes.
  if (node->bits == pool->fullMask) return false;
  const int32_t oldUnits = CoverageUnitsFor(CoverageWordCount(old));
  const int32_t newUnits = CoverageUnitsFor(CoverageWordCount(merged));
  uint32_t* source = node->bits;
  uint32_t* target = source;
  // If the merged rectangle needs no more units, the words are rearranged where they are.
  if (newUnits > oldUnits) {
    target = pool->Allocate(newUnits, transient);
    if (target == nullptr) {
      pool->Free(source, oldUnits);
      node->bits = pool->fullMask;
      return false;
    }
  }
  // Backwards: every old word moves to an index at or above its own, so the copy is correct in place.
  const int32_t oldWidth = old.x1 - old.x0;
  const int32_t width = merged.x1 - merged.x0;
  // Growing columns 2 to 4, row 1 into columns 1 to 5, rows 0 to 2 (ends exclusive) moves old
  // words 0 and 1 to indices 5 and 6; going forwards would overwrite them with zeros first.
  for (int32_t index = CoverageWordCount(merged) - 1; index >= 0; --index) {
    const int32_t x = merged.x0 + index % width;
    const int32_t y = merged.y0 + index / width;
    const bool inOld = x >= old.x0 && x < old.x1 && y >= old.y0 && y < old.y1;
    target[index] = inOld ? source[(y - old.y0) * oldWidth + (x - old.x0)] : 0u;
  }
  // The old units can go only now, since the copy reads from them.
  if (target != source) pool->Free(source, oldUnits);
  node->bits = target;
  return true;
}

// ORs source into target and tells whether that set a new bit. The source rectangle must lie
// inside the target's. A target on the shared full mask is unharmed, because OR leaves all ones
// unchanged.
bool CoverageMask::Merge(CoverageMask* target, const CoverageMask& source) {
  uint32_t added = 0;
  const int32_t sourceWidth = source.rect.x1 - source.rect.x0;
  const int32_t targetWidth = target->rect.x1 - target->rect.x0;
  const bool full = target->bits != nullptr && source.bits != nullptr;
  if (!full) return false;
  for (int32_t y = source.rect.y0; y < source.rect.y1; ++y) {
    const uint32_t* from = source.bits + (y - source.rect.y0) * sourceWidth;
    uint32_t* to = target->bits + (y - target->rect.y0) * targetWidth + (source.rect.x0 - target->rect.x0);
    for (int32_t x = 0; x < sourceWidth; ++x) {
      added |= from[x] & ~to[x];
      to[x] |= from[x];
    }
  }
  return added != 0;
}

bool CoverageMask::AnyInRect(const CoverageMask& mask, const CoveragePixelRect& p) {
  if (mask.bits == nullptr || p.x0 >= p.x1 || p.y0 >= p.y1) return false;
  const CoverageWordRect words = CoverageWordRectOf(p);
  const int32_t width = mask.rect.x1 - mask.rect.x0;
  for (int32_t wr = words.y0; wr < words.y1; ++wr) {
    // Offsetting by the mask's first column lets the loop index with raster-wide word columns.
    const uint32_t* row = mask.bits + (wr - mask.rect.y0) * width - mask.rect.x0;
    for (int32_t wc = words.x0; wc < words.x1; ++wc) {
      if ((row[wc] & BandBits(p, wc, wr)) != 0) return true;
    }
  }
  return false;
}

// Recomputes the unit count from the rectangle, so rect must still match the allocation. Transient
// units are left for the pool to take back together. Clearing bits makes a second Release
// harmless.
void CoverageMask::Release(CoverageMaskPool* pool, CoverageMask* node, bool transient) {
  if (node->bits != nullptr && node->bits != pool->fullMask && !transient) {
    pool->Free(node->bits, CoverageUnitsFor(CoverageWordCount(node->rect)));
  }
  node->bits = nullptr;
}

// Block 5 is the high half of word column 2. The block must lie inside the rectangle, and bits
// must not be null.
uint32_t CoverageMask::Block(int32_t bx, int32_t by) const {
  const uint32_t word = bits[(by - rect.y0) * (rect.x1 - rect.x0) + (bx >> 1) - rect.x0];
  return (bx & 1) != 0 ? word >> 16 : word & 0xFFFFu;
}

// Raises the raster to depth wherever the mask has a bit and keeps larger values, so the order of
// calls does not affect the result.
void DepthRaster::WriteFar(const CoverageMask& mask, const DepthRasterBinding& binding, float depth) {
  if (mask.bits == nullptr) return;
  const int32_t width = mask.rect.x1 - mask.rect.x0;
  for (int32_t wr = mask.rect.y0; wr < mask.rect.y1; ++wr) {
    for (int32_t wc = mask.rect.x0; wc < mask.rect.x1; ++wc) {
      const uint32_t word = mask.bits[(wr - mask.rect.y0) * width + (wc - mask.rect.x0)];
      if (word == 0) continue;
      // Both blocks of the word lie side by side in the raster: 32 floats from block (2 wc, wr).
      float* blocks = binding.raster + (static_cast<size_t>(wr) * 16 + 2 * static_cast<size_t>(wc)) * 16;
      if (word == 0xFFFFFFFFu) {
        for (int32_t i = 0; i < 32; ++i) blocks[i] = blocks[i] > depth ? blocks[i] : depth;
        continue;
      }
      for (uint32_t rest = word; rest != 0; rest &= rest - 1) {
        // The raster stores 16 floats per block in mask bit order, so the bit number is the
        // offset. Pixel (13, 6) is bit 25 of word (1, 1): (16 + 2) * 16 + 25 = 313.
        float& value = blocks[__builtin_ctz(rest)];
        value = value > depth ? value : depth;
      }
    }
  }
  if (*binding.farthest < depth) *binding.farthest = depth;
}

// True as soon as a masked pixel of the rectangle holds a value of at least depth; equality
// counts. An empty rectangle or a mask without bits gives false.
bool DepthRaster::AnyNearer(const CoverageMask& mask, const CoveragePixelRect& p, const DepthRasterBinding& binding,
                            float depth) {
  if (mask.bits == nullptr || p.x0 >= p.x1 || p.y0 >= p.y1) return false;
  const CoverageWordRect words = CoverageWordRectOf(p);
  const int32_t width = mask.rect.x1 - mask.rect.x0;
  for (int32_t wr = words.y0; wr < words.y1; ++wr) {
    for (int32_t wc = words.x0; wc < words.x1; ++wc) {
      const uint32_t word = mask.bits[(wr - mask.rect.y0) * width + (wc - mask.rect.x0)] & BandBits(p, wc, wr);
      const float* blocks = binding.raster + (static_cast<size_t>(wr) * 16 + 2 * static_cast<size_t>(wc)) * 16;
      for (uint32_t rest = word; rest != 0; rest &= rest - 1) {
        if (blocks[__builtin_ctz(rest)] >= depth) return true;
      }
    }
  }
  return false;
}
