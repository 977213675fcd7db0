#include "foundation/hashes/string_hash.h"

uint32_t HashStringFnv1a(const char* text) {
  uint32_t h = 0x811C9DC5u;
  for (const char* at = text; *at != '\0'; ++at) {
    // Signed widening: 0xE9 is mixed in as 0xFFFFFFE9.
    h = (h ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*at)))) * 16777619u;
  }
  h += h << 13;
  h ^= h >> 7;
  h += h << 3;
  h ^= h >> 17;
  h += h << 5;
  return h;
}
