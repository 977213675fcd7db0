// Connection security and banning of the session peer, seen on the wire: the peers talk through a
// relay socket of the test's own that records (and may change) every UDP payload between them.
#include "platform/raknet/session_peer.h"

#include <gtest/gtest.h>

#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "network/tests/session/session_peer_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Forwards datagrams between one client (whoever sends to Port() first) and the server, recording
// every payload. Armed, it flips the last byte of the next server-to-client datagram of at least the
// armed length.
class UdpRelay {
 public:
  explicit UdpRelay(uint16_t serverPort) {
    clientSide_ = Open();
    serverSide_ = Open();
    server_.sin_family = AF_INET;
    server_.sin_port = htons(serverPort);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    thread_ = std::thread([this] { Run(); });
  }
  ~UdpRelay() {
    quit_.store(true);
    thread_.join();
    close(clientSide_);
    close(serverSide_);
  }
  UdpRelay(const UdpRelay&) = delete;
  UdpRelay& operator=(const UdpRelay&) = delete;

  uint16_t Port() const {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    getsockname(clientSide_, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
  }
  void ArmFlip(size_t minimumLength) { flipAtLeast_.store(minimumLength); }
  // Holds back (never forwards) the next server-to-client datagram of at least the armed length.
  void ArmDrop(size_t minimumLength) { dropAtLeast_.store(minimumLength); }
  std::vector<uint8_t> Dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }
  // The first word of the client's latest connected datagram: the id the server knows it by.
  uint16_t ClientHeaderWord() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientWord_;
  }
  // Sends bytes to the server as though the client had.
  void SendToServer(const std::vector<uint8_t>& bytes) {
    sendto(serverSide_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server_), sizeof(server_));
  }
  int Flipped() const { return flipped_.load(); }
  // Whether any recorded payload holds the bytes.
  bool Saw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& d : captured_) {
      if (std::search(d.begin(), d.end(), bytes.begin(), bytes.end()) != d.end()) return true;
    }
    return false;
  }
  size_t CapturedCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return captured_.size();
  }

 private:
  static int Open() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    return s;
  }

  void Run() {
    std::vector<uint8_t> buffer(65536);
    pollfd fds[2] = {{clientSide_, POLLIN, 0}, {serverSide_, POLLIN, 0}};
    while (!quit_.load()) {
      if (poll(fds, 2, 10) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof(from);
        ssize_t n = recvfrom(fds[i].fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                             &fromLength);
        if (n <= 0) continue;
        std::vector<uint8_t> datagram(buffer.begin(), buffer.begin() + n);
        if (i == 0) {
          client_ = from;
          haveClient_ = true;
          const uint16_t word = static_cast<uint16_t>((datagram[0] << 8) | (n > 1 ? datagram[1] : 0));
          if ((word & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) {
            std::lock_guard<std::mutex> lock(mutex_);
            clientWord_ = word;
          }
        } else {
          size_t dropAt = dropAtLeast_.load();
          if (dropAt != 0 && datagram.size() >= dropAt) {
            dropAtLeast_.store(0);
            std::lock_guard<std::mutex> lock(mutex_);
            dropped_ = datagram;
            continue;
          }
          size_t armed = flipAtLeast_.load();
          if (armed != 0 && datagram.size() >= armed) {
            datagram.back() ^= 0x01;
            flipAtLeast_.store(0);
            flipped_.fetch_add(1);
          }
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          captured_.push_back(datagram);
        }
        if (i == 0) {
          sendto(serverSide_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&server_),
                 sizeof(server_));
        } else if (haveClient_) {
          sendto(clientSide_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&client_),
                 sizeof(client_));
        }
      }
    }
  }

  int clientSide_ = -1;
  int serverSide_ = -1;
  sockaddr_in server_{};
  sockaddr_in client_{};
  bool haveClient_ = false;
  std::atomic<bool> quit_{false};
  std::atomic<size_t> flipAtLeast_{0};
  std::atomic<int> flipped_{0};
  std::atomic<size_t> dropAtLeast_{0};
  std::mutex mutex_;
  std::vector<uint8_t> dropped_;
  uint16_t clientWord_ = 0;
  std::vector<std::vector<uint8_t>> captured_;
  std::thread thread_;
};

// A 64-byte message whose first byte is a user message number.
std::vector<uint8_t> KnownPlaintext(uint8_t seed) {
  std::vector<uint8_t> bytes(64);
  bytes[0] = 200;
  for (size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('A' + (i * 7 + seed) % 26);
  return bytes;
}

struct Pair {
  SessionPeer host;
  SessionPeer client;
  SystemAddress hostAddress;    // as the client knows it
  SystemAddress clientAddress;  // as the host knows it
};

void Start(SessionPeer& peer, bool secured, int32_t connections) {
  if (secured) {
    ASSERT_TRUE(peer.InitializeSecurity()) << peer.GetLastError();
  }
  ASSERT_TRUE(peer.Startup(connections, 1, 0, "127.0.0.1")) << peer.GetLastError();
  peer.SetMaximumIncomingConnections(connections);
}

// Connects client to port and expects answer on the client; on acceptance fills the addresses.
void ConnectExpecting(Pair& pair, uint16_t port, uint8_t answer) {
  ASSERT_TRUE(pair.client.Connect("127.0.0.1", port, nullptr, 0));
  SessionPacket* p = WaitForPacket(pair.client, answer, false);
  ASSERT_NE(p, nullptr) << "message " << int{answer} << " did not arrive";
  pair.hostAddress = p->systemAddress;
  pair.client.DeallocatePacket(p);
  if (answer != kPeerMsgConnectionAccepted) return;
  p = WaitForPacket(pair.host, kPeerMsgNewIncomingConnection, false);
  ASSERT_NE(p, nullptr);
  pair.clientAddress = p->systemAddress;
  pair.host.DeallocatePacket(p);
}

// A secured host and client connected through a relay; null when the connection failed.
std::unique_ptr<UdpRelay> ConnectSecuredThroughRelay(Pair& pair) {
  Start(pair.host, true, 4);
  Start(pair.client, true, 1);
  auto relay = std::make_unique<UdpRelay>(pair.host.GetInternalId().port);
  ConnectExpecting(pair, relay->Port(), kPeerMsgConnectionAccepted);
  if (testing::Test::HasFatalFailure()) return nullptr;
  return relay;
}

TEST(SessionPeerSecurityTest, SecuredPayloadsNeverCrossTheWireInClear) {
  struct Case {
    bool secured;
    bool plaintextOnWire;
  };
  // The plain run shows that the capture would see the message.
  for (Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.secured ? "secured" : "plain");
    Pair pair;
    Start(pair.host, c.secured, 4);
    Start(pair.client, c.secured, 1);
    EXPECT_EQ(pair.host.IsSecurityOn(), c.secured);
    UdpRelay relay(pair.host.GetInternalId().port);
    ConnectExpecting(pair, relay.Port(), kPeerMsgConnectionAccepted);
    const std::vector<uint8_t> known = KnownPlaintext(0);
    for (PacketReliability reliability : {kReliableOrdered, kUnreliable}) {
      ASSERT_TRUE(pair.host.Send(known.data(), known.size(), kPriorityHigh, reliability, 0, pair.clientAddress,
                                 false));
      SessionPacket* p = WaitForPacket(pair.client, 200, false);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), known);
      pair.client.DeallocatePacket(p);
    }
    // The other way, as one of several sends that share their data.
    const std::vector<uint8_t> back = KnownPlaintext(5);
    ASSERT_EQ(pair.client.SendToEach(back.data(), back.size(), kReliable, 0, &pair.hostAddress, 1), 1);
    SessionPacket* p = WaitForPacket(pair.host, 200, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), back);
    pair.host.DeallocatePacket(p);
    EXPECT_GT(relay.CapturedCount(), 0u);
    EXPECT_EQ(relay.Saw(known), c.plaintextOnWire);
    EXPECT_EQ(relay.Saw(back), c.plaintextOnWire);
    // Not even a quarter of it.
    EXPECT_EQ(relay.Saw(std::vector<uint8_t>(known.begin() + 20, known.begin() + 36)), c.plaintextOnWire);
  }
}

TEST(SessionPeerSecurityTest, SecuredMessagesKeepTheirOrderWhetherSentTogetherOrAlone) {
  Pair pair;
  Start(pair.host, true, 4);
  Start(pair.client, true, 1);
  ConnectExpecting(pair, pair.host.GetInternalId().port, kPeerMsgConnectionAccepted);
  // Short messages sent together share sealed packets; a long one is sealed alone between them.
  std::vector<std::vector<uint8_t>> messages;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> m(i == 150 ? 5000 : 1 + i % 40);
    m[0] = 200;
    for (size_t k = 1; k < m.size(); ++k) m[k] = static_cast<uint8_t>(i + k);
    messages.push_back(m);
  }
  for (const auto& m : messages) {
    ASSERT_TRUE(pair.client.Send(m.data(), m.size(), kPriorityHigh, kReliableOrdered, 0, pair.hostAddress, false));
  }
  for (size_t i = 0; i < messages.size(); ++i) {
    SessionPacket* p = WaitForPacket(pair.host, 200, false);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), messages[i]) << i;
    EXPECT_EQ(p->systemAddress, pair.clientAddress);
    pair.host.DeallocatePacket(p);
  }
}

TEST(SessionPeerSecurityTest, MismatchedSecurityIsRefusedWith21) {
  struct Case {
    bool hostSecured;
    bool clientSecured;
  };
  for (Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.hostSecured ? "secured host, plain client" : "plain host, secured client");
    Pair pair;
    Start(pair.host, c.hostSecured, 4);
    Start(pair.client, c.clientSecured, 1);
    ConnectExpecting(pair, pair.host.GetInternalId().port, kPeerMsgSecurityMismatch);
    EXPECT_EQ(pair.host.NumberOfConnections(), 0);
  }
  // Turned off again, the peer connects to a plain host.
  Pair pair;
  Start(pair.host, false, 4);
  ASSERT_TRUE(pair.client.InitializeSecurity());
  pair.client.DisableSecurity();
  Start(pair.client, false, 1);
  ConnectExpecting(pair, pair.host.GetInternalId().port, kPeerMsgConnectionAccepted);
}

TEST(SessionPeerSecurityTest, ChangedPacketIsDroppedAndNoticedOnce) {
  Pair pair;
  std::unique_ptr<UdpRelay> through = ConnectSecuredThroughRelay(pair);
  ASSERT_NE(through, nullptr);
  UdpRelay& relay = *through;
  const std::vector<uint8_t> changed = KnownPlaintext(1);
  const std::vector<uint8_t> intact = KnownPlaintext(2);
  // Unsequenced, the message is the datagram's last command: its last byte is the message's tag.
  relay.ArmFlip(changed.size() + kPeerSealOverhead);
  ASSERT_TRUE(pair.host.Send(changed.data(), changed.size(), kPriorityHigh, kUnreliable, 0, pair.clientAddress,
                             false));
  auto end = Clock::now() + kPeerTestPatience;
  while (relay.Flipped() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(relay.Flipped(), 1);
  ASSERT_TRUE(pair.host.Send(intact.data(), intact.size(), kPriorityHigh, kReliableOrdered, 0, pair.clientAddress,
                             false));
  int tampered = 0;
  bool changedArrived = false;
  bool intactArrived = false;
  while (!intactArrived && Clock::now() < end) {
    SessionPacket* p = pair.client.Receive();
    if (p == nullptr) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    std::vector<uint8_t> bytes(p->data, p->data + p->length);
    if (bytes[0] == kPeerMsgTampered) {
      ++tampered;
      EXPECT_EQ(p->systemAddress, pair.hostAddress);
    }
    changedArrived |= bytes == changed;
    intactArrived |= bytes == intact;
    pair.client.DeallocatePacket(p);
  }
  EXPECT_TRUE(intactArrived) << "the connection survives the changed packet";
  EXPECT_FALSE(changedArrived);
  EXPECT_EQ(tampered, 1);
}

// Where the reliable send of at least minimumData bytes sits in a tagged datagram of the transport.
struct ReliableSend {
  uint16_t sentTime = 0;  // network byte order, as the datagram carries it
  uint8_t channel = 0;
  uint16_t sequence = 0;  // network byte order
  bool found = false;
};

ReliableSend FindReliableSend(const std::vector<uint8_t>& d, size_t minimumData) {
  ReliableSend send;
  if (d.size() < 8 || (d[0] & 0x80) == 0) return send;  // sent time flagged: the header is 4 bytes
  std::memcpy(&send.sentTime, d.data() + 2, 2);
  for (size_t at = 4 + 4; at + 4 <= d.size();) {
    const uint8_t command = d[at] & ENET_PROTOCOL_COMMAND_MASK;
    auto length16 = [&](size_t offset) { return static_cast<size_t>((d[at + offset] << 8) | d[at + offset + 1]); };
    size_t size;
    if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
      size = sizeof(ENetProtocolAcknowledge);
    } else if (command == ENET_PROTOCOL_COMMAND_PING) {
      size = sizeof(ENetProtocolPing);
    } else if (command == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      size = sizeof(ENetProtocolSendReliable) + length16(4);
      if (length16(4) >= minimumData) {
        send.channel = d[at + 1];
        std::memcpy(&send.sequence, d.data() + at + 2, 2);
        send.found = true;
        return send;
      }
    } else if (command == ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE || command == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) {
      size = sizeof(ENetProtocolSendUnreliable) + length16(6);
    } else {
      return send;
    }
    at += size;
  }
  return send;
}

// Someone on the path between a secured client and its host withholds a reliable message on its way
// to the client and answers for the client with an acknowledgement of it, then with a disconnect of
// the transport's own: neither carries a tag made with the connection's keys. Both are dropped and
// noticed as tampered; the message still arrives, resent, and the connection stays.
TEST(SessionPeerSecurityTest, ForgedAcknowledgementAndDisconnectAreDroppedAsTampered) {
  Pair pair;
  std::unique_ptr<UdpRelay> through = ConnectSecuredThroughRelay(pair);
  ASSERT_NE(through, nullptr);
  UdpRelay& relay = *through;
  auto end = Clock::now() + kPeerTestPatience;
  while (relay.ClientHeaderWord() == 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(relay.ClientHeaderWord(), 0);

  const std::vector<uint8_t> withheld = KnownPlaintext(3);
  relay.ArmDrop(withheld.size() + kPeerSealOverhead);
  ASSERT_TRUE(pair.host.Send(withheld.data(), withheld.size(), kPriorityHigh, kReliableOrdered, 0, pair.clientAddress,
                             false));
  std::vector<uint8_t> dropped;
  while (dropped.empty() && Clock::now() < end) {
    dropped = relay.Dropped();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const ReliableSend send = FindReliableSend(dropped, withheld.size() + kPeerSealOverhead);
  ASSERT_TRUE(send.found);

  // The client's own header word (its session bits and the host's id for it) without a sent time,
  // a tag the forger cannot make, then the command.
  const uint16_t word = relay.ClientHeaderWord() & static_cast<uint16_t>(~ENET_PROTOCOL_HEADER_FLAG_MASK);
  auto forged = [&](std::vector<uint8_t> command) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word), 0x5A, 0xA5, 0x5A, 0xA5};
    bytes.insert(bytes.end(), command.begin(), command.end());
    return bytes;
  };
  const auto* sequence = reinterpret_cast<const uint8_t*>(&send.sequence);
  const auto* sentTime = reinterpret_cast<const uint8_t*>(&send.sentTime);
  relay.SendToServer(forged({ENET_PROTOCOL_COMMAND_ACKNOWLEDGE, send.channel, 0, 0, sequence[0], sequence[1],
                             sentTime[0], sentTime[1]}));
  relay.SendToServer(forged({ENET_PROTOCOL_COMMAND_DISCONNECT, 0xFF, 0, 0, 0, 0, 0, 0x19}));

  int tampered = 0;
  bool arrived = false;
  bool lost = false;
  while ((!arrived || tampered < 2) && Clock::now() < end) {
    SessionPacket* p = pair.client.Receive();
    if (p != nullptr) {
      arrived |= std::vector<uint8_t>(p->data, p->data + p->length) == withheld;
      pair.client.DeallocatePacket(p);
    }
    SessionPacket* h = pair.host.Receive();
    if (h != nullptr) {
      if (h->data[0] == kPeerMsgTampered) {
        ++tampered;
        EXPECT_EQ(h->systemAddress, pair.clientAddress);
      }
      lost |= h->data[0] == kPeerMsgDisconnectionNotification || h->data[0] == kPeerMsgConnectionLost;
      pair.host.DeallocatePacket(h);
    }
    if (p == nullptr && h == nullptr) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_TRUE(arrived) << "the withheld message is resent and delivered";
  EXPECT_EQ(tampered, 2);
  EXPECT_FALSE(lost);
  EXPECT_EQ(pair.host.NumberOfConnections(), 1);
  // Still a connection both ways.
  const std::vector<uint8_t> after = KnownPlaintext(4);
  ASSERT_TRUE(pair.client.Send(after.data(), after.size(), kPriorityHigh, kReliableOrdered, 0, pair.hostAddress,
                               false));
  SessionPacket* p = WaitForPacket(pair.host, after[0], false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(p->data, p->data + p->length), after);
  pair.host.DeallocatePacket(p);
}

// The keys of both ends of one connection, and the packets one end seals.
struct KeyedConnection {
  PeerKeyPair clientPair;
  PeerKeyPair serverPair;
  PeerSessionKeys client;
  PeerSessionKeys server;
  bool ready = false;
  KeyedConnection() {
    ready = clientPair.Generate() && serverPair.Generate() &&
            client.Derive(true, clientPair, serverPair.publicKey, kPeerCipherChaCha) &&
            server.Derive(false, serverPair, clientPair.publicKey, kPeerCipherChaCha);
  }
  std::vector<uint8_t> Seal(uint8_t value) {
    const uint8_t data[3] = {200, value, 7};
    std::vector<uint8_t> sealed(sizeof(data) + kPeerSealOverhead);
    client.Seal(data, sizeof(data), sealed.data());
    return sealed;
  }
  bool Open(const std::vector<uint8_t>& sealed) {
    std::vector<uint8_t> out(sealed.size());
    return server.Open(sealed.data(), sealed.size(), out.data());
  }
};

// A packet opens once: its sequence number, authenticated with it, is remembered, so a copy sent
// again (with the transport's own header changed to pass as new) is refused, late packets within
// the window still open, and a forged packet shuts out nobody.
TEST(SessionPeerSecurityTest, ASealedPacketOpensOnlyOnce) {
  KeyedConnection c;
  ASSERT_TRUE(c.ready);
  const std::vector<uint8_t> first = c.Seal(1);
  const std::vector<uint8_t> second = c.Seal(2);
  const std::vector<uint8_t> third = c.Seal(3);
  EXPECT_TRUE(c.Open(third));
  EXPECT_TRUE(c.Open(first));  // late, inside the window
  EXPECT_FALSE(c.Open(first));
  EXPECT_FALSE(c.Open(third));
  std::vector<uint8_t> forged = second;
  forged.back() ^= 0x01;
  EXPECT_FALSE(c.Open(forged));
  EXPECT_TRUE(c.Open(second));
  EXPECT_FALSE(c.Open(second));
  // A packet a whole window behind the newest can no longer be told from a replay.
  std::vector<uint8_t> old = c.Seal(4);
  std::vector<uint8_t> inside;
  for (uint64_t n = 0; n + 1 < PeerSessionKeys::kReplayWindow; ++n) {
    inside = c.Seal(5);
    ASSERT_TRUE(c.Open(inside));
  }
  EXPECT_TRUE(c.Open(old));  // the window's oldest number
  old = c.Seal(6);
  const std::vector<uint8_t> beyond = c.Seal(7);
  for (uint64_t n = 0; n + 1 < PeerSessionKeys::kReplayWindow; ++n) ASSERT_TRUE(c.Open(c.Seal(8)));
  EXPECT_TRUE(c.Open(beyond));
  EXPECT_FALSE(c.Open(old));
}

uint64_t OffsetClock(void* offset) {
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count()) +
         static_cast<std::atomic<uint64_t>*>(offset)->load();
}

TEST(SessionPeerSecurityTest, BannedAddressIsRefusedWith22UntilItsTimeOut) {
  std::atomic<uint64_t> offset{0};
  SessionPeer host;
  host.SetClock(OffsetClock, &offset);
  EXPECT_FALSE(host.AddToBanList("not an address", 0));
  ASSERT_TRUE(host.AddToBanList("127.0.0.1", 5000));
  ASSERT_TRUE(host.AddToBanList("10.1.2.3", 0));
  Start(host, true, 4);  // the list set before start-up holds
  {
    SessionPeer client;
    Start(client, true, 1);
    ASSERT_TRUE(client.Connect("127.0.0.1", host.GetInternalId().port, nullptr, 0));
    SessionPacket* p = WaitForPacket(client, kPeerMsgConnectionBanned, false);
    ASSERT_NE(p, nullptr);
    client.DeallocatePacket(p);
    EXPECT_EQ(host.NumberOfConnections(), 0);
  }
  offset.store(5000);
  EXPECT_FALSE(host.IsBanned("127.0.0.1"));
  EXPECT_TRUE(host.IsBanned("10.1.2.3"));  // no time-out: until removed
  host.RemoveFromBanList("10.1.2.3");
  EXPECT_FALSE(host.IsBanned("10.1.2.3"));
  SessionPeer client;
  Start(client, true, 1);
  ASSERT_TRUE(client.Connect("127.0.0.1", host.GetInternalId().port, nullptr, 0));
  SessionPacket* p = WaitForPacket(client, kPeerMsgConnectionAccepted, false);
  ASSERT_NE(p, nullptr);
  client.DeallocatePacket(p);
}

}  // namespace
