/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes or be interrupted,
 * and hands any remainder to OpenSSL's RAND_bytes.
 */
#include "platform/crypto/os_random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

void OsFillRandom(void* out, size_t size) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done < size) RAND_bytes(bytes + done, static_cast<int>(size - done));
}
