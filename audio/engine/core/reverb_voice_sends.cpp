#include "audio/engine/core/reverb_voice_sends.h"

#include <cmath>

namespace {
// Millibels: 2000 per decade of gain.
constexpr float kMillibelsPerDecade = 2000.0f;
}  // namespace

float ReverbLevelToGain(int32_t millibels) {
  return std::pow(10.0f, static_cast<float>(millibels) / kMillibelsPerDecade);
}
