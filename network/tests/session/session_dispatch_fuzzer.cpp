// Arbitrary packets handed to the session manager's dispatch as a server (direct or through a
// relay), as a client and idle, from a random loopback sender or from the addresses it trusts.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/reporting/report.h"
#include "network/session/network_manager.h"

namespace {

void DropReport(const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {}
bool DropLine(int, const char*, va_list) { return false; }

// Builds 127.0.0.last; for example, last = 5 gives 0x7F000005, which is 127.0.0.5.
SystemAddress Loopback(uint8_t last, uint16_t port) {
  SystemAddress address;
  address.SetHostOrderAddress(0x7F000000u | last);
  address.port = port;
  return address;
}

struct Managers {
  NetworkManager idle{kMemoryTagDefault, 0};
  NetworkManager server{kMemoryTagDefault, 0};
  NetworkManager client{kMemoryTagDefault, 0};
  Managers() {
    for (NetworkManager* m : {&idle, &server, &client}) {
      m->SetRelayAddress("127.0.0.1", 9);
      m->SetLogLevel(2);
    }
  }
};

// Takes the bytes by value because packet.data points into them, so they stay alive and writable
// until ProcessPacket returns. An empty vector gives length 0 and possibly a null data pointer.
void Process(NetworkManager& manager, std::vector<uint8_t> bytes, const SystemAddress& sender) {
  SessionPacket packet;
  packet.systemAddress = sender;
  packet.guid = PeerGuid{0x42};
  packet.length = static_cast<uint32_t>(bytes.size());
  packet.bitSize = packet.length * 8;
  packet.data = bytes.data();
  manager.ProcessPacket(&packet);
}

// A client as the handshake leaves it: the server's acceptance, then its session start.
void MakeClient(NetworkManager& client) {
  // State carries over between inputs. The client is rebuilt only when an earlier packet has
  // knocked it out of its connected, one-player state.
  if (client.IsClient() && client.GetPlayerCount() == 1) return;
  client.Disconnect(0, true);
  client.SetUseRelay(false);
  if (!client.GetPeer().IsActive()) client.GetPeer().Startup(2, 1, 0, "127.0.0.1");
  const SystemAddress server = Loopback(1, 7000);
  Process(client, {kPeerMsgConnectionAccepted}, server);
  Process(client, {129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0, 1}, server);
}

void MakeServer(NetworkManager& server, bool relay) {
  // The server is kept, with the players it gathered, until it reaches 64 of them or the relay
  // mode changes.
  if (server.IsServer() && server.GetPlayerCount() < 64 && server.GetUseRelay() == relay) return;
  server.SetUseRelay(relay);
  server.InitializeServer(4, 0, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetReportHandler(DropReport);
    SetLogFilterHook(DropLine);
    return true;
  }();
  (void)quiet;
  // Kept for the whole process and not destroyed at exit.
  static Managers* managers = new Managers;
  if (size < 3) return 0;
  NetworkManager* manager = &managers->idle;
  // The first byte picks the role: 0x01 gives a direct server, 0x82 (130 % 3 = 1, top bit set) a
  // relayed one.
  switch (data[0] % 3) {
    case 1:
      MakeServer(managers->server, (data[0] & 0x80) != 0);
      manager = &managers->server;
      break;
    case 2:
      MakeClient(managers->client);
      manager = &managers->client;
      break;
    default:
      break;
  }
  SystemAddress sender = Loopback(data[2], static_cast<uint16_t>(7000 + (data[1] >> 2)));
  std::vector<NetworkPlayerEntry> players;
  manager->CopyPlayers(&players);
  switch (data[1] & 3) {
    case 1:
      sender = manager->GetServerAddress();
      break;
    case 2:
      sender = manager->GetRelayAddress();
      break;
    case 3:
      // With no players the loopback sender chosen above stays.
      if (!players.empty()) sender = players[data[2] % players.size()].address;
      break;
    default:
      break;
  }
  Process(*manager, std::vector<uint8_t>(data + 3, data + size), sender);
  return 0;
}
