#include "gi/data/gi_transfer_content_check.h"

#include <vector>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/kernels/transfer_block.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Each block's input counts are 16-bit entries of at most 65,535 32-bit words, two per word.
constexpr int32_t kMostSources = 2 * 65535;

}  // namespace

bool GiCheckTransferContents(const void* data, int64_t byteSize, bool byteWeights) {
  const auto* blob = static_cast<const uint8_t*>(data);
  const uint64_t bytes = byteSize > 0 ? uint64_t(byteSize) : 0;
  if (blob == nullptr || bytes < 32) {
    GiReport(kGiSeverityError, "GI transfer data: %llu bytes hold no header", static_cast<unsigned long long>(bytes));
    return false;
  }
  const int32_t blockCount = gi_transfer::I32(blob + 8), sources = gi_transfer::I32(blob + 12);
  if (sources < 0 || sources > kMostSources) {
    GiReport(kGiSeverityError, "GI transfer data: %d sources is no count a block can give", sources);
    return false;
  }
  // The byte-weight kernel reads every row as one byte per input whatever the shift says.
  if (byteWeights && blockCount > 0 && 32 + 32 * uint64_t(blockCount) <= bytes) {
    for (int32_t b = 0; b < blockCount; ++b) {
      const uint32_t shift = blob[32 + 32 * uint64_t(b) + 10];
      if (shift != 0) {
        GiReport(kGiSeverityError, "GI transfer data: block %d has weight shift %u under byte weights", b, shift);
        return false;
      }
    }
  }
  // No buffers are bound yet: every source counts as absent, which checks all but the element
  // indices, and the system's own width is the pitch.
  const std::vector<const uint8_t*> none(size_t(sources), nullptr);
  const std::vector<uint64_t> noBytes(size_t(sources), 0);
  return ValidateTransferData(blob, bytes, int32_t{gi_transfer::U16(blob + 16)}, none.data(), noBytes.data(), sources);
}
