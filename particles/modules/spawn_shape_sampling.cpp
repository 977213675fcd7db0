// The shape generators and their common finish, four particles at a time. Sines, cosines, cube
// roots and arctangents are vector polynomials; reciprocal square roots are estimates refined by one
// Newton step.
#include <cmath>
#include <cstring>

#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/mesh_emission_sampling.h"
#include "particles/modules/spawn_shape_module.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"
#include "particles/values/simd_random.h"

// Places particles on a shape and turns the speed they already have into a fitting direction. For
// the shapes computed here, Emit fills a local position p and direction d for four slots at a
// time, and FinishGroup blends d, passes both through the emitter matrix and writes the buffer.
// The start speed must be in the velocity arrays beforehand, because the finish reads its length
// before overwriting them. The draws of a call come from one generator, so adding or reordering a
// draw changes the particles that follow.
static_assert(sizeof(SimdRandom) == sizeof(XorshiftRandom4), "the module's generator is stepped as SimdRandom");

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = 1.57079632679490f;
constexpr float kDegreesToRadians = 0.017453292519943295f;

using namespace particle_lanes;
// (1 - u) b + u a.
inline __m128 Between(__m128 u, __m128 a, __m128 b) { return Add(Mul(Sub(Set(1.0f), u), b), Mul(u, a)); }

// sin and cos of x, by quadrant reduction to [-pi/4, pi/4] and minimax polynomials there.
[[gnu::always_inline]] inline void SinCos4(__m128 x, __m128& s, __m128& c) {
  // Rounds x / (pi/2) to the nearest integer. For x = 2 that is 1.27, so quadrant 1 and r = 2 -
  // 1.5708 = 0.429; an odd quadrant swaps the results, giving sin x = cos r = 0.909 and cos x =
  // -sin r = -0.416.
  const __m128i quadrant = _mm_cvtps_epi32(Mul(x, Set(0.636619772367581f)));
  const __m128 q = _mm_cvtepi32_ps(quadrant);
  // pi/2 is subtracted in three parts: the first has few significant bits, so its product with a
  // moderate q is exact and the small parts restore the remaining digits.
  __m128 r = Sub(x, Mul(q, Set(1.5703125f)));
  r = Sub(r, Mul(q, Set(4.837512969970703125e-4f)));
  r = Sub(r, Mul(q, Set(7.54978995489188216e-8f)));
  const __m128 r2 = Mul(r, r);
  __m128 sp = Add(Mul(Set(-1.9515295891e-4f), r2), Set(8.3321608736e-3f));
  sp = Add(Mul(sp, r2), Set(-1.6666654611e-1f));
  sp = Add(Mul(Mul(sp, r2), r), r);
  __m128 cp = Add(Mul(Set(2.443315711809948e-5f), r2), Set(-1.388731625493765e-3f));
  cp = Add(Mul(cp, r2), Set(4.166664568298827e-2f));
  cp = Add(Sub(Mul(Mul(cp, r2), r2), Mul(Set(0.5f), r2)), Set(1.0f));
  const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
  const __m128 sinBase = Select(odd, cp, sp);
  const __m128 cosBase = Select(odd, sp, cp);
  // Bit 1 of the quadrant, moved up by 30, becomes the float's sign bit. Sine is negative in
  // quadrants 2 and 3, cosine in 1 and 2, hence the added 1 for cosine.
  const __m128 sinNegate = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(2)), 30));
  const __m128 cosNegate =
      _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30));
  s = _mm_xor_ps(sinBase, sinNegate);
  c = _mm_xor_ps(cosBase, cosNegate);
}

// The cube root of non-negative x: an exponent-third first guess and three Newton steps.
[[gnu::always_inline]] inline __m128 Cbrt4(__m128 x) {
  // Read as an integer, a positive float is roughly a scaled, offset logarithm, so a third of it
  // plus a constant lands near the cube root. For x = 1 the guess is about 0.984 and the first
  // Newton step gives about 1.0003.
  const __m128 bits = _mm_cvtepi32_ps(_mm_castps_si128(x));
  __m128 y = _mm_castsi128_ps(
      _mm_add_epi32(_mm_cvttps_epi32(Mul(bits, Set(1.0f / 3.0f))), _mm_set1_epi32(0x2A5137A0)));
  const __m128 third = Set(1.0f / 3.0f);
  for (int step = 0; step < 3; ++step) y = Mul(Add(Add(y, y), _mm_div_ps(x, Mul(y, y))), third);
  // At x = 0 the steps only shrink a tiny guess, so the mask is what makes the result exactly
  // zero.
  return _mm_and_ps(y, _mm_cmpgt_ps(x, _mm_setzero_ps()));
}

// 1/sqrt(x), estimate and one Newton step.
[[gnu::always_inline]] inline __m128 Rsqrt4(__m128 x) {
  // At x = 0 the estimate is infinite and the Newton step makes it a NaN, so callers clamp x first
  // or discard the lane afterwards, as Normalise does.
  const __m128 y = _mm_rsqrt_ps(x);
  return Mul(y, Sub(Set(1.5f), Mul(Mul(Set(0.5f), x), Mul(y, y))));
}

// Four-quadrant arctangent; signed zeros decide the quadrant on the axes.
[[gnu::always_inline]] inline __m128 Atan2_4(__m128 y, __m128 x) {
  const __m128 ax = Abs(x), ay = Abs(y);
  const __m128 big = _mm_max_ps(ax, ay);
  const __m128 small = _mm_min_ps(ax, ay);
  // Smaller over larger keeps t in [0, 1], where the polynomial applies. The mask turns the 0/0 of
  // a zero vector into 0.
  const __m128 t = _mm_and_ps(_mm_div_ps(small, big), _mm_cmpgt_ps(big, _mm_setzero_ps()));
  const __m128 t2 = Mul(t, t);
  __m128 p = Set(-0.01172120f);
  p = Add(Mul(p, t2), Set(0.05265332f));
  p = Add(Mul(p, t2), Set(-0.11643287f));
  p = Add(Mul(p, t2), Set(0.19354346f));
  p = Add(Mul(p, t2), Set(-0.33262347f));
  p = Add(Mul(p, t2), Set(0.99997726f));
  __m128 r = Mul(p, t);
  r = Select(_mm_cmpgt_ps(ay, ax), Sub(Set(kHalfPi), r), r);
  // Spreads the sign bit over the lane, so -0.0 counts as negative where a comparison would not;
  // FinishGroup relies on this. For y = 1, x = -1 the result is pi - pi/4 = 3pi/4.
  const __m128 xNegative = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
  r = Select(xNegative, Sub(Set(kPi), r), r);
  return _mm_or_ps(r, _mm_and_ps(y, SignBit()));
}

// v / |v|, or fallback where |v|^2 is at most kDirectionEpsilon.
[[gnu::always_inline]] inline ShapeLanes3 Normalise(const ShapeLanes3& v, const ShapeLanes3& fallback) {
  const __m128 len2 = Add(Add(Mul(v.x, v.x), Mul(v.y, v.y)), Mul(v.z, v.z));
  const __m128 valid = _mm_cmpgt_ps(len2, Set(kDirectionEpsilon));
  const __m128 k = Rsqrt4(len2);
  return {Select(valid, Mul(v.x, k), fallback.x), Select(valid, Mul(v.y, k), fallback.y),
          Select(valid, Mul(v.z, k), fallback.z)};
}

ShapeLanes3 Zero3() { return {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()}; }

[[gnu::always_inline]] inline ShapeLanes3 RandomUnitSphere(SimdRandom& random) {
  // Equal slices of a sphere in z have equal area, so a uniform height and a uniform angle cover
  // the surface evenly.
  const __m128 z = Between(random.NextFloats(), Set(-1.0f), Set(1.0f));
  const __m128 phi = Mul(Sub(Set(1.0f), random.NextFloats()), Set(kTwoPi));
  const __m128 rho = _mm_sqrt_ps(_mm_max_ps(Sub(Set(1.0f), Mul(z, z)), _mm_setzero_ps()));
  __m128 s, c;
  SinCos4(phi, s, c);
  return {Mul(rho, c), Mul(rho, s), z};
}

[[gnu::always_inline]] inline ShapeLanes3 RandomBall(SimdRandom& random) {
  const ShapeLanes3 d = RandomUnitSphere(random);
  // The volume within k grows as k cubed, so the cube root spreads the points evenly: a value of
  // 0.5 gives k = 0.794, and half the ball lies inside that.
  const __m128 k = Cbrt4(Between(random.NextFloats(), Set(kInnerDrawBound), Set(1.0f)));
  return {Mul(d.x, k), Mul(d.y, k), Mul(d.z, k)};
}

[[gnu::always_inline]] inline void RandomUnitCircle(SimdRandom& random, __m128& x, __m128& y) {
  const __m128 phi = Mul(Sub(Set(1.0f), random.NextFloats()), Set(kTwoPi));
  SinCos4(phi, y, x);
}

[[gnu::always_inline]] inline void RandomDisc(SimdRandom& random, __m128& x, __m128& y) {
  RandomUnitCircle(random, x, y);
  const __m128 k = _mm_sqrt_ps(Between(random.NextFloats(), Set(kInnerDrawBound), Set(1.0f)));
  x = Mul(x, k);
  y = Mul(y, k);
}

[[gnu::always_inline]] inline ShapeLanes3 RandomInBox(SimdRandom& random, const Float3& h) {
  const __m128 x = Between(random.NextFloats(), Set(-h.x), Set(h.x));
  const __m128 y = Between(random.NextFloats(), Set(-h.y), Set(h.y));
  const __m128 z = Between(random.NextFloats(), Set(-h.z), Set(h.z));
  return {x, y, z};
}

}  // namespace

// lo + (w mod (hi - lo)) per lane (unsigned remainder), or the mirrored form, or lo when equal.
void RandomIntBetween(SimdRandom& random, int32_t lo, int32_t hi, int32_t out[4]) {
  alignas(16) uint32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), random.NextWords());
  for (int lane = 0; lane < 4; ++lane) {
    if (lo < hi) {
      // hi is exclusive: lo = 0, hi = 3 and a word of 7 give 7 % 3 = 1.
      out[lane] = lo + static_cast<int32_t>(w[lane] % static_cast<uint32_t>(hi - lo));
    } else if (hi < lo) {
      out[lane] = lo - static_cast<int32_t>(w[lane] % static_cast<uint32_t>(lo - hi));
    } else {
      out[lane] = lo;
    }
  }
}

namespace {

// Box faces (edges: the two other coordinates too) at +-h with the sign of the drawn coordinate.
ShapeLanes3 RandomOnBox(SimdRandom& random, const Float3& h, bool edges) {
  ShapeLanes3 p = RandomInBox(random, h);
  int32_t axis[4];
  RandomIntBetween(random, 0, 3, axis);
  alignas(16) float c[3][4];
  _mm_store_ps(c[0], p.x);
  _mm_store_ps(c[1], p.y);
  _mm_store_ps(c[2], p.z);
  const float half[3] = {h.x, h.y, h.z};
  for (int lane = 0; lane < 4; ++lane) {
    for (int k = 0; k < 3; ++k) {
      // For a face only the drawn axis is snapped to its limit; for an edge the other two are.
      // With axis 0 and edges set, x stays as the position along the edge while y and z go to
      // +-half.
      if ((k == axis[lane]) != edges) c[k][lane] = std::signbit(c[k][lane]) ? -half[k] : half[k];
    }
  }
  return {_mm_load_ps(c[0]), _mm_load_ps(c[1]), _mm_load_ps(c[2])};
}

// A unit-circle point made exactly unit length (zero when degenerate).
[[gnu::always_inline]] inline void RandomRimPoint(SimdRandom& random, __m128& x, __m128& y) {
  RandomUnitCircle(random, x, y);
  const ShapeLanes3 n = Normalise({x, y, _mm_setzero_ps()}, Zero3());
  x = n.x;
  y = n.y;
}

// The upper 3x3 of an emitter matrix, each element in all four lanes.
struct ShapeMatrix3 {
  __m128 m[9];
  explicit ShapeMatrix3(const Matrix44& transform) {
    // Skips each column's fourth element and the translation, so the emitter's position does not
    // enter here. m[0] to m[2] are the image of the x axis, m[3] to m[5] of y, m[6] to m[8] of z.
    static constexpr int kElements[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; ++i) m[i] = _mm_set1_ps(transform.m[kElements[i]]);
  }
  [[gnu::always_inline]] ShapeLanes3 Apply(const ShapeLanes3& v) const {
    return {Add(Add(Mul(m[0], v.x), Mul(m[3], v.y)), Mul(m[6], v.z)),
            Add(Add(Mul(m[1], v.x), Mul(m[4], v.y)), Mul(m[7], v.z)),
            Add(Add(Mul(m[2], v.x), Mul(m[5], v.y)), Mul(m[8], v.z))};
  }
};

// The finish of one group (SpawnShapeModule::FinishSamples), inlined into the generators' loop.
[[gnu::always_inline]] inline void FinishGroup(const ShapeMatrix3& matrix, const Float3& scale, ParticleBuffer& buffer,
                                               int32_t slot, ShapeLanes3 p, ShapeLanes3 d, float randomAmount,
                                               float sphericalAmount, bool align, bool writeAxis, SimdRandom& rng) {
  // Stands in for a direction too short to normalise, such as that of a particle at the centre of
  // a sphere.
  const ShapeLanes3 unitX{Set(1.0f), _mm_setzero_ps(), _mm_setzero_ps()};
  d = Normalise(d, unitX);
  // The generator is stepped only when this blend applies, so crossing the threshold shifts the
  // random sequence of later groups.
  if (randomAmount > kBlendThreshold) {
    const ShapeLanes3 random3 = RandomUnitSphere(rng);
    const __m128 a = Set(randomAmount);
    // The mix is not brought back to unit length, so it also lowers the speed: (1, 0, 0) and (0,
    // 1, 0) at 0.5 give (0.5, 0.5, 0), of length 0.707.
    d = {Add(d.x, Mul(Sub(random3.x, d.x), a)), Add(d.y, Mul(Sub(random3.y, d.y), a)),
         Add(d.z, Mul(Sub(random3.z, d.z), a))};
  }
  if (sphericalAmount > kBlendThreshold) {
    const ShapeLanes3 n = Normalise(p, unitX);
    const __m128 a = Set(sphericalAmount);
    d = {Add(d.x, Mul(Sub(n.x, d.x), a)), Add(d.y, Mul(Sub(n.y, d.y), a)), Add(d.z, Mul(Sub(n.z, d.z), a))};
  }
  p = {Mul(p.x, Set(scale.x)), Mul(p.y, Set(scale.y)), Mul(p.z, Set(scale.z))};
  float* vx = buffer.velocityX.data + slot;
  float* vy = buffer.velocityY.data + slot;
  float* vz = buffer.velocityZ.data + slot;
  const __m128 ox = _mm_load_ps(vx), oy = _mm_load_ps(vy), oz = _mm_load_ps(vz);
  const __m128 speed = _mm_sqrt_ps(Add(Add(Mul(ox, ox), Mul(oy, oy)), Mul(oz, oz)));
  const ShapeLanes3 velocity = matrix.Apply({Mul(d.x, speed), Mul(d.y, speed), Mul(d.z, speed)});
  _mm_store_ps(vx, velocity.x);
  _mm_store_ps(vy, velocity.y);
  _mm_store_ps(vz, velocity.z);
  const ShapeLanes3 moved = matrix.Apply(p);
  ParticleBuffer::AddVector4({&buffer.positionX, &buffer.positionY, &buffer.positionZ}, slot, moved.x, moved.y,
                             moved.z);
  if (align && buffer.has3DRotation) {
    // The angles come from d in shape space, before the matrix: d = (0, 0, -1) gives no turn, d =
    // (1, 0, 0) a yaw of pi/2.
    const __m128 horizontal2 = Add(Mul(d.x, d.x), Mul(d.z, d.z));
    const __m128 vertical = _mm_cmple_ps(horizontal2, Set(kDirectionEpsilon));
    const __m128 minusDy = _mm_xor_ps(d.y, SignBit());
    const __m128 k = Rsqrt4(_mm_max_ps(horizontal2, Set(kDirectionEpsilon)));
    // Signed zeros settle the vertical case: d = (0, 1, 0) gives a pitch of atan2(-1, -0) = -pi/2
    // and a yaw of atan2(-0, -0) = -pi.
    const __m128 pitch = Select(vertical, Atan2_4(minusDy, _mm_xor_ps(Mul(d.x, d.x), SignBit())),
                                Atan2_4(minusDy, _mm_sqrt_ps(horizontal2)));
    const __m128 yaw = Select(vertical, Atan2_4(_mm_xor_ps(d.x, SignBit()), Set(-0.0f)),
                              Atan2_4(Mul(d.x, k), _mm_xor_ps(Mul(d.z, k), SignBit())));
    float* rx = buffer.rotationX.data + slot;
    float* ry = buffer.rotationY.data + slot;
    _mm_store_ps(rx, Add(_mm_load_ps(rx), pitch));
    _mm_store_ps(ry, Add(_mm_load_ps(ry), yaw));
  }
  if (writeAxis && buffer.hasDefaultVectorGroup) {
    // The cross product of +z and d: perpendicular to d, and vanishing when d runs along z.
    ShapeLanes3 axis{_mm_xor_ps(d.y, SignBit()), d.x, _mm_setzero_ps()};
    const __m128 len2 = Add(Mul(axis.x, axis.x), Mul(axis.y, axis.y));
    const __m128 reject = _mm_cmple_ps(len2, Set(kAxisRejectEpsilon));
    // Lanes with d along z take the cross product of +y and the moved offset instead. A box with
    // moved = (3, 0, 4) gives (4, 0, -3), normalised to (0.8, 0, -0.6).
    axis = {Select(reject, moved.z, axis.x), axis.y, Select(reject, _mm_xor_ps(moved.x, SignBit()), axis.z)};
    axis.y = _mm_andnot_ps(reject, axis.y);
    const __m128 len2b = Add(Add(Mul(axis.x, axis.x), Mul(axis.y, axis.y)), Mul(axis.z, axis.z));
    // An offset that is zero or along y leaves nothing to normalise, and the axis becomes (0, 1,
    // 0).
    const __m128 stillZero = _mm_cmple_ps(len2b, Set(kAxisRejectEpsilon));
    const __m128 k = Rsqrt4(_mm_max_ps(len2b, Set(kAxisRejectEpsilon)));
    ParticleBuffer::StoreVector4({&buffer.defaultVectorX, &buffer.defaultVectorY, &buffer.defaultVectorZ}, slot,
                                 _mm_andnot_ps(stillZero, Mul(axis.x, k)),
                                 Select(stillZero, Set(1.0f), Mul(axis.y, k)),
                                 _mm_andnot_ps(stillZero, Mul(axis.z, k)));
  }
}

}  // namespace

// Fills whole groups and returns the slot after the last one, or first for a type out of range.
// first must be a multiple of four for the aligned accesses. With first = 8 and count = 13 it
// writes slots 8 to 15 and returns 16, so the arrays need room to the end of the last group.
int32_t SpawnShapeModule::Emit(const ParticleEffectState& state, ParticleBuffer& buffer, const Matrix44& transform,
                               int32_t first, bool writeAxis) {
  if (shapeType < 0 || shapeType > kLastSpawnShapeType) return first;
  if (shapeType == kShapeMesh || shapeType == kShapeMeshComponent || shapeType == kShapeSkinnedComponent) {
    return EmitFromMesh(state, buffer, transform, first, writeAxis);
  }
  SimdRandom rng;
  // This copy is stepped in the loop and must be written back afterwards, or the next call would
  // repeat the same draws.
  std::memcpy(&rng, &random, sizeof rng);
  const float alpha = angle * kDegreesToRadians;
  const __m128 s = Set(std::sin(alpha));
  const __m128 c = Set(std::cos(alpha));
  const __m128 arcRadians = Set(arc * kDegreesToRadians);
  const Float3 h{boxSizeX * 0.5f, boxSizeY * 0.5f, boxSizeZ * 0.5f};
  const __m128 r = Set(radius);
  const float blend = randomDirectionBlend;
  const Float3 scale = state.emitterScaleForShape;
  const ShapeMatrix3 matrix(transform);
  const int32_t count = buffer.Count();
  int32_t slot = first;
  for (; slot < count; slot += 4) {
    ShapeLanes3 p = Zero3();
    ShapeLanes3 d = Zero3();
    float amount = blend;
    switch (shapeType) {
      case kShapeSphere:
      case kShapeHemisphere: {
        const ShapeLanes3 b = RandomBall(rng);
        p = {Mul(r, b.x), Mul(r, b.y), Mul(r, b.z)};
        if (shapeType == kShapeHemisphere) p.z = Abs(p.z);
        // Left unnormalised for FinishGroup. With a zero radius it has no length, and the
        // particles take +x.
        d = p;
        break;
      }
      case kShapeSphereSurface:
      case kShapeHemisphereSurface: {
        const ShapeLanes3 b = RandomUnitSphere(rng);
        p = {Mul(r, b.x), Mul(r, b.y), Mul(r, b.z)};
        if (shapeType == kShapeHemisphereSurface) p.z = Abs(p.z);
        d = p;
        break;
      }
      case kShapeCone:
      case kShapeConeRim: {
        __m128 qx, qy;
        if (shapeType == kShapeCone) {
          RandomDisc(rng, qx, qy);
        } else {
          RandomRimPoint(rng, qx, qy);
        }
        p = {Mul(r, qx), Mul(r, qy), _mm_setzero_ps()};
        if (blend > kBlendThreshold) {
          __m128 q2x, q2y;
          RandomDisc(rng, q2x, q2y);
          qx = Add(qx, Mul(Sub(q2x, qx), Set(blend)));
          qy = Add(qy, Mul(Sub(q2y, qy), Set(blend)));
        }
        // The distance of q from the centre sets the tilt. At an angle of 30 degrees, q = (0, 0)
        // goes straight along z, q = (0.5, 0) gives (0.25, 0, 0.866), about 16 degrees, and an
        // unblended rim point the full 30.
        d = {Mul(s, qx), Mul(s, qy), c};
        // The blend is already spent on q, so FinishGroup must not apply it again.
        amount = 0.0f;
        break;
      }
      case kShapeConeVolume:
      case kShapeConeSurface: {
        __m128 qx, qy;
        if (shapeType == kShapeConeVolume) {
          RandomDisc(rng, qx, qy);
        } else {
          RandomRimPoint(rng, qx, qy);
        }
        d = {Mul(s, qx), Mul(s, qy), c};
        const ShapeLanes3 n = Normalise(d, Zero3());
        const __m128 reach = Mul(rng.NextFloats(), Set(length));
        // Moves from the base disc along the direction before blending, so the blends in
        // FinishGroup change the velocity and not the position.
        p = {Add(Mul(r, qx), Mul(n.x, reach)), Add(Mul(r, qy), Mul(n.y, reach)), Mul(n.z, reach)};
        break;
      }
      case kShapeBox:
        p = RandomInBox(rng, h);
        d = {_mm_setzero_ps(), _mm_setzero_ps(), Set(1.0f)};
        break;
      case kShapeBoxSurface:
      case kShapeBoxEdges:
        p = RandomOnBox(rng, h, shapeType == kShapeBoxEdges);
        d = {_mm_setzero_ps(), _mm_setzero_ps(), Set(1.0f)};
        break;
      case kShapeDisc:
      case kShapeDiscRim: {
        const __m128 theta = Mul(Sub(Set(1.0f), rng.NextFloats()), arcRadians);
        // Drawn linearly, without the square root used in RandomDisc, so points are denser towards
        // the centre. The rim takes no second draw.
        const __m128 rho = shapeType == kShapeDisc ? Between(rng.NextFloats(), Set(kInnerDrawBound), r) : r;
        __m128 st, ct;
        SinCos4(theta, st, ct);
        p = {Mul(rho, ct), Mul(rho, st), _mm_setzero_ps()};
        d = p;
        break;
      }
      case kShapeLine:
        p = {Between(rng.NextFloats(), Sub(_mm_setzero_ps(), r), r), _mm_setzero_ps(), _mm_setzero_ps()};
        d = {_mm_setzero_ps(), Set(1.0f), _mm_setzero_ps()};
        break;
      default:
        break;
    }
    FinishGroup(matrix, scale, buffer, slot, p, d, amount, sphericalDirectionBlend, orientAlongDirection, writeAxis,
                rng);
  }
  std::memcpy(&random, &rng, sizeof rng);
  return slot;
}

// Gives a group sampled by the caller the same finish as Emit. The matrix lanes are rebuilt on
// each call, and the caller owns the generator and its advanced state.
void SpawnShapeModule::FinishSamples(const Matrix44& transform, const Float3& scale, ParticleBuffer& buffer,
                                     int32_t slot, ShapeLanes3 p, ShapeLanes3 d, float randomAmount,
                                     float sphericalAmount, bool align, bool writeAxis, SimdRandom& rng) {
  FinishGroup(ShapeMatrix3(transform), scale, buffer, slot, p, d, randomAmount, sphericalAmount, align, writeAxis, rng);
}
