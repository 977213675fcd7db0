// Render-node extraction over the five visible lists: kinds filled on job threads and kinds left to
// the main thread, the closing of holes, the casters-only flag, custom nodes and empty views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "render/pipeline/nodes/render_node_extraction.h"

namespace {

std::thread::id gMainThread;
std::map<const Renderable*, int>* gCleanups = nullptr;

void CountCleanup(RenderNodeQueue* queue, int32_t index) { ++(*gCleanups)[(*queue)[static_cast<size_t>(index)].drawable]; }

// Writes a node that the queue can clear: no sheet, no materials, a cleanup that counts.
int32_t WriteNode(RenderNode* nodes, int32_t index, Renderable* drawable) {
  RenderNode& node = nodes[index];
  std::memset(&node, 0, sizeof node);
  node.drawable = drawable;
  node.cleanup = &CountCleanup;
  return index;
}

class TestDrawable : public Renderable {
 public:
  TestDrawable(uint32_t kind, bool producesNode) : Renderable(kind), producesNode(producesNode) {}
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override {
    ++fills;
    onMainThread = std::this_thread::get_id() == gMainThread;
    fade = arguments.detailFade;
    return producesNode ? WriteNode(nodes, arguments.nodeIndex, this) : -1;
  }
  bool producesNode;
  int fills = 0;
  bool onMainThread = false;
  float fade = 0;
};

// Kind 1's job function: fills its run in place; drawables without a node leave a hole.
void FillKindOneRun(RenderNodeJob* job) {
  const int32_t kind = job->KindAt(job->position);
  do {
    auto* drawable = static_cast<TestDrawable*>(job->EntryAt(job->position).drawable);
    if (drawable->producesNode) WriteNode(job->nodes, job->outputIndex++, drawable);
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == kind);
}

class RenderNodeExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMainThread = std::this_thread::get_id();
    gCleanups = &cleanups;
    ASSERT_TRUE(CreateGlobalJobScheduler("extraction", "extraction.worker", 4));
    queue.Construct(kMemoryTagDefault);
    RegisterRenderNodeExtractor(1, &FillKindOneRun, &FillKindOneRun, nullptr, nullptr);
  }
  void TearDown() override {
    queue.Destroy();
    ClearRenderNodeExtractors();
    DestroyGlobalJobScheduler();
    gCleanups = nullptr;
  }
  // count items spread over the five lists, kinds 1 and 6 at random; every seventh makes no node.
  void MakeView(int32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    for (int32_t s = 0; s < kRendererListCount; ++s) {
      entries[s].clear();
      indices[s].clear();
    }
    for (int32_t i = 0; i < count; ++i) {
      const int32_t s = static_cast<int32_t>(random() % kRendererListCount);
      const uint32_t kind = random() % 2 == 0 ? 1 : 6;
      drawables.push_back(std::make_unique<TestDrawable>(kind, random() % 7 != 0));
      SceneRendererEntry entry{};
      entry.drawable = drawables.back().get();
      entries[s].push_back(entry);
    }
    for (int32_t s = 0; s < kRendererListCount; ++s) {
      // Visible indices in a shuffled order: extraction follows the lists, not the entries.
      for (uint32_t i = 0; i < entries[s].size(); ++i) indices[s].push_back(i);
      std::shuffle(indices[s].begin(), indices[s].end(), random);
      sources[s] = {entries[s].data()};
      lists[s] = {indices[s].data(), static_cast<uint32_t>(indices[s].size()), 0};
    }
  }
  // The drawables in list order that make a node of the kind.
  std::vector<Renderable*> Expected(uint32_t kind, bool castersOnly = false) {
    std::vector<Renderable*> expected;
    for (int32_t s = 0; s < kRendererListCount; ++s) {
      for (uint32_t index : indices[s]) {
        auto* drawable = static_cast<TestDrawable*>(entries[s][index].drawable);
        if (drawable->GetKind() != kind || !drawable->producesNode) continue;
        if (castersOnly && GetFlagField(drawable->block.flags, kRenderableShadowCastingShift, 3) == 0) continue;
        expected.push_back(drawable);
      }
    }
    return expected;
  }

  RenderNodeQueue queue;
  std::map<const Renderable*, int> cleanups;
  std::vector<std::unique_ptr<TestDrawable>> drawables;
  std::vector<SceneRendererEntry> entries[kRendererListCount];
  std::vector<uint32_t> indices[kRendererListCount];
  RenderNodeSource sources[kRendererListCount];
  VisibleIndexList lists[kRendererListCount];
};

TEST_F(RenderNodeExtractionTest, JobKindsFillInPlaceAndOtherKindsFollowOnTheMainThreadInListOrder) {
  MakeView(1000, 5);
  RenderNodeExtraction* extraction = BeginRenderNodeExtraction(&queue, sources, lists, nullptr, 0);
  ASSERT_NE(extraction, nullptr);
  EXPECT_EQ(extraction->jobCount, 8);  // min(ceil(1000 / 128), 2 x 4 + 2, 16)
  EXPECT_EQ(queue.Count(), 1000u) << "the queue counts the visible items from the start";
  ASSERT_TRUE(FinishRenderNodeExtraction(extraction));

  const std::vector<Renderable*> kindOne = Expected(1);
  const std::vector<Renderable*> kindSix = Expected(6);
  ASSERT_EQ(queue.Count(), kindOne.size() + kindSix.size());  // no hole: -1 fills and missing nodes closed up
  EXPECT_EQ(queue.filledCount, static_cast<int32_t>(queue.Count()));
  std::vector<Renderable*> first, second;
  for (size_t i = 0; i < queue.Count(); ++i) (i < kindOne.size() ? first : second).push_back(queue[i].drawable);
  // The jobs' nodes, moved to close holes, are all there; the main thread's follow in list order.
  std::vector<Renderable*> sortedFirst = first, sortedOne = kindOne;
  std::sort(sortedFirst.begin(), sortedFirst.end());
  std::sort(sortedOne.begin(), sortedOne.end());
  EXPECT_EQ(sortedFirst, sortedOne);
  EXPECT_EQ(second, kindSix);
  for (const auto& drawable : drawables) {
    if (drawable->GetKind() == 6) {
      EXPECT_EQ(drawable->fills, 1);
      EXPECT_TRUE(drawable->onMainThread);
      EXPECT_EQ(drawable->fade, kFullDetailFade);
    } else {
      EXPECT_EQ(drawable->fills, 0);  // kind 1 never goes through the drawable's own fill here
    }
  }
  // Moved nodes were neutralised at their old slots: each node is cleaned up exactly once.
  queue.Clear();
  EXPECT_EQ(cleanups.size(), kindOne.size() + kindSix.size());
  for (const auto& [drawable, count] : cleanups) EXPECT_EQ(count, 1);
}

TEST_F(RenderNodeExtractionTest, CastersOnlySkipsDrawablesThatCastNoShadow) {
  MakeView(600, 9);
  for (size_t i = 0; i < drawables.size(); i += 3) {
    drawables[i]->block.flags = WithFlagField(drawables[i]->block.flags, kRenderableShadowCastingShift, 3, 0);
  }
  ClearRenderNodeExtractors();  // every kind through the default path
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, kExtractShadowCastersOnly));
  std::vector<Renderable*> expected;
  for (int32_t s = 0; s < kRendererListCount; ++s) {
    for (uint32_t index : indices[s]) {
      auto* drawable = static_cast<TestDrawable*>(entries[s][index].drawable);
      if (drawable->producesNode && GetFlagField(drawable->block.flags, kRenderableShadowCastingShift, 3) != 0) {
        expected.push_back(drawable);
      }
    }
  }
  ASSERT_EQ(queue.Count(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(queue[i].drawable, expected[i]) << i;
}

struct TwoCustomNodes : CustomRenderNodeSource {
  int32_t GetCustomNodeCount() override { return 2; }
  bool FillCustomNode(int32_t index, RenderNodeQueue& target, int32_t nodeIndex) override {
    if (index == 0) return false;  // fills none
    WriteNode(target.Nodes(), nodeIndex, nullptr);
    return true;
  }
};

TEST_F(RenderNodeExtractionTest, CustomNodesOnlyWithTheFlagAndAnEmptyViewExtractsNothing) {
  MakeView(50, 3);
  TwoCustomNodes custom;
  SetCustomRenderNodeSource(&custom);
  ASSERT_TRUE(ExtractRenderNodes(&queue, sources, lists, nullptr, kExtractCustomNodes));
  const size_t produced = Expected(1).size() + Expected(6).size();
  EXPECT_EQ(queue.Count(), produced + 1);
  EXPECT_EQ(queue.extraCount, 1);
  EXPECT_EQ(queue[produced].drawable, nullptr);
  SetCustomRenderNodeSource(nullptr);

  VisibleIndexList empty[kRendererListCount] = {};
  EXPECT_EQ(BeginRenderNodeExtraction(&queue, sources, empty, nullptr, kExtractCustomNodes), nullptr);
  EXPECT_FALSE(FinishRenderNodeExtraction(nullptr));
}

TEST_F(RenderNodeExtractionTest, EntriesWaitingForRemovalGetNoNodeAndGroupsGetTheirFade) {
  MakeView(10, 4);
  ClearRenderNodeExtractors();
  // Every entry of the first non-empty list waits for its removal.
  int32_t s = 0;
  while (entries[s].empty()) ++s;
  for (SceneRendererEntry& entry : entries[s]) entry.flags |= kSceneEntryRemovalPending;
  const DetailFadeGroup groups[3] = {{0, 0}, {2.0f, 0.125f}, {0, 0}};
  const DetailFadeGroup* byManager[1] = {groups};
  const DetailFadeData fade{byManager, 1, [](uint32_t mask, float level, float value) { return float(mask) * level * value; }};
  int32_t t = s + 1;
  while (entries[t].empty()) ++t;
  entries[t][0].detailGroupIndex = 1;
  entries[t][0].detailLevelMask = 2;
  ExtractRenderNodes(&queue, sources, lists, &fade, 0);
  for (const SceneRendererEntry& entry : entries[s]) EXPECT_EQ(static_cast<TestDrawable*>(entry.drawable)->fills, 0);
  EXPECT_EQ(static_cast<TestDrawable*>(entries[t][0].drawable)->fade, 0.5f);
  EXPECT_EQ(ComputeEntryDetailFade(&fade, entries[t][0]), 0.5f);
  entries[t][0].detailLevelMask = 0;
  EXPECT_EQ(ComputeEntryDetailFade(&fade, entries[t][0]), kFullDetailFade);
}

}  // namespace
