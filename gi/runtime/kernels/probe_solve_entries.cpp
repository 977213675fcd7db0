/*
 * Runs a probe solve for first-order or second-order data through one shared path. Each public
 * entry passes its constant descriptor to SolveProbes, which starts the clock, opens the profiler
 * block, has CheckJob validate the job and bind its sources, and then calls one of the
 * descriptor's two kernels. The order of the checks matters, since later ones read through
 * pointers that earlier ones have tested.
 */
#include "gi/runtime/kernels/probe_solve_entries.h"

#include <cstring>

#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/scheduler/gi_statistics.h"

namespace {

constexpr GiProfilingBlock kProbeSolveEvent = {{'G', 'I', ' ', 'p', 'r', 'o', 'b', 'e', ' ', 's', 'o', 'l', 'v', 'e'}};

struct ProbeEntry {
  const char* name;
  uint32_t site;
  uint32_t kind;
  // Both kernels take the same job, so the choice between them can wait until the probe system is
  // known to be non-null.
  bool (*plain)(const ProbeKernelJob&);
  bool (*fast)(const ProbeKernelJob&);
  bool secondOrder;
};

constexpr ProbeEntry kOrder1 = {"SolveProbesOrder1", kGiProfileProbeOrder1Site, kGiProbeKindOrder1,
                                ProjectProbesOrder1, ProjectProbesOrder1Fast, false};
constexpr ProbeEntry kOrder2 = {"SolveProbesOrder2", kGiProfileProbeOrder2Site, kGiProbeKindOrder2,
                                ProjectProbesOrder2, ProjectProbesOrder2Fast, true};

// The checks in order; the first failing one reports. Binding reports by itself.
bool CheckJob(const ProbeEntry& entry, const ProbeKernelJob* job) {
  if (job == nullptr || job->system == nullptr) {
    GiReport(kGiSeverityError, "%s: the job or its probe system is null", entry.name);
    return false;
  }
  // With both outputs set, a first-order job passes and a second-order one is refused.
  const bool outputsOk = entry.secondOrder ? job->floatOut != nullptr && job->byteOut == nullptr
                                           : job->floatOut != nullptr || job->byteOut != nullptr;
  if (!outputsOk) {
    GiReport(kGiSeverityError,
             entry.secondOrder ? "%s: second-order probes need float outputs and no byte outputs"
                               : "%s: the job has neither float nor byte outputs",
             entry.name);
    return false;
  }
  uint8_t* blob = GiProbeBlob(*job->system);
  if (blob == nullptr) {
    GiReport(kGiSeverityError, "%s: the probe system has no probe transfer data", entry.name);
    return false;
  }
  uint32_t version = 0;
  // Copied bytewise, so the version field needs no particular alignment within the blob.
  std::memcpy(&version, blob + kGiProbeBlobVersion, sizeof version);
  if (version != kGiDataVersionSh) {
    GiReport(kGiSeverityError, "%s: probe transfer data of version %u, expected 30", entry.name, version);
    return false;
  }
  const uint32_t kind = GiProbeDataKind(*job->system);
  if (kind != entry.kind) {
    GiReport(kGiSeverityError, "%s: probe data of kind %u, expected %u", entry.name, kind, entry.kind);
    return false;
  }
  // Binding comes last, so it only sees a blob whose version and kind match this entry.
  return BindProbeSources(blob, *job, entry.name);
}

bool SolveProbes(const ProbeEntry& entry, const ProbeKernelJob* job, int32_t* elapsedOut) {
  const uint64_t start = GiTimerTicks();
  // Opened before the checks, so a refused job is bracketed too; every return below must close it.
  GiCallProfilingBegin(kGiProfileProbeRuntime, &kProbeSolveEvent, &kProbeSolveEvent, entry.site);
  if (!CheckJob(entry, job)) {
    GiCallProfilingEnd(kGiProfileProbeRuntime);
    return false;
  }
  const bool result = GiProbeFastKernels(*job->system) == 0 ? entry.plain(*job) : entry.fast(*job);
  // Taken before the profiler's end call, so the time covers checks, binding and kernel but not
  // that call. It is stored even when the kernel returns false.
  const int32_t elapsed = GiElapsedMicroseconds(start);
  if (elapsedOut != nullptr) *elapsedOut = elapsed;
  GiCallProfilingEnd(kGiProfileProbeRuntime);
  return result;
}

}  // namespace

int32_t GiElapsedMicroseconds(uint64_t startTicks) { return GiElapsedMicrosecondsBetween(startTicks, GiTimerTicks()); }

int32_t GiElapsedMicrosecondsBetween(uint64_t startTicks, uint64_t endTicks) {
  const double elapsed =
      static_cast<double>(endTicks - startTicks) / static_cast<double>(GiTimerFrequency()) * kGiElapsedUnitFactor;
  // Tested before rounding: exactly 2147483647.0 passes, and adding 0.5 then truncating still
  // gives 2147483647. At 10,000,000 ticks per second, 25 ticks are 2.5 microseconds and return 3.
  if (elapsed > kGiElapsedLimit) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(elapsed + kGiElapsedRounding)));
}

bool SolveProbesOrder1(const ProbeKernelJob* job, int32_t* elapsedOut) { return SolveProbes(kOrder1, job, elapsedOut); }
bool SolveProbesOrder2(const ProbeKernelJob* job, int32_t* elapsedOut) { return SolveProbes(kOrder2, job, elapsedOut); }
