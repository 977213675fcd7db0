// Arbitrary bytes read as a stored tracking-device registry by the binary, byte-swapping and named
// readers: nothing crashes or leaks, and what is read stays usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "input/vrpn/vrpn_device_registry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

void Check(VrpnDeviceRegistry& registry) {
  registry.UpdateRecords();
  for (VrpnDeviceRecord& record : registry.ConfiguredDevices()) {
    if (registry.FindDevice(record.name.CStr()) == nullptr) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce()) std::abort();
  ReadInEveryForm<VrpnDeviceRegistry>(data, size, kVrpnDeviceRegistryTypeName, Check);
  return 0;
}
