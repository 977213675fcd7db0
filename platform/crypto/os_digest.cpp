/*
 * Computes an MD5 or SHA-1 digest in one OpenSSL call, into a local buffer first, so a failure
 * cannot leave a half-written result.
 */
#include "platform/crypto/os_digest.h"

#include <openssl/evp.h>

bool OsComputeDigest(OsDigestKind kind, const void* data, size_t size, uint8_t* out) {
  const EVP_MD* md = kind == OsDigestKind::kMd5 ? EVP_md5() : EVP_sha1();
  if (md == nullptr) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data, size, digest, &length, md, nullptr) != 1) return false;
  for (unsigned int i = 0; i < length; ++i) out[i] = digest[i];
  return true;
}
