// Coverage on the 64 x 64 coarse screen: the masks of the traversal nodes (one bit per coarse pixel
// over a rectangle of mask words), the fixed pool they are cut from, and the depth raster written
// through them. A mask word holds 8 x 4 pixels as two 4 x 4 blocks side by side (bits 0-15 the left
// block, 16-31 the right one; bit row x 4 + column inside a block); words run row by row over the
// mask's rectangle.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kCoveragePoolUnits = 1024;
constexpr int32_t kCoverageUnitBytes = 32;
constexpr int32_t kCoverageUnitWords = kCoverageUnitBytes / 4;
constexpr int32_t kCoverageScreenWordColumns = 8;  // 64 pixels / 8
constexpr int32_t kCoverageScreenWordRows = 16;    // 64 pixels / 4
constexpr int32_t kCoverageFullMaskWords = kCoverageScreenWordColumns * kCoverageScreenWordRows;

// Half-open rectangles: in mask words (x in 8-pixel columns, y in 4-pixel rows) or in pixels.
struct CoverageWordRect {
  uint8_t x0, x1, y0, y1;
};
struct CoveragePixelRect {
  int32_t x0, y0, x1, y1;
};

CoverageWordRect CoverageWordRectOf(const CoveragePixelRect& pixels);
// Narrows pixels to the whole pixels covering the normalised range [lowX, highX] x [lowY, highY].
// A damaged block can project to any float: bounds beyond every raster are clamped before their
// conversion, and a NaN bound leaves that side as it was.
void NarrowToProjection(CoveragePixelRect& pixels, float lowX, float lowY, float highX, float highY);
inline int32_t CoverageWordCount(const CoverageWordRect& r) { return (r.x1 - r.x0) * (r.y1 - r.y0); }
inline int32_t CoverageUnitsFor(int32_t words) { return (words + kCoverageUnitWords - 1) / kCoverageUnitWords; }

// 16-byte aligned, taken from the query scratch.
struct alignas(16) CoverageMaskPool {
  uint32_t bitmap[kCoveragePoolUnits / 32];  // set = in use
  uint32_t sentinel;                         // all bits set
  int32_t lowMark;                           // units below it may be in use (persistent)
  int32_t top;                               // units at and above it are transient
  uint32_t reserved;
  alignas(16) uint32_t units[kCoveragePoolUnits][kCoverageUnitWords];
  // The traversal's shared mask with every bit set; a node on it owns no storage.
  uint32_t* fullMask;
  alignas(16) uint32_t fullMaskWords[kCoverageFullMaskWords];

  void Reset();
  // Null when no run of units fits.
  uint32_t* Allocate(int32_t unitCount, bool transient);
  void Free(uint32_t* bits, int32_t unitCount);
  void ResetTransient() { top = kCoveragePoolUnits; }
  bool Owns(const uint32_t* bits) const;
};

// What a traversal node holds of its coverage.
struct CoverageMask {
  CoverageWordRect rect;
  uint32_t* bits;  // null: none yet

  // Sets the rectangle and allocates its units (not zeroed); on failure the node takes the pool's
  // full mask and the answer is false.
  static bool Create(CoverageMaskPool* pool, CoverageMask* node, CoverageWordRect rect, bool transient);
  // Widens the mask to the union of its rectangle and rect, keeping every old bit in place and
  // zeroing the new ones. False when the node is (or falls back to) the full mask.
  static bool Grow(CoverageMaskPool* pool, CoverageMask* node, CoverageWordRect rect, bool transient);
  // ORs source into target (whose rectangle contains the source's); whether any bit was new.
  static bool Merge(CoverageMask* target, const CoverageMask& source);
  // Whether any bit inside the pixel rectangle (kept inside the mask's rectangle) is set.
  static bool AnyInRect(const CoverageMask& mask, const CoveragePixelRect& pixels);
  // Frees the node's storage (nothing for the full mask) and clears it.
  static void Release(CoverageMaskPool* pool, CoverageMask* node, bool transient);

  // The 16-bit block at block column bx, block row by (absolute screen blocks, inside the rectangle).
  uint32_t Block(int32_t bx, int32_t by) const;
};

// Word masks of the layout: the pixel columns c of a word with c >= k (ColumnsFrom[k], k 0..8) and
// the pixel rows r with r >= k (RowsFrom[k], k 0..4); a band [a, b) is From[a] & ~From[b].
extern const uint32_t kCoverageColumnsFrom[9];
extern const uint32_t kCoverageRowsFrom[5];

// The depth raster: 64 x 64 clip depths stored as 16 x 16 blocks of 4 x 4 floats, blocks row by row
// (block rows in increasing clip y), each block's floats row by row; 0 where nothing was written.
struct DepthRasterBinding {
  float* raster;
  float* farthest;  // the farthest depth written
};

struct DepthRaster {
  static size_t PixelIndex(int32_t x, int32_t y) {
    return static_cast<size_t>(((y >> 2) * 16 + (x >> 2)) * 16 + (y & 3) * 4 + (x & 3));
  }
  // Every pixel whose mask bit is set becomes max(value, depth); farthest becomes max(farthest, depth).
  static void WriteFar(const CoverageMask& mask, const DepthRasterBinding& binding, float depth);
  // Whether a pixel of the rectangle whose mask bit is set holds a value >= depth.
  static bool AnyNearer(const CoverageMask& mask, const CoveragePixelRect& pixels, const DepthRasterBinding& binding,
                        float depth);
};
