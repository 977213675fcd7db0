/*
 * Checks the compact solve, which squares 4-bit weights, along with the validation of its blob and
 * the scope that sets the float control word. Fixture holds a small hand-built blob, two sources
 * and the persistent change array; tests alter its parts, solve, and inspect the 64-bit texels
 * through Lane. Results are compared with a sum in double, with half-float sources, and between
 * the fused and plain paths. The last tests patch a good blob with one fault at a time and confirm
 * that denormal flushing ends with its scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gi/runtime/kernels/compact_solve.h"
#include "gi/runtime/platform/gi_float_control.h"
#include "gi/tests/runtime/gi_test_support.h"
#include "gi/tests/runtime/gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// A texel is four 16-bit halves, with lane 0 in the lowest bits. The raw bits are returned, not a
// converted value.
uint16_t Lane(const std::vector<uint64_t>& out, int texel, int lane) { return uint16_t(out[texel] >> (16 * lane)); }

// Sum over inputs of nibble² x scale factor x element, times the unit weight: in double.
double ReferenceChannel(const std::vector<uint8_t>& weightRow, const std::vector<uint16_t>& scales,
                        const std::vector<const float*>& inputs, int channel) {
  double sum = 0.0;
  for (size_t i = 0; i < scales.size(); ++i) {
    const uint8_t byte = weightRow[i / 2];
    // Inputs alternate between the low and high nibble: 0x21 holds weight 1 for input 0 and weight
    // 2 for input 1.
    const int nibble = (i % 2 == 0) ? (byte & 0xF) : (byte >> 4);
    sum += double(nibble * nibble) * double(scales[i]) * double(kGiSolveInputScaleFactor) * double(inputs[i][channel]);
  }
  return sum * double(kGiSolveUnitWeight);
}

// One block of two rows and three inputs on a 4 x 2 output. The members initialise in the order
// they are declared, so the blob must follow the vectors it is built from, and inputs must follow
// s0 and s1. A test that assigns a new s0, s1 or out has to set the matching pointer again.
struct Fixture {
  std::vector<uint16_t> scales = {4096, 2048, 8192};
  std::vector<uint32_t> elements = {1, 0, 0};
  // Two bytes per row. Row 0 has weights 1, 2, 3 and row 1 has 0, 1, 0; the unused high nibble of
  // the second byte stays 0.
  std::vector<uint8_t> weights = {0x21, 0x03, 0x10, 0x00};
  std::vector<float> source0 = {0.5f, 1.0f, 2.0f, 0.0f, 3.0f, 0.25f, 1.5f, 0.0f};
  std::vector<float> source1 = {1.25f, 0.75f, 0.125f, 0.0f};
  Blob blob = BuildBlob(3, 2, scales, elements, weights, {{1, 0}, {2, 1}}, {{{3, 1}, {1, 0}}});
  std::vector<uint8_t> s0 = FloatSource(7, source0), s1 = FloatSource(9, source1);
  const uint8_t* inputs[2] = {s0.data(), s1.data()};
  std::vector<uint64_t> out = std::vector<uint64_t>(8, 0);
  // The accumulator starts at 5 so that writing the reset value shows. The second entry is the
  // input-set hash, and 0 makes the first call see a new set.
  float change[2] = {5.0f, 0.0f};
  alignas(16) float scratch[64] = {};
  GiSolveTarget target;
  Fixture() {
    target.pitch = 4;
    target.mainOutput = out.data();
    target.blockChange = change;
  }
  int32_t Solve(bool fused = false) {
    int32_t computed = -1;
    EXPECT_TRUE(SolveOutputsCompactPath(fused, target, blob.bytes.data(), inputs, scratch, &computed));
    return computed;
  }
};

TEST(CompactSolveTest, HandBuiltBlockAgainstDoubleReference) {
  for (bool fused : {false, true}) {
    Fixture f;
    f.target.scale = 2.0f;
    ASSERT_EQ(f.Solve(fused), 2);
    EXPECT_EQ(f.change[0], kGiSolveResetValue);
    // Follows elements {1, 0, 0} and the split of 2: element 1 of source 0 starts 4 floats in,
    // then come element 0 of source 0 and element 0 of source 1.
    const std::vector<const float*> in = {f.source0.data() + 4, f.source0.data(), f.source1.data()};
    const Texel texels[2] = {{1, 0}, {2, 1}};
    for (int r = 0; r < 2; ++r) {
      const std::vector<uint8_t> row = {f.weights[2 * r], f.weights[2 * r + 1]};
      const int index = texels[r].x + texels[r].y * 4;
      for (int c = 0; c < 3; ++c) {
        const double expected = std::max(0.0, ReferenceChannel(row, f.scales, in, c)) * 2.0;
        // Compares the bit patterns as integers. Non-negative halves are ordered like their
        // patterns, so 1 means neighbouring representable values.
        EXPECT_LE(std::abs(int(Lane(f.out, index, c)) - int(ReferenceHalf(expected))), 1) << r << " " << c;
      }
      EXPECT_EQ(Lane(f.out, index, 3), 0);
    }
    EXPECT_EQ(f.out[3 + 4], f.out[1]);  // the copy
    EXPECT_NE(f.out[1], 0u);
  }
}

// The same values as halves: the solve reads them exactly, so the texels match the float run's.
TEST(CompactSolveTest, HalfInputsGiveTheFloatInputsTexels) {
  Fixture floats;
  floats.source0[1] = std::ldexp(1.0f, -20);  // a half subnormal
  floats.s0 = FloatSource(7, floats.source0);
  floats.inputs[0] = floats.s0.data();
  ASSERT_EQ(floats.Solve(), 2);
  Fixture halves;
  // A 32-byte header followed by 8 bytes per element, against 16 for floats. The header carries
  // the identifier at 0, the element count at 16, and at 28 the 1 that selects halves.
  std::vector<uint8_t> h0(32 + 8 * 2, 0), h1(32 + 8, 0);
  for (auto* pair : {&h0, &h1}) Put32(*pair, 28, 1);
  Put32(h0, 0, 7);
  Put32(h0, 16, 2);
  Put32(h1, 0, 9);
  Put32(h1, 16, 1);
  for (size_t i = 0; i < floats.source0.size(); ++i) {
    const double v = floats.source0[i];
    Put16(h0, 32 + 2 * i, i == 1 ? 16 : ReferenceHalf(v));  // 2^-20 is 16 x 2^-24
  }
  // The remaining values, such as 1.25 and 0.125, fit a half exactly, which is what allows the
  // outputs to be compared for equality.
  for (size_t i = 0; i < floats.source1.size(); ++i) Put16(h1, 32 + 2 * i, ReferenceHalf(floats.source1[i]));
  halves.inputs[0] = h0.data();
  halves.inputs[1] = h1.data();
  ASSERT_EQ(halves.Solve(), 2);
  EXPECT_EQ(halves.out, floats.out);
  EXPECT_NE(floats.out[1], 0u);
}

TEST(CompactSolveTest, SkippingFollowsChangeAndInputSet) {
  Fixture f;
  f.target.skipThreshold = 1.0e9f;
  ASSERT_EQ(f.Solve(), 2);  // a new input set: computed whatever the threshold
  EXPECT_EQ(f.change[0], kGiSolveResetValue);
  std::vector<uint64_t> poisoned(8, 0xABCDABCDABCDABCDull);
  f.out = poisoned;
  // The pointer is taken again after the assignment, so the solve is sure to write into the buffer
  // that is inspected.
  f.target.mainOutput = f.out.data();
  EXPECT_EQ(f.Solve(), 0);  // same inputs, no change: skipped
  EXPECT_EQ(f.out, poisoned);
  EXPECT_EQ(f.change[0], 0.0f);  // the reset value counts as 0, no change lane added
  // A not-a-number accumulator counts as 0 and is overwritten.
  f.change[0] = NAN;
  EXPECT_EQ(f.Solve(), 0);
  EXPECT_EQ(f.change[0], 0.0f);
  // Another source identifier recomputes.
  Put32(f.s1, 0, 10);
  EXPECT_EQ(f.Solve(), 2);
  EXPECT_NE(f.out[1], poisoned[1]);
  // Without skipping every call computes and leaves the reset value.
  f.target.skipThreshold = 0.0f;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(f.Solve(), 2);
    EXPECT_EQ(f.change[0], kGiSolveResetValue);
  }
}

TEST(CompactSolveTest, NegativeSumsAndNoInputsStoreZero) {
  Fixture f;
  for (float& v : f.source0) v = -v;
  for (float& v : f.source1) v = -v;
  f.s0 = FloatSource(7, f.source0);
  f.s1 = FloatSource(9, f.source1);
  f.inputs[0] = f.s0.data();
  f.inputs[1] = f.s1.data();
  // All bits set, so a zero texel afterwards can only come from a store.
  f.out.assign(8, ~0ull);
  ASSERT_EQ(f.Solve(), 2);
  EXPECT_EQ(f.out[1], 0u);
  EXPECT_EQ(f.out[6], 0u);

  Fixture none;
  // A block without inputs still has two rows: both count as computed and store zero, while texels
  // outside the rows keep their bits.
  none.blob = BuildBlob(0, 0, {}, {}, {}, {{0, 0}, {3, 1}}, {});
  none.out.assign(8, ~0ull);
  ASSERT_EQ(none.Solve(), 2);
  EXPECT_EQ(none.out[0], 0u);  // (0, 0, 0, 0) in Half4
  EXPECT_EQ(none.out[7], 0u);
  EXPECT_EQ(none.out[1], ~0ull);

  // A format without texels counts rows and writes nothing.
  Fixture other;
  other.target.format = 3;
  other.out.assign(8, ~0ull);
  EXPECT_EQ(other.Solve(), 2);
  EXPECT_EQ(other.out, std::vector<uint64_t>(8, ~0ull));
}

TEST(CompactSolveTest, FusedPathAgreesWithPlainPath) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> value(0.0f, 4.0f);
  int worst = 0;
  for (int trial = 0; trial < 10000; ++trial) {
    // Between 1 and 40 inputs, so odd counts with a half-used last weight byte occur as well. With
    // one input the split n / 2 is 0 and source 0 supplies nothing.
    const uint32_t n = 1 + random() % 40;
    std::vector<uint16_t> scales(n);
    std::vector<uint32_t> elements(n);
    std::vector<uint8_t> weights((n + 1) / 2);
    for (uint32_t i = 0; i < n; ++i) {
      scales[i] = static_cast<uint16_t>(random());
      // Each source holds 32 floats, which makes 8 elements; a larger index would read past its
      // end.
      elements[i] = random() % 8;
    }
    for (uint8_t& w : weights) w = static_cast<uint8_t>(random());
    std::vector<float> values(32);
    for (float& v : values) v = value(random);
    Fixture f;
    f.blob = BuildBlob(n, n / 2, scales, elements, weights, {{1, 1}}, {});
    f.s0 = FloatSource(1, values);
    f.s1 = FloatSource(2, values);
    f.inputs[0] = f.s0.data();
    f.inputs[1] = f.s1.data();
    // Larger than the fixture's own 64 floats, since these blocks have many more inputs.
    std::vector<float> scratch(4 * 16 * 3);
    int32_t computed = 0;
    f.target.format = 0;
    SolveOutputsCompactPath(false, f.target, f.blob.bytes.data(), f.inputs, scratch.data(), &computed);
    // Saved now, because the fused run writes the same texel, (1, 1) at index 5.
    const uint64_t plain = f.out[5];
    // Clears the stored input-set hash so that the second run also starts from a new input set.
    f.change[1] = 0.0f;
    SolveOutputsCompactPath(true, f.target, f.blob.bytes.data(), f.inputs, scratch.data(), &computed);
    for (int c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(int(uint16_t(plain >> (16 * c))) - int(Lane(f.out, 5, c))));
    }
  }
  // The hand-built test allows each path to be 1 away from the exact value, so the two paths may
  // lie 2 apart.
  EXPECT_LE(worst, 2);
}

TEST(CompactSolveTest, ValidationRefusesEachFault) {
  ScopedReportCapture reports;
  Fixture f;
  const uint64_t sizes[2] = {f.s0.size(), f.s1.size()};
  // The unmodified blob has to pass first; only then can a refusal below be put down to the
  // patched field.
  EXPECT_TRUE(ValidateTransferData(f.blob.bytes.data(), f.blob.bytes.size(), 4, f.inputs, sizes, 2));
  EXPECT_EQ(ScopedReportCapture::Count(16), 0u);
  struct Case {
    const char* name;
    size_t at;  // 0: truncate instead
    uint32_t value;
    int width;
  };
  // The texel and element values are the first ones out of range: x runs from 0 to 3, y from 0 to
  // 1, and source 0 has elements 0 and 1. The element patched is that of the second input, 4 bytes
  // in.
  const Case cases[] = {
      {"truncated", 0, 0, 0},
      {"texel x", f.blob.texelOffset, 4, 2},
      {"texel y", f.blob.texelOffset + 4, 2, 2},
      {"element index", f.blob.elementOffset + 4, 2, 4},
      {"data offset", 48, 0x7FFF0000, 4},
      {"negative data offset", 48, 0xFFFFFF00u, 4},
      {"weight shift", 42, 2, 1},
      {"block count", 8, 1000, 4},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = f.blob.bytes;
    if (c.at == 0) {
      bytes.resize(bytes.size() - 1);
    } else if (c.width == 1) {
      bytes[c.at] = uint8_t(c.value);
    } else if (c.width == 2) {
      Put16(bytes, c.at, c.value);
    } else {
      Put32(bytes, c.at, c.value);
    }
    ScopedReportCapture::Calls().clear();
    EXPECT_FALSE(ValidateTransferData(bytes.data(), bytes.size(), 4, f.inputs, sizes, 2)) << c.name;
    EXPECT_EQ(ScopedReportCapture::Count(16), 1u) << c.name;
  }
  ScopedReportCapture::Calls().clear();
  // Here the blob is intact and the argument is at fault: a pitch of 3 cannot hold rows of an
  // output 4 texels wide.
  EXPECT_FALSE(ValidateTransferData(f.blob.bytes.data(), f.blob.bytes.size(), 3, f.inputs, sizes, 2));
  EXPECT_EQ(ScopedReportCapture::Count(16), 1u);
}

}  // namespace

namespace {

// Out of line, so that the product cannot move across the control-word writes.
__attribute__((noinline)) float Quarter(float value) {
  // The volatile read keeps the product from being folded at compile time, where the control word
  // would have no effect.
  volatile float v = value;
  return v * 0.25f;
}

// A denormal product inside the scope flushes to zero; the control word is restored on each return.
__attribute__((noinline)) float Halve(float value, bool early) {
  // Its destructor runs after the return expression has been evaluated, so the product is still
  // formed with flushing on, whichever return is taken.
  GiFloatControlScope scope;
  if (early) return Quarter(value);
  return Quarter(value) * 1.0f;
}

// The control bits, without the sticky exception flags.
uint32_t ControlBits() { return _mm_getcsr() & ~0x3Fu; }

TEST(GiFloatControlScopeTest, FlushesInsideAndRestoresOnEveryReturn) {
  // Read before any scope exists. The exception flags are masked out because the arithmetic in
  // between may set them, which would make equal settings look different.
  const uint32_t before = ControlBits();
  const float smallest = 1.0e-38f;  // normal; a quarter of it is denormal
  EXPECT_EQ(Halve(smallest, false), 0.0f);
  EXPECT_EQ(ControlBits(), before);
  EXPECT_EQ(Halve(smallest, true), 0.0f);
  EXPECT_EQ(ControlBits(), before);
  EXPECT_GT(Quarter(smallest), 0.0f);  // outside, denormals are kept
}

}  // namespace
