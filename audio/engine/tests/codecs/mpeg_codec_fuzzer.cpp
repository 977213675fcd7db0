// Arbitrary bytes opened, read and sought through the MPEG audio codec; bits 2 and 3 of the first
// byte add the frame index and the unlimited frame search to the open.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const uint32_t mode = ((bytes[0] & 4) != 0 ? kMpegModeFrameIndex : 0u) | ((bytes[0] & 8) != 0 ? kMpegModeUnlimitedSearch : 0u);
  return FuzzOneCodec(GetMpegAudioCodecDescriptor(), bytes, size, mode);
}
