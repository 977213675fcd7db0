// The threads that share one crowd update's parallel phases: the updating thread and helpers that run
// as job-system jobs for the whole update. The helpers are submitted once per update; between phases
// they spin briefly, then sleep on a word that the updating thread bumps to open the next phase, with
// one wake-up call for all of them, instead of a job submission and wake-up per helper and phase.
// Every thread takes the next range not yet taken, so a helper that starts late, or never, leaves its
// ranges to the others. Sent away after the last phase, the helpers leave while the updating thread
// goes on with its own steps, and it waits for them to have left only at the end of the update.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/jobs/job_scheduler.h"

class CrowdPhaseTeam {
 public:
  using PhaseFunction = void (*)(void* data, uint32_t range);
  // Never more threads than the crowd's sixteen ranges.
  static constexpr int32_t kMaxHelpers = 15;

  CrowdPhaseTeam();
  ~CrowdPhaseTeam();
  CrowdPhaseTeam(const CrowdPhaseTeam&) = delete;
  CrowdPhaseTeam& operator=(const CrowdPhaseTeam&) = delete;

  // Phases of rangeCount ranges for the calling thread and up to helpers job-system helpers (at most
  // kMaxHelpers), which are submitted at once (none when helpers is 0). Waits first for the helpers
  // of the last team to have left.
  void Begin(int32_t helpers, int32_t rangeCount);
  // Runs phase(data, j) for every range j, on this thread and the helpers that are up, and returns
  // when all are done. Only the thread that began the team opens phases.
  void RunPhase(PhaseFunction phase, void* data);
  // Sends the helpers away without waiting for them: none runs a range after this (a helper that has
  // not started yet leaves as soon as it does).
  void Dismiss();
  // Waits until every helper has left; after this no helper touches the team.
  void Join();

 private:
  static void RunHelper(void* team);
  // Takes and runs ranges of the phase that is open until none is left.
  void RunRanges();
  // Returns when the phase generation is no longer seen, briefly spinning before it sleeps.
  void WaitForNextPhase(uint32_t seen);
  void WaitUntilRangesDone();

  // {phase generation, next range}: a range is taken by a compare-exchange on both, so a thread that
  // is late from one phase can never take a range of the next under the old phase's function.
  alignas(64) std::atomic<uint64_t> claim_;
  std::atomic<PhaseFunction> phase_;
  std::atomic<void*> data_;
  // The word the helpers sleep on between phases: bumped to open a phase, and to send them away.
  alignas(64) std::atomic<uint32_t> generation_;
  std::atomic<bool> dismissed_;
  // Ranges of the open phase finished; the updating thread sleeps on it once its spin is over.
  alignas(64) std::atomic<int32_t> done_;
  int32_t rangeCount_;
  uint32_t owner_;
  int32_t started_;
  JobHandle handles_[kMaxHelpers];
};
