// Outlines of the opaque parts of an RGBA image: pixels above an alpha threshold (optionally grown)
// become a grid of pixel-corner points; its boundaries are traced one after another (outer ones and
// holes), each reduced to its corners and pushed outward, then reduced and snapped to whole pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/geometry/outlines/outline.h"

// A traced boundary below this area (square pixels) is dropped.
constexpr float kMinOutlineArea = 4.0f;
// A hole below this fraction of the image area is small: a negative reduction drops it.
constexpr float kSmallHoleFraction = 0.25f;
// The scale of the automatic reduction amount: the area one kept vertex stands for, inverted.
constexpr float kAutoReductionScale = 1.0f / 256.0f;

// Points (x, y) of a width x height grid; outside the grid every point reads as clear.
class PointGrid {
 public:
  void Resize(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    const size_t bit = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    return (words_[bit >> 6] >> (bit & 63)) & 1u;
  }
  void Set(int32_t x, int32_t y, bool value);
  void Toggle(int32_t x, int32_t y);
  // The first set point in row-major order; false when none is left.
  bool FindFirstSet(int32_t* x, int32_t* y) const;

 private:
  int32_t width_ = 0, height_ = 0;
  std::vector<uint64_t> words_;
};

struct OutlineSet {
  std::vector<Outline> outlines;
  PointGrid referenceGrid;  // tells outer boundaries from holes
  PointGrid workingGrid;    // boundaries are removed from it as they are traced
};

// The code of a unit step (dx, dy) between neighbouring grid points, y down: (-1, +1) 0, (-1, 0) 1,
// (-1, -1) 2, (0, -1) 3, (+1, -1) 4, (+1, 0) 5, (+1, +1) 6, (0, +1) 7; -1 for (0, 0).
int32_t DirectionCode(float dx, float dy);

// pixels: width x height pixels of 4 bytes, row after row, alpha in the fourth byte. A negative
// reduction asks for the automatic amount.
void TraceOutlines(OutlineSet& set, const uint8_t* pixels, int32_t width, int32_t height, float reduction,
                   uint8_t alphaThreshold, bool keepHoles, int32_t dilation, float offset);
void BuildPointGrid(PointGrid& grid, const uint8_t* pixels, int32_t width, int32_t height, uint8_t alphaThreshold,
                    int32_t dilation);
// Sets every cell within Manhattan distance `distance` of a set cell; false (unchanged) for an empty
// size.
bool DilateMask(std::vector<uint8_t>& mask, int32_t width, int32_t height, int32_t distance);
// The next boundary of the working grid with its sign and absolute area; false when no set point is left.
bool FindNextOutline(OutlineSet& set, std::vector<OutlineVertex>& path, int32_t* sign, float* area);
bool NextBoundaryPoint(const PointGrid& grid, int32_t previousX, int32_t previousY, int32_t currentX, int32_t currentY,
                       int32_t* nextX, int32_t* nextY);
void XorOutlineInterior(PointGrid& grid, const std::vector<OutlineVertex>& path);
// Keeps the corners of a traced path and pushes it outward by offset; false (unchanged) for fewer
// than 3 vertices.
bool SimplifyTracedPath(std::vector<OutlineVertex>& path, float offset);
// Appends to keep the corners of the run start..end (indices cyclic, end itself last).
void SubdivideRun(const std::vector<OutlineVertex>& path, std::vector<int32_t>& keep, int32_t start, int32_t end);
float AutomaticReduction(const OutlineSet& set, float scale, float totalArea);
