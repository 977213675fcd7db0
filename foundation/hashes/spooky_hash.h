// SpookyHash V2, the 128-bit form: a fast non-cryptographic hash of a byte range with two 64-bit
// seeds. Inputs under 192 bytes take the short path (four-word state), longer ones the twelve-word
// block mixer over 96-byte blocks. Results are little-endian by definition, so they match on any
// machine of that byte order (this program's only one).
#pragma once

#include <cstddef>
#include <cstdint>

// hash1 and hash2 hold the seeds on entry and the two halves of the result on return.
void SpookyHash128(const void* data, size_t length, uint64_t* hash1, uint64_t* hash2);
