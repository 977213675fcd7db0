// The environment record every lit pass reads: the scene's ambient spherical harmonics and the light
// probes of the loaded lighting data, gathered once per render list; and the light-probe sampling on
// it: the tetrahedron around a position, SH interpolated from its corner probes, and the baked
// occlusion of a light.
#pragma once

#include <cstdint>

#include "foundation/math/spherical_harmonics.h"
#include "foundation/math/vector_math.h"
#include "render/lighting/probes/probe_set_records.h"

// The probe set's cells (a negative fourth probe: three corners).
struct ProbeTetrahedra {
  const ProbeTetrahedron* records;
  int32_t count;
};
// The light-probe data of the lighting data.
struct LightProbeData {
  ProbeTetrahedra tetrahedra;
  const SphericalHarmonicsL2* probeSh;
  int32_t probeCount;
  const ProbeOcclusion* occlusion;  // per probe, the baked light's bake index and its occlusion
  int32_t occlusionCount;
  const SphericalHarmonicsL2* extraSh;  // null: none
  int32_t extraShCount;
};

// What the record is filled from: the scene render settings' ambient SH, and the lighting data's
// extra-SH weight, probes and realtime-lightmap record counts.
struct EnvironmentSources {
  SphericalHarmonicsL2 ambientSh;
  float extraShWeight;
  const LightProbeData* lightProbes;  // null: no probe data
  int32_t realtimeLightmapCount;
  int32_t secondRealtimeCount;
};

constexpr uint32_t kEnvironmentRealtimeLightmaps = 1u << 0;
constexpr uint32_t kEnvironmentSecondRealtimeKind = 1u << 1;

struct EnvironmentRecord {
  SphericalHarmonicsL2 ambientSh;
  float extraShWeight;
  const ProbeTetrahedra* tetrahedra;  // null without probes
  const SphericalHarmonicsL2* probeSh;
  int32_t probeCount;
  const ProbeOcclusion* probeOcclusion;
  int32_t occlusionCount;
  const SphericalHarmonicsL2* extraSh;
  int32_t extraShCount;
  uint32_t flags;
};

struct ProbeSample {
  float weights[4];
  uint32_t value;
  int32_t tetrahedron;  // -1: none; the search hint of the next sample
};

// Lights are named by their bake index; a negative one names a light whose occlusion was not baked.
constexpr int32_t kNoProbeLight = -1;

void FillEnvironmentRecord(EnvironmentRecord* out, const EnvironmentSources& sources);
// False (tetrahedron -1) without tetrahedra; else the interpolation of the render-loop hooks.
bool SampleProbeInterpolation(const EnvironmentRecord* environment, const Float3& position, int32_t hint,
                              ProbeSample* out);
void InitProbeSample(int32_t hint, ProbeSample* out);
float EvaluateProbeOcclusion(const EnvironmentRecord* environment, const ProbeSample* sample, int32_t lightId);
float GetProbeOcclusion(const EnvironmentRecord* environment, int32_t probe, int32_t lightId);
void InterpolateProbeSh(const EnvironmentRecord* environment, const ProbeSample* sample, SphericalHarmonicsL2* out);
// The interpolated SH with probes, else the ambient SH.
void SampleAmbientSh(const EnvironmentRecord* environment, const ProbeSample* sample, SphericalHarmonicsL2* out);
void GetProbeSh(const EnvironmentRecord* environment, uint32_t probe, SphericalHarmonicsL2* out);
