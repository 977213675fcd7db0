// The rig description blob: the relocatable records that describe a character's main skeleton and
// its poses, an optional human description (which skeleton nodes play which human bones, with
// per-bone tables and settings), a root chain skeleton and maps between the skeletons' nodes. The
// layouts are the stored in-memory form (4-byte self-relative offsets) and must not change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/rig/pose_transform.h"
#include "serialization/archives/blob_allocator.h"
#include "serialization/archives/relative_offset.h"

// A count and the relative offset of its first element (0 when the count is 0).
template <class T>
struct BlobArray {
  uint32_t count;
  RelativeOffset data;

  T* Elements() const { return data.template Get<T>(); }
};
static_assert(sizeof(BlobArray<int32_t>) == 8);

struct SkeletonNode {
  int32_t parent;      // -1 for a root
  int32_t axesIndex;   // -1 when the node has no joint axes
};
static_assert(sizeof(SkeletonNode) == 8);

struct alignas(16) JointAxes {
  Vector4f preRotation;
  Vector4f postRotation;
  Vector4f sign;
  Vector4f limitMinimum;
  Vector4f limitMaximum;
  float length;
  uint32_t kind;
  uint8_t padding[8];

  // A joint's local rotation to its values (-1 to 1 across its limits) for the axes kind, and
  // back (rotation_decomposition.cpp).
  static SimdFloat4 RotationToValues(SimdFloat4 rotation, const JointAxes& axes);
  static SimdFloat4 ValuesToRotation(SimdFloat4 values, const JointAxes& axes);
};
static_assert(sizeof(JointAxes) == 96);
static_assert(offsetof(JointAxes, limitMaximum) == 64 && offsetof(JointAxes, length) == 80 &&
              offsetof(JointAxes, kind) == 84);

struct Skeleton {
  uint32_t nodeCount;
  RelativeOffset nodes;        // nodeCount SkeletonNode
  RelativeOffset identifiers;  // nodeCount u32 name hashes
  uint32_t axesCount;
  RelativeOffset axes;  // axesCount JointAxes

  SkeletonNode* Nodes() const { return nodes.Get<SkeletonNode>(); }
  uint32_t* Identifiers() const { return identifiers.Get<uint32_t>(); }
  JointAxes* Axes() const { return axes.Get<JointAxes>(); }
};
static_assert(sizeof(Skeleton) == 20);
static_assert(offsetof(Skeleton, nodes) == 4 && offsetof(Skeleton, identifiers) == 8 &&
              offsetof(Skeleton, axesCount) == 12 && offsetof(Skeleton, axes) == 16);

struct SkeletonPose {
  uint32_t count;
  RelativeOffset transforms;

  PoseTransform* Transforms() const { return transforms.Get<PoseTransform>(); }
};
static_assert(sizeof(SkeletonPose) == 8);

// A 4x4 column-major matrix (the fourth column holds the position).
struct alignas(16) PoseMatrix {
  Vector4f columns[4];
};
static_assert(sizeof(PoseMatrix) == 64);

struct PoseMatrixArray {
  uint32_t count;
  RelativeOffset matrices;

  PoseMatrix* Matrices() const { return matrices.Get<PoseMatrix>(); }
};
static_assert(sizeof(PoseMatrixArray) == 8);

constexpr int kHandBoneCount = 15;
constexpr int kBodyBoneCount = 24;

struct HandDescription {
  int32_t nodes[kHandBoneCount];  // hand bone -> human-skeleton node, -1 when unmapped
};
static_assert(sizeof(HandDescription) == 60);

struct alignas(16) HumanIndexedTransform {
  PoseTransform transform;
  uint32_t first;
  uint32_t second;
  uint8_t padding[8];
};
static_assert(sizeof(HumanIndexedTransform) == 64 && offsetof(HumanIndexedTransform, second) == 52);

struct alignas(16) HumanWeightedTransform {
  PoseTransform transform;
  uint32_t indices[4];
  float weights[4];
};
static_assert(sizeof(HumanWeightedTransform) == 80 && offsetof(HumanWeightedTransform, weights) == 64);

struct alignas(16) HumanoidDescription {
  PoseTransform rootTransform;
  RelativeOffset skeleton;      // Skeleton
  RelativeOffset skeletonPose;  // SkeletonPose of the human skeleton
  RelativeOffset firstHand;     // HandDescription
  RelativeOffset secondHand;    // HandDescription
  BlobArray<HumanIndexedTransform> indexedTransforms;
  BlobArray<HumanWeightedTransform> weightedTransforms;
  int32_t boneNodes[kBodyBoneCount];  // human bone -> human-skeleton node
  float boneWeights[kBodyBoneCount];
  int32_t boneIndices[kBodyBoneCount];  // a second per-bone index
  float rootHeight;                     // setting 1
  float twistFactors[4];                // settings 2 to 5
  float settings67[2];                  // settings 6 and 7
  float feetSpacing;                    // setting 8
  uint8_t hasFirstHand;
  uint8_t hasSecondHand;
  uint8_t flag;
  uint8_t padding[13];

  Skeleton* GetSkeleton() const { return skeleton.Get<Skeleton>(); }
  SkeletonPose* GetSkeletonPose() const { return skeletonPose.Get<SkeletonPose>(); }
  HandDescription* FirstHand() const { return firstHand.Get<HandDescription>(); }
  HandDescription* SecondHand() const { return secondHand.Get<HandDescription>(); }

  // The defaults of a new record: identity root, no tables, every bone unmapped, the default bone
  // weights divided by their sum.
  static void InitDefaults(HumanoidDescription* description);
  // A new record over the human skeleton and pose (either may be null) with indexedCount and
  // weightedCount default transform elements; null (reported) when memory runs out, nothing kept
  // (humanoid_description_setup.cpp).
  static HumanoidDescription* Build(Skeleton* humanSkeleton, SkeletonPose* humanPose, uint32_t indexedCount,
                                    uint32_t weightedCount, BlobAllocator& allocator);
  // The joint axes of a human body bone's node, or the default joint axes when the bone, its node
  // or its axes index is unmapped or out of range.
  static JointAxes GetBoneJoint(const HumanoidDescription* description, int32_t humanBone);
};
static_assert(sizeof(HumanoidDescription) == 416);
static_assert(offsetof(HumanoidDescription, skeleton) == 48 && offsetof(HumanoidDescription, secondHand) == 60 &&
              offsetof(HumanoidDescription, indexedTransforms) == 64 &&
              offsetof(HumanoidDescription, weightedTransforms) == 72 &&
              offsetof(HumanoidDescription, boneNodes) == 80 && offsetof(HumanoidDescription, boneWeights) == 176 &&
              offsetof(HumanoidDescription, boneIndices) == 272 && offsetof(HumanoidDescription, rootHeight) == 368 &&
              offsetof(HumanoidDescription, twistFactors) == 372 && offsetof(HumanoidDescription, settings67) == 388 &&
              offsetof(HumanoidDescription, feetSpacing) == 396 && offsetof(HumanoidDescription, hasFirstHand) == 400 &&
              offsetof(HumanoidDescription, flag) == 402);

struct alignas(16) RigDescription {
  RelativeOffset skeleton;       // main Skeleton
  RelativeOffset referencePose;  // SkeletonPose
  RelativeOffset scenePose;      // SkeletonPose
  BlobArray<uint32_t> nameHashes;
  RelativeOffset human;                   // HumanoidDescription
  BlobArray<int32_t> humanToMainNodes;    // per human-skeleton node
  BlobArray<int32_t> mainToHumanNodes;    // per main-skeleton node
  int32_t rootNodeIndex;
  uint8_t padding[4];
  PoseTransform rootTransform;
  RelativeOffset rootChainSkeleton;
  RelativeOffset rootChainPose;
  BlobArray<int32_t> rootChainToMainNodes;  // per root-chain node

  Skeleton* GetSkeleton() const { return skeleton.Get<Skeleton>(); }
  SkeletonPose* GetReferencePose() const { return referencePose.Get<SkeletonPose>(); }
  SkeletonPose* GetScenePose() const { return scenePose.Get<SkeletonPose>(); }
  HumanoidDescription* GetHuman() const { return human.Get<HumanoidDescription>(); }
  Skeleton* GetRootChainSkeleton() const { return rootChainSkeleton.Get<Skeleton>(); }
  SkeletonPose* GetRootChainPose() const { return rootChainPose.Get<SkeletonPose>(); }

  // A new record: every offset and count 0, no root node, the identity root transform.
  static void Init(RigDescription* description);
  static RigDescription* Build(Skeleton* skeleton, SkeletonPose* referencePose, SkeletonPose* scenePose,
                               HumanoidDescription* human, Skeleton* rootChainSkeleton, int32_t rootNodeIndex,
                               const PoseTransform* rootTransform, BlobAllocator& allocator);
  // Frees the three node maps and the record only: the skeletons, poses and human description it
  // references stay with whoever holds them. Null does nothing.
  static void ReleaseNodeMaps(RigDescription* rig, BlobAllocator& allocator);
};
static_assert(sizeof(RigDescription) == 112);
static_assert(offsetof(RigDescription, nameHashes) == 12 && offsetof(RigDescription, human) == 20 &&
              offsetof(RigDescription, humanToMainNodes) == 24 && offsetof(RigDescription, mainToHumanNodes) == 32 &&
              offsetof(RigDescription, rootNodeIndex) == 40 && offsetof(RigDescription, rootTransform) == 48 &&
              offsetof(RigDescription, rootChainSkeleton) == 96 && offsetof(RigDescription, rootChainPose) == 100 &&
              offsetof(RigDescription, rootChainToMainNodes) == 104);

// Default records, each through the allocator; null (reported) when memory runs out.
JointAxes DefaultJointAxes();
HumanoidDescription DefaultHumanoidDescription();
HandDescription DefaultHandDescription();
HumanoidDescription* NewHumanoidDescription(BlobAllocator& allocator);
HandDescription* NewHandDescription(BlobAllocator& allocator);
SkeletonPose* NewSkeletonPose(uint32_t count, BlobAllocator& allocator);
// A skeleton of nodeCount nodes {-1, -1}, zero identifiers and axesCount default joint axes.
Skeleton* NewSkeleton(uint32_t nodeCount, uint32_t axesCount, BlobAllocator& allocator);
// A matrix array with the count of the first word of source (a skeleton or a pose), every matrix the
// identity.
PoseMatrixArray* NewPoseMatrixArray(const void* source, BlobAllocator& allocator);
namespace BlobBuilder {
// A rig description record from the allocator with the given alignment (at least its own), set up
// by RigDescription::Init; null when the allocator has no room.
RigDescription* NewRigDescription(BlobAllocator& allocator, size_t alignment);
// A pose with the count of the first word of source (a skeleton or a pose), every transform identity.
SkeletonPose* NewPoseArray(const void* source, BlobAllocator& allocator);
}  // namespace BlobBuilder
void CopyMatrix(PoseMatrix* destination, const PoseMatrix* source);
void FillMatrices(PoseMatrix* begin, PoseMatrix* end, const PoseMatrix& value);

// Releases the records, null-tolerant. A description frees everything below it.
void FreeSkeleton(Skeleton* skeleton, BlobAllocator& allocator);
void FreeSkeletonPose(SkeletonPose* pose, BlobAllocator& allocator);
void FreeHumanoidDescription(HumanoidDescription* human, BlobAllocator& allocator);
// entry point for tests that free the rig descriptions they build; game's skeleton assets release theirs with their
// whole blob allocator.
void FreeRigDescription(RigDescription* description, BlobAllocator& allocator);

// result[i] = the first node of b whose identifier equals a's identifier i, or -1.
void MapNodesById(int32_t* result, const Skeleton* a, const Skeleton* b);
// Points array at count new elements of T (alignment), value-filled; false (reported) when memory runs
// out; count 0 leaves it empty.
template <class T>
bool AllocateBlobElements(uint32_t& countField, RelativeOffset& dataField, uint32_t count, size_t alignment,
                          const T& fill, BlobAllocator& allocator);
template <class T>
bool AllocateBlobArray(BlobArray<T>& array, uint32_t count, size_t alignment, const T& fill, BlobAllocator& allocator);

// Checks a description read from outside: parents below their node, axes indices below the axes
// count, node maps inside their skeletons, the node arrays present for their counts. False, with
// an error report naming the fault, for a description that must not be bound.
bool ValidateRigDescription(const RigDescription* description);
