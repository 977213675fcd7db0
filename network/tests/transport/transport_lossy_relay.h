// A UDP forwarder on loopback between a client host and a server host. It drops, duplicates and
// reorders datagrams by a seeded rule, or holds a number of client datagrams and releases them in
// reverse, and it keeps a copy of what the client sent so that tests can read the wire.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "network/tests/transport/loopback_udp_socket.h"

class LossyRelay {
 public:
  struct Rule {
    double dropRate = 0;
    double duplicateRate = 0;
    double reorderRate = 0;  // the datagram is held and sent after the next one
    uint32_t seed = 1;
  };

  LossyRelay(uint16_t serverPort, Rule ruleValue) : rule(ruleValue), random(ruleValue.seed), serverPort(serverPort) {
    clientSide = OpenSocket(&port);
    uint16_t unused = 0;
    serverSide = OpenSocket(&unused);
    thread = std::thread([this] { Run(); });
  }
  ~LossyRelay() {
    stopping.store(true);
    thread.join();
    close(clientSide);
    close(serverSide);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  // Client data packets carrying more than their header are held until count are waiting, then sent
  // newest first.
  void HoldAndReverse(uint32_t count, uint32_t headerLength) {
    std::lock_guard<std::mutex> lock(mutex);
    reverseCount = count;
    reverseHeader = headerLength;
  }
  std::vector<std::vector<uint8_t>> ClientDatagrams() {
    std::lock_guard<std::mutex> lock(mutex);
    return captured;
  }
  uint32_t HeldCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<uint32_t>(held.size());
  }

  uint16_t port = 0;

 private:
  static int OpenSocket(uint16_t* boundPort) { return OpenLoopbackUdpSocket(boundPort); }
  void SendToServer(const std::vector<uint8_t>& bytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(serverPort);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(serverSide, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target));
  }
  void SendToClient(const std::vector<uint8_t>& bytes) {
    if (clientLength == 0) return;
    sendto(clientSide, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
  }
  // System packets (connection id 0) pass untouched, so that the handshake is not what is tested.
  template <typename Send>
  void Forward(std::vector<uint8_t>& bytes, std::vector<uint8_t>& delayed, bool& hasDelayed, Send send) {
    const bool data = bytes.size() >= 2 && (bytes[0] != 0 || bytes[1] != 0);
    if (!data) {
      send(bytes);
      return;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (chance(random) < rule.dropRate) return;
    const bool duplicate = chance(random) < rule.duplicateRate;
    if (!hasDelayed && chance(random) < rule.reorderRate) {
      delayed = bytes;
      hasDelayed = true;
      return;
    }
    send(bytes);
    if (duplicate) send(bytes);
    if (hasDelayed) {
      send(delayed);
      hasDelayed = false;
    }
  }
  void Run() {
    std::vector<uint8_t> toServerDelayed;
    std::vector<uint8_t> toClientDelayed;
    bool serverDelayed = false;
    bool clientDelayed = false;
    std::vector<uint8_t> bytes(65536);
    while (!stopping.load()) {
      pollfd entries[2] = {{clientSide, POLLIN, 0}, {serverSide, POLLIN, 0}};
      if (poll(entries, 2, 5) <= 0) {
        // A held datagram goes out once the line is quiet, so that reordering never strands one.
        if (serverDelayed) SendToServer(toServerDelayed);
        if (clientDelayed) SendToClient(toClientDelayed);
        serverDelayed = clientDelayed = false;
        continue;
      }
      if ((entries[0].revents & POLLIN) != 0) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t got = recvfrom(clientSide, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        if (got > 0) {
          client = from;
          clientLength = fromLength;
          std::vector<uint8_t> datagram(bytes.begin(), bytes.begin() + got);
          bool reversed = false;
          {
            std::lock_guard<std::mutex> lock(mutex);
            captured.push_back(datagram);
            const bool data = datagram[0] != 0 || datagram[1] != 0;
            if (reverseCount > 0 && data && datagram.size() > reverseHeader) {
              held.push_back(datagram);
              reversed = true;
              if (held.size() == reverseCount) {
                for (auto it = held.rbegin(); it != held.rend(); ++it) SendToServer(*it);
                held.clear();
                reverseCount = 0;
              }
            }
          }
          if (!reversed) Forward(datagram, toServerDelayed, serverDelayed, [this](auto& b) { SendToServer(b); });
        }
      }
      if ((entries[1].revents & POLLIN) != 0) {
        const ssize_t got = recv(serverSide, bytes.data(), bytes.size(), 0);
        if (got > 0) {
          std::vector<uint8_t> datagram(bytes.begin(), bytes.begin() + got);
          Forward(datagram, toClientDelayed, clientDelayed, [this](auto& b) { SendToClient(b); });
        }
      }
    }
  }

  Rule rule;
  std::mt19937 random;
  uint16_t serverPort;
  int clientSide = -1;
  int serverSide = -1;
  sockaddr_storage client{};
  socklen_t clientLength = 0;
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> captured;
  std::vector<std::vector<uint8_t>> held;
  uint32_t reverseCount = 0;
  uint32_t reverseHeader = 0;
  std::thread thread;
};
