// Arbitrary bytes opened, read and sought through the MOD codec, with and without the length
// measurement.
#include <cstdint>

#include "audio/engine/codecs/trackers/mod_module.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"
#include "audio/engine/tests/codecs/trackers/tracker_codec_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  return FuzzOneCodec(GetModCodecDescriptor(), bytes, size, TrackerFuzzEngine(), kTrackerMeasureModes);
}
