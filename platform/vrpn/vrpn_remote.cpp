/*
 * Keeps one TCP connection per remote alive and turns the bytes it brings into handler calls.
 * Mainloop drives everything: it starts or finishes a connection, flushes the output, reads, and
 * lets Consume cut the input into messages for Dispatch. Dispatch learns the server's id numbering
 * from descriptions and passes this device's messages to OnMessage of the derived class. Datagrams
 * take the same way through Dispatch and rely on the names learned over TCP. When a step on the
 * TCP side fails, Close drops all state of the connection, and a later Mainloop begins anew.
 */
#include "platform/vrpn/vrpn_remote.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int64_t kRetryMs = 1000;
constexpr size_t kReadChunk = 4096;
constexpr size_t kLargestDatagram = 65536;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

VrpnRemote::VrpnRemote(const char* connectionName) {
  const std::string name = connectionName != nullptr ? connectionName : "";
  const size_t at = name.find('@');
  device_ = name.substr(0, at);
  if (at == std::string::npos) return;
  host_ = name.substr(at + 1);
  const size_t colon = host_.rfind(':');
  if (colon != std::string::npos) {
    const long port = std::strtol(host_.c_str() + colon + 1, nullptr, 10);
    // Text that is no number, or one outside 1 to 65535, leaves the default port in place.
    if (port > 0 && port < 65536) port_ = static_cast<uint16_t>(port);
    host_.resize(colon);
  }
}

VrpnRemote::~VrpnRemote() { Close(); }

// Ids and names belong to one connection, so they go with it, as do unsent output and half-read
// input. The time of the last attempt is kept, because the retry delay is counted from it.
void VrpnRemote::Close() {
  if (socket_ >= 0) ::close(socket_);
  if (udpSocket_ >= 0) ::close(udpSocket_);
  socket_ = udpSocket_ = -1;
  udpPort_ = 0;
  connecting_ = connected_ = cookieRead_ = false;
  output_.clear();
  input_.clear();
  senders_.clear();
  types_.clear();
}

void VrpnRemote::StartConnecting() {
  // Set before anything can fail, so an unresolved host also waits out the retry delay.
  lastAttemptMs_ = NowMs();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(port_);
  if (host_.empty() || getaddrinfo(host_.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return;
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket_ >= 0) {
    const int one = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // Kept for ReadDatagrams, which compares each datagram's source with it.
    serverAddress_ = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    if (::connect(socket_, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS) {
      // Set even when connect succeeds at once, and Mainloop's check then clears it. The greeting
      // is only queued here and goes out with the first Flush after that.
      connecting_ = true;
      WriteVrpnCookie(output_);
      // This end's sender (the device) and the type it reads: the server sends only what is known.
      WriteVrpnDescription(output_, kVrpnSenderDescription, 0, device_);
      WriteVrpnDescription(output_, kVrpnTypeDescription, 0, TypeName());
    } else {
      Close();
    }
  }
  freeaddrinfo(found);
}

bool VrpnRemote::Flush() {
  while (!output_.empty()) {
    const ssize_t sent = ::send(socket_, output_.data(), output_.size(), MSG_NOSIGNAL);
    // A full socket buffer is no failure: the unsent bytes stay queued for the next call. With
    // MSG_NOSIGNAL a closed peer shows up as an error here and not as a signal that ends the
    // process.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS;
    output_.erase(output_.begin(), output_.begin() + sent);
  }
  return true;
}

bool VrpnRemote::ReadAvailable() {
  uint8_t chunk[kReadChunk];
  for (;;) {
    const ssize_t got = ::recv(socket_, chunk, sizeof(chunk), 0);
    // Zero means the server has closed its side, and the caller then closes too.
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    input_.insert(input_.end(), chunk, chunk + got);
  }
}

// Tests replace the socket here (and the fuzzer's entry point); `game` reads the socket.
bool VrpnRemote::ReceiveForTests(const uint8_t* data, size_t size) {
  input_.insert(input_.end(), data, data + size);
  return Consume();
}

// Messages with an unknown sender or type id, or from another device, are skipped and still count
// as sound. So are negative types not named here. Only a malformed description or a disconnect
// gives false.
bool VrpnRemote::Dispatch(const VrpnMessage& m) {
  std::string name;
  if (m.type == kVrpnSenderDescription || m.type == kVrpnTypeDescription) {
    if (!ReadVrpnDescription(m, &name)) return false;
    (m.type == kVrpnSenderDescription ? senders_ : types_)[m.sender] = name;
  } else if (m.type == kVrpnDisconnectMessage) {
    return false;
  } else if (m.type >= 0) {
    const auto sender = senders_.find(m.sender);
    const auto type = types_.find(m.type);
    if (sender != senders_.end() && type != types_.end() && sender->second == device_) {
      OnMessage(type->second, m.payload, m.payloadSize);
    }
  }
  return true;
}

bool VrpnRemote::Consume() {
  size_t used = 0;
  if (!cookieRead_) {
    // Too few bytes for a cookie is not an error: they stay in the input until more arrive.
    if (input_.size() < kVrpnCookieSize) return true;
    if (!IsCompatibleVrpnCookie(input_.data())) return false;
    cookieRead_ = true;
    connected_ = true;
    used = kVrpnCookieSize;
    // Bytes fed in without a socket have no local address to open a port on.
    if (socket_ >= 0) OpenDatagramPort();
  }
  bool sound = true;
  const ptrdiff_t consumed = ParseVrpnMessages(input_.data() + used, input_.size() - used, [&](const VrpnMessage& m) {
    // The parser goes on to the end of the input, so this flag keeps messages behind a failed one
    // from being handled.
    if (sound) sound = Dispatch(m);
  });
  if (consumed < 0) return false;
  // Erased only after parsing, because the messages point into this buffer while the handlers run.
  input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(used) + consumed);
  return sound;
}

void VrpnRemote::OpenDatagramPort() {
  // The datagram socket listens on the address the TCP connection uses, so the server can reach it.
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  udpSocket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (udpSocket_ < 0) return;
  // The address is kept but the port cleared, so the system picks a free one, which the second
  // getsockname reads. If any step fails, the remote carries on with TCP alone.
  local.sin_port = 0;
  length = sizeof(local);
  if (::bind(udpSocket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(udpSocket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(udpSocket_);
    udpSocket_ = -1;
    return;
  }
  udpPort_ = ntohs(local.sin_port);
  char address[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local.sin_addr, address, sizeof(address));
  // The port travels in the sender field and the address as the name. Mainloop's last Flush sends
  // it in the same call.
  WriteVrpnDescription(output_, kVrpnUdpDescription, udpPort_, address);
}

void VrpnRemote::ReadDatagrams() {
  if (udpSocket_ < 0) return;
  // Large enough for the longest UDP datagram, so none is cut short.
  std::vector<uint8_t> datagram(kLargestDatagram);
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t got = ::recvfrom(udpSocket_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                   &length);
    if (got <= 0) return;
    // Anyone may send to an open port: only the server's own address is heard.
    if (length < sizeof(from) || from.sin_family != AF_INET || from.sin_addr.s_addr != serverAddress_) continue;
    // A datagram holds whole messages; a broken one is dropped, the connection stays.
    ParseVrpnMessages(datagram.data(), static_cast<size_t>(got), [&](const VrpnMessage& m) {
      // System messages are taken from TCP only, so a datagram can neither rename an id nor end
      // the connection. The result is ignored for the same reason.
      if (m.type >= 0) Dispatch(m);
    });
  }
}

void VrpnRemote::Mainloop() {
  if (socket_ < 0) {
    // Counted from the start of the last attempt: one begun at 5000 allows the next at 6000. A
    // connection lost after a longer time is therefore retried on the next call. A negative time
    // means no attempt has been made yet.
    if (lastAttemptMs_ >= 0 && NowMs() - lastAttemptMs_ < kRetryMs) return;
    StartConnecting();
    if (socket_ < 0) return;
  }
  if (connecting_) {
    pollfd watched{socket_, POLLOUT, 0};
    // The zero timeout only asks for the state, and a connection still under way is looked at
    // again in the next call.
    if (::poll(&watched, 1, 0) <= 0) return;
    int error = 0;
    socklen_t length = sizeof(error);
    // A failed connect makes the socket writable as well, so the pending error decides whether it
    // worked.
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close();
      return;
    }
    connecting_ = false;
  }
  // The order matters: the greeting leaves first, then new bytes are read, then parsed. The first
  // failure skips the remaining steps.
  if (!Flush() || !ReadAvailable() || !Consume()) {
    Close();
    return;
  }
  ReadDatagrams();
  if (!Flush()) Close();
}

void VrpnTrackerRemote::RegisterChangeHandler(void* userData, VrpnTrackerHandler handler, int32_t sensor) {
  handlers_.push_back({userData, handler, sensor});
}

void VrpnTrackerRemote::OnMessage(const std::string& type, const uint8_t* payload, size_t size) {
  // Two words and seven doubles make 64 bytes. A shorter payload is dropped without closing the
  // connection, and extra bytes are ignored.
  if (type != kVrpnTrackerPositionType || size < 8 + 7 * 8) return;
  VrpnTrackerChange change;
  change.sensor = static_cast<int32_t>(ReadVrpnUint32(payload));
  for (int i = 0; i < 3; ++i) change.position[i] = ReadVrpnDouble(payload + 8 + 8 * i);
  // The rotation starts after the 8 leading bytes and three position doubles, 8 + 24 = 32.
  for (int i = 0; i < 4; ++i) change.rotation[i] = ReadVrpnDouble(payload + 32 + 8 * i);
  for (const Entry& entry : handlers_) {
    // Any negative sensor number in the registration matches every sensor.
    if (entry.sensor < 0 || entry.sensor == change.sensor) entry.handler(entry.userData, change);
  }
}

void VrpnButtonRemote::RegisterChangeHandler(void* userData, VrpnButtonHandler handler) {
  handlers_.emplace_back(userData, handler);
}

void VrpnButtonRemote::OnMessage(const std::string& type, const uint8_t* payload, size_t size) {
  if (type != kVrpnButtonChangeType || size < 8) return;
  const VrpnButtonChange change{static_cast<int32_t>(ReadVrpnUint32(payload)),
                                static_cast<int32_t>(ReadVrpnUint32(payload + 4))};
  for (const auto& [userData, handler] : handlers_) handler(userData, change);
}

void VrpnAnalogRemote::RegisterChangeHandler(void* userData, VrpnAnalogHandler handler) {
  handlers_.emplace_back(userData, handler);
}

void VrpnAnalogRemote::OnMessage(const std::string& type, const uint8_t* payload, size_t size) {
  if (type != kVrpnAnalogChannelType || size < 8) return;
  VrpnAnalogChange change;
  const double count = ReadVrpnDouble(payload);
  // Whole doubles behind the count: a 24-byte payload holds 2, whatever the count claims.
  const size_t present = (size - 8) / 8;
  // A count beyond the payload or the channel limit is cut to what both hold.
  size_t channels = count > 0.0 && count < static_cast<double>(kVrpnMaxAnalogChannels) ? static_cast<size_t>(count)
                                                                                        : (count > 0.0 ? kVrpnMaxAnalogChannels : 0);
  if (channels > present) channels = present;
  change.channelCount = static_cast<int32_t>(channels);
  // Entries from channelCount on are left unset, so handlers must not read past it.
  for (size_t i = 0; i < channels; ++i) change.channels[i] = ReadVrpnDouble(payload + 8 + 8 * i);
  for (const auto& [userData, handler] : handlers_) handler(userData, change);
}
