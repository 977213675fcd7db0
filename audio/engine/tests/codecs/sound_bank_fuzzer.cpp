// Arbitrary bytes opened, read and sought through the sound-bank container codec.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/banks/sound_bank_codec.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(SoundBankCodec::GetDescriptor(), bytes, size);
}
