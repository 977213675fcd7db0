// The two colour records the image code converts through: four bytes, and four floats.
#pragma once

#include <cstdint>

// Bytes r, g, b, a in memory order; as a 32-bit word r is bits 0-7 and a bits 24-31.
struct ColorRGBA32 {
  uint8_t r, g, b, a;
};
static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 is four bytes");

struct ColorRGBAf {
  float r, g, b, a;
};
static_assert(sizeof(ColorRGBAf) == 16, "ColorRGBAf is four floats");
