/*
 * Checks the doubling of a float image into packed bytes against a slow reference written in
 * double precision. The reference blends each input texel with the neighbours its flag byte admits
 * and yields a 2 x 2 block, which the main test compares with the output for both byte orders.
 * Skipped texels and the padding at the end of each row must keep their fill pattern. Smaller
 * tests cover the packing functions and vector normalisation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "gi/data/gi_upsample.h"
#include "gi/runtime/kernels/texel_constants.h"

namespace {

// Truncates instead of rounding. A NaN fails both comparisons and becomes 0.
uint32_t ReferenceByte(double v) {
  const double clamped = v > 1.0 ? 1.0 : (v > 0.0 ? v : 0.0);
  return static_cast<uint32_t>(clamped * 255.0);
}
uint32_t ReferencePack(const double c[4], int order) {
  const uint32_t r = ReferenceByte(c[0]), g = ReferenceByte(c[1]), b = ReferenceByte(c[2]), a = ReferenceByte(c[3]);
  // Order 0 puts blue in the lowest byte, matching PackBgra8; otherwise red is lowest, matching
  // PackRgba8.
  return order == 0 ? (b | g << 8 | r << 16 | a << 24) : (r | g << 8 | b << 16 | a << 24);
}

// The four output texels of input texel (x, y), in double, straight from the blend's definition.
void ReferenceBlock(const std::vector<float>& in, int width, int x, int y, uint8_t f, int order, uint32_t out[4]) {
  const auto at = [&](int dx, int dy, int c) { return double(in[4 * ((y + dy) * width + x + dx) + c]); };
  for (int sy = -1; sy <= 1; sy += 2) {
    for (int sx = -1; sx <= 1; sx += 2) {
      double value[4];
      for (int ch = 0; ch < 4; ++ch) {
        const double v = at(0, 0, ch);
        const bool hx = sx < 0 ? (f & 0x1) : (f & 0x2);
        const bool hy = sy < 0 ? (f & 0x4) : (f & 0x8);
        // Each diagonal has its own flag bit: 0x10 up-left, 0x40 up-right, 0x20 down-left, 0x80
        // down-right.
        const uint8_t diagonalBit = sy < 0 ? (sx < 0 ? 0x10 : 0x40) : (sx < 0 ? 0x20 : 0x80);
        const double h = hx ? at(sx, 0, ch) : v, vert = hy ? at(0, sy, ch) : v;
        // A missing diagonal continues the plane through the other three values. With v 0.4, h 0.6
        // and vert 0.5 it is 0.7, and the blend below gives 0.475, stored as byte 121. With no
        // neighbours every term equals v.
        const double diag = (f & diagonalBit) ? at(sx, sy, ch) : vert + h - v;
        value[ch] = 9.0 / 16 * v + 3.0 / 16 * h + 3.0 / 16 * vert + 1.0 / 16 * diag;
      }
      // Corners run top left, top right, bottom left, bottom right, the order the comparison loop
      // unpacks with corner / 2 and corner % 2.
      out[(sy > 0 ? 2 : 0) + (sx > 0 ? 1 : 0)] = ReferencePack(value, order);
    }
  }
}

// Allows one step per channel: float and double results can fall on opposite sides of a whole
// number and then truncate apart. Working byte by byte keeps a difference from carrying into the
// next channel.
bool BytesClose(uint32_t a, uint32_t b) {
  for (int i = 0; i < 4; ++i) {
    if (std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)) > 1) return false;
  }
  return true;
}

TEST(GiUpsample, PacksEachChannelClampedAndTruncatedInBothOrders) {
  const float colour[4] = {0.5f, 2.0f, -0.25f, 0.999f};
  // 0.5 x 255 = 127.5 truncates to 127; 0.999 x 255 = 254.7 to 254.
  EXPECT_EQ(PackRgba8(colour), 0x7Fu | 0xFFu << 8 | 0x00u << 16 | 0xFEu << 24);
  EXPECT_EQ(PackBgra8(colour), 0x00u | 0xFFu << 8 | 0x7Fu << 16 | 0xFEu << 24);
  const float nan[4] = {std::nanf(""), 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(PackRgba8(nan), 0xFFu << 8);
}

TEST(GiUpsample, BlendsTowardsEachCornerWithExtrapolatedNeighbours) {
  // The pitch of 12 texels exceeds the output width of 10, leaving two guard columns per row.
  constexpr int kW = 5, kH = 4, kPitch = 12;
  std::mt19937 random(3);
  // The range goes past 0 and 1 at both ends so that clamping is exercised too.
  std::uniform_real_distribution<float> value(-0.1f, 1.1f);
  std::vector<float> in(4 * kW * kH);
  for (float& v : in) v = value(random);
  // Random flags, restricted to neighbours inside the image; every other texel skipped.
  std::vector<uint8_t> flags(kW * kH), skip(kW * kH);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t f = static_cast<uint8_t>(random());
      // At an edge the side bit and both diagonals on that side must go, or the reference would
      // read a texel of another row or outside the vector.
      if (x == 0) f &= ~(0x1 | 0x10 | 0x20);
      if (x == kW - 1) f &= ~(0x2 | 0x40 | 0x80);
      if (y == 0) f &= ~(0x4 | 0x10 | 0x40);
      if (y == kH - 1) f &= ~(0x8 | 0x20 | 0x80);
      flags[y * kW + x] = f;
      // Skips texels whose x + y is a multiple of three, such as (0, 0) and (1, 2).
      skip[y * kW + x] = (x + y) % 3 == 0 ? 1 : 0;
    }
  }
  flags[1 * kW + 1] = 0;  // a lone texel: four copies of pack(v)
  skip[1 * kW + 1] = 0;
  flags[2 * kW + 2] = 0x2;  // only the right neighbour: every diagonal extrapolated
  skip[2 * kW + 2] = 0;
  for (int order = 0; order < 2; ++order) {
    std::vector<uint32_t> out(kPitch * 2 * kH, 0xABABABABu);
    Upsample2xPacked(out.data(), kPitch, in.data(), kW, kH, flags.data(), skip.data(), 0xDEAD, order);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        uint32_t expected[4];
        ReferenceBlock(in, kW, x, y, flags[y * kW + x], order, expected);
        for (int corner = 0; corner < 4; ++corner) {
          const uint32_t got = out[(2 * y + corner / 2) * kPitch + 2 * x + corner % 2];
          if (skip[y * kW + x] != 0) {
            EXPECT_EQ(got, 0xABABABABu) << x << "," << y;
          } else {
            EXPECT_TRUE(BytesClose(got, expected[corner])) << x << "," << y << " corner " << corner << " order " << order;
          }
        }
      }
    }
    for (int y = 0; y < 2 * kH; ++y)  // the columns past 2 x width are never touched
      for (int x = 2 * kW; x < kPitch; ++x) EXPECT_EQ(out[y * kPitch + x], 0xABABABABu);
    const float* lone = in.data() + 4 * (1 * kW + 1);
    const uint32_t single = order == 0 ? PackBgra8(lone) : PackRgba8(lone);
    // Input texel (1, 1) covers output rows 2 and 3, columns 2 and 3.
    for (int corner = 0; corner < 4; ++corner) EXPECT_TRUE(BytesClose(out[(2 + corner / 2) * kPitch + 2 + corner % 2], single));
  }
  std::vector<uint32_t> untouched(kPitch * 2 * kH, 0x12345678u);
  // An order other than 0 or 1 writes nothing, even for texels that are not skipped.
  Upsample2xPacked(untouched.data(), kPitch, in.data(), kW, kH, flags.data(), skip.data(), 0, 2);
  for (uint32_t t : untouched) EXPECT_EQ(t, 0x12345678u);
}

TEST(GiUpsample, NormalizeXyzGivesUnitLengthOrZero) {
  float v[4] = {3.0f, -4.0f, 12.0f, 7.5f};
  // The length is sqrt(9 + 16 + 144) = 13; the fourth component neither counts towards it nor
  // changes.
  NormalizeXyz(v);
  EXPECT_NEAR(v[0], 3.0 / 13, 1e-6);
  EXPECT_NEAR(v[1], -4.0 / 13, 1e-6);
  EXPECT_NEAR(v[2], 12.0 / 13, 1e-6);
  EXPECT_EQ(v[3], 7.5f);
  // A vector this short becomes exactly zero instead of being scaled up to unit length.
  float tiny[4] = {1e-8f, 0.0f, -1e-8f, 2.0f};
  NormalizeXyz(tiny);
  EXPECT_EQ(tiny[0], 0.0f);
  EXPECT_EQ(tiny[1], 0.0f);
  EXPECT_EQ(tiny[2], 0.0f);
  EXPECT_EQ(tiny[3], 2.0f);
}

}  // namespace
