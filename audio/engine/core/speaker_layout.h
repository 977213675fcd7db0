// The engine's speaker placement: eight speaker records on the horizontal plane, the output channel
// count of each speaker layout, the pseudo-angle order the 3D panner walks and the pair geometry
// (wide gaps and turn signs) between neighbours in that order.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/mix_matrix.h"

// The left-and-rear coordinate of the placement (also the default volume and pan the engine gives
// its mixer units).
constexpr float kSpeakerLeftRear = -1.0f;

constexpr int32_t kSpeakerCount = 8;
// Layouts beyond those of the level matrices: 5.1 folded to stereo and the raw wide layouts.
constexpr int32_t kSpeakerLayoutFoldedFiveOne = 7;
constexpr int32_t kSpeakerLayoutRaw8 = 10;
constexpr int32_t kSpeakerLayoutRaw12 = 11;
constexpr int32_t kSpeakerLayoutRaw14 = 12;

struct SpeakerRecord {
  int32_t id = 0;
  float x = 0.0f;
  float zero = 0.0f;
  float y = 0.0f;
  float direction[3] = {0.0f, 0.0f, 0.0f};
  float angle = 0.0f;
  bool active = false;
  bool wideGap = false;
  float turnSign = 0.0f;
};

// The increasing angle substitute around the circle (0 at the origin).
float SpeakerPseudoAngle(float x, float y);

struct SpeakerPlacement {
  SpeakerRecord speakers[kSpeakerCount];
  // The candidates in angle order; null past the last.
  SpeakerRecord* sorted[kSpeakerCount] = {};

  // Index above 7: 37. Stores the placement and its angle; sorts again for the panning layouts.
  int32_t Place(int32_t index, float x, float y, bool active, int32_t layout, int32_t outputChannels);
  // The placement of layouts 2 to 7 (others leave the speakers as they are).
  void ApplyLayout(int32_t layout);
  // Sorts the candidates of the layout by angle and computes the pair geometry.
  void Sort(int32_t layout, int32_t outputChannels);
  // The number of sorted speakers.
  // entry point for tests' checks: how many speakers the placement sorted; game has no reader.
  int32_t SortedCount() const;
};

// The output channels of a supported layout (layouts 0 keeps current); false for unsupported ones.
bool SpeakerLayoutChannels(int32_t layout, int32_t current, int32_t* channels);
