// Reading a lightmap system's packed output back into a texel buffer of four floats or four
// halves, through the mapping of the system's QXRD blob: the direct form copies the source texel of
// each entry of the groups the caller marked (a negative marker, consumed), the filtered form gives
// every output texel the weighted mean of its entries up to a weight limit. Ten writers: the two
// forms for each source format 0, 2, 4, 5 and 6. No allocation, no lock.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// The profiling zone of the readback: context and name values.
constexpr uint32_t kGiProfileLightmapReadback = 0x47490500;
constexpr uint32_t kGiProfileLightmapReadbackSite = 0x47490501;

struct LightmapReadbackRequest {
  uint8_t* output;  // texel buffer of format 0 or 1 (others receive nothing)
  const LightmapSourceDesc* source;
  const GiSgObject* system;  // its QXRD blob holds the mapping
  float* groupMarkers;       // one per group of the direct form; negative marks a group
  float divisor;             // 0: no division
};

// What a writer reads: the request's parts, the QXRD tables and, for formats 2 and 6, the channel
// order and the reciprocal of the intensity scale.
struct LightmapReadbackWork {
  uint8_t* output;
  const uint8_t* texels;
  int32_t rowPitch;
  int32_t redFirst;
  float inverseScale;
  float weightLimit;
  const uint8_t* qxrd;
  float* groupMarkers;
  float divisor[4];
};

// False with one report for a missing part (or missing markers for the direct form), the
// validators' report for an invalid system or mapping; false without a report, the output
// untouched, for an unsupported source format. *elapsedOut is written once the checks passed.
bool ReadBackLightmap(const LightmapReadbackRequest* request, int32_t* elapsedOut);

// The set-ups of the working record: formats 0, 4 and 5, and formats 2 and 6 (with the channel
// order and the reciprocal of the intensity scale).
LightmapReadbackWork SetUpLightmapReadback(const LightmapReadbackRequest& request);
LightmapReadbackWork SetUpLightmapReadbackScaled(const LightmapReadbackRequest& request);

bool ReadBackDirect0(const LightmapReadbackWork& work);
bool ReadBackDirect2(const LightmapReadbackWork& work);
bool ReadBackDirect4(const LightmapReadbackWork& work);
bool ReadBackDirect5(const LightmapReadbackWork& work);
bool ReadBackDirect6(const LightmapReadbackWork& work);
bool ReadBackFiltered0(const LightmapReadbackWork& work);
bool ReadBackFiltered2(const LightmapReadbackWork& work);
bool ReadBackFiltered4(const LightmapReadbackWork& work);
bool ReadBackFiltered5(const LightmapReadbackWork& work);
bool ReadBackFiltered6(const LightmapReadbackWork& work);
