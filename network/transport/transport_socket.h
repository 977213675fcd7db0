// The transport's socket layer: a non-blocking UDP socket object, the bound dual-stack socket of a
// host, numeric address conversion both ways, the broadcast addresses of the machine's interfaces
// and the text of socket errors. Failures are logged and answered with -1 or a default; nothing
// here retries.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// The address families callers name. 23 is the family number the transport's callers use for IPv6;
// it is turned into the system's AF_INET6 here and nowhere else.
constexpr int32_t kTransportFamilyIpv4 = 2;
constexpr int32_t kTransportFamilyIpv6 = 23;
constexpr uint32_t kSocketAddressBytes = 128;

// Closes the handle it holds when destroyed.
class SocketHandle {
 public:
  explicit SocketHandle(int value = -1) : handle(value) {}
  ~SocketHandle();
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  int handle;
};

struct SocketTarget {
  uint32_t flags = 0;
  const void* address = nullptr;
  uint32_t addressLength = 0;
};

// One datagram of a batch read: the buffer and its length in, the datagram's length and source out.
struct DatagramSlot {
  void* buffer = nullptr;
  uint32_t capacity = 0;
  void* address = nullptr;
  uint32_t addressLength = 0;  // in: the address buffer's size; out: the source's length
  uint32_t length = 0;
};
// The most datagrams one batch read takes.
constexpr uint32_t kMaxDatagramBatch = 16;

class UdpSocket : public SocketHandle {
 public:
  // A new IPv4 datagram socket of its own (family 2).
  UdpSocket();
  // Takes a handle (owned when not -1) and makes it non-blocking.
  explicit UdpSocket(int socketHandle);
  // A handle the object does not own stays open.
  ~UdpSocket();

  int32_t Send(const void* data, uint32_t length, const SocketTarget* target);
  int32_t SendTo(const void* data, uint32_t length, const void* address, uint32_t addressLength);
  // addressLength is in/out.
  int32_t ReceiveFrom(void* buffer, uint32_t length, void* address, uint32_t* addressLength);
  // Up to count datagrams in one call, each into its entry; the number read (0 when none waits), or
  // -1 on another failure. Fewer than count means the socket had no more at that moment.
  int32_t ReceiveBatch(struct DatagramSlot* slots, uint32_t count);

  uint32_t flags = 0;
  uint8_t ownsHandle = 0;
  SocketTarget sendTarget;
  SocketTarget receiveSource;
  int32_t addressFamily = 0;  // 2 or 23
};

// The calling thread's socket error (errno); 0 after a successful send or receive.
int32_t GetSocketError();
bool EnableSocketBroadcast(int socketHandle);
// The bound port in host order; 65535 on failure.
uint16_t GetSocketPort(int socketHandle);
// True when result failed with an error other than ignoredError; the failure is reported when a
// context text is given.
bool CheckSocketResult(int64_t result, const char* context, int32_t ignoredError, int32_t contextObject);
// A non-blocking socket bound on host (null: every address) and port; IPv6 preferred, with IPv6-only
// off so IPv4 peers reach it too. family receives 2 or 23. -1 on failure.
int CreateBoundSocket(const char* host, uint16_t port, int32_t* family);
// A numeric host text and port into a socket address of family 2 or 23; an IPv4 text asked as family
// 23 gives the IPv4-mapped IPv6 address. The address length, or -1.
int32_t ResolveNumericAddress(const char* host, uint16_t port, void* buffer, uint32_t bufferSize, int32_t family);
// "host:port", or the default text when the address cannot be converted.
constexpr char kUnknownAddressText[] = "unknown";
CoreString AddressToText(const void* address, uint32_t length);
// The numeric host into host (a null-terminated text) and the port; port -1 on failure.
void GetAddressNameAndPort(const void* address, uint32_t length, char* host, uint32_t hostSize, int32_t* port);

// One IPv4 interface as the broadcast search sees it; addresses as stored in network order.
constexpr uint32_t kInterfaceUp = 1;
constexpr uint32_t kInterfaceBroadcast = 2;
constexpr uint32_t kInterfaceLoopback = 4;
struct TransportInterfaceEntry {
  uint32_t flags;
  uint32_t address;
  uint32_t netmask;
  uint32_t broadcastAddress;  // 0: address | ~netmask
};
// Fills at most capacity entries and returns the count, or -1.
using TransportInterfaceTable = int32_t (*)(TransportInterfaceEntry* entries, int32_t capacity);
// Null restores the machine's table (getifaddrs).
void SetTransportInterfaceTable(TransportInterfaceTable table);
// The distinct broadcast addresses of interfaces that are up, broadcast-capable and not loopback, in
// ascending order of their stored 32-bit values; the count, or -1.
int32_t GetBroadcastAddresses(uint32_t* output, int32_t capacity);

// The system's text of an error code, in a buffer of the calling thread that the next call overwrites.
const char* FormatSocketError(int32_t code);
