// Blend-tree weights: each node type's division of weight, the leaf list with its order and the
// blended duration, unbound parameters and degenerate two-dimensional layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/clips/clip_blob_transfer.h"
#include "animation/tests/blend_tree_fixture.h"
#include "animation/values/clip_curve_sampling.h"
#include "foundation/tests/report_capture.h"

namespace {

// A clip's runtime data with its start and stop times only.
struct TimedClip {
  TimedClip(float start, float stop) : clip(NewDefaultClipBlob(memory)) {
    clip->startTime = start;
    clip->stopTime = stop;
  }
  ~TimedClip() { memory.Free(clip); }
  // Must stay declared before clip: members are constructed in declaration order, and the
  // constructor's initialiser already allocates the blob from this allocator.
  RegionBlobAllocator memory{25};
  ClipBlob* clip;
};

// Output list and scratch workspace for evaluating trees, both taken from the test's allocator and
// given back to it on destruction. One run can serve several evaluations. The default capacity of
// 8 covers the largest tree in these tests, which has five leaves.
struct TreeRun {
  explicit TreeRun(TestBlobAllocator& blobs, uint32_t capacity = 8)
      : allocator(blobs), list(MakeBlendLeafList(capacity, blobs)), workspace(MakeBlendTreeWorkspace(capacity, blobs)) {}
  ~TreeRun() {
    FreeCurveValueBuffer(list, allocator);
    FreeBlendTreeWorkspace(workspace, allocator);
  }
  // Weight of each clip index 0 .. count − 1 (0 when not listed).
  std::vector<float> Weights(uint32_t count) const {
    std::vector<float> weights(count, 0.0f);
    // Scans the whole capacity and skips free entries, which hold clip index -1. Weights are added
    // rather than assigned, so a clip listed by two leaves reports their sum. A clip index of
    // count or more is ignored.
    for (uint32_t i = 0; i < list->capacity; ++i) {
      const BlendLeafEntry& e = list->entries[i];
      if (e.clipIndex >= 0 && static_cast<uint32_t>(e.clipIndex) < count) weights[e.clipIndex] += e.weight;
    }
    return weights;
  }
  TestBlobAllocator& allocator;
  BlendLeafList* list;
  BlendTreeWorkspace* workspace;
};

// Builds the shapes of a two-level tree: the inner node is the root at index 0, and leaf k sits at
// index k + 1 and plays clip k. With two leaves the root's children are {1, 2} and the clips are 0
// and 1, so a clip's weight is also the weight of the child at that position.
std::vector<BlendNodeShape> OneInnerNode(BlendNodeShape inner, uint32_t leaves) {
  std::vector<BlendNodeShape> shapes{inner};
  shapes[0].children.clear();
  for (uint32_t k = 0; k < leaves; ++k) {
    shapes[0].children.push_back(k + 1);
    BlendNodeShape leaf;
    leaf.clip = static_cast<int32_t>(k);
    shapes.push_back(leaf);
  }
  return shapes;
}

// The allocator is declared first because the builder and the parameter set are constructed with
// it, and it has to outlive both.
class BlendTreeWeights : public testing::Test {
 protected:
  TestBlobAllocator blobs;
  BlendTreeBuilder builder{blobs};
  BlendParameterSet parameters{blobs, 3};
};

void ExpectWeights(const std::vector<float>& actual, const std::vector<float>& expected, const char* what) {
  // A fatal assertion returns only from this helper, not from the calling test. It keeps the loop
  // below from indexing past the end of the shorter vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " child " << i;
}

TEST_F(BlendTreeWeights, OneDimensionalThresholdsInterpolateAndClamp) {
  BlendNodeShape node;
  node.type = 0;
  node.parameter = 1;
  node.thresholds = {0, 1};
  TreeRun run(blobs);
  // Taken after the run has allocated its list and workspace, so the comparison at the end covers
  // the tree's blocks alone.
  const int64_t live = blobs.live;
  BlendTreeDefinition* tree = builder.Build(OneInnerNode(node, 2));
  const struct {
    float x;
    std::vector<float> expected;
  } cases[] = {{0.25f, {0.75f, 0.25f}}, {-3.0f, {1, 0}}, {4.0f, {0, 1}}, {std::nanf(""), {1, 0}}};
  for (const auto& c : cases) {
    parameters.Set(1, c.x);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
    ExpectWeights(run.Weights(2), c.expected, std::to_string(c.x).c_str());
  }
  FreeBlendTree(tree, blobs);
  EXPECT_EQ(blobs.live, live) << "every block of the tree is freed";
}

TEST_F(BlendTreeWeights, SectorNodeSharesBetweenNeighboursAndTheCentre) {
  BlendNodeShape node;
  node.type = 1;
  node.parameter = 1;
  node.secondParameter = 2;
  node.positions = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, 0}};
  BlendTreeDefinition* tree = builder.Build(OneInnerNode(node, 5));
  TreeRun run(blobs);
  const struct {
    float x, y;
    std::vector<float> expected;
  } cases[] = {{0.5f, 0.5f, {0.5f, 0.5f, 0, 0, 0}},
               {0.25f, 0.25f, {0.25f, 0.25f, 0, 0, 0.5f}},
               {0, 0, {0, 0, 0, 0, 1}},
               {-2, 0, {0, 0, 1, 0, 0}}};
  for (const auto& c : cases) {
    parameters.Set(1, c.x);
    parameters.Set(2, c.y);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
    ExpectWeights(run.Weights(5), c.expected, (std::to_string(c.x) + "," + std::to_string(c.y)).c_str());
  }
  // A second child at the origin gives every child nothing.
  BlendNodeShape twoCentres = node;
  twoCentres.positions = {{1, 0}, {0, 0}, {0, 0}};
  BlendTreeDefinition* degenerate = builder.Build(OneInnerNode(twoCentres, 3));
  parameters.Set(1, 0.3f);
  parameters.Set(2, 0.2f);
  EvaluateBlendTree(degenerate, parameters.Parameters(), run.list, run.workspace, {});
  ExpectWeights(run.Weights(3), {0, 0, 0}, "two centres");
  FreeBlendTree(tree, blobs);
  FreeBlendTree(degenerate, blobs);
}

// Forward and backward children on one line through the origin: the sector's determinant is 0.
TEST_F(BlendTreeWeights, CollinearSectorChildrenGiveFiniteWeightsAndDuration) {
  TimedClip clip(0, 2);
  // Both entries share one clip of length 2, so the blended duration has real lengths to work with
  // and a non-finite weight would show up in it.
  const ClipRuntimeData* clips[2] = {clip.clip, clip.clip};
  for (bool withCentre : {false, true}) {
    BlendNodeShape node;
    node.type = 1;
    node.parameter = 1;
    node.secondParameter = 2;
    node.positions = {{1, 0}, {-1, 0}};
    if (withCentre) node.positions.push_back({0, 0});
    // Counted after the optional centre is added. That third leaf plays clip 2, which lies beyond
    // the two clips passed to the evaluation, yet its weight must still be listed.
    const uint32_t count = static_cast<uint32_t>(node.positions.size());
    BlendTreeDefinition* tree = builder.Build(OneInnerNode(node, count));
    TreeRun run(blobs);
    parameters.Set(1, 0.5f);
    parameters.Set(2, 0.1f);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {clips, 2});
    float sum = 0;
    for (float w : run.Weights(count)) {
      EXPECT_TRUE(std::isfinite(w));
      EXPECT_GE(w, 0.0f);
      sum += w;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    EXPECT_TRUE(std::isfinite(run.list->blendedDuration));
    EXPECT_GT(run.Weights(count)[0], run.Weights(count)[1]) << "the forward child leads";
    // Projected on the x axis, (0.5, 0.1) becomes 0.5: the forward child gets 0.5, the backward
    // child nothing, and the centre the remaining 0.5.
    if (withCentre) ExpectWeights(run.Weights(count), {0.5f, 0, 0.5f}, "projected on the line");
    FreeBlendTree(tree, blobs);
  }
}

TEST_F(BlendTreeWeights, DirectNodeNormalisesOnlyATotalAboveOne) {
  BlendNodeShape node;
  node.type = 4;
  node.directParameters = {1, 2, 3};
  node.normalize = 1;
  BlendTreeDefinition* tree = builder.Build(OneInnerNode(node, 3));
  TreeRun run(blobs);
  const struct {
    float a, b, c;
    std::vector<float> expected;
  } cases[] = {{0.5f, 0.7f, -0.2f, {0.5f, 0.7f, 0}}, {0.8f, 0.8f, 0, {0.5f, 0.5f, 0}}};
  for (const auto& c : cases) {
    parameters.Set(1, c.a);
    parameters.Set(2, c.b);
    parameters.Set(3, c.c);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
    ExpectWeights(run.Weights(3), c.expected, "direct");
  }
  FreeBlendTree(tree, blobs);
}

// Leaf order counts unlisted leaves; the duration is divided by a partial weight sum, and is 1 for none.
TEST_F(BlendTreeWeights, LeafListAndBlendedDuration) {
  TimedClip clip(1, 3);
  const ClipRuntimeData* clips[3] = {clip.clip, nullptr, clip.clip};
  BlendNodeShape node;
  node.type = 4;
  node.directParameters = {1, 2, 3};
  std::vector<BlendNodeShape> shapes = OneInnerNode(node, 3);
  // Shape 0 is the root, so shapes[1] is the leaf of clip 0 and shapes[3] the leaf of clip 2.
  shapes[1].speed = -2.0f;
  shapes[3].speed = 0.0f;
  shapes[3].phase = 0.25f;
  shapes[3].mirror = 1;
  BlendTreeDefinition* tree = builder.Build(shapes);
  TreeRun run(blobs);
  parameters.Set(1, 0.0f);
  parameters.Set(2, 0.25f);  // the missing clip adds no length
  parameters.Set(3, 0.25f);
  EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {clips, 3});
  // The leaf of clip 0 has weight 0 and is left out, so the list starts with clip 1. Its leaf
  // order is still 1, because the omitted leaf keeps its place in the numbering.
  EXPECT_EQ(run.list->entries[0].clipIndex, 1);
  EXPECT_EQ(run.list->entries[0].leafOrder, 1u);
  EXPECT_EQ(run.list->entries[1].clipIndex, 2);
  EXPECT_EQ(run.list->entries[1].leafOrder, 2u);
  // The time scale is the reciprocal of the speed, as the -0.5 for speed -2 further down shows.
  // Speed 0 has no reciprocal and gives 1.
  EXPECT_EQ(run.list->entries[1].timeScale, 1.0f);
  EXPECT_EQ(run.list->entries[1].mirror, 1);
  EXPECT_EQ(run.list->entries[1].phaseOffset, 0.25f);
  EXPECT_EQ(run.list->entries[2].clipIndex, -1);
  EXPECT_FLOAT_EQ(run.list->blendedDuration, 0.0f);  // speed 0 on the one clip with length
  parameters.Set(1, 0.5f);
  parameters.Set(2, 0.0f);
  parameters.Set(3, 0.0f);
  EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {clips, 3});
  EXPECT_EQ(run.list->entries[0].timeScale, -0.5f);
  EXPECT_FLOAT_EQ(run.list->blendedDuration, 2.0f * 2.0f * 0.5f / 0.5f) << "a weight sum of 0.5 doubles it";
  parameters.Set(1, 0.0f);
  EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {clips, 3});
  // All three parameters are now 0, so no leaf has weight and there is no weight sum to divide by.
  EXPECT_EQ(run.list->blendedDuration, 1.0f);
  // A leaf root: one entry of weight 1 and |length × speed|.
  BlendTreeDefinition* single = MakeSingleClipBlendTree(0, blobs);
  // The factor is written straight into the root node. The clip lasts 3 - 1 = 2, so the duration
  // is 2 × 1.5 = 3, with the sign dropped.
  RecordArrayElement<BlendNodeDefinition>(single->nodes, 0)->durationFactor = -1.5f;
  EvaluateBlendTree(single, parameters.Parameters(), run.list, run.workspace, {clips, 3});
  EXPECT_EQ(run.list->entries[0].weight, 1.0f);
  EXPECT_EQ(run.list->entries[1].clipIndex, -1);
  EXPECT_FLOAT_EQ(run.list->blendedDuration, 3.0f);
  FreeBlendTree(single, blobs);
  FreeBlendTree(tree, blobs);
}

// An unbound parameter gives the children 0, not what an earlier node left in the shared array.
TEST_F(BlendTreeWeights, UnboundParameterGivesItsChildrenNothing) {
  BlendNodeShape root;
  root.type = 4;
  // Both children of the root read parameter 1, so each gets 0.5. Should the unbound node pick up
  // those two values as its own children's weights, clips 1 and 2 would show 0.5 × 0.5 = 0.25
  // instead of 0.
  root.directParameters = {1, 1};
  root.children = {1, 2};
  BlendNodeShape unbound;
  unbound.type = 0;
  unbound.parameter = 77;
  unbound.children = {3, 4};
  BlendNodeShape leaf;
  std::vector<BlendNodeShape> shapes{root, unbound, leaf, leaf, leaf};
  shapes[2].clip = 0;
  shapes[3].clip = 1;
  shapes[4].clip = 2;
  BlendTreeDefinition* tree = builder.Build(shapes);
  TreeRun run(blobs);
  parameters.Set(1, 0.5f);
  EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
  ExpectWeights(run.Weights(3), {0.5f, 0, 0}, "unbound");
  FreeBlendTree(tree, blobs);
}

TEST_F(BlendTreeWeights, GradientNodesGiveFullWeightAtAChildAndSumToOne) {
  for (uint32_t type : {2u, 3u}) {
    BlendNodeShape node;
    node.type = type;
    node.parameter = 1;
    node.secondParameter = 2;
    node.positions = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}};
    BlendTreeDefinition* tree = builder.Build(OneInnerNode(node, 4));
    TreeRun run(blobs);
    // The point (1, 0) is exactly the position of child 1, which must then take everything, even
    // though another child sits at the origin.
    parameters.Set(1, 1.0f);
    parameters.Set(2, 0.0f);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
    ExpectWeights(run.Weights(4), {0, 1, 0, 0}, type == 2 ? "polar" : "cartesian");
    parameters.Set(1, 0.3f);
    parameters.Set(2, 0.4f);
    EvaluateBlendTree(tree, parameters.Parameters(), run.list, run.workspace, {});
    // Away from the children only the sum is checked, as the two node types may divide the weight
    // differently.
    float sum = 0;
    for (float w : run.Weights(4)) sum += w;
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    FreeBlendTree(tree, blobs);
  }
}

TEST_F(BlendTreeWeights, RefusedSingleClipTreeKeepsNothing) {
  // Each value makes a different allocation fail, so construction stops at a different stage.
  // Every time the result must be null, the blocks already obtained must be given back, and
  // exactly one report must be made.
  for (int64_t failAt : {0, 1, 2}) {
    TestBlobAllocator refusing;
    refusing.failAt = failAt;
    ReportCapture reports;
    EXPECT_EQ(MakeSingleClipBlendTree(3, refusing), nullptr);
    EXPECT_EQ(refusing.live, 0);
    EXPECT_EQ(reports.Count(), 1u);
  }
}

}  // namespace
