// Filtering 100,000 random boxes through an occlusion buffer with a filled raster: the kit's
// four-lane box test against a scalar loop of the same test written here (planes, region, clipping,
// near depth, projection and a pixel-by-pixel raster scan), whose answers are checked to agree
// first. A plain six-plane box test with no raster is printed as the floor.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "culling/data/kit_constants.h"
#include "culling/query/bounds_test.h"
#include "culling/query/masks/coverage_mask.h"

namespace {

// Fixture holds one view, one raster and one box list, and offers three filters over them: Engine
// runs the kit, Scalar runs the reference ScalarVisible, and PlanesOnly runs the bare plane test.
// ScalarVisible tries region and planes first, then clips the box to the planes it crosses,
// projects it and scans the raster. The filters write their survivors to the front of the same
// indices vector, so a result must be copied before the next filter runs. CheckAgreement runs
// first in main and so builds the fixture outside the timed loops.
constexpr uint32_t kBoxCount = 100000;

// ---- The scalar reference -----------------------------------------------------------------------

float Plane(const float* p, const float* c) { return (p[0] * c[0] + p[1] * c[1]) + (p[2] * c[2] + p[3]); }

// Only an exact zero is swapped for the kit's divisor; tiny values are divided by as they are.
float Reciprocal(float w) {
  if (w == 0.0f) w = kKitDivisorReplacement;
  return 1.0f / w;
}

// Bits 0, 1 and 2 of c choose the high side in x, y and z: c = 5 gives high x, low y, high z.
// Corners joined by an edge therefore differ in one bit, which the clipping below relies on.
void Corner(const float* lo, const float* hi, int32_t c, float* out) {
  out[0] = (c & 1) != 0 ? hi[0] : lo[0];
  out[1] = (c & 2) != 0 ? hi[1] : lo[1];
  out[2] = (c & 4) != 0 ? hi[2] : lo[2];
}

// False means hidden. Cases that the raster cannot decide, such as an invalid buffer or a box
// reaching the near plane, answer true.
bool ScalarVisible(const OcclusionBuffer& buffer, const float* boxMin, const float* boxMax) {
  if (buffer.valid == 0) return true;
  const ViewState& v = buffer.view;
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    // The box grows by the view's expansion before it is tested, and the strict comparisons keep a
    // box that just touches the region.
    lo[a] = boxMin[a] - v.expansion[a];
    hi[a] = boxMax[a] + v.expansion[a];
    if (hi[a] < v.regionMin[a] || lo[a] > v.regionMax[a]) return false;
  }
  int32_t crossing[kViewMaxPlanes];
  int32_t crossingCount = 0;
  for (int32_t k = 0; k < v.activePlaneCount; ++k) {
    const float* p = v.testPlanes[v.activePlanes[k]];
    float far[3], near[3];
    for (int a = 0; a < 3; ++a) {
      // far is the corner furthest along the plane's normal and near the one least far. For the
      // normal (1, 0, -1), far takes high x and low z. A negative far corner puts the whole box
      // outside; a near corner at or below zero marks the plane as crossed.
      far[a] = p[a] > 0.0f ? hi[a] : lo[a];
      near[a] = p[a] > 0.0f ? lo[a] : hi[a];
    }
    if (Plane(p, far) < 0.0f) return false;
    if (Plane(p, near) <= 0.0f) crossing[crossingCount++] = v.activePlanes[k];
  }
  // The unclipped box stands if no plane is crossed, or if no corner lies inside all the crossed
  // planes.
  float clo[3] = {lo[0], lo[1], lo[2]}, chi[3] = {hi[0], hi[1], hi[2]};
  if (crossingCount > 0) {
    float a[3], b[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = std::max(lo[i], v.regionMin[i]);
      b[i] = std::min(hi[i], v.regionMax[i]);
    }
    float distance[kViewMaxPlanes][8];
    bool inside[8];
    bool any = false;
    for (int32_t c = 0; c < 8; ++c) {
      float point[3];
      Corner(a, b, c, point);
      inside[c] = true;
      for (int32_t p = 0; p < crossingCount; ++p) {
        // The distance is computed even after a corner has failed a plane, because the edge cuts
        // below need it for outside corners too.
        distance[p][c] = Plane(v.testPlanes[crossing[p]], point);
        inside[c] = inside[c] && distance[p][c] >= 0.0f;
      }
      any = any || inside[c];
    }
    if (any) {
      // The bounds start inverted, so the first point added sets both ends.
      float nlo[3] = {1e38f, 1e38f, 1e38f}, nhi[3] = {-1e38f, -1e38f, -1e38f};
      auto extend = [&](const float* q) {
        for (int i = 0; i < 3; ++i) {
          nlo[i] = std::min(nlo[i], q[i]);
          nhi[i] = std::max(nhi[i], q[i]);
        }
      };
      for (int32_t c = 0; c < 8; ++c) {
        if (!inside[c]) continue;
        float point[3];
        Corner(a, b, c, point);
        extend(point);
        // Follows the three edges leaving an inside corner and cuts those whose other end is
        // outside.
        for (int32_t bit = 1; bit < 8; bit <<= 1) {
          const int32_t o = c ^ bit;
          if (inside[o]) continue;
          float t = 1.0f;
          for (int32_t p = 0; p < crossingCount; ++p) {
            if (distance[p][o] < 0.0f && distance[p][c] >= 0.0f) {
              // The smallest t is the first plane met along the edge. With distances 3 at the
              // inside corner and -1 at the outside one, t = 3 / 4 = 0.75.
              t = std::min(t, distance[p][c] / (distance[p][c] - distance[p][o]));
            }
          }
          float end[3], cut[3];
          Corner(a, b, o, end);
          for (int i = 0; i < 3; ++i) cut[i] = point[i] + t * (end[i] - point[i]);
          extend(cut);
        }
      }
      for (int i = 0; i < 3; ++i) {
        clo[i] = nlo[i];
        chi[i] = nhi[i];
      }
    }
  }
  if (buffer.depth == nullptr) return true;
  auto nearCorner = [&](const float* l, const float* h, float* out) {
    for (int a = 0; a < 3; ++a) out[a] = v.planes[0][a] > 0.0f ? l[a] : h[a];
  };
  float corner[3];
  nearCorner(lo, hi, corner);
  const float* row2 = v.clip + 8;
  const float* row3 = v.clip + 12;
  // This uses the box before clipping: one whose nearest corner is at or before the near plane
  // counts as visible without a raster scan.
  if (Plane(row2, corner) <= 0.0f) return true;
  nearCorner(clo, chi, corner);
  const float z = Plane(row2, corner), w = Plane(row3, corner);
  // The depth comes from the clipped box, whose nearest corner can lie further away, and is held
  // to the range 0 to 1.
  const float depth = z <= 0.0f ? 0.0f : std::min(z * Reciprocal(w), 1.0f);
  float x0 = 1.0f, x1 = -1.0f, y0 = 1.0f, y1 = -1.0f;
  bool ahead = true;
  float clip[8][3];
  for (int32_t c = 0; c < 8; ++c) {
    float p[3];
    Corner(clo, chi, c, p);
    for (int r = 0; r < 3; ++r) {
      // Rows 0, 1 and 3 are taken, so clip[c] holds x, y and w; depth was settled above.
      const float* m = v.clip + 4 * (r == 2 ? 3 : r);
      clip[c][r] = ((m[0] * p[0] + m[1] * p[1]) + m[3]) + m[2] * p[2];
    }
    ahead = ahead && clip[c][2] > 0.0f;
  }
  for (int32_t c = 0; c < 8; ++c) {
    const float w8 = clip[c][2], r = Reciprocal(w8);
    float s[2];
    for (int a = 0; a < 2; ++a) {
      const float value = clip[c][a];
      // With all eight w positive, each corner is simply divided. Otherwise only corners strictly
      // within -w to w are, and the rest snap to a screen edge: w = 2 with value 3 gives 1, and w
      // = -2 with value 1 gives -1.
      s[a] = ahead || (value > -w8 && value < w8) ? value * r : (value <= -w8 ? -1.0f : 1.0f);
      s[a] = std::min(std::max(s[a], -1.0f), 1.0f);
    }
    x0 = std::min(x0, s[0]);
    x1 = std::max(x1, s[0]);
    y0 = std::min(y0, s[1]);
    y1 = std::max(y1, s[1]);
  }
  CoveragePixelRect px{v.rectangle[0], v.rectangle[1], v.rectangle[2], v.rectangle[3]};
  // The right and bottom limits are saved before the rectangle is narrowed, as the widening below
  // must not pass them.
  const int32_t limitX = px.x1, limitY = px.y1;
  NarrowToProjection(px, x0, y0, x1, y1);
  // A box thinner than a pixel can leave an empty range; [17, 17) becomes [17, 18), so one pixel
  // is still tested.
  if (px.x1 == px.x0 && px.x0 < limitX) ++px.x1;
  if (px.y1 == px.y0 && px.y0 < limitY) ++px.y1;
  for (int32_t y = px.y0; y < px.y1; ++y) {
    for (int32_t x = px.x0; x < px.x1; ++x) {
      // One pixel whose stored depth equals or exceeds the box's nearest depth is enough. An empty
      // rectangle falls through to hidden.
      if (buffer.depth[DepthRaster::PixelIndex(x, y)] >= depth) return true;
    }
  }
  return false;
}

// ---- The fixture --------------------------------------------------------------------------------

struct Fixture {
  std::unique_ptr<OcclusionBuffer> buffer = std::make_unique<OcclusionBuffer>();
  std::vector<AABB> boxes;
  std::vector<uint32_t> all;
  std::vector<uint32_t> indices;

  Fixture() {
    // A view along a diagonal of the x-y plane from (0, 0, 5), 90 degrees, near 0.1, far 200.
    const float eye[3] = {0, 0, 5};
    const float forward[3] = {0.70710678f, 0.70710678f, 0}, right[3] = {0.70710678f, -0.70710678f, 0}, up[3] = {0, 0, 1};
    const float n = 0.1f, f = 200.0f;
    float rows[16];
    auto dot = [&](const float* a) { return a[0] * eye[0] + a[1] * eye[1] + a[2] * eye[2]; };
    for (int c = 0; c < 3; ++c) {
      // At 90 degrees the x and y rows need no scale. The depth row gives (d - n) * f / (f - n) at
      // distance d, so after division by w = d the depth is 0 at 0.1 and 1 at 200.
      rows[c] = right[c];
      rows[4 + c] = up[c];
      rows[8 + c] = forward[c] * f / (f - n);
      rows[12 + c] = forward[c];
    }
    rows[3] = -dot(right);
    rows[7] = -dot(up);
    rows[11] = -dot(forward) * f / (f - n) - f * n / (f - n);
    rows[15] = -dot(forward);
    ViewDescription description;
    description.Reset();
    description.SetTransform(rows, eye, 0, 1);
    ResetViewState(&buffer->view);
    BuildViewState(&buffer->view, &description, nullptr, 0, 1, 0);
    buffer->valid = 1;
    // Without this pointer ScalarVisible would return before its raster scan.
    buffer->depth = buffer->raster;
    // Tiles open to random depths, a quarter of them closed.
    std::mt19937 random(268);
    std::uniform_real_distribution<float> open(0.9f, 1.0f);
    for (int32_t tile = 0; tile < 256; ++tile) {
      // A closed tile holds 0, so any box with a depth above 0 is hidden behind it.
      const float value = random() % 4 == 0 ? 0.0f : open(random);
      for (int32_t k = 0; k < 16; ++k) buffer->raster[tile * 16 + k] = value;
    }
    std::uniform_real_distribution<float> position(-60.0f, 60.0f), size(0.05f, 2.0f);
    for (uint32_t i = 0; i < kBoxCount; ++i) {
      boxes.push_back(AABB{{position(random), position(random), 0.2f * position(random)},
                           {size(random), size(random), size(random)}});
      all.push_back(i);
    }
    indices = all;
  }

  uint32_t Engine() {
    // The filter works on indices in place, so the full list is restored before each run; this
    // copy is part of the timed work.
    indices = all;
    VisibleIndexList list{indices.data(), kBoxCount, kBoxCount};
    return FilterBoxesAgainstBuffer(boxes.data(), buffer.get(), &list);
  }
  uint32_t Scalar() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < kBoxCount; ++i) {
      const AABB& b = boxes[all[i]];
      const float lo[3] = {b.center.x - b.extent.x, b.center.y - b.extent.y, b.center.z - b.extent.z};
      const float hi[3] = {b.center.x + b.extent.x, b.center.y + b.extent.y, b.center.z + b.extent.z};
      if (ScalarVisible(*buffer, lo, hi)) indices[kept++] = all[i];
    }
    return kept;
  }
  // The floor: the six planes only, centre and extent against each.
  uint32_t PlanesOnly() {
    uint32_t kept = 0;
    const ViewState& v = buffer->view;
    for (uint32_t i = 0; i < kBoxCount; ++i) {
      const AABB& b = boxes[i];
      bool inside = true;
      for (int32_t p = 0; p < 6 && inside; ++p) {
        const float* q = v.planes[p];
        const float s = q[0] * b.center.x + q[1] * b.center.y + q[2] * b.center.z + q[3];
        // r is the box's reach along the normal. A centre at distance -1 with a reach of 1.5 gives
        // 0.5, so the box is kept.
        const float r = std::fabs(q[0]) * b.extent.x + std::fabs(q[1]) * b.extent.y + std::fabs(q[2]) * b.extent.z;
        inside = s + r >= 0.0f;
      }
      if (inside) indices[kept++] = i;
    }
    return kept;
  }
};

Fixture& GetFixture() {
  static Fixture fixture;
  return fixture;
}

// Both answer every box the same, before anything is timed; a few may differ by rounding where a
// box's edge meets a pixel's (the reference divides where the kit multiplies by a refined estimate).
void CheckAgreement() {
  Fixture& f = GetFixture();
  uint32_t differ = 0, visible = 0;
  for (uint32_t i = 0; i < kBoxCount; ++i) {
    const AABB& b = f.boxes[i];
    const float lo[3] = {b.center.x - b.extent.x, b.center.y - b.extent.y, b.center.z - b.extent.z};
    const float hi[3] = {b.center.x + b.extent.x, b.center.y + b.extent.y, b.center.z + b.extent.z};
    const bool engine = TestBox(f.buffer.get(), lo, hi, 0, nullptr) != kBoxHidden;
    visible += engine ? 1 : 0;
    differ += engine != ScalarVisible(*f.buffer, lo, hi) ? 1 : 0;
  }
  // The filter itself (which tests four boxes at a time first) keeps what the reference keeps.
  const uint32_t keptByEngine = f.Engine();
  // Copied now because Scalar overwrites the same vector; entries past the kept count are
  // leftovers.
  const std::vector<uint32_t> engineKept(f.indices.begin(), f.indices.begin() + keptByEngine);
  const uint32_t keptByScalar = f.Scalar();
  const std::vector<uint32_t> scalarKept(f.indices.begin(), f.indices.begin() + keptByScalar);
  std::printf("boxes %u, visible %u, planes only %u, answers that differ %u, filtered lists %s\n", kBoxCount, visible,
              f.PlanesOnly(), differ, engineKept == scalarKept ? "equal" : "differ");
  // Up to 10 differing boxes in 100,000 pass. The filtered lists must match only when no single
  // box differs, since a rounding difference changes them as well.
  if (differ * 10000u > kBoxCount || (differ == 0 && engineKept != scalarKept)) {
    std::fprintf(stderr, "the kit's box test and the scalar reference disagree on %u boxes\n", differ);
    std::exit(1);
  }
}

void FilterBoxes(benchmark::State& state) {
  Fixture& f = GetFixture();
  // The kept counts are summed into a value the compiler must treat as used, so the filters are
  // not optimised away.
  uint32_t sink = 0;
  RunPaired(state, "scalar_reference", kBoxCount, [&] { sink += f.Engine(); }, [&] { sink += f.Scalar(); });
  benchmark::DoNotOptimize(sink);
  state.counters["boxes_per_s"] = benchmark::Counter(static_cast<double>(kBoxCount) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(FilterBoxes)->Unit(benchmark::kMillisecond);

void PlanesOnlyFloor(benchmark::State& state) {
  Fixture& f = GetFixture();
  uint32_t sink = 0;
  // The kit's full test is set against the bare plane test here, so the ratio shows what the
  // raster and clipping cost beyond the planes.
  RunPaired(state, "planes_only", kBoxCount, [&] { sink += f.Engine(); }, [&] { sink += f.PlanesOnly(); });
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(PlanesOnlyFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  SetUpGameHeaps();
  CheckAgreement();
  return RunWithRatios(argc, argv);
}
