// TransformHierarchy: the storage of one tree of transforms (a root transform and all its
// descendants). A single block holds a header and structure-of-arrays node data: poses, parent
// indices, subtree sizes, message-interest bits, back-pointers to the transforms, pending change
// flags, transform types, change-system bits and the links of two chains. The nodes in use form one
// doubly linked chain from node 0 in pre-order of the children arrays, so every subtree is a
// contiguous run of the chain and per-frame walks need no recursion; the free nodes form a second
// chain. Also the node-level pose setters, change marking (transform_change_tracking.cpp) and the
// world-space maths (transform_world_space.cpp), which all work on (hierarchy, node index).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix33.h"
#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/math/vector_math.h"

class TransformComponent;

// Hierarchy blocks and the change dispatch record.
constexpr MemoryTag kMemoryTagTransformHierarchy = 5;

// TransformType bits of a local scale; the world type combines them along the parent chain.
constexpr uint32_t kTransformTypeUniformScale = 0x1;     // uniform, not one
constexpr uint32_t kTransformTypeNonUniformScale = 0x2;  // non-uniform or mirrored
constexpr uint32_t kTransformTypeMirrored = 0x4;         // an odd number of negative components

// Tolerance of ComputeTransformType for pairwise differences and differences from one.
constexpr float kTransformTypeScaleTolerance = 1e-5f;

// The local pose of a node. The fourth lanes of position and scale are not interpreted. Rotations
// are kept normalised by the setters.
struct alignas(16) NodePose {
  Float4 position;
  Quat rotation;
  Float4 scale;
};
static_assert(sizeof(NodePose) == 48, "poses are three four-lane vectors");

// The rotation divided by its length; the identity when it is too short to normalise.
Quat NormalizeOrIdentity(const Quat& q);

struct TransformHierarchy {
  uint32_t capacity;
  int32_t firstFree;  // head of the free chain, -1 when no node is free
  NodePose* poses;
  int32_t* parentIndices;
  uint32_t* subtreeSizes;
  uint32_t* messageInterestBits;  // bit i of word i / 32
  TransformComponent** transforms;
  uint8_t* changeFlags;
  int32_t queueIndex;  // position in the change queue, -1 when not queued
  uint32_t changedSystemsAll;
  uint32_t positionSystems;
  uint32_t rotationSystems;
  uint32_t scaleSystems;
  uint32_t kind20Systems;
  uint32_t* changedSystems;
  uint32_t* interestedSystems;
  uint32_t* transformTypes;
  int32_t* nextIndices;
  int32_t* prevIndices;

  uint32_t GetNodeCount() const { return subtreeSizes[0]; }
  bool HasMessageInterest(int32_t index) const {
    return (messageInterestBits[static_cast<uint32_t>(index) >> 5] >> (index & 31) & 1u) != 0;
  }
  void SetMessageInterest(int32_t index, bool value) {
    uint32_t& word = messageInterestBits[static_cast<uint32_t>(index) >> 5];
    const uint32_t bit = 1u << (index & 31);
    word = value ? word | bit : word & ~bit;
  }

  // Storage. None of these reports errors; callers pass valid indices.
  // A block of capacity nodes (capacity > 0), all free, chained in index order; the masks of the
  // change dispatch are copied in.
  static TransformHierarchy* Create(uint32_t capacity);
  // Null is ignored; otherwise dequeued and freed.
  static void Free(TransformHierarchy* hierarchy);
  // Pose, transform type, subtree size, transform pointer and interest bit; dst change flags 0.
  static int32_t CopyNode(int32_t dstIndex, int32_t srcIndex, const TransformHierarchy* src, TransformHierarchy* dst);
  static void LinkRangeAfter(TransformHierarchy* h, int32_t after, int32_t first, int32_t last);
  static void UnlinkRange(TransformHierarchy* h, int32_t first, int32_t last);
  static void SetFreeListAfter(TransformHierarchy* h, int32_t index);
  static void PushFreeRange(TransformHierarchy* h, int32_t first, int32_t last);
  static void AddToSubtreeSizes(TransformHierarchy* h, int32_t index, int32_t delta);
  // dst is freshly created: the subtree of index moves to dst's nodes 0..n-1 in chain order.
  static void CopySubtreeCompact(const TransformHierarchy* src, int32_t index, TransformHierarchy* dst,
                                 uint32_t systemMask, bool fresh);
  // The subtree of index is copied into dst's free nodes in free-chain order; they stay chained
  // first..last and leave the free chain. dst must have enough free nodes.
  static void CopySubtreeToFreeNodes(const TransformHierarchy* src, int32_t index, TransformHierarchy* dst,
                                     int32_t* first, int32_t* last, uint32_t systemMask, bool fresh);
  // The subtree run from first: each transform learns (h, node) and each node its parent's index.
  static void RebindRange(TransformHierarchy* h, int32_t first);
  static uint32_t SetNodePose(TransformHierarchy* h, int32_t index, const Float4& position, const Quat& rotation,
                              const Float4& scale);
  static void UpdateTransformType(TransformHierarchy* h, int32_t index);
  static uint32_t ComputeTransformType(const TransformHierarchy* h, int32_t index);
  static uint32_t ComputeTransformTypeOfScale(const Float4& scale);
  // For cloned subtrees: the transforms array already holds the clones and the parent indices are
  // set; sources[node] is the transform node was copied from and newIndexOfOldIndex maps a source
  // node index to its clone's node. Every node from first to the end of the chain is rebound.
  static void RebindClones(TransformHierarchy* h, TransformComponent* const* sources, const int32_t* newIndexOfOldIndex,
                           int32_t first);
  static uint32_t GetWorldTransformType(const TransformHierarchy* h, int32_t index);

  // Node-level setters; each returns whether the node changed and marks the change systems over the
  // subtree when it did.
  static bool SetLocalRotation(TransformHierarchy* h, int32_t index, const Quat& rotation);
  static bool SetLocalScale(TransformHierarchy* h, int32_t index, const Float4& scale);
  // The rotation of Euler angles composed in order (transform_euler_angles.cpp); false, changing
  // nothing, when it is the stored rotation up to rounding or the order is not 0..5.
  static bool SetLocalEulerAngles(TransformHierarchy* h, int32_t index, const Float3& angles, int32_t order);
  static bool SetLocalPositionAndRotation(TransformHierarchy* h, int32_t index, const Float4& position,
                                          const Quat& rotation);

  // Change marking (transform_change_tracking.cpp).
  static void MarkChanged(TransformHierarchy* h, int32_t index, uint32_t flags);
  static void MarkSystemsChanged(TransformHierarchy* h, int32_t index, uint32_t mask);
  static void MarkAncestorSystemsChanged(TransformHierarchy* h, int32_t index, uint32_t mask);
  static void MarkAllKindsChanged(TransformHierarchy* h, int32_t index);
  static void SetSystemChangedBit(TransformHierarchy* h, int32_t index, uint32_t bits, bool value);

  // World space (transform_world_space.cpp).
  static Float3 GetWorldPosition(const TransformHierarchy* h, int32_t index);
  static Quat GetWorldRotation(const TransformHierarchy* h, int32_t index);
  static void GetWorldPositionAndRotation(const TransformHierarchy* h, int32_t index, Float3* position, Quat* rotation);
  // R(worldRotation)^T x (the product of the rotation-scale matrices from the root down to index).
  static Matrix33 GetWorldScaleMatrix(const TransformHierarchy* h, int32_t index, const Quat& worldRotation);
  static Matrix33 GetWorldRotationScaleMatrix(const TransformHierarchy* h, int32_t index);
  static Float3 GetWorldScaleDiagonal(const TransformHierarchy* h, int32_t index);
  static Matrix44 GetLocalToWorldMatrix(const TransformHierarchy* h, int32_t index);
  static Matrix44 GetWorldToLocalMatrix(const TransformHierarchy* h, int32_t index);
  static Matrix44 GetLocalToWorldMatrixNoScale(const TransformHierarchy* h, int32_t index);
  static Matrix44 GetWorldToLocalMatrixNoScale(const TransformHierarchy* h, int32_t index);
  static Float3 TransformPointToWorld(const TransformHierarchy* h, int32_t index, const Float3& point);
  static Float3 TransformVectorToWorld(const TransformHierarchy* h, int32_t index, const Float3& vector);
  static Float3 TransformPointToLocal(const TransformHierarchy* h, int32_t index, const Float3& point);
  static Float3 TransformVectorToLocal(const TransformHierarchy* h, int32_t index, const Float3& vector);
  static Float3 RotateDirectionToWorld(const TransformHierarchy* h, int32_t index, const Float3& direction);
  static Float3 RotateDirectionToLocal(const TransformHierarchy* h, int32_t index, const Float3& direction);
  // Stores the world position converted into the parent's space; returns whether x, y or z changed.
  static bool SetWorldPosition(TransformHierarchy* h, int32_t index, const Float3& position);
  // World values of node index expressed in its parent's space (unchanged for node 0).
  static Quat WorldRotationToParentSpace(const TransformHierarchy* h, int32_t index, const Quat& rotation);
  static void WorldPoseToParentSpace(const TransformHierarchy* h, int32_t index, Float3* position, Quat* rotation);
  // Re-parenting with the world pose kept: the saved world position, rotation and world scale matrix
  // are expressed under the node's current parent; the scale keeps the diagonal of the saved matrix.
  static bool SetWorldPoseKeepingScale(TransformHierarchy* h, int32_t index, const Float3& worldPosition,
                                       const Quat& worldRotation, const Matrix33& worldScaleMatrix);
};
