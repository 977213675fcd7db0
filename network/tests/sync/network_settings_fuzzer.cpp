// Arbitrary bytes read as the session manager's stored settings by the binary, the byte-swapping
// and the named reader: whatever was read, nothing crashes, a huge pair count allocates nothing
// large, and the settings write their binary form again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/session/network_manager.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartQuietObjectSystemOnce([] { DefineNetworkManagerClass(); })) return 0;
  ReadInEveryForm<NetworkManager>(data, size, "NetworkManager", [](NetworkManager& manager) {
    const DynamicArray<NetworkPrefabEntry>& registry = manager.GetPrefabRegistry();
    for (size_t i = 0; i < registry.size; ++i) {
      for (size_t j = i + 1; j < registry.size; ++j) {
        if (registry.data[i].assetId == registry.data[j].assetId) std::abort();
      }
    }
    if (!WritesBinaryAgain(manager)) std::abort();
    RemapKeepingReferences(manager);
  });
  return 0;
}
