// Client remotes of tracking devices served over the network: a remote is named "device@host" (with
// an optional ":port") and keeps its own TCP connection to the server, made and remade by Mainloop,
// which also reads whatever arrived and calls the change handlers of the remote's kind. Beside it the
// remote offers the server a datagram port for the frequent messages; only datagrams from the
// server's own address are read. Nothing blocks: Mainloop does what the sockets allow and returns.
// One thread per remote.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vrpn/vrpn_protocol.h"

class VrpnRemote {
 public:
  explicit VrpnRemote(const char* connectionName);
  virtual ~VrpnRemote();
  VrpnRemote(const VrpnRemote&) = delete;
  VrpnRemote& operator=(const VrpnRemote&) = delete;

  void Mainloop();
  // The server's cookie has been read and the connection is open.
  bool Connected() const { return connected_; }
  const std::string& DeviceName() const { return device_; }

  // Feeds received bytes as if read from the socket (the parser's fuzz entry); false once the
  // stream is broken.
  bool ReceiveForTests(const uint8_t* data, size_t size);
  // The local datagram port offered to the server; 0 before the connection or without one.
  uint16_t DatagramPort() const { return udpPort_; }

 protected:
  // A message of the device, by its type name.
  virtual void OnMessage(const std::string& type, const uint8_t* payload, size_t size) = 0;
  // The type names this remote announces to the server, so that it is sent them.
  virtual const char* TypeName() const = 0;

 private:
  void StartConnecting();
  void Close();
  bool Flush();
  bool ReadAvailable();
  bool Consume();
  void OpenDatagramPort();
  void ReadDatagrams();
  // Descriptions, disconnects and device messages, from either channel; false when the stream is broken.
  bool Dispatch(const VrpnMessage& message);

  std::string device_;
  std::string host_;
  uint16_t port_ = kVrpnDefaultPort;
  int socket_ = -1;
  int udpSocket_ = -1;
  uint16_t udpPort_ = 0;
  uint32_t serverAddress_ = 0;  // network order
  bool connecting_ = false;
  bool connected_ = false;
  bool cookieRead_ = false;
  int64_t lastAttemptMs_ = -1;
  std::vector<uint8_t> output_;
  std::vector<uint8_t> input_;
  std::unordered_map<int32_t, std::string> senders_;
  std::unordered_map<int32_t, std::string> types_;
};

struct VrpnTrackerChange {
  int32_t sensor;
  double position[3];
  double rotation[4];  // x, y, z, w
};
struct VrpnButtonChange {
  int32_t button;
  int32_t state;
};
struct VrpnAnalogChange {
  int32_t channelCount;
  double channels[kVrpnMaxAnalogChannels];
};

using VrpnTrackerHandler = void (*)(void* userData, const VrpnTrackerChange& change);
using VrpnButtonHandler = void (*)(void* userData, const VrpnButtonChange& change);
using VrpnAnalogHandler = void (*)(void* userData, const VrpnAnalogChange& change);

class VrpnTrackerRemote final : public VrpnRemote {
 public:
  using VrpnRemote::VrpnRemote;
  // Sensor -1 hears every sensor.
  void RegisterChangeHandler(void* userData, VrpnTrackerHandler handler, int32_t sensor = -1);

 private:
  void OnMessage(const std::string& type, const uint8_t* payload, size_t size) override;
  const char* TypeName() const override { return kVrpnTrackerPositionType; }
  struct Entry {
    void* userData;
    VrpnTrackerHandler handler;
    int32_t sensor;
  };
  std::vector<Entry> handlers_;
};

class VrpnButtonRemote final : public VrpnRemote {
 public:
  using VrpnRemote::VrpnRemote;
  void RegisterChangeHandler(void* userData, VrpnButtonHandler handler);

 private:
  void OnMessage(const std::string& type, const uint8_t* payload, size_t size) override;
  const char* TypeName() const override { return kVrpnButtonChangeType; }
  std::vector<std::pair<void*, VrpnButtonHandler>> handlers_;
};

class VrpnAnalogRemote final : public VrpnRemote {
 public:
  using VrpnRemote::VrpnRemote;
  void RegisterChangeHandler(void* userData, VrpnAnalogHandler handler);

 private:
  void OnMessage(const std::string& type, const uint8_t* payload, size_t size) override;
  const char* TypeName() const override { return kVrpnAnalogChannelType; }
  std::vector<std::pair<void*, VrpnAnalogHandler>> handlers_;
};
