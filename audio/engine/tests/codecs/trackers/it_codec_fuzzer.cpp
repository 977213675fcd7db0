// Arbitrary bytes opened, read and sought through the IT codec, with and without the length
// measurement, or decoded straight by both sample decompressors.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/engine/codecs/trackers/it_module.h"
#include "audio/engine/tests/codecs/codec_bytes_fuzzer.h"
#include "audio/engine/tests/codecs/trackers/tracker_codec_fuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Bit 4 of the first byte: the rest is compressed sample data (bit 0 the later variant, bit 1
  // two interleaved channels).
  if (size > 1 && (bytes[0] & 0x10) != 0) {
    const bool it215 = (bytes[0] & 1) != 0;
    const uint32_t stride = (bytes[0] & 2) != 0 ? 2 : 1;
    const uint32_t frames = static_cast<uint32_t>(std::min<size_t>(size * 8, 1u << 17));
    std::vector<int16_t> wide(frames * stride);
    std::vector<int8_t> narrow(frames * stride);
    ItBitReader first(bytes + 1, bytes + size);
    ItDecompress8(&first, narrow.data(), frames, it215, stride);
    ItBitReader second(bytes + 1, bytes + size);
    ItDecompress16(&second, wide.data(), frames, it215, stride);
    return 0;
  }
  // Bits 2-4 of the last byte all set ask for the length measurement (the first bytes are the
  // signature), which walks the whole song: one input in eight, so that the rest of the codec gets
  // the time.
  const uint32_t mode = size > 0 && (bytes[size - 1] & 0x1C) == 0x1C ? kTrackerMeasureModes : 0u;
  return FuzzOneCodec(GetItCodecDescriptor(), bytes, size, mode, TrackerFuzzEngine());
}
