// Addresses of the peer layer: an IPv4 system address (address in network byte order and a port)
// and the 64-bit random identifier every peer draws at start-up, both with a text form.
#pragma once

#include <cstddef>
#include <cstdint>

struct SystemAddress {
  uint32_t binaryAddress = 0;  // IPv4 address, network byte order; 0 = not set
  uint16_t port = 0;

  uint32_t GetHostOrderAddress() const;
  void SetHostOrderAddress(uint32_t address);
  // Sets the address from a dotted IPv4 text, keeping the port; false (unchanged) when the text is
  // not one.
  bool SetBinaryAddress(const char* dottedText);
  // "a.b.c.d" into out (at least 16 bytes), or "a.b.c.d:port" when withPort.
  void ToText(char* out, size_t outSize, bool withPort) const;

  bool operator==(const SystemAddress& other) const {
    return binaryAddress == other.binaryAddress && port == other.port;
  }
  bool operator!=(const SystemAddress& other) const { return !(*this == other); }
};

inline constexpr SystemAddress kNoSystemAddress{};

struct PeerGuid {
  uint64_t value = 0;  // 0 = no peer

  // 16 lower-case hexadecimal digits into out (at least 17 bytes).
  void ToText(char* out, size_t outSize) const;
  // Parses the 16-digit form; false (unchanged) otherwise.
  bool FromText(const char* text);
  bool operator==(const PeerGuid& other) const { return value == other.value; }
  bool operator!=(const PeerGuid& other) const { return value != other.value; }
};

// A fresh random identifier, never 0.
PeerGuid MakeRandomPeerGuid();
