// Test helpers for the transport: a worker with its pools and loopback hosts, a plain UDP socket
// that plays a peer by hand, and waits for events with a generous limit.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "network/tests/transport/loopback_udp_socket.h"
#include "network/transport/transport_host.h"
#include "network/transport/transport_worker.h"

constexpr int kTransportTestLimitMs = 20000;

template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTransportTestLimitMs);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct HostEventRecord {
  TransportEvent event = kTransportEventNothing;
  uint16_t connectionId = 0;
  uint8_t channel = 0;
  TransportError error = kTransportOk;
};

inline HostEventRecord WaitForHostEvent(TransportHost* host) {
  HostEventRecord record;
  WaitUntil([&] {
    record.event = PollHostEvent(host, &record.connectionId, &record.channel, &record.error);
    return record.event != kTransportEventNothing;
  });
  return record;
}

// A plain IPv4 UDP socket on 127.0.0.1 that sends and reads datagrams by hand.
class RawPeer {
 public:
  RawPeer() {
    handle = OpenLoopbackUdpSocket(&port);
    // Kernel receive times for every datagram, also those queued before they are read.
    int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on));
  }
  ~RawPeer() { close(handle); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  void SendTo(uint16_t targetPort, const uint8_t* bytes, size_t length) const {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(targetPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(handle, bytes, length, 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  }
  void Reply(const uint8_t* bytes, size_t length) const {
    sendto(handle, bytes, length, 0, reinterpret_cast<const sockaddr*>(&lastSender), lastSenderLength);
  }
  // The next datagram, or empty after the limit (or at once with waitMs 0). arrivalUs is the
  // kernel's receive time.
  std::vector<uint8_t> Receive(int waitMs = kTransportTestLimitMs) {
    pollfd entry{handle, POLLIN, 0};
    if (poll(&entry, 1, waitMs) != 1) return {};
    std::vector<uint8_t> bytes(4096);
    lastSenderLength = sizeof(lastSender);
    iovec segment{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[64];
    msghdr message{};
    message.msg_name = &lastSender;
    message.msg_namelen = lastSenderLength;
    message.msg_iov = &segment;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(handle, &message, 0);
    if (got < 0) return {};
    lastSenderLength = message.msg_namelen;
    arrivalUs = 0;
    for (cmsghdr* entry = CMSG_FIRSTHDR(&message); entry != nullptr; entry = CMSG_NXTHDR(&message, entry)) {
      if (entry->cmsg_level == SOL_SOCKET && entry->cmsg_type == SCM_TIMESTAMP) {
        timeval stamp{};
        std::memcpy(&stamp, CMSG_DATA(entry), sizeof(stamp));
        arrivalUs = static_cast<int64_t>(stamp.tv_sec) * 1000000 + stamp.tv_usec;
      }
    }
    bytes.resize(static_cast<size_t>(got));
    return bytes;
  }
  // The next datagram of a system packet type, skipping others.
  std::vector<uint8_t> ReceiveType(uint8_t type) {
    for (;;) {
      std::vector<uint8_t> bytes = Receive();
      if (bytes.empty()) return bytes;
      if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == type) return bytes;
    }
  }

  int handle;
  uint16_t port;
  sockaddr_storage lastSender{};
  socklen_t lastSenderLength = 0;
  int64_t arrivalUs = 0;
};

// A running worker (reactor mode 0) and the hosts the test adds, removed again at the end.
class TransportLoopbackTest : public ::testing::Test {
 protected:
  explicit TransportLoopbackTest(uint8_t reactorMode = 0) : TransportLoopbackTest(SettingsOfMode(reactorMode)) {}
  explicit TransportLoopbackTest(const TransportSettings& value) : settings(value), pools(settings), worker(settings, &pools) {}
  static TransportSettings SettingsOfMode(uint8_t reactorMode) {
    TransportSettings value;
    value.reactorMode = reactorMode;
    return value;
  }
  void SetUp() override { ASSERT_TRUE(worker.StartWorker()); }
  void TearDown() override {
    for (TransportHost* host : hosts) worker.QueueHostCommand(host, kHostRemoveQueued);
    size_t removed = 0;
    EXPECT_TRUE(WaitUntil([&] {
      while (TransportHost* host = worker.TakeReply()) {
        if (host->hostState.load() == kHostRemoveQueued) {
          DestroyTransportHost(host);
          ++removed;
        }
      }
      return removed == hosts.size();
    }));
    worker.StopWorker();
  }

  TransportHost* AddHost(const ConnectionSettings& connection, uint16_t connections, const char* address = "127.0.0.1") {
    HostLayout layout(connection, connections);
    TransportHost* host = CreateTransportHost(layout, address, 0, &pools);
    if (host == nullptr) return nullptr;
    worker.QueueHostCommand(host, kHostAddQueued);
    hosts.push_back(host);
    EXPECT_TRUE(WaitUntil([&] {
      while (worker.TakeReply() != nullptr) {
      }
      return host->hostState.load() == kHostLive;
    }));
    return host;
  }

  TransportSettings settings;
  TransportPools pools;
  TransportWorker worker;
  std::vector<TransportHost*> hosts;
};
