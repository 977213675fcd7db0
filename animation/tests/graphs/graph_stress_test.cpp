// Graphs across threads: port records and handle records taken and returned on many threads at once,
// and stages whose thread-safe outputs are walked on job workers while the main thread walks the
// others, with several outputs of one graph flagging its change together. The test script also runs
// this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "animation/graphs/graph_stage_scheduler.h"
#include "foundation/jobs/job_scheduler.h"

namespace {

// Hammers the record pools and the stage walk from several threads and checks that no record, flag
// or notification is lost or given out twice. The first test lets threads take and return port
// records while they collect handle records, then looks for duplicates once all have joined. The
// second gives the scheduler job workers and changes every output's shape in each frame, so that
// the outputs of one graph report to the same flags together.
TEST(GraphStress, PortAndHandleRecordsAreHandedToOneThreadAtATime) {
  GraphStageScheduler::Get();
  GraphPortPool* pool = GraphPortPool::Get();
  ASSERT_NE(pool, nullptr);
  constexpr int kThreads = 8;
  constexpr int kRounds = 4000;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  // Each thread appends only to its own list, and the outer vector never grows, so no lock is
  // needed.
  std::vector<std::vector<GraphNodeHandleRecord*>> records(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        GraphPorts* ports = pool->Acquire(round % kGraphPortSizeClassCount);
        if (ports == nullptr) continue;
        // A record handed to two threads at once would show the other thread's entry.
        ports->inputs.PushBack({static_cast<float>(t), nullptr});
        // The size must be exactly 1, so this also fails if a returned record comes back with its
        // old entry still in it.
        if (ports->inputs.size != 1 || ports->inputs[0].weight != static_cast<float>(t)) clashes.fetch_add(1);
        pool->Release(ports);
        // Taken in rounds 0, 64, ... 3968, at most 63 per thread. The test does not give these
        // back, so no two may be equal.
        if (round % 64 == 0) records[t].push_back(GraphStageScheduler::AcquireHandleRecord());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
  for (int sizeClass = 0; sizeClass < kGraphPortSizeClassCount; ++sizeClass) EXPECT_EQ(pool->GetInUse(sizeClass), 0);
  std::vector<GraphNodeHandleRecord*> all;
  for (const auto& list : records) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  // After sorting, a record given out twice would stand next to itself.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  GraphStageScheduler::DestroyInstance();
}

class CountingNode : public GraphNode {
 public:
  explicit CountingNode(bool threadSafe) : GraphNode(ConstructBase{nullptr, kGraphNodeTagNative}), threadSafe_(threadSafe) {}
  bool IsThreadSafe() const override { return threadSafe_; }
  void PrepareFrame(GraphFrameData*, GraphNode*) override { prepared.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> prepared{0};

 private:
  bool threadSafe_;
};

class CountingOutput : public GraphOutputObject {
 public:
  // One output object serves all graphs, so calls arrive from the workers and the main thread at
  // the same time.
  void OnTopologyChanged(GraphFrameData*, GraphNode*, int32_t) override { changes.fetch_add(1); }
  std::atomic<int> changes{0};
};

TEST(GraphStress, StagesWalkThreadSafeOutputsOnWorkers) {
  ASSERT_TRUE(CreateGlobalJobScheduler("graphs", "graphs.worker", 4));
  GraphStageScheduler& scheduler = GraphStageScheduler::Get();
  constexpr int kGraphs = 64;
  constexpr int kOutputsPerGraph = 3;
  std::vector<EvaluationGraph*> graphs;
  std::vector<std::vector<CountingNode*>> roots(kGraphs);
  CountingOutput output;
  for (int g = 0; g < kGraphs; ++g) {
    EvaluationGraph* graph = EvaluationGraph::Create();
    ASSERT_NE(graph, nullptr);
    // Every fourth graph, 16 of 64, is left to the main thread; the other 48 go to the workers.
    const bool threadSafe = g % 4 != 0;
    for (int o = 0; o < kOutputsPerGraph; ++o) {
      CountingNode* root = GraphNode::New<CountingNode>(threadSafe);
      for (int i = 0; i < 4; ++i) ASSERT_TRUE(GraphNode::Connect(GraphNode::New<CountingNode>(threadSafe), root, -1, -1));
      roots[g].push_back(root);
      graph->SetOutput(root, &output, -1, nullptr);
    }
    graph->Register();
    graphs.push_back(graph);
  }
  // 64 * 3 / 4 = 48 thread-safe graphs with 3 outputs each give 144 entries.
  EXPECT_EQ(scheduler.GetJobList(2).size, static_cast<size_t>(kGraphs * 3 / 4 * kOutputsPerGraph));
  constexpr int kFrames = 20;
  for (int frame = 0; frame < kFrames; ++frame) {
    // The step clears the flags of the previous frame, so the check after the stage sees only what
    // this frame set.
    scheduler.AdvanceFrameGraphs();
    // Every output of every graph changes shape: all its outputs flag the graph at once.
    for (auto& graphRoots : roots) {
      for (CountingNode* root : graphRoots) {
        // The child is read first because disconnecting clears the input that names it.
        GraphNode* child = root->GetInput(static_cast<size_t>(frame % 4)).source;
        GraphNode::DisconnectInput(root, static_cast<uint32_t>(frame % 4));
        GraphStageScheduler::DestroyNode(child);
      }
    }
    scheduler.RunStage(2);
    for (int g = 0; g < kGraphs; ++g) {
      EXPECT_EQ(graphs[g]->frameData.changedFlags.load() & kGraphTopologyChanged, kGraphTopologyChanged);
    }
    for (auto& graphRoots : roots) {
      for (CountingNode* root : graphRoots) {
        // The input is refilled after the stage. The next frame empties a different input, so its
        // hash differs from the last one and each output reports exactly one change per frame.
        ASSERT_TRUE(root->ConnectInput(GraphNode::New<CountingNode>(true), frame % 4));
      }
    }
  }
  // 20 frames * 64 graphs * 3 outputs = 3840 calls.
  EXPECT_EQ(output.changes.load(), kFrames * kGraphs * kOutputsPerGraph);
  for (EvaluationGraph* graph : graphs) graph->Destroy();
  for (auto& graphRoots : roots) {
    for (CountingNode* root : graphRoots) GraphStageScheduler::DestroyNode(root);
  }
  // Destruction waits for a stage start, so one more run carries it out while the scheduler and
  // its workers still exist.
  scheduler.RunStage(2);
  GraphStageScheduler::DestroyInstance();
  DestroyGlobalJobScheduler();
}

}  // namespace
