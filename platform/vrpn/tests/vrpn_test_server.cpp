/*
 * Plays the server's side of the protocol on non-blocking loopback sockets. The constructor opens
 * the listener, and Pump accepts clients, greets them and collects the datagram ports they offer.
 * The Send methods build a payload, wrap it with sender id 0 and one of the type ids announced in
 * the greeting, and write it at once. A client that Pump has not yet accepted therefore misses
 * what is sent, and a datagram reaches only clients whose offer Pump has read.
 */
#include "platform/vrpn/tests/vrpn_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/vrpn/vrpn_protocol.h"

namespace {
// These ids are this server's own numbering. A remote knows them only through the descriptions in
// the greeting, so the greeting and the Send methods must use the same values.
constexpr int32_t kTrackerType = 0;
constexpr int32_t kButtonType = 1;
constexpr int32_t kAnalogType = 2;
}  // namespace

VrpnTestServer::VrpnTestServer(const char* device) : device_(device) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener_, 8) != 0) return;
  socklen_t length = sizeof(address);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

// Declared here because the send methods use it ahead of its definition.
static std::vector<uint8_t> TrackerMessage(int32_t sensor, const double position[3], const double rotation[4]);

VrpnTestServer::~VrpnTestServer() {
  for (const Client& client : clients_) ::close(client.socket);
  if (listener_ >= 0) ::close(listener_);
}

std::string VrpnTestServer::ConnectionName() const { return device_ + "@127.0.0.1:" + std::to_string(port_); }

size_t VrpnTestServer::Pump() {
  for (;;) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) break;
    // The greeting goes out without waiting for the client's cookie. Sender id 0 is bound to the
    // device name here, and a remote drops device messages whose sender id does not resolve to its
    // own device.
    std::vector<uint8_t> hello;
    WriteVrpnCookie(hello);
    WriteVrpnDescription(hello, kVrpnSenderDescription, 0, device_);
    WriteVrpnDescription(hello, kVrpnTypeDescription, kTrackerType, kVrpnTrackerPositionType);
    WriteVrpnDescription(hello, kVrpnTypeDescription, kButtonType, kVrpnButtonChangeType);
    WriteVrpnDescription(hello, kVrpnTypeDescription, kAnalogType, kVrpnAnalogChannelType);
    ::send(client, hello.data(), hello.size(), MSG_NOSIGNAL);
    clients_.push_back({client, {}});
  }
  uint8_t chunk[4096];
  for (Client& client : clients_) {
    // The socket does not block, so the loop ends when nothing is waiting, and also when the
    // client has closed.
    for (ssize_t got; (got = ::recv(client.socket, chunk, sizeof(chunk), 0)) > 0;) {
      client.input.insert(client.input.end(), chunk, chunk + got);
    }
    // The client's cookie stays at the front of the input for good. Parsing starts 24 bytes in on
    // each call, and only the messages behind the cookie are erased, so a partial one waits there
    // for its remaining bytes.
    if (client.input.size() < kVrpnCookieSize) continue;
    const ptrdiff_t used = ParseVrpnMessages(client.input.data() + kVrpnCookieSize, client.input.size() - kVrpnCookieSize,
                                             [&](const VrpnMessage& message) {
                                               std::string address;
                                               if (message.type == kVrpnUdpDescription &&
                                                   ReadVrpnDescription(message, &address)) {
                                                 // In this message the sender field carries the port
                                                 // number, not a sender id.
                                                 datagramClients_.push_back({address, static_cast<uint16_t>(message.sender)});
                                               }
                                             });
    if (used > 0) client.input.erase(client.input.begin() + kVrpnCookieSize, client.input.begin() + kVrpnCookieSize + used);
  }
  return clients_.size();
}

void VrpnTestServer::SendAll(const std::vector<uint8_t>& bytes) {
  for (const Client& client : clients_) ::send(client.socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void VrpnTestServer::SendTracker(int32_t sensor, const double position[3], const double rotation[4]) {
  SendAll(TrackerMessage(sensor, position, rotation));
}

void VrpnTestServer::SendTrackerDatagram(int32_t sensor, const double position[3], const double rotation[4],
                                         const char* fromAddress) {
  const std::vector<uint8_t> message = TrackerMessage(sensor, position, rotation);
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, fromAddress, &from.sin_addr);
  // Binding fixes the source address, which is what the remote compares with its server's address.
  // If the bind fails, nothing is sent.
  if (::bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0) {
    for (const DatagramClient& client : datagramClients_) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(client.port);
      inet_pton(AF_INET, client.address.c_str(), &to.sin_addr);
      ::sendto(sender, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
  }
  ::close(sender);
}

// The payload is 4 + 4 + 3 * 8 + 4 * 8 = 64 bytes, so the whole message takes 88 on the wire.
static std::vector<uint8_t> TrackerMessage(int32_t sensor, const double position[3], const double rotation[4]) {
  std::vector<uint8_t> payload;
  AppendVrpnUint32(payload, static_cast<uint32_t>(sensor));
  // This filler word puts the first double at offset 8, where the remote reads it.
  AppendVrpnUint32(payload, 0);
  for (int i = 0; i < 3; ++i) AppendVrpnDouble(payload, position[i]);
  for (int i = 0; i < 4; ++i) AppendVrpnDouble(payload, rotation[i]);
  std::vector<uint8_t> message;
  WriteVrpnMessage(message, 0, kTrackerType, payload.data(), payload.size());
  return message;
}

void VrpnTestServer::SendButton(int32_t button, int32_t state) {
  std::vector<uint8_t> payload;
  AppendVrpnUint32(payload, static_cast<uint32_t>(button));
  AppendVrpnUint32(payload, static_cast<uint32_t>(state));
  std::vector<uint8_t> message;
  WriteVrpnMessage(message, 0, kButtonType, payload.data(), payload.size());
  SendAll(message);
}

void VrpnTestServer::SendAnalog(const std::vector<double>& channels) {
  std::vector<uint8_t> payload;
  // The count goes as a double too: two channels give 2.0 and then their values, 24 bytes in all.
  AppendVrpnDouble(payload, static_cast<double>(channels.size()));
  for (double value : channels) AppendVrpnDouble(payload, value);
  std::vector<uint8_t> message;
  WriteVrpnMessage(message, 0, kAnalogType, payload.data(), payload.size());
  SendAll(message);
}
