// Operations over skeletons and poses of the rig description: copies and node maps, conversions
// between local (parent-relative) and global poses for a node, a chain or the whole skeleton, pose
// matrices, and the four-lane routines of joint axes (limits, joint space, lane swizzles, per-lane
// tangents, triangle angles, quaternions from axes, bone-axis alignment, joint set-up).
// Whole-skeleton operations rely on node 0 being the only root and every parent index being below
// its node (the validator checks loaded descriptions); they check nothing themselves.
#pragma once

#include <cstdint>

#include "animation/rig/rig_description.h"
#include "animation/values/simd_float4.h"

// Copies and maps.
// Node entries, identifiers and joint axes into a destination of the same capacity.
// entry point for callers outside the engine that copy a skeleton: nothing in game calls it.
void CopySkeleton(const Skeleton* source, Skeleton* destination);
// The first min(source count, destination count) transforms.
void CopyPose(const SkeletonPose* source, SkeletonPose* destination);
// destination[indices[i]] = source[i] for i below count.
void ScatterPose(const SkeletonPose* source, SkeletonPose* destination, uint32_t count, const int32_t* indices);
// Each source node's transform to the first destination node of the same identifier.
void CopyPoseByNodeId(const Skeleton* sourceSkeleton, const SkeletonPose* sourcePose, const Skeleton* destinationSkeleton,
                      SkeletonPose* destinationPose);
// result[k] = -1 for every target node, then result[map[i]] = i for each entry that is not -1 (a
// later entry wins).
// entry point for callers outside the engine that invert a node map: nothing in game calls it.
void InvertNodeMap(int32_t* result, const int32_t* map, uint32_t mapCount, const Skeleton* target);

// {count, a word, offset to count pointers}.
struct BlobPointerArray {
  uint32_t count;
  uint32_t word;
  RelativeOffset pointers;

  // The position of pointer in the array, -1 when absent.
  static int32_t IndexOf(const BlobPointerArray* array, const void* pointer);
};

// Transforms.
// The global transform of a child-local transform under a global parent, and its inverse.
PoseTransform ComposeTransforms(const PoseTransform& parent, const PoseTransform& child);
PoseTransform RelativeTransform(const PoseTransform& parent, const PoseTransform& global);
// The transform that undoes one: conjugate rotation, reciprocal scale, the position taken back.
PoseTransform InverseTransform(const PoseTransform& transform);
// The lane-wise reciprocal of a scale: a lane below the scale epsilon counts as 1; the estimate is
// refined by two Newton steps and kept in lanes where the refinement is NaN.
SimdFloat4 ScaleReciprocal(SimdFloat4 scale);

void PoseLocalToGlobal(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global);
void PoseGlobalToLocal(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local);
// The globals of node and its ancestors up to stop (whose parent's global must be valid).
void LocalToGlobalUpTo(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t node,
                       int32_t stop);
// The locals of node and its ancestors up to stop.
void GlobalToLocalChain(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local, int32_t node,
                        int32_t stop);
// Rotation-only variants: positions and scales are left alone.
void GlobalRotationUpTo(const Skeleton* skeleton, const SkeletonPose* local, SkeletonPose* global, int32_t node,
                        int32_t stop);
void PoseGlobalToLocalRotations(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local);
void LocalRotationsFromGlobalChain(const Skeleton* skeleton, const SkeletonPose* global, SkeletonPose* local,
                                   int32_t node, int32_t stop);
// The global rotation of node from the local pose, each ancestor's negative scale mirroring it.
Vector4f GlobalRotationWithMirroring(const Skeleton* skeleton, const SkeletonPose* local, int32_t node);

// Matrices (column-major, the position in the fourth column).
void PoseToMatrices(const SkeletonPose* pose, PoseMatrixArray* matrices);
void MatricesLocalToGlobal(const Skeleton* skeleton, const PoseMatrixArray* local, PoseMatrixArray* global);

// Joint-axes routines.
struct JointLimits {
  Vector4f minimum;
  Vector4f maximum;
};
// Lanes by rotation order: 1 (0,2,1,0), 2 (2,0,1,2), 3 (1,0,2,1), 4 (1,2,0,1), 5 (2,1,0,2); any other
// order leaves the vector.
SimdFloat4 SwizzleByRotationOrder(SimdFloat4 vector, int32_t order);
// Angles to values of -1 to 1 across the limits, and back.
SimdFloat4 NormaliseByLimits(SimdFloat4 value, const JointLimits& limits);
SimdFloat4 ScaleByLimits(const JointLimits& limits, SimdFloat4 value);
SimdFloat4 ToJointSpace(SimdFloat4 rotation, const JointAxes& axes);
SimdFloat4 FromJointSpace(SimdFloat4 rotation, const JointAxes& axes);
// (atan x, atan y, atan z, 0) times the lane factor 2: angles from half-angle tangents.
SimdFloat4 AtanPerLane(SimdFloat4 vector);
// The inverse: per lane tan(v / 2), reduced by whole periods and clamped inside the poles.
SimdFloat4 TanPerLane(SimdFloat4 vector);
// Per lane the angle opposite side c of a triangle with sides a, b, c.
SimdFloat4 TriangleAngle(SimdFloat4 a, SimdFloat4 b, SimdFloat4 c);
// The unit quaternion of the rotation whose matrix has the three axes as columns.
SimdFloat4 QuaternionFromAxes(SimdFloat4 xAxis, SimdFloat4 yAxis, SimdFloat4 zAxis);
// Turns rotationB so that its bone direction (the node's x axis after the post-rotation) matches
// rotationA's, keeping B's twist. A node without joint axes is left alone.
void AlignBoneAxis(const Skeleton* skeleton, const Vector4f& rotationA, Vector4f& rotationB, int32_t node);
void AlignBoneAxisOfNode(const Skeleton* skeleton, const SkeletonPose* poseA, SkeletonPose* poseB, int32_t node);

// The defaults of one human joint, as the humanoid tables hold them.
struct DefaultJointRecord {
  float quaternion[4];
  float axis[3];
  float limitMinimum[3];  // degrees
  float limitMaximum[3];  // degrees
  float sign[3];
  int32_t kind;
  int32_t axisSelector;  // -2 to 3, 0 for none
};

// Node-level joint routines.
void SetNodeRotationFromValues(const Skeleton* skeleton, SkeletonPose* pose, SimdFloat4 values, int32_t node);
SimdFloat4 GetNodeValues(const Skeleton* skeleton, const SkeletonPose* pose, int32_t node);
// Writes the node's joint axes from the default record and the work pose (global transforms);
// -1 (nothing written) when the node has none, else its joint-axes index.
int32_t SetUpJointAxes(Skeleton* skeleton, const SkeletonPose* workPose, const DefaultJointRecord& record,
                       int32_t node, int32_t neighbour, bool sideFlag, float directionFactor);
