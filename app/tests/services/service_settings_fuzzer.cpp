// Arbitrary bytes read as stored web-service settings by the binary, byte-swapping and named
// readers: nothing crashes or leaks, and the blocks stay listed and usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/services/service_settings.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(ServiceSettings& settings) {
  if (settings.blocks.size() != 4) std::abort();
  settings.platformIdSettings.GetMaskBit(31);
  settings.DisableServices();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce()) std::abort();
  ReadInEveryForm<ServiceSettings>(data, size, "ServiceSettings", Check);
  return 0;
}
