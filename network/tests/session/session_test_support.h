// Session manager tests: managers that record their events, pumping until something happened, and
// bare peers playing the outside servers (relay, facilitator, host directory) or a hand-driven client.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "network/session/network_manager.h"
#include "network/session/secondary_network_manager.h"
#include "platform/raknet/lightweight_database_client.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"

inline bool AnyReportContains(const ReportCapture& capture, const char* text) {
  for (const CapturedReport& r : capture.reports) {
    if (r.text.find(text) != std::string::npos) return true;
  }
  return false;
}

struct RecordedNetworkEvent {
  NetworkEvent event;
  int32_t argument;
  bool operator==(const RecordedNetworkEvent& other) const {
    return event == other.event && argument == other.argument;
  }
};

// A manager built as its create function builds it, with its events recorded.
class RecordingManager {
 public:
  RecordingManager() : manager(kMemoryTagDefault, 0) { manager.SetEventListener(&Record, this); }
  NetworkManager manager;
  std::vector<RecordedNetworkEvent> events;

  int Count(NetworkEvent event, int32_t argument) const {
    int n = 0;
    for (const RecordedNetworkEvent& e : events) n += e == RecordedNetworkEvent{event, argument} ? 1 : 0;
    return n;
  }
  bool Has(NetworkEvent event, int32_t argument) const { return Count(event, argument) > 0; }

 private:
  static void Record(void* self, NetworkEvent event, int32_t argument, bool) {
    static_cast<RecordingManager*>(self)->events.push_back({event, argument});
  }
};

inline constexpr auto kSessionPatience = std::chrono::seconds(40);

// Calls every pump until done answers true; false after the patience.
inline bool PumpSessionUntil(const std::function<bool()>& done, const std::vector<std::function<void()>>& pumps) {
  auto end = std::chrono::steady_clock::now() + kSessionPatience;
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& pump : pumps) pump();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A bare peer that keeps every packet it receives.
class FakePeer {
 public:
  explicit FakePeer(int32_t incoming = 8) {
    started = peer.Startup(16, 1, 0, "127.0.0.1");
    peer.SetMaximumIncomingConnections(incoming);
    port = peer.GetInternalId().port;
  }
  ~FakePeer() {
    for (SessionPacket* p : packets) peer.DeallocatePacket(p);
  }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;

  void Pump() {
    while (SessionPacket* p = peer.ReceiveLeavingRemoteCalls()) packets.push_back(p);
  }
  // The first kept packet starting with id (null when none).
  SessionPacket* Find(uint8_t id) const {
    for (SessionPacket* p : packets) {
      if (p->length > 0 && p->data[0] == id) return p;
    }
    return nullptr;
  }
  std::function<void()> Pumper() {
    return [this] { Pump(); };
  }
  bool Send(const std::vector<uint8_t>& bytes, const SystemAddress& to) {
    return peer.Send(bytes.data(), bytes.size(), kPriorityHigh, kReliableOrdered, 0, to, false);
  }

  SessionPeer peer;
  bool started = false;
  uint16_t port = 0;
  std::vector<SessionPacket*> packets;
};

// A fake host directory: keeps every database request in arrival order.
class FakeDirectory {
 public:
  void Pump() {
    while (SessionPacket* p = peer.peer.ReceiveLeavingRemoteCalls()) {
      if (p->length > 0 && p->data[0] >= kDatabaseQueryTable && p->data[0] <= kDatabaseRemoveRow) {
        raw.emplace_back(p->data, p->data + p->length);
        DatabaseRequest request;
        EXPECT_TRUE(ReadDatabaseRequest(p->data, p->length, &request));
        requests.push_back(request);
        from = p->systemAddress;
        senders.push_back(p->systemAddress);
      }
      peer.peer.DeallocatePacket(p);
    }
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(peer.port); }
  FakePeer peer;
  std::vector<DatabaseRequest> requests;
  std::vector<std::vector<uint8_t>> raw;
  SystemAddress from;
  // The sender of each request, in the same order.
  std::vector<SystemAddress> senders;
};

// A directory reply's table with the columns the directory client reads, and one of its rows: NAT on,
// 2.9 of 8 players, password set, comment "hi", directory text "eu". Slots gives 16-byte address
// slots, then pad zero bytes.
inline DatabaseTable DirectoryReplyTable() {
  DatabaseTable table;
  for (int i = 0; i < kReplyColumnCount; ++i) {
    const bool text = i == kReplyColumnGameName || i == kReplyColumnComment || i == kReplyColumnDirectoryText;
    table.columns.push_back({"c" + std::to_string(i), text ? kDatabaseString
                                                            : i == kReplyColumnAddresses ? kDatabaseBinary
                                                                                          : kDatabaseNumeric});
  }
  return table;
}

inline DatabaseRow ReplyRow(const char* name, const std::vector<uint8_t>& addresses, double port) {
  DatabaseRow row;
  row.cells.resize(kReplyColumnCount);
  row.cells[kReplyColumnNat].SetNumber(1);
  row.cells[kReplyColumnGameName].SetText(name);
  row.cells[kReplyColumnPlayers].SetNumber(2.9);
  row.cells[kReplyColumnPlayerLimit].SetNumber(8);
  row.cells[kReplyColumnPassword].SetNumber(1);
  row.cells[kReplyColumnAddresses].SetBytes(addresses.data(), addresses.size());
  row.cells[kReplyColumnPort].SetNumber(port);
  row.cells[kReplyColumnComment].SetText("hi");
  row.cells[kReplyColumnDirectoryText].SetText("eu");
  return row;
}

inline std::vector<uint8_t> Slots(const std::vector<std::string>& texts, size_t pad) {
  std::vector<uint8_t> bytes;
  for (const std::string& t : texts) {
    std::vector<uint8_t> slot(16, 0);
    std::memcpy(slot.data(), t.data(), t.size() < 16 ? t.size() : 16);
    bytes.insert(bytes.end(), slot.begin(), slot.end());
  }
  bytes.resize(bytes.size() + pad, 0);
  return bytes;
}

inline std::function<void()> Updater(NetworkManager& manager) {
  return [&manager] { manager.Update(); };
}

// A server manager and a client manager joined over loopback (joined false when they did not).
struct JoinedSession {
  RecordingManager server;
  RecordingManager client;
  bool joined = false;
  JoinedSession() {
    if (server.manager.InitializeServer(4, 0, false) != 0) return;
    if (client.manager.Connect("127.0.0.1", server.manager.GetOwnInternalPort(), 0, "") != 0) return;
    joined = PumpSessionUntil([&] { return server.Has(kNetworkEventPlayerConnected, 1) && client.manager.IsClient(); },
                              {Updater(server.manager), Updater(client.manager)});
  }
};

inline SystemAddress LoopbackAddress(uint16_t port) {
  SystemAddress address;
  address.SetHostOrderAddress(0x7F000001u);
  address.port = port;
  return address;
}

inline std::vector<uint8_t> StreamBytes(const BitStream& stream) {
  return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// A packet owned by the test, for ProcessPacket.
class TestPacket {
 public:
  TestPacket(std::vector<uint8_t> bytes, const SystemAddress& sender, PeerGuid guid = PeerGuid{0x1234})
      : bytes_(std::move(bytes)) {
    packet_.systemAddress = sender;
    packet_.guid = guid;
    packet_.length = static_cast<uint32_t>(bytes_.size());
    packet_.bitSize = packet_.length * 8;
    packet_.data = bytes_.data();
  }
  SessionPacket* get() { return &packet_; }

 private:
  std::vector<uint8_t> bytes_;
  SessionPacket packet_;
};
