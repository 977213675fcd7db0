/*
 * Bounds checks on the input buffers of a transfer blob: one compares each present source's byte
 * size with the elements its header counts, the other compares a block's element indices with
 * those counts. The second reads the headers with no size test, so it relies on the first having
 * passed.
 */
#include "gi/runtime/kernels/transfer_block.h"

#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/platform/gi_report.h"

namespace gi_transfer {

bool TransferSourcesFit(const uint8_t* const* sources, const uint64_t* sourceBytes, int32_t sourceCount) {
  for (int32_t s = 0; s < sourceCount; ++s) {
    // The header test must come first: it covers the count and format reads and keeps the
    // subtraction from wrapping.
    if (sources[s] != nullptr && (sourceBytes[s] < kGiTexelBufferHeaderBytes ||
                                  uint64_t(U32(sources[s] + kGiTexelBufferElementCount)) *
                                          BytesPerTexel(I32(sources[s] + kGiTexelBufferElementFormat)) >
                                      sourceBytes[s] - kGiTexelBufferHeaderBytes)) {
      GiReport(kGiSeverityError, "GI transfer data: source %d is shorter than its elements", s);
      return false;
    }
  }
  return true;
}

bool BlockInputsFit(const uint8_t* blob, const BlockLayout& l, int32_t b, const uint8_t* const* sources,
                    int32_t sourceCount) {
  uint32_t k = 0;
  for (int32_t s = 0; s < sourceCount; ++s) {
    const uint32_t count = U16(blob + l.sourceInputCount + 2ull * s);
    for (uint32_t i = 0; i < count && k < l.inputCount; ++i, ++k) {
      // A null source's inputs still advance k, so later sources keep their own indices.
      if (sources[s] == nullptr) continue;
      if (U32(blob + l.inputElement + 4ull * k) >= U32(sources[s] + kGiTexelBufferElementCount)) {
        GiReport(kGiSeverityError, "GI transfer data: block %d input %u reads past source %d", b, k, s);
        return false;
      }
    }
  }
  return true;
}

}  // namespace gi_transfer
