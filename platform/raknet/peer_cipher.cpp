/*
 * Draws key pairs, derives the keys of a connection from them, and seals, opens and tags its
 * packets with libsodium. Derive has to succeed before Seal or Open is used. Seal numbers each
 * packet from nextSequence_ and makes the nonce from that number, which travels in front of the
 * cipher text so that Open can rebuild the nonce. Open hands the number of an authentic packet to
 * MarkOpened, which refuses repeats. Nothing here locks: two threads sealing at once on one object
 * could draw the same number.
 */
#include "platform/raknet/peer_cipher.h"

#include <cstring>

// The key arrays, the nonce buffers and kPeerSealOverhead use plain numbers shared by both
// ciphers, so the build has to stop if the library's sizes differ.
static_assert(crypto_kx_PUBLICKEYBYTES == kPeerPublicKeyBytes, "public key size");
static_assert(crypto_kx_SECRETKEYBYTES == 32 && crypto_kx_SESSIONKEYBYTES == 32, "key sizes");
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == 16, "tag size");
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == 12, "nonce size");
static_assert(crypto_aead_aes256gcm_ABYTES == 16 && crypto_aead_aes256gcm_NPUBBYTES == 12, "sizes of the other cipher");

namespace {

// The nonce is the sequence number after four zero bytes.
void MakeNonce(const uint8_t* sequence, uint8_t* nonce) {
  for (int i = 0; i < 4; ++i) nonce[i] = 0;
  for (int i = 0; i < 8; ++i) nonce[4 + i] = sequence[i];
}

}  // namespace

PeerCipher BestLocalPeerCipher() {
  // sodium_init comes first because the library detects the processor's features there. It returns
  // 1 when already initialised, so only a negative result is a failure.
  return sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() != 0 ? kPeerCipherAesGcm : kPeerCipherChaCha;
}

bool PeerKeyPair::Generate() {
  // The old pair goes first, so a failure below leaves valid false and Derive refuses the pair.
  Clear();
  if (sodium_init() < 0) return false;
  valid = crypto_kx_keypair(publicKey, secretKey) == 0;
  return valid;
}

void PeerKeyPair::Clear() {
  // sodium_memzero is not optimised away, as a memset just before destruction could be.
  sodium_memzero(secretKey, sizeof(secretKey));
  sodium_memzero(publicKey, sizeof(publicKey));
  valid = false;
}

namespace {

// Hashes the parts one after another, so the tag depends on the joined bytes and not on where they
// are split: "ab" + "c" gives the tag of "abc". A null key of length 0 selects the unkeyed hash.
uint32_t HashTag(const uint8_t* key, size_t keyLength, const PeerBytes* parts, size_t count) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, key, keyLength, crypto_generichash_BYTES_MIN);
  for (size_t i = 0; i < count; ++i) {
    crypto_generichash_update(&state, static_cast<const uint8_t*>(parts[i].data), parts[i].length);
  }
  uint8_t out[crypto_generichash_BYTES_MIN];
  crypto_generichash_final(&state, out, sizeof(out));
  uint32_t tag;
  // The tag is the first 4 of the 16 hash bytes, copied in memory order.
  std::memcpy(&tag, out, sizeof(tag));
  return tag;
}

}  // namespace

uint32_t KeylessDatagramTag(const PeerBytes* parts, size_t count) { return HashTag(nullptr, 0, parts, count); }

uint32_t PeerSessionKeys::DatagramTag(bool transmit, const PeerBytes* parts, size_t count) const {
  if (!set_) return KeylessDatagramTag(parts, count);
  // This end's transmit key equals the other end's receive key, so a sender passes true and the
  // receiver false to get the same tag.
  return HashTag(transmit ? transmitTag_ : receiveTag_, 32, parts, count);
}

bool PeerSessionKeys::Derive(bool asClient, const PeerKeyPair& own, const uint8_t* otherPublicKey,
                             PeerCipher cipher) {
  // Wiping first means every failure below leaves set_ false, and that new keys start with
  // sequence number 0 and an empty window.
  Clear();
  if (!own.valid || otherPublicKey == nullptr) return false;
  if (cipher == kPeerCipherAesGcm && BestLocalPeerCipher() != kPeerCipherAesGcm) return false;
  // The two ends must take opposite roles: the client's receive key is the server's transmit key.
  // With equal roles the keys would not pair up and no packet would open.
  int result = asClient ? crypto_kx_client_session_keys(receive_, transmit_, own.publicKey, own.secretKey,
                                                        otherPublicKey)
                        : crypto_kx_server_session_keys(receive_, transmit_, own.publicKey, own.secretKey,
                                                        otherPublicKey);
  if (result != 0) {
    Clear();
    return false;
  }
  // A key of its own for the tags, so the cipher's key serves one purpose only.
  static const uint8_t kTagLabel[] = "datagram tag";
  // The label is the message and the session key is the hash key. sizeof counts the label's
  // terminating zero, 13 bytes in all; both ends must hash the same bytes or their tags differ.
  crypto_generichash(receiveTag_, sizeof(receiveTag_), kTagLabel, sizeof(kTagLabel), receive_, sizeof(receive_));
  crypto_generichash(transmitTag_, sizeof(transmitTag_), kTagLabel, sizeof(kTagLabel), transmit_,
                     sizeof(transmit_));
  cipher_ = cipher;
  // The schedules are expanded only here, since they need the AES instructions checked for above.
  if (cipher_ == kPeerCipherAesGcm) {
    crypto_aead_aes256gcm_beforenm(&receiveState_, receive_);
    crypto_aead_aes256gcm_beforenm(&transmitState_, transmit_);
  }
  set_ = true;
  return true;
}

void PeerSessionKeys::Clear() {
  sodium_memzero(receive_, sizeof(receive_));
  sodium_memzero(transmit_, sizeof(transmit_));
  sodium_memzero(receiveTag_, sizeof(receiveTag_));
  sodium_memzero(transmitTag_, sizeof(transmitTag_));
  sodium_memzero(&receiveState_, sizeof(receiveState_));
  sodium_memzero(&transmitState_, sizeof(transmitState_));
  cipher_ = kPeerCipherChaCha;
  nextSequence_ = 0;
  set_ = false;
  newestOpened_ = 0;
  openedAny_ = false;
  std::memset(opened_, 0, sizeof(opened_));
}

// A number n owns bit n % 64 of word (n % 65536) / 64, so 100 and 65636 share a bit; a bit has
// meaning only for numbers inside the window. Numbers may arrive in any order, each accepted once.
bool PeerSessionKeys::MarkOpened(uint64_t sequence) {
  auto bit = [](uint64_t n) { return uint64_t{1} << (n % 64); };
  auto word = [this](uint64_t n) -> uint64_t& { return opened_[(n % kReplayWindow) / 64]; };
  // openedAny_ is needed because newestOpened_ starts at 0: without it a first packet numbered 0
  // would not count as new.
  if (!openedAny_ || sequence > newestOpened_) {
    // Forget the numbers that drop out of the window as it moves up to this one.
    const uint64_t step = openedAny_ ? sequence - newestOpened_ : kReplayWindow;
    if (step >= kReplayWindow) {
      std::memset(opened_, 0, sizeof(opened_));
    } else {
      // From newest 100 to 103 this clears the bits of 101 to 103, which still hold marks from one
      // window earlier. 101 and 102 can then arrive late and be accepted once.
      for (uint64_t n = newestOpened_ + 1; n <= sequence; ++n) word(n) &= ~bit(n);
    }
    newestOpened_ = sequence;
    openedAny_ = true;
    word(sequence) |= bit(sequence);
    return true;
  }
  // With newest 65636, number 101 is 65535 behind and can still be checked; 100 is 65536 behind
  // and is refused.
  if (newestOpened_ - sequence >= kReplayWindow || (word(sequence) & bit(sequence)) != 0) return false;
  word(sequence) |= bit(sequence);
  return true;
}

// Needs keys set by Derive, and an out buffer with room for the 24 extra bytes.
void PeerSessionKeys::Seal(const uint8_t* data, size_t length, uint8_t* out) {
  uint64_t sequence = nextSequence_++;
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(sequence >> ((7 - i) * 8));
  uint8_t nonce[12];
  MakeNonce(out, nonce);
  unsigned long long sealedLength = 0;
  if (cipher_ == kPeerCipherAesGcm) {
    // The 8 number bytes in out are passed as additional data: authenticated, though not
    // encrypted.
    crypto_aead_aes256gcm_encrypt_afternm(out + 8, &sealedLength, data, length, out, 8, nullptr, nonce,
                                          &transmitState_);
  } else {
    crypto_aead_chacha20poly1305_ietf_encrypt(out + 8, &sealedLength, data, length, out, 8, nullptr, nonce,
                                              transmit_);
  }
}

bool PeerSessionKeys::Open(const uint8_t* sealed, size_t length, uint8_t* out) {
  // A length of exactly 24 is allowed and opens to an empty message.
  if (!set_ || sealed == nullptr || length < kPeerSealOverhead) return false;
  uint8_t nonce[12];
  MakeNonce(sealed, nonce);
  unsigned long long openedLength = 0;
  uint64_t sequence = 0;
  for (int i = 0; i < 8; ++i) sequence = (sequence << 8) | sealed[i];
  // The sequence number is authenticated with the packet, so a changed number fails too; only an
  // authentic packet may mark its number, or a forged one could shut out the real one.
  const bool authentic =
      cipher_ == kPeerCipherAesGcm
          ? crypto_aead_aes256gcm_decrypt_afternm(out, &openedLength, nullptr, sealed + 8, length - 8, sealed, 8,
                                                  nonce, &receiveState_) == 0
          : crypto_aead_chacha20poly1305_ietf_decrypt(out, &openedLength, nullptr, sealed + 8, length - 8, sealed,
                                                      8, nonce, receive_) == 0;
  // A repeated packet has already been decrypted into out by now, so callers must go by the result
  // and not by the contents of out.
  return authentic && MarkOpened(sequence);
}
