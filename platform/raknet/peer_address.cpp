/*
 * Converts peer addresses and identifiers to and from text, and draws new identifiers. The IPv4
 * address stays in network byte order in memory, so arithmetic on it goes through the host-order
 * accessors. Both parsers work on a local value and assign it only on success.
 */
#include "platform/raknet/peer_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "platform/crypto/os_random.h"

uint32_t SystemAddress::GetHostOrderAddress() const { return ntohl(binaryAddress); }

void SystemAddress::SetHostOrderAddress(uint32_t address) { binaryAddress = htonl(address); }

bool SystemAddress::SetBinaryAddress(const char* dottedText) {
  if (dottedText == nullptr) return false;
  in_addr parsed;
  if (inet_pton(AF_INET, dottedText, &parsed) != 1) return false;
  // inet_pton already yields network byte order, so the value is stored without htonl.
  binaryAddress = parsed.s_addr;
  return true;
}

void SystemAddress::ToText(char* out, size_t outSize, bool withPort) const {
  if (out == nullptr || outSize == 0) return;
  uint32_t a = GetHostOrderAddress();
  if (withPort) {
    std::snprintf(out, outSize, "%u.%u.%u.%u:%u", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u,
                  static_cast<unsigned>(port));
  } else {
    std::snprintf(out, outSize, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
  }
}

void PeerGuid::ToText(char* out, size_t outSize) const {
  if (out == nullptr || outSize == 0) return;
  std::snprintf(out, outSize, "%016llx", static_cast<unsigned long long>(value));
}

bool PeerGuid::FromText(const char* text) {
  if (text == nullptr || std::strlen(text) != 16) return false;
  uint64_t parsed = 0;
  for (int i = 0; i < 16; ++i) {
    char c = text[i];
    uint64_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint64_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint64_t>(c - 'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "1f" at the end adds 0x1, then makes it
    // 0x1f.
    parsed = (parsed << 4) | digit;
  }
  value = parsed;
  return true;
}

// Draws again while the value is 0, because 0 means no peer.
PeerGuid MakeRandomPeerGuid() {
  PeerGuid guid;
  while (guid.value == 0) OsFillRandom(&guid.value, sizeof(guid.value));
  return guid;
}
