// What the MPEG decoder and codec tests share: a decoder record without a file, stream decoding
// frame by frame, and the spectral peak of a decoded channel by a plain DFT.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_decoder.h"
#include "audio/engine/core/audio_result.h"

namespace mpeg_test {

struct DecoderRecord {
  explicit DecoderRecord(int channels, uint32_t flags = 0) {
    std::memset(static_cast<void*>(&record.fields), 0, sizeof record.fields);
    MpegDecoder::InitTables();
    ok = MpegDecoder::AllocateStates(&record, 0) == kAudioOk;
    std::memset(&format, 0, sizeof format);
    format.channels = channels;
    record.instance.state.waveFormats = &format;
    record.instance.flags = flags;
  }
  ~DecoderRecord() { MpegDecoder::FreeStates(&record); }
  DecoderRecord(const DecoderRecord&) = delete;
  DecoderRecord& operator=(const DecoderRecord&) = delete;
  MpegDecoderState& State() { return *record.fields.current; }

  // Every frame of a stream of whole frames; results other than 0 are collected.
  std::vector<int16_t> DecodeAll(const std::vector<unsigned char>& bytes, std::vector<int32_t>* results = nullptr) {
    std::vector<int16_t> out;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
      int32_t rate = 0;
      int32_t channels = 0;
      int32_t size = 0;
      State().pendingFrameSize = 0;
      if (MpegDecoder::DecodeHeader(&record, bytes.data() + at, &rate, &channels, &size) != kAudioOk) break;
      if (at + 4 + static_cast<size_t>(size) > bytes.size()) break;
      std::vector<int16_t> pcm(1152 * 2);
      uint32_t produced = 0;
      const int32_t result =
          MpegDecoder::DecodeFrame(&record, bytes.data() + at, static_cast<uint32_t>(size) + 4, pcm.data(), &produced);
      if (results != nullptr) results->push_back(result);
      out.insert(out.end(), pcm.begin(), pcm.begin() + produced / 2);
      at += static_cast<size_t>(size) + 4;
    }
    return out;
  }

  MpegCodecRecord record;
  WaveFormatRecord format;
  bool ok = false;
};

// The DFT bin of the largest magnitude of one channel over n samples from start (bins of rate / n Hz).
inline int PeakBin(const std::vector<int16_t>& pcm, int channels, int channel, size_t start, int n) {
  int best = 0;
  double bestMagnitude = -1;
  for (int k = 1; k < n / 2; ++k) {
    double re = 0;
    double im = 0;
    for (int i = 0; i < n; ++i) {
      const double x = pcm[(start + static_cast<size_t>(i)) * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
      re += x * std::cos(2 * M_PI * k * i / n);
      im -= x * std::sin(2 * M_PI * k * i / n);
    }
    const double m = re * re + im * im;
    if (m > bestMagnitude) {
      bestMagnitude = m;
      best = k;
    }
  }
  return best;
}

}  // namespace mpeg_test
