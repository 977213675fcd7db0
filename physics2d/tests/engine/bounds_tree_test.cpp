// The bounds tree: insertion shape, fat boxes and their stretch, stable indices, queries and casts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "physics2d/engine/bounds_tree.h"

namespace {

const Bounds2D kUnit = {{0, 0}, {1, 1}};
constexpr float m = kBoundsTreeFatMargin;

// A square with its lower corner at (x, y).
Bounds2D BoxAt(float x, float y, float size = 1.0f) { return {{x, y}, {x + size, y + size}}; }

// Parent links, heights and boxes agree everywhere below node; returns the leaf count.
int CheckSubtree(const BoundsTree2D& tree, int32_t index, int32_t parent) {
  const BoundsTreeNode2D& node = tree.Node(index);
  EXPECT_EQ(node.parentOrNext, parent);
  if (node.IsLeaf()) {
    EXPECT_EQ(node.height, 0);
    return 1;
  }
  const BoundsTreeNode2D& a = tree.Node(node.child1);
  const BoundsTreeNode2D& b = tree.Node(node.child2);
  EXPECT_EQ(node.height, 1 + std::max(a.height, b.height));
  EXPECT_LE(std::abs(a.height - b.height), 1);
  EXPECT_TRUE(node.box.Contains(a.box) && node.box.Contains(b.box));
  // User data belongs to leaves only.
  EXPECT_EQ(node.userData, nullptr);
  return CheckSubtree(tree, node.child1, index) + CheckSubtree(tree, node.child2, index);
}

TEST(BoundsTree2DTest, FirstLeafIsTheRootAndTheSecondMakesAnInnerRoot) {
  BoundsTree2D tree;
  int tag1 = 1, tag2 = 2;
  const int32_t first = tree.CreateProxy(kUnit, &tag1);
  EXPECT_EQ(tree.Root(), first);
  // The tree stores the box grown by m, so the unit box becomes -m to 1 + m on both axes.
  const Bounds2D fat = tree.GetFatBox(first);
  EXPECT_FLOAT_EQ(fat.lower.x, -m);
  EXPECT_FLOAT_EQ(fat.upper.y, 1 + m);
  EXPECT_EQ(tree.GetUserData(first), &tag1);

  const int32_t second = tree.CreateProxy(BoxAt(5, 5), &tag2);
  // A reference into the tree's nodes, read only before the next change to the tree.
  const BoundsTreeNode2D& root = tree.Node(tree.Root());
  EXPECT_NE(tree.Root(), first);
  EXPECT_EQ(root.child1, first);
  EXPECT_EQ(root.child2, second);
  EXPECT_EQ(root.height, 1);
  // Two leaves and the inner node that joins them; n leaves take 2n - 1 nodes.
  EXPECT_EQ(tree.NodeCount(), 3);

  tree.DestroyProxy(first);
  // Removing a leaf also frees its parent, and the sibling moves up into the parent's place. That
  // takes the count from 3 to 1.
  EXPECT_EQ(tree.Root(), second);
  EXPECT_EQ(tree.NodeCount(), 1);
  tree.DestroyProxy(second);
  EXPECT_EQ(tree.Root(), kNullNode2D);
  EXPECT_EQ(tree.NodeCount(), 0);
}

// These orders decide which contacts a step creates first, so they are fixed.
TEST(BoundsTree2DTest, DescentTakesChildTwoOnTiesAndQueriesVisitChildTwoFirst) {
  BoundsTree2D tree;
  const int32_t a = tree.CreateProxy({{-5, 0}, {-4, 1}}, nullptr);
  const int32_t b = tree.CreateProxy({{4, 0}, {5, 1}}, nullptr);
  std::vector<int32_t> found;
  tree.Query([&](int32_t node) { found.push_back(node); return true; }, {{-10, -10}, {10, 10}});
  // a was made first and is child 1, so the walk reports it last.
  EXPECT_EQ(found, std::vector<int32_t>({b, a}));

  // Midway between the two leaves: both descents cost the same.
  const int32_t c = tree.CreateProxy({{-0.5f, 0}, {0.5f, 1}}, nullptr);
  const BoundsTreeNode2D& root = tree.Node(tree.Root());
  // The new leaf went down to child 2, where b was: a new inner node takes b's place with b as its
  // child 1 and c as its child 2, while a stays under the root.
  EXPECT_EQ(root.child1, a);
  const BoundsTreeNode2D& right = tree.Node(root.child2);
  EXPECT_EQ(right.child1, b);
  EXPECT_EQ(right.child2, c);
  CheckSubtree(tree, tree.Root(), kNullNode2D);
}

TEST(BoundsTree2DTest, MovesReinsertOnlyOutsideTheFatBoxAndStretchAlongTheDisplacement) {
  BoundsTree2D tree;
  const int32_t proxy = tree.CreateProxy(kUnit, nullptr);
  tree.CreateProxy(BoxAt(3, 0), nullptr);
  const Bounds2D before = tree.GetFatBox(proxy);
  const int32_t rootBefore = tree.Root();
  // The box moved by 0.05 still lies inside the fat box, so the call returns false and changes
  // neither box nor tree, whatever the displacement says.
  EXPECT_FALSE(tree.MoveProxy(proxy, BoxAt(0.05f, -0.05f), {0.05f, -0.05f}));
  EXPECT_EQ(tree.GetFatBox(proxy).lower, before.lower);
  EXPECT_EQ(tree.GetFatBox(proxy).upper, before.upper);
  EXPECT_EQ(tree.Root(), rootBefore);

  struct Case {
    Float2 displacement;
    Bounds2D fat;
  };
  // The fat box is the moved box grown by m, then stretched only on the side it heads for. For
  // (-0.5, 0) the moved box spans x from -0.5 to 0.5: its lower x becomes -0.5 - m - 1, its upper
  // x just 0.5 + m, and y is not stretched.
  const Case cases[] = {
      {{-0.5f, 0}, {{-0.5f - m - 1.0f, -m}, {0.5f + m, 1 + m}}},
      {{0.5f, 0}, {{0.5f - m, -m}, {1.5f + m + 1.0f, 1 + m}}},
      {{0, -0.5f}, {{-m, -0.5f - m - 1.0f}, {1 + m, 0.5f + m}}},
      {{0, 0.5f}, {{-m, 0.5f - m}, {1 + m, 1.5f + m + 1.0f}}},
  };
  for (const Case& c : cases) {
    // A fresh proxy for each case, since a stretched fat box left by the last one could contain
    // the next move.
    const int32_t moving = tree.CreateProxy(kUnit, nullptr);
    const Bounds2D moved = {kUnit.lower + c.displacement, kUnit.upper + c.displacement};
    EXPECT_TRUE(tree.MoveProxy(moving, moved, c.displacement));
    const Bounds2D fat = tree.GetFatBox(moving);
    EXPECT_NEAR(fat.lower.x, c.fat.lower.x, 1e-6f);
    EXPECT_NEAR(fat.lower.y, c.fat.lower.y, 1e-6f);
    EXPECT_NEAR(fat.upper.x, c.fat.upper.x, 1e-6f);
    EXPECT_NEAR(fat.upper.y, c.fat.upper.y, 1e-6f);
    tree.DestroyProxy(moving);
  }
  CheckSubtree(tree, tree.Root(), kNullNode2D);
}

TEST(BoundsTree2DTest, NodeIndicesStayValidAcrossGrowth) {
  BoundsTree2D tree;
  std::vector<int32_t> proxies;
  // The tree is handed addresses into this array, so each tag's address identifies its proxy.
  static int tags[100];
  for (int i = 0; i < 100; ++i) {
    // A grid of ten by ten with a spacing of 2: box 37 stands at (14, 6).
    proxies.push_back(tree.CreateProxy(BoxAt(static_cast<float>(i % 10) * 2, static_cast<float>(i / 10) * 2), &tags[i]));
  }
  EXPECT_GE(tree.NodeCapacity(), 199);
  // 100 leaves and the 99 inner nodes above them.
  EXPECT_EQ(tree.NodeCount(), 199);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(tree.GetUserData(proxies[i]), &tags[i]);
    EXPECT_NEAR(tree.GetFatBox(proxies[i]).lower.x, static_cast<float>(i % 10) * 2 - m, 1e-6f);
  }
  EXPECT_EQ(CheckSubtree(tree, tree.Root(), kNullNode2D), 100);
  // 100 leaves need a height of at least 7, as 2 to the 6th is only 64; the bound leaves room for
  // imperfect balance but not for a degenerate tree.
  EXPECT_LE(tree.Height(), 10);
  // Freed nodes are taken again before the array grows once more.
  const int32_t capacity = tree.NodeCapacity();
  // Each removal frees a leaf and an inner node, 100 nodes in all, which is just what the 50
  // insertions after it take.
  for (int i = 0; i < 50; ++i) tree.DestroyProxy(proxies[i]);
  for (int i = 0; i < 50; ++i) tree.CreateProxy(BoxAt(-5, static_cast<float>(i)), nullptr);
  EXPECT_EQ(tree.NodeCapacity(), capacity);
  EXPECT_EQ(CheckSubtree(tree, tree.Root(), kNullNode2D), 100);
}

TEST(BoundsTree2DTest, QueriesReportTouchingBoxesAndStopWhenAsked) {
  BoundsTree2D tree;
  const int32_t a = tree.CreateProxy(kUnit, nullptr);
  const int32_t b = tree.CreateProxy(BoxAt(4, 0), nullptr);
  tree.CreateProxy(BoxAt(8, 0), nullptr);
  std::vector<int32_t> found;
  // Touches a's fat box exactly at its upper x.
  tree.Query([&](int32_t node) { found.push_back(node); return true; }, {{1 + m, 0}, {2, 1}});
  // Boxes that share only an edge count as overlapping.
  EXPECT_EQ(found, std::vector<int32_t>({a}));
  found.clear();
  tree.Query([&](int32_t node) { found.push_back(node); return true; }, {{0, 0}, {4, 1}});
  // The third box starts at 8 - m, beyond the query's end at 4.
  EXPECT_EQ(found.size(), 2u);
  found.clear();
  // The box covers all three proxies; returning false after the first must end the walk.
  tree.Query([&](int32_t node) { found.push_back(node); return false; }, {{-10, -10}, {20, 10}});
  EXPECT_EQ(found.size(), 1u);
  (void)b;
}

// The walk's order and its overlap test against a recursive reference written here, over a tree of
// scattered boxes and query boxes that miss, touch, straddle and cover them.
void ReferenceQuery(const BoundsTree2D& tree, int32_t index, const Bounds2D& box, std::vector<int32_t>* found) {
  // The strict comparisons make touching boxes overlap. Child 2 is followed before child 1, which
  // fixes the order of the results. There is no test for a null index, so the tree must hold at
  // least one leaf.
  const BoundsTreeNode2D& node = tree.Node(index);
  const bool apart = box.lower.x > node.box.upper.x || box.lower.y > node.box.upper.y ||
                     node.box.lower.x > box.upper.x || node.box.lower.y > box.upper.y;
  if (apart) return;
  if (node.IsLeaf()) {
    found->push_back(index);
    return;
  }
  ReferenceQuery(tree, node.child2, box, found);
  ReferenceQuery(tree, node.child1, box, found);
}

TEST(BoundsTree2DTest, QueriesVisitLeavesInTheOrderOfAChildTwoFirstDescent) {
  BoundsTree2D tree;
  // Seeded so that the same boxes come up on each run with the same C library.
  std::srand(7);
  auto unit = [] { return static_cast<float>(std::rand() % 1000) / 1000.0f; };
  for (int i = 0; i < 300; ++i) {
    const float x = 40.0f * unit(), y = 40.0f * unit();
    // Braced lists are evaluated from left to right, so the random draws have a fixed order here.
    tree.CreateProxy({{x, y}, {x + 0.2f + 2.0f * unit(), y + 0.2f + 2.0f * unit()}}, nullptr);
  }
  const Bounds2D first = tree.GetFatBox(0);
  // The first box covers the whole field and the second misses it. The other two touch the fat box
  // of node 0 exactly, one at its upper x and one at its upper y, where a comparison that was
  // strict the wrong way would show.
  std::vector<Bounds2D> boxes = {{{-10, -10}, {60, 60}},
                                 {{100, 100}, {101, 101}},
                                 {{first.upper.x, first.lower.y}, {first.upper.x + 1, first.upper.y}},
                                 {{first.lower.x - 1, first.upper.y}, {first.upper.x, first.upper.y + 1}}};
  for (int i = 0; i < 40; ++i) {
    // Starting points from -2 to 43 let some boxes reach over the edges of the field, whose boxes
    // start between 0 and 40.
    const float x = 45.0f * unit() - 2.0f, y = 45.0f * unit() - 2.0f;
    boxes.push_back({{x, y}, {x + 8.0f * unit(), y + 8.0f * unit()}});
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::vector<int32_t> found, expected;
    tree.Query([&](int32_t node) { found.push_back(node); return true; }, boxes[i]);
    ReferenceQuery(tree, tree.Root(), boxes[i], &expected);
    // The vectors are compared unsorted, so the order must agree as well as the set.
    EXPECT_EQ(found, expected) << "box " << i;
  }
}

// The walk over the ordered copy reports what the tree walk does, in its order, and follows the
// tree through insertions, moves and removals; a leaf callback returning false ends it.
TEST(BoundsTree2DTest, OrderedWalkFollowsTheTreeThroughItsChanges) {
  BoundsTree2D tree;
  std::srand(11);
  auto unit = [] { return static_cast<float>(std::rand() % 1000) / 1000.0f; };
  std::vector<int32_t> proxies;
  // Compares the ordered walk with the recursive reference for 30 new random boxes. The first
  // callback decides whether a box is entered, the second receives the leaves. It needs a tree
  // with leaves, as the reference cannot start from an empty one.
  auto expectSameWalks = [&](const char* stage) {
    for (int i = 0; i < 30; ++i) {
      const float x = 45.0f * unit() - 2.0f, y = 45.0f * unit() - 2.0f;
      const Bounds2D box = {{x, y}, {x + 10.0f * unit(), y + 10.0f * unit()}};
      std::vector<int32_t> ordered, expected;
      tree.WalkInOrder([&](const Bounds2D& b) { return BoundsOverlap2D(b, box); },
                       [&](int32_t node) { ordered.push_back(node); return true; });
      ReferenceQuery(tree, tree.Root(), box, &expected);
      EXPECT_EQ(ordered, expected) << stage << ", box " << i;
    }
  };
  std::vector<int32_t> none;
  // On an empty tree the walk must report nothing, even with a test that accepts each box it is
  // given.
  tree.WalkInOrder([](const Bounds2D&) { return true; },
                   [&](int32_t node) {
                     none.push_back(node);
                     return true;
                   });
  EXPECT_TRUE(none.empty());
  for (int i = 0; i < 200; ++i) {
    const float x = 40.0f * unit(), y = 40.0f * unit();
    proxies.push_back(tree.CreateProxy({{x, y}, {x + 0.2f + 2.0f * unit(), y + 0.2f + 2.0f * unit()}}, nullptr));
  }
  expectSameWalks("built");
  for (int i = 0; i < 200; i += 3) {
    // Copied by value, since the move below replaces the stored fat box.
    const Bounds2D fat = tree.GetFatBox(proxies[i]);
    const Float2 step = {5.0f * unit(), -5.0f * unit()};
    // The fat box itself is passed as the new box, shifted right and down by up to 5, so most of
    // these moves reinsert the leaf.
    tree.MoveProxy(proxies[i], {fat.lower + step, fat.upper + step}, step);
  }
  expectSameWalks("moved");
  // Takes out the 100 odd entries, some of them moved before. With the 50 new boxes the tree ends
  // at 150 leaves, and an ordered copy left over from an earlier stage would give wrong results.
  for (int i = 1; i < 200; i += 2) tree.DestroyProxy(proxies[i]);
  for (int i = 0; i < 50; ++i) {
    const float x = 40.0f * unit(), y = 40.0f * unit();
    tree.CreateProxy({{x, y}, {x + 1.0f, y + 1.0f}}, nullptr);
  }
  expectSameWalks("thinned and refilled");
  int32_t reported = 0;
  // The callback returns true for the first two leaves and false for the third, so exactly three
  // are reported.
  tree.WalkInOrder([](const Bounds2D&) { return true; }, [&](int32_t) { return ++reported < 3; });
  EXPECT_EQ(reported, 3);
}

TEST(BoundsTree2DTest, RayCastsClipStopAndSkipAsTheCallbackSays) {
  BoundsTree2D tree;
  std::vector<int32_t> row;
  for (int i = 0; i < 6; ++i) row.push_back(tree.CreateProxy(BoxAt(static_cast<float>(i) * 3, 0), nullptr));
  tree.CreateProxy(BoxAt(0, 10), nullptr);  // off the ray's line
  // Runs along y = 0.5 from x = -1 to 20, through all six boxes of the row, which end at x = 16.
  const RayInput2D ray = {{-1, 0.5f}, {20, 0.5f}, 1.0f};
  std::vector<int32_t> visited;
  // A negative result ignores the leaf and leaves the ray at full length, so all six are visited.
  tree.CastRay([&](const RayInput2D&, int32_t node) { visited.push_back(node); return -1.0f; }, ray);
  EXPECT_EQ(visited.size(), 6u);
  visited.clear();
  // A result of 0 ends the cast at once.
  tree.CastRay([&](const RayInput2D&, int32_t node) { visited.push_back(node); return 0.0f; }, ray);
  EXPECT_EQ(visited.size(), 1u);
  // Clipping at each hit's entry leaves only the boxes before it to visit.
  visited.clear();
  // Starts above the ray's own limit of 1, so the first visit passes the check below.
  float lastFraction = 2.0f;
  tree.CastRay(
      [&](const RayInput2D& input, int32_t node) {
        EXPECT_LE(input.maxFraction, lastFraction);
        visited.push_back(node);
        // The fraction of the ray at which it enters the fat box: for the first box, (1 - m) / 21.
        // Returning it shortens the ray for the rest of the cast.
        const float entry = (tree.GetFatBox(node).lower.x - ray.start.x) / (ray.end.x - ray.start.x);
        lastFraction = entry;
        return entry;
      },
      ray);
  EXPECT_FALSE(visited.empty());
  // The first box has the smallest entry fraction, so clipping at the others never hides it, and
  // once it is visited the ray is too short to reach another. How many came before it depends on
  // the tree's shape.
  EXPECT_EQ(visited.back(), row[0]);
}

TEST(BoundsTree2DTest, TraversalStackSpillsToTheHeap) {
  // Starts out on storage of its own and moves to the heap only once that is full.
  BoundsTreeStack2D stack;
  EXPECT_FALSE(stack.OnHeap());
  int32_t* entries = stack.Entries();
  for (int32_t i = 0; i < 1000; ++i) {
    // Grow is told how many entries are in use and returns the new array. The old pointer must be
    // replaced at once, before the write below goes past its end.
    if (i == stack.Capacity()) entries = stack.Grow(i);
    entries[i] = i;
  }
  EXPECT_TRUE(stack.OnHeap());
  EXPECT_EQ(stack.Capacity(), 1024);
  // Read through a fresh Entries call: values written before a Grow must have been carried over,
  // including those from before the move to the heap.
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(stack.Entries()[i], i);
}

}  // namespace
