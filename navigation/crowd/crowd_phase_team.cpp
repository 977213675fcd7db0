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

constexpr uint64_t kRangeBits = 16;
constexpr uint64_t kRangeMask = (uint64_t{1} << kRangeBits) - 1;

uint64_t ClaimWord(uint32_t generation, int32_t rangeCount, int32_t next) {
  return (static_cast<uint64_t>(generation) << 32) | (static_cast<uint64_t>(rangeCount) << kRangeBits) |
         static_cast<uint64_t>(next);
}

}  // namespace

int32_t CrowdPhaseTeam::RangeCount() const {
  return static_cast<int32_t>((claim_.load(std::memory_order_relaxed) >> kRangeBits) & kRangeMask);
}

void CrowdPhaseTeam::Begin(int32_t helpers, int32_t rangeCount) {
  if (rangeCount < 0) rangeCount = 0;
  if (rangeCount > kMaxRanges) rangeCount = kMaxRanges;
  if ((session_.load(std::memory_order_relaxed) & 1u) != 0) Dismiss();
  owner_.store(OsCurrentThreadId(), std::memory_order_relaxed);
  // Closed until the first phase opens: its next range is past the last.
  claim_.store(ClaimWord(generation_.load(std::memory_order_relaxed), rangeCount, rangeCount),
               std::memory_order_relaxed);
  session_.fetch_add(1, std::memory_order_release);
  if (helpers > kMaxHelpers) helpers = kMaxHelpers;
  if (helpers <= 0) return;
  // The updating thread makes one wake-up call; the first helper up submits the others in one
  // batch, for which the job system asks for a worker each at once. On a machine whose processors
  // are all busy each call can cost its caller a preemption, hundreds of microseconds for a batch,
  // that the updating thread would pay before its first range. A helper runs for the whole update,
  // so a worker woken for one never comes back to its queue to wake the next, as it does after a
  // short job: helpers submitted one after another were often never picked up. No handle is kept:
  // nobody waits for a helper.
  toStart_.store(helpers - 1, std::memory_order_relaxed);
  JobHandle handle;
  JobBatchDispatcher batch(kJobFlagNoDefaultDependency, -1);
  batch.AddJob(&handle, RunFirstHelper, this, JobHandle{});
  batch.Kick();
}

void CrowdPhaseTeam::RunFirstHelper(void* data) {
  auto& team = *static_cast<CrowdPhaseTeam*>(data);
  if ((team.session_.load(std::memory_order_acquire) & 1u) != 0 &&
      OsCurrentThreadId() != team.owner_.load(std::memory_order_relaxed)) {
    const int32_t others = team.toStart_.exchange(0, std::memory_order_relaxed);
    JobHandle handles[kMaxHelpers];
    JobBatchDispatcher batch(kJobFlagNoDefaultDependency, -1);
    for (int32_t h = 0; h < others; ++h) batch.AddJob(&handles[h], RunHelper, data, JobHandle{});
    batch.Kick();
  }
  RunHelper(data);
}

void CrowdPhaseTeam::RunHelper(void* data) {
  auto& team = *static_cast<CrowdPhaseTeam*>(data);
  // The updating thread itself may run a helper that had not started (at once, without workers, or
  // while it waits for other jobs): it opens the phases, so it must not wait for one here.
  const uint32_t session = team.session_.load(std::memory_order_acquire);
  if ((session & 1u) == 0 || OsCurrentThreadId() == team.owner_.load(std::memory_order_relaxed)) return;
  for (;;) {
    // Read before the session and the ranges: a phase opened, or a dismissal made, after this read
    // changes it, so the wait below misses neither.
    const uint32_t seen = team.generation_.load(std::memory_order_acquire);
    if (team.session_.load(std::memory_order_acquire) != session) return;
    team.RunRanges();
    team.WaitForNextPhase(seen);
  }
}

void CrowdPhaseTeam::RunRanges() {
  uint64_t word = claim_.load(std::memory_order_acquire);
  for (;;) {
    const uint64_t next = word & kRangeMask;
    if (next >= ((word >> kRangeBits) & kRangeMask)) return;
    if (!claim_.compare_exchange_weak(word, word + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
    // The phase cannot end, nor the next one be opened, before this range is counted done.
    phase_.load(std::memory_order_relaxed)(data_.load(std::memory_order_relaxed), static_cast<uint32_t>(next));
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == static_cast<int32_t>((word >> kRangeBits) & kRangeMask))
      done_.notify_all();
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
    if (phaseEnd == 0 && done_.load(std::memory_order_relaxed) >= RangeCount()) phaseEnd = now;
    if (now - start > kPhaseEndSpinNanoseconds || (phaseEnd != 0 && now - phaseEnd > kNextPhaseSpinNanoseconds)) break;
  }
  while (generation_.load(std::memory_order_acquire) == seen) generation_.wait(seen, std::memory_order_acquire);
}

void CrowdPhaseTeam::WaitUntilRangesDone() {
  const int32_t ranges = RangeCount();
  const uint64_t start = OsMonotonicNanoseconds();
  for (uint32_t spins = 1; done_.load(std::memory_order_acquire) < ranges; ++spins) {
    OsSpinPause();
    if (spins % kSpinsPerClockRead == 0 && OsMonotonicNanoseconds() - start > kPhaseEndSpinNanoseconds) break;
  }
  for (int32_t done = done_.load(std::memory_order_acquire); done < ranges; done = done_.load(std::memory_order_acquire))
    done_.wait(done, std::memory_order_acquire);
}

void CrowdPhaseTeam::RunPhase(PhaseFunction phase, void* data) {
  phase_.store(phase, std::memory_order_relaxed);
  data_.store(data, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  const uint32_t generation = generation_.load(std::memory_order_relaxed) + 1;
  claim_.store(ClaimWord(generation, RangeCount(), 0), std::memory_order_release);
  generation_.store(generation, std::memory_order_release);
  // Helpers on their way from an earlier session may be here even when this one submitted none.
  generation_.notify_all();
  RunRanges();
  WaitUntilRangesDone();
}

void CrowdPhaseTeam::Dismiss() {
  if ((session_.load(std::memory_order_relaxed) & 1u) == 0) return;
  session_.fetch_add(1, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}
