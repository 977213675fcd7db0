// The direct-light kernels: the lights of one kind of a built light list added to four surface
// samples at a time, SSE2, four lanes (spot and point lights two at a time in eight lanes where the
// processor has AVX2, with the same bits). Per-sample kernels keep one colour per sample; averaging
// kernels one colour for the group of four (weights 1/4 each). Each sample's visibility bit masks
// what it receives. The normals in the blocks are the surfaces' outward normals: a surface facing
// the light has a positive cosine. Kernels never allocate and never report.
#pragma once
#include <cstdint>

#include "gi/runtime/lights/gi_light_records.h"

struct alignas(16) GiSampleBlock4 {
  float accumulators[4][4];  // one colour per sample
  const float* x;            // four values each, 16-byte aligned
  const float* y;
  const float* z;
  const float* nx;
  const float* ny;
  const float* nz;
  const uint32_t* sampleIndex;  // of the first sample: its visibility bit
};

struct alignas(16) GiSampleGroup4 {
  float accumulator[4];
  const float* x;
  const float* y;
  const float* z;
  const float* nx;
  const float* ny;
  const float* nz;
  const uint32_t* elementIndex;  // the shadow byte of directional lights in shadow mode
  const uint32_t* groupIndex;    // the visibility nibble
};

// Points a block or a group at its four samples' positions and normals.
template <class Samples>
inline void BindSampleLanes(Samples& samples, const float* x, const float* y, const float* z, const float* nx,
                            const float* ny, const float* nz) {
  samples.x = x;
  samples.y = y;
  samples.z = z;
  samples.nx = nx;
  samples.ny = ny;
  samples.nz = nz;
}

// Per-sample lighting of four samples, one kind each. Entry points: game's direct-light passes average
// their samples through AverageAllLights; no part of game calls these.
void AccumulateSpotLights4(const GiLightList& list, GiSampleBlock4& block);
// Entry point too, for its own light kind: no part of game calls it.
void AccumulatePointLights4(const GiLightList& list, GiSampleBlock4& block);
// Entry point too, for its own light kind: no part of game calls it.
void AccumulateRectangleLights4(const GiLightList& list, GiSampleBlock4& block);
// Entry point too, for its own light kind: no part of game calls it.
void AccumulateFrustumLights4(const GiLightList& list, GiSampleBlock4& block);
// Entry point too, for its own light kind: no part of game calls it.
void AccumulateTwoAxisSpotLights4(const GiLightList& list, GiSampleBlock4& block);

void AverageDirectionalLights(const GiLightList& list, GiSampleGroup4& group);
void AverageSpotLights(const GiLightList& list, GiSampleGroup4& group);
void AveragePointLights(const GiLightList& list, GiSampleGroup4& group);
void AverageRectangleLights(const GiLightList& list, GiSampleGroup4& group);
void AverageFrustumLights(const GiLightList& list, GiSampleGroup4& group);
void AverageTwoAxisSpotLights(const GiLightList& list, GiSampleGroup4& group);
// Every kind of the list, averaged into the group.
void AverageAllLights(const GiLightList& list, GiSampleGroup4& group);

// x, y, z scaled by the refined reciprocal length; w unchanged.
void NormalizeVector3(float (&v)[4]);

// The exact irradiance factor of a rectangle light at one sample (point p, unit normal n): the
// polygon clipped at the sample's tangent plane, one atan2 per edge; 0 when facing away.
float GiRectangleFormFactor(const GiRectangleLightRecord& record, const float (&p)[3], const float (&n)[3]);
