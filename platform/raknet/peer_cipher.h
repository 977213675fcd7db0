// Connection security of the session peer: a key pair drawn when security is turned on, the two
// session keys (one per direction) both ends of a connection derive from their key pairs, and the
// authenticated cipher that seals every packet of a secured connection.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

inline constexpr size_t kPeerPublicKeyBytes = 32;
// A sealed packet: its 64-bit sequence number in clear (network byte order), then the cipher text,
// then the 16-byte authentication tag.
inline constexpr size_t kPeerSealOverhead = 8 + 16;

// A span of bytes of a datagram that reaches the tag in pieces.
struct PeerBytes {
  const void* data;
  size_t length;
};

// The 32-bit tag the transport's own datagrams of a secured peer carry (its acknowledgements, pings
// and disconnects, which hold no user data to seal): keyed by the connection's keys once they are
// known, unkeyed (a checksum) during the handshake.
uint32_t KeylessDatagramTag(const PeerBytes* parts, size_t count);

// The authenticated cipher of a connection: AES-256-GCM where both ends have the processor's AES
// instructions (several times cheaper on short packets), else ChaCha20-Poly1305.
enum PeerCipher : uint8_t { kPeerCipherChaCha = 0, kPeerCipherAesGcm = 1 };
// The cipher this machine offers: AES-GCM when it can run it.
PeerCipher BestLocalPeerCipher();
// The cipher both ends run, given what each offers.
inline PeerCipher AgreedPeerCipher(PeerCipher a, PeerCipher b) {
  return a == kPeerCipherAesGcm && b == kPeerCipherAesGcm ? kPeerCipherAesGcm : kPeerCipherChaCha;
}

struct PeerKeyPair {
  uint8_t publicKey[kPeerPublicKeyBytes] = {};
  uint8_t secretKey[32] = {};
  bool valid = false;

  PeerKeyPair() = default;
  PeerKeyPair(const PeerKeyPair&) = delete;
  PeerKeyPair& operator=(const PeerKeyPair&) = delete;
  ~PeerKeyPair() { Clear(); }
  // Draws a fresh pair; false when the cipher library cannot start.
  bool Generate();
  void Clear();
};

// The keys of one connection. The sequence number of the next sealed packet never repeats under one
// transmit key, so no nonce is used twice.
class PeerSessionKeys {
 public:
  PeerSessionKeys() = default;
  PeerSessionKeys(const PeerSessionKeys&) = delete;
  PeerSessionKeys& operator=(const PeerSessionKeys&) = delete;
  ~PeerSessionKeys() { Clear(); }

  // Derives both keys from own pair and the other end's public key; the connecting end derives as
  // the client. False (keys unset) for a key that yields no shared secret or a cipher this machine
  // cannot run.
  bool Derive(bool asClient, const PeerKeyPair& own, const uint8_t* otherPublicKey, PeerCipher cipher);
  bool IsSet() const { return set_; }
  void Clear();

  // Seals length bytes into out (length + kPeerSealOverhead bytes).
  void Seal(const uint8_t* data, size_t length, uint8_t* out);
  // Opens a sealed packet into out (length - kPeerSealOverhead bytes); false when it is too short,
  // fails authentication or repeats a sequence number already opened (a replayed packet), or when
  // its number lies a whole window behind the newest (out is then unspecified). out may be
  // sealed + 8: opened in place.
  bool Open(const uint8_t* sealed, size_t length, uint8_t* out);

  // The keyed tag of a datagram this end sends (transmit) or receives; keyless before Derive.
  uint32_t DatagramTag(bool transmit, const PeerBytes* parts, size_t count) const;

  // Sequence numbers remembered behind the newest opened one. Reliable packets arrive late only by
  // their resends, which are far fewer packets behind than this.
  static constexpr uint64_t kReplayWindow = 65536;

 private:
  uint8_t receive_[32] = {};
  uint8_t transmit_[32] = {};
  // Keys of the datagram tags, one per direction, drawn from the session keys.
  uint8_t receiveTag_[32] = {};
  uint8_t transmitTag_[32] = {};
  // The AES-GCM key schedules, expanded once per connection.
  crypto_aead_aes256gcm_state receiveState_;
  crypto_aead_aes256gcm_state transmitState_;
  PeerCipher cipher_ = kPeerCipherChaCha;
  uint64_t nextSequence_ = 0;
  bool set_ = false;
  // The opened sequence numbers: one bit per number of the window, indexed by the number modulo
  // the window.
  uint64_t newestOpened_ = 0;
  bool openedAny_ = false;
  uint64_t opened_[kReplayWindow / 64] = {};

  // Marks an authenticated sequence number as opened; false when it was or is too old to tell.
  bool MarkOpened(uint64_t sequence);
};
