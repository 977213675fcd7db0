// The records the runtime's tasks fill for the solve entries (probe-set update, lightmap and cube-map
// solves, lightmap readback source), with their default values. Fields in the order the solves read
// them; the solves only read them.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/data/gi_texel_buffer.h"

struct ProbeSetUpdateContext {
  const GiShObject* probeSet;  // its kind-24 block is the payload
  const void* inputKeyList;
  const GiTexelBuffer* fallbackInput;  // the input of the wildcard key, or null
  float* floatOutput;                  // 12 (L1) or 27 (L2) floats per probe, or null
  uint8_t* byteOutput;                 // 12 bytes per probe (L1 only), or null
  int32_t coefficientCount;            // 4 (L1) or 9 (L2)
  float* changeAccumulators;           // one per probe group, then the input list's hash word
  float byteOutputScale;               // reciprocal of the probe intensity range; no default
  float updateThreshold;
  float changeEpsilon;
};

struct LightmapSolveContext {
  const GiSgObject* system;  // its kind-1 block is the payload
  const void* inputKeyList;
  const GiTexelBuffer* fallbackInput;
  uint32_t reservedWord;
  uint32_t firstWord;
  uint32_t outputFormat;  // packed texel format: 0, 2, 4, 5 or 6
  int32_t redFirst;
  float kernelScale;
  uint32_t kernelWords[2];
  float updateThreshold;
  float changeEpsilon;
  void* outputs[4];  // output 0, then the three directional outputs (or null)
  float* changeAccumulators;  // one per cluster, then the kernels' hash word of the last input set
};

struct CubeMapSolveContext {
  const GiScObject* system;  // its kind-10 block is the payload
  const void* inputKeyList;
  const GiTexelBuffer* fallbackInput;
  const void* alternativeInput;  // or null: candidate texel buffers in key order, bound by key
  uint32_t outputFormat;
  int32_t redFirst;
  float outputScale;
  void* faces[6];
  float updateThreshold;
  float changeEpsilon;
  uint32_t flags;
};

struct LightmapSourceDesc {
  const void* texels;
  uint32_t words[2];  // not read by the readback
  int32_t rowPitch;   // bytes
  int32_t redFirst;   // formats 2 and 6
  float intensityScale;  // formats 2 and 6
  uint32_t format;       // 0, 2, 4, 5 or 6
  float filterWeightLimit;  // 0: the direct form, else the filtered form
};

ProbeSetUpdateContext* InitProbeSetUpdateContext(ProbeSetUpdateContext* context);
LightmapSolveContext* InitLightmapSolveContext(LightmapSolveContext* context);
// Entry point for callers of the cube-map system solve (SolveCubeMapSystem), which game does not run: no part
// of game calls it.
CubeMapSolveContext* InitCubeMapSolveContext(CubeMapSolveContext* context);
// Entry point for callers of the lightmap readback that fill a source record: no part of game calls it.
LightmapSourceDesc* InitLightmapSourceDesc(LightmapSourceDesc* source);
// The working copy the readback reads through: texels, the two words, row pitch and redFirst from
// source, the intensity scale its reciprocal. Format and filter weight limit are not written.
LightmapSourceDesc* CopyLightmapSourceWithInverseScale(LightmapSourceDesc* destination, const LightmapSourceDesc& source);
