#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "platform/os/os_thread.h"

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
    // Now and then a group large enough to take its nodes from a block of its own, so that
    // records go between large and small groups.
    int jobs = random() % 8 == 0 ? 17 + static_cast<int>(random() % 64) : 1 + static_cast<int>(random() % 3);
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

namespace {

struct Burst {
  JobScheduler* scheduler;
  std::atomic<int> childrenDone{0};
  std::atomic<int> parentsDone{0};
};

void CountChild(void* data, uint32_t) {
  static_cast<Burst*>(data)->childrenDone.fetch_add(1, std::memory_order_relaxed);
}

// Runs on a worker: its children go to that worker's own queue, where idle workers steal them.
void SpawnChildren(void* data) {
  auto* burst = static_cast<Burst*>(data);
  JobHandle children = burst->scheduler->ScheduleParallel(CountChild, burst, 16, nullptr, JobHandle{},
                                                          kJobModeDeferred);
  burst->scheduler->WaitForGroup(children.group, children.sequence, false);
  burst->parentsDone.fetch_add(1, std::memory_order_release);
}

}  // namespace

// Nobody waits for these jobs: each one is done only because a worker was awake or was woken for it.
// The submissions come at random moments of the workers' spin-then-sleep cycle, from a thread that
// is not a worker, and each job's children are stolen from the worker that made them.
TEST(JobSchedulerStress, WorkersWakeForEveryJobAndStealTheirChildren) {
  JobScheduler scheduler;
  ASSERT_TRUE(scheduler.Construct(4, 0x8000, -1, 2, "stress", "stress.worker"));
  Burst burst;
  burst.scheduler = &scheduler;
  std::mt19937 random(7);
  constexpr int kRounds = 400;
  int expected = 0;
  for (int round = 0; round < kRounds; ++round) {
    int parents = 1 + static_cast<int>(random() % 3);
    expected += parents;
    for (int i = 0; i < parents; ++i) scheduler.ScheduleSingle(SpawnChildren, &burst, JobHandle{}, kJobModeDeferred);
    bool done = false;
    // A lost wake-up leaves the jobs queued forever; a minute is far beyond any loaded machine.
    auto start = std::chrono::steady_clock::now();
    while (!(done = burst.parentsDone.load(std::memory_order_acquire) >= expected) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(done) << "round " << round << ": jobs left with no worker woken for them";
    // Now and then let the workers fall asleep before the next burst; otherwise catch them while
    // they spin or are on their way to sleep.
    if (round % 8 == 0) {
      while (scheduler.GetWakeSemaphore().GetCount() != -4 &&
             std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::yield();
      }
    } else {
      for (uint32_t spin = random() % 20000; spin > 0; --spin) OsSpinPause();
    }
  }
  EXPECT_EQ(burst.parentsDone.load(), expected);
  EXPECT_EQ(burst.childrenDone.load(), expected * 16);
  scheduler.Destroy();
}
