/*
 * Finds the largest absolute sample of each channel in an interleaved block and stores it as a
 * packed code. MeterBlock clears the meter, scans for peaks with a loop chosen by channel count,
 * converts each peak and packs it with SetCode; Code reads it back. An unmetered channel reads as
 * 0, the same as full scale, so readers must check the channel count too.
 */
#include "audio/engine/dsp/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/dsp/mixer_constants.h"

uint8_t LevelMeter::Code(int32_t channel) const {
  if (channel < 0 || channel >= kMeterChannels) return 0;
  const int32_t bit = 5 * channel;
  // A code can straddle two bytes: channel 1 uses bits 5 to 9, three in byte 0 and two in byte 1.
  // Channel 15 ends at bit 79, so it needs no byte past the last.
  uint32_t word = codes[bit / 8] | (bit / 8 + 1 < 10 ? codes[bit / 8 + 1] << 8 : 0);
  return static_cast<uint8_t>((word >> (bit % 8)) & 31);
}

void LevelMeter::SetCode(int32_t channel, uint8_t code) {
  if (channel < 0 || channel >= kMeterChannels) return;
  const int32_t bit = 5 * channel;
  const uint32_t mask = 31u << (bit % 8);
  uint32_t word = codes[bit / 8] | (bit / 8 + 1 < 10 ? codes[bit / 8 + 1] << 8 : 0);
  // Just the five masked bits change, so neighbouring codes in the two bytes survive.
  word = (word & ~mask) | ((static_cast<uint32_t>(code) & 31) << (bit % 8));
  codes[bit / 8] = static_cast<uint8_t>(word);
  if (bit / 8 + 1 < 10) codes[bit / 8 + 1] = static_cast<uint8_t>(word >> 8);
}

uint8_t PeakToMeterCode(float peak) {
  if (peak >= kMeterUpperThreshold) return 0;
  // Written as a negated test so that a NaN also gets the silent code.
  if (!(peak >= kMeterSilenceFloor)) return kMeterSilentCode;
  const float attenuation = -20.0f * std::log10(peak);
  const long code = std::lround((attenuation * kMeterScale + kMeterOffset) * 0.5f);
  // The clamp reserves 0 and 31 for the two cases above, whatever the rounding gives.
  return static_cast<uint8_t>(std::clamp<long>(code, 1, 30));
}

namespace {

// Fixed channel counts unroll the frame loop by four.
template <int C>
void PeaksFixed(const float* samples, int32_t frames, float* peaks) {
  // std::max returns its first argument when a comparison with NaN fails, so a NaN sample leaves
  // the running peak unchanged.
  float p[C] = {};
  int32_t frame = 0;
  for (; frame + 4 <= frames; frame += 4)
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < C; ++c) p[c] = std::max(p[c], std::fabs(samples[(frame + k) * C + c]));
  for (; frame < frames; ++frame)
    for (int c = 0; c < C; ++c) p[c] = std::max(p[c], std::fabs(samples[frame * C + c]));
  std::copy_n(p, C, peaks);
}

void PeaksGeneral(const float* samples, int32_t frames, int32_t channels, float* peaks) {
  std::fill_n(peaks, channels, 0.0f);
  for (int32_t frame = 0; frame < frames; ++frame)
    for (int32_t c = 0; c < channels; ++c) peaks[c] = std::max(peaks[c], std::fabs(samples[frame * channels + c]));
}

}  // namespace

void MeterBlock(LevelMeter* meter, const float* samples, int32_t frames, int32_t channels) {
  if (meter == nullptr) return;
  std::memset(meter->codes, 0, sizeof(meter->codes));
  if (samples == nullptr || channels <= 0) {
    meter->channels = 0;
    return;
  }
  float peaks[kMixMaxChannels] = {};
  const int32_t stride = channels;
  const int32_t metered = std::min(channels, kMeterChannels);
  frames = std::max(frames, 0);
  switch (stride) {
    case 1: PeaksFixed<1>(samples, frames, peaks); break;
    case 2: PeaksFixed<2>(samples, frames, peaks); break;
    case 6: PeaksFixed<6>(samples, frames, peaks); break;
    case 8: PeaksFixed<8>(samples, frames, peaks); break;
    default:
      if (stride <= kMeterChannels) {
        PeaksGeneral(samples, frames, stride, peaks);
      } else {
        // Steps by the full stride but reads just the first 16 channels.
        for (int32_t frame = 0; frame < frames; ++frame)
          for (int32_t c = 0; c < metered; ++c) peaks[c] = std::max(peaks[c], std::fabs(samples[frame * stride + c]));
      }
      break;
  }
  for (int32_t c = 0; c < metered; ++c) meter->SetCode(c, PeakToMeterCode(peaks[c]));
  // The full count is stored: a 24-channel block gives 24 here but 16 codes.
  meter->channels = static_cast<int16_t>(channels);
}
