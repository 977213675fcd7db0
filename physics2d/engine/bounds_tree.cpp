/*
 * Keeps boxes in a binary tree whose leaves are proxies and whose inner nodes hold the union of
 * their two children's boxes. Nodes live in one growing array and refer to each other by index;
 * unused ones form a free list through parentOrNext. Inserting or removing a leaf bumps changes_,
 * alters the links, then climbs to the root, rebalancing and refreshing boxes and heights.
 * MakeOrderedCopy compares that counter to learn whether its flat copy is out of date. Growth
 * moves the array, so node references must not be held across AllocateNode.
 */
#include "physics2d/engine/bounds_tree.h"

#include <cstddef>

#include "physics2d/engine/engine_constants.h"

namespace {

constexpr int32_t kInitialNodeCapacity = 16;

// Chains the nodes from first to the end of the array: with first 16 and capacity 32, 16 leads to
// 17 and so on, and 31 ends the list. Height -1 marks a free node. first must be below capacity.
void LinkFreeNodes(BoundsTreeNode2D* nodes, int32_t first, int32_t capacity) {
  for (int32_t i = first; i < capacity - 1; ++i) {
    nodes[i].parentOrNext = i + 1;
    nodes[i].height = -1;
  }
  nodes[capacity - 1].parentOrNext = kNullNode2D;
  nodes[capacity - 1].height = -1;
}

int32_t MaxHeight(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

BoundsTree2D::BoundsTree2D()
    : root_(kNullNode2D), nodes_(nullptr), nodeCount_(0), nodeCapacity_(kInitialNodeCapacity), freeList_(0) {
  nodes_ = static_cast<BoundsTreeNode2D*>(EngineAllocate(sizeof(BoundsTreeNode2D) * kInitialNodeCapacity));
  std::memset(static_cast<void*>(nodes_), 0, sizeof(BoundsTreeNode2D) * kInitialNodeCapacity);
  LinkFreeNodes(nodes_, 0, nodeCapacity_);
}

BoundsTree2D::~BoundsTree2D() {
  EngineFree(nodes_);
  // The node indices and onward entries share this block, so one call frees the three arrays.
  EngineFree(ordered_.boxes);
}

// Flattens the tree into arrays, or returns true at once if the copy is current. False means the
// memory for a larger copy was refused; the old block is then kept. The lock lets several readers
// ask at the same time, but the tree itself must not change meanwhile, since insertion and removal
// do not take it.
bool BoundsTree2D::MakeOrderedCopy() const {
  if (orderedChanges_.load(std::memory_order_acquire) == changes_) return true;
  MutexLock hold(orderedLock_);
  // Another thread may have built the copy while this one waited for the lock.
  if (orderedChanges_.load(std::memory_order_relaxed) == changes_) return true;
  OrderedCopy& copy = ordered_;
  if (copy.capacity < nodeCount_) {
    // One block: the boxes, then the node indices, then the onward entries.
    const auto size = static_cast<size_t>(nodeCount_);
    // The old contents are not carried over, as the walk below rewrites them. Taking the new block
    // before freeing the old one leaves the copy intact on failure.
    void* block = EngineAllocate((sizeof(Bounds2D) + 2 * sizeof(int32_t)) * size);
    if (block == nullptr) return false;
    EngineFree(copy.boxes);
    copy.boxes = static_cast<Bounds2D*>(block);
    copy.nodes = reinterpret_cast<int32_t*>(copy.boxes + size);
    copy.onward = copy.nodes + size;
    copy.capacity = nodeCount_;
  }
  // Walk's own order: every node it reaches passes its test first, and it reaches them all.
  int32_t count = 0;
  Walk(
      [&](const Bounds2D& box) {
        static_assert(offsetof(BoundsTreeNode2D, box) == 0, "the box is the first member of its node");
        // The walk's test receives just a box; since the box starts its node, its address gives
        // back the node and so its index.
        const auto* node = reinterpret_cast<const BoundsTreeNode2D*>(&box);
        copy.boxes[count] = box;
        copy.nodes[count] = static_cast<int32_t>(node - nodes_);
        ++count;
        return true;
      },
      [](int32_t) { return true; });
  // Back to front, each inner entry's subtree is itself, child 2's subtree right after it and child
  // 1's after that.
  for (int32_t at = count - 1; at >= 0; --at) {
    // onward is the entry to go to when a subtree is skipped. For a root with two leaves, entries
    // 2 and 1 get 3 and 2, and the root gets onward[onward[1]] = onward[2] = 3, the end. Going
    // backwards ensures that the later entries are ready.
    copy.onward[at] = nodes_[copy.nodes[at]].IsLeaf() ? at + 1 : copy.onward[copy.onward[at + 1]];
  }
  copy.count = count;
  // Publishes the finished arrays to readers that pass the acquire load at the top without
  // locking.
  orderedChanges_.store(changes_, std::memory_order_release);
  return true;
}

int32_t BoundsTree2D::AllocateNode() {
  if (freeList_ == kNullNode2D) {
    // Growth copies the array and keeps every index.
    BoundsTreeNode2D* old = nodes_;
    const int32_t oldCapacity = nodeCapacity_;
    nodeCapacity_ *= 2;
    nodes_ = static_cast<BoundsTreeNode2D*>(EngineAllocate(sizeof(BoundsTreeNode2D) * static_cast<size_t>(nodeCapacity_)));
    // Growth happens when the free list is empty, so nodeCount_ equals the old capacity and the
    // whole array is copied.
    std::memcpy(static_cast<void*>(nodes_), old, sizeof(BoundsTreeNode2D) * static_cast<size_t>(nodeCount_));
    std::memset(static_cast<void*>(nodes_ + oldCapacity), 0,
                sizeof(BoundsTreeNode2D) * static_cast<size_t>(nodeCapacity_ - oldCapacity));
    EngineFree(old);
    LinkFreeNodes(nodes_, oldCapacity, nodeCapacity_);
    freeList_ = oldCapacity;
  }
  const int32_t node = freeList_;
  freeList_ = nodes_[node].parentOrNext;
  nodes_[node].parentOrNext = kNullNode2D;
  nodes_[node].child1 = kNullNode2D;
  nodes_[node].child2 = kNullNode2D;
  nodes_[node].height = 0;
  nodes_[node].userData = nullptr;
  ++nodeCount_;
  return node;
}

void BoundsTree2D::FreeNode(int32_t node) {
  nodes_[node].parentOrNext = freeList_;
  nodes_[node].height = -1;
  freeList_ = node;
  --nodeCount_;
}

int32_t BoundsTree2D::CreateProxy(const Bounds2D& box, void* userData) {
  const int32_t proxy = AllocateNode();
  nodes_[proxy].box = {{box.lower.x - kBoundsTreeFatMargin, box.lower.y - kBoundsTreeFatMargin},
                       {box.upper.x + kBoundsTreeFatMargin, box.upper.y + kBoundsTreeFatMargin}};
  nodes_[proxy].userData = userData;
  nodes_[proxy].height = 0;
  InsertLeaf(proxy);
  return proxy;
}

void BoundsTree2D::DestroyProxy(int32_t proxy) {
  RemoveLeaf(proxy);
  FreeNode(proxy);
}

bool BoundsTree2D::MoveProxy(int32_t proxy, const Bounds2D& box, const Float2& displacement) {
  // The stored box carries a margin, so small moves stay inside it and cost no change to the tree.
  if (nodes_[proxy].box.Contains(box)) return false;
  RemoveLeaf(proxy);
  Bounds2D fat = {{box.lower.x - kBoundsTreeFatMargin, box.lower.y - kBoundsTreeFatMargin},
                  {box.upper.x + kBoundsTreeFatMargin, box.upper.y + kBoundsTreeFatMargin}};
  // Stretches the box along the motion so that continued movement stays inside it longer. A
  // displacement of (1, -0.5) raises upper.x by 2 and lowers lower.y by 1.
  const Float2 d = 2.0f * displacement;
  if (d.x < 0.0f) {
    fat.lower.x += d.x;
  } else {
    fat.upper.x += d.x;
  }
  if (d.y < 0.0f) {
    fat.lower.y += d.y;
  } else {
    fat.upper.y += d.y;
  }
  nodes_[proxy].box = fat;
  // The leaf keeps its index through removal and insertion, so the caller's proxy id stays valid.
  InsertLeaf(proxy);
  return true;
}

void BoundsTree2D::InsertLeaf(int32_t leaf) {
  ++changes_;
  if (root_ == kNullNode2D) {
    root_ = leaf;
    nodes_[leaf].parentOrNext = kNullNode2D;
    return;
  }
  // Copied by value, because AllocateNode below may move the array.
  const Bounds2D leafBox = nodes_[leaf].box;
  int32_t index = root_;
  while (!nodes_[index].IsLeaf()) {
    const BoundsTreeNode2D& node = nodes_[index];
    const int32_t child1 = node.child1;
    const int32_t child2 = node.child2;
    const float area = node.box.Perimeter();
    const float combined = UnionBounds2D(node.box, leafBox).Perimeter();
    // Price of pairing the leaf with this whole subtree. Descending instead pays the inheritance,
    // the growth of this node, plus the child's own price. If the perimeter is 10 and 12 with the
    // leaf, stopping costs 24 and inheritance is 4; a leaf child whose merged perimeter is 9 costs
    // 13, so the search goes down.
    const float cost = 2.0f * combined;
    const float inheritance = 2.0f * (combined - area);
    auto descentCost = [&](int32_t child) {
      const float merged = UnionBounds2D(leafBox, nodes_[child].box).Perimeter();
      // An inner child is charged just for its growth, while a leaf child would need a new parent
      // with the full merged perimeter.
      return nodes_[child].IsLeaf() ? merged + inheritance : merged - nodes_[child].box.Perimeter() + inheritance;
    };
    const float cost1 = descentCost(child1);
    const float cost2 = descentCost(child2);
    if (cost < cost1 && cost < cost2) break;
    index = cost1 < cost2 ? child1 : child2;
  }
  const int32_t sibling = index;

  const int32_t oldParent = nodes_[sibling].parentOrNext;
  const int32_t newParent = AllocateNode();
  nodes_[newParent].parentOrNext = oldParent;
  nodes_[newParent].userData = nullptr;
  nodes_[newParent].box = UnionBounds2D(leafBox, nodes_[sibling].box);
  nodes_[newParent].height = nodes_[sibling].height + 1;
  nodes_[newParent].child1 = sibling;
  nodes_[newParent].child2 = leaf;
  nodes_[sibling].parentOrNext = newParent;
  nodes_[leaf].parentOrNext = newParent;
  if (oldParent == kNullNode2D) {
    root_ = newParent;
  } else if (nodes_[oldParent].child1 == sibling) {
    nodes_[oldParent].child1 = newParent;
  } else {
    nodes_[oldParent].child2 = newParent;
  }

  index = nodes_[leaf].parentOrNext;
  while (index != kNullNode2D) {
    // Balance may put another node on top of this subtree, so the climb goes on from the index it
    // returns.
    index = Balance(index);
    BoundsTreeNode2D& node = nodes_[index];
    node.height = 1 + MaxHeight(nodes_[node.child1].height, nodes_[node.child2].height);
    node.box = UnionBounds2D(nodes_[node.child1].box, nodes_[node.child2].box);
    index = node.parentOrNext;
  }
}

// Unlinks the leaf without freeing it, so that MoveProxy can insert it again; DestroyProxy frees
// it afterwards. The parent is left with one child, so the sibling takes its place and the parent
// is freed.
void BoundsTree2D::RemoveLeaf(int32_t leaf) {
  ++changes_;
  if (leaf == root_) {
    root_ = kNullNode2D;
    return;
  }
  const int32_t parent = nodes_[leaf].parentOrNext;
  const int32_t grandParent = nodes_[parent].parentOrNext;
  const int32_t sibling = nodes_[parent].child1 == leaf ? nodes_[parent].child2 : nodes_[parent].child1;
  if (grandParent == kNullNode2D) {
    root_ = sibling;
    nodes_[sibling].parentOrNext = kNullNode2D;
    FreeNode(parent);
    return;
  }
  if (nodes_[grandParent].child1 == parent) {
    nodes_[grandParent].child1 = sibling;
  } else {
    nodes_[grandParent].child2 = sibling;
  }
  nodes_[sibling].parentOrNext = grandParent;
  FreeNode(parent);
  int32_t index = grandParent;
  while (index != kNullNode2D) {
    index = Balance(index);
    BoundsTreeNode2D& node = nodes_[index];
    node.box = UnionBounds2D(nodes_[node.child1].box, nodes_[node.child2].box);
    node.height = 1 + MaxHeight(nodes_[node.child1].height, nodes_[node.child2].height);
    index = node.parentOrNext;
  }
}

// Returns the index now at the top of the subtree: iA itself, or the child that was rotated up.
// Child heights of 0 and 2 differ by more than 1, so the taller child rises; 1 and 2 are left
// alone.
int32_t BoundsTree2D::Balance(int32_t iA) {
  const BoundsTreeNode2D& a = nodes_[iA];
  if (a.IsLeaf() || a.height < 2) return iA;
  const int32_t iB = a.child1;
  const int32_t iC = a.child2;
  const int32_t balance = nodes_[iC].height - nodes_[iB].height;
  if (balance > 1) return RotateUp(iA, iC, iB);
  if (balance < -1) return RotateUp(iA, iB, iC);
  return iA;
}

// One rotation, written once for both sides: `up` (a child of A) takes A's place with A as its
// child 1; up's taller child stays with it as child 2, the other one takes up's old slot in A.
int32_t BoundsTree2D::RotateUp(int32_t iA, int32_t iUp, int32_t iStay) {
  BoundsTreeNode2D& A = nodes_[iA];
  BoundsTreeNode2D& up = nodes_[iUp];
  const int32_t child1 = up.child1;
  const int32_t child2 = up.child2;
  // Keeping the taller child higher is what lowers the subtree. If the staying child has height 0
  // and up's children have 1 and 0, A ends at height 1 and up at 2, where A stood at 3.
  const bool firstTaller = nodes_[child1].height > nodes_[child2].height;
  const int32_t iTall = firstTaller ? child1 : child2;
  const int32_t iShort = firstTaller ? child2 : child1;

  up.child1 = iA;
  up.parentOrNext = A.parentOrNext;
  A.parentOrNext = iUp;
  if (up.parentOrNext == kNullNode2D) {
    root_ = iUp;
  } else if (nodes_[up.parentOrNext].child1 == iA) {
    nodes_[up.parentOrNext].child1 = iUp;
  } else {
    nodes_[up.parentOrNext].child2 = iUp;
  }
  up.child2 = iTall;
  if (A.child1 == iUp) {
    A.child1 = iShort;
  } else {
    A.child2 = iShort;
  }
  nodes_[iShort].parentOrNext = iA;
  // A is now below up, so its box and height must be computed first.
  A.box = UnionBounds2D(nodes_[iStay].box, nodes_[iShort].box);
  up.box = UnionBounds2D(A.box, nodes_[iTall].box);
  A.height = 1 + MaxHeight(nodes_[iStay].height, nodes_[iShort].height);
  up.height = 1 + MaxHeight(A.height, nodes_[iTall].height);
  return iUp;
}
