// The profiling server over loopback: the 50 ms service pass, subscriptions and their intervals,
// one pending packet per channel, the channel limit, broken headers, a packet that arrives split
// across passes, and the client cap.
#include "audio/engine/core/profiling_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/profiling_client.h"
#include "audio/engine/platform/audio_sockets.h"
#include "audio/engine/tests/audio_test_support.h"

namespace {

// Milliseconds as FakeClock reports them. The value 1000 is the zero point of the tests: a
// broadcast made while this reads 1101 reaches the client stamped 101.
uint32_t gNow = 1000;
uint32_t FakeClock() { return gNow; }

// Writes value low byte first, so 20000 (0x4E20) becomes 20 4E 00 00 in hex. Nothing grows the
// vector: at + 4 must not exceed its size.
void PutWord(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// The inverse of PutWord. Each byte is widened to uint32_t before its shift, because a byte of
// 0x80 or more moved up 24 bits as an int would run into the sign bit.
uint32_t Word(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Builds a zeroed packet whose length word counts the header too: a payload of 4 gives 12 + 4 =
// 16. The time stamp at offset 4 stays 0.
std::vector<uint8_t> Packet(uint8_t key0, uint8_t key1, uint32_t payload) {
  std::vector<uint8_t> bytes(kProfilingHeaderSize + payload, 0);
  PutWord(&bytes, 0, static_cast<uint32_t>(bytes.size()));
  bytes[8] = key0;
  bytes[9] = key1;
  return bytes;
}

// Turns each entry {key0, key1, interval} into a packet of its own with keys 0, 0 and three words
// behind the header, 24 bytes in all. The packets are joined, so a single Send hands the server
// several of them back to back.
std::vector<uint8_t> Subscription(const std::vector<std::array<uint32_t, 3>>& entries) {
  std::vector<uint8_t> all;
  for (const auto& e : entries) {
    std::vector<uint8_t> one = Packet(0, 0, 12);
    PutWord(&one, 12, e[0]);
    PutWord(&one, 16, e[1]);
    PutWord(&one, 20, e[2]);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// Runs server and clients on one thread: the tests move the server on by calling Update
// themselves. The usual round is Send or Broadcast, then Serve, then Take.
class ProfilingServerTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    gNow = 1000;
    // The clock is replaced before Listen, so the server reads gNow from the moment it starts
    // listening.
    server_.clock = FakeClock;
    // A free loopback port: the system picks one, it is given back and the server takes it.
    int32_t probe = -1;
    ASSERT_EQ(AudioSocketListen(0, false, &probe), kAudioOk);
    port_ = AudioSocketPort(probe);
    // The probe has to let go of the port before the server can listen on it.
    AudioSocketClose(probe);
    ASSERT_EQ(server_.Listen(port_), kAudioOk);
  }
  void TearDown() override {
    for (int fd : clients_) ::close(fd);
    server_.Close();
    AudioMemoryTest::TearDown();
  }
  // Returns as soon as the system has completed the connection, which may be before the server has
  // accepted it. The descriptor joins clients_, so the caller must not close it.
  int Connect() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    clients_.push_back(fd);
    return fd;
  }
  // A connected client the server has accepted.
  int Accepted() {
    // The count is compared with its earlier value and not with 1, since some tests hold two
    // clients at once.
    const int before = server_.ClientCount();
    const int fd = Connect();
    // The connection is in the backlog once connect returns; each pass accepts one.
    for (int i = 0; i < 100 && server_.ClientCount() == before; ++i) EXPECT_EQ(Serve(), kAudioOk);
    EXPECT_EQ(server_.ClientCount(), before + 1);
    return fd;
  }
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would end
  // the whole test program.
  static void Send(int fd, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // Passes a full service interval, so one call is enough to make a service pass due.
  int32_t Serve() { return server_.Update(nullptr, kProfilingServiceMs); }
  // Sets the clock to at milliseconds after the zero point, then offers a 16-byte packet. The
  // client can read it only after a following Serve.
  void Broadcast(uint8_t key0, uint8_t key1, uint32_t at) {
    gNow = 1000 + at;
    std::vector<uint8_t> packet = Packet(key0, key1, 4);
    ASSERT_EQ(server_.Broadcast(packet.data(), static_cast<uint32_t>(packet.size())), kAudioOk);
  }
  // Every whole packet waiting on the client's socket now (the server's sends on loopback are in
  // the client's buffer when Update returns).
  static std::vector<std::vector<uint8_t>> Take(int fd) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (;;) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::vector<std::vector<uint8_t>> packets;
    size_t at = 0;
    // A length is read only when a whole header is there.
    while (at + kProfilingHeaderSize <= bytes.size()) {
      const uint32_t length = Word(&bytes[at]);
      EXPECT_GE(length, kProfilingHeaderSize);
      // A length of 0 would keep the loop on the same spot for ever, and one beyond the received
      // bytes would copy past their end.
      if (length < kProfilingHeaderSize || at + length > bytes.size()) break;
      packets.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
      at += length;
    }
    // Bytes left over here mean that the server sent part of a packet.
    EXPECT_EQ(at, bytes.size());
    return packets;
  }
  // True once the server closed the client's connection (waits for it, with a generous limit).
  static bool PeerClosed(int fd) {
    // A closed connection also makes the socket readable, so poll wakes for it. Only a recv of 0
    // is the orderly end; waiting data or an error gives false.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) <= 0) return false;
    uint8_t byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

  ProfilingServer server_;
  uint16_t port_ = 0;
  // TearDown closes each entry. A test that wants a client gone early shuts the socket down and
  // leaves the descriptor open, so it isn't closed twice.
  std::vector<int> clients_;
};

// The module must stay the first member: CountUpdate gets a pointer to it and casts that back to
// the whole struct.
struct CountingModule {
  ProfilingModule module;
  int updates = 0;
};

int32_t CountUpdate(ProfilingModule* module, AudioEngine*) {
  ++reinterpret_cast<CountingModule*>(module)->updates;
  return kAudioOk;
}

TEST_F(ProfilingServerTest, ServicePassesCome50MillisecondsApart) {
  static const ProfilingModuleOperations operations = {nullptr, nullptr, CountUpdate};
  CountingModule counting;
  counting.module.operations = &operations;
  ASSERT_EQ(server_.AddModule(&counting.module), kAudioOk);
  EXPECT_EQ(server_.Update(nullptr, 30), kAudioOk);
  EXPECT_EQ(counting.updates, 0);
  EXPECT_EQ(server_.Update(nullptr, 30), kAudioOk);
  EXPECT_EQ(counting.updates, 1);
  // The last pass came at 30 + 30 = 60 ms. If the extra 10 ms were carried over, 10 + 49 = 59
  // would bring another pass; the count staying at 1 shows that the time starts again from zero.
  EXPECT_EQ(server_.Update(nullptr, 49), kAudioOk);
  EXPECT_EQ(counting.updates, 1);
  // The module is a local and server_ outlives it, so it has to leave the server's list before the
  // test returns.
  server_.RemoveModule(&counting.module);
}

TEST_F(ProfilingServerTest, SubscribedPacketsKeepTheIntervalAndOnePendingPerChannel) {
  const int fd = Accepted();
  Send(fd, Subscription({{3, 1, 100}}));
  ASSERT_EQ(Serve(), kAudioOk);
  Broadcast(3, 1, 100);  // not after the interval from time 0
  Broadcast(4, 1, 100);  // not subscribed
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_TRUE(Take(fd).empty());
  // The interval must be exceeded, not just reached: 100 was refused above, 101 passes.
  Broadcast(3, 1, 101);
  ASSERT_EQ(Serve(), kAudioOk);
  std::vector<std::vector<uint8_t>> got = Take(fd);
  ASSERT_EQ(got.size(), 1u);
  // The 12-byte little-endian header: length, time stamp, keys.
  EXPECT_EQ(Word(&got[0][0]), 16u);
  // The stamp is the broadcast's clock less the zero point: 1101 - 1000.
  EXPECT_EQ(Word(&got[0][4]), 101u);
  EXPECT_EQ(got[0][8], 3);
  EXPECT_EQ(got[0][9], 1);
  // Only 49 ms after the packet of 101.
  Broadcast(3, 1, 150);  // too soon
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_TRUE(Take(fd).empty());
  // 202 - 101 = 101, just over the interval.
  Broadcast(3, 1, 202);
  Broadcast(3, 1, 400);  // the one of 202 is still pending: dropped
  ASSERT_EQ(Serve(), kAudioOk);
  got = Take(fd);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Word(&got[0][4]), 202u);
  // Interval 0 again frees the channel.
  Send(fd, Subscription({{3, 1, 0}}));
  ASSERT_EQ(Serve(), kAudioOk);
  // At 1000 the interval since 202 is long over, so an empty read can only mean that the
  // subscription is gone.
  Broadcast(3, 1, 1000);
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_TRUE(Take(fd).empty());
}

TEST_F(ProfilingServerTest, AThirtyThirdSubscriptionIsDropped) {
  const int fd = Accepted();
  std::vector<std::array<uint32_t, 3>> entries;
  // Interval 0 on a channel not yet subscribed adds it, and any time after 0 then passes the
  // interval. All 33 packets, 33 x 24 = 792 bytes, are taken in one pass.
  for (uint32_t key = 1; key <= 33; ++key) entries.push_back({key, 0, 0});
  Send(fd, Subscription(entries));
  ASSERT_EQ(Serve(), kAudioOk);
  Broadcast(32, 0, 1);
  Broadcast(33, 0, 1);
  ASSERT_EQ(Serve(), kAudioOk);
  const std::vector<std::vector<uint8_t>> got = Take(fd);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][8], 32);
}

TEST_F(ProfilingServerTest, AHeaderLengthOutsideTheReceiveBufferClosesThatClient) {
  // The values 4 and 0 are shorter than the header itself; 16385 and 20000 are too long.
  for (uint32_t length : {20000u, 4u, 0u, 16385u}) {
    SCOPED_TRACE(length);
    const int keep = Accepted();
    Send(keep, Subscription({{7, 0, 0}}));
    const int bad = Accepted();
    std::vector<uint8_t> header = Packet(1, 1, 0);
    PutWord(&header, 0, length);
    Send(bad, header);
    ASSERT_EQ(Serve(), kAudioOk);
    // One pass is enough to drop the bad client, and only that one.
    EXPECT_EQ(server_.ClientCount(), 1);
    EXPECT_TRUE(PeerClosed(bad));
    // The other client keeps its subscription.
    Broadcast(7, 0, 1 + length);
    // The clock runs back between rounds, from 20001 to 5 for instance. That does no harm, as each
    // round subscribes with a new client that has no earlier packet.
    ASSERT_EQ(Serve(), kAudioOk);
    EXPECT_EQ(Take(keep).size(), 1u);
    ::shutdown(keep, SHUT_RDWR);
    // The next round expects a count of exactly 1 after its bad client is dropped, so this round's
    // client must be gone first.
    for (int i = 0; i < 100 && server_.ClientCount() != 0; ++i) ASSERT_EQ(Serve(), kAudioOk);
    EXPECT_EQ(server_.ClientCount(), 0);
  }
}

TEST_F(ProfilingServerTest, APacketSentSplitIsCompletedOnALaterPass) {
  const int fd = Accepted();
  const std::vector<uint8_t> whole = Subscription({{5, 0, 0}});
  Send(fd, std::vector<uint8_t>(whole.begin(), whole.begin() + 12));
  // Only the header has come: the pass returns without waiting for the rest.
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_EQ(server_.ClientCount(), 1);
  // Subscribing takes the whole 24 bytes. With 12 of them in, this broadcast has no subscriber and
  // is not kept for later.
  Broadcast(5, 0, 1);
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_TRUE(Take(fd).empty());
  Send(fd, std::vector<uint8_t>(whole.begin() + 12, whole.end()));
  ASSERT_EQ(Serve(), kAudioOk);
  Broadcast(5, 0, 2);
  ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_EQ(Take(fd).size(), 1u);
}

TEST_F(ProfilingServerTest, ConnectionsOverTheCapAreClosed) {
  // Set after Listen, so the cap has to be looked at when a connection comes in.
  server_.maxClients = 1;
  Accepted();
  const int over = Connect();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Serve(), kAudioOk);
  EXPECT_EQ(server_.ClientCount(), 1);
  EXPECT_TRUE(PeerClosed(over));
}

}  // namespace
