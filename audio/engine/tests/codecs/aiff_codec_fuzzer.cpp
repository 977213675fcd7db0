// Arbitrary bytes opened, read and sought through the AIFF codec.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/aiff_codec.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(GetAiffCodecDescriptor(), bytes, size);
}
