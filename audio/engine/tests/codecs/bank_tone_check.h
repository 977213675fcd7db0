// Whether decoded 16-bit audio is a tone of a given frequency: the spectrum of channel 0, by a
// plain sum at each frequency, is highest at the tone among frequencies 10% apart on either side.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace bank_test {

inline double ToneLevel(const std::vector<int16_t>& pcm, int32_t channels, int32_t rate, double frequency) {
  double re = 0, im = 0;
  const size_t frames = pcm.size() / static_cast<size_t>(channels);
  for (size_t f = 0; f < frames; ++f) {
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(f) / rate;
    re += pcm[f * channels] * std::cos(phase);
    im += pcm[f * channels] * std::sin(phase);
  }
  return std::hypot(re, im) / (frames > 0 ? static_cast<double>(frames) : 1.0);
}

inline bool TonePeaksAt(const std::vector<int16_t>& pcm, int32_t channels, int32_t rate, double frequency) {
  const double level = ToneLevel(pcm, channels, rate, frequency);
  return level > 1000.0 && level > 10.0 * ToneLevel(pcm, channels, rate, frequency * 0.9) &&
         level > 10.0 * ToneLevel(pcm, channels, rate, frequency * 1.1);
}

}  // namespace bank_test
