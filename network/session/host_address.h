// Services about addresses and reachability: host names to system addresses over DNS, the
// machine's IPv4 addresses, whether one is public, the address used toward the outside, and one
// ICMP echo to a host. Tests replace the address table, the DNS server and the pinger.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "platform/raknet/peer_address.h"

inline constexpr int32_t kMaxLocalIpv4Addresses = 10;
inline constexpr int32_t kMaxCnameHops = 8;

// The DNS server asked by LookupHostByDns; 0 port: the system's resolver settings.
void SetDnsServerForTests(const char* ipv4, uint16_t port);
// Number of DNS queries sent since start (tests see whether a lookup happened).
int32_t GetDnsQueryCount();

// Dotted IPv4 text of name's A record, following CNAME records at most 8 hops; empty when none.
CoreString LookupHostByDns(const char* name);
void ResolveHostAddress(SystemAddress* address, const char* name, const char* errorMessage);

// The address table: fills count dotted texts (16 bytes each) in table order; answers the count.
using Ipv4TableSource = int32_t (*)(char (*rows)[16], int32_t capacity);
void SetIpv4TableSourceForTests(Ipv4TableSource source);
int32_t GetLocalIpv4Addresses(char (*buffer)[16]);
bool HasPublicIpv4Address();
// Whether a dotted IPv4 or an IPv6 text lies in a range not reachable from outside: 0/8, 10/8,
// 100.64/10, 127/8, 169.254/16, 172.16/12, 192.168/16, ::, ::1, fc00::/7, fe80::/10 (and those IPv4
// ranges mapped into IPv6). False for any other address and for a text that is none.
// entry point for tests' checks of the private-range classification HasPublicIpv4Address uses; game has no reader.
bool IsPrivateAddress(const char* text);
CoreString GetLocalIpAddress();

class PingJob {
 public:
  explicit PingJob(const char* host);
  int32_t GetTime();
  void SetTime(int32_t value);
  bool IsDone();
  void SetDone(bool value);
  CoreString GetHost();
  void AddRef();
  void Release();

  // entry point for tests' checks: how many ping jobs are alive; game has no reader.
  static int32_t LiveCount();

 private:
  ~PingJob();
  int32_t roundTripTime_ = -1;
  uint32_t done_ = 0;
  CoreString host_;
  std::atomic<int32_t> references_{1};
  Mutex lock_;
};

// One echo to an IPv4 address: the round trip in ms, or -1 without an answer.
using IcmpPinger = int32_t (*)(uint32_t networkOrderAddress, int32_t timeoutMs);
void SetIcmpPingerForTests(IcmpPinger pinger);
// Thread body: one echo of 56 bytes of 0x58 with a 1000 ms time-out; consumes one reference.
void RunIcmpPing(PingJob* ping);
