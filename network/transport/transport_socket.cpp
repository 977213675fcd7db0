/*
 * Wraps the platform's UDP socket calls: opening, adopting, binding, sending, receiving, and
 * converting addresses to and from text. Sockets opened or adopted here are made non-blocking, so
 * callers poll and must expect EAGAIN. Errors travel through errno: a failed send or receive
 * returns -1 and leaves it set, and GetSocketError or CheckSocketResult must read it on the same
 * thread before another call changes it. Broadcast addresses come from a replaceable interface
 * table.
 */
#include "network/transport/transport_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

int32_t MachineInterfaceTable(TransportInterfaceEntry* entries, int32_t capacity) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    LogFormatted("Transport: the interface list is not available: %s\n", FormatSocketError(errno));
    return -1;
  }
  int32_t count = 0;
  for (ifaddrs* entry = list; entry != nullptr && count < capacity; entry = entry->ifa_next) {
    // An interface can have no address at all, and one with several IPv4 addresses appears once
    // for each. Addresses are stored in network byte order.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    TransportInterfaceEntry& out = entries[count++];
    out.flags = ((entry->ifa_flags & IFF_UP) != 0 ? kInterfaceUp : 0) |
                ((entry->ifa_flags & IFF_BROADCAST) != 0 ? kInterfaceBroadcast : 0) |
                ((entry->ifa_flags & IFF_LOOPBACK) != 0 ? kInterfaceLoopback : 0);
    out.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    out.netmask = entry->ifa_netmask != nullptr
                      ? reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr
                      : 0xFFFFFFFFu;
    // Linux shares this field with the peer address of point-to-point links, so it means a
    // broadcast address only when the flag is set.
    out.broadcastAddress = (entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr
                               ? reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr
                               : 0;
  }
  freeifaddrs(list);
  return count;
}

TransportInterfaceTable gInterfaceTable = MachineInterfaceTable;

int NativeFamily(int32_t family) {
  if (family == kTransportFamilyIpv4) return AF_INET;
  if (family == kTransportFamilyIpv6) return AF_INET6;
  return -1;
}

// A socket for one address entry, IPv6-only switched off on IPv6; -1 on failure.
int OpenEntrySocket(const addrinfo* entry) {
  int handle = socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, entry->ai_protocol);
  if (handle < 0) {
    LogFormatted("Transport: socket creation failed: %s\n", FormatSocketError(errno));
    return -1;
  }
  if (entry->ai_family == AF_INET6) {
    int off = 0;
    // The option must be set before bind. With it off, IPv4 peers reach the socket under mapped
    // addresses that start with ::ffff:.
    if (setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0) {
      LogFormatted("Transport: the IPv6 socket cannot serve IPv4: %s\n", FormatSocketError(errno));
      close(handle);
      return -1;
    }
  }
  return handle;
}

}  // namespace

SocketHandle::~SocketHandle() {
  if (handle >= 0) close(handle);
}

UdpSocket::UdpSocket() : SocketHandle(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP)) {
  CheckSocketResult(handle, "Transport: creating a UDP socket", 0, 0);
  ownsHandle = 1;
  addressFamily = kTransportFamilyIpv4;
}

// Takes over any descriptor except -1: it is closed here on failure and by the destructor
// otherwise, so the caller must not close it.
UdpSocket::UdpSocket(int socketHandle) : SocketHandle(socketHandle) {
  ownsHandle = socketHandle != -1 ? 1 : 0;
  if (socketHandle == -1) return;
  const int current = fcntl(socketHandle, F_GETFL, 0);
  if (current < 0 || fcntl(socketHandle, F_SETFL, current | O_NONBLOCK) != 0) {
    ENGINE_ERROR("Transport: the socket cannot be made non-blocking: %s", FormatSocketError(errno));
    if (ownsHandle != 0) close(handle);
    // The number may soon belong to another descriptor, so it is dropped to keep the destructor
    // from closing it again.
    handle = -1;
    ownsHandle = 0;
    LogFormatted("Transport: the socket object holds no socket\n");
  }
}

UdpSocket::~UdpSocket() {
  // This runs before ~SocketHandle, which closes any handle of 0 or more; -1 hides a socket that
  // is not owned.
  if (ownsHandle == 0) handle = -1;
}

int32_t UdpSocket::Send(const void* data, uint32_t length, const SocketTarget* target) {
  ssize_t result;
  if (target != nullptr) {
    result = sendto(handle, data, length, static_cast<int>(flags | target->flags | MSG_NOSIGNAL),
                    static_cast<const sockaddr*>(target->address), target->addressLength);
  } else {
    result = send(handle, data, length, static_cast<int>(flags | MSG_NOSIGNAL));
  }
  if (result >= 0) errno = 0;
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

int32_t UdpSocket::SendTo(const void* data, uint32_t length, const void* address, uint32_t addressLength) {
  // The address pointer goes into a member that each call overwrites, so two threads must not use
  // SendTo on one object at once.
  sendTarget.address = address;
  sendTarget.addressLength = addressLength;
  return Send(data, length, &sendTarget);
}

int32_t UdpSocket::ReceiveFrom(void* buffer, uint32_t length, void* address, uint32_t* addressLength) {
  // addressLength carries the buffer's capacity in and the address's length out; a failed receive
  // leaves it as it was.
  socklen_t size = addressLength != nullptr ? *addressLength : 0;
  ssize_t result = recvfrom(handle, buffer, length, static_cast<int>(flags | receiveSource.flags),
                            static_cast<sockaddr*>(address), address != nullptr ? &size : nullptr);
  if (result >= 0) {
    errno = 0;
    if (addressLength != nullptr) *addressLength = size;
  }
  return result < 0 ? -1 : static_cast<int32_t>(result);
}

// Fetches waiting datagrams with one system call. Slots past the returned count keep their old
// contents, and a larger request is cut to kMaxDatagramBatch.
int32_t UdpSocket::ReceiveBatch(DatagramSlot* slots, uint32_t count) {
  if (count > kMaxDatagramBatch) count = kMaxDatagramBatch;
  mmsghdr messages[kMaxDatagramBatch];
  iovec segments[kMaxDatagramBatch];
  for (uint32_t i = 0; i < count; ++i) {
    segments[i] = {slots[i].buffer, slots[i].capacity};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = slots[i].address;
    messages[i].msg_hdr.msg_namelen = slots[i].address != nullptr ? slots[i].addressLength : 0;
    messages[i].msg_hdr.msg_iov = &segments[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int result = recvmmsg(handle, messages, count, static_cast<int>(flags | receiveSource.flags | MSG_DONTWAIT),
                              nullptr);
  // An empty queue is a normal result of 0, while other errors give -1 with errno kept.
  if (result < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  errno = 0;
  for (int i = 0; i < result; ++i) {
    slots[i].length = messages[i].msg_len;
    // The same field was the capacity on entry, so it must be set again before reuse: after a
    // 16-byte IPv4 address the slot would offer only 16 bytes for the next one.
    slots[i].addressLength = messages[i].msg_hdr.msg_namelen;
  }
  return result;
}

int32_t GetSocketError() { return errno; }

bool EnableSocketBroadcast(int socketHandle) {
  int on = 1;
  return setsockopt(socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}

// After a bind to port 0 this yields the number the system picked, in host byte order; 65535
// stands for failure.
uint16_t GetSocketPort(int socketHandle) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getsockname(socketHandle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 65535;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return 65535;
}

bool CheckSocketResult(int64_t result, const char* context, int32_t ignoredError, int32_t contextObject) {
  if (result >= 0) {
    errno = 0;
    return false;
  }
  // errno is saved first, because formatting and reporting can change it.
  const int32_t error = errno;
  if (error == ignoredError || (ignoredError == EAGAIN && error == EWOULDBLOCK)) return false;
  if (context == nullptr) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, contextObject, "%s: %s (%d)", context, FormatSocketError(error),
                  error);
  return true;
}

// Returns a descriptor the caller owns, or -1. A null or empty host resolves to the wildcard
// address through AI_PASSIVE.
int CreateBoundSocket(const char* host, uint16_t port, int32_t* family) {
  char portText[8];
  std::snprintf(portText, sizeof(portText), "%u", static_cast<unsigned>(port));
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  const int resolved = getaddrinfo(host != nullptr && host[0] != 0 ? host : nullptr, portText, &hints, &list);
  if (resolved != 0) {
    LogFormatted("Transport: cannot resolve %s port %u: %s\n", host != nullptr ? host : "", static_cast<unsigned>(port),
                 gai_strerror(resolved));
    return -1;
  }
  int handle = -1;
  const addrinfo* chosen = nullptr;
  // IPv6 goes first since its socket also serves IPv4. The second loop opens a socket only when
  // this one could not, for example on a machine with IPv6 disabled.
  for (const addrinfo* entry = list; entry != nullptr && handle < 0; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET6) continue;
    handle = OpenEntrySocket(entry);
    if (handle >= 0) chosen = entry;
  }
  for (const addrinfo* entry = list; entry != nullptr && handle < 0; entry = entry->ai_next) {
    handle = OpenEntrySocket(entry);
    if (handle >= 0) chosen = entry;
  }
  if (handle < 0) {
    LogFormatted("Transport: no socket could be made for %s port %u\n", host != nullptr ? host : "",
                 static_cast<unsigned>(port));
    freeaddrinfo(list);
    return -1;
  }
  if (bind(handle, chosen->ai_addr, chosen->ai_addrlen) != 0) {
    LogFormatted("Transport: cannot bind %s port %u: %s\n", host != nullptr ? host : "", static_cast<unsigned>(port),
                 FormatSocketError(errno));
    close(handle);
    freeaddrinfo(list);
    return -1;
  }
  if (family != nullptr) *family = chosen->ai_family == AF_INET6 ? kTransportFamilyIpv6 : kTransportFamilyIpv4;
  freeaddrinfo(list);
  return handle;
}

int32_t ResolveNumericAddress(const char* host, uint16_t port, void* buffer, uint32_t bufferSize, int32_t family) {
  if (host == nullptr) return -1;
  const int native = NativeFamily(family);
  if (native < 0) {
    LogFormatted("Transport: address %s port %u has an unknown family %d\n", host, static_cast<unsigned>(port), family);
    return -1;
  }
  char portText[8];
  std::snprintf(portText, sizeof(portText), "%u", static_cast<unsigned>(port));
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_family = native;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  int resolved = getaddrinfo(host, portText, &hints, &list);
  // An IPv4 text fails under the IPv6 family and is retried in mapped form. The prefix takes 7
  // characters, so a host of up to 56 fits with the final null; a longer one keeps the first
  // error.
  if (resolved != 0 && native == AF_INET6) {
    char mapped[64];
    const int written = std::snprintf(mapped, sizeof(mapped), "::ffff:%s", host);
    if (written > 0 && written < static_cast<int>(sizeof(mapped))) resolved = getaddrinfo(mapped, portText, &hints, &list);
  }
  if (resolved != 0) {
    LogFormatted("Transport: %s is not a numeric address: %s\n", host, gai_strerror(resolved));
    return -1;
  }
  int32_t length = -1;
  if (list->ai_addrlen <= bufferSize) {
    // The whole buffer is cleared, so the bytes after a shorter address are fixed: a 16-byte IPv4
    // address in a 28-byte buffer leaves 12 zeros.
    std::memset(buffer, 0, bufferSize);
    std::memcpy(buffer, list->ai_addr, list->ai_addrlen);
    length = static_cast<int32_t>(list->ai_addrlen);
  } else {
    LogFormatted("Transport: the address of %s does not fit %u bytes\n", host, bufferSize);
  }
  freeaddrinfo(list);
  return length;
}

// Both flags ask for numbers, so no reverse lookup happens. Failure gives an empty host and port
// -1, which AddressToText tests; port must not be null.
void GetAddressNameAndPort(const void* address, uint32_t length, char* host, uint32_t hostSize, int32_t* port) {
  char service[16];
  const int result = getnameinfo(static_cast<const sockaddr*>(address), length, host, hostSize, service,
                                 sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV);
  if (address == nullptr || result != 0) {
    LogFormatted("Transport: an address could not be converted to text\n");
    if (host != nullptr && hostSize > 0) host[0] = 0;
    *port = -1;
    return;
  }
  *port = std::atoi(service);
}

CoreString AddressToText(const void* address, uint32_t length) {
  char host[NI_MAXHOST];
  int32_t port = -1;
  GetAddressNameAndPort(address, length, host, sizeof(host), &port);
  if (port < 0) return CoreString(kUnknownAddressText);
  char text[NI_MAXHOST + 16];
  std::snprintf(text, sizeof(text), "%s:%d", host, port);
  return CoreString(text);
}

// Tests replace the interface table here; `game` reads the machine's (getifaddrs).
void SetTransportInterfaceTable(TransportInterfaceTable table) {
  // Null brings the machine's table back, so gInterfaceTable can be called without a check. A
  // replacement must not return more than the capacity it is given, since GetBroadcastAddresses
  // uses the count as its limit over a 256-entry array.
  gInterfaceTable = table != nullptr ? table : MachineInterfaceTable;
}

int32_t GetBroadcastAddresses(uint32_t* output, int32_t capacity) {
  if (capacity <= 0) return 0;
  constexpr int32_t kMaxInterfaces = 256;
  TransportInterfaceEntry entries[kMaxInterfaces];
  const int32_t count = gInterfaceTable(entries, std::min(capacity, kMaxInterfaces));
  if (count < 0) return -1;
  uint32_t found[kMaxInterfaces];
  int32_t foundCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TransportInterfaceEntry& entry = entries[i];
    if ((entry.flags & kInterfaceUp) == 0 || (entry.flags & kInterfaceLoopback) != 0 ||
        (entry.flags & kInterfaceBroadcast) == 0) {
      continue;
    }
    found[foundCount++] = entry.broadcastAddress != 0 ? entry.broadcastAddress : (entry.address | ~entry.netmask);
  }
  // std::unique drops only neighbouring repeats, so sorting comes first; two interfaces on one
  // subnet then give one address. The order is that of the raw network-order values.
  std::sort(found, found + foundCount);
  const int32_t unique = static_cast<int32_t>(std::unique(found, found + foundCount) - found);
  const int32_t written = std::min(unique, capacity);
  std::memcpy(output, found, sizeof(uint32_t) * static_cast<size_t>(written));
  return written;
}

// The text lives in one buffer per thread and lasts until that thread's next call, so two results
// cannot be used in one message.
const char* FormatSocketError(int32_t code) {
  static thread_local char buffer[1024];
  // The GNU form returns either the buffer or a static text.
  const char* text = strerror_r(code, buffer, sizeof(buffer));
  if (text != buffer) {
    std::snprintf(buffer, sizeof(buffer), "%s", text);
  }
  return buffer;
}
