/*
 * Claims a name by binding an abstract Unix stream socket; a process that finds the name taken
 * connects to its holder instead. After Open, socket_ is either the listener or that client
 * connection and listening_ tells which, so Ask and ServeRequests each return at once on the other
 * side. The listener and its accepted clients share one epoll set, which gives a waiting loop a
 * single descriptor, while ServeRequests accepts, reads and answers without blocking. Live clients
 * fill the front of a fixed table.
 */
#include "platform/instance/instance_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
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
  // The length must stop at the last name byte: zero bytes count in an abstract name, so passing
  // the whole structure would bind a different name.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool WaitFor(int socket, short events, int milliseconds) {
  pollfd entry = {socket, events, 0};
  for (;;) {
    int ready = poll(&entry, 1, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    // Only the requested event counts, so a timeout or a bare error condition reads as false.
    return ready > 0 && (entry.revents & events) != 0;
  }
}

bool IsPeerOfThisUser(int socket) {
  ucred peer = {};
  socklen_t size = sizeof peer;
  // If the credentials cannot be read, the peer counts as a stranger.
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return peer.uid == geteuid();
}

}  // namespace

// Clients go first because DropClient still uses events_; taking the last one each time moves no
// other entry.
InstanceChannel::~InstanceChannel() {
  while (clientCount_ > 0) DropClient(clientCount_ - 1);
  if (events_ >= 0) close(events_);
  if (socket_ >= 0) close(socket_);
}

InstanceChannel::OpenResult InstanceChannel::Open(const char* name) {
  // A repeated call keeps the first result and ignores the name. After a failed connect socket_ is
  // still -1, so a later call tries again.
  if (socket_ >= 0) return listening_ ? kFirstInstance : kOtherInstanceExists;
  sockaddr_un address;
  socklen_t length = AbstractAddress(name, address);
  int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server < 0) return kFailed;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(server, 8) == 0) {
    socket_ = server;
    listening_ = true;
    events_ = epoll_create1(EPOLL_CLOEXEC);
    if (events_ >= 0) {
      epoll_event event = {};
      event.events = EPOLLIN;
      event.data.fd = server;
      if (epoll_ctl(events_, EPOLL_CTL_ADD, server, &event) != 0) {
        close(events_);
        events_ = -1;
      }
    }
    return kFirstInstance;
  }
  // Read errno before close, which may overwrite it.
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
  // MSG_NOSIGNAL turns a vanished first instance into a failed send instead of a SIGPIPE that
  // would end the process.
  if (send(socket_, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) return false;
  if (!WaitFor(socket_, POLLIN, timeoutMilliseconds)) return false;
  ssize_t got = recv(socket_, &answer, sizeof answer, MSG_WAITALL);
  return got == static_cast<ssize_t>(sizeof answer);
}

int InstanceChannel::GetListeningDescriptor() const {
  if (!listening_) return -1;
  // Without the event set only new connections wake a waiting loop; clients are still served on
  // the passes that run anyway.
  return events_ >= 0 ? events_ : socket_;
}

bool InstanceChannel::AcceptClient() {
  int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return false;  // nothing waiting (or an error): done for this pass
  if (!IsPeerOfThisUser(client) || clientCount_ == kMaxClients) {
    // Another user's process may not drive this one; a full table keeps the clients it has.
    if (clientCount_ < kMaxClients) ++refusedPeers_;
    close(client);
    // True even for a refusal, so the pass goes on to the next waiting connection; the refusal
    // still uses up one of its accepts.
    return true;
  }
  if (events_ >= 0) {
    epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = client;
    epoll_ctl(events_, EPOLL_CTL_ADD, client, &event);
  }
  clients_[clientCount_++] = Client{client, {}, 0};
  return true;
}

void InstanceChannel::DropClient(size_t index) {
  if (events_ >= 0) epoll_ctl(events_, EPOLL_CTL_DEL, clients_[index].socket, nullptr);
  close(clients_[index].socket);
  // The last client moves into the gap, so order is not kept and a loop going upwards must look at
  // the same index again.
  clients_[index] = clients_[--clientCount_];
}

int InstanceChannel::ServeRequests(Answerer answerFor, void* userData) {
  if (socket_ < 0 || !listening_) return 0;
  for (int i = 0; i < kAcceptsPerPass && AcceptClient(); ++i) {
  }
  int answered = 0;
  for (size_t i = 0; i < clientCount_;) {
    Client& client = clients_[i];
    // Reads at most the rest of one request. Later requests stay in the kernel's buffer, where
    // they keep the descriptor readable and wake the next wait.
    const ssize_t got = recv(client.socket, client.request + client.filled, sizeof client.request - client.filled,
                             MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      DropClient(i);  // the client hung up
      continue;
    }
    if (got > 0) client.filled += static_cast<size_t>(got);
    if (client.filled == sizeof client.request) {
      uint32_t request;
      std::memcpy(&request, client.request, sizeof request);
      client.filled = 0;
      const uint32_t answer = answerFor(request, userData);
      ++answered;
      // A client that does not read its answers loses them rather than stall the loop.
      if (send(client.socket, &answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
          errno != EWOULDBLOCK) {
        DropClient(i);
        continue;
      }
    }
    ++i;
  }
  return answered;
}
