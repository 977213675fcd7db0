/*
 * Computes both digest kinds through one shared function over the platform's digest call.
 */
#include "foundation/system/digests.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "platform/crypto/os_digest.h"

bool ComputeCryptDigest(const void* data, size_t size, bool useMd5, uint8_t* out) {
  size_t digestSize = useMd5 ? kOsMd5Size : kOsSha1Size;
  std::memset(out, 0, digestSize);
  // Sized for SHA-1, the longer result, so either kind fits. Only digestSize bytes reach out, and
  // a failed call leaves it all zeros, never a partial digest.
  uint8_t digest[kOsSha1Size];
  if (!OsComputeDigest(useMd5 ? OsDigestKind::kMd5 : OsDigestKind::kSha1, data, size, digest)) return false;
  std::memcpy(out, digest, digestSize);
  return true;
}

bool ComputeMd5Digest(const void* data, size_t size, uint8_t out[16]) { return ComputeCryptDigest(data, size, true, out); }

CoreString ComputeSha1Hex(const char* text, size_t length) {
  uint8_t digest[kOsSha1Size];
  if (!ComputeCryptDigest(text, length, false, digest)) {
    LogFormatted("SHA-1 digest of %zu bytes failed", length);
    return CoreString();
  }
  return BytesToHexString(digest, sizeof digest);
}
