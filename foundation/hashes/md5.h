// MD5 (RFC 1321) for content digests. Init, any number of updates, final; a context belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t countLow;   // bytes hashed, low word
  uint32_t countHigh;  // high word, incremented when the low word wraps
  uint32_t a, b, c, d;
  uint8_t buffer[64];
};

void Md5Init(Md5Context* context);
// A length of 0 or less does nothing.
void Md5Update(Md5Context* context, const void* data, ptrdiff_t length);
void Md5Final(Md5Context* context, uint8_t digest[16]);
