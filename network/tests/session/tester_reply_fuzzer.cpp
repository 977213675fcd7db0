// Arbitrary packets handed to the connection tester's packet handling, as its poll hands them, during
// a NAT test and a public-address test. The tester's peer is never started, so nothing is sent.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/reporting/report.h"
#include "network/session/connection_tester.h"
#include "network/session/network_manager.h"

namespace {

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
bool DropLine(int, const char*, va_list) { return false; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetReportHandler(DropReport);
    SetLogFilterHook(DropLine);
    return true;
  }();
  (void)quiet;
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
