// The level matrix of a connection between two effect units: the gain of every input channel of the
// source at every output channel of the consumer, a scale on top, and a 64-frame ramp that glides
// the gains in effect towards scale x target when either changes. Mix adds one block of the source
// into the consumer's buffer through it.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/mixer_constants.h"

class EffectUnit;
struct MemoryReport;

// Speaker layouts the pan law and the level matrices know.
constexpr int32_t kSpeakerLayoutRaw = 0;
constexpr int32_t kSpeakerLayoutMono = 1;
constexpr int32_t kSpeakerLayoutStereo = 2;
constexpr int32_t kSpeakerLayoutQuad = 3;
constexpr int32_t kSpeakerLayoutSurround = 4;
constexpr int32_t kSpeakerLayout51 = 5;
constexpr int32_t kSpeakerLayout71 = 6;
constexpr int32_t kSpeakerLayoutStereoLinear = 1000;

struct MixMatrix {
  // The floats of row storage a matrix of these counts needs.
  static int32_t StorageFloats(int32_t outputs, int32_t inputs);

  // Sets the counts (outputs 1..16, inputs 0..16) and carves target, current and step row i from
  // storage in that order; the rows are not cleared.
  void Init(int32_t outputs, int32_t inputs, float* storage);
  // Every row 0, scale 1, no ramp, flags cleared.
  void Clear();
  // Target and current rows the identity, scale 1, no ramp.
  void SetIdentity();
  int32_t SetScale(float scale);
  // Null values: 37; count 0: nothing; row at or beyond the outputs: 39. Counts above the column
  // count are taken as the column count.
  int32_t SetRow(int32_t row, const float* values, int32_t count);
  // Row i takes values[i x perRow + j]; rows and columns beyond what is given become 0 (with 6 or 8
  // outputs and one or two values per row, only the given entries change).
  int32_t SetLevels(const float* values, int32_t rowsGiven, int32_t perRow);
  // Default levels for a pan of -1 (left) .. 1 (right). 33 when the source unit has no engine.
  int32_t SetPan(float pan, int32_t outputs, int32_t inputs, int32_t layout);
  // 37 when the counts differ; 63 while a ramp runs, the scale is not 1 or a target is not the
  // identity; else 0.
  int32_t IsIdentity(int32_t outputs, int32_t inputs) const;
  void CopyFrom(const MixMatrix& other);
  // destination[frame][o] += sum over i of gain[o][i] x source[frame][i].
  void Mix(float* destination, const float* source, int32_t outputs, int32_t inputs, int32_t frames);
  void ReportMemory(MemoryReport* report) const;

  // Recomputes the steps towards scale x target and (re)starts the ramp when they add up to enough.
  void UpdateRamp();
  // Ends a ramp at once: the gains in effect become scale x target.
  void FinishRamp();

  int16_t outputs = 0;
  int16_t columns = 0;
  float* target[kMixMaxChannels] = {};
  float* current[kMixMaxChannels] = {};
  float* step[kMixMaxChannels] = {};
  EffectUnit* source = nullptr;
  int16_t rampFrames = 0;
  uint8_t levelsSet = 0;
  uint8_t automaticLevels = 0;
  float scale = 1.0f;
};
