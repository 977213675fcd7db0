// Small numeric routines of the GI runtime's readers and kernels: in-place byte-order reversal of
// arrays (for data written on a machine of the other byte order), the runtime's float-to-half
// conversion and the 32-bit word hash that keys its caches.
#pragma once

#include <cstdint>

// Each returns count.
uint32_t ByteSwap16Array(uint16_t* values, uint32_t count);
uint32_t ByteSwapWordArray(uint32_t* values, uint32_t count);
uint32_t ByteSwapWordArrayB(uint32_t* values, uint32_t count);
// Exchanges the 32-bit halves of each value and reverses each half: a full 8-byte reversal.
uint32_t ByteSwapPairArray(uint64_t* values, uint32_t count);

// Float bits to half bits, rounding half up. Not IEEE saturating: floats just past the half range
// give 0x7C00..0x7FFF, larger ones, infinities and NaNs 0x7FFF (with the sign); tiny ones signed 0.
uint16_t GiFloatToHalf(uint32_t floatBits);
// Entry point for tests' and benchmarks' fixtures that store halves: game converts no float to a half this
// way.
uint16_t GiFloatToHalfValue(float value);
// The same rounding for values the half range holds, but never a NaN for a number: finite values
// past the range give the largest finite half (0x7BFF), infinities 0x7C00 and NaNs the quiet 0x7E00,
// each with its sign but the NaN. What outputs that shading reads use.
uint16_t GiFloatToHalfSaturated(float value);

// The lookup3 word hash of count words with the initial value.
uint32_t GiHashWords(const uint32_t* words, uint32_t count, uint32_t initialValue);
// The same over count words of machine order read from memory that need not hold 32-bit values
// (an array of pointers, say).
uint32_t GiHashWordBytes(const void* data, uint32_t count, uint32_t initialValue);
