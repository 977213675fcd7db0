// Arbitrary packets handed to the connection tester's packet handling, as its poll hands them, then a
// poll. The tester's peer is never started, so nothing is sent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/session/connection_tester.h"
#include "network/session/network_manager.h"
#include "network/tests/session/quiet_reports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DropReportsOnce();
  static NetworkManager* manager = [] {
    auto* m = new NetworkManager(kMemoryTagDefault, 0);
    m->SetLogLevel(2);
    return m;
  }();
  if (size < 1) return 0;
  SystemAddress tester;
  tester.SetHostOrderAddress(0x7F000001u);
  tester.port = 9;
  ConnectionTester test(manager, tester);
  std::vector<uint8_t> bytes(data + 1, data + size);
  SessionPacket packet;
  packet.systemAddress = tester;
  packet.length = static_cast<uint32_t>(bytes.size());
  packet.bitSize = packet.length * 8;
  packet.data = bytes.data();
  test.HandlePacket(&packet);
  test.Poll();
  // A result of the known set, whatever came in.
  const int32_t result = test.GetResult();
  if (result != -2 && result != -1 && !(result >= 2 && result <= 8)) __builtin_trap();
  return 0;
}
