// The texel reader: one stored texel of a packed output format back to a linear colour of four
// floats. The inverse of PackTexelValue and PackTexel within one quantisation step of the format.
#pragma once
#include <cstdint>

// Formats 0 (four halves: all four lanes), 2, 4, 5 and 6 (alpha 0) give true and write all four
// floats of out with one aligned 16-byte store; out is 16-byte aligned. The 4-byte formats read
// the low 32 bits of the texel. redFirst: any nonzero value puts red in byte 0 (formats 2 and 6).
// Formats 1, 3 and above 6 give one severity-16 report and false, and leave out untouched. Format 0
// uses the processor's half conversion (F16C) where it has one, else four SSE2 lanes: both exact,
// also under flush-to-zero and denormals-are-zero.
inline bool UnpackTexel(uint32_t format, int32_t redFirst, uint64_t texel, float* out);

// The reader of each format 0 to 6 (the refusal for 1 and 3), chosen for the processor before main
// and not changed after. Inline, so that a call in a texel loop is one indirect call.
using GiTexelUnpacker = bool (*)(int32_t redFirst, uint64_t texel, float* out);
extern const GiTexelUnpacker* gGiTexelUnpackers;

inline bool UnpackTexel(uint32_t format, int32_t redFirst, uint64_t texel, float* out) {
  return gGiTexelUnpackers[format < 7 ? format : 1](redFirst, texel, out);
}
