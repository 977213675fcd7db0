// The threads that share a crowd update's phases: every range of every phase runs once, under that
// phase's function, however late a helper comes from the phase before; and an update goes on alone
// when no helper can start.
#include "navigation/crowd/crowd_phase_team.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/jobs/job_scheduling.h"
#include "platform/os/os_thread.h"

namespace {

constexpr int32_t kRanges = 16;

// Helpers leave without being waited for, so a team lives as long as the process, as the crowd's does.
constinit CrowdPhaseTeam gTeam;

// What one phase's ranges record: which phase ran each range, how often.
struct PhaseLog {
  int32_t Phase = 0;
  std::atomic<int32_t> Runs[kRanges];
  std::atomic<int32_t> WrongPhase{0};
  // The phase function of each phase reads the phase it was opened for; a range run under the
  // function of another phase records its own tag there.
  int32_t Tag[2] = {0, 0};
};

template <int32_t kWhich>
void RecordRange(void* data, uint32_t range) {
  auto& log = *static_cast<PhaseLog*>(data);
  if (log.Tag[kWhich] != log.Phase) log.WrongPhase.fetch_add(1, std::memory_order_relaxed);
  log.Runs[range].fetch_add(1, std::memory_order_relaxed);
  // Some ranges take a little longer, so that phases end while helpers are still taking ranges.
  if (range % 5 == 0)
    for (int32_t spin = 0; spin < 200; ++spin) OsSpinPause();
}

class CrowdPhaseTeamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGlobalJobScheduler("team", "team", 4)); }
  void TearDown() override { DestroyGlobalJobScheduler(); }
};

// Thousands of short phases back to back, two functions taking turns: a helper still leaving one
// phase when the next opens must neither take the new phase's ranges under the old function nor run
// a range twice or not at all. The team is begun again right after each dismissal, while helpers of
// the last session may still be on their way out or in.
TEST_F(CrowdPhaseTeamTest, EveryRangeRunsOnceUnderItsPhase) {
  CrowdPhaseTeam& team = gTeam;
  for (int32_t update = 0; update < 150; ++update) {
    team.Begin(4, kRanges);
    for (int32_t phase = 1; phase <= 100; ++phase) {
      PhaseLog log;
      for (auto& runs : log.Runs) runs.store(0, std::memory_order_relaxed);
      log.Phase = phase;
      const int32_t which = phase % 2;
      log.Tag[which] = phase;
      log.Tag[1 - which] = -1;
      team.RunPhase(which == 0 ? RecordRange<0> : RecordRange<1>, &log);
      for (int32_t r = 0; r < kRanges; ++r) ASSERT_EQ(log.Runs[r].load(), 1) << "update " << update << " phase " << phase;
      ASSERT_EQ(log.WrongPhase.load(), 0) << "update " << update << " phase " << phase;
    }
    team.Dismiss();
  }
}

// Every worker is held by another job while the team begins: no helper starts, the updating thread
// runs each phase alone, and dismissing does not wait for the helpers still queued.
TEST_F(CrowdPhaseTeamTest, PhasesRunAloneWhenNoHelperStarts) {
  struct Hold {
    std::atomic<int32_t> Held{0};
    std::atomic<bool> Release{false};
  } hold;
  // Each holder runs on a worker: this thread waits for none of them before all have started.
  auto holdWorker = [](void* data) {
    auto& h = *static_cast<Hold*>(data);
    h.Held.fetch_add(1);
    while (!h.Release.load()) std::this_thread::yield();
  };
  const int32_t workers = GetJobWorkerCount();
  ASSERT_GT(workers, 0);
  std::vector<JobHandle> holders(static_cast<size_t>(workers));
  {
    JobBatchDispatcher batch(kJobFlagNoDefaultDependency, -1);
    for (JobHandle& handle : holders) batch.AddJob(&handle, holdWorker, &hold, JobHandle{});
  }
  while (hold.Held.load() < workers) std::this_thread::yield();
  {
    CrowdPhaseTeam& team = gTeam;
    team.Begin(workers, kRanges);
    for (int32_t phase = 1; phase <= 3; ++phase) {
      PhaseLog log;
      for (auto& runs : log.Runs) runs.store(0, std::memory_order_relaxed);
      log.Phase = phase;
      log.Tag[0] = phase;
      team.RunPhase(RecordRange<0>, &log);
      for (int32_t r = 0; r < kRanges; ++r) EXPECT_EQ(log.Runs[r].load(), 1);
      EXPECT_EQ(log.WrongPhase.load(), 0);
    }
    // Returns although the helpers are still queued; they start once the holders are gone, or here
    // on this thread, and leave at once.
    team.Dismiss();
  }
  hold.Release.store(true);
  for (JobHandle& handle : holders) WaitForJob(&handle);
}

}  // namespace
