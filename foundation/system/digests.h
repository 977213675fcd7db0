// MD5 and SHA-1 digests of byte ranges: content-cache names, device identifiers, report hashes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/core_string.h"

// Writes 16 bytes (MD5) or 20 bytes (SHA-1) into out, zero-filled first; false when a step failed.
bool ComputeCryptDigest(const void* data, size_t size, bool useMd5, uint8_t* out);
bool ComputeMd5Digest(const void* data, size_t size, uint8_t out[16]);
// The SHA-1 digest as 40 lower-case hexadecimal digits; empty (with a log line) when it failed.
CoreString ComputeSha1Hex(const char* text, size_t length);
