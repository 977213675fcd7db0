/*
 * Writes a key as 32 uppercase, zero-padded hexadecimal digits: halves 1 and 2 give
 * 00000000000000010000000000000002.
 */
#include "gi/runtime/memory/gi_hash_key.h"

#include "gi/runtime/memory/gi_string.h"

void FormatGiHashKey(const GiHashKey& key, GiString* output) {
  const uint64_t first = key.Half(0);
  const uint64_t second = key.Half(1);
  output->Format("%08X%08X%08X%08X", static_cast<unsigned>(first >> 32), static_cast<unsigned>(first),
                 static_cast<unsigned>(second >> 32), static_cast<unsigned>(second));
}
