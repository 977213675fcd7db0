#include "particles/classic/classic_quad_builder.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>

#include "foundation/math/quaternion.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/geometry/renderers/stack_or_heap_array.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/normalized_cross.h"

namespace {

// One interleaved stream of the default formats: 12 + 12 + 4 + 8 bytes.
PredefinedVertexLayout gClassicQuadLayout(kClassicQuadChannels);
ClassicDrawSummary gLastDraw{};

struct SortKey {
  float key;
  int32_t index;
};
// The key array of the sort stays on the stack while its size plus 3 is below this.
constexpr size_t kSortStackBytes = 2000;
static_assert(sizeof(SortKey) == 8, "8 bytes of key per particle");

Float3 Column(const Matrix44& m, int c) { return Float3{m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]}; }
// Row 2 of the matrix applied to a point, translation included.
float Depth(const Matrix44& m, const Float3& p) { return m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]; }

// What every particle of one batch shares.
struct QuadFrame {
  Matrix44 p;  // particle space to world
  Matrix44 c;  // camera to world
  Matrix44 v;  // particle space to camera
  Matrix44 toCamera;  // world to camera: the depth of world points
  Float3 right, up, normal;
  Float3 axisA, axisB;
  float sizeScale, sizeBias;
  // The stretch settings, copied so that the vertex stores cannot make them reload.
  Float3 cameraVelocity;
  float cameraStretch, stretchLength, stretchSpeed;
  // The camera's right and up in four lanes, the fourth 0.
  __m128 rightLanes, upLanes;
  float Limit(float z) const { return z * sizeScale + sizeBias; }
};

inline __m128 Lanes(const Float3& v, float w) { return _mm_setr_ps(v.x, v.y, v.z, w); }

// Sine and cosine of four angles: the angle less the nearest multiple q of a quarter turn (taken off
// in two parts), the Taylor polynomials of degree 7 and 8 on the remainder within an eighth of a
// turn (errors below 4e-7), then exchanged for odd q and negated by q's quadrant.
inline void SinCosLanes(__m128 angle, __m128& sine, __m128& cosine) {
  const __m128i q = _mm_cvtps_epi32(_mm_mul_ps(angle, _mm_set1_ps(0.63661977236758134f)));
  const __m128 turns = _mm_cvtepi32_ps(q);
  __m128 r = _mm_sub_ps(angle, _mm_mul_ps(turns, _mm_set1_ps(1.5707963705062866f)));
  r = _mm_add_ps(r, _mm_mul_ps(turns, _mm_set1_ps(4.371139000186241e-8f)));
  const __m128 r2 = _mm_mul_ps(r, r);
  __m128 sp = _mm_add_ps(_mm_mul_ps(r2, _mm_set1_ps(-1.0f / 5040.0f)), _mm_set1_ps(1.0f / 120.0f));
  sp = _mm_add_ps(_mm_mul_ps(r2, sp), _mm_set1_ps(-1.0f / 6.0f));
  const __m128 s = _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(r, r2), sp));
  __m128 cp = _mm_add_ps(_mm_mul_ps(r2, _mm_set1_ps(1.0f / 40320.0f)), _mm_set1_ps(-1.0f / 720.0f));
  cp = _mm_add_ps(_mm_mul_ps(r2, cp), _mm_set1_ps(1.0f / 24.0f));
  cp = _mm_add_ps(_mm_mul_ps(r2, cp), _mm_set1_ps(-0.5f));
  const __m128 c = _mm_add_ps(_mm_mul_ps(r2, cp), _mm_set1_ps(1.0f));
  const __m128i one = _mm_set1_epi32(1);
  const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, one), one));
  const __m128 sinSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(2)), 30));
  const __m128 cosSign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, one), _mm_set1_epi32(2)), 30));
  sine = _mm_xor_ps(_mm_or_ps(_mm_and_ps(odd, c), _mm_andnot_ps(odd, s)), sinSign);
  cosine = _mm_xor_ps(_mm_or_ps(_mm_and_ps(odd, s), _mm_andnot_ps(odd, c)), cosSign);
}
inline int32_t BitsOf(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// _mm_shuffle_ps with the lanes in reading order: (a[i0], a[i1], b[i2], b[i3]).
template <int i0, int i1, int i2, int i3>
inline __m128 Pick(__m128 a, __m128 b) {
  return _mm_shuffle_ps(a, b, _MM_SHUFFLE(i3, i2, i1, i0));
}

// The four vertices of a quad (144 bytes) as nine four-float stores. The corners carry the
// normal's x in their fourth lane; texture coordinates run (u0, v1), (u1, v1), (u1, v0), (u0, v0).
// Floats of one vertex: corner x, y, z, normal x, y, z, colour, u, v.
inline void WriteQuad(ClassicQuadVertex* out, const __m128 corners[4], const Float3& normal, Rgba8Color color,
                      const FloatRect& uv) {
  static_assert(offsetof(ClassicQuadVertex, normal) == 12 && offsetof(ClassicQuadVertex, color) == 24 &&
                    offsetof(ClassicQuadVertex, uv) == 28 && sizeof(ClassicQuadVertex) == 36,
                "the stores follow the vertex layout");
  uint32_t colorBits;
  std::memcpy(&colorBits, &color, sizeof colorBits);
  const __m128 nc = _mm_castsi128_ps(
      _mm_setr_epi32(BitsOf(normal.x), BitsOf(normal.y), BitsOf(normal.z), static_cast<int32_t>(colorBits)));
  const __m128 st = _mm_setr_ps(uv.x, uv.x + uv.width, uv.y, uv.y + uv.height);  // u0, u1, v0, v1
  const __m128 colourU0 = Pick<3, 3, 0, 0>(nc, st);                                 // col, col, u0, u0
  const __m128 colourU1 = Pick<3, 3, 1, 1>(nc, st);                                 // col, col, u1, u1
  const __m128 v0c3x = Pick<2, 2, 0, 0>(st, corners[3]);                            // v0, v0, c3x, c3x
  const __m128 rolled1 = Pick<3, 0, 1, 2>(corners[1], corners[1]);                   // nx, c1x, c1y, c1z
  const __m128 lanes[9] = {
      corners[0],                                      // c0x c0y c0z nx
      Pick<1, 2, 0, 2>(nc, colourU0),                  // ny nz col u0
      _mm_move_ss(rolled1, Pick<3, 3, 3, 3>(st, st)),  // v1 c1x c1y c1z
      nc,                                              // nx ny nz col
      Pick<1, 3, 0, 1>(st, corners[2]),                // u1 v1 c2x c2y
      Pick<2, 3, 1, 2>(corners[2], nc),                // c2z nx ny nz
      Pick<0, 2, 0, 2>(colourU1, v0c3x),               // col u1 v0 c3x
      Pick<1, 2, 0, 1>(corners[3], nc),                // c3y c3z nx ny
      Pick<2, 3, 0, 2>(nc, st),                        // nz col u0 v0
  };
  float* o = reinterpret_cast<float*>(out);
  for (int k = 0; k < 9; ++k) _mm_storeu_ps(o + 4 * k, lanes[k]);
}

FloatRect TileFor(const ClassicParticle& particle, const ClassicQuadBatch& batch, const FloatRect* tiles) {
  if (tiles == nullptr || batch.tileCount < 1) return FloatRect{0.0f, 0.0f, 1.0f, 1.0f};
  float t = particle.lifeTotal > 0.0f ? particle.lifeLeft / particle.lifeTotal : 0.0f;
  t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN as 0
  const double scaled = (1.0 - static_cast<double>(t)) * static_cast<double>(batch.frameTotal);
  const uint32_t frame = static_cast<uint32_t>(scaled > 0.0 ? scaled : 0.0) % static_cast<uint32_t>(batch.tileCount);
  return tiles[frame];
}

// Mode 3's corners: the quad runs from the head back along the motion and is widened across the
// view ray to the head (NormalizedCross), one particle at a time.
void WideStretchedCorners(const QuadFrame& f, const ClassicParticle& particle, bool world, __m128 corners[4]) {
  const Float3 rv = particle.velocity - f.cameraVelocity * f.cameraStretch;
  const float speedSquared = Dot(rv, rv);
  const float k = speedSquared <= kClassicEpsilon
                      ? 0.0f
                      : f.stretchLength * particle.size / std::sqrt(speedSquared) + f.stretchSpeed;
  const Float3 d = rv * -k;
  const Float3 step = f.v.MultiplyVector3(d);
  const float headDepth = Depth(f.v, particle.position);
  const float h = std::min(particle.size, f.Limit(headDepth + step.z)) * 0.5f;
  const Float3 head = f.v.MultiplyPoint3(particle.position);
  const Float2 n = NormalizedCross(head, -step);
  const Float2 p{n.x * h, n.y * h};
  // The camera-space corners (head or tail moved by ±p in x and y) taken back to world space: the
  // camera-to-world matrix is affine and undoes V, so the head is the particle in world space, the
  // tail that plus the step in world space, and each corner the same world offset from them.
  const Float3 headWorld = world ? particle.position : f.p.MultiplyPoint3(particle.position);
  const Float3 tailWorld = headWorld + (world ? d : f.p.MultiplyVector3(d));
  const __m128 offset =
      _mm_add_ps(_mm_mul_ps(f.rightLanes, _mm_set1_ps(p.x)), _mm_mul_ps(f.upLanes, _mm_set1_ps(p.y)));
  const __m128 headLanes = Lanes(headWorld, f.normal.x), tailLanes = Lanes(tailWorld, f.normal.x);
  corners[0] = _mm_add_ps(headLanes, offset);
  corners[1] = _mm_add_ps(tailLanes, offset);
  corners[2] = _mm_sub_ps(tailLanes, offset);
  corners[3] = _mm_sub_ps(headLanes, offset);
}

// Four floats from byte offset of each of four particles from first (the last of n repeated),
// transposed: lanes[k] holds float k of every particle.
void LoadParticleLanes(const ClassicParticle* source, int32_t first, int32_t n, size_t offset, __m128 lanes[4]) {
  const char* base = reinterpret_cast<const char*>(source);
  for (int32_t j = 0; j < 4; ++j) {
    const size_t index = static_cast<size_t>(first + std::min(j, n - 1));
    lanes[j] = _mm_loadu_ps(reinterpret_cast<const float*>(base + index * sizeof(ClassicParticle) + offset));
  }
  _MM_TRANSPOSE4_PS(lanes[0], lanes[1], lanes[2], lanes[3]);
}

inline __m128 Splat(float value) { return _mm_set1_ps(value); }
// Row r of the column-major matrix's upper 3 × 3 applied to four vectors in lanes.
inline __m128 RowTimes(const float* m, int r, __m128 x, __m128 y, __m128 z) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(m[r]), x), _mm_mul_ps(Splat(m[4 + r]), y)),
                    _mm_mul_ps(Splat(m[8 + r]), z));
}
// Four points in lanes through the matrix, translation included.
inline void TransformPointLanes(const Matrix44& matrix, __m128& x, __m128& y, __m128& z) {
  const float* m = matrix.m;
  const __m128 ox = _mm_add_ps(RowTimes(m, 0, x, y, z), Splat(m[12]));
  const __m128 oy = _mm_add_ps(RowTimes(m, 1, x, y, z), Splat(m[13]));
  z = _mm_add_ps(RowTimes(m, 2, x, y, z), Splat(m[14]));
  x = ox;
  y = oy;
}

// Mode 1 four particles at a time, one particle a lane: d = rv (stretchLength · size / |rv| +
// stretchSpeed) for rv the velocity less the camera's stretched motion (0 at rest), its step in
// camera space, the half width limited at the tail's depth, and ±p across the step's screen
// direction (x when it has none). Head, tail and offset are turned back into one vector a particle
// for the corners head + p, tail + p, tail − p, head − p. Writes the quads of particles
// [first, first + n), n at most 4.
void WriteStretchedBlock(ClassicQuadVertex* out, const QuadFrame& f, bool world, const ClassicQuadBatch& batch,
                         const ClassicParticle* source, int32_t first, int32_t n, const FloatRect* tiles,
                         bool swapRedBlue) {
  static_assert(offsetof(ClassicParticle, position) == 0 && offsetof(ClassicParticle, velocity) == 12 &&
                    offsetof(ClassicParticle, size) == 24 && sizeof(ClassicParticle) >= 28,
                "position, velocity and size lie in the particle's first seven floats");
  // (x, y, z, vx) and (vx, vy, vz, size) of each particle.
  __m128 position[4], motion[4];
  LoadParticleLanes(source, first, n, offsetof(ClassicParticle, position), position);
  LoadParticleLanes(source, first, n, offsetof(ClassicParticle, velocity), motion);
  const __m128 px = position[0], py = position[1], pz = position[2];
  const __m128 vx = motion[0], vy = motion[1], vz = motion[2], size = motion[3];
  const __m128 rx = _mm_sub_ps(vx, Splat(f.cameraVelocity.x * f.cameraStretch));
  const __m128 ry = _mm_sub_ps(vy, Splat(f.cameraVelocity.y * f.cameraStretch));
  const __m128 rz = _mm_sub_ps(vz, Splat(f.cameraVelocity.z * f.cameraStretch));
  const __m128 speedSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, rx), _mm_mul_ps(ry, ry)), _mm_mul_ps(rz, rz));
  const __m128 moving = _mm_cmpgt_ps(speedSquared, Splat(kClassicEpsilon));
  const __m128 k = _mm_and_ps(
      moving, _mm_add_ps(_mm_div_ps(_mm_mul_ps(Splat(f.stretchLength), size), _mm_sqrt_ps(speedSquared)),
                         Splat(f.stretchSpeed)));
  const __m128 dx = _mm_mul_ps(rx, k), dy = _mm_mul_ps(ry, k), dz = _mm_mul_ps(rz, k);
  const float* v = f.v.m;
  const __m128 sx = RowTimes(v, 0, dx, dy, dz), sy = RowTimes(v, 1, dx, dy, dz), sz = RowTimes(v, 2, dx, dy, dz);
  const __m128 headDepth = _mm_add_ps(RowTimes(v, 2, px, py, pz), Splat(v[14]));
  const __m128 limit = _mm_add_ps(_mm_mul_ps(_mm_add_ps(headDepth, sz), Splat(f.sizeScale)), Splat(f.sizeBias));
  const __m128 h = _mm_mul_ps(_mm_min_ps(limit, size), Splat(0.5f));
  const __m128 along = _mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy));
  const __m128 flat = _mm_cmplt_ps(along, Splat(kClassicEpsilon));
  const __m128 ux = _mm_or_ps(_mm_and_ps(flat, Splat(1.0f)), _mm_andnot_ps(flat, sx));
  const __m128 uy = _mm_andnot_ps(flat, sy);
  const __m128 scale = _mm_div_ps(h, _mm_sqrt_ps(_mm_or_ps(_mm_and_ps(flat, Splat(1.0f)), _mm_andnot_ps(flat, along))));
  const __m128 qx = _mm_mul_ps(_mm_sub_ps(_mm_setzero_ps(), uy), scale), qy = _mm_mul_ps(ux, scale);
  // World space: the head is the particle there, the tail that plus the step, the offset ±p along the
  // camera's right and up.
  __m128 hx = px, hy = py, hz = pz, wx = dx, wy = dy, wz = dz;
  if (!world) {
    const float* m = f.p.m;
    TransformPointLanes(f.p, hx, hy, hz);
    wx = RowTimes(m, 0, dx, dy, dz);
    wy = RowTimes(m, 1, dx, dy, dz);
    wz = RowTimes(m, 2, dx, dy, dz);
  }
  __m128 tx = _mm_add_ps(hx, wx), ty = _mm_add_ps(hy, wy), tz = _mm_add_ps(hz, wz);
  __m128 ox = _mm_add_ps(_mm_mul_ps(Splat(f.right.x), qx), _mm_mul_ps(Splat(f.up.x), qy));
  __m128 oy = _mm_add_ps(_mm_mul_ps(Splat(f.right.y), qx), _mm_mul_ps(Splat(f.up.y), qy));
  __m128 oz = _mm_add_ps(_mm_mul_ps(Splat(f.right.z), qx), _mm_mul_ps(Splat(f.up.z), qy));
  __m128 hw = Splat(f.normal.x), tw = hw, ow = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(hx, hy, hz, hw);
  _MM_TRANSPOSE4_PS(tx, ty, tz, tw);
  _MM_TRANSPOSE4_PS(ox, oy, oz, ow);
  const __m128 heads[4] = {hx, hy, hz, hw}, tails[4] = {tx, ty, tz, tw}, offsets[4] = {ox, oy, oz, ow};
  for (int32_t j = 0; j < n; ++j) {
    const ClassicParticle& particle = source[first + j];
    const __m128 corners[4] = {_mm_add_ps(heads[j], offsets[j]), _mm_add_ps(tails[j], offsets[j]),
                               _mm_sub_ps(tails[j], offsets[j]), _mm_sub_ps(heads[j], offsets[j])};
    Rgba8Color color = particle.color;
    if (swapRedBlue) std::swap(color.r, color.b);
    WriteQuad(out + 4 * static_cast<size_t>(first + j), corners, f.normal, color, TileFor(particle, batch, tiles));
  }
}

// Modes 0 and 4 (2 and 5 draw as these) four particles at a time, one particle a lane. The rotated
// formulas hold from the first particle with a rotation on (rotated carries that across blocks):
// billboards a = (X cos − Y sin) h, b = (Y cos + X sin) h along the camera's right and up; flat
// quads the same with the sine negated along their own axes, and before the first rotation their
// depth limit is taken at z − size · kClassicBoundsPad. Corners c − a + b, c + a + b, c + a − b,
// c − a − b. Writes the quads of particles [first, first + n), n at most 4.
void WriteFacingBlock(ClassicQuadVertex* out, const QuadFrame& f, int32_t mode, bool world,
                      const ClassicQuadBatch& batch, const ClassicParticle* source, int32_t first, int32_t n,
                      const FloatRect* tiles, bool swapRedBlue, bool& rotated) {
  static_assert(offsetof(ClassicParticle, position) == 0 && offsetof(ClassicParticle, size) == 24 &&
                    offsetof(ClassicParticle, rotation) == 28 && sizeof(ClassicParticle) >= 40,
                "position, size and rotation are read four floats at a time");
  // (x, y, z, vx) and (size, rotation, spin, life left) of each particle.
  __m128 position[4], shape[4];
  LoadParticleLanes(source, first, n, offsetof(ClassicParticle, position), position);
  LoadParticleLanes(source, first, n, offsetof(ClassicParticle, size), shape);
  const __m128 size = shape[0], angle = shape[1];

  // The lanes from the first rotated particle on, in order.
  int bits = _mm_movemask_ps(_mm_cmpneq_ps(angle, _mm_setzero_ps())) & ((1 << n) - 1);
  if (rotated) bits = 0xF;
  bits |= bits << 1;
  bits |= bits << 2;
  bits &= 0xF;
  rotated = bits != 0;
  const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
  const __m128 turned = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), laneBits), laneBits));
  __m128 sine = _mm_setzero_ps(), cosine = _mm_set1_ps(1.0f);
  if (bits != 0) {
    SinCosLanes(angle, sine, cosine);
    sine = _mm_and_ps(turned, sine);
    cosine = _mm_or_ps(_mm_and_ps(turned, cosine), _mm_andnot_ps(turned, _mm_set1_ps(1.0f)));
  }
  __m128 cx = position[0], cy = position[1], cz = position[2];
  if (!world) TransformPointLanes(f.p, cx, cy, cz);
  __m128 z = _mm_add_ps(RowTimes(f.toCamera.m, 2, cx, cy, cz), Splat(f.toCamera.m[14]));
  const bool billboard = mode == kClassicModeBillboard;
  if (!billboard) {
    const __m128 padded = _mm_sub_ps(z, _mm_mul_ps(size, Splat(kClassicBoundsPad)));
    z = _mm_or_ps(_mm_and_ps(turned, z), _mm_andnot_ps(turned, padded));
  }
  const __m128 limit = _mm_add_ps(_mm_mul_ps(z, Splat(f.sizeScale)), Splat(f.sizeBias));
  const __m128 h = _mm_mul_ps(_mm_min_ps(limit, size), Splat(0.5f));
  const Float3& x = billboard ? f.right : f.axisA;
  const Float3& y = billboard ? f.up : f.axisB;
  const __m128 sn = billboard ? sine : _mm_sub_ps(_mm_setzero_ps(), sine);
  const __m128 hc = _mm_mul_ps(cosine, h), hs = _mm_mul_ps(sn, h);
  __m128 ax = _mm_sub_ps(_mm_mul_ps(Splat(x.x), hc), _mm_mul_ps(Splat(y.x), hs));
  __m128 ay = _mm_sub_ps(_mm_mul_ps(Splat(x.y), hc), _mm_mul_ps(Splat(y.y), hs));
  __m128 az = _mm_sub_ps(_mm_mul_ps(Splat(x.z), hc), _mm_mul_ps(Splat(y.z), hs));
  __m128 bx = _mm_add_ps(_mm_mul_ps(Splat(y.x), hc), _mm_mul_ps(Splat(x.x), hs));
  __m128 by = _mm_add_ps(_mm_mul_ps(Splat(y.y), hc), _mm_mul_ps(Splat(x.y), hs));
  __m128 bz = _mm_add_ps(_mm_mul_ps(Splat(y.z), hc), _mm_mul_ps(Splat(x.z), hs));
  __m128 cw = Splat(f.normal.x), aw = _mm_setzero_ps(), bw = _mm_setzero_ps();
  _MM_TRANSPOSE4_PS(cx, cy, cz, cw);
  _MM_TRANSPOSE4_PS(ax, ay, az, aw);
  _MM_TRANSPOSE4_PS(bx, by, bz, bw);
  const __m128 centres[4] = {cx, cy, cz, cw}, as[4] = {ax, ay, az, aw}, bs[4] = {bx, by, bz, bw};
  for (int32_t j = 0; j < n; ++j) {
    const ClassicParticle& particle = source[first + j];
    const __m128 up = _mm_add_ps(centres[j], bs[j]), down = _mm_sub_ps(centres[j], bs[j]);
    const __m128 corners[4] = {_mm_sub_ps(up, as[j]), _mm_add_ps(up, as[j]), _mm_add_ps(down, as[j]),
                               _mm_sub_ps(down, as[j])};
    Rgba8Color color = particle.color;
    if (swapRedBlue) std::swap(color.r, color.b);
    WriteQuad(out + 4 * static_cast<size_t>(first + j), corners, f.normal, color, TileFor(particle, batch, tiles));
  }
}

}  // namespace

bool BuildClassicQuads(ClassicQuadVertex* out, const ClassicQuadBatch& batch, const ClassicParticle* particles,
                       const FloatRect* tiles, bool swapRedBlue) {
  const int32_t count = batch.particleCount;
  if (out == nullptr || particles == nullptr || count <= 0) return count <= 0;
  QuadFrame f{};
  const bool world = batch.worldSimulation != 0;
  if (world) {
    f.p.SetIdentity();
    f.v = batch.worldToCamera;
  } else {
    f.p = batch.particleToWorld;
    MultiplyMatrices44(batch.worldToCamera, batch.particleToWorld, f.v);
  }
  f.toCamera = batch.worldToCamera;
  if (!InvertMatrixFull(batch.worldToCamera, f.c)) f.c.SetIdentity();
  f.right = Column(f.c, 0);
  f.up = Column(f.c, 1);
  f.normal = Column(f.c, 2);
  f.sizeScale = batch.sizeScale;
  f.sizeBias = batch.sizeBias;
  f.cameraVelocity = batch.cameraVelocity;
  f.cameraStretch = batch.cameraStretch;
  f.stretchLength = batch.stretchLength;
  f.stretchSpeed = batch.stretchSpeed;
  int32_t mode = batch.renderMode;
  if (mode == kClassicModeFlat) {
    f.axisA = Column(f.p, 0);
    f.axisB = Column(f.p, 2);
  } else if (mode == kClassicModeUpright) {
    const Float3 view = QuaternionRotateVector(batch.cameraRotation, Float3{0.0f, 0.0f, 1.0f});
    const Float3 viewInParticleSpace = f.p.MultiplyVector3(view);
    const Float3 y = Column(f.p, 1);
    const Float3 across = Cross(y, viewInParticleSpace);
    const float length = across.Magnitude();
    f.axisA = length > kClassicEpsilon ? across * (1.0f / length) : Float3{0.0f, 0.0f, 0.0f};
    f.axisB = y;
  }

  f.rightLanes = Lanes(f.right, 0.0f);
  f.upLanes = Lanes(f.up, 0.0f);

  const ClassicParticle* source = particles;
  ClassicParticle* sorted = nullptr;
  if (mode == kClassicModeSortedBillboard) {
    StackOrHeapArray<SortKey, kSortStackBytes - 3> keys(static_cast<size_t>(count));
    sorted = static_cast<ClassicParticle*>(
        ENGINE_ALLOCATE_ALIGNED(sizeof(ClassicParticle) * static_cast<size_t>(count), 16, kMemoryTagThreadTemp));
    if (keys.Get() == nullptr || sorted == nullptr) {
      if (sorted != nullptr) ENGINE_FREE(sorted, kMemoryTagThreadTemp);
      ENGINE_REPORT(kReportMemoryError, "No memory to sort %d classic particles", count);
      return false;
    }
    // The sort key is the particle's position against the third column of V, without translation.
    const float kx = f.v.m[8], ky = f.v.m[9], kz = f.v.m[10];
    SortKey* k = keys.Get();
    for (int32_t i = 0; i < count; ++i) {
      const Float3& q = particles[i].position;
      k[i] = SortKey{kx * q.x + ky * q.y + kz * q.z, i};
    }
    std::sort(k, k + count, [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
    for (int32_t i = 0; i < count; ++i) sorted[i] = particles[k[i].index];
    source = sorted;
    mode = kClassicModeBillboard;
  } else if (mode == kClassicModeUpright) {
    mode = kClassicModeFlat;
  }
  const bool facing = mode == kClassicModeBillboard || mode == kClassicModeFlat;

  bool rotated = false;
  if (facing) {
    for (int32_t i = 0; i < count; i += 4) {
      WriteFacingBlock(out, f, mode, world, batch, source, i, std::min(4, count - i), tiles, swapRedBlue, rotated);
    }
  } else if (mode == kClassicModeStretched) {
    for (int32_t i = 0; i < count; i += 4) {
      WriteStretchedBlock(out, f, world, batch, source, i, std::min(4, count - i), tiles, swapRedBlue);
    }
  } else {
    __m128 corners[4];
    for (int32_t i = 0; i < count; ++i) {
      const ClassicParticle& particle = source[i];
      WideStretchedCorners(f, particle, world, corners);
      Rgba8Color color = particle.color;
      if (swapRedBlue) std::swap(color.r, color.b);
      WriteQuad(out + 4 * static_cast<size_t>(i), corners, f.normal, color, TileFor(particle, batch, tiles));
    }
  }
  if (sorted != nullptr) ENGINE_FREE(sorted, kMemoryTagThreadTemp);
  return true;
}

void ClassicQuadDrawCallback(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t) {
  const RenderNode& node = nodes[nodeIndex];
  const auto* batch = static_cast<const ClassicQuadBatch*>(node.customData);
  if (batch == nullptr || batch->particleCount <= 0 || appliedPass == nullptr) return;
  RenderDevice* device = GetCurrentRenderDevice();
  DynamicVertexBuffer* buffer = device != nullptr ? device->GetDynamicVertexBuffer() : nullptr;
  if (buffer == nullptr) return;
  const int32_t vertices = batch->particleCount * 4;
  ChunkHandle chunk = kNoChunk;
  if (!buffer->AcquireChunk(kClassicQuadVertexStride, vertices, 0, kTopologyQuads, &chunk)) return;
  const FloatRect* tiles = batch->tileCount >= 1 ? batch->tileCopy : nullptr;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool swap = caps != nullptr && caps->swapsColorBytes != 0;
  const bool built =
      BuildClassicQuads(static_cast<ClassicQuadVertex*>(chunk.vertexPointer), *batch, batch->particleCopy, tiles, swap);
  buffer->ReleaseChunk(&chunk, built ? vertices : 0, 0);
  if (!built) return;
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrixAndType(identity, 0);
  if (node.block.propertySheet != nullptr) device->SetShaderValues(node.block.propertySheet);
  if (gClassicQuadLayout.entry == nullptr) ResolvePredefinedVertexLayouts();
  VertexLayoutEntry* declaration =
      gClassicQuadLayout.entry != nullptr ? gClassicQuadLayout.entry->GetDeclaration(appliedPass[0], nullptr) : nullptr;
  buffer->DrawChunk(chunk, appliedPass, kClassicQuadChannels, declaration, nullptr, 0);
  ++gLastDraw.draws;
  gLastDraw.particles = batch->particleCount;
  gLastDraw.vertices = vertices;
}

const ClassicDrawSummary& GetLastClassicDraw() { return gLastDraw; }
