// A loopback server of the tracking-device protocol for tests: listens on 127.0.0.1 on a free
// port, accepts clients, announces one device with its three message types and sends the changes a
// test asks for to every client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VrpnTestServer {
 public:
  explicit VrpnTestServer(const char* device);
  ~VrpnTestServer();

  uint16_t Port() const { return port_; }
  // "device@127.0.0.1:port"
  std::string ConnectionName() const;
  // Accepts waiting clients and reads what they send (their datagram ports); the number of clients.
  size_t Pump();
  // The clients that offered a datagram port.
  size_t DatagramClients() const { return datagramClients_.size(); }
  void SendTracker(int32_t sensor, const double position[3], const double rotation[4]);
  // The same pose as a datagram to every client's offered port, sent from the local address given.
  void SendTrackerDatagram(int32_t sensor, const double position[3], const double rotation[4],
                           const char* fromAddress = "127.0.0.1");
  void SendButton(int32_t button, int32_t state);
  void SendAnalog(const std::vector<double>& channels);

 private:
  void SendAll(const std::vector<uint8_t>& bytes);
  std::string device_;
  int listener_ = -1;
  uint16_t port_ = 0;
  struct Client {
    int socket;
    std::vector<uint8_t> input;
  };
  struct DatagramClient {
    std::string address;
    uint16_t port;
  };
  std::vector<Client> clients_;
  std::vector<DatagramClient> datagramClients_;
};

// Runs step until done answers true or ten seconds pass; true when done.
template <typename Step, typename Done>
bool PumpUntil(Step&& step, Done&& done);

#include <chrono>
#include <thread>

template <typename Step, typename Done>
bool PumpUntil(Step&& step, Done&& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
