/*
 * Runs four cube gather kernels on small hand-made blobs and compares every stored texel with
 * plain scalar loops, with each other, or with a sentinel that must survive. CubeBlob packs
 * inputs, weights and texel positions into a blob, CubeRun owns the output faces and scratch
 * floats that a kernel writes, and ReferenceValues recomputes the sums. The later tests share
 * MixedBlock, which adds a second source, half-float elements and a negative sum. The last tests
 * check the single-texel encoder and feed the validator a blob with one field spoiled at a time.
 */
#include "gi/runtime/kernels/cube_gather.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gi/data/gi_texel_value.h"
#include "gi/runtime/kernels/texel_formats.h"
#include "gi_test_support.h"
#include "gi_transfer_fixture.h"

namespace {

using namespace gi_transfer_test;

// One block over two sources on cube faces of faceSize: weights are K rows of N bytes.
Blob CubeBlob(uint32_t faceSize, uint32_t n, uint32_t split, const std::vector<uint16_t>& scales,
              const std::vector<uint32_t>& elements, const std::vector<uint8_t>& weights, const std::vector<Texel>& texels) {
  // The shared builder lays out the blob first; the cube case then overwrites the face size at
  // byte 16 and clears byte 42, which the validation test sets to 1 to get a blob with packed
  // weights refused.
  Blob blob = BuildBlob(n, split, scales, elements, weights, texels, {});
  Put32(blob.bytes, 16, faceSize);
  blob.bytes[42] = 0;
  return blob;
}

// Face and row share one 16-bit value, with the row in the low log2(faceSize) bits. On a 4 x 4
// face, face 5 and row 3 give 5 << 2 | 3 = 23. At face size 1 no row bits remain and the value is
// the face itself.
uint16_t TexelY(uint32_t face, uint32_t row, uint32_t faceSize) {
  uint32_t log2 = 0;
  while ((1u << log2) < faceSize) ++log2;
  return static_cast<uint16_t>(face << log2 | row);
}

using Kernel = bool (*)(const uint8_t*, const CubeGatherJob&, float*, const uint8_t* const*, int32_t*);
// Tests that loop over this table use format 0 and demand the same texels from all four entry
// points.
const Kernel kKernels[] = {&GatherCubeFaces, &GatherCubeFacesB, &GatherCubeFacesByFormat, &GatherCubeFacesByFormatB};

// The faces of a job, each followed by its levels, and a scratch area, all filled with a sentinel.
struct CubeRun {
  // Slots are 64 bits wide, one Half4 texel each; 32-bit formats put two texels in a slot.
  // job.faces points into these vectors, so a copied CubeRun would still write to the faces of the
  // one it was copied from.
  std::vector<uint64_t> faces[6];
  std::vector<float> scratch;
  CubeGatherJob job;
  // An impossible count, so a test can tell a kernel that never reported from one that reported
  // zero.
  int32_t texelsDone = -7;
  CubeRun(uint32_t faceSize, int32_t format, bool levels, size_t scratchFloats) {
    size_t texels = 0;
    // Level sizes are added up down to 1 x 1, where s / 2 becomes 0 and ends the loop: face size 4
    // gives 16 + 4 + 1 = 21. The levels are always given room, even when not built, so a stray
    // write to them shows.
    for (uint32_t s = faceSize; s >= 1; s /= 2) texels += size_t{s} * s;
    for (int f = 0; f < 6; ++f) {
      // One slot more than the levels need stays behind them as a guard against writes past the
      // end.
      faces[f].assign(texels + 1, 0xA5A5A5A5A5A5A5A5ull);
      job.faces[f] = faces[f].data();
    }
    scratch.assign(scratchFloats, 123.0f);
    job.format = format;
    job.buildLevels = levels ? 1 : 0;
    job.scale = 1.0f;
  }
  bool Run(Kernel kernel, const Blob& blob, const uint8_t* const* sources) {
    return kernel(blob.bytes.data(), job, scratch.data(), sources, &texelsDone);
  }
};

// The weighted value of each texel, summed in input order, as an independent plain loop.
std::vector<GiTexelColor> ReferenceValues(const std::vector<float>& elements, const std::vector<uint16_t>& scales,
                                          const std::vector<uint32_t>& index, const std::vector<uint8_t>& weights,
                                          uint32_t k, uint32_t n, float scale) {
  std::vector<GiTexelColor> values(k);
  for (uint32_t t = 0; t < k; ++t) {
    float sum[4] = {0, 0, 0, 0};
    for (uint32_t j = 0; j < n; ++j) {
      // Lane times factor is formed before the weight is applied. Float rounding depends on this
      // order, and the tests compare packed results for equality, so regrouping the product could
      // break them.
      const float factor = static_cast<float>(scales[j]) * kGiCubeGatherC2;
      for (int c = 0; c < 4; ++c) {
        // Alpha ignores the element's fourth float and uses a constant, which is why the test data
        // can hold 0 or 9 there.
        const float lane = c == 3 ? kGiCubeGatherC1 : elements[4 * index[j] + c];
        sum[c] = sum[c] + static_cast<float>(weights[t * n + j]) * (lane * factor);
      }
    }
    float out[4];
    // A negative sum becomes zero before scaling. The job's scale touches only red, green and
    // blue; alpha has its own constant.
    for (int c = 0; c < 4; ++c) out[c] = (sum[c] > 0.0f ? sum[c] : 0.0f) * (c == 3 ? kGiCubeGatherC1 : scale);
    values[t] = {out[0], out[1], out[2], out[3]};
  }
  return values;
}

TEST(CubeGatherTest, FaceSizeTwoGetsOneByOneLevelsOfTheFourValues) {
  // Three inputs of source 0 (source 1 absent); 24 texels: every texel of every face.
  const std::vector<float> elements = {0.5f, 0.25f, 1.0f, 0, 2.0f, 0.0f, 0.5f, 0, 0.125f, 3.0f, 0.75f, 0};
  const std::vector<uint16_t> scales = {4096, 2048, 1024};
  const std::vector<uint32_t> index = {0, 1, 2};
  // Texel t sits on face t / 4, row (t / 2) % 2, column t % 2, so t = 13 is face 3, row 0, column
  // 1. The weights wrap at 256: t = 5, j = 1 gives 185 + 91 = 276, stored as 20.
  std::vector<uint8_t> weights(24 * 3);
  std::vector<Texel> texels;
  for (uint32_t t = 0; t < 24; ++t) {
    for (uint32_t j = 0; j < 3; ++j) weights[t * 3 + j] = static_cast<uint8_t>((t * 37 + j * 91) % 256);
    texels.push_back({static_cast<uint16_t>(t % 2), TexelY(t / 4, (t / 2) % 2, 2)});
  }
  // The split equals the input count, so all three inputs belong to source 0 and source 1 may be
  // null.
  const Blob blob = CubeBlob(2, 3, 3, scales, index, weights, texels);
  const std::vector<uint8_t> source = FloatSource(1, elements);
  const uint8_t* sources[2] = {source.data(), nullptr};
  const std::vector<GiTexelColor> values = ReferenceValues(elements, scales, index, weights, 24, 3, 2.0f);
  for (Kernel kernel : kKernels) {
    // Scratch holds four accumulator floats for the 1 x 1 level of each of six faces, then four
    // floats for each of the three gathered inputs.
    CubeRun run(2, 0, true, 6 * 4 + 3 * 4);
    run.job.scale = 2.0f;
    ASSERT_TRUE(run.Run(kernel, blob, sources));
    EXPECT_EQ(run.texelsDone, 24);
    for (uint32_t f = 0; f < 6; ++f) {
      float level[4] = {0, 0, 0, 0};
      for (uint32_t i = 0; i < 4; ++i) {
        const GiTexelColor& v = values[f * 4 + i];
        EXPECT_EQ(run.faces[f][(i / 2) * 2 + i % 2], PackHalf4(v)) << f << " " << i;
        const float lanes[4] = {v.r, v.g, v.b, v.a};
        // The level is summed from the unpacked floats; averaging the stored halves would round
        // twice and could miss the expected bits.
        for (int c = 0; c < 4; ++c) level[c] += lanes[c];
      }
      const GiTexelColor expected = {level[0] * kGiCubeGatherC4, level[1] * kGiCubeGatherC4, level[2] * kGiCubeGatherC4,
                                     level[3] * kGiCubeGatherC4};
      // Slots 0 to 3 are the 2 x 2 face, slot 4 its 1 x 1 level, and slot 5 the guard.
      EXPECT_EQ(run.faces[f][4], PackHalf4(expected)) << f;
      EXPECT_EQ(run.faces[f][5], 0xA5A5A5A5A5A5A5A5ull);
    }
  }
}

// Levels are requested, but a 1 x 1 face has none below it. No accumulators are then reserved, and
// the one gathered input takes scratch floats 0 to 3; everything from float 4 on must keep its
// fill.
TEST(CubeGatherTest, FaceSizeOneBuildsNoLevelAndLeavesTheScratchBeyondTheGather) {
  const std::vector<float> elements = {1.0f, 2.0f, 3.0f, 0};
  const std::vector<uint8_t> weights = {255, 255, 255, 255, 255, 255};
  std::vector<Texel> texels;
  for (uint16_t f = 0; f < 6; ++f) texels.push_back({0, f});
  // Weight 255 with scale 4096 amounts to a factor of one, so the element's 1, 2, 3 come back
  // unchanged.
  const Blob blob = CubeBlob(1, 1, 1, {4096}, {0}, weights, texels);
  const std::vector<uint8_t> source = FloatSource(1, elements);
  const uint8_t* sources[2] = {source.data(), nullptr};
  for (Kernel kernel : kKernels) {
    CubeRun run(1, 0, true, 64);
    ASSERT_TRUE(run.Run(kernel, blob, sources));
    for (size_t i = 4; i < run.scratch.size(); ++i) ASSERT_EQ(run.scratch[i], 123.0f) << i;
    for (int f = 0; f < 6; ++f) {
      EXPECT_EQ(run.faces[f][0], PackHalf4({1.0f, 2.0f, 3.0f, 1.0f}));
      EXPECT_EQ(run.faces[f][1], 0xA5A5A5A5A5A5A5A5ull);
    }
  }
}

TEST(CubeGatherTest, TexelYNamesFaceAndRow) {
  const uint32_t n = 8;
  const std::vector<float> elements = {0.5f, 0.5f, 0.5f, 0};
  const Blob blob = CubeBlob(n, 1, 1, {4096}, {0}, {255}, {{2, TexelY(5, n - 1, n)}});
  ASSERT_EQ(TexelY(5, n - 1, n), (5u << 3) | (n - 1));
  const std::vector<uint8_t> source = FloatSource(1, elements);
  const uint8_t* sources[2] = {source.data(), nullptr};
  for (Kernel kernel : kKernels) {
    CubeRun run(n, 0, false, 16);
    ASSERT_TRUE(run.Run(kernel, blob, sources));
    for (int f = 0; f < 6; ++f) {
      for (size_t i = 0; i < run.faces[f].size(); ++i) {
        // The only texel written is face 5, row 7, column 2, at slot 7 * 8 + 2 = 58. Every other
        // slot, including the room for levels, must still hold the sentinel.
        const bool target = f == 5 && i == (n - 1) * n + 2;
        EXPECT_EQ(run.faces[f][i] == 0xA5A5A5A5A5A5A5A5ull, !target) << f << " " << i;
      }
    }
  }
}

// Five texels (or more: eight and four to a pass, then one alone) over seven inputs of both sources
// (one negative), on a 4 x 4 cube with levels.
struct MixedBlock {
  // Declared before s0, whose initialiser reads it; members are initialised in declaration order.
  std::vector<float> floats = {0.5f, -4.0f, 0.25f, 9.0f, -40.0f, 0.5f, 0.125f, 9.0f, 2.0f, 1.0f, 0.5f, 9.0f};
  std::vector<uint8_t> s0 = FloatSource(1, floats), s1;
  std::vector<uint8_t> weights;
  Blob blob;
  // The count must be at least 5: five texels are listed below, and weight 4 * 7 + 1 = 29 must
  // exist.
  explicit MixedBlock(uint32_t count = 5) {
    // Source 1: four half elements (1, 0.5, 2, 4) and (0.25, 0.75, 1.5, 8).
    s1.assign(32 + 16, 0);
    Put32(s1, 16, 2);
    Put32(s1, 28, 1);
    const uint16_t halves[8] = {0x3C00, 0x3800, 0x4000, 0x4400, 0x3400, 0x3A00, 0x3E00, 0x4800};
    std::memcpy(s1.data() + 32, halves, sizeof halves);
    // A fixed seed makes the weights the same on every run, and the first 35 are shared by all
    // counts.
    std::mt19937 random(7);
    for (uint32_t i = 0; i < 7 * count; ++i) weights.push_back(static_cast<uint8_t>(random()));
    // Input 1 then adds about -40 * 8192 / 4096 = -80 to red, while the other six inputs reach at
    // most about 10.5 together, so the sum is negative whatever the random weights are.
    weights[4 * 7 + 1] = 255;  // texel 4 leans on the negative red of input 1
    std::vector<Texel> texels = {{0, TexelY(0, 0, 4)}, {3, TexelY(1, 2, 4)}, {1, TexelY(5, 3, 4)}, {2, TexelY(2, 1, 4)},
                                 {0, TexelY(3, 0, 4)}};
    for (uint32_t t = 5; t < count; ++t) texels.push_back({static_cast<uint16_t>(t % 4), TexelY(4, (t / 4) % 4, 4)});
    // With a split of 4, inputs 0 to 3 take elements 0, 1, 2, 0 of source 0, and inputs 4 to 6
    // take elements 0, 1, 0 of source 1.
    blob = CubeBlob(4, 7, 4, {4096, 8192, 1000, 60000, 4096, 20000, 3}, {0, 1, 2, 0, 0, 1, 0}, weights, texels);
  }
};

TEST(CubeGatherTest, PerFormatKernelsMatchTheGenericOne) {
  // 13 = 8 + 4 + 1 goes through every pass width, while 5 = 4 + 1 skips the widest.
  for (const uint32_t count : {5u, 13u}) {
    MixedBlock m(count);
    const uint8_t* sources[2] = {m.s0.data(), m.s1.data()};
    for (int format : {0, 2, 4, 5, 6}) {
      for (int order : {0, 1}) {
        CubeRun generic(4, format, true, 6 * 4 * 4 + 7 * 4), fast(4, format, true, 6 * 4 * 4 + 7 * 4);
        generic.job.rgbaOrder = fast.job.rgbaOrder = order;
        // Small enough for every channel to fit Rgbm8, whose scalar encoder keeps only low bits.
        generic.job.scale = fast.job.scale = 0.04f;
        ASSERT_TRUE(generic.Run(&GatherCubeFaces, m.blob, sources));
        // The kernel with the B suffix is paired with order 1 and the plain one with order 0,
        // while the generic kernel reads the order from the job.
        ASSERT_TRUE(fast.Run(order == 0 ? &GatherCubeFacesByFormat : &GatherCubeFacesByFormatB, m.blob, sources));
        EXPECT_EQ(fast.texelsDone, int32_t(count));
        // The accumulators and the gather area hold the values before encoding: bit for bit equal.
        ASSERT_EQ(std::memcmp(generic.scratch.data(), fast.scratch.data(), generic.scratch.size() * 4), 0) << format;
        for (int f = 0; f < 6; ++f) {
          for (size_t i = 0; i < generic.faces[f].size(); ++i) {
            const uint64_t a = generic.faces[f][i], b = fast.faces[f][i];
            // Format 6 is allowed one step per byte, because one encoder truncates where another
            // rounds: 127.6 becomes 127 or 128.
            if (format != 6) {
              EXPECT_EQ(a, b) << format << " " << f << " " << i;
              continue;
            }
            for (int byte = 0; byte < 4; ++byte) {
              const int x = int((a >> (8 * byte)) & 0xFF), y = int((b >> (8 * byte)) & 0xFF);
              EXPECT_LE(std::abs(x - y), 1) << f << " " << i << " " << byte;
            }
          }
        }
      }
    }
  }
}

TEST(CubeGatherTest, StoredValuesFollowTheReferenceAndNegativeSumsStoreZero) {
  MixedBlock m;
  const uint8_t* sources[2] = {m.s0.data(), m.s1.data()};
  CubeRun run(4, 5, false, 64);
  ASSERT_TRUE(run.Run(&GatherCubeFacesByFormat, m.blob, sources));
  // Texel 4 (face 3, row 0, column 0): a plain loop over the seven inputs.
  const float halfValues[8] = {1.0f, 0.5f, 2.0f, 4.0f, 0.25f, 0.75f, 1.5f, 8.0f};
  const uint16_t scales[7] = {4096, 8192, 1000, 60000, 4096, 20000, 3};
  const uint32_t index[7] = {0, 1, 2, 0, 0, 1, 0};
  float sum[3] = {0, 0, 0};
  for (int j = 0; j < 7; ++j) {
    const float* e = j < 4 ? &m.floats[4 * index[j]] : &halfValues[4 * index[j]];
    for (int c = 0; c < 3; ++c) sum[c] += float(m.weights[4 * 7 + j]) * (e[c] * (float(scales[j]) * kGiCubeGatherC2));
  }
  // Guards the test itself: without a negative red sum, the zero checks below would prove nothing.
  ASSERT_LT(sum[0], 0.0f);
  const uint32_t word = uint32_t(run.faces[3][0] & 0xFFFFFFFFu);  // two Rgb9E5 texels per 64-bit slot
  EXPECT_EQ(word, PackRgb9E5({0.0f, sum[1] > 0 ? sum[1] : 0.0f, sum[2] > 0 ? sum[2] : 0.0f, 0.0f}));
  // Red's mantissa fills the low nine bits of Rgb9E5.
  EXPECT_EQ(word & 0x1FF, 0u);
}

TEST(CubeGatherTest, ByFormatRefusesFormatsWithoutAKernel) {
  MixedBlock m;
  const uint8_t* sources[2] = {m.s0.data(), m.s1.data()};
  for (int format : {1, 3, 7, -1}) {
    for (Kernel kernel : {&GatherCubeFacesByFormat, &GatherCubeFacesByFormatB}) {
      CubeRun run(4, format, true, 128);
      EXPECT_FALSE(run.Run(kernel, m.blob, sources));
      // A refusal has to come before any write, so the count, the faces and the scratch all keep
      // their fills.
      EXPECT_EQ(run.texelsDone, -7);
      for (int f = 0; f < 6; ++f)
        for (uint64_t t : run.faces[f]) ASSERT_EQ(t, 0xA5A5A5A5A5A5A5A5ull);
      for (float v : run.scratch) ASSERT_EQ(v, 123.0f);
    }
  }
}

TEST(CubeGatherTest, GenericKernelReportsEachTexelOfAFormatWithoutEncoding) {
  MixedBlock m;
  // Source 1 is null although inputs 4 to 6 belong to it; the gather must still succeed.
  const uint8_t* sources[2] = {m.s0.data(), nullptr};
  ScopedReportCapture reports;
  CubeRun run(4, 3, false, 64);
  EXPECT_TRUE(run.Run(&GatherCubeFaces, m.blob, sources));
  // Unlike the per-format kernels, the generic one returns true and counts all five texels as
  // done, reporting one error for each and storing nothing.
  EXPECT_EQ(run.texelsDone, 5);
  EXPECT_EQ(reports.Count(kGiSeverityError), 5u);
  for (int f = 0; f < 6; ++f)
    for (uint64_t t : run.faces[f]) ASSERT_EQ(t, 0xA5A5A5A5A5A5A5A5ull);
}

TEST(CubeGatherTest, TexelValueEncoderMatchesTheStoringOneButTruncatesRgbm8) {
  const GiTexelColor colours[] = {{0.3f, 0.6f, 0.9f, 0.5f}, {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 0.01f, 1e-7f, 1.0f},
                                  {0.999f, 0.5f, 0.25f, 0.0f}};
  for (const GiTexelColor& c : colours) {
    EXPECT_EQ(PackTexelValue(c, 0, 1), PackHalf4(c));
    for (int order : {0, 1}) EXPECT_EQ(PackTexelValue(c, 2, order), PackIntensityChroma(c, order));
    EXPECT_EQ(PackTexelValue(c, 4, 1), PackR11G11B10Float(c));
    EXPECT_EQ(PackTexelValue(c, 5, 1), PackRgb9E5(c));
    for (int order : {0, 1}) {
      const uint64_t truncated = PackTexelValue(c, 6, order), rounded = PackRgbm8(c, order);
      for (int byte = 0; byte < 4; ++byte) {
        const int x = int((truncated >> (8 * byte)) & 0xFF), y = int((rounded >> (8 * byte)) & 0xFF);
        // Truncation may fall one below rounding but never above: 76 against 77 passes, 77 against
        // 76 fails.
        EXPECT_TRUE(x == y || x + 1 == y) << byte << " " << x << " " << y << " " << c.r;
      }
    }
  }
  // Capture starts only here, so the three errors belong to the three formats without an encoder,
  // each of which also yields 0.
  ScopedReportCapture reports;
  for (uint32_t format : {1u, 3u, 7u}) EXPECT_EQ(PackTexelValue(colours[0], format, 1), 0u);
  EXPECT_EQ(reports.Count(kGiSeverityError), 3u);
}

TEST(CubeGatherTest, ValidationRefusesEachFault) {
  MixedBlock m;
  const uint8_t* sources[2] = {m.s0.data(), m.s1.data()};
  const uint64_t sizes[2] = {m.s0.size(), m.s1.size()};
  EXPECT_TRUE(ValidateCubeTransferData(m.blob.bytes.data(), m.blob.bytes.size(), sources, sizes, 2));
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&, const Blob&);
  };
  // The spoiled values sit just outside what is valid where they can. On a 4 x 4 face the last
  // column is 3, and source 0 has elements 0 to 2. Texels take four bytes, so offset 10 is the row
  // value of texel 2, and 6 << 2 = 24 is one above the largest valid value, 23.
  const Case cases[] = {
      {"face size 0", [](std::vector<uint8_t>& b, const Blob&) { Put32(b, 16, 0); }},
      {"face size 6", [](std::vector<uint8_t>& b, const Blob&) { Put32(b, 16, 6); }},
      {"packed weights", [](std::vector<uint8_t>& b, const Blob&) { b[42] = 1; }},
      {"column", [](std::vector<uint8_t>& b, const Blob& blob) { Put16(b, blob.texelOffset, 4); }},
      {"face 6", [](std::vector<uint8_t>& b, const Blob& blob) { Put16(b, blob.texelOffset + 10, 6 << 2); }},
      {"element", [](std::vector<uint8_t>& b, const Blob& blob) { Put32(b, blob.elementOffset, 3); }},
      {"data offset", [](std::vector<uint8_t>& b, const Blob&) { Put32(b, 48, 0x7FFFFFF0); }},
      {"blocks", [](std::vector<uint8_t>& b, const Blob&) { Put32(b, 8, 0x10000); }},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so faults don't pile up, and exactly one error must be
    // reported for each.
    std::vector<uint8_t> bytes = m.blob.bytes;
    c.spoil(bytes, m.blob);
    ScopedReportCapture reports;
    EXPECT_FALSE(ValidateCubeTransferData(bytes.data(), bytes.size(), sources, sizes, 2)) << c.name;
    EXPECT_EQ(reports.Count(kGiSeverityError), 1u) << c.name;
  }
}

}  // namespace
