/*
 * Converts skeleton poses between parent-relative (local) and skeleton-wide (global) transforms,
 * and joint rotations between quaternions and limit-based values. Stored transforms are loaded
 * into SIMD lanes, combined by a few small helpers and stored back, so the whole-pose,
 * single-chain and rotation-only passes share the same arithmetic. The whole-pose local-to-global
 * passes run by rising index, so node 0 must be the root and a parent must come before its
 * children. The functions keep no state and allocate nothing: callers supply arrays that are
 * already large enough. SetUpJointAxes derives the pre- and post-rotations that the joint-space
 * conversions later apply.
 */
#include "animation/rig/skeleton_pose_operations.h"

#include <cmath>
#include <cstring>

#include "animation/rig/rig_simd_math.h"
#include "animation/rig/rotation_decomposition.h"

namespace {

using namespace rig_constants;

int32_t ParentOf(const Skeleton* skeleton, int32_t node) { return skeleton->Nodes()[node].parent; }


struct Transform4 {
  SimdFloat4 position;
  SimdFloat4 rotation;
  SimdFloat4 scale;
};

Transform4 LoadTransform(const PoseTransform& t) { return {Load(t.position), Load(t.rotation), Load(t.scale)}; }
void StoreTransform(PoseTransform& t, const Transform4& v) {
  Store(t.position, v.position);
  Store(t.rotation, v.rotation);
  Store(t.scale, v.scale);
}

// Scales the child's position, rotates it, then adds the parent's position. With a parent at
// (1,0,0), scale 2 and no rotation, a child at (0,1,0) lands at (1,2,0). Scales multiply lane by
// lane, so shear from a non-uniform scale under a rotation is not represented.
Transform4 Compose(const Transform4& p, const Transform4& c) {
  return {p.position + RotateVector(p.rotation, p.scale * c.position), QuaternionMultiply(p.rotation, c.rotation),
          p.scale * c.scale};
}

// Gives the same result as Relative with t as parent and the identity as global. The conjugate
// stands for the inverse rotation, which holds for unit quaternions only.
Transform4 Inverse(const Transform4& t) {
  const SimdFloat4 inverse = Conjugate(t.rotation);
  const SimdFloat4 reciprocal = ScaleReciprocal(t.scale);
  return {reciprocal * RotateVector(inverse, Zero4() - t.position), inverse, reciprocal};
}

// Undoes Compose: composing p with the result gives g back. In a lane where the parent's scale is
// about zero, the reciprocal is 1, so the local value stays finite although composing again cannot
// restore g there.
Transform4 Relative(const Transform4& p, const Transform4& g) {
  const SimdFloat4 inverse = Conjugate(p.rotation);
  const SimdFloat4 reciprocal = ScaleReciprocal(p.scale);
  return {RotateVector(inverse, g.position - p.position) * reciprocal, QuaternionMultiply(inverse, g.rotation),
          reciprocal * g.scale};
}

// The rotation part of Relative, normalised so that rounding does not build up over repeated
// conversions.
SimdFloat4 LocalRotation(SimdFloat4 parentGlobal, SimdFloat4 global) {
  return NormalizeQuaternion(QuaternionMultiply(Conjugate(parentGlobal), global));
}

}  // namespace

// The destination's node, identifier and axes arrays must already have room for the source's
// counts, since just the counts and contents are written.
void CopySkeleton(const Skeleton* source, Skeleton* destination) {
  destination->nodeCount = source->nodeCount;
  // An empty skeleton skips the copies, because memcpy needs valid pointers even for zero bytes.
  if (source->nodeCount != 0) {
    std::memcpy(destination->Nodes(), source->Nodes(), source->nodeCount * sizeof(SkeletonNode));
    std::memcpy(destination->Identifiers(), source->Identifiers(), source->nodeCount * sizeof(uint32_t));
  }
  destination->axesCount = source->axesCount;
  for (uint32_t i = 0; i < source->axesCount; ++i) {
    const JointAxes& from = source->Axes()[i];
    JointAxes& to = destination->Axes()[i];
    to.preRotation = from.preRotation;
    to.postRotation = from.postRotation;
    to.sign = from.sign;
    to.limitMinimum = from.limitMinimum;
    to.limitMaximum = from.limitMaximum;
    to.length = from.length;
    to.kind = from.kind;
  }
}

// Copies as many transforms as both poses hold; any further ones in the destination keep their
// values.
void CopyPose(const SkeletonPose* source, SkeletonPose* destination) {
  const uint32_t count = source->count < destination->count ? source->count : destination->count;
  if (count != 0) std::memcpy(destination->Transforms(), source->Transforms(), count * sizeof(PoseTransform));
}

// Source transform i goes to destination node indices[i]: with indices {4, 2}, transform 0 lands
// in node 4 and transform 1 in node 2. Entries are used unchecked, so -1 is not allowed here, and
// of two equal entries the later one wins.
void ScatterPose(const SkeletonPose* source, SkeletonPose* destination, uint32_t count, const int32_t* indices) {
  for (uint32_t i = 0; i < count; ++i) destination->Transforms()[indices[i]] = source->Transforms()[i];
}

// Matches nodes by identifier, taking the first destination node that fits. Destination nodes
// without a counterpart keep their transforms, so the caller should fill the pose beforehand if it
// needs defaults. The cost is the product of the two node counts.
void CopyPoseByNodeId(const Skeleton* sourceSkeleton, const SkeletonPose* sourcePose, const Skeleton* destinationSkeleton,
                      SkeletonPose* destinationPose) {
  const uint32_t* sourceIds = sourceSkeleton->Identifiers();
  const uint32_t* destinationIds = destinationSkeleton->Identifiers();
  for (uint32_t i = 0; i < sourceSkeleton->nodeCount; ++i) {
    for (uint32_t j = 0; j < destinationSkeleton->nodeCount; ++j) {
      if (destinationIds[j] == sourceIds[i]) {
        destinationPose->Transforms()[j] = sourcePose->Transforms()[i];
        break;
      }
    }
  }
}

// The result needs one entry per target node. For 4 target nodes, the map {3, -1, 0} gives {2, -1,
// -1, 0}: entry 0 maps to node 3 and entry 2 to node 0. If two entries name the same node, the
// later one is kept.
void InvertNodeMap(int32_t* result, const int32_t* map, uint32_t mapCount, const Skeleton* target) {
  for (uint32_t k = 0; k < target->nodeCount; ++k) result[k] = -1;
  for (uint32_t i = 0; i < mapCount; ++i) {
    if (map[i] != -1) result[map[i]] = static_cast<int32_t>(i);
  }
}

// Compares addresses, not the records behind them, and answers the first match or -1.
int32_t BlobPointerArray::IndexOf(const BlobPointerArray* array, const void* pointer) {
  const auto* pointers = array->pointers.Get<const void* const>();
  for (uint32_t i = 0; i < array->count; ++i) {
    if (pointers[i] == pointer) return static_cast<int32_t>(i);
  }
  return -1;
}

PoseTransform ComposeTransforms(const PoseTransform& parent, const PoseTransform& child) {
  PoseTransform result;
  StoreTransform(result, Compose(LoadTransform(parent), LoadTransform(child)));
  return result;
}

PoseTransform InverseTransform(const PoseTransform& transform) {
  PoseTransform result;
  StoreTransform(result, Inverse(LoadTransform(transform)));
  return result;
}

// Lanes whose magnitude is below the epsilon are replaced by 1 before the division, so a collapsed
// axis passes values through instead of producing infinities. A scale of (2, 0, -4) gives about
// (0.5, 1, -0.25); the sign survives.
SimdFloat4 ScaleReciprocal(SimdFloat4 scale) {
  const SimdFloat4 tiny = Less4(Abs4(scale), Splat(kScaleEpsilon));
  return ReciprocalTwiceRefined(Select(tiny, Splat(1.0f), scale));
}

PoseTransform RelativeTransform(const PoseTransform& parent, const PoseTransform& global) {
  PoseTransform result;
  StoreTransform(result, Relative(LoadTransform(parent), LoadTransform(global)));
  return result;
}

// Reads each local transform before writing the global one of the same index, so both arguments
// may be the same pose.
void PoseLocalToGlobal(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global) {
  const uint32_t count = skeleton->nodeCount;
  if (count == 0) return;
  const SkeletonNode* nodes = skeleton->Nodes();
  const PoseTransform* l = local->Transforms();
  PoseTransform* g = global->Transforms();
  g[0] = l[0];
  for (uint32_t i = 1; i < count; ++i) StoreTransform(g[i], Compose(LoadTransform(g[nodes[i].parent]), LoadTransform(l[i])));
}

// Here the poses must be separate buffers: the pass runs from parents to children, and in one
// buffer a node at depth two would read a parent that had already become local.
void PoseGlobalToLocal(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local) {
  const uint32_t count = skeleton->nodeCount;
  if (count == 0) return;
  const SkeletonNode* nodes = skeleton->Nodes();
  const PoseTransform* g = global->Transforms();
  PoseTransform* l = local->Transforms();
  for (uint32_t i = 1; i < count; ++i) StoreTransform(l[i], Relative(LoadTransform(g[nodes[i].parent]), LoadTransform(g[i])));
  l[0] = g[0];
}

// Recurses towards the root first, then composes on the way back, so each parent is ready before
// its child. At stop the recursion ends and the global transform of stop's parent is taken as it
// stands, so it must be up to date. In a chain 0-1-2-3 with node 3 and stop 2, nodes 2 and 3 are
// rebuilt from the existing global of node 1. A stop that is not on the path makes the walk reach
// the root.
void LocalToGlobalUpTo(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t node,
                       int32_t stop) {
  const int32_t parent = ParentOf(skeleton, node);
  PoseTransform* g = global->Transforms();
  if (parent == -1) {
    g[node] = local->Transforms()[node];
    return;
  }
  if (node != stop) LocalToGlobalUpTo(skeleton, local, global, parent, stop);
  StoreTransform(g[node], Compose(LoadTransform(g[parent]), LoadTransform(local->Transforms()[node])));
}

// Converts node and its ancestors up to and including stop. Going from child to parent means a
// parent's global is read before its own slot is written, so one buffer can serve as both poses.
void GlobalToLocalChain(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local, int32_t node,
                        int32_t stop) {
  const PoseTransform* g = global->Transforms();
  PoseTransform* l = local->Transforms();
  for (;;) {
    const int32_t parent = ParentOf(skeleton, node);
    if (parent == -1) {
      l[node] = g[node];
      return;
    }
    StoreTransform(l[node], Relative(LoadTransform(g[parent]), LoadTransform(g[node])));
    if (node == stop) return;
    node = parent;
  }
}

// The rotation-only form of LocalToGlobalUpTo, with the same demand on stop's parent. Positions
// and scales in the global pose are left alone and may be stale afterwards.
void GlobalRotationUpTo(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t node,
                        int32_t stop) {
  const int32_t parent = ParentOf(skeleton, node);
  PoseTransform* g = global->Transforms();
  const PoseTransform* l = local->Transforms();
  if (parent == -1) {
    g[node].rotation = l[node].rotation;
    return;
  }
  if (node != stop) GlobalRotationUpTo(skeleton, local, global, parent, stop);
  Store(g[node].rotation, NormalizeQuaternion(QuaternionMultiply(Load(g[parent].rotation), Load(l[node].rotation))));
}

void PoseGlobalToLocalRotations(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local) {
  const uint32_t count = skeleton->nodeCount;
  if (count == 0) return;
  const PoseTransform* g = global->Transforms();
  PoseTransform* l = local->Transforms();
  // Descending order lets this work in place: the parent, at a lower index, is still global when
  // its child reads it. The unsigned counter stops at 1, so node 0 is handled after the loop and a
  // single-node skeleton skips it.
  for (uint32_t n = count - 1; n >= 1; --n) {
    Store(l[n].rotation, LocalRotation(Load(g[ParentOf(skeleton, static_cast<int32_t>(n))].rotation), Load(g[n].rotation)));
  }
  l[0].rotation = g[0].rotation;
}

void LocalRotationsFromGlobalChain(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local,
                                   int32_t node, int32_t stop) {
  const PoseTransform* g = global->Transforms();
  PoseTransform* l = local->Transforms();
  for (;;) {
    const int32_t parent = ParentOf(skeleton, node);
    if (parent == -1) {
      l[node].rotation = g[node].rotation;
      return;
    }
    Store(l[node].rotation, LocalRotation(Load(g[parent].rotation), Load(g[node].rotation)));
    if (node == stop) return;
    node = parent;
  }
}

// Walks from the node to the root, applying each ancestor's scale signs and then its rotation. The
// result is not normalised, and the node's own scale plays no part.
Vector4f GlobalRotationWithMirroring(const Skeleton* skeleton, const SkeletonPose* local, int32_t node) {
  const PoseTransform* l = local->Transforms();
  SimdFloat4 rotation = Load(l[node].rotation);
  for (int32_t c = ParentOf(skeleton, node); c != -1; c = ParentOf(skeleton, c)) {
    const SimdFloat4 s = Load(l[c].scale);
    // Lane x takes the sign of sz sy, y of sz sx, z of sy sx.
    const SimdFloat4 products = Swizzle<2, 2, 1, 3>(s) * Swizzle<1, 0, 0, 3>(s);
    // A mirrored axis reverses the sense of turns about the other two. A scale of (-1, 1, 1) gives
    // products (1, -1, -1), so y and z of the quaternion flip and x stays. With all three axes
    // negative the products are positive and nothing changes, and a zero scale never flips.
    const SimdFloat4 negative = And4(Less4(products, Zero4()), LaneMask(true, true, true, false));
    rotation = Xor4(rotation, And4(negative, SignMask4()));
    rotation = QuaternionMultiply(Load(l[c].rotation), rotation);
  }
  return ToVector(rotation);
}

// Handles as many entries as both arrays hold. The rotations must be unit quaternions, as the
// formula does not divide by their length.
void PoseToMatrices(const SkeletonPose* pose, PoseMatrixArray* matrices) {
  const uint32_t count = pose->count < matrices->count ? pose->count : matrices->count;
  const PoseTransform* t = pose->Transforms();
  PoseMatrix* m = matrices->Matrices();
  const SimdFloat4 two = Splat(2.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const SimdFloat4 q = Load(t[i].rotation);
    const SimdFloat4 s = Load(t[i].scale);
    // With q2 = 2q: column 0 = (1 - (yy + zz), xy + wz, xz - wy), column 1 = (xy - wz, 1 - (xx + zz),
    // yz + wx), column 2 = (xz + wy, yz - wx, 1 - (xx + yy)), each times 2 where products appear.
    const SimdFloat4 q2 = two * q;
    const SimdFloat4 xq2 = Swizzle<0, 0, 0, 0>(q) * q2;  // 2xx 2xy 2xz 2xw
    const SimdFloat4 yq2 = Swizzle<1, 1, 1, 1>(q) * q2;  // 2yx 2yy 2yz 2yw
    const SimdFloat4 zq2 = Swizzle<2, 2, 2, 2>(q) * q2;  // 2zx 2zy 2zz 2zw
    const float xx = LaneOf(xq2, 0), xy = LaneOf(xq2, 1), xz = LaneOf(xq2, 2), xw = LaneOf(xq2, 3);
    const float yy = LaneOf(yq2, 1), yz = LaneOf(yq2, 2), yw = LaneOf(yq2, 3);
    const float zz = LaneOf(zq2, 2), zw = LaneOf(zq2, 3);
    // Each column is scaled by its own axis, so the matrix scales first and rotates afterwards.
    // For a quarter turn about z, zz and zw are both 1, which makes column 0 (0, 1, 0) and column
    // 1 (-1, 0, 0) before scaling.
    const SimdFloat4 c0 = MakeFloat4(1 - (yy + zz), xy + zw, xz - yw, 0) * Swizzle<0, 0, 0, 0>(s);
    const SimdFloat4 c1 = MakeFloat4(xy - zw, 1 - (xx + zz), yz + xw, 0) * Swizzle<1, 1, 1, 1>(s);
    const SimdFloat4 c2 = MakeFloat4(xz + yw, yz - xw, 1 - (xx + yy), 0) * Swizzle<2, 2, 2, 2>(s);
    Store(m[i].columns[0], c0);
    Store(m[i].columns[1], c1);
    Store(m[i].columns[2], c2);
    // Lane w is forced to 1, whatever the fourth lane of the stored position holds.
    Store(m[i].columns[3], Select(LaneMask(true, true, true, false), Load(t[i].position), Splat(1.0f)));
  }
}

// Multiplies full matrices, so shear from non-uniform scales is kept, and results can differ from
// PoseLocalToGlobal followed by PoseToMatrices.
void MatricesLocalToGlobal(const Skeleton* skeleton, const PoseMatrixArray* local, PoseMatrixArray* global) {
  const uint32_t count = skeleton->nodeCount;
  if (count == 0) return;
  const SkeletonNode* nodes = skeleton->Nodes();
  const PoseMatrix* l = local->Matrices();
  PoseMatrix* g = global->Matrices();
  g[0] = l[0];
  for (uint32_t i = 1; i < count; ++i) {
    const PoseMatrix& p = g[nodes[i].parent];
    const SimdFloat4 p0 = Load(p.columns[0]), p1 = Load(p.columns[1]), p2 = Load(p.columns[2]), p3 = Load(p.columns[3]);
    for (int c = 0; c < 4; ++c) {
      const SimdFloat4 column = Load(l[i].columns[c]);
      SimdFloat4 r = p0 * Swizzle<0, 0, 0, 0>(column) + p1 * Swizzle<1, 1, 1, 1>(column) + p2 * Swizzle<2, 2, 2, 2>(column);
      // The first three columns are directions and take no translation; the last is a point, so
      // the parent's position is added.
      if (c == 3) r = r + p3;
      Store(g[i].columns[c], r);
    }
  }
}

// Reorders the first three lanes: order 4 turns (1, 2, 3, w) into (2, 3, 1, 2). Orders 1 to 5
// overwrite the fourth lane with a copy of the new first one, while any other order returns the
// vector unchanged.
SimdFloat4 SwizzleByRotationOrder(SimdFloat4 vector, int32_t order) {
  switch (order) {
    case 1:
      return Swizzle<0, 2, 1, 0>(vector);
    case 2:
      return Swizzle<2, 0, 1, 2>(vector);
    case 3:
      return Swizzle<1, 0, 2, 1>(vector);
    case 4:
      return Swizzle<1, 2, 0, 1>(vector);
    case 5:
      return Swizzle<2, 1, 0, 2>(vector);
    default:
      return vector;
  }
}

// Maps the range from minimum to maximum onto -1 to 1, with each side of zero scaled separately.
// With limits -0.5 and 2, a value of -0.25 becomes -0.5 and 1 becomes 0.5. Nothing is clamped, so
// 3 becomes 1.5. A zero limit gives 0 on its side, since the selection drops the lane that divided
// by it.
SimdFloat4 NormaliseByLimits(SimdFloat4 value, const JointLimits& limits) {
  const SimdFloat4 minimum = Load(limits.minimum);
  const SimdFloat4 maximum = Load(limits.maximum);
  const SimdFloat4 zero = Zero4();
  // Below 0: / |minimum| for a negative minimum, kept for a positive one, 0 for 0.
  const SimdFloat4 below = Select(Less4(minimum, zero), value * Reciprocal(Abs4(minimum)),
                                  Select(Greater4(minimum, zero), value, zero));
  const SimdFloat4 above = Select(Greater4(maximum, zero), value * Reciprocal(maximum),
                                  Select(Less4(maximum, zero), value, zero));
  return Select(Less4(value, zero), below, above);
}

// Reverses NormaliseByLimits: with limits -0.5 and 2, -0.5 returns to -0.25. A side whose limit is
// zero gives 0, so a value lost there does not come back.
SimdFloat4 ScaleByLimits(const JointLimits& limits, SimdFloat4 value) {
  const SimdFloat4 minimum = Load(limits.minimum);
  const SimdFloat4 maximum = Load(limits.maximum);
  const SimdFloat4 zero = Zero4();
  const SimdFloat4 below =
      Select(Less4(minimum, zero), value * Abs4(minimum), Select(Greater4(minimum, zero), value, zero));
  const SimdFloat4 above = Select(Greater4(maximum, zero), value * maximum, Select(Less4(maximum, zero), value, zero));
  return Select(Less4(value, zero), below, above);
}

// Takes a local rotation into the joint's own frame; FromJointSpace undoes it by swapping which of
// the two axis rotations is conjugated. Both rely on pre- and post-rotations of unit length.
SimdFloat4 ToJointSpace(SimdFloat4 rotation, const JointAxes& axes) {
  return NormalizeQuaternion(
      QuaternionMultiply(QuaternionMultiply(Conjugate(Load(axes.preRotation)), rotation), Load(axes.postRotation)));
}

SimdFloat4 FromJointSpace(SimdFloat4 rotation, const JointAxes& axes) {
  return NormalizeQuaternion(
      QuaternionMultiply(QuaternionMultiply(Load(axes.preRotation), rotation), Conjugate(Load(axes.postRotation))));
}

// The fourth lane comes out as 0, whatever went in.
SimdFloat4 AtanPerLane(SimdFloat4 vector) {
  const SimdFloat4 atans = MakeFloat4(std::atan(LaneOf(vector, 0)), std::atan(LaneOf(vector, 1)), std::atan(LaneOf(vector, 2)), 0);
  return atans * Splat(kAtanLaneFactor);
}

SimdFloat4 TanPerLane(SimdFloat4 vector) {
  SimdFloat4 x = vector * Splat(kTanLaneFactor);
  // Whole periods (half turns) off, then inside the poles.
  const SimdFloat4 periods = {_mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x.v, _mm_set1_ps(1.0f / kHalfTurn))))};
  // The conversion to integers rounds to nearest under the default rounding mode, leaving at most
  // a quarter turn either way: 0.9 half turns becomes -0.1, which has the same tangent. The clamp
  // that follows keeps the cosine away from zero at the poles.
  x = x - periods * Splat(kHalfTurn);
  x = Max4(Min4(x, Splat(kTanClamp)), Splat(-kTanClamp));
  SimdFloat4 sine;
  SimdFloat4 cosine;
  SinCos4(x, &sine, &cosine);
  return sine * Reciprocal(cosine);
}

// The angle between sides a and b, opposite side c, by the law of cosines. Sides 3, 4 and 5 give a
// cosine of 0 and so a quarter turn.
SimdFloat4 TriangleAngle(SimdFloat4 a, SimdFloat4 b, SimdFloat4 c) {
  SimdFloat4 cosine = (a * a + b * b - c * c) * Reciprocal(a * b) * Splat(1.0f / kTriangleDivisor);
  // Lengths that cannot close a triangle push the cosine out of range: a c that is too long ends
  // near a half turn, one that is too short at 0.
  cosine = Max4(Min4(cosine, Splat(1.0f)), Splat(kTriangleCosMinimum));
  const SimdFloat4 sine = Sqrt4(Max4(Splat(1.0f) - cosine * cosine, Zero4()));
  // atan(sine / |cosine|) in [0, quarter turn], mirrored about the quarter turn for cos < 0.
  const SimdFloat4 angle = Atan2Polynomial(sine, Abs4(cosine));
  return Select(Less4(cosine, Zero4()), Splat(kHalfTurn) - angle, angle);
}

// The axes are the columns of a rotation matrix and must be orthonormal and right-handed.
SimdFloat4 QuaternionFromAxes(SimdFloat4 xAxis, SimdFloat4 yAxis, SimdFloat4 zAxis) {
  const float m00 = LaneOf(xAxis, 0), m10 = LaneOf(xAxis, 1), m20 = LaneOf(xAxis, 2);
  const float m01 = LaneOf(yAxis, 0), m11 = LaneOf(yAxis, 1), m21 = LaneOf(yAxis, 2);
  const float m02 = LaneOf(zAxis, 0), m12 = LaneOf(zAxis, 1), m22 = LaneOf(zAxis, 2);
  const float trace = m00 + m11 + m22;
  SimdFloat4 q;
  // The branch goes by the largest of the trace and the diagonal, which keeps the square root and
  // the divisor well away from zero. The identity has trace 3, so s is 0.25 and w is 1. A half
  // turn about x has trace -1 and m00 = 1, so the next branch gives s = 4 and x = 1.
  if (trace > m00 && trace > m11 && trace > m22) {
    const float s = 0.5f / std::sqrt(trace + 1.0f);
    q = MakeFloat4((m21 - m12) * s, (m02 - m20) * s, (m10 - m01) * s, 0.25f / s);
  } else if (m00 >= m11 && m00 >= m22) {
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    q = MakeFloat4(0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s);
  } else if (m11 >= m22) {
    const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
    q = MakeFloat4((m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s);
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    q = MakeFloat4((m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s);
  }
  return NormalizeQuaternion(q);
}

// Turns rotationB by the smallest amount that makes its bone axis, x after the post-rotation,
// point the same way as rotationA's. Both rotations must be in the same space, because the
// correction is applied from the left. Nodes without joint axes are left as they are.
void AlignBoneAxis(const Skeleton* skeleton, const Vector4f& rotationA, Vector4f& rotationB, int32_t node) {
  const int32_t axesIndex = skeleton->Nodes()[node].axesIndex;
  if (axesIndex < 0) return;
  const SimdFloat4 post = Load(skeleton->Axes()[axesIndex].postRotation);
  const SimdFloat4 xAxis = MakeFloat4(1, 0, 0, 0);
  const SimdFloat4 a = RotateVector(QuaternionMultiply(Load(rotationA), post), xAxis);
  const SimdFloat4 b = RotateVector(QuaternionMultiply(Load(rotationB), post), xAxis);
  // The shortest arc from b to a.
  const SimdFloat4 axis = Cross3(b, a);
  // Cross product and |a||b| + dot form an unnormalised half-angle quaternion. For unit vectors at
  // a right angle both parts are 1, and normalising gives 0.707 each, a quarter turn; equal
  // vectors give the identity.
  const float w = FirstLane(Sqrt4(Dot3(a, a) * Dot3(b, b))) + FirstLane(Dot3(a, b));
  const SimdFloat4 r = NormalizeQuaternion(Select(LaneMask(true, true, true, false), axis, Splat(w)));
  Store(rotationB, NormalizeQuaternion(QuaternionMultiply(r, Load(rotationB))));
}

void AlignBoneAxisOfNode(const Skeleton* skeleton, const SkeletonPose* poseA, SkeletonPose* poseB, int32_t node) {
  AlignBoneAxis(skeleton, poseA->Transforms()[node].rotation, poseB->Transforms()[node].rotation, node);
}

void SetNodeRotationFromValues(const Skeleton* skeleton, SkeletonPose* pose, SimdFloat4 values, int32_t node) {
  const int32_t axesIndex = skeleton->Nodes()[node].axesIndex;
  SimdFloat4 rotation;
  if (axesIndex >= 0) {
    rotation = JointAxes::ValuesToRotation(values, skeleton->Axes()[axesIndex]);
  } else {
    // Without joint axes the values are tangents of half angles: (0, 0, 1) becomes (0, 0, 0.707,
    // 0.707), a quarter turn about z. GetNodeValues divides by w to read them back.
    rotation = NormalizeQuaternion(Select(LaneMask(true, true, true, false), values, Splat(1.0f)));
  }
  Store(pose->Transforms()[node].rotation, rotation);
}

SimdFloat4 GetNodeValues(const Skeleton* skeleton, const SkeletonPose* pose, int32_t node) {
  const int32_t axesIndex = skeleton->Nodes()[node].axesIndex;
  const SimdFloat4 rotation = Load(pose->Transforms()[node].rotation);
  if (axesIndex >= 0) return JointAxes::RotationToValues(rotation, skeleton->Axes()[axesIndex]);
  const float w = LaneOf(rotation, 3);
  // Near a half turn w approaches zero, and the substitute divisor keeps the values finite.
  const float divisor = std::fabs(w) < kSmallW ? kSmallW : w;
  return rotation * Splat(1.0f / divisor);
}

// workPose must hold global transforms, as positions are subtracted directly and the parent's
// rotation is divided out below. Answers the axes index it filled, or -1 when the node has no
// joint axes.
int32_t SetUpJointAxes(Skeleton* skeleton, const SkeletonPose* workPose, const DefaultJointRecord& record,
                       int32_t node, int32_t neighbour, bool sideFlag, float directionFactor) {
  const int32_t axesIndex = skeleton->Nodes()[node].axesIndex;
  if (axesIndex == -1) return -1;
  JointAxes& joint = skeleton->Axes()[axesIndex];
  const SimdFloat4 degrees = Splat(kDegreesToRadians);
  Store(joint.limitMinimum, MakeFloat4(record.limitMinimum[0], record.limitMinimum[1], record.limitMinimum[2], 0) * degrees);
  Store(joint.limitMaximum, MakeFloat4(record.limitMaximum[0], record.limitMaximum[1], record.limitMaximum[2], 0) * degrees);
  const SimdFloat4 side = Load(sideFlag ? kSideSignSecond : kSideSignFirst);
  Store(joint.sign, MakeFloat4(record.sign[0], record.sign[1], record.sign[2], 0) * side);
  // Mirrors just x, y and z of the record's quaternion for the chosen side; w is multiplied by 1.
  const SimdFloat4 sideQuaternion = Select(LaneMask(true, true, true, false), side, Splat(1.0f));
  const SimdFloat4 f =
      MakeFloat4(record.quaternion[0], record.quaternion[1], record.quaternion[2], record.quaternion[3]) * sideQuaternion;
  joint.kind = static_cast<uint32_t>(record.kind);
  joint.length = kDefaultJointLength;

  SimdFloat4 x = Load(kDefaultFrameX);
  SimdFloat4 y = Load(kDefaultFrameY);
  SimdFloat4 z = Load(kDefaultFrameZ);
  const SimdFloat4 b = MakeFloat4(record.axis[0], record.axis[1], record.axis[2], 0);
  const PoseTransform* work = workPose->Transforms();
  if (neighbour >= 0) {
    // A negative factor makes the x axis point away from the neighbour.
    const SimdFloat4 v = (Load(work[neighbour].position) - Load(work[node].position)) * Splat(directionFactor);
    const SimdFloat4 masked = And4(v, LaneMask(true, true, true, false));
    const float length = FirstLane(Sqrt4(Dot3(masked, masked)));
    const SimdFloat4 bv = Cross3(b, masked);
    const float bvLength = FirstLane(Sqrt4(Dot3(bv, bv)));
    // Both tests must pass: the first rejects nodes that nearly coincide, the second a record axis
    // almost parallel to the bone, for which no perpendicular exists. Otherwise the default frame
    // and length stay. With the axis (0,0,1) and a bone vector (0,2,0), x is (0,1,0), y is
    // (-1,0,0), z is (0,0,1) and the length is 2.
    if (length > kDirectionThreshold && bvLength > kDirectionThreshold) {
      x = masked * Splat(1.0f / length);
      y = bv * Splat(1.0f / bvLength);
      z = Cross3(x, y);
      joint.length = length;
    }
  }
  if (record.axisSelector != 0) {
    const int32_t selector = record.axisSelector;
    // Selectors -2 to 3 index the table from 0 to 5, and others take the default axis. This
    // replaces the frame but not the length measured above, and a selected axis parallel to the
    // record's keeps the earlier frame.
    const SimdFloat4 h =
        Load(selector >= -2 && selector <= 3 ? kSelectableAxes[selector + 2] : kDefaultSelectedAxis);
    const SimdFloat4 bh = Cross3(b, h);
    const float bhLength = FirstLane(Sqrt4(Dot3(bh, bh)));
    if (bhLength > kDirectionThreshold) {
      x = h;
      y = bh * Splat(1.0f / bhLength);
      z = Cross3(x, y);
    }
  }
  const SimdFloat4 g = QuaternionFromAxes(x, y, z);
  // With this and the pre-rotation below, the work pose's own local rotation becomes the conjugate
  // of f in joint space, so an identity f makes the work pose the joint's zero position.
  Store(joint.postRotation, NormalizeQuaternion(QuaternionMultiply(Conjugate(Load(work[node].rotation)), g)));
  const int32_t parent = skeleton->Nodes()[node].parent;
  // A root has no parent rotation to divide out, so the identity takes its place.
  const SimdFloat4 p = parent >= 0 ? Load(work[parent].rotation) : MakeFloat4(0, 0, 0, 1);
  Store(joint.preRotation, NormalizeQuaternion(QuaternionMultiply(QuaternionMultiply(Conjugate(p), g), f)));
  joint.length = std::fabs(directionFactor) * joint.length;
  return axesIndex;
}
