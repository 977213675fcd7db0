// Arbitrary bytes opened, read and sought through the S3M codec, with and without the length
// measurement.
#include <cstdint>

#include "audio/engine/codecs/trackers/s3m_module.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"
#include "audio/engine/tests/codecs/trackers/tracker_codec_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Bits 2-4 of the last byte all set ask for the length measurement (the first bytes are the
  // signature), which walks the whole song: one input in eight, so that the rest of the codec gets
  // the time.
  const uint32_t mode = size > 0 && (bytes[size - 1] & 0x1C) == 0x1C ? kTrackerMeasureModes : 0u;
  return FuzzOneCodec(GetS3mCodecDescriptor(), bytes, size, mode, TrackerFuzzEngine());
}
