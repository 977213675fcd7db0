// The free numbers of the speaker panner: the equal share of a source without direction, the slack
// allowed on unit-length listener axes, the spread offsets of eight-channel sources and the speaker
// positions of the virtual speaker arrays.
#pragma once

#include <cstdint>

// Each of N full-range speakers gets kPanEqualShare / N of a source at the listener.
constexpr float kPanEqualShare = 1.0f;
// Direction cosines beyond 1 by more than this mean the listener's axes are not of unit length.
constexpr float kPanAxisTolerance = 1.01f;
// Spread offsets of channels 0, 1, 6 and 7 of an eight-channel source (-1 .. +1 of the spread).
constexpr float kPanEightFrontOffset = 0.5f;
constexpr float kPanEightSideOffset = 0.75f;

constexpr int32_t kPanMaxInputs = 16;
constexpr int32_t kPanRows = 8;

// Virtual speaker arrays: (right, up, forward) on the unit cube, 8 corners, then face centres.
struct PanArraySpeaker {
  float x, y, z;
};
constexpr PanArraySpeaker kPanArraySpeakers[14] = {
    {-1, 1, 1},  {1, 1, 1},  {-1, -1, 1}, {1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, -1},
    {1, -1, -1}, {0, 0, 1},  {0, 0, -1},  {-1, 0, 0}, {1, 0, 0},   {0, 1, 0},  {0, -1, 0},
};
// Speaker counts of the array modes 10, 11 and 12.
constexpr int32_t kPanArraySizes[3] = {8, 12, 14};
