#include "foundation/math/gradient_noise.h"

#include <cmath>

namespace {

// Our own order of 0 to 255 (a fixed shuffle); the table repeats it so that every index up to 511
// is valid without wrapping.
#define GRADIENT_NOISE_ORDER \
    26, 77, 218, 112, 212, 195, 24, 228, 21, 9, 199, 89, 227, 130, 41, 136, \
    179, 230, 188, 142, 125, 134, 28, 211, 180, 52, 29, 224, 97, 122, 46, 156, \
    98, 40, 67, 100, 11, 204, 64, 131, 35, 221, 101, 1, 157, 60, 177, 162, \
    196, 106, 213, 171, 103, 152, 174, 151, 169, 222, 154, 233, 158, 155, 108, 111, \
    121, 176, 25, 83, 141, 138, 167, 96, 241, 10, 32, 87, 94, 23, 8, 91, \
    43, 143, 113, 115, 107, 37, 76, 90, 165, 39, 178, 147, 109, 55, 18, 75, \
    191, 182, 246, 86, 56, 166, 206, 102, 20, 73, 173, 197, 82, 187, 217, 65, \
    128, 139, 85, 19, 61, 124, 164, 99, 238, 16, 45, 49, 34, 153, 235, 226, \
    79, 168, 172, 175, 63, 198, 51, 234, 163, 110, 58, 6, 216, 159, 189, 104, \
    53, 123, 117, 140, 247, 84, 17, 186, 237, 0, 118, 183, 150, 127, 185, 68, \
    231, 42, 254, 190, 203, 70, 145, 44, 161, 88, 205, 207, 119, 215, 225, 249, \
    27, 193, 7, 200, 59, 116, 57, 250, 223, 22, 4, 120, 240, 13, 146, 229, \
    181, 192, 239, 72, 71, 93, 160, 252, 12, 50, 209, 74, 144, 5, 80, 232, \
    95, 54, 47, 105, 248, 255, 214, 38, 236, 126, 201, 14, 210, 202, 36, 135, \
    30, 133, 81, 208, 62, 149, 129, 132, 92, 245, 3, 31, 33, 194, 219, 48, \
    78, 148, 15, 243, 253, 66, 244, 114, 2, 170, 220, 251, 242, 184, 69, 137,

// Inputs at or beyond this are folded to the last whole cell: 2^31 does not convert to int32_t.
constexpr float kLargestWholeInput = 2147483520.0f;  // the largest float below 2^31

[[gnu::always_inline]] inline void Split(float value, int32_t& whole, float& fraction) {
  value = std::fabs(value);
  if (!(value <= kLargestWholeInput)) {
    // Too large for the integer conversion (or NaN): the fraction clamps to 1 of the last cell.
    whole = static_cast<int32_t>(kLargestWholeInput);
    fraction = 1.0f;
    return;
  }
  whole = static_cast<int32_t>(value);
  fraction = static_cast<float>(static_cast<double>(value) - static_cast<double>(whole));
  if (fraction > 1.0f) fraction = 1.0f;
}

[[gnu::always_inline]] inline float Gradient(int32_t hash, float dx, float dy) {
  const int32_t k = hash & 15;
  const float g1 = k < 8 ? dx : dy;
  const float g2 = k < 4 ? dy : (k == 12 || k == 14 ? dx : 0.0f);
  return static_cast<float>(((k & 1) != 0 ? -g1 : g1) + ((k & 2) != 0 ? -g2 : g2));
}

// a + t x (b - a) with each of the three steps rounded to f32.
[[gnu::always_inline]] inline float Lerp(float t, float a, float b) {
  const float difference = static_cast<float>(static_cast<double>(b) - static_cast<double>(a));
  const float scaled = static_cast<float>(static_cast<double>(t) * static_cast<double>(difference));
  return static_cast<float>(static_cast<double>(a) + static_cast<double>(scaled));
}

}  // namespace

const int32_t kGradientNoisePermutation[512] = {GRADIENT_NOISE_ORDER GRADIENT_NOISE_ORDER};

float GradientNoiseFade(float t) {
  const double d = t;
  return static_cast<float>(((d * 6.0 - 15.0) * d + 10.0) * d * d * d);
}

float GradientNoise2D(float x, float y) {
  int32_t wx = 0, wy = 0;
  float fx = 0.0f, fy = 0.0f;
  Split(x, wx, fx);
  Split(y, wy, fy);
  const float u = GradientNoiseFade(fx);
  const float v = GradientNoiseFade(fy);
  const int32_t* p = kGradientNoisePermutation;
  const int32_t cx = wx & 255, cy = wy & 255;
  const int32_t a = p[cx] + cy, b = p[cx + 1] + cy;
  const int32_t h00 = p[p[a]], h01 = p[p[a + 1]], h10 = p[p[b]], h11 = p[p[b + 1]];
  const float fx1 = static_cast<float>(static_cast<double>(fx) - 1.0);
  const float fy1 = static_cast<float>(static_cast<double>(fy) - 1.0);
  const float lower = Lerp(u, Gradient(h00, fx, fy), Gradient(h10, fx1, fy));
  const float upper = Lerp(u, Gradient(h01, fx, fy1), Gradient(h11, fx1, fy1));
  return Lerp(v, lower, upper);
}
