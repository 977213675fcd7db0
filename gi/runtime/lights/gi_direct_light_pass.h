// The direct-light input passes: a system's lights grouped, built into kernel records, culled to the
// system's box and hashed; when nothing changed the input buffer is left as it is, otherwise every
// element of the buffer receives the mean direct light of its sample points (averaging kernels, four
// samples at a time). The buffer is an input lighting buffer: 8 header words, then elements of four
// floats (format 0) or four halves (format 1).
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/runtime/lights/gi_light_records.h"

// One sample point: its position and its normal packed as bytes (n = byte / 127.5 - 1).
struct alignas(16) GiLightSamplePoint {
  float position[4];
  uint8_t normal[4];
  uint32_t reserved[3];
};

// Element e owns samples [first[e], first[e + 1]); first has elementCount + 1 entries. A sample's
// index in the table is its index into the lights' visibility bits.
struct GiLightSampleTable {
  const GiLightSamplePoint* samples;
  const uint32_t* first;
  int32_t elementCount;
};

struct GiDirectLightSolveRecord {
  const GiLightSource* const* lights;
  int32_t lightCount;
  const uint32_t* skipWords;             // 1: the light is left out; may be null
  const uint8_t* const* lightVisibility;  // per light; null entries (or a null array): all visible
  uint32_t* buffer;                      // the input lighting buffer
  const GiLightSampleTable* samples;
  float boundsMin[4];
  float boundsMax[4];
  const float* transform;  // the two-input pass: a column-major 4x4 applied to the samples
  uint32_t hashSeed;
  // Where the caller keeps the hash of the light list the buffer's elements were last written
  // from; null: nothing is remembered and every pass writes the elements.
  uint32_t* listHash;
};

// The header words the passes read and write. The byte size (word 5) belongs to the buffer's
// owner and is never written here: readers of the buffer size it by that word. The no-change word
// is 1 when a pass left the elements as they were (the lights and samples hashed as before), 0
// when it wrote them.
constexpr int kGiInputBufferCountWord = 4;
constexpr int kGiInputBufferByteSizeWord = 5;
constexpr int kGiInputBufferNoChangeWord = 6;
constexpr int kGiInputBufferFormatWord = 7;
constexpr int kGiInputBufferHeaderWords = 8;
// What an element takes when no light reaches the system.
constexpr float kGiDirectLightDefault = 0.0f;

// Scratch bytes the passes need for lightCount lights.
size_t GiDirectLightScratchBytes(int32_t lightCount);
// False (reported) for a missing buffer, scratch too small, or an element format other than 0 or 1.
bool DirectLightInputPass(const GiDirectLightSolveRecord& record, void* scratch, size_t scratchBytes);
bool DirectLightInputPassTwoInputs(const GiDirectLightSolveRecord& record, void* scratch, size_t scratchBytes);
