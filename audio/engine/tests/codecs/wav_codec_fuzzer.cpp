// Arbitrary bytes opened, read and sought through the RIFF WAVE codec.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/wav_codec.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(GetWavCodecDescriptor(), bytes, size);
}
