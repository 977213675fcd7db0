// Culling and render-node extraction on eight workers, round after round: every round's output is
// the single-threaded one. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/pipeline/culling/renderer_culling.h"
#include "render/pipeline/nodes/render_node_extraction.h"

namespace {

// Culls 20,000 random boxes on eight workers for 40 rounds and turns the visible ones into render
// nodes, checking both steps against an expectation computed once on the test thread. This
// drawable writes the nodes: the extractor function below walks runs of entries and has each
// drawable fill the next output slot, so the queue's final count must equal the number of visible
// entries.
class NodeDrawable : public Renderable {
 public:
  explicit NodeDrawable(uint32_t kind) : Renderable(kind) {}
  int32_t FillRenderNode(RenderNode* nodes, const RenderNodeFillArguments& arguments) override {
    RenderNode& node = nodes[arguments.nodeIndex];
    std::memset(&node, 0, sizeof node);
    node.drawable = this;
    return arguments.nodeIndex;
  }
};

// Handles one run of entries of the same kind and leaves the job's position on the first entry
// that differs, or at the end. The body runs before the loop test, so the job must hold at least
// one entry; the end is tested before the kind, which keeps that read in range.
void FillOnJobThread(RenderNodeJob* job) {
  const int32_t kind = job->KindAt(job->position);
  do {
    Renderable* drawable = job->EntryAt(job->position).drawable;
    drawable->FillRenderNode(job->nodes, {drawable, 1.0f, job->outputIndex++, &job->writer});
    ++job->position;
  } while (job->position < job->end && job->KindAt(job->position) == kind);
}

TEST(CullingStress, RoundsOnEightWorkersMatchTheSequentialRun) {
  ASSERT_TRUE(CreateGlobalJobScheduler("stress", "stress.worker", 8));
  RegisterRenderNodeExtractor(1, &FillOnJobThread, &FillOnJobThread, nullptr, nullptr);
  constexpr uint32_t kCount = 20000;
  // The fixed seed repeats the same boxes from run to run, so a new mismatch does not come from
  // new input.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> position(-50.0f, 50.0f);
  std::vector<std::unique_ptr<NodeDrawable>> drawables;
  std::vector<AABB> bounds;
  std::vector<SceneRendererEntry> entries;
  for (uint32_t i = 0; i < kCount; ++i) {
    drawables.push_back(std::make_unique<NodeDrawable>(random() % 3 == 0 ? 6 : 1));
    bounds.push_back({{position(random), position(random), position(random)}, {1, 1, 1}});
    entries.push_back({drawables.back().get(), static_cast<int32_t>(random() % 32), -1, 0, 0, 0, 0});
  }
  CullingParameters parameters{};
  // A point is inside where its dot product with the normal plus the distance is not negative: x
  // from -20 to 20, y from -30 up, z up to 10.
  const Plane planes[4] = {{{1, 0, 0}, 20}, {{-1, 0, 0}, 20}, {{0, 1, 0}, 30}, {{0, 0, -1}, 10}};
  parameters.SetCullingPlanes(planes, 4, 0x7FFFFFFFu);
  // Three lists over parts of the same arrays.
  parameters.lists[1] = {bounds.data(), entries.data(), 9000};
  // Visible indices count from the start of their own list, so array entry 9000 is index 0 here.
  parameters.lists[2] = {bounds.data() + 9000, entries.data() + 9000, 1000};
  parameters.lists[4] = {bounds.data() + 10000, entries.data() + 10000, 10000};

  std::vector<uint32_t> expected[kRendererListCount];
  for (int32_t list = 0; list < kRendererListCount; ++list) {
    const RendererList& input = parameters.lists[list];
    for (uint32_t i = 0; i < input.count; ++i) {
      if (PassesEntryTest(parameters, input.entries[i]) && IntersectAABBPlaneBlocks(input.bounds[i], parameters.planeBlocks, 4)) {
        expected[list].push_back(i);
      }
    }
  }
  std::vector<uint32_t> indices[kRendererListCount];
  // The extra element gives even an empty list storage to point at.
  for (int32_t list = 0; list < kRendererListCount; ++list) indices[list].resize(parameters.lists[list].count + 1);
  RenderNodeSource sources[kRendererListCount];
  for (int32_t list = 0; list < kRendererListCount; ++list) sources[list] = {parameters.lists[list].entries};
  size_t expectedNodes = 0;
  for (const auto& list : expected) expectedNodes += list.size();

  for (int round = 0; round < 40; ++round) {
    CullingVisibleLists output{};
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      output.lists[list] = {indices[list].data(), 0, static_cast<uint32_t>(indices[list].size())};
    }
    JobHandle handle;
    CullRendererLists(&handle, JobHandle{}, parameters, &output);
    WaitForJob(&handle);
    for (int32_t list = 0; list < kRendererListCount; ++list) {
      // The count is asserted first because the comparison below reads as many indices as
      // expected, and the buffers still hold the previous round's values.
      ASSERT_EQ(output.lists[list].count, expected[list].size()) << "round " << round;
      ASSERT_TRUE(std::equal(expected[list].begin(), expected[list].end(), indices[list].begin())) << "round " << round;
    }
    RenderNodeQueue queue;
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(ExtractRenderNodes(&queue, sources, output.lists, nullptr, 0));
    ASSERT_EQ(queue.Count(), expectedNodes) << "round " << round;
    queue.Destroy();
  }
  ClearRenderNodeExtractors();
  DestroyGlobalJobScheduler();
}

}  // namespace
