#include "render/textures/cube_edge_fixup.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// A cube-map face's texel (u, v), u to the right and v down, lies in the direction
// major axis + sc * u-axis + tc * v-axis; these are the axes of the six faces.
struct FaceAxes {
  int32_t major[3];
  int32_t right[3];
  int32_t down[3];
};
constexpr FaceAxes kFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},   // +X
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   // -X
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},     // +Y
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},   // -Y
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},    // +Z
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},  // -Z
};

constexpr float kCornerWeight = 1.0f / 3.0f;
constexpr float kEdgeWeight = 0.5f;
constexpr float kSingleTexelDivisor = 6.0f;

// A texel of a face: face index and position.
struct TexelRef {
  int32_t face, u, v;
};

// The texel coordinate along an axis of a face, in -1..1 units of the cube: -1 at u = 0, 1 at
// u = s - 1 (texel centres collapse onto the edge lines).
int32_t Dot(const int32_t a[3], const int32_t b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The face texel at the border position nearest direction (x, y, z) where one coordinate of the face
// axes is on the border: u from the right axis, v from the down axis, each -1 (start) or 1 (end)
// or a position t along the edge.
TexelRef BorderTexel(int32_t face, const int32_t direction[3], int32_t along, int32_t size) {
  const FaceAxes& axes = kFaces[face];
  auto place = [&](const int32_t axis[3]) {
    const int32_t d = Dot(axis, direction);
    if (d > 0) return size - 1;
    if (d < 0) return 0;
    return along;
  };
  return {face, place(axes.right), place(axes.down)};
}

}  // namespace

void FixCubeEdges(float* const faces[6], int32_t size, int32_t channels, int32_t mode, int32_t bandWidth) {
  if (mode == 0 || bandWidth == 0 || size < 1) return;
  if (size == 1) {
    for (int32_t c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (int32_t f = 0; f < 6; ++f) sum += faces[f][c];
      for (int32_t f = 0; f < 6; ++f) faces[f][c] = sum / kSingleTexelDivisor;
    }
    return;
  }
  if (mode >= 5) return;
  auto texel = [&](const TexelRef& t) { return faces[t.face] + (static_cast<int64_t>(t.v) * size + t.u) * channels; };

  // Corners: directions (+-1, +-1, +-1); the three faces whose major axis is one of the signs.
  for (int32_t corner = 0; corner < 8; ++corner) {
    const int32_t d[3] = {corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1};
    TexelRef refs[3];
    int32_t n = 0;
    for (int32_t f = 0; f < 6; ++f) {
      if (Dot(kFaces[f].major, d) == 1) refs[n++] = BorderTexel(f, d, 0, size);
    }
    for (int32_t c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (const TexelRef& r : refs) sum += texel(r)[c];
      for (const TexelRef& r : refs) texel(r)[c] = sum * kCornerWeight;
    }
  }

  // Edges: two faces whose major axes are perpendicular meet along the third axis.
  const int32_t band = std::min(size / 2, bandWidth);
  std::vector<float> deltas(static_cast<size_t>(2 * channels));
  for (int32_t a = 0; a < 6; ++a) {
    for (int32_t b = a + 1; b < 6; ++b) {
      if (Dot(kFaces[a].major, kFaces[b].major) != 0) continue;
      // The edge direction: the axis perpendicular to both majors.
      int32_t edgeAxis[3] = {1 - std::abs(kFaces[a].major[0] + kFaces[b].major[0]),
                             1 - std::abs(kFaces[a].major[1] + kFaces[b].major[1]),
                             1 - std::abs(kFaces[a].major[2] + kFaces[b].major[2])};
      for (int32_t i = 1; i < size - 1; ++i) {
        // Position i along the edge axis, measured on face a; face b runs the same way or reversed.
        int32_t direction[3];
        for (int32_t k = 0; k < 3; ++k) direction[k] = kFaces[a].major[k] + kFaces[b].major[k];
        auto along = [&](int32_t face) {
          const FaceAxes& axes = kFaces[face];
          const int32_t r = Dot(axes.right, edgeAxis), dn = Dot(axes.down, edgeAxis);
          const int32_t sign = r != 0 ? r : dn;
          return sign > 0 ? i : size - 1 - i;
        };
        const TexelRef ta = BorderTexel(a, direction, along(a), size);
        const TexelRef tb = BorderTexel(b, direction, along(b), size);
        // The inward step of each face: away from the border.
        auto inward = [&](const TexelRef& t, int32_t k) {
          TexelRef r = t;
          if (t.u == 0 && Dot(kFaces[t.face].right, direction) < 0) r.u += k;
          else if (t.u == size - 1 && Dot(kFaces[t.face].right, direction) > 0) r.u -= k;
          else if (t.v == 0) r.v += k;
          else r.v -= k;
          return r;
        };
        float* pa = texel(ta);
        float* pb = texel(tb);
        for (int32_t c = 0; c < channels; ++c) {
          const float g = (pa[c] + pb[c]) * kEdgeWeight;
          deltas[c] = pa[c] - g;
          deltas[channels + c] = pb[c] - g;
          pa[c] = g;
          pb[c] = g;
        }
        for (int32_t k = 1; k < band; ++k) {
          const float t = static_cast<float>(band - k) / static_cast<float>(band);
          const float falloff = (mode == 1 || mode == 3) ? t : t * t * (kCubicFalloffA - kCubicFalloffB * t);
          float* ia = texel(inward(ta, k));
          float* ib = texel(inward(tb, k));
          for (int32_t c = 0; c < channels; ++c) {
            if (mode == 3 || mode == 4) {
              deltas[c] = ia[c] - pa[c];
              deltas[channels + c] = ib[c] - pb[c];
            }
            ia[c] -= falloff * deltas[c];
            ib[c] -= falloff * deltas[channels + c];
          }
        }
      }
    }
  }
}
