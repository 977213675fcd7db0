/*
 * Turns a host and port into a connected TCP socket, and moves bytes over sockets with loops that
 * hide interrupted calls and partial transfers. A connect first tries the host as a dotted
 * address; a name goes to a detached thread while the layer's lock is held, and its answer is
 * polled for. The connection itself then runs non-blocking under a time-out of its own.
 * StartSocketLayer must come before a connect by name, since it makes that lock. The time-out and
 * the resolver are process-wide atomics.
 */
#include "audio/engine/platform/audio_sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"
#include "foundation/threads/mutex.h"

namespace {

std::atomic<uint32_t> gConnectTimeoutMs{kDefaultAudioConnectTimeoutMs};
std::atomic<AudioHostResolver> gResolver{nullptr};
// The layer's state, changed by start and stop under their own lock; callers do not stop the layer
// while they still use it.
Mutex gStartLock;
int gStartedCount = 0;
AudioLock* gLayerLock = nullptr;

constexpr uint32_t kLookupPollMs = 10;

bool SystemResolver(const char* host, uint32_t* address) {
  addrinfo hints{};
  // Asking for one family and one socket type keeps the answer to IPv4 stream entries; the first
  // usable one wins, in network byte order.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    *address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

// One lookup, shared by the connect that asked and the thread that answers; the last of the two to
// let go frees it, so an answer after the connect gave up writes only into memory of its own.
struct LookupRequest {
  std::atomic<int32_t> holders{2};
  std::atomic<int32_t> state{0};  // 0 running, 1 found, 2 failed
  uint32_t address = 0;
  AudioHostResolver resolver = nullptr;
  char* host = nullptr;
};

void LetGo(LookupRequest* request) {
  // fetch_sub gives the value before: 2 for the first to let go, 1 for the last, which frees.
  // Acquire-release ordering makes the other holder's writes finished before the delete.
  if (request->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  delete[] request->host;
  delete request;
}

void* RunLookup(void* argument) {
  LookupRequest* request = static_cast<LookupRequest*>(argument);
  uint32_t address = 0;
  const bool found = request->resolver(request->host, &address);
  request->address = address;
  // The address is written first, then published by this release store; the acquire load in
  // LookUpHost that sees 1 also sees the address.
  request->state.store(found ? 1 : 2, std::memory_order_release);
  LetGo(request);
  return nullptr;
}

// The lookup on its own thread, waited for in polls of 10 ms up to the time-out. A lookup that fails
// answers at once; both failures are 52.
int32_t LookUpHost(const char* host, uint32_t* address) {
  LookupRequest* request = new (std::nothrow) LookupRequest;
  if (request == nullptr) return kAudioOutOfMemory;
  const size_t length = std::strlen(host);
  request->host = new (std::nothrow) char[length + 1];
  if (request->host == nullptr) {
    delete request;
    return kAudioOutOfMemory;
  }
  // The thread may outlive the caller's string, so it gets a copy, terminator included.
  std::memcpy(request->host, host, length + 1);
  AudioHostResolver resolver = gResolver.load(std::memory_order_acquire);
  request->resolver = resolver != nullptr ? resolver : SystemResolver;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, RunLookup, request) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    // No thread took the second hold, so the count is set to 1 and LetGo frees the request here.
    request->holders.store(1, std::memory_order_relaxed);
    LetGo(request);
    return kAudioHostLookupTimeOut;
  }
  const uint32_t timeout = gConnectTimeoutMs.load(std::memory_order_relaxed);
  uint32_t waited = 0;
  uint32_t before = 0;
  GetAudioClockMs(&before);
  int32_t state = request->state.load(std::memory_order_acquire);
  while (state == 0 && waited < timeout) {
    AudioSleep(kLookupPollMs);
    uint32_t now = 0;
    GetAudioClockMs(&now);
    // Unsigned subtraction stays right when the millisecond count wraps: from 0xFFFFFFFB to 5 is
    // 10. A time-out of 0 skips the loop and takes just an answer that is already there.
    waited += now - before;
    before = now;
    state = request->state.load(std::memory_order_acquire);
  }
  // The address must be read before LetGo, which may free the request.
  if (state == 1) *address = request->address;
  LetGo(request);
  return state == 1 ? kAudioOk : kAudioHostLookupTimeOut;
}

bool SetBlocking(int fd, bool blocking) {
  // The flags are read first so that the others on the descriptor stay as they are when O_NONBLOCK
  // changes.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits for the connect to finish; poll has no limit on descriptor numbers.
bool WaitConnected(int fd, uint32_t timeoutMs) {
  pollfd entry{fd, POLLOUT, 0};
  int ready;
  do {
    // poll takes an int and reads a negative one as no limit, so larger values are capped at
    // INT32_MAX. An answer of 0 means the time passed.
    ready = ::poll(&entry, 1, timeoutMs > INT32_MAX ? INT32_MAX : static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  // A refused or unreachable peer also makes the socket writable: its error says which.
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

void SetAudioConnectTimeoutMs(uint32_t milliseconds) { gConnectTimeoutMs.store(milliseconds, std::memory_order_relaxed); }
uint32_t GetAudioConnectTimeoutMs() { return gConnectTimeoutMs.load(std::memory_order_relaxed); }
// Tests replace the name lookup here; `game` uses the system's resolver.
void SetAudioHostResolver(AudioHostResolver resolver) { gResolver.store(resolver, std::memory_order_release); }

int32_t StartSocketLayer() {
  MutexLock hold(gStartLock);
  if (gStartedCount != 0) return kAudioOk;
  const int32_t result = AudioLock::Create(&gLayerLock, false);
  if (result != kAudioOk) {
    // With the count still 0, a later start tries again.
    gLayerLock = nullptr;
    return result;
  }
  gStartedCount = 1;
  return kAudioOk;
}

int32_t StopSocketLayer() {
  MutexLock hold(gStartLock);
  if (gStartedCount <= 0) return kAudioOk;
  if (--gStartedCount == 0) {
    AudioLock::Destroy(gLayerLock, false);
    gLayerLock = nullptr;
  }
  return kAudioOk;
}

bool IsSocketLayerStarted() {
  MutexLock hold(gStartLock);
  return gStartedCount != 0;
}

int32_t AudioSocketConnect(const char* host, uint32_t port, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = -1;
  if (host == nullptr || port > 65535) return kAudioInvalidArgument;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kAudioOutOfMemory;
  *out = fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    // Lookups are one at a time.
    int32_t result = AudioLock::Enter(gLayerLock);
    if (result != kAudioOk) {
      ::close(fd);
      *out = -1;
      return result;
    }
    uint32_t found = 0;
    result = LookUpHost(host, &found);
    AudioLock::Leave(gLayerLock);
    if (result != kAudioOk) return result;
    // Already in network order, so no htonl as for the listening address.
    address.sin_addr.s_addr = found;
  }
  const uint32_t timeout = gConnectTimeoutMs.load(std::memory_order_relaxed);
  // A non-blocking connect returns at once with EINPROGRESS, which lets poll apply the time-out.
  // That time starts afresh after a lookup: at 4000 ms for both, a connect by name can take about
  // 8 s once it holds the lock.
  bool connected = SetBlocking(fd, false);
  if (connected && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    connected = errno == EINPROGRESS && WaitConnected(fd, timeout);
  }
  // Callers get a blocking socket, so failing to switch back counts as a failed connect.
  if (!connected || !SetBlocking(fd, true)) {
    ::close(fd);
    *out = -1;
    return kAudioConnectionFailed;
  }
  return kAudioOk;
}

int32_t AudioSocketListen(uint16_t port, bool anyInterface, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kAudioOutOfMemory;
  // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(anyInterface ? INADDR_ANY : INADDR_LOOPBACK);
  // The steps stop at the first failure. Port 0 lets the system choose a free port, which
  // AudioSocketPort then tells.
  if (!SetBlocking(fd, false) || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 3) != 0) {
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
  if (socket != -1) ::close(socket);
  return kAudioOk;
}

int32_t AudioSocketShutdown(int32_t socket) {
  if (socket < 0) return kAudioSocketError;
  // ENOTCONN means there is no connection left to end, so it counts as done.
  return ::shutdown(socket, SHUT_RDWR) == 0 || errno == ENOTCONN ? kAudioOk : kAudioSocketError;
}

int32_t AudioSocketAccept(int32_t listening, int32_t* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = -1;
  if (listening < 0) return kAudioSocketError;
  int fd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here.
    fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WouldBlock(errno) ? kAudioWouldBlock : kAudioSocketError;
  *out = fd;
  return kAudioOk;
}

int32_t AudioSocketSend(int32_t socket, const void* buffer, uint32_t length, uint32_t* moved) {
  if (moved == nullptr) return kAudioInvalidArgument;
  *moved = 0;
  if (socket < 0) return kAudioSocketError;
  if (buffer == nullptr && length != 0) return kAudioInvalidArgument;
  const char* data = static_cast<const char*>(buffer);
  while (*moved < length) {
    // MSG_NOSIGNAL makes a write to a closed peer an error instead of SIGPIPE. *moved grows after
    // each part: if 600 of 1000 bytes go out before a would-block, the caller gets 53 and 600 and
    // can go on from there.
    const ssize_t sent = ::send(socket, data + *moved, length - *moved, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return WouldBlock(errno) ? kAudioWouldBlock : kAudioSocketError;
    }
    *moved += static_cast<uint32_t>(sent);
  }
  return kAudioOk;
}

int32_t AudioSocketReceive(int32_t socket, void* buffer, uint32_t length, uint32_t* moved) {
  if (moved == nullptr) return kAudioInvalidArgument;
  *moved = 0;
  if (socket < 0) return kAudioSocketError;
  if (buffer == nullptr || length == 0) return kAudioInvalidArgument;
  char* data = static_cast<char*>(buffer);
  while (*moved < length) {
    const ssize_t got = ::recv(socket, data + *moved, length - *moved, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return WouldBlock(errno) ? kAudioWouldBlock : kAudioSocketError;
    }
    // 0 bytes for a non-zero request is the peer's orderly close; *moved keeps what came before
    // it.
    if (got == 0) return kAudioEndOfData;
    *moved += static_cast<uint32_t>(got);
  }
  return kAudioOk;
}

int32_t AudioSocketReadLine(int32_t socket, char* buffer, uint32_t size) {
  if (buffer == nullptr) return kAudioInvalidArgument;
  if (size != 0) buffer[0] = '\0';
  if (socket < 0) return kAudioSocketError;
  if (size == 0) return kAudioInvalidArgument;
  uint32_t stored = 0;
  for (;;) {
    char byte = 0;
    const ssize_t got = ::recv(socket, &byte, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && WouldBlock(errno)) {
      // The bytes so far have left the socket, and the next call writes from buffer[0] again, so a
      // caller that goes on must keep this part.
      buffer[stored < size ? stored : size - 1] = '\0';
      return kAudioWouldBlock;
    }
    if (got <= 0 || byte == '\n') break;
    if (byte == '\r') continue;
    buffer[stored++] = byte;
    if (stored == size) {
      buffer[size - 1] = '\0';
      return kAudioOk;
    }
  }
  // A full buffer returned above, so stored is below size and the terminator fits: with size 4,
  // the line "abc" and its LF end here with stored 3.
  buffer[stored] = '\0';
  return kAudioOk;
}
