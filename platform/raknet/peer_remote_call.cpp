/*
 * Builds and checks the bytes of remote calls and side datagrams. Both writers append to out
 * without clearing it, so callers can put bytes in front. Both parsers insist on an exact length
 * and leave out unchanged on failure. A parsed call points into the input for its name and bits,
 * so the input must outlive it.
 */
#include "platform/raknet/peer_remote_call.h"

#include <cstring>

namespace {

constexpr uint8_t kRemoteCallId = 11;
constexpr uint8_t kTimestampId = 27;
constexpr uint8_t kOriginMarker = 0x4F;
constexpr uint8_t kSideMagic[4] = {0xE7, 'S', 'P', 'D'};

void PutU64(uint64_t v, std::vector<uint8_t>* out) {
  for (int i = 7; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (i * 8)));
}

void PutU32(uint32_t v, std::vector<uint8_t>* out) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (i * 8)));
}

uint64_t GetBigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

bool WriteRemoteCallMessage(const char* name, const uint8_t* bits, uint32_t bitCount, bool withTimestamp,
                            uint64_t timestamp, std::vector<uint8_t>* out, const int32_t* origin) {
  size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  // The length is sent in one byte, hence the limit of 255. Checking before the first push keeps
  // out unchanged on failure.
  if (nameLength == 0 || nameLength > kMaxRemoteCallNameLength) return false;
  if (bits == nullptr) bitCount = 0;
  if (withTimestamp) {
    out->push_back(kTimestampId);
    PutU64(timestamp, out);
  }
  out->push_back(kRemoteCallId);
  out->push_back(static_cast<uint8_t>(nameLength));
  out->insert(out->end(), name, name + nameLength);
  PutU32(bitCount, out);
  // Rounds up to whole bytes: 12 bits take 2. The count is widened before 7 is added, so with a
  // 64-bit size_t a huge count cannot wrap to a small one.
  size_t bytes = (static_cast<size_t>(bitCount) + 7) / 8;
  if (bytes > 0) out->insert(out->end(), bits, bits + bytes);
  if (origin != nullptr) {
    out->push_back(kOriginMarker);
    PutU32(static_cast<uint32_t>(*origin), out);
  }
  return true;
}

bool ParseRemoteCallMessage(const uint8_t* data, size_t length, RemoteCallMessage* out) {
  if (data == nullptr) return false;
  RemoteCallMessage m;
  size_t at = 0;
  // The time header is optional: 9 bytes that move the start of the call from 0 to 9.
  if (length >= 9 && data[0] == kTimestampId) {
    m.hasTimestamp = true;
    m.timestamp = GetBigEndian(data + 1, 8);
    at = 9;
  }
  if (length < at + 2 || data[at] != kRemoteCallId) return false;
  m.nameLength = data[at + 1];
  at += 2;
  // The subtraction cannot wrap, as at least at bytes were checked just above. The 4 covers the
  // bit count after the name.
  if (m.nameLength == 0 || length - at < m.nameLength + 4) return false;
  m.name = reinterpret_cast<const char*>(data + at);
  at += m.nameLength;
  m.bitCount = static_cast<uint32_t>(GetBigEndian(data + at, 4));
  at += 4;
  size_t bytes = (static_cast<size_t>(m.bitCount) + 7) / 8;
  // Only the remaining length tells whether an origin follows. With 12 argument bits, 2 bytes left
  // means none and 7 means a marker and 4 origin bytes; other lengths are refused.
  if (length - at == bytes + 5 && data[at + bytes] == kOriginMarker) {
    m.hasOrigin = true;
    // Passing through uint32_t restores the sign: -1 travels as FF FF FF FF.
    m.origin = static_cast<int32_t>(static_cast<uint32_t>(GetBigEndian(data + at + bytes + 1, 4)));
  } else if (length - at != bytes) {
    return false;
  }
  m.bits = bytes > 0 ? data + at : nullptr;
  *out = m;
  return true;
}

void WritePeerSideDatagram(const PeerSideDatagram& datagram, std::vector<uint8_t>* out) {
  out->insert(out->end(), kSideMagic, kSideMagic + 4);
  out->push_back(datagram.kind);
  PutU64(datagram.value, out);
  if (datagram.kind == kSideDatagramPing) out->push_back(datagram.onlyIfAccepting ? 1 : 0);
}

bool ParsePeerSideDatagram(const uint8_t* data, size_t length, PeerSideDatagram* out) {
  // 13 bytes are the magic, the kind and the 64-bit value; a ping has one flag byte more.
  if (data == nullptr || length < 13 || std::memcmp(data, kSideMagic, 4) != 0) return false;
  PeerSideDatagram d;
  d.kind = data[4];
  // Relies on the kinds being consecutive, so a kind added after the last one needs this bound
  // moved.
  if (d.kind < kSideDatagramPing || d.kind > kSideDatagramSecurityMismatch) return false;
  size_t expected = d.kind == kSideDatagramPing ? 14 : 13;
  if (length != expected) return false;
  d.value = GetBigEndian(data + 5, 8);
  if (d.kind == kSideDatagramPing) {
    if (data[13] > 1) return false;
    d.onlyIfAccepting = data[13] == 1;
  }
  *out = d;
  return true;
}
