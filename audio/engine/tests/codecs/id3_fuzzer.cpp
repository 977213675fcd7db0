// Arbitrary bytes read through the ID3 tag pre-reader: it answers 25 or a file or memory error, and
// the file's base never moves past its end.
#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/tag_pre_reader.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(GetTagPreReaderDescriptor(), bytes, size);
}
