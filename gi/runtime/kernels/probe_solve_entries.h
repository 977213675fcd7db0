// The timed probe solve entries: they check a probe job, bind its sources, run the plain or the fast
// kernel the system asks for, time it and bracket it with the profiler's begin and end events.
#pragma once
#include <cstdint>

#include "gi/runtime/kernels/probe_kernels.h"

// The profiling values of the entries: the runtime's id, one site value each, one shared event
// descriptor.
constexpr uint32_t kGiProfileProbeRuntime = 0x47490200;
constexpr uint32_t kGiProfileProbeOrder1Site = 0x47490201;
constexpr uint32_t kGiProfileProbeOrder2Site = 0x47490202;

// First-order data (kind 4): floatOut or byteOut or both. Second-order data (kind 9): floatOut only.
// True when the kernel ran and computed every probe; elapsedOut then holds its time in microseconds
// (-1 when it does not fit). A refused job gives one severity-16 report and leaves elapsedOut alone.
bool SolveProbesOrder1(const ProbeKernelJob* job, int32_t* elapsedOut);
bool SolveProbesOrder2(const ProbeKernelJob* job, int32_t* elapsedOut);

// Microseconds since startTicks, rounded, or -1 above the limit.
int32_t GiElapsedMicroseconds(uint64_t startTicks);
int32_t GiElapsedMicrosecondsBetween(uint64_t startTicks, uint64_t endTicks);
