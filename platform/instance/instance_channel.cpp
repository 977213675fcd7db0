#include "platform/instance/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// An abstract address: a leading zero byte, then the name (cut to what the address holds).
socklen_t AbstractAddress(const char* name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  size_t length = std::strlen(name);
  if (length > sizeof address.sun_path - 1) length = sizeof address.sun_path - 1;
  std::memcpy(address.sun_path + 1, name, length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool WaitFor(int socket, short events, int milliseconds) {
  pollfd entry = {socket, events, 0};
  for (;;) {
    int ready = poll(&entry, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (entry.revents & events) != 0;
  }
}

}  // namespace

InstanceChannel::~InstanceChannel() {
  if (socket_ >= 0) close(socket_);
}

InstanceChannel::OpenResult InstanceChannel::Open(const char* name) {
  if (socket_ >= 0) return listening_ ? kFirstInstance : kOtherInstanceExists;
  sockaddr_un address;
  socklen_t length = AbstractAddress(name, address);
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server < 0) return kFailed;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(server, 8) == 0) {
    socket_ = server;
    listening_ = true;
    return kFirstInstance;
  }
  bool taken = errno == EADDRINUSE;
  close(server);
  if (!taken) return kFailed;
  int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return kFailed;
  if (connect(client, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    close(client);
    return kOtherInstanceExists;  // the name is held, but nobody answers: no usable other instance
  }
  socket_ = client;
  return kOtherInstanceExists;
}

bool InstanceChannel::Ask(uint32_t request, uint32_t& answer, int timeoutMilliseconds) {
  if (socket_ < 0 || listening_) return false;
  if (send(socket_, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return false;
  if (!WaitFor(socket_, POLLIN, timeoutMilliseconds)) return false;
  ssize_t got = recv(socket_, &answer, sizeof answer, MSG_WAITALL);
  return got == static_cast<ssize_t>(sizeof answer);
}

int InstanceChannel::ServeRequests(Answerer answerFor, void* userData) {
  if (socket_ < 0 || !listening_) return 0;
  int answered = 0;
  for (;;) {
    int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;  // nothing waiting (or an error): done for this pass
    // A client speaks right after connecting; one that does not within a moment is dropped.
    uint32_t request;
    while (WaitFor(client, POLLIN, 100) &&
           recv(client, &request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request)) {
      uint32_t answer = answerFor(request, userData);
      send(client, &answer, sizeof answer, MSG_NOSIGNAL);
      ++answered;
    }
    close(client);
  }
  return answered;
}
