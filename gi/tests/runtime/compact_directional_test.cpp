/*
 * Checks the directional outputs of the compact solve, in which two 4-bit weights share a byte,
 * against a reference computed in double. ReferenceDirection decodes a direction byte,
 * ReferenceQuad sums one directional texel into a four-lane quad value, and ReferenceTexel blends
 * neighbouring quad values up to full resolution. DirectionalRun holds the buffers and the change
 * sums that persist between calls, so a test can compute once, overwrite the outputs, and then see
 * which texels a skipped block leaves alone. A separate test damages a good blob one byte at a
 * time and expects validation to refuse it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <random>
#include <vector>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "gi/tests/runtime/gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// Direction byte to a unit vector: a 16 x 16 octahedral map, cell centres.
void ReferenceDirection(uint8_t byte, double out[3]) {
  // The low nibble picks the column and the high nibble the row. Cell centres run from -0.9375 to
  // 0.9375 and are never 0, so the sign tests in the fold are never ambiguous. Byte 0x88 gives u =
  // v = 0.0625 and z = 0.875, almost straight up.
  double u = ((byte & 15) + 0.5) / 8.0 - 1.0, v = ((byte >> 4) + 0.5) / 8.0 - 1.0;
  const double z = 1.0 - std::fabs(u) - std::fabs(v);
  // Cells outside the inner diamond belong to the lower hemisphere and are folded over its edge.
  // Byte 0 has u = v = -0.9375 and z = -0.875; the fold makes both -0.0625, which points almost
  // straight down.
  if (z < 0) {
    const double fu = (1.0 - std::fabs(v)) * (u < 0 ? -1.0 : 1.0), fv = (1.0 - std::fabs(u)) * (v < 0 ? -1.0 : 1.0);
    u = fu;
    v = fv;
  }
  // Cannot be zero: before and after the fold the absolute values of u, v and z add up to 1.
  const double length = std::sqrt(u * u + v * v + z * z);
  out[0] = u / length;
  out[1] = v / length;
  out[2] = z / length;
}

// The quad value of directional texel r for channel c (0-2), or for the luminance (c = 3).
void ReferenceQuad(const DirectionalBlob& d, const std::vector<float>& elements, int r, int c, double value[4]) {
  double sum[4] = {0, 0, 0, 0};
  // Rounded up, so a row with an odd number of inputs still starts on a byte of its own.
  const size_t rowBytes = (kN + 1) / 2;
  for (int i = 0; i < kN; ++i) {
    const uint8_t byte = d.weights[r * rowBytes + i / 2];
    // Even inputs sit in the low nibble and odd ones in the high. The nibble is squared when used,
    // so a stored 3 counts as 9.
    const int nibble = i % 2 == 0 ? (byte & 15) : (byte >> 4);
    const float* e = elements.data() + 4 * d.elements[i];
    // No further normalisation of the squared nibbles is needed, since it would cancel when the
    // lanes are divided by lane 3.
    const double scale = d.scales[i] / 4096.0;
    const double channel = c < 3 ? e[c] * scale : (0.2126 * e[0] + 0.7152 * e[1] + 0.0722 * e[2]) * scale;
    double direction[3];
    ReferenceDirection(d.directions[r * kN + i], direction);
    for (int lane = 0; lane < 3; ++lane) sum[lane] += nibble * nibble * channel * direction[lane];
    sum[3] += nibble * nibble * channel;
  }
  // Keeps a texel without any light from dividing by zero. Its direction lanes then become 0.5,
  // the encoding of a zero direction.
  const double m = std::max(sum[3], 1e-6);
  double t = 0;
  for (int lane = 0; lane < 3; ++lane) t += (d.normals[4 * r + lane] * 2.0 / 255.0 - 1.0) * sum[lane] / m;
  for (int lane = 0; lane < 3; ++lane) value[lane] = sum[lane] / m * 0.5 + 0.5;
  // Maps the dot product from -1..1 to 0..1 and holds it at 0.5 or above, so a mean direction
  // behind the surface reads the same as one lying in it.
  value[3] = std::max((t + 1.0) * 0.5, 0.5);
}

// Upsampled texels of one quad given every quad's value, as the blend defines them; order 1 packs red
// first.
uint32_t ReferenceTexel(const std::vector<std::array<double, 4>>& plane, const std::vector<uint8_t>& flags, int qx,
                        int qy, int corner, bool redFirst = true) {
  // Bit 0 of the corner is x and bit 1 is y: corner 0 is the upper left texel of the quad and
  // leans on the left and upper neighbours, corner 3 on the right and lower ones.
  const int sx = corner % 2 ? 1 : -1, sy = corner / 2 ? 1 : -1;
  const uint8_t f = flags[qy * kHalfW + qx];
  const auto at = [&](int dx, int dy, int ch) { return plane[(qy + dy) * kHalfW + qx + dx][ch]; };
  uint32_t packed = 0;
  for (int ch = 0; ch < 4; ++ch) {
    const double v = at(0, 0, ch);
    // A flag bit says that the neighbour may be used: 0x1 left, 0x2 right, 0x4 above, 0x8 below,
    // and from 0x10 on the diagonals. Without its bit the neighbour is not read at all, and the
    // quad's own value takes its place.
    const double h = (f & (sx < 0 ? 0x1 : 0x2)) ? at(sx, 0, ch) : v;
    const double vert = (f & (sy < 0 ? 0x4 : 0x8)) ? at(0, sy, ch) : v;
    const uint8_t bit = sy < 0 ? (sx < 0 ? 0x10 : 0x40) : (sx < 0 ? 0x20 : 0x80);
    // A missing diagonal is extended linearly from the other three. With v = 0.4, h = 0.6 and vert
    // = 0.8 it is 1.0, and the blend below gives 0.225 + 0.2625 + 0.0625 = 0.55.
    const double diag = (f & bit) ? at(sx, sy, ch) : h + vert - v;
    const double x = 9.0 / 16 * v + 3.0 / 16 * (h + vert) + 1.0 / 16 * diag;
    // Blue-first order exchanges channels 0 and 2 only; green and lane 3 keep their bytes.
    const int byte = redFirst || ch == 1 || ch == 3 ? ch : 2 - ch;
    // The conversion truncates: 0.5 x 255 = 127.5 becomes 127. Such steps are why results are
    // compared through Close.
    packed |= uint32_t(std::min(std::max(x, 0.0), 1.0) * 255.0) << (8 * byte);
  }
  return packed;
}

// Compares byte by byte, so a channel that is off by one across a carry, such as 0x00FF against
// 0x00FE, cannot disturb its neighbour. Each channel may differ by 1.
bool Close(uint32_t a, uint32_t b) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)) > 1) return false;
  return true;
}

constexpr uint32_t kUntouched = 0x5A5A5A5Au;
constexpr int kReadPitch = kPitch + 2;  // a directional pitch other than the main one

// The target points into this object's main and change buffers, so it must not be copied. With a
// single block the input-set hash sits in change[1], with two in change[2]; a test that sets
// change sums by hand has to leave the hash alone, or the next call counts as a new input set.
struct DirectionalRun {
  std::vector<uint8_t> source;
  std::vector<float> elements;
  DirectionalBlob blob;
  std::vector<uint64_t> main = std::vector<uint64_t>(kPitch * kHeight, 0);
  std::vector<uint32_t> out[3];
  std::vector<std::array<float, 4>> scratch;
  float change[3] = {0.0f, 0.0f, 0.0f};  // per block, then the input-set hash
  GiSolveTarget target;
  explicit DirectionalRun(uint32_t seed, bool secondBlock = false) {
    std::mt19937 random(seed);
    blob = Build(random, secondBlock);
    std::uniform_real_distribution<float> value(0.05f, 2.0f);
    // Lane 3 is the one that feeds the change sums. At 0 it adds nothing on a skipped call, so the
    // sums hold just what a test puts there.
    for (int i = 0; i < 16; ++i) elements.push_back(i % 4 == 3 ? 0.0f : value(random));
    source = FloatSource(21, elements);
    // Sized for the wider of the two pitches, so a test can switch directionalPitch without
    // reallocating.
    for (auto& o : out) o.assign(kReadPitch * kHeight, kUntouched);
    // Sized for three outputs, whichever form is solved. The extra element covers the remainder
    // lost in the division by 16.
    scratch.resize(CompactSolveScratchBytes(blob.bytes.data(), 3) / 16 + 1);
    target.format = 4;
    target.pitch = kPitch;
    target.directionalPitch = kPitch;
    target.mainOutput = main.data();
    target.blockChange = change;
  }
  bool Solve(bool fused, int32_t* computed) {
    const uint8_t* inputs[1] = {source.data()};
    return SolveOutputsCompactDirectionalPath(fused, target, blob.bytes.data(), inputs, scratch[0].data(), computed);
  }
};

// Quads 0 and 4 computed, quad 1 copied from quad 0; quads 2, 3 and 5 (a copy of the never computed
// quad 2) keep their texels, except texel (1, 2), the plain copy of texel (0, 0).
void ExpectDirectionalOutput(const DirectionalRun& run, const std::vector<uint32_t>& out, int channel, const char* what) {
  // Zeros stand for the quads the call did not compute, because a computed quad still blends with
  // them where its flags allow.
  std::vector<std::array<double, 4>> plane(kQuads, {0, 0, 0, 0});
  double value[4];
  ReferenceQuad(run.blob, run.elements, 0, channel, value);
  for (int l = 0; l < 4; ++l) plane[0][l] = plane[1][l] = value[l];
  ReferenceQuad(run.blob, run.elements, 1, channel, value);
  for (int l = 0; l < 4; ++l) plane[4][l] = value[l];
  const bool written[kQuads] = {true, true, false, false, true, false};
  for (int qy = 0; qy < kHalfH; ++qy) {
    for (int qx = 0; qx < kHalfW; ++qx) {
      for (int corner = 0; corner < 4; ++corner) {
        const int x = 2 * qx + corner % 2, y = 2 * qy + corner / 2;
        const uint32_t got = out[y * kPitch + x];
        // Tested before the written table, since this texel lies in quad 3, which is otherwise
        // expected to be untouched.
        if (x == 1 && y == 2) {
          EXPECT_EQ(got, out[0]) << what;
        } else if (written[qy * kHalfW + qx]) {
          // Quads not computed in the call blend in as zeros.
          EXPECT_TRUE(Close(got, ReferenceTexel(plane, run.blob.flags, qx, qy, corner)))
              << what << " quad " << qx << "," << qy << " corner " << corner << std::hex << " got " << got
              << " expected " << ReferenceTexel(plane, run.blob.flags, qx, qy, corner);
        } else {
          EXPECT_EQ(got, kUntouched) << what << " quad " << qx << "," << qy;
        }
      }
    }
  }
}

TEST(GiCompactDirectional, ComputedQuadsAndTheirCopiesAreUpsampled) {
  for (const bool fused : {false, true}) {
    for (const bool rgb : {true, false}) {
      DirectionalRun run(5);
      run.target.rgbaOrder = 1;
      run.target.directionalOutput[0] = run.out[0].data();
      run.target.directionalOutput[1] = run.out[1].data();
      // Leaving the third output null switches to the luminance form, although the second output
      // is still supplied.
      run.target.directionalOutput[2] = rgb ? run.out[2].data() : nullptr;
      int32_t computed = -1;
      ASSERT_TRUE(run.Solve(fused, &computed));
      EXPECT_EQ(computed, kK);
      if (rgb) {
        for (int c = 0; c < 3; ++c) ExpectDirectionalOutput(run, run.out[c], c, fused ? "fused rgb" : "plain rgb");
      } else {
        ExpectDirectionalOutput(run, run.out[0], 3, fused ? "fused luma" : "plain luma");
        for (const auto& o : {run.out[1], run.out[2]})
          for (uint32_t t : o) EXPECT_EQ(t, kUntouched);
      }
    }
  }
}

TEST(GiCompactDirectional, ASkippedBlockKeepsItsQuadsTexels) {
  for (const bool rgb : {true, false}) {
    DirectionalRun run(8);
    run.target.rgbaOrder = 0;
    for (int o = 0; o < 3; ++o) run.target.directionalOutput[o] = (o < 2 || rgb) ? run.out[o].data() : nullptr;
    int32_t computed = -1;
    ASSERT_TRUE(run.Solve(false, &computed));
    ASSERT_EQ(computed, kK);
    // The same inputs with a threshold no change ratio reaches: the block is skipped, its quads are
    // read back and marked keep, so no directional texel changes, whatever they hold.
    run.target.skipThreshold = 1.0e30f;
    std::vector<uint32_t> before[3];
    for (int o = 0; o < 3; ++o) {
      // Overwritten with a pattern that differs per texel, byte and output, so the comparison
      // proves the texels were kept rather than computed again to the same result.
      for (size_t t = 0; t < run.out[o].size(); ++t) run.out[o][t] = 0x01020304u * uint32_t(t + 1 + 7 * o);
      before[o] = run.out[o];
    }
    const std::vector<uint64_t> mainBefore = run.main;
    ASSERT_TRUE(run.Solve(false, &computed));
    EXPECT_EQ(computed, 0);
    // The plain copies are replayed on the directional outputs after every call, skipped or not.
    for (int o = 0; o < 3; ++o) {
      if (o == 0 || rgb) before[o][2 * kPitch + 1] = before[o][0];  // the luma kernel writes only output 0
      EXPECT_EQ(run.out[o], before[o]) << "output " << o;
    }
    EXPECT_EQ(run.main, mainBefore);
  }
}

TEST(GiCompactDirectional, ValidationRefusesQuadsOutsideTheHalfImage) {
  std::mt19937 random(2);
  const DirectionalBlob good = Build(random);
  const uint64_t sourceBytes = 32 + 16 * 4;
  std::vector<uint8_t> source = FloatSource(21, std::vector<float>(16, 1.0f));
  const uint8_t* sources[1] = {source.data()};
  ScopedReportCapture reports;
  EXPECT_TRUE(ValidateTransferData(good.bytes.data(), good.bytes.size(), kPitch, sources, &sourceBytes, 1));
  EXPECT_EQ(ScopedReportCapture::Count(16), 0u);
  // From here each quad has one flag byte, so flagsAt plus the quad number addresses it.
  const size_t flagsAt = 4 * 4 + 16 * 5;
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  // The half image is kHalfW = 3 quads wide. Quad 0 has nothing to its left, quad 1 lies in the
  // top row, and quad 4 in the bottom row with nothing below. Quad 1 shows that the flags of
  // copied quads are checked too.
  const Case cases[] = {
      {"quad 0 names a left neighbour", flagsAt + 0, 0x1},
      {"quad 4 names a lower right neighbour", flagsAt + 4, 0x80},
      {"a copied quad's flags name one above", flagsAt + 1, 0x40},
      {"more directional copies than copies", 38, 4},
      {"more directional texels than texels", 34, 5},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that a single fault is present and exactly one report is
    // expected.
    std::vector<uint8_t> bytes = good.bytes;
    bytes[c.at] = c.value;
    ScopedReportCapture::Calls().clear();
    EXPECT_FALSE(ValidateTransferData(bytes.data(), bytes.size(), kPitch, sources, &sourceBytes, 1)) << c.name;
    EXPECT_EQ(ScopedReportCapture::Count(16), 1u) << c.name;
  }
}

// Block 1 is skipped while block 0 is computed: quad 3 is rebuilt from its current texels (read with
// directionalPitch, bytes 0 and 2 exchanged for the blue-first order) and stays keep, and quad 4,
// computed, blends with it as its left neighbour.
TEST(GiCompactDirectional, ASkippedBlocksQuadsAreReadBackForTheirNeighbours) {
  DirectionalRun run(12, true);
  run.target.rgbaOrder = 0;
  run.target.directionalPitch = kReadPitch;
  for (int o = 0; o < 3; ++o) run.target.directionalOutput[o] = run.out[o].data();
  int32_t computed = -1;
  ASSERT_TRUE(run.Solve(false, &computed));
  ASSERT_EQ(computed, kK + 1);
  std::mt19937 random(4);
  for (auto& o : run.out)
    for (uint32_t& t : o) t = static_cast<uint32_t>(random());
  const std::vector<uint32_t> before = run.out[1];
  // A threshold of 1 lies between the two sums set below, so one call computes block 0 and skips
  // block 1. The solve above must come first: without its stored input set both blocks would be
  // computed.
  run.target.skipThreshold = 1.0f;
  run.change[0] = 1.0e30f;  // block 0: a change ratio above the threshold; block 1: none
  run.change[1] = 0.0f;
  ASSERT_TRUE(run.Solve(false, &computed));
  ASSERT_EQ(computed, kK);
  const std::vector<uint32_t>& out = run.out[1];  // green
  // Quad values the blend will see: 0, 1 and 4 from this call, 3 from its old texels, and zeros
  // for 2 and 5.
  std::vector<std::array<double, 4>> plane(kQuads, {0, 0, 0, 0});
  double value[4];
  ReferenceQuad(run.blob, run.elements, 0, 1, value);
  for (int l = 0; l < 4; ++l) plane[0][l] = plane[1][l] = value[l];
  ReferenceQuad(run.blob, run.elements, 1, 1, value);
  for (int l = 0; l < 4; ++l) plane[4][l] = value[l];
  for (int lane = 0; lane < 4; ++lane) {
    const int byte = lane == 0 ? 2 : (lane == 2 ? 0 : lane);
    const auto at = [&](int x, int y) { return int(before[y * kReadPitch + x] >> (8 * byte)) & 0xFF; };
    // Averages in two steps, first down each column and then across, rounding up each time. Bytes
    // 10, 11 and 20, 20 give 11 and 20, then 16, although their plain mean is 15.25.
    const int left = (at(0, 2) + at(0, 3) + 1) / 2, right = (at(1, 2) + at(1, 3) + 1) / 2;
    plane[3][lane] = ((left + right + 1) / 2) / 255.0;
  }
  for (int corner = 0; corner < 4; ++corner) {
    const int x = 2 + corner % 2, y = 2 + corner / 2;
    // The result is looked up with the main pitch, while the read-back above used kReadPitch.
    // Having the two differ makes a mix-up of the pitches visible.
    EXPECT_TRUE(Close(out[y * kPitch + x], ReferenceTexel(plane, run.blob.flags, 1, 1, corner, false))) << corner;
    // Quad 3 keeps its texels, but for (1, 2), the plain copy of (0, 0).
    const int keptX = corner % 2, keptY = 2 + corner / 2;
    const uint32_t expected = keptX == 1 && keptY == 2 ? out[0] : before[keptY * kPitch + keptX];
    EXPECT_EQ(out[keptY * kPitch + keptX], expected) << corner;
  }
}

}  // namespace
