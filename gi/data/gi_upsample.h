// Turns a half-resolution image of four-float texels into an 8-bit colour image of twice its size:
// every enabled texel writes a 2 x 2 block, each texel blended with its neighbours towards that
// corner. Missing neighbours (outside the chart or the image) are extrapolated from present ones.
#pragma once
#include <cstdint>

// Channels clamped to 0..1, times the byte scale, truncated. Bgra8: blue in bits 0-7, green 8-15,
// red 16-23, alpha 24-31 (channel order 0). Rgba8: red in bits 0-7, blue 16-23 (order 1).
uint32_t PackBgra8(const float colour[4]);
uint32_t PackRgba8(const float colour[4]);

// x, y and z scaled to unit length (approximate reciprocal square root and one Newton-Raphson
// step), zero below a tiny squared length; w unchanged.
void NormalizeXyz(float v[4]);

// Neighbour flag bits of one input texel.
constexpr uint8_t kGiNeighbourLeft = 0x1, kGiNeighbourRight = 0x2, kGiNeighbourAbove = 0x4, kGiNeighbourBelow = 0x8;
constexpr uint8_t kGiNeighbourAboveLeft = 0x10, kGiNeighbourBelowLeft = 0x20, kGiNeighbourAboveRight = 0x40,
                  kGiNeighbourBelowRight = 0x80;

// input: width x height texels of four floats, row after row; flags and skip: one byte per input
// texel (a non-zero skip byte leaves its 2 x 2 output block alone). Output texel index x + y x pitch.
// order 0 packs Bgra8, 1 Rgba8; any other order writes nothing. reserved is not read.
void Upsample2xPacked(uint32_t* output, int32_t pitch, const float* input, int32_t width, int32_t height,
                      const uint8_t* flags, const uint8_t* skip, uint32_t reserved, int32_t order);
