/*
 * Turns host names into IPv4 addresses, finds this machine's own addresses and tells public from
 * private ones, and times ICMP echoes. ResolveHostAddress asks DNS through LookupHostByDns,
 * following aliases, and falls back to the system's name lookup; HasPublicIpv4Address filters the
 * list from GetLocalIpv4Addresses through IsPrivate. RunIcmpPing fills a reference-counted PingJob
 * whose state is read and written under its lock. The DNS server, address table and pinger are
 * atomics at file level whose zero or null value selects the system's own.
 */
#include "network/session/host_address.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "foundation/reporting/report.h"

namespace {

std::atomic<uint32_t> gDnsServer{0};
std::atomic<uint16_t> gDnsPort{0};
std::atomic<int32_t> gDnsQueries{0};
std::atomic<Ipv4TableSource> gTableSource{nullptr};
std::atomic<IcmpPinger> gPinger{nullptr};
std::atomic<int32_t> gLivePings{0};

// An address set aside for documentation: the default route leads to it and nobody owns it.
// Connecting a UDP socket only picks the route; it sends nothing.
constexpr const char* kOutsideAddress = "192.0.2.1";
constexpr const char* kDefaultLocalAddress = "0.0.0.0";

// Whole ranges: a network's first and last address are no more reachable from outside than the rest.
bool IsPrivate(uint32_t a) {
  struct Range {
    uint32_t network;
    uint32_t mask;
  };
  static constexpr Range kPrivate[] = {
      {0x00000000u, 0xFF000000u},  // 0/8, this network
      {0x0A000000u, 0xFF000000u},  // 10/8
      {0x64400000u, 0xFFC00000u},  // 100.64/10, shared by carrier address translation
      {0x7F000000u, 0xFF000000u},  // 127/8, loopback
      {0xA9FE0000u, 0xFFFF0000u},  // 169.254/16, link-local
      {0xAC100000u, 0xFFF00000u},  // 172.16/12
      {0xC0A80000u, 0xFFFF0000u},  // 192.168/16
  };
  for (const Range& range : kPrivate) {
    if ((a & range.mask) == range.network) return true;
  }
  return false;
}

bool IsPrivate6(const in6_addr& a) {
  static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
  static const in6_addr kUnspecified = IN6ADDR_ANY_INIT;
  if (std::memcmp(&a, &kLoopback, sizeof(a)) == 0 || std::memcmp(&a, &kUnspecified, sizeof(a)) == 0) return true;
  const uint8_t* b = a.s6_addr;
  // fc00::/7 unique local, fe80::/10 link-local; a mapped IPv4 address answers as that address.
  if ((b[0] & 0xFE) == 0xFC || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)) return true;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    return IsPrivate((uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15]);
  }
  return false;
}

int32_t SystemIpv4Table(char (*rows)[16], int32_t capacity) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    LogFormatted("Cannot read the address table: %s\n", std::strerror(errno));
    return 0;
  }
  int32_t count = 0;
  for (ifaddrs* i = list; i != nullptr && count < capacity; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, rows[count], 16);
    ++count;
  }
  freeifaddrs(list);
  return count;
}

// One A query of name; answers 1 with an address, 2 with a CNAME target, 0 on failure.
int QueryOnce(const char* name, char* out, size_t outSize) {
  // A resolver state of its own keeps the server change below out of the process-wide resolver and
  // lets threads query side by side.
  struct __res_state state;
  std::memset(&state, 0, sizeof(state));
  if (res_ninit(&state) != 0) {
    LogFormatted("DNS lookup of %s failed: the resolver did not start\n", name);
    return 0;
  }
  uint32_t server = gDnsServer.load();
  if (server != 0) {
    // One server, one try and a short wait in seconds replace what res_ninit read from the
    // system's settings.
    state.nscount = 1;
    state.nsaddr_list[0].sin_family = AF_INET;
    state.nsaddr_list[0].sin_addr.s_addr = server;
    state.nsaddr_list[0].sin_port = htons(gDnsPort.load());
    state.retry = 1;
    state.retrans = 2;
  }
  unsigned char answer[4096];
  gDnsQueries.fetch_add(1);
  int length = res_nquery(&state, name, ns_c_in, ns_t_a, answer, sizeof(answer));
  int result = 0;
  ns_msg message;
  ns_rr record;
  if (length < 0) {
    LogFormatted("DNS lookup of %s failed (error %d)\n", name, state.res_h_errno);
  } else if (ns_initparse(answer, length, &message) == 0 && ns_msg_count(message, ns_s_an) > 0 &&
             ns_parserr(&message, ns_s_an, 0, &record) == 0) {
    // Only the first answer record counts. When a reply holds an alias followed by its address,
    // this gives 2 and LookupHostByDns asks again for the alias; a record of another type leaves
    // 0.
    if (ns_rr_type(record) == ns_t_cname) {
      if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(record), out, outSize) >= 0) result = 2;
    } else if (ns_rr_type(record) == ns_t_a && ns_rr_rdlen(record) == 4) {
      inet_ntop(AF_INET, ns_rr_rdata(record), out, static_cast<socklen_t>(outSize));
      result = 1;
    }
  } else {
    LogFormatted("DNS lookup of %s gave no answer\n", name);
  }
  res_nclose(&state);
  return result;
}

// Sends one echo and returns the round trip in milliseconds, or -1 on no socket, a failed send or
// no answer. The address is in network byte order.
int32_t SystemPinger(uint32_t address, int32_t timeoutMs) {
  bool raw = false;
  // A datagram ICMP socket works without root rights where the system permits it; the raw socket
  // is the fallback and needs privileges. Replies on the raw one begin with the IP header.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) {
    LogFormatted("No ICMP socket can be opened: %s\n", std::strerror(errno));
    return -1;
  }
  unsigned char packet[8 + 56];
  std::memset(packet, 0, 8);
  std::memset(packet + 8, 0x58, 56);
  packet[0] = ICMP_ECHO;
  uint16_t id = static_cast<uint16_t>(getpid());
  packet[4] = static_cast<unsigned char>(id >> 8);
  packet[5] = static_cast<unsigned char>(id);
  packet[7] = 1;
  uint32_t sum = 0;
  // Internet checksum: 16-bit words are added while the checksum field is still zero, then the
  // carries fold back in. A sum of 0x2FFFE folds to 0x10000 and then to 1, so one fold is not
  // always enough.
  for (size_t i = 0; i < sizeof(packet); i += 2) sum += (static_cast<uint32_t>(packet[i]) << 8) | packet[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  uint16_t checksum = static_cast<uint16_t>(~sum);
  packet[2] = static_cast<unsigned char>(checksum >> 8);
  packet[3] = static_cast<unsigned char>(checksum);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  auto start = std::chrono::steady_clock::now();
  int32_t result = -1;
  if (sendto(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
    LogFormatted("The ICMP echo could not be sent: %s\n", std::strerror(errno));
  } else {
    for (;;) {
      // The wait shrinks on each pass: with a limit of 1000 ms and a stray packet at 300 ms, the
      // next poll waits 700, so other traffic cannot stretch the limit.
      auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (waited >= timeoutMs) break;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeoutMs - waited)) <= 0) break;
      unsigned char reply[84 + 64];
      sockaddr_in from{};
      socklen_t fromLength = sizeof(from);
      ssize_t got = recvfrom(fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0 || from.sin_addr.s_addr != address) continue;
      // The low four bits give the IP header's length in 32-bit words: 5 means 20 bytes.
      size_t offset = raw ? static_cast<size_t>((reply[0] & 0x0F) * 4) : 0;
      // The length test comes first so that reply[offset] lies within the received bytes. The type
      // test also skips this machine's own request, which a raw socket sees when pinging itself.
      if (static_cast<size_t>(got) < offset + 8 || reply[offset] != ICMP_ECHOREPLY) continue;
      result = static_cast<int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
      break;
    }
  }
  close(fd);
  return result;
}

}  // namespace

// Tests replace the DNS server here; `game` uses the system's resolver settings.
void SetDnsServerForTests(const char* ipv4, uint16_t port) {
  in_addr a{};
  if (ipv4 == nullptr || inet_pton(AF_INET, ipv4, &a) != 1) a.s_addr = 0;
  gDnsServer.store(a.s_addr);
  gDnsPort.store(port);
}

int32_t GetDnsQueryCount() { return gDnsQueries.load(); }

// Gives dotted text, or an empty string for a null or empty name, a failed query or too many
// aliases.
CoreString LookupHostByDns(const char* name) {
  CoreString result;
  if (name == nullptr || name[0] == 0) return result;
  char current[NS_MAXDNAME];
  std::strncpy(current, name, sizeof(current) - 1);
  current[sizeof(current) - 1] = 0;
  // A CNAME loop would otherwise never end.
  for (int hop = 0; hop <= kMaxCnameHops; ++hop) {
    char out[NS_MAXDNAME];
    int kind = QueryOnce(current, out, sizeof(out));
    if (kind == 0) return result;
    if (kind == 1) {
      result.Assign(out);
      return result;
    }
    std::memcpy(current, out, sizeof(current));
  }
  LogFormatted("DNS lookup of %s followed more than %d aliases\n", name, kMaxCnameHops);
  return result;
}

void ResolveHostAddress(SystemAddress* address, const char* name, const char* errorMessage) {
  if (address == nullptr || address->binaryAddress != 0) return;
  CoreString dotted = LookupHostByDns(name);
  // getaddrinfo also reads the hosts file and takes dotted text, which a plain DNS query does not
  // cover.
  if (dotted.Size() == 0 && name != nullptr) {
    addrinfo hints{};
    // IPv4 only, so the cast to sockaddr_in below holds.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
      char text[16];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
      dotted.Assign(text);
      freeaddrinfo(found);
    }
  }
  if (dotted.Size() == 0 || !address->SetBinaryAddress(dotted.CStr())) {
    ENGINE_ERROR("%s", errorMessage != nullptr ? errorMessage : "The host could not be resolved");
  }
}

// Tests replace the address table here; `game` reads the system's.
void SetIpv4TableSourceForTests(Ipv4TableSource source) { gTableSource.store(source); }

int32_t GetLocalIpv4Addresses(char (*buffer)[16]) {
  // The buffer must have kMaxLocalIpv4Addresses rows; clearing all of them leaves the unused ones
  // as empty strings.
  std::memset(buffer, 0, sizeof(char[16]) * kMaxLocalIpv4Addresses);
  Ipv4TableSource source = gTableSource.load();
  if (source == nullptr) source = SystemIpv4Table;
  char rows[64][16];
  std::memset(rows, 0, sizeof(rows));
  // A source must return no more than the 64 rows it is offered, as its count bounds the loop
  // below.
  int32_t total = source(rows, 64);
  int32_t count = 0;
  for (int32_t i = 0; i < total && count < kMaxLocalIpv4Addresses; ++i) {
    rows[i][15] = 0;
    // Just this one loopback address is dropped; others in 127/8 stay in the list and IsPrivate
    // sorts them out.
    if (std::strcmp(rows[i], "127.0.0.1") == 0) continue;
    std::memcpy(buffer[count++], rows[i], 16);
  }
  return count;
}

// False also covers null and text that is no address, so it does not prove that an address is
// public.
bool IsPrivateAddress(const char* text) {
  if (text == nullptr) return false;
  in_addr a{};
  if (inet_pton(AF_INET, text, &a) == 1) return IsPrivate(ntohl(a.s_addr));
  in6_addr a6{};
  return inet_pton(AF_INET6, text, &a6) == 1 && IsPrivate6(a6);
}

bool HasPublicIpv4Address() {
  char addresses[kMaxLocalIpv4Addresses][16];
  int32_t count = GetLocalIpv4Addresses(addresses);
  for (int32_t i = 0; i < count; ++i) {
    in_addr a{};
    if (inet_pton(AF_INET, addresses[i], &a) == 1 && !IsPrivate(ntohl(a.s_addr))) return true;
  }
  return false;
}

CoreString GetLocalIpAddress() {
  CoreString result;
  result.Assign(kDefaultLocalAddress);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    LogFormatted("GetLocalIpAddress: no UDP socket (error %d)\n", errno);
    return result;
  }
  sockaddr_in outside{};
  outside.sin_family = AF_INET;
  outside.sin_port = htons(80);
  inet_pton(AF_INET, kOutsideAddress, &outside.sin_addr);
  sockaddr_in own{};
  socklen_t length = sizeof(own);
  // connect makes the kernel choose the source address for the route, which getsockname then
  // reads; on failure the result stays 0.0.0.0.
  if (connect(fd, reinterpret_cast<sockaddr*>(&outside), sizeof(outside)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length) != 0) {
    LogFormatted("GetLocalIpAddress: the outside route is unknown (error %d)\n", errno);
  } else {
    char text[16];
    inet_ntop(AF_INET, &own.sin_addr, text, sizeof(text));
    result.Assign(text);
  }
  close(fd);
  return result;
}

PingJob::PingJob(const char* host) {
  host_.Assign(host != nullptr ? host : "");
  gLivePings.fetch_add(1);
}

PingJob::~PingJob() { gLivePings.fetch_sub(1); }

int32_t PingJob::LiveCount() { return gLivePings.load(); }

int32_t PingJob::GetTime() {
  MutexLock lock(lock_);
  return roundTripTime_;
}

void PingJob::SetTime(int32_t value) {
  MutexLock lock(lock_);
  roundTripTime_ = value;
}

bool PingJob::IsDone() {
  MutexLock lock(lock_);
  return done_ != 0;
}

void PingJob::SetDone(bool value) {
  MutexLock lock(lock_);
  done_ = value ? 1 : 0;
}

CoreString PingJob::GetHost() {
  MutexLock lock(lock_);
  CoreString copy;
  copy.Assign(host_.CStr(), host_.Size());
  return copy;
}

// Relaxed order is enough: the caller already holds a reference, so the job cannot be deleted
// meanwhile.
void PingJob::AddRef() { references_.fetch_add(1, std::memory_order_relaxed); }

void PingJob::Release() {
  // Whoever takes the count from 1 to 0 deletes; acquire-release order makes the other holders'
  // writes visible before that.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Tests replace the pinger here; `game` sends real ICMP echoes.
void SetIcmpPingerForTests(IcmpPinger pinger) { gPinger.store(pinger); }

// Uses up one reference, which each path gives back at its end, so a caller that wants to read the
// job afterwards must hold another. Without an answer the time stays -1 and the job is not marked
// done.
void RunIcmpPing(PingJob* ping) {
  {
    ping->SetTime(-1);
    ping->SetDone(false);
  }
  CoreString host = ping->GetHost();
  in_addr address{};
  if (inet_pton(AF_INET, host.CStr(), &address) != 1) {
    LogFormatted("Ping: %s is not an IPv4 address\n", host.CStr());
    ping->Release();
    return;
  }
  IcmpPinger pinger = gPinger.load();
  if (pinger == nullptr) pinger = SystemPinger;
  int32_t roundTrip = pinger(address.s_addr, 1000);
  if (roundTrip >= 0) {
    // Time before done: a reader that sees done then finds the round trip and not -1.
    ping->SetTime(roundTrip);
    ping->SetDone(true);
  } else {
    LogFormatted("Ping: no answer from %s\n", host.CStr());
  }
  ping->Release();
}
