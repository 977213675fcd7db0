/*
 * Turns the alpha channel of an image into simplified, offset and reduced outlines. Covered pixels
 * become corner points in two equal bit grids: the reference grid stays as built and tells outer
 * boundaries from holes, while the working grid is used up. Each pass takes the first set point,
 * walks its boundary and flips the enclosed points, which clears the shape and makes its holes the
 * next things to find. Reduction waits until all boundaries are known, because the automatic
 * amount depends on the whole set.
 */
#include "render/geometry/outlines/outline_tracing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render/geometry/outlines/outline_reduction.h"

namespace {

// The eight neighbour steps in the rotational order of the direction codes: entry k is the step of
// code k + 1, so a search from (d + 0) to (d + 7) starts just past the previous point (code d) and
// ends on it. Outer boundaries found from their top-left point then run clockwise on screen, which
// is positive shoelace area with y down.
constexpr int32_t kRingOffsets[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

// Only the signs of dx and dy count. Codes go round in one rotational sense and wrap from 7 to 0,
// so neighbouring directions differ by 1 modulo 8; -1 means no movement.
constexpr int32_t kDirectionTable[3][3] = {
    // dy = -1, 0, +1 for dx = -1
    {2, 1, 0},
    // dx = 0
    {3, -1, 7},
    // dx = +1
    {4, 5, 6},
};

int32_t Sign(float value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

OutlineVertex PointVertex(float x, float y) {
  OutlineVertex v{};
  v.x = x;
  v.y = y;
  return v;
}

}  // namespace

void PointGrid::Resize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Rows are packed without padding, so a row can start in the middle of a word. The word count
  // rounds up: 65 points take 2 words. Resizing also clears every point.
  const size_t bits = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  words_.assign((bits + 63) / 64, 0);
}

void PointGrid::Set(int32_t x, int32_t y, bool value) {
  // Points outside the grid are ignored, since their bit would land in another row or beyond the
  // words.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // With a width of 10, point (3, 7) is bit 73: word 1, bit 9.
  const size_t bit = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  if (value) {
    words_[bit >> 6] |= uint64_t{1} << (bit & 63);
  } else {
    words_[bit >> 6] &= ~(uint64_t{1} << (bit & 63));
  }
}

void PointGrid::Toggle(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const size_t bit = static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  words_[bit >> 6] ^= uint64_t{1} << (bit & 63);
}

// Scans in row order, so the result is the leftmost set point of the topmost row that has one.
// Nothing is set above it or to its left, which the tracer relies on when it picks its first
// search direction.
bool PointGrid::FindFirstSet(int32_t* x, int32_t* y) const {
  for (size_t w = 0; w < words_.size(); ++w) {
    // The count of trailing zeros is undefined for 0, so empty words must be skipped first.
    if (words_[w] == 0) continue;
    const size_t bit = w * 64 + static_cast<size_t>(__builtin_ctzll(words_[w]));
    *x = static_cast<int32_t>(bit % static_cast<size_t>(width_));
    *y = static_cast<int32_t>(bit / static_cast<size_t>(width_));
    return true;
  }
  return false;
}

int32_t DirectionCode(float dx, float dy) { return kDirectionTable[Sign(dx) + 1][Sign(dy) + 1]; }

// Grows the mask by city-block distance, computed in two sweeps: the first carries distances down
// and right, the second up and left. A diagonal neighbour is 2 away, so distance 1 turns a single
// pixel into a plus shape.
bool DilateMask(std::vector<uint8_t>& mask, int32_t width, int32_t height, int32_t distance) {
  if (width <= 0 || height <= 0) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<int32_t> d(w * h);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      int32_t& value = d[y * w + x];
      // Larger than any distance within the image, which is at most width + height - 2.
      value = mask[y * w + x] ? 0 : width + height;
      if (y > 0) value = std::min(value, d[(y - 1) * w + x] + 1);
      if (x > 0) value = std::min(value, d[y * w + x - 1] + 1);
    }
  }
  for (size_t y = h; y-- > 0;) {
    for (size_t x = w; x-- > 0;) {
      int32_t& value = d[y * w + x];
      if (y + 1 < h) value = std::min(value, d[(y + 1) * w + x] + 1);
      if (x + 1 < w) value = std::min(value, d[y * w + x + 1] + 1);
    }
  }
  for (size_t i = 0; i < w * h; ++i) {
    if (d[i] <= distance) mask[i] = 1;
  }
  return true;
}

void BuildPointGrid(PointGrid& grid, const uint8_t* pixels, int32_t width, int32_t height, uint8_t alphaThreshold,
                    int32_t dilation) {
  const size_t w = static_cast<size_t>(std::max(width, 0)), h = static_cast<size_t>(std::max(height, 0));
  std::vector<uint8_t> mask(w * h);
  // Alpha is the fourth byte of a pixel. The comparison is strict: threshold 0 still drops fully
  // transparent pixels, and 255 drops everything.
  for (size_t i = 0; i < w * h; ++i) mask[i] = pixels[i * 4 + 3] > alphaThreshold ? 1 : 0;
  if (dilation != 0) DilateMask(mask, width, height, dilation);
  // A row of w pixels has w + 1 corners. Pixel (2, 3) sets points (2, 3) to (3, 4), so its outline
  // encloses an area of 1 rather than collapsing to a point.
  grid.Resize(static_cast<int32_t>(w) + 1, static_cast<int32_t>(h) + 1);
  for (int32_t y = 0; y < static_cast<int32_t>(h); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(w); ++x) {
      if (!mask[static_cast<size_t>(y) * w + static_cast<size_t>(x)]) continue;
      grid.Set(x, y, true);
      grid.Set(x + 1, y, true);
      grid.Set(x, y + 1, true);
      grid.Set(x + 1, y + 1, true);
    }
  }
}

bool NextBoundaryPoint(const PointGrid& grid, int32_t previousX, int32_t previousY, int32_t currentX, int32_t currentY,
                       int32_t* nextX, int32_t* nextY) {
  *nextX = -1;
  *nextY = -1;
  const int32_t d = DirectionCode(static_cast<float>(previousX - currentX), static_cast<float>(previousY - currentY));
  if (d < 0) return false;
  // The previous point is tried last, so a one-pixel-wide dead end is walked back along itself;
  // the search fails only when no neighbour is set.
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t* step = kRingOffsets[(d + i) % 8];
    const int32_t x = currentX + step[0], y = currentY + step[1];
    if (grid.Get(x, y)) {
      *nextX = x;
      *nextY = y;
      return true;
    }
  }
  return false;
}

// Flips the points inside a path by toggling, for each boundary crossing of a row, the span
// between the crossing and the fixed column x0. Overlaps cancel: with x0 = 3, crossings at 2 and 6
// toggle {2} and {3, 4, 5}, leaving 2 to 5 flipped. Expects the path in traced order, because the
// choice of run ends depends on its direction.
void XorOutlineInterior(PointGrid& grid, const std::vector<OutlineVertex>& path) {
  const size_t count = path.size();
  if (count == 0) return;
  const int32_t x0 = static_cast<int32_t>(path[0].x);
  float prevY = path[count - 1].y;
  const auto toggleRow = [&](int32_t from, int32_t to, int32_t y) {
    for (int32_t x = std::min(from, to); x < std::max(from, to); ++x) grid.Toggle(x, y);
  };
  size_t i = 0;
  while (i < count) {
    const float y = path[i].y;
    OutlineVertex r = path[i];
    // A horizontal run is represented by the end that the boundary's vertical direction selects.
    while (i + 1 < count && path[i + 1].y == y) {
      const int32_t code = DirectionCode(r.x - path[i + 1].x, r.y - path[i + 1].y);
      // Going down, the run's rightmost end is used; going up, its leftmost. The span then covers
      // the whole run.
      if ((code == 1 && y > prevY) || (code == 5 && y < prevY)) r = path[i + 1];
      ++i;
    }
    const int32_t rx = static_cast<int32_t>(r.x);
    const int32_t row = static_cast<int32_t>(y);
    toggleRow(rx, x0, row);
    // A horizontal spike (in and out on the same side) leaves the row as it was.
    if (i + 1 < count && prevY != y && path[i + 1].y == prevY) toggleRow(rx, x0, row);
    prevY = y;
    ++i;
  }
  // The half-open spans miss the right-hand boundary, so the path's own points are cleared
  // explicitly. This also keeps the start point from being found again at once.
  for (const OutlineVertex& v : path) grid.Set(static_cast<int32_t>(v.x), static_cast<int32_t>(v.y), false);
}

bool FindNextOutline(OutlineSet& set, std::vector<OutlineVertex>& path, int32_t* sign, float* area) {
  PointGrid& grid = set.workingGrid;
  // Every trace visits a grid point at most once per incoming direction.
  const size_t stepLimit = static_cast<size_t>(grid.Width()) * static_cast<size_t>(grid.Height()) * 8 + 8;
  for (;;) {
    path.clear();
    int32_t x, y;
    // A point that is set now but clear in the reference grid was flipped by an enclosing outline,
    // so it belongs to a hole. Hole outlines run through the clear points: a 3x3 pixel hole has
    // 2x2 of them and traces as area 1.
    if (!grid.FindFirstSet(&x, &y)) return false;
    *sign = set.referenceGrid.Get(x, y) ? kOutlineSignOuter : kOutlineSignHole;
    int32_t previousX = x - 1, previousY = y, currentX = x, currentY = y;
    double twiceArea = 0;
    for (size_t steps = 0; steps < stepLimit; ++steps) {
      path.push_back(PointVertex(static_cast<float>(currentX), static_cast<float>(currentY)));
      int32_t nextX, nextY;
      if (!NextBoundaryPoint(grid, previousX, previousY, currentX, currentY, &nextX, &nextY)) break;
      // The step back to the start is added before the loop ends, so the shoelace sum is closed.
      // One pixel sums to 2, an area of 1.
      twiceArea += double{static_cast<double>(currentX) * nextY} - double{static_cast<double>(nextX) * currentY};
      previousX = currentX;
      previousY = currentY;
      currentX = nextX;
      currentY = nextY;
      if (currentX == x && currentY == y) break;
    }
    // Must come before the area test, so that a discarded boundary leaves the grid too, and before
    // the reversal below.
    XorOutlineInterior(grid, path);
    const float traced = static_cast<float>(twiceArea * 0.5);
    if (std::fabs(traced) < kMinOutlineArea) continue;
    if ((*sign == kOutlineSignOuter && traced < 0) || (*sign == kOutlineSignHole && traced > 0)) {
      std::reverse(path.begin(), path.end());
    }
    *area = std::fabs(traced);
    return true;
  }
}

// Recursive farthest-point subdivision of one run. Appends the indices to keep in path order, the
// run's end included but not its start, which the preceding run has already supplied as its own
// end.
void SubdivideRun(const std::vector<OutlineVertex>& path, std::vector<int32_t>& keep, int32_t start, int32_t end) {
  const int32_t n = static_cast<int32_t>(path.size());
  if (n == 0) return;
  // Indices run forward from start; end is moved past start so the run never wraps backwards.
  int32_t last = end;
  if (last < start) last += n;
  struct Frame {
    int32_t start, end;
  };
  // An explicit stack: a long boundary with many corners would nest one call per corner.
  std::vector<Frame> stack;
  stack.push_back({start, last});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    int32_t farthest = -1;
    if (frame.start != frame.end && frame.start + 1 != frame.end) {
      const OutlineVertex& a = path[WrapIndex(frame.start, n)];
      const OutlineVertex& b = path[WrapIndex(frame.end, n)];
      const float lineA = a.y - b.y, lineB = b.x - a.x;
      const float lineC = -a.x * lineA - lineB * a.y;
      float best = -1;
      for (int32_t k = frame.start; k <= frame.end; ++k) {
        const OutlineVertex& v = path[WrapIndex(k, n)];
        const float value = std::fabs(lineA * v.x + lineB * v.y + lineC);
        if (value > best) {
          best = value;
          farthest = k;
        }
      }
      // The values are distances scaled by the line's length. Dividing by the larger coefficient
      // gives the offset along one axis, so the limit is half a pixel: for the line (0, 0) to (4,
      // 2), point (1, 1) gives 2 against a limit of 2 and is dropped, while (2, 2) gives 4 and
      // splits the run.
      if (best <= 0.5f * std::max(std::fabs(lineA), std::fabs(lineB))) farthest = -1;
    }
    if (farthest < 0) {
      keep.push_back(WrapIndex(frame.end, n));
      stack.pop_back();
      continue;
    }
    // Read before the frame is changed; the reference must not be used after push_back, which may
    // reallocate the stack.
    const int32_t from = frame.start;
    frame.start = farthest;  // continues once the first part is done
    stack.push_back({from, farthest});
  }
}

// Splits the path into nearly straight runs, thins each one, then moves the remaining vertices
// along their normals. Paths of fewer than 3 points are left unchanged.
bool SimplifyTracedPath(std::vector<OutlineVertex>& path, float offset) {
  const int32_t n = static_cast<int32_t>(path.size());
  if (n < 3) return false;
  std::vector<int32_t> runStarts = {0};
  int32_t seen[8];
  int32_t seenCount = 0;
  int32_t current = -1;
  for (int32_t i = 0; i < n; ++i) {
    const OutlineVertex& a = path[i];
    const OutlineVertex& b = path[WrapIndex(i + 1, n)];
    const int32_t c = DirectionCode(a.x - b.x, a.y - b.y);
    if (c >= 0 && std::find(seen, seen + seenCount, c) == seen + seenCount) seen[seenCount++] = c;
    if (current < 0) {
      current = c;
    } else if ((c != current && c != (current + 1) % 8 && c != (current + 7) % 8) || seenCount > 2) {
      runStarts.push_back(i);
      seenCount = 0;
      current = -1;
    }
  }
  std::vector<int32_t> keep;
  for (size_t r = 0; r < runStarts.size(); ++r) {
    // The last run ends at index 0, so that vertex is always kept.
    SubdivideRun(path, keep, runStarts[r], runStarts[(r + 1) % runStarts.size()]);
  }
  std::vector<OutlineVertex> kept;
  kept.reserve(keep.size());
  for (int32_t index : keep) kept.push_back(path[index]);
  path.swap(kept);
  // All normals are computed before any vertex moves; otherwise a shifted neighbour would tilt the
  // next normal. In holes the normals point into the hole, so a positive offset shrinks it.
  for (int32_t i = 0; i < static_cast<int32_t>(path.size()); ++i) ComputeOutlineVertexNormal(path, i);
  for (OutlineVertex& v : path) {
    v.x += v.normalX * offset;
    v.y += v.normalY * offset;
  }
  return true;
}

float AutomaticReduction(const OutlineSet& set, float scale, float totalArea) {
  float sum = 0;
  for (const Outline& o : set.outlines) {
    // A simple polygon of n vertices splits into n - 2 triangles.
    sum += o.sign == kOutlineSignHole ? 2.0f : static_cast<float>(o.vertices.size()) - 2.0f;
  }
  if (!(sum > 0)) return 0;
  // With a sum of 100 and scale x area of 25 the result is 0.75; a product above the sum gives 0,
  // no reduction.
  return std::clamp(1.0f - (scale * totalArea) / sum, 0.0f, 1.0f);
}

void TraceOutlines(OutlineSet& set, const uint8_t* pixels, int32_t width, int32_t height, float reduction,
                   uint8_t alphaThreshold, bool keepHoles, int32_t dilation, float offset) {
  BuildPointGrid(set.referenceGrid, pixels, width, height, alphaThreshold, dilation);
  BuildPointGrid(set.workingGrid, pixels, width, height, alphaThreshold, dilation);
  const float imageArea = static_cast<float>(width) * static_cast<float>(height);
  float totalArea = 0;
  std::vector<OutlineVertex> path;
  int32_t sign;
  float area;
  while (FindNextOutline(set, path, &sign, &area)) {
    const bool hole = sign == kOutlineSignHole;
    // Skipped holes have already been flipped in the working grid, so shapes inside them are still
    // found.
    if (hole && !keepHoles) continue;
    if (hole && area < imageArea * kSmallHoleFraction && reduction < 0) continue;
    totalArea += hole ? -area : area;
    Outline outline;
    outline.vertices = path;
    SimplifyTracedPath(outline.vertices, offset);
    outline.imageWidth = width;
    outline.imageHeight = height;
    outline.sign = sign;
    outline.area = area;
    // Needs the image size set above and the offset vertices. Reduction later clips outer outlines
    // to these bounds.
    ComputeOutlineBounds(outline);
    outline.savedVertices = outline.vertices;
    set.outlines.push_back(std::move(outline));
  }
  if (reduction < 0) reduction = AutomaticReduction(set, kAutoReductionScale, totalArea);
  for (Outline& outline : set.outlines) {
    ReduceOutline(outline, reduction);
    for (OutlineVertex& v : outline.vertices) {
      // Rounds halves upward, so 2.5 becomes 3 and -0.5 becomes 0. Only the working vertices are
      // rounded; the saved ones keep their fractions for another reduction.
      v.x = std::floor(v.x + 0.5f);
      v.y = std::floor(v.y + 0.5f);
    }
  }
}
