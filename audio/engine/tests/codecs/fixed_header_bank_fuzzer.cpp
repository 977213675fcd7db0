// Arbitrary bytes opened, read and sought through the fixed-header sound bank codec.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/banks/fixed_header_bank_codec.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(FixedHeaderBankCodec::GetDescriptor(), bytes, size);
}
