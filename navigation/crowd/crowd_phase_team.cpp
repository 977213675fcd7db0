#include "navigation/crowd/crowd_phase_team.h"

#include "foundation/jobs/job_scheduling.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"

namespace {

// How long the updating thread spins for the ranges still running before it sleeps on the count of
// finished ones, and the longest a helper spins at all: asleep, a thread is woken tens of
// microseconds later on a busy machine, and the ranges left are most often a few microseconds from
// done. Spinning longer would hold a processor that a preempted range needs.
constexpr uint64_t kPhaseEndSpinNanoseconds = 500000;
// How long a helper that found no range left spins for the next phase once this one is over before
// it sleeps: long enough for the short steps on the updating thread between two phases (integration
// and collisions, tens of microseconds), far too short to hold a processor through the long one
// (path requests) that another thread of the game could use. Woken from its sleep, a helper comes
// back tens of microseconds into the phase, after most ranges are taken.
constexpr uint64_t kNextPhaseSpinNanoseconds = 100000;
constexpr uint32_t kSpinsPerClockRead = 64;
// A spinning helper gives up its processor this often, so that on a machine with more threads than
// processors it does not hold back the updating thread or a range that was preempted.
constexpr uint32_t kSpinsPerYield = 64;

}  // namespace

CrowdPhaseTeam::CrowdPhaseTeam()
    : claim_(0),
      phase_(nullptr),
      data_(nullptr),
      generation_(0),
      dismissed_(true),
      done_(0),
      rangeCount_(0),
      owner_(0),
      started_(0) {}

CrowdPhaseTeam::~CrowdPhaseTeam() {
  Dismiss();
  Join();
}

void CrowdPhaseTeam::Begin(int32_t helpers, int32_t rangeCount) {
  Dismiss();
  Join();
  rangeCount_ = rangeCount > 0 ? rangeCount : 0;
  owner_ = OsCurrentThreadId();
  done_.store(0, std::memory_order_relaxed);
  // Closed until the first phase opens: its generation's next range is past the last.
  claim_.store((static_cast<uint64_t>(generation_.load(std::memory_order_relaxed)) << 32) |
                   static_cast<uint32_t>(rangeCount_),
               std::memory_order_relaxed);
  dismissed_.store(false, std::memory_order_relaxed);
  // One batch: the job system asks for a worker for each of its jobs at once. A helper runs for the
  // whole update, so a worker woken for one never comes back to its queue to wake the next, as it
  // does after a short job; helpers submitted one after another were often never picked up.
  if (helpers > kMaxHelpers) helpers = kMaxHelpers;
  JobBatchDispatcher batch(kJobFlagNoDefaultDependency, -1);
  while (started_ < helpers) batch.AddJob(&handles_[started_++], RunHelper, this, JobHandle{});
  batch.Kick();
}

void CrowdPhaseTeam::RunHelper(void* data) {
  auto& team = *static_cast<CrowdPhaseTeam*>(data);
  // The updating thread itself runs a helper that had not started when it waits for the helpers (or
  // at once, without workers): there is nothing left for it to do.
  if (OsCurrentThreadId() == team.owner_) return;
  for (;;) {
    // Read before the ranges: a phase opened after this read changes it, so the wait below misses none.
    const uint32_t seen = team.generation_.load(std::memory_order_acquire);
    if (team.dismissed_.load(std::memory_order_acquire)) return;
    team.RunRanges();
    team.WaitForNextPhase(seen);
  }
}

void CrowdPhaseTeam::RunRanges() {
  uint64_t word = claim_.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t range = static_cast<uint32_t>(word);
    if (range >= static_cast<uint32_t>(rangeCount_)) return;
    if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The phase cannot end, nor the next one be opened, before this range is counted done.
    phase_.load(std::memory_order_relaxed)(data_.load(std::memory_order_relaxed), range);
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == rangeCount_) done_.notify_all();
    word = claim_.load(std::memory_order_acquire);
  }
}

void CrowdPhaseTeam::WaitForNextPhase(uint32_t seen) {
  // While other threads still run ranges of this phase the next one is near: the step between most
  // phases takes microseconds on the updating thread. So the short spin counts from the phase's end.
  const uint64_t start = OsMonotonicNanoseconds();
  uint64_t phaseEnd = 0;
  for (uint32_t spins = 1; generation_.load(std::memory_order_acquire) == seen; ++spins) {
    OsSpinPause();
    if (spins % kSpinsPerClockRead != 0) continue;
    if (spins % kSpinsPerYield == 0) OsYieldThread();
    const uint64_t now = OsMonotonicNanoseconds();
    if (phaseEnd == 0 && done_.load(std::memory_order_relaxed) >= rangeCount_) phaseEnd = now;
    if (now - start > kPhaseEndSpinNanoseconds || (phaseEnd != 0 && now - phaseEnd > kNextPhaseSpinNanoseconds)) break;
  }
  while (generation_.load(std::memory_order_acquire) == seen) generation_.wait(seen, std::memory_order_acquire);
}

void CrowdPhaseTeam::WaitUntilRangesDone() {
  const uint64_t start = OsMonotonicNanoseconds();
  for (uint32_t spins = 1; done_.load(std::memory_order_acquire) < rangeCount_; ++spins) {
    OsSpinPause();
    if (spins % kSpinsPerClockRead == 0 && OsMonotonicNanoseconds() - start > kPhaseEndSpinNanoseconds) break;
  }
  for (int32_t done = done_.load(std::memory_order_acquire); done < rangeCount_;
       done = done_.load(std::memory_order_acquire))
    done_.wait(done, std::memory_order_acquire);
}

void CrowdPhaseTeam::RunPhase(PhaseFunction phase, void* data) {
  phase_.store(phase, std::memory_order_relaxed);
  data_.store(data, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  const uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  claim_.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  if (started_ > 0) generation_.notify_all();
  RunRanges();
  if (started_ > 0) WaitUntilRangesDone();
}

void CrowdPhaseTeam::Dismiss() {
  if (dismissed_.load(std::memory_order_relaxed)) return;
  dismissed_.store(true, std::memory_order_release);
  if (started_ == 0) return;
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}

void CrowdPhaseTeam::Join() {
  for (int32_t h = 0; h < started_; ++h) WaitForJob(&handles_[h]);
  started_ = 0;
}
