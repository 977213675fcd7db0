/*
 * Converts control messages to bytes and back, with the kind in the first byte choosing the
 * layout. The parser and the writer spell out each layout separately, so a changed field has to be
 * changed in both. Parsing copies no key or password: the message points into the input, which
 * must outlive it.
 */
#include "platform/raknet/peer_handshake.h"

namespace {

// Appends the low bytes of v, highest first: 0x0102 in 2 bytes becomes 01 02. Higher bytes are
// dropped silently.
void Put(std::vector<uint8_t>* out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (i * 8)));
}

uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Fills a local message and copies it to out only at the end, so out is unchanged on failure.
bool ParsePeerControlMessage(const uint8_t* data, size_t length, PeerControlMessage* out) {
  if (data == nullptr || length == 0) return false;
  PeerControlMessage m;
  m.kind = data[0];
  switch (m.kind) {
    case kPeerControlHello: {
      // Ten bytes cover kind, guid and security flag; the length is checked before data[9] is
      // read.
      if (length < 10 || data[9] > 1) return false;
      m.guid = Get(data + 1, 8);
      m.security = data[9] != 0;
      size_t at = 10;
      if (m.security) {
        // The key and cipher byte must be present before the cipher is looked at. This also keeps
        // unknown cipher values away from the code that picks one.
        if (length < at + kPeerPublicKeyBytes + 1 || data[at + kPeerPublicKeyBytes] > kPeerCipherAesGcm) return false;
        m.publicKey = data + at;
        m.cipher = data[at + kPeerPublicKeyBytes];
        at += kPeerPublicKeyBytes + 1;
      }
      if (length < at + 2) return false;
      m.passwordLength = static_cast<size_t>(Get(data + at, 2));
      at += 2;
      // The total must match exactly. An unsecured hello with a 3-byte password takes 10 + 2 + 3 +
      // 8 = 23 bytes; a secured one takes 33 more.
      if (length != at + m.passwordLength + 8) return false;
      m.password = data + at;
      m.time = Get(data + at + m.passwordLength, 8);
      break;
    }
    case kPeerControlOffer:
      if (length < 2 || data[1] > 1) return false;
      m.security = data[1] != 0;
      if (length != (m.security ? 2 + kPeerPublicKeyBytes + 1 : 2)) return false;
      if (m.security) {
        m.publicKey = data + 2;
        m.cipher = data[2 + kPeerPublicKeyBytes];
        if (m.cipher > kPeerCipherAesGcm) return false;
      }
      break;
    case kPeerControlAccept:
      // 31 bytes: the guid starts at 1, the address at 9, the port at 13, the sender time at 15
      // and the echoed time at 23.
      if (length != 1 + 8 + 6 + 8 + 8) return false;
      m.guid = Get(data + 1, 8);
      m.seenAs.SetHostOrderAddress(static_cast<uint32_t>(Get(data + 9, 4)));
      m.seenAs.port = static_cast<uint16_t>(Get(data + 13, 2));
      m.time = Get(data + 15, 8);
      m.echoed = Get(data + 23, 8);
      break;
    case kPeerControlReject:
      if (length != 2) return false;
      m.reason = data[1];
      break;
    case kPeerControlTimePing:
      if (length != 9) return false;
      m.time = Get(data + 1, 8);
      break;
    case kPeerControlTimePong:
      if (length != 17) return false;
      // A pong carries the echoed time first and the sender's own time second, the reverse of an
      // accept.
      m.echoed = Get(data + 1, 8);
      m.time = Get(data + 9, 8);
      break;
    default:
      return false;
  }
  *out = m;
  return true;
}

// Replaces the contents of out. The message must not point into out itself, as a message parsed
// from that vector would, because clear ends the life of those bytes. With security set, publicKey
// has to point at 32 bytes.
void WritePeerControlMessage(const PeerControlMessage& m, std::vector<uint8_t>* out) {
  out->clear();
  out->push_back(m.kind);
  switch (m.kind) {
    case kPeerControlHello:
      Put(out, m.guid, 8);
      out->push_back(m.security ? 1 : 0);
      if (m.security) {
        out->insert(out->end(), m.publicKey, m.publicKey + kPeerPublicKeyBytes);
        out->push_back(m.cipher);
      }
      // The count takes two bytes, so a password may have at most 65535 bytes for the count to
      // match what follows.
      Put(out, m.passwordLength, 2);
      if (m.passwordLength != 0) out->insert(out->end(), m.password, m.password + m.passwordLength);
      Put(out, m.time, 8);
      break;
    case kPeerControlAccept:
      Put(out, m.guid, 8);
      Put(out, m.seenAs.GetHostOrderAddress(), 4);
      Put(out, m.seenAs.port, 2);
      Put(out, m.time, 8);
      Put(out, m.echoed, 8);
      break;
    case kPeerControlReject:
      out->push_back(m.reason);
      break;
    case kPeerControlTimePing:
      Put(out, m.time, 8);
      break;
    case kPeerControlTimePong:
      Put(out, m.echoed, 8);
      Put(out, m.time, 8);
      break;
    case kPeerControlOffer:
      out->push_back(m.security ? 1 : 0);
      if (m.security) {
        out->insert(out->end(), m.publicKey, m.publicKey + kPeerPublicKeyBytes);
        out->push_back(m.cipher);
      }
      break;
    default:
      break;
  }
}
