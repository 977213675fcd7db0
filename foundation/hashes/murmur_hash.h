// Members of the MurmurHash family for hash-table keys and cache keys. Data is read as
// little-endian words from any alignment.
//   MurmurHash2     the MurmurHash2A form (the length is mixed in at the end, like a word); seeds in
//                   use: 0x9747B28C shader value sheets, 0xD00DD00D text keys, 0x1A21CAC4 method cache
//   MurmurHash3_32  MurmurHash3_x86_32
//   MurmurHash64A   the 64-bit MurmurHash64A
// A negative length hashes no bytes (it is still mixed in as the published functions do).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t MurmurHash2(const void* data, uint32_t length, uint32_t seed);
void MurmurHash3_32(const void* data, int32_t length, uint32_t seed, uint32_t* out);
uint64_t MurmurHash64A(const void* data, int32_t length, uint64_t seed);
