// Arbitrary query replies (78), row identifiers (200), redirections (201) and notices (202) handed to
// the host directory manager's dispatch. Its query peer is destroyed first, so a redirection asks
// nothing of anyone: nothing leaves the process.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/session/secondary_network_manager.h"
#include "network/tests/session/quiet_reports.h"
#include "platform/raknet/session_peer.h"

namespace {

constexpr uint8_t kIds[] = {78, 200, 201, 202};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DropReportsOnce();
  static SecondaryNetworkManager* directory = [] {
    auto* d = new SecondaryNetworkManager(kMemoryTagDefault, 0);
    d->Shutdown();
    return d;
  }();
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  bytes[0] = kIds[data[0] % 4];
  SessionPacket packet;
  packet.systemAddress.SetHostOrderAddress(0x7F000001u);
  packet.systemAddress.port = 23466;
  packet.length = static_cast<uint32_t>(bytes.size());
  packet.bitSize = packet.length * 8;
  packet.data = bytes.data();
  directory->DispatchPacket(&packet);
  for (const HostRecord& host : directory->PollHostList()) {
    for (const std::string& address : host.addresses) {
      if (address.size() > kAddressSlotBytes) __builtin_trap();
    }
  }
  return 0;
}
