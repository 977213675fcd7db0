#include "audio/engine/platform/audio_sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "audio/engine/core/audio_result.h"

int32_t AudioSocketsStartup() { return kAudioOk; }
int32_t AudioSocketsCleanup() { return kAudioOk; }

int32_t AudioSocketListen(uint16_t port, bool anyInterface, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kAudioSocketError;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK) != 0) {
    ::close(fd);
    return kAudioSocketError;
  }
  *out = fd;
  return kAudioOk;
}

uint16_t AudioSocketPort(int32_t socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (socket < 0 || ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int32_t AudioSocketClose(int32_t socket) {
  if (socket < 0) return kAudioInvalidArgument;
  return ::close(socket) == 0 ? kAudioOk : kAudioSocketError;
}

int32_t AudioSocketAccept(int32_t listening, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = -1;
  if (listening < 0) return kAudioInvalidArgument;
  const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kAudioWouldBlock : kAudioSocketError;
  *out = fd;
  return kAudioOk;
}

int32_t AudioSocketReceive(int32_t socket, void* buffer, uint32_t length, uint32_t* moved) {
  if (moved == nullptr) return kAudioInvalidArgument;
  *moved = 0;
  if (socket < 0 || (buffer == nullptr && length != 0)) return kAudioInvalidArgument;
  const ssize_t got = ::recv(socket, buffer, length, MSG_DONTWAIT);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kAudioWouldBlock : kAudioSocketError;
  if (got == 0 && length != 0) return kAudioSocketError;
  *moved = static_cast<uint32_t>(got);
  return kAudioOk;
}

int32_t AudioSocketSend(int32_t socket, const void* buffer, uint32_t length, uint32_t* moved) {
  if (moved == nullptr) return kAudioInvalidArgument;
  *moved = 0;
  if (socket < 0 || (buffer == nullptr && length != 0)) return kAudioInvalidArgument;
  const ssize_t sent = ::send(socket, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kAudioWouldBlock : kAudioSocketError;
  *moved = static_cast<uint32_t>(sent);
  return kAudioOk;
}
