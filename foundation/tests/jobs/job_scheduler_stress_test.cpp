#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"

namespace {

// A random graph: every group depends on an earlier one (or none) and checks, when its job runs,
// that its dependency has finished.
struct Graph {
  std::vector<int> dependencyOf;
  std::unique_ptr<std::atomic<uint8_t>[]> done;
  std::atomic<int> violations{0};
};

struct Node {
  Graph* graph;
  int index;
};

void RunNode(void* data, uint32_t) {
  auto* node = static_cast<Node*>(data);
  int dependency = node->graph->dependencyOf[node->index];
  if (dependency >= 0 && node->graph->done[dependency].load(std::memory_order_acquire) == 0) {
    node->graph->violations.fetch_add(1);
  }
}

void MarkDone(void* data) {
  auto* node = static_cast<Node*>(data);
  node->graph->done[node->index].store(1, std::memory_order_release);
}

void RunRandomGraph(int workers, int groups, unsigned seed) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(workers, 0x8000, -1, 2, "stress", "stress.worker"));
  Graph graph;
  graph.dependencyOf.resize(groups);
  graph.done.reset(new std::atomic<uint8_t>[groups]);
  std::vector<Node> nodes(groups);
  std::vector<JobHandle> handles(groups);
  std::mt19937 random(seed);
  for (int i = 0; i < groups; ++i) {
    graph.done[i] = 0;
    // Mostly recent dependencies, so that chains are still running when their dependents arrive.
    int dependency = i == 0 || random() % 4 == 0 ? -1 : i - 1 - static_cast<int>(random() % (i < 64 ? i : 64));
    graph.dependencyOf[i] = dependency;
    nodes[i] = Node{&graph, i};
    JobHandle after = dependency >= 0 ? handles[dependency] : JobHandle{};
    int jobs = 1 + static_cast<int>(random() % 3);
    handles[i] = scheduler.ScheduleParallel(RunNode, &nodes[i], jobs, MarkDone, after,
                                            random() % 3 == 0 ? kJobModeImmediate : kJobModeDeferred);
    // Now and then wait for a random earlier group (its handle may belong to a recycled group).
    if (random() % 512 == 0) {
      JobHandle old = handles[random() % (i + 1)];
      scheduler.WaitForGroup(old.group, old.sequence, false);
    }
  }
  for (int i = groups - 1; i >= 0; --i) scheduler.WaitForGroup(handles[i].group, handles[i].sequence, false);
  int missing = 0;
  for (int i = 0; i < groups; ++i) missing += graph.done[i] == 0;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(graph.violations.load(), 0);
  scheduler.Destroy();
}

}  // namespace

TEST(JobSchedulerStress, RandomDependencyGraphsRunInOrder) {
  RunRandomGraph(4, 100000, 1);
  RunRandomGraph(0, 20000, 2);
}

TEST(JobSchedulerStress, SeveralThreadsSubmitAndWaitAtOnce) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(3, 0x8000, -1, 2, "stress", "stress.worker"));
  std::atomic<int64_t> total{0};
  std::vector<std::thread> submitters;
  for (int t = 0; t < 4; ++t) {
    submitters.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        JobHandle first = scheduler.ScheduleParallel(
            [](void* data, uint32_t index) { static_cast<std::atomic<int64_t>*>(data)->fetch_add(index); }, &total,
            8, nullptr, JobHandle{}, kJobModeDeferred);
        JobHandle second = scheduler.ScheduleSingle(
            [](void* data) { static_cast<std::atomic<int64_t>*>(data)->fetch_add(1); }, &total, first,
            kJobModeDeferred);
        scheduler.WaitForGroup(second.group, second.sequence, false);
        ASSERT_TRUE(scheduler.IsGroupComplete(first.group, first.sequence));
      }
    });
  }
  for (auto& submitter : submitters) submitter.join();
  EXPECT_EQ(total.load(), 4 * 2000 * (28 + 1));
  scheduler.Destroy();
}
