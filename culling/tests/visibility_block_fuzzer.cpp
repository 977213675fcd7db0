// Arbitrary bytes as a visibility data block: loaded, and when accepted read through the
// accessors the engine calls; nothing may crash or leak.
#include <cstddef>
#include <cstdint>

#include "culling/data/visibility_data_block.h"
#include "foundation/reporting/report.h"

namespace {
void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetReportHandler(&DropReport);
  VisibilityDataBlock* block = LoadVisibilityData(data, size);
  if (block != nullptr) {
    (void)GetVisibilityDataSize(block);
    // The header alone is trusted; the tables behind its offsets are not read here.
    (void)GetBlockStaticObjectCount(block);
    (void)GetBlockPortalCount(block);
    ReleaseVisibilityData(block);
  }
  SetReportHandler(nullptr);
  return 0;
}
