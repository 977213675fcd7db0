// The lighting of a probe set: its payload (the kind-24 QXSH block of its GiShObject) says, per
// probe group, which texels of which input texel buffers each probe sees, with which weight, from
// which direction (an index into the probe direction table) and how visibly. The update turns the
// inputs' current light into L1 (4 coefficients a colour) or L2 (9) spherical harmonics per probe,
// and keeps per group the inputs' accumulated change so that groups whose light barely moved are
// skipped. No allocation, no lock; the caller's working memory follows its input list.
//
// Input list: m texel-buffer pointers in key order (null allowed: no light), then, at the next
// 16-byte boundary, the working memory: m bound-input pointers (rounded up to 16 bytes) and a 64-byte
// record per sample of the largest group, rounded up to 16 samples. ProbeSetInputListBytes gives
// the whole size.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// The payload's solver variants (the second 16-bit word of its slot).
constexpr uint16_t kGiProbeSolverScalar = 0;
constexpr uint16_t kGiProbeSolverBlocked = 1;
constexpr uint16_t kGiProbeSolverBlockedAlternative = 5;
// Samples per step of the blocked solver, and the bytes of a gathered sample.
constexpr int32_t kGiProbeSolveBlock = 16;
constexpr int32_t kGiProbeSampleRecordBytes = 64;
// The profiling zone's context value and the entries' name values.
constexpr uint32_t kGiProfileProbeSet = 0x47490400;
constexpr uint32_t kGiProfileProbeSetUpdateSite = 0x47490401;
constexpr uint32_t kGiProfileProbeSetChangeSite = 0x47490402;

// Bytes of the input list with its working memory for this probe set; 0 without a payload.
uint64_t ProbeSetInputListBytes(const GiShObject* probeSet);
// Bytes of the change accumulators of this probe set: one float per probe group, then the input
// list's hash word, rounded up to 16; 0 without a payload.
uint64_t ProbeSetChangeAccumulatorBytes(const GiShObject* probeSet);
// The input list's entry count m (the payload's keys); 0 without a payload.
uint32_t ProbeSetInputCount(const GiShObject* probeSet);
// Where the working memory of an input list of m inputs starts.
uint8_t* ProbeSetScratch(const uint8_t** inputs, uint32_t m);

// Checks the context, the payload and the inputs (one severity-16 report naming the operation at
// the first failure) and binds the inputs into the working memory: the context's fallback input
// stands for the key kGiCubeOutputKey.
bool ValidateProbeSetInputs(const ProbeSetUpdateContext* context, const uint8_t** inputs, const char* operationName);

// Solves every group that needs it into the context's one output; *statistics = probes solved,
// *elapsedOut = microseconds (-1 past the limit); both 0 on a refusal.
bool UpdateProbeSet(const ProbeSetUpdateContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                    int32_t* statistics);
// Adds the inputs' change estimates (their status alphas, by the groups' change weights) to the
// groups' accumulators without solving.
bool AccumulateProbeSetChange(const ProbeSetUpdateContext* context, const uint8_t** inputs, int32_t* elapsedOut,
                              int32_t* statistics);

// The two solvers over bound inputs (what ValidateProbeSetInputs left in the working memory); the
// number of probes written. threshold > 0 runs the change test per group. The blocked solver needs
// a 16-aligned float output and a 4-aligned byte output (UpdateProbeSet checks them).
int32_t SolveProbeSetScalar(const ProbeSetUpdateContext& context, uint8_t* scratch, const uint8_t* const* bound,
                            float threshold);
int32_t SolveProbeSetBlocked(const ProbeSetUpdateContext& context, uint8_t* scratch, const uint8_t* const* bound,
                             float threshold);
