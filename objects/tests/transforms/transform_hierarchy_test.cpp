// Hierarchy storage: block layouts, building, growth and compaction, transform types, release, and
// randomised sequences of structural operations checked against the invariants and a naive
// reference of world poses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/block_layout.h"
#include "foundation/math/quaternion.h"
#include "objects/tests/transforms/transform_test_support.h"

namespace {

TEST(BlockLayoutTest, ArraysAreAlignedAndPointersPatchedInPlace) {
  BlockLayoutStorage<3> layout;
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(layout.AddArray(&first, 12, 3, 4), 0);
  EXPECT_EQ(layout.AddArray(&second, 16, 2, 16), 1);
  // The pointer field at byte 8 of the first array receives the third array's address.
  EXPECT_EQ(layout.AddArray(8, 0, 4, 5, 4), 2);
  // The first array takes 12 x 3 = 36 bytes, and the next multiple of 16 is 48. The second ends at
  // 48 + 32 = 80, which already suits an alignment of 4, and the third adds 20 bytes to reach 100.
  // The block takes the strictest alignment of the three.
  EXPECT_EQ(layout.entries[0].offset, 0u);
  EXPECT_EQ(layout.entries[1].offset, 48u);
  EXPECT_EQ(layout.entries[2].offset, 80u);
  EXPECT_EQ(layout.totalSize, 100u);
  EXPECT_EQ(layout.alignment, 16u);

  char* block = static_cast<char*>(layout.Allocate(kMemoryTagDefault));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(first, block);
  EXPECT_EQ(second, block + 48);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
  void* patched = nullptr;
  // The patched pointer lies inside the raw bytes of the first array, so it is copied out instead
  // of being read through a cast.
  std::memcpy(&patched, block + 8, sizeof(patched));
  EXPECT_EQ(patched, block + 80);
  FreeTagged(block, kMemoryTagDefault);

  ReportCapture capture;
  // The storage has room for three arrays. A fourth is refused with index -1 and a single report.
  EXPECT_EQ(layout.AddArray(&first, 1, 1, 1), -1);
  EXPECT_EQ(capture.reports.size(), 1u);
}

TEST(BlockLayoutTest, ASizeBeyondSizeTFailsTheLayoutWithoutAllocating) {
  struct Case {
    size_t elementSize;
    size_t count;
  };
  // The product overflows; the product fits but the end of the array does not.
  const Case cases[] = {{size_t{1} << 40, size_t{1} << 30}, {1, SIZE_MAX - 8}};
  // 2^40 x 2^30 is 2^70, more than 64 bits hold. In the second case the product fits, but the
  // array starts at byte 16 behind the first one, so its end would pass SIZE_MAX.
  for (const Case& c : cases) {
    BlockLayoutStorage<3> layout;
    // The pointers start out non-null, so finding them null at the end proves that the layout
    // wrote them and did not merely leave them alone.
    void* first = &layout;
    void* huge = &layout;
    void* after = &layout;
    layout.AddArray(&first, 16, 1, 16);
    ReportCapture capture;
    layout.AddArray(&huge, c.elementSize, c.count, 4);
    // Adding a valid array after the failed one neither repairs the layout nor reports again.
    layout.AddArray(&after, 4, 1, 4);
    EXPECT_EQ(capture.reports.size(), 1u) << c.elementSize << " x " << c.count;
    EXPECT_EQ(layout.Allocate(kMemoryTagDefault), nullptr);
    EXPECT_EQ(capture.reports.size(), 1u) << "nothing is asked of the allocator";
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(huge, nullptr);
    EXPECT_EQ(after, nullptr);
  }
}

TEST(BlockArenaTest, TheTableHoldsAtMost8192BlocksAndIsReusableAfterFreeing) {
  static BlockArena arena;  // 64 KiB of table: not on the stack
  arena.Construct("test arena", kMemoryTagDefault);
  LinearBlockWriter writer;
  // Attaching already takes the writer's first block from the arena, which is why the loop below
  // counts from 1 and not from 0.
  writer.Attach(&arena);
  ASSERT_NE(writer.block, nullptr);
  EXPECT_EQ(writer.blockSize, LinearBlockWriter::kFirstBlockSize);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(writer.block) % 128, 0u);
  // Together with the writer's block this fills the table exactly: 1 + 8191 = 8192.
  for (uint32_t i = 1; i < BlockArena::kMaxBlocks; ++i) ASSERT_NE(arena.AllocateBlock(16), nullptr) << i;
  {
    ReportCapture capture;
    // The writer draws from the same full table, so it gets null. The single report is a data
    // error that carries the name given to Construct.
    EXPECT_EQ(writer.StartNewBlock(64), nullptr);
    ASSERT_EQ(capture.reports.size(), 1u);
    EXPECT_EQ(capture.reports[0].flags, kReportDataError);
    EXPECT_NE(capture.reports[0].text.find("test arena"), std::string::npos);
  }
  arena.FreeAllBlocks();
  EXPECT_EQ(arena.GetBlockCounter(), 0u);
  // The writer stays attached across FreeAllBlocks and can go on at once. The block it held before
  // is gone, so it must start a new one before writing; the new one begins at offset 0 with the
  // size asked for.
  EXPECT_NE(writer.StartNewBlock(256), nullptr);
  EXPECT_EQ(writer.writeOffset, 0u);
  EXPECT_EQ(writer.blockSize, 256u);
  arena.Destroy();
}

TEST(BlockArenaTest, ThreadsTakeDistinctBlocks) {
  static BlockArena arena;
  arena.Construct("shared arena", kMemoryTagDefault);
  constexpr int kThreads = 4;
  constexpr int kBlocksEach = 500;
  // Sized before the threads start, and each thread appends only to its own element, so the
  // vectors need no lock and the arena is the only thing the threads contend for.
  std::vector<std::vector<void*>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      for (int i = 0; i < kBlocksEach; ++i) taken[t].push_back(arena.AllocateBlock(64));
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A block handed to two threads would collapse into one set entry and leave fewer than 4 x 500 =
  // 2000. A null would also count as an entry, hence the separate check for it.
  std::set<void*> distinct;
  for (const auto& blocks : taken) distinct.insert(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kBlocksEach));
  EXPECT_EQ(distinct.count(nullptr), 0u);
  // The counter must match as well, since a lost update could go unnoticed in the set.
  EXPECT_EQ(arena.GetBlockCounter(), static_cast<uint32_t>(kThreads * kBlocksEach));
  arena.FreeAllBlocks();
}

class TransformHierarchyTest : public TransformTest {};

TEST_F(TransformHierarchyTest, NodeRecordsTakeTheir64BitForm) {
  // 48 is a multiple of 16, so once the array starts on a 16-byte boundary, each pose in it is
  // aligned too.
  EXPECT_EQ(sizeof(NodePose), 48u);
  EXPECT_EQ(alignof(NodePose), 16u);
  Entity* e = NewNode("e");
  const TransformHierarchy* h = T(e)->GetHierarchy();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h->poses) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h->transforms) % alignof(TransformComponent*), 0u);
  // A single transform: exactly one node, no free one.
  EXPECT_EQ(T(e)->GetHierarchyCapacity(), 1u);
  EXPECT_EQ(T(e)->GetHierarchyCount(), 1u);
  EXPECT_EQ(h->firstFree, -1);
  EXPECT_TRUE(CheckHierarchy(T(e)));
}

TEST_F(TransformHierarchyTest, ALoadedTreeIsBuiltOnceExactlySizedInPreOrder) {
  Entity* root = NewLoadedNode("root", nullptr, {1, 0, 0});
  Entity* a = NewLoadedNode("a", root, {0, 2, 0});
  Entity* a1 = NewLoadedNode("a1", a);
  Entity* b = NewLoadedNode("b", root);
  // Any transform of the tree builds it for the whole tree.
  CompleteLoaded({a1, root, a, b});
  EXPECT_EQ(T(root)->GetHierarchyCapacity(), 4u);
  EXPECT_EQ(T(root)->GetHierarchy()->firstFree, -1);
  EXPECT_EQ(T(a)->GetHierarchy(), T(root)->GetHierarchy());
  EXPECT_EQ(T(root)->GetNodeIndex(), 0);
  // Children come before the next sibling: a1 gets 2 and b only 3, although a and b are both
  // children of root.
  EXPECT_EQ(T(a)->GetNodeIndex(), 1);
  EXPECT_EQ(T(a1)->GetNodeIndex(), 2);
  EXPECT_EQ(T(b)->GetNodeIndex(), 3);
  EXPECT_TRUE(CheckHierarchy(T(root)));
  // Offsets add up along the path: (1, 0, 0) from root and (0, 2, 0) from a, with a1 adding
  // nothing.
  EXPECT_TRUE(Near(T(a1)->GetWorldPosition(), {1, 2, 0}));
  // New nodes start out changed for the has-changed system.
  EXPECT_TRUE(T(a1)->GetHasChanged());
  // A leaf is its own last descendant, so a1 answers with its own index. For root it is b, the end
  // of the chain.
  EXPECT_EQ(T(a1)->GetLastDescendantIndex(), 2);
  EXPECT_EQ(T(root)->GetLastDescendantIndex(), 3);
  EXPECT_EQ(T(root)->CountSubtree(), 4u);
}

TEST_F(TransformHierarchyTest, ASubtreeJoiningAFullTreeRenumbersItAndDoublesTheNeed) {
  Entity* root = NewLoadedNode("root");
  Entity* a = NewLoadedNode("a", root);
  Entity* b = NewLoadedNode("b", root);
  Entity* c = NewLoadedNode("c", root);
  CompleteLoaded({root, a, b, c});
  // Reordering relinks only: the chain is root, c, a, b with indices 0, 3, 1, 2.
  T(c)->SetSiblingIndex(0, true);
  EXPECT_EQ(ChainOrder(T(root)->GetHierarchy()), (std::vector<int32_t>{0, 3, 1, 2}));
  EXPECT_TRUE(CheckHierarchy(T(root)));

  Entity* x = NewLoadedNode("x");
  Entity* x1 = NewLoadedNode("x1", x);
  Entity* x2 = NewLoadedNode("x2", x);
  CompleteLoaded({x, x1, x2});
  TransformHierarchy* joining = T(x)->GetHierarchy();
  // The joining tree is exactly full as well, so neither tree has a free node to offer for the
  // move below.
  EXPECT_EQ(joining->capacity, 3u);
  ASSERT_TRUE(T(x)->SetParent(T(a), kSetParentKeepWorldPose));

  // 2 x (3 + 4): compacted in chain order first, then the three nodes follow a's last descendant.
  EXPECT_EQ(T(root)->GetHierarchyCapacity(), 14u);
  EXPECT_EQ(T(root)->GetHierarchyCount(), 7u);
  // Compaction gives out indices in chain order, so c moves from 3 to 1 and a and b shift up by
  // one. Indices read before such a move are stale afterwards.
  EXPECT_EQ(T(c)->GetNodeIndex(), 1);
  EXPECT_EQ(T(a)->GetNodeIndex(), 2);
  EXPECT_EQ(T(b)->GetNodeIndex(), 3);
  std::vector<std::string> names;
  for (const TransformComponent* t : PreOrder(T(root))) names.push_back(t->GetName());
  // b still has index 3 although x, x1 and x2 now come before it. After a join only the chain
  // gives the pre-order, not the size of the index.
  EXPECT_EQ(names, (std::vector<std::string>{"root", "c", "a", "x", "x1", "x2", "b"}));
  EXPECT_EQ(T(x)->GetHierarchy(), T(root)->GetHierarchy());
  EXPECT_TRUE(CheckHierarchy(T(root)));
}

TEST_F(TransformHierarchyTest, SettingTheCurrentCapacityChangesNothing) {
  Entity* root = NewNode("root");
  NewNode("child", root);
  // The storage address and the queue length are both kept, because a needless reallocation would
  // show in the first and a needless registration for changes in the second.
  TransformHierarchy* before = T(root)->GetHierarchy();
  const uint32_t capacity = T(root)->GetHierarchyCapacity();
  const size_t queued = TransformChangeDispatch::GetQueueSize();
  T(root)->SetHierarchyCapacity(capacity);
  EXPECT_EQ(T(root)->GetHierarchy(), before);
  EXPECT_EQ(TransformChangeDispatch::GetQueueSize(), queued);

  // A capacity below the node count is raised to it, with a warning.
  ReportCapture capture;
  T(root)->SetHierarchyCapacity(1);
  // Root and child need two nodes, so the request for 1 ends at 2.
  EXPECT_EQ(T(root)->GetHierarchyCapacity(), 2u);
  ASSERT_EQ(capture.reports.size(), 1u);
  EXPECT_EQ(capture.reports[0].flags, kReportWarning);
  EXPECT_TRUE(CheckHierarchy(T(root)));
}

TEST_F(TransformHierarchyTest, TransformTypesFollowTheScales) {
  struct Case {
    Float4 scale;
    uint32_t type;
  };
  // The type is a set of bits: 1 uniform scale, 2 non-uniform scale, 4 mirrored. A mirrored scale
  // also carries the non-uniform bit, even when its components are equal, so (-2, -2, -2) gives 6.
  // A scale within rounding of 1 counts as none, and -0.0 counts as negative, so the sign bit
  // decides and not a comparison with zero.
  const Case cases[] = {
      {{-1, 1, 1, 0}, 6},  {{2, 2, 2, 0}, 1},    {{1, 1, 1, 0}, 0},   {{1, 2, 1, 0}, 2},
      {{-1, -1, 1, 0}, 2},  // two negative components do not mirror, but differ from z
      {{-2, -2, -2, 0}, 6},  {{1.000001f, 1, 1, 0}, 0}, {{-0.0f, 1, 1, 0}, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransformHierarchy::ComputeTransformTypeOfScale(c.scale), c.type)
        << c.scale.x << ", " << c.scale.y << ", " << c.scale.z;
  }

  Entity* parent = NewNode("parent");
  Entity* child = NewNode("child", parent);
  T(parent)->SetLocalScale({-1, 1, 1});
  T(child)->SetLocalScale({1, 1, -1});
  // This is the child's own type, stored per node and independent of the parent. The world type
  // below combines the types along the path.
  EXPECT_EQ(T(child)->GetHierarchy()->transformTypes[T(child)->GetNodeIndex()], 6u);
  // Two mirrors cancel; the result stays non-uniform.
  EXPECT_EQ(T(child)->GetWorldTransformType(), 2u);
  T(child)->SetLocalScale({1, 1, 1});
  // The child now contributes 0, so the parent's 6 comes through unchanged.
  EXPECT_EQ(T(child)->GetWorldTransformType(), 6u);
  T(parent)->SetLocalScale({2, 2, 2});
  // The parent's uniform scale replaces its mirror, and with an unscaled child only bit 1 is left.
  EXPECT_EQ(T(child)->GetWorldTransformType(), 1u);
  T(child)->SetLocalScale({1, 3, 1});
  EXPECT_EQ(T(child)->GetWorldTransformType(), 2u);  // uniform is dropped once non-uniform is set
  EXPECT_TRUE(CheckHierarchy(T(parent)));
}

TEST_F(TransformHierarchyTest, ReleasingWritesTheNodePosesBackIntoTheFields) {
  Entity* root = NewNode("root");
  Entity* child = NewNode("child", root);
  // The values differ from the defaults and from each other, so a field that is skipped or swapped
  // on the way back shows up below.
  T(child)->SetLocalPose({1, 2, 3}, {0, 0, 1, 0}, {4, 5, 6});
  // Called on the root, but the whole tree loses its storage: the child's hierarchy pointer and
  // index are cleared as well.
  T(root)->ReleaseHierarchy();
  EXPECT_EQ(T(root)->GetHierarchy(), nullptr);
  EXPECT_EQ(T(child)->GetHierarchy(), nullptr);
  EXPECT_EQ(T(child)->GetNodeIndex(), -1);
  EXPECT_TRUE(Near(T(child)->GetSerializedPosition(), {1, 2, 3}));
  EXPECT_TRUE(Near(T(child)->GetSerializedRotation(), {0, 0, 1, 0}));
  EXPECT_TRUE(Near(T(child)->GetSerializedScale(), {4, 5, 6}));
  // Built again from the fields on next use.
  T(child)->EnsureHierarchy();
  EXPECT_TRUE(CheckHierarchy(T(root)));
  EXPECT_TRUE(Near(T(child)->GetLocalScale(), {4, 5, 6}));
}

TEST_F(TransformHierarchyTest, ClonesAreReboundToTheirCopiedNodes) {
  Entity* root = NewNode("root");
  Entity* a = NewNode("a", root);
  NewNode("a1", a);
  NewNode("a2", a);
  // Clone a's subtree the way cloning does: bare transforms, nodes copied fresh, parents set.
  const TransformHierarchy* source = T(a)->GetHierarchy();
  TransformHierarchy* copy = TransformHierarchy::Create(3);
  // The copy is compact: a lands at index 0, followed by a1 and a2 in chain order, whatever their
  // indices were in the source.
  TransformHierarchy::CopySubtreeCompact(source, T(a)->GetNodeIndex(), copy, 0, true);
  std::vector<TransformComponent*> sources;
  // Maps source indices to copy indices. It is sized by capacity, not by node count, because an
  // index may be anywhere in the storage. Nodes outside the cloned subtree, such as root, keep -1.
  std::vector<int32_t> newIndexOfOld(source->capacity, -1);
  int32_t node = T(a)->GetNodeIndex();
  // Follows the source chain in the same order as the compact copy, so step i meets the source of
  // copied node i. Both the source list and the index map depend on this match.
  for (int32_t i = 0; i < 3; ++i, node = source->nextIndices[node]) {
    sources.push_back(source->transforms[node]);
    newIndexOfOld[static_cast<size_t>(node)] = i;
    TransformComponent* clone = static_cast<TransformComponent*>(
        CreateObjectOfType(&TransformComponent::typeInfo, 0, kTestObjectTag, kCreateRegisterLocked));
    copy->transforms[i] = clone;
    // a1 and a2 both hang directly under a, so their parent is node 0. The clone of a has no
    // parent inside the copy and becomes a root.
    copy->parentIndices[i] = i == 0 ? -1 : 0;
  }
  // Must come after the loop, since it needs each clone in its slot and both tables filled. The
  // checks that follow read children and parents through the clones themselves, not through the
  // arrays.
  TransformHierarchy::RebindClones(copy, sources.data(), newIndexOfOld.data(), 0);
  TransformComponent* cloneRoot = copy->transforms[0];
  ASSERT_EQ(cloneRoot->GetChildCount(), 2u);
  EXPECT_EQ(cloneRoot->GetChild(0), copy->transforms[1]);
  EXPECT_EQ(cloneRoot->GetChild(1), copy->transforms[2]);
  EXPECT_EQ(copy->transforms[2]->GetParent(), cloneRoot);
  EXPECT_TRUE(CheckHierarchy(cloneRoot));
}

// Randomised structural operations. After every operation the invariants of every tree hold; the
// world poses match a recursive double-precision reference.
class RandomHierarchyTest : public TransformTest {
 protected:
  // A fixed seed makes the whole sequence repeatable, so an operation number in a failure message
  // identifies the same state on the next run with the same library.
  std::mt19937 rng{20240611u};

  float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); }
  // Returns 0 to count - 1. The count must be at least 1, because 0 - 1 would wrap to the largest
  // size.
  size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(rng); }

  Quat RandomRotation() {
    Quat q{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    // A sample of nearly zero length has no dependable direction, and normalising it would magnify
    // rounding errors, so identity takes its place.
    return QuaternionDot(q, q) < 1e-3f ? Quat{0, 0, 0, 1} : QuaternionNormalize(q);
  }
  Float3 RandomScale() {
    // Out of ten kinds, seven are uniform, two non-uniform and one non-uniform with x mirrored.
    // Factors close to 1 keep the products along deep paths moderate.
    const int kind = static_cast<int>(Pick(10));
    if (kind < 7) {
      const float s = Uniform(0.9f, 1.1f);
      return {s, s, s};
    }
    Float3 s{Uniform(0.9f, 1.1f), Uniform(0.9f, 1.1f), Uniform(0.9f, 1.1f)};
    if (kind == 9) s.x = -s.x;
    return s;
  }
  void RandomizePose(Entity* e) {
    T(e)->SetLocalPose({Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)}, RandomRotation(), RandomScale());
  }

  // Gathers the owners of t and of all its descendants. It has to run while the subtree still
  // exists.
  static void CollectSubtree(TransformComponent* t, std::set<Entity*>& out) {
    out.insert(t->GetOwner());
    for (size_t i = 0; i < t->GetChildCount(); ++i) CollectSubtree(t->GetChild(i), out);
  }

  // Lists the local poses from the failing node up to its root, one line each, which is what is
  // needed to work out the world pose by hand.
  static std::string Dump(const TransformComponent* t) {
    std::string out;
    for (; t != nullptr; t = t->GetParent()) {
      const NodePose& p = t->GetHierarchy()->poses[t->GetNodeIndex()];
      char line[256];
      std::snprintf(line, sizeof(line), "\n  T(%g %g %g) R(%g %g %g %g) S(%g %g %g)", p.position.x, p.position.y,
                    p.position.z, p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w, p.scale.x, p.scale.y,
                    p.scale.z);
      out += line;
    }
    return out;
  }
  static ::testing::AssertionResult WorldPosesMatchReference(const std::vector<Entity*>& nodes) {
    for (Entity* e : nodes) {
      const TransformComponent* t = T(e);
      const ReferenceMatrix reference = ReferenceLocalToWorld(t);
      // Single precision rounds each term: the tolerance follows the terms' magnitudes.
      const ReferenceMatrix magnitude = ReferenceLocalToWorld(t, true);
      // The floor of 1 gives small elements a fixed 1e-5. An element whose terms add up to 40 is
      // allowed 4e-4.
      auto tolerance = [&](int i) { return 1e-5 * std::max(1.0, magnitude.m[i]); };
      const Float3 position = t->GetWorldPosition();
      // Elements 12 to 14 hold the translation, since the matrix is stored column by column.
      const double expected[3] = {reference.m[12], reference.m[13], reference.m[14]};
      const double actual[3] = {position.x, position.y, position.z};
      for (int axis = 0; axis < 3; ++axis) {
        if (std::fabs(actual[axis] - expected[axis]) > tolerance(12 + axis)) {
          return ::testing::AssertionFailure() << "world position of " << e->GetName() << ", axis " << axis << ": "
                                               << actual[axis] << " vs " << expected[axis] << Dump(t);
        }
      }
      const Matrix44 matrix = t->GetLocalToWorldMatrix();
      for (int i = 0; i < 16; ++i) {
        if (std::fabs(matrix.m[i] - reference.m[i]) > tolerance(i)) {
          return ::testing::AssertionFailure() << "matrix element " << i << " of " << e->GetName() << ": "
                                               << matrix.m[i] << " vs " << reference.m[i] << Dump(t);
        }
      }
      // Along paths of uniform positive scales the world rotation is the normalised matrix.
      if ((t->GetWorldTransformType() & kTransformTypeNonUniformScale) == 0) {
        Matrix33 rotation;
        QuaternionToMatrix3x3(t->GetWorldRotation(), rotation);
        // On such a path the scale is one positive factor, equal to the length of the first
        // column. Dividing by it leaves the pure rotation. Mirrored paths do not get here, because
        // they carry the non-uniform bit too.
        const double length = std::sqrt(reference.m[0] * reference.m[0] + reference.m[1] * reference.m[1] +
                                        reference.m[2] * reference.m[2]);
        for (int column = 0; column < 3; ++column) {
          for (int row = 0; row < 3; ++row) {
            if (std::fabs(rotation.Get(row, column) - reference.Get(row, column) / length) > 1e-5) {
              return ::testing::AssertionFailure() << "world rotation of " << e->GetName();
            }
          }
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(RandomHierarchyTest, TenThousandOperationsKeepTheInvariantsAndTheWorldPoses) {
  std::vector<Entity*> nodes;
  int counter = 0;
  int refusedCycles = 0;
  for (int op = 0; op < 10000; ++op) {
    const size_t r = Pick(100);
    // Below 40 nodes each step creates one. After that about 22 in 100 steps create, 43 change a
    // parent, 10 reorder, 10 destroy, 7 set a local pose and 8 a world pose. With 80 nodes or
    // fewer the destroy share falls through to the local pose branch.
    if (nodes.size() < 40 || r < 22) {
      Entity* parent = !nodes.empty() && Pick(3) != 0 ? nodes[Pick(nodes.size())] : nullptr;
      Entity* e = NewNode(("n" + std::to_string(counter++)).c_str(), parent);
      RandomizePose(e);
      nodes.push_back(e);
    } else if (r < 65) {
      Entity* e = nodes[Pick(nodes.size())];
      Entity* target = Pick(10) == 0 ? nullptr : nodes[Pick(nodes.size())];
      // Asked before the move, because a successful move changes who descends from whom.
      const bool cycle = target != nullptr && T(target)->IsChildOf(T(e));
      const bool moved = T(e)->SetParent(target != nullptr ? T(target) : nullptr,
                                         Pick(2) == 0 ? kSetParentKeepWorldPose : 0);
      // Without a cycle the move must succeed. With one, the target lies in e's own subtree and
      // cannot be its parent, so the expected result is false.
      ASSERT_EQ(moved, !cycle || T(e)->GetParent() == (target != nullptr ? T(target) : nullptr));
      if (cycle) ++refusedCycles;
    } else if (r < 75) {
      Entity* e = nodes[Pick(nodes.size())];
      // One time in three the node goes last. Otherwise the index is 0 to 3, which may exceed the
      // number of siblings.
      T(e)->SetSiblingIndex(Pick(3) == 0 ? kSiblingIndexLast : static_cast<int32_t>(Pick(4)), true);
    } else if (r < 85 && nodes.size() > 80) {
      Entity* e = nodes[Pick(nodes.size())];
      std::set<Entity*> doomed;
      // The doomed set is built first because the subtree cannot be walked once destroyed. The
      // erase below then compares addresses only, and without it later steps would pick destroyed
      // entities.
      CollectSubtree(T(e), doomed);
      DestroyTree(e);
      nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](Entity* n) { return doomed.count(n) != 0; }),
                  nodes.end());
    } else if (r < 92) {
      RandomizePose(nodes[Pick(nodes.size())]);
    } else {
      Entity* e = nodes[Pick(nodes.size())];
      T(e)->SetWorldPositionAndRotation({Uniform(-2, 2), Uniform(-2, 2), Uniform(-2, 2)}, RandomRotation());
    }
    ASSERT_TRUE(CheckAllHierarchies()) << "after operation " << op;
    // The structure is checked after each step, the poses only at every 500th and once more after
    // the loop, as each pose comparison walks the full path of each node.
    if (op % 500 == 0) {
      ASSERT_TRUE(WorldPosesMatchReference(nodes)) << "after operation " << op;
    }
  }
  EXPECT_TRUE(WorldPosesMatchReference(nodes));
  // Makes sure the sequence really ran into cycles; otherwise the refusal would have gone
  // untested.
  EXPECT_GT(refusedCycles, 0);
}

}  // namespace
