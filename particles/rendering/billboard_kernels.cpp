#include "particles/rendering/billboard_kernels.h"

#include "foundation/math/matrix33.h"
#include "particles/core/particle_buffer.h"
#include "particles/particle_constants.h"
#include "particles/values/particle_lanes.h"

namespace {

using namespace particle_lanes;

struct Lanes3 {
  __m128 x, y, z;
};

inline Lanes3 Load3(const float (&rows)[3][4]) {
  return {_mm_load_ps(rows[0]), _mm_load_ps(rows[1]), _mm_load_ps(rows[2])};
}
inline void Store3(float (&rows)[3][4], const Lanes3& v) {
  _mm_store_ps(rows[0], v.x);
  _mm_store_ps(rows[1], v.y);
  _mm_store_ps(rows[2], v.z);
}
inline Lanes3 Splat3(const Float3& v) { return {Set(v.x), Set(v.y), Set(v.z)}; }
inline Lanes3 Splat3(const float (&v)[3]) { return {Set(v[0]), Set(v[1]), Set(v[2])}; }
inline Lanes3 operator+(const Lanes3& a, const Lanes3& b) { return {Add(a.x, b.x), Add(a.y, b.y), Add(a.z, b.z)}; }
inline Lanes3 operator-(const Lanes3& a, const Lanes3& b) { return {Sub(a.x, b.x), Sub(a.y, b.y), Sub(a.z, b.z)}; }
inline Lanes3 operator-(const Lanes3& a) { return {_mm_xor_ps(a.x, SignBit()), _mm_xor_ps(a.y, SignBit()), _mm_xor_ps(a.z, SignBit())}; }
inline Lanes3 operator*(const Lanes3& a, __m128 s) { return {Mul(a.x, s), Mul(a.y, s), Mul(a.z, s)}; }
inline __m128 Dot(const Lanes3& a, const Lanes3& b) { return Add(Add(Mul(a.x, b.x), Mul(a.y, b.y)), Mul(a.z, b.z)); }
inline Lanes3 Cross(const Lanes3& a, const Lanes3& b) {
  return {Sub(Mul(a.y, b.z), Mul(a.z, b.y)), Sub(Mul(a.z, b.x), Mul(a.x, b.z)), Sub(Mul(a.x, b.y), Mul(a.y, b.x))};
}
// m (row r, column c) times v.
inline Lanes3 Rotate(const float (&m)[3][3], const Lanes3& v) {
  return {Add(Add(Mul(Set(m[0][0]), v.x), Mul(Set(m[0][1]), v.y)), Mul(Set(m[0][2]), v.z)),
          Add(Add(Mul(Set(m[1][0]), v.x), Mul(Set(m[1][1]), v.y)), Mul(Set(m[1][2]), v.z)),
          Add(Add(Mul(Set(m[2][0]), v.x), Mul(Set(m[2][1]), v.y)), Mul(Set(m[2][2]), v.z))};
}
inline Lanes3 TransformPoint(const Matrix44& m, const Lanes3& p) {
  Lanes3 r;
  __m128* out[3] = {&r.x, &r.y, &r.z};
  for (int row = 0; row < 3; ++row) {
    *out[row] = Add(Add(Add(Mul(Set(m.Get(row, 0)), p.x), Mul(Set(m.Get(row, 1)), p.y)), Mul(Set(m.Get(row, 2)), p.z)),
                    Set(m.Get(row, 3)));
  }
  return r;
}

// 1/sqrt(q): the estimate times the scale, capped so that q = 0 gives a finite factor, and one Newton
// step. A zero vector times it stays zero.
inline __m128 InverseLength(__m128 q) {
  const __m128 y = _mm_min_ps(Mul(_mm_rsqrt_ps(q), Set(kRsqrtScale)), Set(kRsqrtCap));
  return Mul(y, Sub(Set(1.5f), Mul(Mul(Set(0.5f), q), Mul(y, y))));
}
inline Lanes3 Normalize(const Lanes3& v) { return v * InverseLength(Dot(v, v)); }

// sin(2 pi t) for t in [-1/4, 1/4].
inline __m128 RollSine(__m128 t) {
  const __m128 t2 = Mul(t, t);
  __m128 p = Set(kRollSineCoefficients[4]);
  for (int k = 3; k >= 0; --k) p = Add(Mul(p, t2), Set(kRollSineCoefficients[k]));
  return Mul(p, t);
}
// Sine and cosine of angles in radians, reduced to the nearest whole turn.
inline void SinCos(__m128 angle, __m128& s, __m128& c) {
  const __m128 quarter = Set(0.25f);
  const __m128 x = Mul(angle, Set(static_cast<float>(1.0 / kRollTwoPi)));
  const __m128 f = Sub(x, RoundNearest(x));
  const __m128 xs = Sub(x, quarter);
  const __m128 g = Sub(xs, RoundNearest(xs));
  c = RollSine(Sub(quarter, Abs(f)));
  s = RollSine(Sub(quarter, Abs(g)));
}

// A 3x3 rotation Q (row i, column j) applied to the axes: W_i = sum_j Q[i][j] B_j, per lane.
struct LaneAxes {
  Lanes3 w[3];
};
inline LaneAxes RotateAxes(const __m128 (&q)[3][3], const Lanes3 (&b)[3]) {
  LaneAxes out;
  for (int i = 0; i < 3; ++i) out.w[i] = b[0] * q[i][0] + b[1] * q[i][1] + b[2] * q[i][2];
  return out;
}

// The camera-facing family.
template <bool towardCamera, bool rotation3D, bool pivoted, bool uniformRotation>
void FacingKernel(const BillboardKernelSetup& setup, const BillboardKernelLanes& lanes, BillboardKernelCorners& out) {
  const Lanes3 c = Load3(lanes.center);
  const __m128 hX = _mm_load_ps(lanes.halfX);
  const __m128 hY = pivoted ? _mm_load_ps(lanes.halfY) : hX;
  Lanes3 base[3];
  if constexpr (towardCamera) {
    const Lanes3 d = c - Splat3(setup.cameraPosition);
    const __m128 dd = Dot(d, d);
    const __m128 far = _mm_cmpgt_ps(dd, Set(kFacingEpsilon));
    const Lanes3 unit = d * InverseLength(dd);
    const Lanes3 f{Select(far, unit.x, Set(0.0f)), Select(far, unit.y, Set(0.0f)), Select(far, unit.z, Set(1.0f))};
    const Lanes3 r0 = Cross(Splat3(setup.cameraUp), f);
    const __m128 rr = Dot(r0, r0);
    const __m128 wide = _mm_cmpgt_ps(rr, Set(kFacingEpsilon));
    const Lanes3 rn = r0 * InverseLength(rr);
    const Lanes3 r{Select(wide, rn.x, Set(kFacingDefaultRight[0])), Select(wide, rn.y, Set(kFacingDefaultRight[1])),
                   Select(wide, rn.z, Set(kFacingDefaultRight[2]))};
    base[0] = r;
    base[1] = Cross(f, r);
    base[2] = f;
  } else {
    for (int k = 0; k < 3; ++k) base[k] = Splat3(setup.axes[k]);
  }
  Lanes3 w[3] = {base[0], base[1], base[2]};
  if constexpr (towardCamera || !uniformRotation) {
    __m128 sZ, cZ;
    SinCos(_mm_load_ps(lanes.angles[2]), sZ, cZ);
    if constexpr (rotation3D) {
      __m128 sX, cX, sY, cY;
      SinCos(_mm_load_ps(lanes.angles[0]), sX, cX);
      SinCos(_mm_load_ps(lanes.angles[1]), sY, cY);
      const __m128 q[3][3] = {
          {Sub(Mul(cY, cZ), Mul(Mul(sX, sY), sZ)), _mm_xor_ps(Mul(cX, sZ), SignBit()),
           Add(Mul(sY, cZ), Mul(Mul(sX, cY), sZ))},
          {Add(Mul(cY, sZ), Mul(Mul(sX, sY), cZ)), Mul(cX, cZ), Sub(Mul(sY, sZ), Mul(Mul(sX, cY), cZ))},
          {_mm_xor_ps(Mul(cX, sY), SignBit()), sX, Mul(cX, cY)}};
      const LaneAxes rotated = RotateAxes(q, base);
      for (int k = 0; k < 3; ++k) w[k] = rotated.w[k];
    } else {
      // Rows (cZ, -sZ, 0), (sZ, cZ, 0), (0, 0, 1).
      w[0] = base[0] * cZ - base[1] * sZ;
      w[1] = base[0] * sZ + base[1] * cZ;
    }
  }
  // Corner offsets along W0, W1, W2; the depth pivot takes size X.
  __m128 px = _mm_setzero_ps(), py = _mm_setzero_ps(), pz = _mm_setzero_ps();
  if constexpr (pivoted || towardCamera) {
    const __m128 sX = _mm_load_ps(lanes.sizeX);
    px = Mul(sX, Set(setup.pivot.x));
    py = Mul(_mm_load_ps(lanes.sizeY), Set(setup.pivot.y));
    pz = Mul(sX, Set(setup.pivot.z));
  }
  const __m128 minusX = _mm_xor_ps(hX, SignBit());
  const __m128 minusY = _mm_xor_ps(hY, SignBit());
  const __m128 along0[4] = {minusX, hX, hX, minusX};
  const __m128 along1[4] = {hY, hY, minusY, minusY};
  if constexpr (pivoted || towardCamera) {
    const Lanes3 depth = w[2] * pz;
    for (int k = 0; k < 4; ++k) {
      const Lanes3 offset = w[0] * Add(along0[k], px) + w[1] * Add(along1[k], py) + depth;
      Store3(out.corners[k], c + offset);
      Store3(out.directions[k], Normalize(offset));
    }
  } else {
    // Without a pivot corners 2 and 3 lie opposite corners 0 and 1: two normalisations.
    for (int k = 0; k < 2; ++k) {
      const Lanes3 offset = w[0] * along0[k] + w[1] * along1[k];
      const Lanes3 d = Normalize(offset);
      Store3(out.corners[k], c + offset);
      Store3(out.corners[k + 2], c - offset);
      Store3(out.directions[k], d);
      Store3(out.directions[k + 2], -d);
    }
  }
}

// The view-space offset v through the scaled view basis into world space.
inline Lanes3 ToWorldOffset(const BillboardKernelSetup& setup, const Lanes3& v) { return Rotate(setup.scaledView, v); }

template <bool pivoted>
void StretchedKernel(const BillboardKernelSetup& setup, const BillboardKernelLanes& lanes, BillboardKernelCorners& out) {
  const Lanes3 cw = Load3(lanes.center);
  const Lanes3 cv = TransformPoint(setup.worldToView, cw);
  const Lanes3 v = Rotate(setup.localToViewRotation, Load3(lanes.velocity)) - Splat3(setup.stretchCameraVelocity);
  const __m128 q = Dot(v, v);
  // The bare estimate: the length of a stretched quad needs no more precision.
  const __m128 inverseSpeed =
      _mm_and_ps(Mul(_mm_rsqrt_ps(q), Set(kInverseSpeedScale)), _mm_cmpgt_ps(q, Set(kSpeedEpsilon)));
  const __m128 sY = _mm_load_ps(lanes.sizeY);
  Lanes3 head = cv;
  if constexpr (pivoted) head = cv + v * Mul(inverseSpeed, Mul(sY, Set(setup.pivot.y)));
  const __m128 stretch = Add(Mul(Mul(sY, Set(setup.lengthStretch)), inverseSpeed), Set(setup.speedStretch));
  Lanes3 tail = head - v * stretch;
  // The width runs along the x, y part of tail x head, normalised over those two components.
  const __m128 a = Sub(Mul(head.z, tail.y), Mul(head.y, tail.z));
  const __m128 b = Sub(Mul(head.x, tail.z), Mul(head.z, tail.x));
  const __m128 inverse = InverseLength(Add(Mul(a, a), Mul(b, b)));
  const __m128 hX = _mm_load_ps(lanes.halfX);
  const Lanes3 e{Mul(Mul(a, inverse), hX), Mul(Mul(b, inverse), hX), _mm_setzero_ps()};
  Lanes3 hw = cw;
  // Pivot Z has no effect on a stretched quad.
  if constexpr (pivoted) {
    // E carries hX already: the shift along the width is sX pivot.x hX.
    const Lanes3 shift = e * Mul(_mm_load_ps(lanes.sizeX), Set(setup.pivot.x));
    head = head + shift;
    tail = tail + shift;
    hw = TransformPoint(setup.viewToWorld, head);
  }
  const Lanes3 tw = TransformPoint(setup.viewToWorld, tail);
  const Lanes3 ew = ToWorldOffset(setup, e);
  const Lanes3 d = Normalize(ew);
  Store3(out.corners[0], hw + ew);
  Store3(out.corners[1], tw + ew);
  Store3(out.corners[2], tw - ew);
  Store3(out.corners[3], hw - ew);
  Store3(out.directions[0], d);
  Store3(out.directions[1], d);
  Store3(out.directions[2], -d);
  Store3(out.directions[3], -d);
}

// Modes 2 and 3; pivotMode 0 is the centred kernel both share. Corner k lies at +-U or +-W, the
// diagonals of the roll-turned axes, not at the corners of an axis-aligned rectangle.
template <int pivotMode>
void AxisKernel(const BillboardKernelSetup& setup, const BillboardKernelLanes& lanes, BillboardKernelCorners& out) {
  const Lanes3 cw = Load3(lanes.center);
  const Lanes3 a = Splat3(setup.axisRight) * _mm_load_ps(lanes.halfX);
  const Lanes3 b = Splat3(setup.axisUp) * _mm_load_ps(lanes.halfY);
  const __m128 roll = _mm_load_ps(lanes.angles[2]);
  __m128 s, c;
  SinCos(Add(roll, Set(kRotationPhase)), s, c);
  const Lanes3 uw = ToWorldOffset(setup, a * c + b * s);
  const Lanes3 ww = ToWorldOffset(setup, b * c - a * s);
  Lanes3 centre = cw;
  if constexpr (pivotMode != 0) {
    __m128 sPsi, cPsi;
    SinCos(_mm_xor_ps(roll, SignBit()), sPsi, cPsi);
    const __m128 sX = _mm_load_ps(lanes.sizeX);
    const __m128 px = Mul(sX, Set(setup.pivot.x));
    const __m128 py = Mul(_mm_load_ps(lanes.sizeY), Set(setup.pivot.y));
    const __m128 pz = Mul(sX, Set(setup.pivot.z));
    Lanes3 p;
    if constexpr (pivotMode == kParticleHorizontalQuad) {
      p = {px, Add(Mul(sPsi, py), Mul(cPsi, pz)), Sub(Mul(cPsi, py), Mul(sPsi, pz))};
    } else {
      p = {Sub(Mul(cPsi, px), Mul(sPsi, py)), Add(Mul(sPsi, px), Mul(cPsi, py)), pz};
    }
    centre = cw + ToWorldOffset(setup, p);
  }
  const Lanes3 du = Normalize(uw);
  const Lanes3 dw = Normalize(ww);
  Store3(out.corners[0], centre + uw);
  Store3(out.corners[1], centre + ww);
  Store3(out.corners[2], centre - uw);
  Store3(out.corners[3], centre - ww);
  Store3(out.directions[0], du);
  Store3(out.directions[1], dw);
  Store3(out.directions[2], -du);
  Store3(out.directions[3], -dw);
}

void CopyBlock(const Matrix44& m, float (&out)[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[r][c] = m.Get(r, c);
  }
}

}  // namespace

BillboardKernelFunction PrepareBillboardKernel(ParticleBillboardKernel kernel, const ParticleRenderState& state,
                                               const ParticleRenderSettings& settings, const ParticleBuffer& buffer,
                                               BillboardKernelSetup& setup) {
  if (kernel == kBillboardKernelNone) return nullptr;
  setup.viewToWorld = state.viewToWorld;
  // A singular view leaves the zero matrix: the stretched quads then compute with a view centre of 0.
  (void)InvertAffineMatrix(state.viewToWorld, setup.worldToView);
  setup.cameraPosition = state.viewToWorld.GetColumn3(3);
  setup.cameraUp = state.viewToWorld.GetColumn3(1);
  setup.pivot = settings.pivot;
  setup.axisRight = state.axisRight;
  setup.axisUp = state.axisUp;
  CopyBlock(state.localToView, setup.localToViewRotation);
  // The basis scale is (x, z, y) of the system scale: the second component of every axis takes the
  // third scale component and the third the second.
  const float scale[3] = {state.systemScale.x, state.systemScale.z, state.systemScale.y};
  CopyBlock(state.viewToWorld, setup.scaledView);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) setup.scaledView[r][c] *= scale[r];
  }
  const float sx = state.systemScale.x;
  const float motion = settings.cameraMotionStretch * sx;
  setup.stretchCameraVelocity = Float3{motion * state.cameraVelocity.x, motion * state.cameraVelocity.y,
                                       motion * state.cameraVelocity.z};
  setup.lengthStretch = settings.baseStretch * sx;
  setup.speedStretch = settings.speedStretch * sx;

  // Mode 0's base axes: rows of setup.axes are the axes B_k (columns of the basis source), scaled.
  Matrix44 identity;
  identity.SetIdentity();
  const Matrix44& source = settings.alignment == 1   ? identity
                           : settings.alignment == 2 ? state.systemRotation
                                                     : state.viewToWorld;
  for (int k = 0; k < 3; ++k) {
    for (int r = 0; r < 3; ++r) setup.axes[k][r] = source.Get(r, k) * scale[r];
  }
  const bool uniform = kernel == kFacingKernelUniform || kernel == kFacingKernel3DUniform ||
                       kernel == kFacingKernelFullUniform || kernel == kFacingKernelFull3DUniform;
  if (uniform && buffer.Count() > 0) {
    // One rotation for every particle, from particle 0, with the library sine and cosine; the
    // matrix of the negated angles read transposed is the per-particle Q.
    const bool rotation3D = buffer.has3DRotation;
    const Float3 negated{rotation3D ? -buffer.rotationX[0] : 0.0f, rotation3D ? -buffer.rotationY[0] : 0.0f,
                         -buffer.rotationZ[0]};
    Matrix33 m;
    EulerToRotationMatrix3x3(negated, m);
    float rotated[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int r = 0; r < 3; ++r) {
        rotated[i][r] = m.Get(0, i) * setup.axes[0][r] + m.Get(1, i) * setup.axes[1][r] + m.Get(2, i) * setup.axes[2][r];
      }
    }
    for (int i = 0; i < 3; ++i) {
      for (int r = 0; r < 3; ++r) setup.axes[i][r] = rotated[i][r];
    }
  }
  switch (kernel) {
    case kFacingKernel: return &FacingKernel<false, false, false, false>;
    case kFacingKernelUniform: return &FacingKernel<false, false, false, true>;
    case kFacingKernel3D: return &FacingKernel<false, true, false, false>;
    case kFacingKernel3DUniform: return &FacingKernel<false, true, false, true>;
    case kFacingKernelFull: return &FacingKernel<false, false, true, false>;
    case kFacingKernelFullUniform: return &FacingKernel<false, false, true, true>;
    case kFacingKernelFull3D: return &FacingKernel<false, true, true, false>;
    case kFacingKernelFull3DUniform: return &FacingKernel<false, true, true, true>;
    case kFacingKernelTowardCamera: return &FacingKernel<true, false, true, false>;
    case kFacingKernelTowardCamera3D: return &FacingKernel<true, true, true, false>;
    case kStretchedQuadKernel: return &StretchedKernel<false>;
    case kStretchedQuadKernelPivoted: return &StretchedKernel<true>;
    case kAxisQuadKernel: return &AxisKernel<0>;
    case kHorizontalQuadKernelPivoted: return &AxisKernel<kParticleHorizontalQuad>;
    case kVerticalQuadKernelPivoted: return &AxisKernel<kParticleVerticalQuad>;
    case kBillboardKernelNone: break;
  }
  return nullptr;
}
