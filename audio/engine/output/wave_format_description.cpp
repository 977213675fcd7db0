/*
 * Turns a sample format, channel count and rate into the wave fields the outputs keep, taking the
 * bit depth from LinearFormatBits. An unknown format gives 0 bits and so a zero blockAlign, which
 * callers can test.
 */
#include "audio/engine/output/wave_format_description.h"

#include "audio/engine/dsp/effect_descriptor.h"

namespace {

constexpr uint32_t kFormatTagPcm = 1;
constexpr uint32_t kFormatTagExtensible = 0xFFFE;

}  // namespace

uint32_t LinearFormatBits(int32_t format) {
  static constexpr uint32_t kBits[6] = {0, 8, 16, 24, 32, 32};
  return format >= 0 && format <= 5 ? kBits[format] : 0;
}

PolledRingFormat DescribeWaveFormat(int32_t format, int32_t channels, int32_t rate, bool alwaysExtensible) {
  PolledRingFormat wave{};
  wave.format = format;
  wave.channels = channels;
  wave.rate = rate;
  wave.bitsPerSample = LinearFormatBits(format);
  const bool extensible = alwaysExtensible || wave.bitsPerSample > 16 || channels > 2;
  wave.formatTag = extensible ? kFormatTagExtensible : kFormatTagPcm;
  if (extensible) {
    wave.validBits = wave.bitsPerSample;
    wave.floatSubFormat = format == kSampleFormatFloat;
  }
  // Six channels of 24 bits make 18 bytes a frame, and 864000 bytes a second at 48000 Hz.
  wave.blockAlign = wave.bitsPerSample * static_cast<uint32_t>(channels) / 8u;
  wave.bytesPerSecond = static_cast<uint32_t>(rate) * wave.blockAlign;
  return wave;
}
