/*
 * Carries coverage from one mask to another through a projected quadrilateral. Four clip-space
 * corners, given directly or computed from a box face, become four edge functions.
 * RasterizeConnection then clips the pixel rectangle to the blocks both masks share, tabulates the
 * edge values per column and per row of that span, and ORs the source bits inside the outline into
 * the target. The tables are filled only for the clipped span, so block and tile tests must stay
 * within it. The strategies differ in the work they skip, not in the bits they produce.
 */
#include "culling/query/masks/connection_raster.h"

#include <emmintrin.h>

#include <cmath>

#include "culling/data/kit_constants.h"
#include "culling/query/view_state.h"

namespace {

// Half a pixel in normalised device coordinates: N pixels span the 2 units from -1 to 1, so a
// pixel is 2/N wide and this is 1/N.
constexpr float kHalfPixel = 0.5f / (0.5f * static_cast<float>(kKitRasterSize));

// Centres run from -1 + 1/N for pixel 0 to 1 - 1/N for the last, and serve columns and rows alike.
// The aligned SSE loads in PrepareTerms depend on the 16-byte alignment.
struct PixelCentres {
  alignas(16) float at[kKitRasterSize];
  PixelCentres() {
    for (int32_t i = 0; i < kKitRasterSize; ++i) {
      at[i] = (static_cast<float>(i) + 0.5f) / (0.5f * static_cast<float>(kKitRasterSize)) - 1.0f;
    }
  }
};
const PixelCentres kCentres;

// Per edge, a x over the columns and (b y + c - pushed) over the rows. A pixel's value is always
// column + row, rounded the same way everywhere, so it is monotone along each axis: the extreme
// over any rectangle of centres is at one of its corners, which makes the classification of blocks
// and tiles agree exactly with the per-pixel test.
struct EdgeTerms {
  alignas(16) float column[4][kKitRasterSize];
  alignas(16) float row[4][kKitRasterSize];
};

// Fills just the given span; the rest of terms stays uninitialised. x0 must be a multiple of 4,
// because columns are loaded and stored four at a time with aligned instructions.
void PrepareTerms(const ConnectionEdges& edges, int32_t x0, int32_t x1, int32_t y0, int32_t y1, EdgeTerms* terms) {
  for (int32_t e = 0; e < 4; ++e) {
    // The edge function changes by at most this much between a pixel's centre and its corners, so
    // subtracting it accepts a pixel whose square merely touches the inner side. With a = 3, b =
    // -4 and N pixels across it is 7/N.
    const float pushed = kHalfPixel * (std::fabs(edges.a[e]) + std::fabs(edges.b[e]));
    const __m128 a = _mm_set1_ps(edges.a[e]);
    for (int32_t x = x0; x < x1; x += 4) _mm_store_ps(&terms->column[e][x], _mm_mul_ps(a, _mm_load_ps(&kCentres.at[x])));
    for (int32_t y = y0; y < y1; ++y) terms->row[e][y] = (edges.b[e] * kCentres.at[y] + edges.c[e]) - pushed;
  }
}

// 16 coverage bits of block (bx, by), row r at bits 4r .. 4r + 3.
uint32_t BlockPixels(const EdgeTerms& t, int32_t bx, int32_t by) {
  const __m128 zero = _mm_setzero_ps();
  const __m128 c0 = _mm_load_ps(&t.column[0][bx * 4]);
  const __m128 c1 = _mm_load_ps(&t.column[1][bx * 4]);
  const __m128 c2 = _mm_load_ps(&t.column[2][bx * 4]);
  const __m128 c3 = _mm_load_ps(&t.column[3][bx * 4]);
  uint32_t bits = 0;
  for (int32_t r = 0; r < 4; ++r) {
    const int32_t y = by * 4 + r;
    __m128 in = _mm_cmple_ps(_mm_add_ps(c0, _mm_set1_ps(t.row[0][y])), zero);
    in = _mm_and_ps(in, _mm_cmple_ps(_mm_add_ps(c1, _mm_set1_ps(t.row[1][y])), zero));
    in = _mm_and_ps(in, _mm_cmple_ps(_mm_add_ps(c2, _mm_set1_ps(t.row[2][y])), zero));
    in = _mm_and_ps(in, _mm_cmple_ps(_mm_add_ps(c3, _mm_set1_ps(t.row[3][y])), zero));
    // Lane i is pixel bx * 4 + i and lands in bit 4r + i: column 1 of row 2 sets bit 9.
    bits |= static_cast<uint32_t>(_mm_movemask_ps(in)) << (4 * r);
  }
  return bits;
}

// kPartial means undecided rather than partly covered: a rectangle just past a corner of the
// outline can straddle two edges and still hold no inside pixel.
enum class Region { kOutside, kInside, kPartial };

// The pixel-centre rectangle [x0, x1] x [y0, y1] (inclusive) against the edges, from its corners.
Region Classify(const EdgeTerms& t, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  bool inside = true;
  for (int32_t e = 0; e < 4; ++e) {
    const __m128 values = _mm_add_ps(_mm_set_ps(t.column[e][x0], t.column[e][x1], t.column[e][x0], t.column[e][x1]),
                                     _mm_set_ps(t.row[e][y0], t.row[e][y0], t.row[e][y1], t.row[e][y1]));
    const int32_t in = _mm_movemask_ps(_mm_cmple_ps(values, _mm_setzero_ps()));
    // Four corners beyond one edge put the whole rectangle beyond it. A mixed edge cannot end the
    // loop, since a later edge may still reject the rectangle.
    if (in == 0) return Region::kOutside;
    if (in != 0xF) inside = false;
  }
  return inside ? Region::kInside : Region::kPartial;
}

uint32_t BlockCoverage(const EdgeTerms& t, int32_t bx, int32_t by, bool classify) {
  if (!classify) return BlockPixels(t, bx, by);
  switch (Classify(t, bx * 4, bx * 4 + 3, by * 4, by * 4 + 3)) {
    case Region::kOutside: return 0;
    case Region::kInside: return 0xFFFFu;
    case Region::kPartial: break;
  }
  return BlockPixels(t, bx, by);
}

// Gathers in changed the target bits that were newly set. Apply does no clipping: the block must
// lie in the rectangles of both masks.
struct BlockTarget {
  CoverageMask* target;
  const CoverageMask* source;
  uint32_t changed;

  void Apply(int32_t bx, int32_t by, uint32_t coverage) {
    if (coverage == 0) return;
    const uint32_t bits = coverage & source->Block(bx, by);
    uint32_t& word = target->bits[(by - target->rect.y0) * (target->rect.x1 - target->rect.x0) + (bx >> 1) - target->rect.x0];
    const uint32_t placed = (bx & 1) != 0 ? bits << 16 : bits;
    // This has to precede the OR, which would hide which bits are new.
    changed |= placed & ~word;
    word |= placed;
  }
};

int32_t Larger(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

void BuildCoverageFaceSetup(const float* clip, CoverageFaceSetup* setup) {
  const bool mirrored = Determinant4x4(clip) < 0.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    const uint8_t u = static_cast<uint8_t>((axis + 1) % 3);
    const uint8_t v = static_cast<uint8_t>((axis + 2) % 3);
    for (int32_t side = 0; side < 2; ++side) {
      // Without mirroring, face 0 (minimum x) gets the order y, z and face 1 gets z, y; a
      // mirroring transform exchanges the two.
      const bool swap = (side == 1) != mirrored;
      setup->axes[axis * 2 + side][0] = swap ? v : u;
      setup->axes[axis * 2 + side][1] = swap ? u : v;
    }
  }
}

// Takes each side's line as the cross product of two neighbouring homogeneous corners, which needs
// no division while every w is positive. The edges are written only on success.
bool ConnectionEdgesFromClipCorners(const float (*corners)[3], ConnectionEdges* edges) {
  float lines[4][3];
  float centre[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 4; ++i) {
    // The negated comparison also rejects a NaN w.
    if (!(corners[i][2] > 0.0f)) return false;
    const float* p = corners[i];
    const float* q = corners[(i + 1) & 3];
    lines[i][0] = p[1] * q[2] - p[2] * q[1];
    lines[i][1] = p[2] * q[0] - p[0] * q[2];
    lines[i][2] = p[0] * q[1] - p[1] * q[0];
    for (int32_t k = 0; k < 3; ++k) centre[k] += p[k] / p[2];
  }
  // The corners' mean lies inside a convex outline: its sign is the inside's whatever the winding.
  float strongest = 0.0f;
  // centre holds the sum of the projected corners, four times their mean, which leaves signs
  // unchanged. The value of largest magnitude decides, so a side shrunk to almost nothing cannot
  // set the sign through rounding.
  for (int32_t i = 0; i < 4; ++i) {
    const float value = lines[i][0] * centre[0] + lines[i][1] * centre[1] + lines[i][2] * centre[2];
    if (std::fabs(value) > std::fabs(strongest)) strongest = value;
  }
  // For the corners (0,0,1), (1,0,1), (1,1,1), (0,1,1) the centre is (2,2,4) and the first line
  // (0,1,0) gives 2, so the sign is -1 and that edge becomes -y <= 0.
  const float sign = strongest > 0.0f ? -1.0f : 1.0f;
  for (int32_t i = 0; i < 4; ++i) {
    edges->a[i] = sign * lines[i][0];
    edges->b[i] = sign * lines[i][1];
    edges->c[i] = sign * lines[i][2];
  }
  return true;
}

bool ConnectionEdgesFromFace(const float* clip, const CoverageFaceSetup& setup, int32_t face, const float* minimum,
                             const float* maximum, ConnectionEdges* edges) {
  if (face < 0 || face >= 6) return false;
  const int32_t axis = face / 2;
  const int32_t u = setup.axes[face][0];
  const int32_t v = setup.axes[face][1];
  float corners[4][3];
  for (int32_t i = 0; i < 4; ++i) {
    float point[3];
    point[axis] = (face & 1) != 0 ? maximum[axis] : minimum[axis];
    // Corners go (min,min), (max,min), (max,max), (min,max) in (u, v), so neighbours share a side
    // of the face.
    point[u] = (i == 1 || i == 2) ? maximum[u] : minimum[u];
    point[v] = (i >= 2) ? maximum[v] : minimum[v];
    // Only clip x, y and w are needed; the z row is skipped.
    const int32_t rows[3] = {0, 1, 3};
    for (int32_t k = 0; k < 3; ++k) {
      const float* r = clip + 4 * rows[k];
      corners[i][k] = r[0] * point[0] + r[1] * point[1] + r[2] * point[2] + r[3];
    }
  }
  return ConnectionEdgesFromClipCorners(corners, edges);
}

bool RasterizeConnection(CoverageMask* target, const CoveragePixelRect& pixels, const ConnectionEdges& edges,
                         const CoverageMask& source, ConnectionRasterStrategy strategy) {
  if (target->bits == nullptr || source.bits == nullptr) return false;
  // Blocks of the rectangle that lie in both masks.
  const int32_t bx0 = Larger(Larger(pixels.x0, 0) / 4, 2 * Larger(target->rect.x0, source.rect.x0));
  const int32_t by0 = Larger(Larger(pixels.y0, 0) / 4, Larger(target->rect.y0, source.rect.y0));
  // Starts round down and ends round up to whole blocks: pixels 5 to 9 (exclusive) give blocks 1
  // to 3, that is pixels 4 to 11. Within those blocks the edges alone trim the coverage.
  const int32_t bx1 = Smaller(Smaller((pixels.x1 + 3) / 4, 16), 2 * Smaller(target->rect.x1, source.rect.x1));
  const int32_t by1 = Smaller(Smaller((pixels.y1 + 3) / 4, 16), Smaller(target->rect.y1, source.rect.y1));
  if (bx0 >= bx1 || by0 >= by1) return false;
  const int32_t blocks = (bx1 - bx0) * (by1 - by0);
  // Classification has to save more pixel tests than it costs: 1 x 12 blocks go pixel by pixel, 3
  // x 4 are classified per block, and 7 x 6 start with tiles.
  if (strategy == ConnectionRasterStrategy::kBySize) {
    if (blocks < 11 || bx1 - bx0 == 1 || by1 - by0 == 1) {
      strategy = ConnectionRasterStrategy::kPixels;
    } else {
      strategy = blocks <= 40 ? ConnectionRasterStrategy::kBlocks : ConnectionRasterStrategy::kTiles;
    }
  }
  EdgeTerms terms;
  PrepareTerms(edges, bx0 * 4, bx1 * 4, by0 * 4, by1 * 4, &terms);
  BlockTarget out{target, &source, 0};
  if (strategy != ConnectionRasterStrategy::kTiles) {
    const bool classify = strategy == ConnectionRasterStrategy::kBlocks;
    for (int32_t by = by0; by < by1; ++by) {
      for (int32_t bx = bx0; bx < bx1; ++bx) out.Apply(bx, by, BlockCoverage(terms, bx, by, classify));
    }
    return out.changed != 0;
  }
  for (int32_t ty = by0 / 4; ty * 4 < by1; ++ty) {
    // The tile is cut to the clipped range before it is classified, because terms holds no values
    // outside it.
    const int32_t tby0 = Larger(ty * 4, by0), tby1 = Smaller(ty * 4 + 4, by1);
    for (int32_t tx = bx0 / 4; tx * 4 < bx1; ++tx) {
      const int32_t tbx0 = Larger(tx * 4, bx0), tbx1 = Smaller(tx * 4 + 4, bx1);
      const Region region = Classify(terms, tbx0 * 4, tbx1 * 4 - 1, tby0 * 4, tby1 * 4 - 1);
      if (region == Region::kOutside) continue;
      for (int32_t by = tby0; by < tby1; ++by) {
        for (int32_t bx = tbx0; bx < tbx1; ++bx) {
          // Even a tile wholly inside goes through Apply, since the source mask may cover only
          // part of it.
          out.Apply(bx, by, region == Region::kInside ? 0xFFFFu : BlockCoverage(terms, bx, by, true));
        }
      }
    }
  }
  return out.changed != 0;
}
