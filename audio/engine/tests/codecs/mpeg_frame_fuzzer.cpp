// Arbitrary bytes straight into the MPEG frame decoder: the first byte picks the instance flags and
// the wave format's channels, the rest is walked as frames (a refused header moves on by one byte).
// Every answer is a result code, every output stays inside its buffer, and the memory comes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/codecs/mpeg/mpeg_decoder.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  const uint32_t before = GetAudioMemory().CurrentBytes();
  MpegDecoder::InitTables();
  {
    MpegCodecRecord record;
    std::memset(static_cast<void*>(&record.fields), 0, sizeof record.fields);
    WaveFormatRecord format{};
    static const int32_t kChannels[4] = {1, 2, 2, 6};
    format.channels = kChannels[bytes[0] & 3];
    record.instance.state.waveFormats = &format;
    record.instance.flags = (bytes[0] & 0x4 ? kMpegFlagContainerFraming : 0u) | (bytes[0] & 0x8 ? kMpegFlagRoundTo2 : 0u) |
                            (bytes[0] & 0x10 ? kMpegFlagRoundTo4 : 0u);
    if (MpegDecoder::AllocateStates(&record, 0) != kAudioOk) std::abort();
    std::vector<int16_t> pcm(1152 * 6 + 1, 0x5A5A);
    size_t at = 1;
    while (at + 4 <= size) {
      int32_t rate = 0;
      int32_t channels = 0;
      int32_t frameSize = 0;
      record.fields.current->pendingFrameSize = 0;
      if (MpegDecoder::DecodeHeader(&record, bytes + at, &rate, &channels, &frameSize) != kAudioOk) {
        ++at;
        continue;
      }
      const size_t whole = 4 + static_cast<size_t>(record.fields.current->frameDataSize);
      const uint32_t available = static_cast<uint32_t>(at + whole <= size ? whole : size - at);
      uint32_t produced = 0;
      const int32_t result = MpegDecoder::DecodeFrame(&record, bytes + at, available, pcm.data(), &produced);
      if (result != kAudioOk && result != kAudioReadFailed && result != kAudioUnsupported) std::abort();
      if (produced > 1152u * 2u * 2u) std::abort();
      if (pcm.back() != 0x5A5A) std::abort();
      if ((bytes[0] & 0x20) != 0) MpegDecoder::Reset(&record);
      at += whole;
    }
    MpegDecoder::FreeStates(&record);
  }
  if (GetAudioMemory().CurrentBytes() != before) std::abort();
  return 0;
}
