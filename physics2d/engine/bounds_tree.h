// BoundsTree2D: a dynamic bounding-volume hierarchy of fat boxes. Leaves are proxies (identified by
// their node index, which stays valid for the node's life), inner nodes hold the union of their
// children; insertion picks the cheapest sibling by perimeter and rotations keep the tree balanced.
// The traversal order (child 2 before child 1) is part of the engine's determinism.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "foundation/threads/mutex.h"
#include "physics2d/engine/engine_math.h"
#include "physics2d/engine/engine_memory.h"

constexpr int32_t kNullNode2D = -1;

struct BoundsTreeNode2D {
  Bounds2D box;
  void* userData;
  int32_t parentOrNext;  // the parent in the tree, the next free node on the free list
  int32_t child1;
  int32_t child2;
  int32_t height;  // 0 leaf, -1 free

  bool IsLeaf() const { return child1 == kNullNode2D; }
};

// The storage of a walk's explicit stack: 256 entries in place, doubling into the engine heap
// beyond. The walk keeps its count in a local of its own (see BoundsTree2D::Walk): a store of a node
// index through the entries can then not be taken for a change of the count, which stays in a
// register through the walk.
class BoundsTreeStack2D {
 public:
  BoundsTreeStack2D() : entries_(inPlace_), capacity_(kInPlace) {}
  ~BoundsTreeStack2D() {
    if (entries_ != inPlace_) EngineFree(entries_);
  }
  BoundsTreeStack2D(const BoundsTreeStack2D&) = delete;
  BoundsTreeStack2D& operator=(const BoundsTreeStack2D&) = delete;

  int32_t* Entries() const { return entries_; }
  int32_t Capacity() const { return capacity_; }
  bool OnHeap() const { return entries_ != inPlace_; }
  // Doubles the storage, keeping the first count entries; returns the new entries.
  int32_t* Grow(int32_t count) {
    int32_t* grown = static_cast<int32_t*>(EngineAllocate(sizeof(int32_t) * static_cast<size_t>(capacity_) * 2));
    std::memcpy(grown, entries_, sizeof(int32_t) * static_cast<size_t>(count));
    if (entries_ != inPlace_) EngineFree(entries_);
    entries_ = grown;
    capacity_ *= 2;
    return grown;
  }

 private:
  static constexpr int32_t kInPlace = 256;
  int32_t inPlace_[kInPlace];
  int32_t* entries_;
  int32_t capacity_;
};

class BoundsTree2D {
 public:
  BoundsTree2D();
  ~BoundsTree2D();
  BoundsTree2D(const BoundsTree2D&) = delete;
  BoundsTree2D& operator=(const BoundsTree2D&) = delete;

  int32_t CreateProxy(const Bounds2D& box, void* userData);
  void DestroyProxy(int32_t proxy);
  // False when the fat box still contains box; otherwise the leaf is reinserted with a new fat box
  // stretched along twice the displacement.
  bool MoveProxy(int32_t proxy, const Bounds2D& box, const Float2& displacement);

  void* GetUserData(int32_t proxy) const { return nodes_[proxy].userData; }
  const Bounds2D& GetFatBox(int32_t proxy) const { return nodes_[proxy].box; }

  // callback(nodeIndex) -> bool, for every leaf whose fat box overlaps box; false stops the query.
  template <typename Callback>
  void Query(Callback&& callback, const Bounds2D& box) const;
  // callback(const RayInput2D& clipped, nodeIndex) -> float: 0 ends the cast, a positive value
  // becomes the new maximum fraction, a negative one leaves the ray as it is.
  template <typename Callback>
  void CastRay(Callback&& callback, const RayInput2D& input) const;
  // The depth-first walk under both: from the root, a node whose box meets(box) refuses is skipped, a
  // leaf calls leaf(nodeIndex), which returns false to end the walk, and an inner node pushes child 1
  // then child 2 (so child 2 is visited first).
  template <typename Meets, typename Leaf>
  void Walk(Meets&& meets, Leaf&& leaf) const;
  // The same walk, reporting the same leaves in the same order, over a copy of the tree laid out in
  // that order: each entry's box, and where the walk goes on when the box refuses (past the entry's
  // subtree). The walk then reads memory front to back, needs no stack, and touches 16 bytes of
  // boxes per node where Walk touches a whole node. The copy is made on the first such walk after
  // the tree changes, under a lock, so that walks on several threads at once (with nobody changing
  // the tree meanwhile) share it; when it cannot be made, this is Walk.
  template <typename Meets, typename Leaf>
  void WalkInOrder(Meets&& meets, Leaf&& leaf) const;

  int32_t Root() const { return root_; }
  int32_t NodeCount() const { return nodeCount_; }
  int32_t NodeCapacity() const { return nodeCapacity_; }
  const BoundsTreeNode2D& Node(int32_t index) const { return nodes_[index]; }
  int32_t Height() const { return root_ == kNullNode2D ? 0 : nodes_[root_].height; }

 private:
  int32_t AllocateNode();
  void FreeNode(int32_t node);
  void InsertLeaf(int32_t leaf);
  void RemoveLeaf(int32_t leaf);
  int32_t Balance(int32_t a);
  int32_t RotateUp(int32_t a, int32_t up, int32_t stay);

  // Whether the ordered copy matches the tree, after making it when it did not.
  bool MakeOrderedCopy() const;

  // The tree in the order of Walk: entry i holds a node's box, the tree index of the node and the
  // entry just past the node's subtree. The three arrays share one block, held by boxes.
  struct OrderedCopy {
    Bounds2D* boxes = nullptr;
    int32_t* nodes = nullptr;
    int32_t* onward = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
  };

  int32_t root_;
  BoundsTreeNode2D* nodes_;
  int32_t nodeCount_;
  int32_t nodeCapacity_;
  int32_t freeList_;
  // Counts the changes of the tree's shape or boxes; the copy is current while it carries the same.
  uint64_t changes_ = 0;
  mutable std::atomic<uint64_t> orderedChanges_{~uint64_t{0}};
  mutable OrderedCopy ordered_;
  mutable Mutex orderedLock_;
};

template <typename Meets, typename Leaf>
void BoundsTree2D::Walk(Meets&& meets, Leaf&& leaf) const {
  BoundsTreeStack2D stack;
  int32_t* entries = stack.Entries();
  int32_t capacity = stack.Capacity();
  int32_t count = 0;
  entries[count++] = root_;
  while (count > 0) {
    const int32_t index = entries[--count];
    if (index == kNullNode2D) continue;
    const BoundsTreeNode2D& node = nodes_[index];
    if (!meets(node.box)) continue;
    if (node.IsLeaf()) {
      if (!leaf(index)) return;
      continue;
    }
    if (capacity - count < 2) {  // the second push would not fit: one doubling makes room for both
      entries = stack.Grow(count);
      capacity = stack.Capacity();
    }
    entries[count++] = node.child1;
    entries[count++] = node.child2;
  }
}

template <typename Meets, typename Leaf>
void BoundsTree2D::WalkInOrder(Meets&& meets, Leaf&& leaf) const {
  if (!MakeOrderedCopy()) {
    Walk(meets, leaf);
    return;
  }
  const Bounds2D* boxes = ordered_.boxes;
  const int32_t* onward = ordered_.onward;
  const int32_t* nodes = ordered_.nodes;
  const int32_t count = ordered_.count;
  int32_t at = 0;
  while (at < count) {
    const bool meetsBox = meets(boxes[at]);
    const int32_t past = onward[at];
    // A leaf's subtree is itself alone.
    if (meetsBox && past == at + 1 && !leaf(nodes[at])) return;
    at = meetsBox ? at + 1 : past;
  }
}

template <typename Callback>
void BoundsTree2D::Query(Callback&& callback, const Bounds2D& box) const {
  // The box is copied: the walk then reads it from registers, not through the caller's reference.
  Walk([box](const Bounds2D& nodeBox) { return BoundsOverlap2D(nodeBox, box); },
       [&callback](int32_t index) { return static_cast<bool>(callback(index)); });
}

template <typename Callback>
void BoundsTree2D::CastRay(Callback&& callback, const RayInput2D& input) const {
  const Float2 p1 = input.start;
  const Float2 p2 = input.end;
  const Float2 r = NormalizeOrKeep2D(p2 - p1);
  const Float2 v = {-r.y, r.x};
  const Float2 absV = {std::fabs(v.x), std::fabs(v.y)};
  float maxFraction = input.maxFraction;
  Bounds2D segmentBox;
  auto clip = [&] {
    const Float2 t = p1 + maxFraction * (p2 - p1);
    segmentBox = {Min2D(p1, t), Max2D(p1, t)};
  };
  clip();
  Walk(
      [&](const Bounds2D& box) {
        if (!BoundsOverlap2D(box, segmentBox)) return false;
        const Float2 c = box.Centre();
        const Float2 h = box.HalfExtents();
        return !(std::fabs(Dot2D(v, p1 - c)) - Dot2D(absV, h) > 0.0f);
      },
      [&](int32_t index) {
        const RayInput2D clipped = {p1, p2, maxFraction};
        const float value = callback(clipped, index);
        if (value == 0.0f) return false;
        if (value > 0.0f) {
          maxFraction = value;
          clip();
        }
        return true;
      });
}
