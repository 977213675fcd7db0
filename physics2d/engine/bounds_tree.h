// BoundsTree2D: a dynamic bounding-volume hierarchy of fat boxes. Leaves are proxies (identified by
// their node index, which stays valid for the node's life), inner nodes hold the union of their
// children; insertion picks the cheapest sibling by perimeter and rotations keep the tree balanced.
// The traversal order (child 2 before child 1) is part of the engine's determinism.
#pragma once

#include <cstdint>
#include <cstring>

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

// The explicit traversal stack: 256 entries in place, doubling into the engine heap beyond.
class BoundsTreeStack2D {
 public:
  BoundsTreeStack2D() : entries_(inPlace_), count_(0), capacity_(kInPlace) {}
  ~BoundsTreeStack2D() {
    if (entries_ != inPlace_) EngineFree(entries_);
  }
  BoundsTreeStack2D(const BoundsTreeStack2D&) = delete;
  BoundsTreeStack2D& operator=(const BoundsTreeStack2D&) = delete;

  void Push(int32_t node) {
    if (count_ == capacity_) Grow();
    entries_[count_++] = node;
  }
  int32_t Pop() { return entries_[--count_]; }
  bool Empty() const { return count_ == 0; }
  bool OnHeap() const { return entries_ != inPlace_; }

 private:
  static constexpr int32_t kInPlace = 256;
  void Grow() {
    int32_t* grown = static_cast<int32_t*>(EngineAllocate(sizeof(int32_t) * static_cast<size_t>(capacity_) * 2));
    std::memcpy(grown, entries_, sizeof(int32_t) * static_cast<size_t>(count_));
    if (entries_ != inPlace_) EngineFree(entries_);
    entries_ = grown;
    capacity_ *= 2;
  }

  int32_t inPlace_[kInPlace];
  int32_t* entries_;
  int32_t count_;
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

  int32_t root_;
  BoundsTreeNode2D* nodes_;
  int32_t nodeCount_;
  int32_t nodeCapacity_;
  int32_t freeList_;
};

template <typename Callback>
void BoundsTree2D::Query(Callback&& callback, const Bounds2D& box) const {
  BoundsTreeStack2D stack;
  stack.Push(root_);
  while (!stack.Empty()) {
    const int32_t index = stack.Pop();
    if (index == kNullNode2D) continue;
    const BoundsTreeNode2D& node = nodes_[index];
    if (!BoundsOverlap2D(node.box, box)) continue;
    if (node.IsLeaf()) {
      if (!callback(index)) return;
    } else {
      stack.Push(node.child1);
      stack.Push(node.child2);
    }
  }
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
  BoundsTreeStack2D stack;
  stack.Push(root_);
  while (!stack.Empty()) {
    const int32_t index = stack.Pop();
    if (index == kNullNode2D) continue;
    const BoundsTreeNode2D& node = nodes_[index];
    if (!BoundsOverlap2D(node.box, segmentBox)) continue;
    const Float2 c = node.box.Centre();
    const Float2 h = node.box.HalfExtents();
    if (std::fabs(Dot2D(v, p1 - c)) - Dot2D(absV, h) > 0.0f) continue;
    if (node.IsLeaf()) {
      const RayInput2D clipped = {p1, p2, maxFraction};
      const float value = callback(clipped, index);
      if (value == 0.0f) return;
      if (value > 0.0f) {
        maxFraction = value;
        clip();
      }
    } else {
      stack.Push(node.child1);
      stack.Push(node.child2);
    }
  }
}
