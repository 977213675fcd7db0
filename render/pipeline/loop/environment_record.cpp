/*
 * Gathers a scene's ambient and probe lighting into one flat record and answers lighting queries
 * from it. FillEnvironmentRecord stores pointers to the probe data and its arrays, so these must
 * outlive the record. A caller first takes a sample, which holds a cell and its corner weights,
 * then passes it on to get interpolated SH or a light's baked occlusion. Without a usable cell,
 * the occlusion is 1 and the interpolated SH is zero.
 */
#include "render/pipeline/loop/environment_record.h"

#include "render/pipeline/loop/render_loop_hooks.h"

namespace {
bool HasCell(const EnvironmentRecord* environment, const ProbeSample* sample) {
  return environment->tetrahedra != nullptr && sample->tetrahedron >= 0 &&
         sample->tetrahedron < environment->tetrahedra->count;
}
// A three-corner cell has no fourth probe to read, so the loops that run to this count leave
// weights[3] out of their sums.
int32_t CornerCount(const ProbeTetrahedron& cell) { return cell.probes[3] < 0 ? 3 : 4; }
}  // namespace

void FillEnvironmentRecord(EnvironmentRecord* out, const EnvironmentSources& sources) {
  *out = EnvironmentRecord{};
  out->ambientSh = sources.ambientSh;
  out->extraShWeight = sources.extraShWeight;
  const LightProbeData* probes = sources.lightProbes;
  if (probes != nullptr && probes->probeCount > 0) {
    out->tetrahedra = &probes->tetrahedra;
    out->probeSh = probes->probeSh;
    out->probeCount = probes->probeCount;
    out->probeOcclusion = probes->occlusion;
    out->occlusionCount = probes->occlusionCount;
    out->extraSh = probes->extraSh;
    out->extraShCount = probes->extraSh != nullptr ? probes->extraShCount : 0;
  }
  // The second count is looked at only inside this test: counts of 0 and 5 set no flag, 2 and 5
  // set both.
  if (sources.realtimeLightmapCount != 0) {
    out->flags |= kEnvironmentRealtimeLightmaps;
    if (sources.secondRealtimeCount != 0) out->flags |= kEnvironmentSecondRealtimeKind;
  }
}

void InitProbeSample(int32_t hint, ProbeSample* out) {
  *out = ProbeSample{{0, 0, 0, 0}, 0, hint};
}

bool SampleProbeInterpolation(const EnvironmentRecord* environment, const Float3& position, int32_t hint,
                              ProbeSample* out) {
  InitProbeSample(hint, out);
  // The hint gives way to -1 here, so HasCell rejects the sample even if the caller passed an
  // index that was once valid.
  if (environment->tetrahedra == nullptr || environment->tetrahedra->count <= 0) {
    out->tetrahedron = -1;
    return false;
  }
  out->tetrahedron = GetRenderLoopHooks().InterpolateTetrahedra(*environment->tetrahedra, position, hint,
                                                                out->weights, &out->value);
  return true;
}

// Each probe's record names a single light. For another light, or an index out of range, the
// answer is the neutral 1, meaning unoccluded.
float GetProbeOcclusion(const EnvironmentRecord* environment, int32_t probe, int32_t lightId) {
  if (environment->probeOcclusion == nullptr || lightId < 0 || probe < 0 || probe >= environment->occlusionCount) {
    return 1.0f;
  }
  const ProbeOcclusion& record = environment->probeOcclusion[probe];
  return record.lightIndex == lightId ? record.occlusion : 1.0f;
}

float EvaluateProbeOcclusion(const EnvironmentRecord* environment, const ProbeSample* sample, int32_t lightId) {
  if (environment->probeOcclusion == nullptr || environment->occlusionCount == 0 || !HasCell(environment, sample)) {
    return 1.0f;
  }
  const ProbeTetrahedron& cell = environment->tetrahedra->records[sample->tetrahedron];
  float result = 0.0f;
  // With weights 0.5, 0.25 and 0.25, where only the first corner's record names the light, with
  // occlusion 0.2, the sum is 0.1 + 0.25 + 0.25 = 0.6.
  for (int32_t corner = 0; corner < CornerCount(cell); ++corner) {
    result += GetProbeOcclusion(environment, cell.probes[corner], lightId) * sample->weights[corner];
  }
  return result;
}

void GetProbeSh(const EnvironmentRecord* environment, uint32_t probe, SphericalHarmonicsL2* out) {
  out->Clear();
  // A negative corner index becomes a huge number in the caller's cast and fails both range tests,
  // which leaves the SH at zero.
  if (probe < static_cast<uint32_t>(environment->probeCount) && environment->probeSh != nullptr) {
    *out = environment->probeSh[probe];
  }
  if (environment->extraSh != nullptr && probe < static_cast<uint32_t>(environment->extraShCount)) {
    out->AddWeighted(environment->extraSh[probe], environment->extraShWeight);
  }
}

void InterpolateProbeSh(const EnvironmentRecord* environment, const ProbeSample* sample, SphericalHarmonicsL2* out) {
  out->Clear();
  if (!HasCell(environment, sample)) return;
  const ProbeTetrahedron& cell = environment->tetrahedra->records[sample->tetrahedron];
  for (int32_t corner = 0; corner < CornerCount(cell); ++corner) {
    SphericalHarmonicsL2 sh;
    GetProbeSh(environment, static_cast<uint32_t>(cell.probes[corner]), &sh);
    out->AddWeighted(sh, sample->weights[corner]);
  }
}

void SampleAmbientSh(const EnvironmentRecord* environment, const ProbeSample* sample, SphericalHarmonicsL2* out) {
  if (environment->tetrahedra != nullptr && environment->tetrahedra->count > 0) {
    InterpolateProbeSh(environment, sample, out);
  } else {
    *out = environment->ambientSh;
  }
}
