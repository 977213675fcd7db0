#include "animation/rig/rotation_decomposition.h"

#include "animation/rig/rig_simd_math.h"
#include "animation/rig/skeleton_pose_operations.h"

namespace {

using namespace rig_constants;

// The axis (0 x, 1 y, 2 z) of each order's first, middle and third rotation.
constexpr int kOrderAxes[kRotationOrderCount][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

}  // namespace

SimdFloat4 DecomposeRotation(SimdFloat4 q, int32_t order) {
  if (order < 0 || order >= kRotationOrderCount) order = kRotationOrderXYZ;
  const SimdFloat4 two = Splat(2.0f);
  // (2xy, 2yz, 2zx, 2w^2), (2wx, 2wy, 2wz, 2w^2) and the squares.
  const SimdFloat4 w = Swizzle<3, 3, 3, 3>(q);
  const SimdFloat4 cross = two * q * Swizzle<1, 2, 0, 3>(q);
  const SimdFloat4 withW = two * w * q;
  const SimdFloat4 squares = q * q;
  const float xy = LaneOf(cross, 0), yz = LaneOf(cross, 1), zx = LaneOf(cross, 2);
  const float wx = LaneOf(withW, 0), wy = LaneOf(withW, 1), wz = LaneOf(withW, 2);
  const float xx = LaneOf(squares, 0), yy = LaneOf(squares, 1), zz = LaneOf(squares, 2), ww = LaneOf(squares, 3);

  // Per order: the tested matrix term u (middle = asin(sign u)), and the numerators and
  // denominators of the first and third angles.
  float u = 0, middleSign = 1, n1 = 0, d1 = 1, n3 = 0, d3 = 1;
  switch (order) {
    case 0:
      u = zx - wy, middleSign = -1;
      n1 = yz + wx, d1 = ww - xx - yy + zz;
      n3 = xy + wz, d3 = ww + xx - yy - zz;
      break;
    case 1:
      u = xy + wz, middleSign = 1;
      n1 = wx - yz, d1 = ww - xx + yy - zz;
      n3 = wy - zx, d3 = ww + xx - yy - zz;
      break;
    case 2:
      u = xy - wz, middleSign = -1;
      n1 = zx + wy, d1 = ww + xx - yy - zz;
      n3 = yz + wx, d3 = ww - xx + yy - zz;
      break;
    case 3:
      u = yz + wx, middleSign = 1;
      n1 = wy - zx, d1 = ww - xx - yy + zz;
      n3 = wz - xy, d3 = ww - xx + yy - zz;
      break;
    case 4:
      u = yz - wx, middleSign = -1;
      n1 = xy + wz, d1 = ww - xx + yy - zz;
      n3 = zx + wy, d3 = ww - xx - yy + zz;
      break;
    default:
      u = zx + wy, middleSign = 1;
      n1 = wz - xy, d1 = ww + xx - yy - zz;
      n3 = wx - yz, d3 = ww - xx - yy + zz;
      break;
  }
  // Lanes: first-applied angle, middle angle, last-applied angle and a copy of it, which the
  // order's swizzle turns into the by-product lane (Z for order 0, X for the others).
  SimdFloat4 numerators;
  SimdFloat4 denominators;
  if (u * u < kGimbalThreshold) {
    // asin(v) as atan2(v, sqrt(1 - v^2)).
    const float v = middleSign * u;
    const float root = FirstLane(Sqrt4(Splat(1.0f - v * v)));
    numerators = MakeFloat4(n1, v, n3, n3);
    denominators = MakeFloat4(d1, root, d3, d3);
  } else {
    // The middle angle at a quarter turn: the last-applied angle is 0 and the first-applied one
    // takes the twist about its axis.
    const float v = middleSign * (u > 1 ? 1 : (u < -1 ? -1 : u));
    float gn = 0, gd = 1;
    switch (kOrderAxes[order][0]) {
      case 0:
        gn = 2 * (zx * wz + xy * wy), gd = wy * wy + wz * wz - xy * xy - zx * zx;
        break;
      case 1:
        gn = 2 * (xy * wx + yz * wz), gd = wx * wx + wz * wz - xy * xy - yz * yz;
        break;
      default:
        gn = 2 * (zx * wx + yz * wy), gd = wx * wx + wy * wy - yz * yz - zx * zx;
        break;
    }
    // A zero denominator makes the middle angle exactly a quarter turn.
    numerators = MakeFloat4(gn, v, 0, 0);
    denominators = MakeFloat4(gd, 0, 1, 1);
  }
  const SimdFloat4 angles = Atan2Polynomial(numerators, denominators);
  return SwizzleByRotationOrder(angles, order);
}

SimdFloat4 ComposeRotation(SimdFloat4 angles, int32_t order) {
  if (order < 0 || order >= kRotationOrderCount) order = kRotationOrderXYZ;
  SimdFloat4 sine;
  SimdFloat4 cosine;
  SinCos4(angles * Splat(0.5f), &sine, &cosine);
  SimdFloat4 result = MakeFloat4(0, 0, 0, 1);
  for (int step = 0; step < 3; ++step) {
    const int axis = kOrderAxes[order][step];
    const float s = LaneOf(sine, axis);
    const float c = LaneOf(cosine, axis);
    const SimdFloat4 axisRotation =
        MakeFloat4(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
    // Each later rotation applies after the earlier ones.
    result = QuaternionMultiply(axisRotation, result);
  }
  return result;
}

namespace {

// The half-angle tangents (j.x, j.y, j.z) / j.w, the small constant in place of a w below it.
SimdFloat4 HalfAngleTangents(SimdFloat4 j) {
  const float w = LaneOf(j, 3);
  const float divisor = (w < kSmallW && w > -kSmallW) ? kSmallW : w;
  return j * Splat(1.0f / divisor);
}

SimdFloat4 FlipBySign(SimdFloat4 v, const JointAxes& axes) {
  const SimdFloat4 negative = Less4(Load(axes.sign), Zero4());
  return Xor4(v, And4(negative, SignMask4()));
}

JointLimits LimitsOf(const JointAxes& axes) { return JointLimits{axes.limitMinimum, axes.limitMaximum}; }

}  // namespace

SimdFloat4 JointAxes::RotationToValues(SimdFloat4 rotation, const JointAxes& axes) {
  const SimdFloat4 j = ToJointSpace(rotation, axes);
  SimdFloat4 angles;
  if (axes.kind == 3) {
    angles = DecomposeRotation(j, kRotationOrderXYZ);
  } else {
    SimdFloat4 t = HalfAngleTangents(j);
    if (axes.kind == 1 || axes.kind == 2) {
      const float tx = LaneOf(t, 0), ty = LaneOf(t, 1), tz = LaneOf(t, 2);
      const float e = 1.0f + tx * tx;
      // Kind 1: swing after a twist about x applied first; kind 2: twist after swing.
      t = axes.kind == 1 ? MakeFloat4(tx, (ty - tz * tx) / e, (tz + ty * tx) / e, 0)
                         : MakeFloat4(tx, (ty + tz * tx) / e, (tz - ty * tx) / e, 0);
    }
    angles = AtanPerLane(FlipBySign(t, axes));
  }
  return And4(NormaliseByLimits(angles, LimitsOf(axes)), LaneMask(true, true, true, false));
}

SimdFloat4 JointAxes::ValuesToRotation(SimdFloat4 values, const JointAxes& axes) {
  const SimdFloat4 angles = ScaleByLimits(LimitsOf(axes), values);
  SimdFloat4 j;
  if (axes.kind == 3) {
    j = ComposeRotation(angles, kRotationOrderXYZ);
  } else {
    const SimdFloat4 t = FlipBySign(TanPerLane(angles), axes);
    const float tx = LaneOf(t, 0), ty = LaneOf(t, 1), tz = LaneOf(t, 2);
    if (axes.kind == 1) {
      j = MakeFloat4(tx, ty + tx * tz, tz - tx * ty, 1);
    } else if (axes.kind == 2) {
      j = MakeFloat4(tx, ty - tx * tz, tz + tx * ty, 1);
    } else {
      j = MakeFloat4(tx, ty, tz, 1);
    }
    j = NormalizeQuaternion(j);
  }
  return FromJointSpace(j, axes);
}
