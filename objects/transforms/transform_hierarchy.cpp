/*
 * Builds and edits the single block that stores one tree of transforms. The chain in use and the
 * free chain share nextIndices and prevIndices, so taking or returning nodes is mostly a matter of
 * cutting and joining runs rather than moving data. Copying a subtree carries its poses, types,
 * sizes and transform pointers, but parent indices are only valid after RebindRange has run over
 * the new nodes. The pose setters compare with the stored value first and mark change systems only
 * on a real difference. Cached transform types follow each scale written here and are combined
 * along the parent indices for world queries.
 */
#include "objects/transforms/transform_hierarchy.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/memory/block_layout.h"
#include "objects/transforms/transform.h"
#include "objects/transforms/transform_change_tracking.h"

namespace {

// An array whose pointer lives in the header (entry 0) at fieldOffset.
void AddNodeArray(BlockLayout& layout, size_t fieldOffset, size_t elementSize, size_t count, size_t alignment) {
  layout.AddArray(fieldOffset, 0, elementSize, count, alignment);
}

// Reads the raw bits because a comparison with zero would miss the sign of -0.
bool SignBit(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return (bits >> 31) != 0;
}

// With fresh set, the node becomes interested in the whole mask and all of it is pending.
// Otherwise interest is carried over, and only the mask bits the node is interested in are added
// to what was already pending. For mask 0110, interest 0011 and pending 1000, the result is 0010 |
// 1000 = 1010.
void CopySystemBits(const TransformHierarchy* src, int32_t srcIndex, TransformHierarchy* dst, int32_t dstIndex,
                    uint32_t mask, bool fresh) {
  uint32_t changed;
  if (fresh) {
    changed = mask;
    dst->interestedSystems[dstIndex] = mask;
  } else {
    const uint32_t interested = src->interestedSystems[srcIndex];
    dst->interestedSystems[dstIndex] = interested;
    changed = (mask & interested) | src->changedSystems[srcIndex];
  }
  dst->changedSystems[dstIndex] = changed;
  // Fresh nodes are marked too; the queue must see them.
  dst->changedSystemsAll |= changed;
}

}  // namespace

TransformHierarchy* TransformHierarchy::Create(uint32_t capacity) {
  // Twelve entries: the header and eleven node arrays. Adding an array to the header means raising
  // this count as well.
  BlockLayoutStorage<12> layout;
  TransformHierarchy* h = nullptr;
  // The header has to be the first entry, since AddNodeArray gives its field offsets relative to
  // entry 0.
  layout.AddArray(reinterpret_cast<void**>(&h), sizeof(TransformHierarchy), 1, alignof(TransformHierarchy));
  // One bit per node, rounded up to whole words: 32 nodes need (32 + 31) / 32 = 1 word, 33 nodes
  // need 2.
  const size_t interestWords = (static_cast<size_t>(capacity) + 31) / 32;
  AddNodeArray(layout, offsetof(TransformHierarchy, poses), sizeof(NodePose), capacity, alignof(NodePose));
  AddNodeArray(layout, offsetof(TransformHierarchy, parentIndices), sizeof(int32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, subtreeSizes), sizeof(uint32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, messageInterestBits), sizeof(uint32_t), interestWords, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, transforms), sizeof(TransformComponent*), capacity,
               alignof(TransformComponent*));
  AddNodeArray(layout, offsetof(TransformHierarchy, changeFlags), sizeof(uint8_t), capacity, 1);
  AddNodeArray(layout, offsetof(TransformHierarchy, transformTypes), sizeof(uint32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, changedSystems), sizeof(uint32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, interestedSystems), sizeof(uint32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, nextIndices), sizeof(int32_t), capacity, 4);
  AddNodeArray(layout, offsetof(TransformHierarchy, prevIndices), sizeof(int32_t), capacity, 4);
  // The pointers are written into the header by Allocate, so only the other fields are set here.
  if (layout.Allocate(kMemoryTagTransformHierarchy) == nullptr) return nullptr;

  h->capacity = capacity;
  std::memset(h->messageInterestBits, 0, interestWords * sizeof(uint32_t));
  std::memset(h->changeFlags, 0, capacity);
  // Poses stay uninitialised, so a node's pose must be written before it is read. A subtree size
  // of 0 marks a node that holds nothing yet; a node in use counts itself and has at least 1.
  for (uint32_t i = 0; i < capacity; ++i) {
    h->prevIndices[i] = static_cast<int32_t>(i) - 1;
    h->nextIndices[i] = static_cast<int32_t>(i) + 1;
    h->parentIndices[i] = -1;
    h->subtreeSizes[i] = 0;
    h->transforms[i] = nullptr;
    h->transformTypes[i] = 0;
    h->changedSystems[i] = 0;
    h->interestedSystems[i] = 0;
  }
  // Ends the free chain. This is where a capacity of zero would break: capacity - 1 would wrap
  // around and the write would land far outside the array.
  h->nextIndices[capacity - 1] = -1;
  h->firstFree = 0;
  h->queueIndex = -1;
  h->changedSystemsAll = 0;
  h->positionSystems = h->rotationSystems = h->scaleSystems = h->kind20Systems = 0;
  // Comes after the masks are zeroed, or the values copied in would be lost.
  TransformChangeDispatch::CopyMasksTo(h);
  return h;
}

void TransformHierarchy::Free(TransformHierarchy* hierarchy) {
  if (hierarchy == nullptr) return;
  // The block must leave the change queue before its memory goes, or the queue would keep a
  // pointer to freed storage.
  TransformChangeDispatch::Dequeue(hierarchy);
  FreeTagged(hierarchy, kMemoryTagTransformHierarchy);
}

// Parent index, chain links and system bits are left alone. The copy functions below call
// CopySystemBits right after this, and RebindRange supplies the parent index. The subtree size is
// copied unchanged, which is right only when the whole subtree is copied with the node.
int32_t TransformHierarchy::CopyNode(int32_t dstIndex, int32_t srcIndex, const TransformHierarchy* src,
                                     TransformHierarchy* dst) {
  dst->poses[dstIndex] = src->poses[srcIndex];
  dst->transformTypes[dstIndex] = src->transformTypes[srcIndex];
  dst->subtreeSizes[dstIndex] = src->subtreeSizes[srcIndex];
  dst->transforms[dstIndex] = src->transforms[srcIndex];
  dst->SetMessageInterest(dstIndex, src->HasMessageInterest(srcIndex));
  dst->changeFlags[dstIndex] = 0;
  return dstIndex;
}

// Splices a run that is already chained from first to last. With 0-1-2 in use and the run 5-6,
// linking after 0 gives 0-5-6-1-2. The old successor is read first because the next line
// overwrites that link. To keep the pre-order, after must be the last node of the subtree that the
// run should follow.
void TransformHierarchy::LinkRangeAfter(TransformHierarchy* h, int32_t after, int32_t first, int32_t last) {
  const int32_t successor = h->nextIndices[after];
  h->nextIndices[after] = first;
  h->prevIndices[first] = after;
  h->nextIndices[last] = successor;
  if (successor != -1) h->prevIndices[successor] = last;
}

// Closes the gap and leaves the run as a chain of its own, ended by -1 on both sides, ready for
// LinkRangeAfter or PushFreeRange. Links inside the run are not touched, and subtree sizes of the
// former ancestors are not adjusted; that is the job of AddToSubtreeSizes.
void TransformHierarchy::UnlinkRange(TransformHierarchy* h, int32_t first, int32_t last) {
  const int32_t predecessor = h->prevIndices[first];
  const int32_t successor = h->nextIndices[last];
  if (predecessor != -1) h->nextIndices[predecessor] = successor;
  if (successor != -1) h->prevIndices[successor] = predecessor;
  h->prevIndices[first] = -1;
  h->nextIndices[last] = -1;
}

// Cuts the chain behind index: nodes up to it stay chained as the part in use, and the rest
// becomes the free chain. When index is the last node the free chain is empty and its next link is
// already -1.
void TransformHierarchy::SetFreeListAfter(TransformHierarchy* h, int32_t index) {
  h->firstFree = h->nextIndices[index];
  if (h->firstFree != -1) {
    h->prevIndices[h->firstFree] = -1;
    h->nextIndices[index] = -1;
  }
}

// Puts the run in front of the free chain, so its nodes are the first to be taken again. The
// previous link of first is not written; it must already be -1, as UnlinkRange leaves it.
void TransformHierarchy::PushFreeRange(TransformHierarchy* h, int32_t first, int32_t last) {
  const int32_t oldHead = h->firstFree;
  h->firstFree = first;
  h->nextIndices[last] = oldHead;
  if (oldHead != -1) h->prevIndices[oldHead] = last;
}

// Walks from index itself up to the root, so index is included in the change. When a subtree of 3
// nodes leaves, call it with the former parent and -3, while the parent indices on that path are
// still valid.
void TransformHierarchy::AddToSubtreeSizes(TransformHierarchy* h, int32_t index, int32_t delta) {
  for (; index != -1; index = h->parentIndices[index]) {
    h->subtreeSizes[index] = static_cast<uint32_t>(static_cast<int32_t>(h->subtreeSizes[index]) + delta);
  }
}

// Relies on Create having chained dst in index order: no links are written for the copied nodes,
// only the cut behind the last one. A subtree of 3 in a block of 8 fills nodes 0 to 2 and leaves
// firstFree at 3. RebindRange has to follow.
void TransformHierarchy::CopySubtreeCompact(const TransformHierarchy* src, int32_t index, TransformHierarchy* dst,
                                            uint32_t systemMask, bool fresh) {
  const int32_t count = static_cast<int32_t>(src->subtreeSizes[index]);
  SetFreeListAfter(dst, count - 1);
  int32_t source = index;
  for (int32_t i = 0; i < count; ++i) {
    CopyNode(i, source, src, dst);
    CopySystemBits(src, source, dst, i, systemMask, fresh);
    source = src->nextIndices[source];
  }
}

void TransformHierarchy::CopySubtreeToFreeNodes(const TransformHierarchy* src, int32_t index, TransformHierarchy* dst,
                                                int32_t* first, int32_t* last, uint32_t systemMask, bool fresh) {
  const uint32_t count = src->subtreeSizes[index];
  int32_t destination = dst->firstFree;
  int32_t source = index;
  *first = destination;
  // The exit sits between copying and advancing, so destination still names the last node filled
  // when the loop ends. The links between the taken nodes are those of the free chain and need no
  // rewriting.
  for (uint32_t k = 0;; ++k) {
    CopyNode(destination, source, src, dst);
    CopySystemBits(src, source, dst, destination, systemMask, fresh);
    if (k + 1 == count) break;
    destination = dst->nextIndices[destination];
    source = src->nextIndices[source];
  }
  *last = destination;
  dst->firstFree = dst->nextIndices[destination];
  if (dst->firstFree != -1) dst->prevIndices[dst->firstFree] = -1;
  dst->nextIndices[destination] = -1;
}

// Takes parents from the transforms' own parent pointers, so those must be final before the call.
// If first is not node 0, its parent lies outside the run and must already be bound to h.
void TransformHierarchy::RebindRange(TransformHierarchy* h, int32_t first) {
  const uint32_t count = h->subtreeSizes[first];
  int32_t node = first;
  for (uint32_t k = 0; k < count; ++k) {
    TransformComponent* transform = h->transforms[node];
    transform->hierarchy_ = h;
    transform->nodeIndex_ = node;
    // Parents precede their children in the chain, so the parent is already rebound.
    h->parentIndices[node] = node == 0 ? -1 : transform->parent_->nodeIndex_;
    node = h->nextIndices[node];
  }
}

// Stores the values as given: the rotation is not normalised and no change system is marked,
// unlike in the SetLocal functions. Returns the new transform type.
uint32_t TransformHierarchy::SetNodePose(TransformHierarchy* h, int32_t index, const Float4& position,
                                         const Quat& rotation, const Float4& scale) {
  NodePose& pose = h->poses[index];
  pose.position = position;
  pose.rotation = rotation;
  pose.scale = scale;
  UpdateTransformType(h, index);
  return h->transformTypes[index];
}

void TransformHierarchy::UpdateTransformType(TransformHierarchy* h, int32_t index) {
  h->transformTypes[index] = ComputeTransformType(h, index);
}

uint32_t TransformHierarchy::ComputeTransformType(const TransformHierarchy* h, int32_t index) {
  return ComputeTransformTypeOfScale(h->poses[index].scale);
}

// Examples: (1, 1, 1) gives 0, (2, 2, 2) gives uniform, (-1, -1, 1) gives non-uniform without
// mirroring, and (-2, -2, -2) gives non-uniform plus mirrored, since three signs are odd.
uint32_t TransformHierarchy::ComputeTransformTypeOfScale(const Float4& s) {
  // -0 counts as negative: the sign bits decide, as for the mirroring of rotations.
  const bool mirrored = (SignBit(s.x) ^ SignBit(s.y) ^ SignBit(s.z)) != 0;
  const float tolerance = kTransformTypeScaleTolerance;
  // All three pairs are tested because closeness does not chain: 1, 1.000008 and 1.000016 are
  // neighbours within 1e-5, yet the outer two differ by 1.6e-5.
  const bool nonUniform =
      std::fabs(s.z - s.x) > tolerance || std::fabs(s.x - s.y) > tolerance || std::fabs(s.y - s.z) > tolerance;
  const bool allDifferFromOne = std::fabs(s.x - 1.0f) > tolerance && std::fabs(s.y - 1.0f) > tolerance &&
                                std::fabs(s.z - 1.0f) > tolerance;
  uint32_t type = 0;
  if (!mirrored && !nonUniform && allDifferFromOne) type |= kTransformTypeUniformScale;
  if (mirrored || nonUniform) type |= kTransformTypeNonUniformScale;
  if (mirrored) type |= kTransformTypeMirrored;
  return type;
}

// The whole transforms array must be filled beforehand, because a node's children lie further down
// the chain than the node being handled.
void TransformHierarchy::RebindClones(TransformHierarchy* h, TransformComponent* const* sources,
                                      const int32_t* newIndexOfOldIndex, int32_t first) {
  for (int32_t node = first; node != -1; node = h->nextIndices[node]) {
    TransformComponent* clone = h->transforms[node];
    const TransformComponent* source = sources[node];
    clone->hierarchy_ = h;
    clone->nodeIndex_ = node;
    const int32_t parentIndex = h->parentIndices[node];
    clone->parent_ = parentIndex == -1 ? nullptr : h->transforms[parentIndex];
    const size_t childCount = source->children_.size;
    if (!clone->children_.ReserveElements(childCount)) continue;
    clone->children_.size = childCount;
    for (size_t k = 0; k < childCount; ++k) {
      // Goes from the source child to its old node, to the new node, to the clone there. A source
      // child at old node 7 with newIndexOfOldIndex[7] = 2 becomes transforms[2], which keeps the
      // child order of the source.
      clone->children_[k] = h->transforms[newIndexOfOldIndex[source->children_[k]->nodeIndex_]];
    }
  }
}

uint32_t TransformHierarchy::GetWorldTransformType(const TransformHierarchy* h, int32_t index) {
  uint32_t type = h->transformTypes[index];
  for (int32_t c = h->parentIndices[index]; c != -1; c = h->parentIndices[c]) {
    const uint32_t ancestor = h->transformTypes[c];
    // Scale bits accumulate, while mirroring toggles, so two mirrored levels cancel out. Type 1
    // under a parent of type 6 gives 3 | 4 = 7, and dropping the uniform bit below leaves 6.
    type = ((type | ancestor) & (kTransformTypeUniformScale | kTransformTypeNonUniformScale)) |
           ((type ^ ancestor) & kTransformTypeMirrored);
  }
  if ((type & kTransformTypeNonUniformScale) != 0) type &= ~kTransformTypeUniformScale;
  return type;
}

// A NaN component makes the comparison false, so such input also ends in the fallback.
Quat NormalizeOrIdentity(const Quat& q) {
  const float squared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (squared > kRotationNormalizeThreshold) {
    const float inverse = 1.0f / std::sqrt(squared);
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
  }
  return {0.0f, 0.0f, 0.0f, kRotationUnitValue};
}

namespace {

// Exact comparison by component: q and -q count as different although they describe the same turn.
bool SameRotation(const Quat& a, const Quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
bool SameXyz(const Float4& a, const Float4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

bool TransformHierarchy::SetLocalRotation(TransformHierarchy* h, int32_t index, const Quat& rotation) {
  const Quat normalized = NormalizeOrIdentity(rotation);
  Quat& stored = h->poses[index].rotation;
  const bool changed = !SameRotation(stored, normalized);
  stored = normalized;
  // Position systems are marked too, because turning a node moves its descendants in world space.
  if (changed) MarkSystemsChanged(h, index, h->positionSystems | h->rotationSystems);
  return changed;
}

bool TransformHierarchy::SetLocalScale(TransformHierarchy* h, int32_t index, const Float4& scale) {
  Float4& stored = h->poses[index].scale;
  const bool changed = !SameXyz(stored, scale);
  stored = scale;
  if (changed) {
    // The cached type is brought up to date before the change is marked.
    UpdateTransformType(h, index);
    MarkSystemsChanged(h, index, h->positionSystems | h->rotationSystems | h->scaleSystems);
  }
  return changed;
}

bool TransformHierarchy::SetLocalPositionAndRotation(TransformHierarchy* h, int32_t index, const Float4& position,
                                                     const Quat& rotation) {
  NodePose& pose = h->poses[index];
  const bool positionChanged = !SameXyz(pose.position, position);
  pose.position = position;
  const Quat normalized = NormalizeOrIdentity(rotation);
  const bool rotationChanged = !SameRotation(pose.rotation, normalized);
  pose.rotation = normalized;
  if (positionChanged || rotationChanged) {
    // Both changes go into one marking pass over the subtree. A pure move leaves the rotation
    // systems out; a rotation brings in both masks.
    MarkSystemsChanged(h, index, h->positionSystems | (rotationChanged ? h->rotationSystems : 0));
  }
  return positionChanged || rotationChanged;
}
