// Builds entry folder names from arbitrary addresses, key texts and version hashes, as a download
// names its entry: every name must be exactly one folder name (never empty, ".", ".." or anything
// with a separator or a zero byte), so that no entry can reach outside its store. Only names are
// made here; nothing touches the file system.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/cache/content_cache_files.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 16 bytes of hash (missing bytes are zero), one byte that splits the rest into the address and
  // the key text (a split past the end gives no key text).
  static const uint8_t kNothing = 0;
  if (size == 0) data = &kNothing;
  Hash128 hash;
  const size_t hashBytes = size < 16 ? size : 16;
  if (hashBytes > 0) std::memcpy(hash.bytes, data, hashBytes);
  data += hashBytes;
  size -= hashBytes;
  size_t split = size;
  if (size > 0) {
    split = data[0];
    ++data;
    --size;
  }
  const bool hasKey = split <= size;
  if (!hasKey) split = size;
  const CoreString address(reinterpret_cast<const char*>(data), split);
  const CoreString key(reinterpret_cast<const char*>(data + split), size - split);
  const CoreString name = MakeContentEntryName(address, hash, hasKey ? key.CStr() : nullptr);
  if (!IsSingleCacheFolderName(name)) std::abort();
  // Whatever the address and key hold, the name is the 40 hexadecimal digits of a digest.
  if (name.Size() != 40) std::abort();
  for (size_t i = 0; i < name.Size(); ++i) {
    const char c = name.CStr()[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) std::abort();
  }
  return 0;
}
