/*
 * Checks the byte-weight solve against values recomputed in the test. PlainRun drives the plain
 * entry point over hand-written blobs of one block, DirectionalRun the directional one over a blob
 * generated from a seed; both own the output, scratch and change buffers that their target points
 * into. The change array lives on between calls, so the skipping tests solve once to register the
 * input set and expect the later calls to skip. The directional tests also read the scratch after
 * a call, because the per-quad marks and planes are left there, and compare computed planes with
 * ReferencePlane.
 */
#include "gi/runtime/kernels/byte_weight_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gi/data/gi_texel_value.h"
#include "gi/runtime/kernels/solve_quads.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi_test_support.h"
#include "gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// A planar blob of one block with byte weights: K rows of N bytes on a 4 x 2 output.
Blob ByteBlob(uint32_t n, uint32_t split, const std::vector<uint16_t>& scales, const std::vector<uint32_t>& elements,
              const std::vector<uint8_t>& weights, const std::vector<Texel>& texels, const std::vector<Copy>& copies = {}) {
  Blob blob = BuildBlob(n, split, scales, elements, weights, texels, copies);
  // Byte 42 holds the weight shift. With 0 each weight takes a whole byte, so a row of 3 inputs is
  // 3 bytes long instead of the 2 that nibbles would need.
  blob.bytes[42] = 0;
  return blob;
}

// The target holds pointers into this object's own output and change, so a copied PlainRun would
// still solve into the original's buffers. One object is kept for a series of calls when the
// change sums have to carry over.
struct PlainRun {
  std::vector<uint64_t> output = std::vector<uint64_t>(8, 0xA5A5A5A5A5A5A5A5ull);
  std::vector<float> scratch = std::vector<float>(256, 0.0f);
  float change[2] = {0.0f, 0.0f};
  GiSolveTarget target;
  PlainRun() {
    target.format = 0;
    target.pitch = 4;
    target.mainOutput = output.data();
    target.blockChange = change;
  }
  int32_t Solve(const Blob& blob, const uint8_t* const* sources) {
    // Starts at -1, which is no possible count, so a solve that leaves the count unwritten cannot
    // pass for one that computed 0 rows.
    int32_t computed = -1;
    EXPECT_TRUE(SolveBlocksByteWeights(target, blob.bytes.data(), sources, scratch.data(), &computed));
    return computed;
  }
};

TEST(ByteWeightSolveTest, WeightsAreTheirByteValuesAndZeroRowsStoreZero) {
  // Two inputs of source 0 and one of source 1; rows with weights 255, 15 and all zero.
  const std::vector<float> a = {0.5f, 0.25f, 2.0f, 1.0f, 1.5f, 0.75f, 0.125f, 0.5f};
  const std::vector<float> c = {0.25f, 3.0f, 0.5f, 2.0f};
  const std::vector<uint8_t> s0 = FloatSource(1, a), s1 = FloatSource(2, c);
  const uint8_t* sources[2] = {s0.data(), s1.data()};
  // A scale of 4096 stands for 1, so these are 1, 0.5 and 2. In red, the row whose weights are all
  // 255 sums to 0.5 x 1 + 1.5 x 0.5 + 0.25 x 2 = 1.75, and the target scale halves that to 0.875.
  const std::vector<uint16_t> scales = {4096, 2048, 8192};
  const std::vector<uint32_t> index = {0, 1, 0};
  const std::vector<uint8_t> weights = {255, 0, 0, 15, 15, 15, 0, 0, 0, 255, 255, 255};
  const Blob blob = ByteBlob(3, 2, scales, index, weights, {{0, 0}, {1, 0}, {2, 1}, {3, 1}});
  PlainRun run;
  run.target.scale = 0.5f;
  EXPECT_EQ(run.Solve(blob, sources), 4);
  for (int r = 0; r < 4; ++r) {
    // Summed in float, not double, because the packed texels are compared for equality with no
    // tolerance.
    float sum[4] = {0, 0, 0, 0};
    for (int j = 0; j < 3; ++j) {
      const float* e = j < 2 ? &a[4 * index[j]] : &c[4 * index[j]];
      const float factor = float(scales[j]) * kGiByteSolveInputScaleFactor;
      for (int l = 0; l < 4; ++l) sum[l] += float(weights[3 * r + j]) * (e[l] * factor);
    }
    const GiTexelColor colour = {sum[0] * 0.5f, sum[1] * 0.5f, sum[2] * 0.5f, sum[3] * 0.5f};
    const int at[4] = {0, 1, 6, 7};  // texels (0, 0), (1, 0), (2, 1), (3, 1) at pitch 4
    EXPECT_EQ(run.output[at[r]], PackHalf4(colour)) << r;
  }
  // Row 0: 255 x 0.5 / 255 (not 255^2), in full: half of 0.5.
  EXPECT_EQ(run.output[0], PackHalf4({0.25f, 0.125f, 1.0f, 0.5f}));
  // The weights of this row are all zero. The output began as a non-zero pattern, so reading zero
  // here proves that the texel was stored and not passed over.
  EXPECT_EQ(run.output[6], PackHalf4({0, 0, 0, 0}));
}

TEST(ByteWeightSolveTest, NegativeLanesStoreZeroAndCopiesFollowTheRows) {
  const std::vector<float> a = {-1.0f, 0.5f, -2.0f, -0.5f};
  const std::vector<uint8_t> s0 = FloatSource(1, a);
  // A null source drops its inputs from the sum. Were the second input counted, its weight of 128
  // would raise green above 0.5.
  const uint8_t* sources[2] = {s0.data(), nullptr};
  const Blob blob = ByteBlob(2, 1, {4096, 4096}, {0, 0}, {255, 128, 255, 128}, {{0, 0}, {1, 0}}, {{{3, 1}, {1, 0}}});
  for (int format : {0, 5}) {
    PlainRun run;
    run.target.format = format;
    EXPECT_EQ(run.Solve(blob, sources), 2);
    // The second input's source is absent: only the first counts, and only its green is positive.
    if (format == 0) {
      EXPECT_EQ(run.output[0], PackHalf4({0.0f, 0.5f, 0.0f, 0.0f}));
      EXPECT_EQ(run.output[7], run.output[1]);
    } else {
      // Format 5 stores 32-bit texels, so the buffer is read in 4-byte steps. The pitch counts
      // texels: (3, 1) is word 3 + 1 x 4 = 7, which lies in output[3] and not in output[7].
      const auto word = [&](int i) { uint32_t w; std::memcpy(&w, reinterpret_cast<uint8_t*>(run.output.data()) + 4 * i, 4); return w; };
      EXPECT_EQ(word(0), PackRgb9E5({0.0f, 0.5f, 0.0f, 0.0f}));
      EXPECT_EQ(word(7), word(1));
    }
  }
}

TEST(ByteWeightSolveTest, SkippingFollowsTheChangeSumsAndOverrides) {
  const std::vector<float> a = {0.5f, 0.5f, 0.5f, 0.25f}, c = {1.0f, 1.0f, 1.0f, 0.5f};
  std::vector<uint8_t> s0 = FloatSource(1, a), s1 = FloatSource(2, c);
  const uint8_t* sources[2] = {s0.data(), s1.data()};
  const Blob blob = ByteBlob(2, 1, {4096, 4096}, {0, 0}, {255, 255}, {{0, 0}});
  // What a skipped call adds per input is lane 3 times the scale factor, without the weight: 0.25
  // / 255 and 0.5 / 255. Two skipped calls with both sources therefore leave about 2 x 0.00294 =
  // 0.00588.
  const float lane3 = 0.25f * 4096 * kGiByteSolveInputScaleFactor, lane3b = 0.5f * 4096 * kGiByteSolveInputScaleFactor;
  // Not above 0: every block computed, every accumulator reset, whatever the previous value.
  for (float threshold : {0.0f, -1.0f}) {
    PlainRun run;
    run.target.skipThreshold = threshold;
    run.Solve(blob, sources);
    // A large value planted between the calls shows that the accumulator is overwritten by the
    // reset value and not added to.
    run.change[0] = 1.0e9f;
    EXPECT_EQ(run.Solve(blob, sources), 1);
    EXPECT_EQ(run.change[0], kGiSolveResetValue);
  }
  // A threshold no ratio reaches: the first call (a new input set) computes, the next skip and add
  // lane 3 of the block's sum, without the source whose buffer overrides its change.
  for (const bool overrideSecond : {false, true}) {
    PlainRun run;
    // The word at offset 24 of a source buffer is the override flag. It is rewritten in place, so
    // the pointer already stored in sources still applies.
    Put32(s1, 24, overrideSecond ? 1 : 0);
    run.target.skipThreshold = 1.0e30f;
    EXPECT_EQ(run.Solve(blob, sources), 1);
    const std::vector<uint64_t> first = run.output;
    EXPECT_EQ(run.Solve(blob, sources), 0);
    EXPECT_EQ(run.Solve(blob, sources), 0);
    const float step = lane3 + (overrideSecond ? 0.0f : lane3b);
    EXPECT_FLOAT_EQ(run.change[0], step + step);
    EXPECT_EQ(run.output, first);
  }
}

// Marks texels the solve has not stored. The tests tell written from unwritten by comparing with
// it, so a computed texel must not pack to exactly this value.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;

// A directional solve with its generated blob and one source. The seed fixes the blob and the
// elements, which are drawn from the same generator in this order; swapping the two steps changes
// the data of every test here.
struct DirectionalRun {
  std::vector<uint8_t> source;
  std::vector<float> elements;
  DirectionalBlob blob;
  std::vector<uint64_t> main = std::vector<uint64_t>(kPitch * kHeight, 0);
  std::vector<uint32_t> out[3];
  std::vector<float> scratch;
  float change[2] = {0.0f, 0.0f};
  GiSolveTarget target;
  explicit DirectionalRun(uint32_t seed) {
    std::mt19937 random(seed);
    blob = Build(random, false, true);
    // Lane 3 feeds the change sum, so keeping it at 0 means a repeated call sees no change. The
    // other lanes run from 0.1 to 0.9.
    for (int i = 0; i < 16; ++i) elements.push_back(i % 4 == 3 ? 0.0f : 0.1f * float(1 + random() % 9));
    source = FloatSource(21, elements);
    for (auto& o : out) o.assign(kPitch * kHeight, kUntouched);
    // The fill of -3 lies outside the 0 to 1 range of plane values, so a plane that was never
    // written cannot match a reference.
    scratch.assign(ByteWeightSolveScratchBytes(blob.bytes.data(), true) / 4, -3.0f);
    target.format = 4;
    target.pitch = kPitch;
    target.directionalPitch = kPitch;
    target.mainOutput = main.data();
    target.blockChange = change;
    target.rgbaOrder = 1;
  }
  int32_t Solve() {
    const uint8_t* inputs[1] = {source.data()};
    int32_t computed = -1;
    EXPECT_TRUE(SolveBlocksByteWeightsDirectional(target, blob.bytes.data(), inputs, scratch.data(), &computed));
    return computed;
  }
};

TEST(ByteWeightSolveTest, DirectionalOutputsTakeTheLuminanceFormWithoutTheThird) {
  for (const bool rgb : {true, false}) {
    DirectionalRun run(3);
    // A null third output selects the luminance form, which writes output 0 alone even though
    // output 1 still has a buffer.
    for (int o = 0; o < 3; ++o) run.target.directionalOutput[o] = (o < 2 || rgb) ? run.out[o].data() : nullptr;
    EXPECT_EQ(run.Solve(), kK);
    // Quads 0, 1 (a copy of 0) and 4 are written in each output in use; 2, 3 and 5 are not.
    const int outputs = rgb ? 3 : 1;
    for (int o = 0; o < 3; ++o) {
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int quad = (y / 2) * kHalfW + x / 2;
          const bool computed = quad == 0 || quad == 1 || quad == 4;
          // Texel (1, 2) belongs to quad 3, which is not computed, yet it changes: it is the plain
          // copy of texel (0, 0), replayed on each output in use.
          const bool written = o < outputs && (computed || (x == 1 && y == 2));
          EXPECT_EQ(run.out[o][y * kPitch + x] != kUntouched, written) << rgb << " " << o << " " << x << "," << y;
        }
      }
    }
    if (!rgb) { EXPECT_EQ(run.out[1], std::vector<uint32_t>(kPitch * kHeight, kUntouched)); }
  }
  // Without directionalOutput[0] only the main output is solved.
  DirectionalRun run(3);
  // The first directional output decides whether any directional work is done; a buffer in the
  // second alone stays untouched.
  run.target.directionalOutput[1] = run.out[1].data();
  EXPECT_EQ(run.Solve(), kK);
  EXPECT_EQ(run.out[1], std::vector<uint32_t>(kPitch * kHeight, kUntouched));
}

// The plane value of directional texel r for channel c (0-2: red, green, blue; 3: luminance), from
// the byte weights, the direction entries and the texel's normal, in double.
void ReferencePlane(const DirectionalRun& run, int r, int c, double out[4]) {
  const DirectionalBlob& d = run.blob;
  const double luma[3] = {0.2126, 0.7152, 0.0722};
  double acc[4] = {0, 0, 0, 0};
  for (int i = 0; i < kN; ++i) {
    // Scale 4096 and weight 255 together give a factor of 1, which is why the divisor is their
    // product.
    const double factor = d.scales[i] / (4096.0 * 255.0);
    const float* e = &run.elements[4 * d.elements[i]];
    const double v = c < 3 ? e[c] * factor : (e[0] * luma[0] + e[1] * luma[1] + e[2] * luma[2]) * factor;
    const double w = d.weights[r * kN + i];
    const float* entry = gi_transfer::kDirectionTable.entry[d.directions[r * kN + i]];
    for (int l = 0; l < 4; ++l) acc[l] += v * w * entry[l];
  }
  // Lane 3 gathers the total that the direction lanes are divided by. The floor keeps a texel
  // whose inputs are all zero from dividing by zero; its mean direction then comes out as 0.
  const double weight = std::max(acc[3], 1e-6);
  double t = 0;
  for (int l = 0; l < 3; ++l) {
    const double dl = acc[l] / weight;
    // A normal byte maps 0 to -1 and 255 to 1, and t becomes the dot product of the normal and the
    // mean direction.
    t += (d.normals[4 * r + l] * 2.0 / 255.0 - 1.0) * dl;
    out[l] = dl * 0.5 + 0.5;
  }
  // The floor applies once the mean direction points away from the normal: t = 0.5 gives 0.75,
  // while t = -0.4 would give 0.3 and is held at 0.5.
  out[3] = std::max((t + 1.0) * 0.5, 0.5);
}

TEST(ByteWeightSolveTest, DirectionalQuadsHoldTheWeightedMeanDirection) {
  for (const bool rgb : {true, false}) {
    DirectionalRun run(9);
    for (int o = 0; o < 3; ++o) run.target.directionalOutput[o] = (o < 2 || rgb) ? run.out[o].data() : nullptr;
    ASSERT_EQ(run.Solve(), kK);
    const uint8_t* marks = reinterpret_cast<const uint8_t*>(run.scratch.data());
    // The scratch opens with one mark byte per quad, padded to 16 bytes. The planes follow, four
    // floats per quad and kQuads quads per output, hence the index 4 x (o x kQuads + quad) below.
    const float* planes = reinterpret_cast<const float*>(marks + 16);
    // Directional texels 0 and 1 stand for quads 0 and 4; quad 1 is a directional copy of quad 0.
    const int quads[3][2] = {{0, 0}, {1, 4}, {0, 1}};
    for (int o = 0; o < (rgb ? 3 : 1); ++o) {
      for (const auto& q : quads) {
        double expected[4];
        ReferencePlane(run, q[0], rgb ? o : 3, expected);
        EXPECT_EQ(marks[q[1]], 0) << q[1];
        for (int l = 0; l < 4; ++l) {
          EXPECT_NEAR(planes[4 * (o * kQuads + q[1]) + l], expected[l], 1e-4) << rgb << " " << o << " " << q[1] << " " << l;
        }
      }
    }
  }
}

TEST(ByteWeightSolveTest, ASkippedBlocksQuadsAreMarkedAndLeftAlone) {
  DirectionalRun run(4);
  for (int o = 0; o < 3; ++o) run.target.directionalOutput[o] = run.out[o].data();
  ASSERT_EQ(run.Solve(), kK);
  run.target.skipThreshold = 1.0e30f;
  std::vector<uint32_t> before[3];
  for (int o = 0; o < 3; ++o) {
    // Each texel and each of its four bytes gets its own pattern, so a shifted position or swapped
    // channel would show. The outputs differ too, through 7 x o.
    for (size_t t = 0; t < run.out[o].size(); ++t) run.out[o][t] = 0x01020304u * uint32_t(t + 1 + 7 * o);
    before[o] = run.out[o];
    before[o][2 * kPitch + 1] = before[o][0];  // the plain copy is replayed after every call
  }
  const std::vector<uint64_t> mainBefore = run.main;
  EXPECT_EQ(run.Solve(), 0);
  for (int o = 0; o < 3; ++o) EXPECT_EQ(run.out[o], before[o]) << o;
  EXPECT_EQ(run.main, mainBefore);
  // Quad 0's plane holds the mean of its four current bytes per position, red first, in 0..1.
  const uint8_t* marks = reinterpret_cast<const uint8_t*>(run.scratch.data());
  EXPECT_EQ(marks[0], 1);
  const float* plane = reinterpret_cast<const float*>(marks + 16);
  const uint32_t texels[4] = {before[0][0], before[0][1], before[0][kPitch], before[0][kPitch + 1]};
  for (int lane = 0; lane < 4; ++lane) {
    // The expected mean is exact, with no rounding between pairs of texels, unlike the read-back
    // in the compact directional tests.
    float sum = 0;
    for (uint32_t t : texels) sum += float((t >> (8 * lane)) & 0xFF);
    EXPECT_FLOAT_EQ(plane[lane], sum / 4.0f / 255.0f) << lane;
  }
}

}  // namespace
