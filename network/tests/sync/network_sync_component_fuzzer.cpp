// Arbitrary bytes read as a synchronised component's stored fields by the binary, the byte-swapping
// and the named reader: nothing crashes and the component writes its binary form again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/sync/network_sync_component.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartQuietObjectSystemOnce([] { DefineNetworkSyncComponentClass(); })) return 0;
  ReadInEveryForm<NetworkSyncComponent>(data, size, "NetworkSyncComponent", [](NetworkSyncComponent& view) {
    if (!WritesBinaryAgain(view)) std::abort();
    RemapKeepingReferences(view);
  });
  return 0;
}
