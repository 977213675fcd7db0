// The composition of a system's output map from its solved lighting layers: per texel the sum of
// the input maps, times the texel's albedo (its packed 8-bit colour, squared), plus the two optional
// maps weighted by the texel's two half values, times the optional colour record and the scale.
// Eight kernels, one per combination of the optional inputs.
#pragma once
#include <cstdint>

// A map of texels: format 0 four floats, 1 four halves (other formats read as the default value).
struct GiComposeMap {
  int32_t texelCount;
  int32_t format;
  void* texels;
  uint8_t updated;
};

struct GiCompositionRecord {
  int32_t texelCount;  // the system's
  const void* systemData;
  const GiComposeMap* inputs;
  int32_t inputCount;
  GiComposeMap* output;
  const GiComposeMap* optional[2];  // may be null
  const float* colourRecord;        // four floats; may be null
  const uint32_t* packedColours;    // per texel r, g, b, a bytes (r lowest)
  const uint16_t* values;           // per texel two halves
  float scale[4];
};

// What a texel of a map in another format adds.
constexpr float kGiComposeDefaultTexel = 0.0f;
// 1..8 as the optional maps and the colour record are present; 0 when the record is refused.
int GiChooseComposeKernel(const GiCompositionRecord& record);
// Checks the record (one severity-16 report per failed check, then false), runs the chosen kernel,
// marks the output updated and stores the kernel's time in milliseconds (-1 above the limit).
bool ComposeOutputs(const GiCompositionRecord& record, float* milliseconds);

// Ticks to milliseconds as the timed solves record them: -1 above kGiTimedSolveLimitMs.
float GiTicksToSolveMilliseconds(uint64_t ticks);
constexpr double kGiTimedSolveLimitMs = 1.0e6;
