// The threads that share one crowd update's parallel phases: the updating thread and helpers that run
// as job-system jobs for the whole update. The helpers are submitted once per update; between phases
// they spin briefly, then sleep on a word that the updating thread bumps to open the next phase, with
// one wake-up call for all of them, instead of a job submission and wake-up per helper and phase.
// Every thread takes the next range not yet taken, so a helper that starts late, or never, leaves its
// ranges to the others. Sent away after the last phase, the helpers leave on their own: nobody waits
// for them, since on a busy machine a helper can wait milliseconds for a processor just to see that
// it is done. So a team outlives its helpers by living as long as the process (it has no destructor
// to run), and one that is begun again takes in the helpers still on their way as its own.
#pragma once

#include <atomic>
#include <cstdint>

class CrowdPhaseTeam {
 public:
  using PhaseFunction = void (*)(void* data, uint32_t range);
  // Never more threads than the crowd's sixteen ranges.
  static constexpr int32_t kMaxHelpers = 15;
  static constexpr int32_t kMaxRanges = 16;

  constexpr CrowdPhaseTeam() = default;
  CrowdPhaseTeam(const CrowdPhaseTeam&) = delete;
  CrowdPhaseTeam& operator=(const CrowdPhaseTeam&) = delete;

  // Phases of rangeCount ranges (at most kMaxRanges) for the calling thread and up to helpers
  // job-system helpers (at most kMaxHelpers), which are submitted at once (none when helpers is 0).
  // One team serves one updating thread at a time.
  void Begin(int32_t helpers, int32_t rangeCount);
  // Runs phase(data, j) for every range j, on this thread and the helpers that are up, and returns
  // when all are done. Only the thread that began the team opens phases.
  void RunPhase(PhaseFunction phase, void* data);
  // Sends the helpers away without waiting for them: none runs a range after this (a helper that has
  // not started yet leaves as soon as it does, unless the team was begun again by then).
  void Dismiss();

 private:
  static void RunHelper(void* team);
  // Starts the other helpers of the session, then runs as one.
  static void RunFirstHelper(void* team);
  // Takes and runs ranges of the phase that is open until none is left.
  void RunRanges();
  // Returns when the phase generation is no longer seen, briefly spinning before it sleeps.
  void WaitForNextPhase(uint32_t seen);
  void WaitUntilRangesDone();
  int32_t RangeCount() const;

  // {phase generation: 32, range count: 16, next range: 16}: a range is taken by a compare-exchange on
  // all of them, so a thread late from one phase (or one update) can never take a range of the next
  // under the old phase's function.
  alignas(64) std::atomic<uint64_t> claim_{0};
  std::atomic<PhaseFunction> phase_{nullptr};
  std::atomic<void*> data_{nullptr};
  // The word the helpers sleep on between phases: bumped to open a phase, and to send them away.
  alignas(64) std::atomic<uint32_t> generation_{0};
  // Odd while the team is begun; a helper stays while it reads the value it came in with.
  std::atomic<uint32_t> session_{0};
  std::atomic<uint32_t> owner_{0};
  // Helpers the first one up still submits.
  std::atomic<int32_t> toStart_{0};
  // Ranges of the open phase finished; the updating thread sleeps on it once its spin is over.
  alignas(64) std::atomic<int32_t> done_{0};
};
