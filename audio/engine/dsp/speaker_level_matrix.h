// Speaker levels to level matrices: the eight levels a voice has at the speakers of a full
// eight-speaker set-up become the matrix (one row per speaker of the engine's layout, one column per
// input channel) that a sound of a given channel count needs; and the channel count a layout mixes
// to.
#pragma once

#include <cstdint>

// Speaker order of the eight levels and of every layout's rows.
enum SpeakerIndex : int32_t {
  kSpeakerFrontLeft = 0,
  kSpeakerFrontRight = 1,
  kSpeakerCentre = 2,
  kSpeakerLowFrequency = 3,
  kSpeakerRearLeft = 4,
  kSpeakerRearRight = 5,
  kSpeakerSideLeft = 6,
  kSpeakerSideRight = 7,
};

// Channel conventions of the input: 0 by the channel count, 1 every column of a row alike, 2 left
// and right interleaved, 3 six channels ordered FL, C, FR, RL, RR, LFE.
constexpr int32_t kChannelConventionCount = 0;
constexpr int32_t kChannelConventionAll = 1;
constexpr int32_t kChannelConventionPairs = 2;
constexpr int32_t kChannelConventionCentreSecond = 3;

// The rows of a layout's matrix (0 for layouts without one).
int32_t SpeakerLayoutRows(int32_t layout);

// Writes rows x inputs floats row by row into matrix (zeroing what it does not set) and the column
// count; layouts other than 1 to 9 and 1000, and input counts without a rule, write nothing and
// leave the column count 0. The matrix needs SpeakerLayoutRows(layout) x inputs floats. 37 for null
// levels, matrix or column output, or a negative input count; else 0.
int32_t BuildSpeakerLevelMatrix(const float levels[8], int32_t layout, int32_t inputs, int32_t convention,
                                float* matrix, int32_t* columnCount);

// The channel count a layout mixes to: 2 for layouts 2, 7, 8, 9 and 1000 (7 to 9 are mixed wider
// and folded down afterwards), else the engine's output channel count. 37 for a null output.
int32_t GetLayoutChannelCount(int32_t layout, int32_t engineOutputChannels, int32_t* out);
