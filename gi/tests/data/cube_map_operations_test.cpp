// The cube-map update's request validation, the mip chain and the resampling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/cubemaps/cube_map_validation.h"
#include "gi/data/cubemaps/cube_mip_chain.h"
#include "gi/data/cubemaps/cube_resample.h"
#include "gi/data/cubemaps/cube_sample_data.h"
#include "gi/data/gi_texel_unpack.h"
#include "gi/tests/data/cube_sample_fixture.h"
#include "gi/tests/data/cube_texel_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Index counts whole texels from the start of the face buffer, so the mip levels packed behind
// level 0 are reached by adding their texel offset: with face size 4, index 16 is the first texel
// of the 2 x 2 level. Format 0 takes 8 bytes a texel and every other format 4; the word starts at
// zero, so the upper half is defined for the short formats too.
std::vector<float> Unpacked(const void* face, int index, uint32_t format = 0) {
  uint64_t texel = 0;
  std::memcpy(&texel, static_cast<const uint8_t*>(face) + (format == 0 ? 8 : 4) * index, format == 0 ? 8 : 4);
  alignas(16) float out[4];
  UnpackTexel(format, 0, texel, out);
  return {out[0], out[1], out[2], out[3]};
}

TEST(CubeMapValidationTest, RefusesWithOneReport) {
  CubeScene scene(4, 0, 7);
  // One texel in the layout of an extra input (header 32, format word at 28, count at 16), where
  // the scene's own extra inputs hold one texel per sample.
  AlignedBytes shortExtra = MakeLightBuffer({{0, 0, 0, 0}}, 0, 32, 28, 16);
  struct Case {
    const char* name;
    // A plain function pointer takes no captures, so the short buffer is handed in as an argument.
    void (*change)(CubeMapUpdateRequest&, const uint8_t* shortExtra);
    bool valid;
  } cases[] = {
      {"a complete request", [](CubeMapUpdateRequest&, const uint8_t*) {}, true},
      {"format 2 with flag 1", [](CubeMapUpdateRequest& r, const uint8_t*) { r.outputFormat = 2, r.redFirst = 1; }, true},
      {"format 6 with flag 7", [](CubeMapUpdateRequest& r, const uint8_t*) { r.outputFormat = 6, r.redFirst = 7; }, true},
      {"no cube data", [](CubeMapUpdateRequest& r, const uint8_t*) { r.scObject = nullptr; }, false},
      {"no input textures", [](CubeMapUpdateRequest& r, const uint8_t*) { r.inputTextures = nullptr; }, false},
      {"no extra inputs for two", [](CubeMapUpdateRequest& r, const uint8_t*) { r.extraInputs = nullptr; }, false},
      {"a face missing", [](CubeMapUpdateRequest& r, const uint8_t*) { r.faces[5] = nullptr; }, false},
      {"format 2 with flag 2", [](CubeMapUpdateRequest& r, const uint8_t*) { r.outputFormat = 2, r.redFirst = 2; }, false},
      {"format 1", [](CubeMapUpdateRequest& r, const uint8_t*) { r.outputFormat = 1; }, false},
      {"format 3", [](CubeMapUpdateRequest& r, const uint8_t*) { r.outputFormat = 3; }, false},
      {"an extra input of one texel",
       [](CubeMapUpdateRequest& r, const uint8_t* extra) {
         // The request keeps a pointer to this list after the lambda returns, so the list must be
         // static. Entry 0 stays the scene's own buffer, which leaves entry 1 as the one
         // difference from the complete request.
         static const uint8_t* list[2];
         list[0] = r.extraInputs[0], list[1] = extra;
         r.extraInputs = list;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so a pointer cleared in one row is back for the next.
    CubeMapUpdateRequest request = scene.request;
    c.change(request, shortExtra.data);
    ScopedReportCapture reports;
    EXPECT_EQ(ValidateCubeMapUpdateRequest(&request, "UpdateCubeMap"), c.valid);
    EXPECT_EQ(ScopedReportCapture::Calls().size(), c.valid ? 0u : 1u);
    if (!c.valid) {
      EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
      EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("UpdateCubeMap"), std::string::npos);
    }
  }
  ScopedReportCapture reports;
  EXPECT_FALSE(ValidateCubeMapUpdateRequest(nullptr, "UpdateCubeMap"));
  EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
}

// A cube of face size o with no samples and the given uncovered texels; faces of halves.
struct MipCube {
  // The face size; levels follow one another in each face buffer, so level 1 starts at texel o x
  // o.
  uint32_t o;
  GiBlob qxsi;
  GiScObject sc{};
  AlignedBytes faces[6];
  CubeMapUpdateRequest request{};
  // The single item has no level-2 entries, so nothing but the uncovered texels and the half-size
  // level passed in can feed the chain. An uncovered row counts through all six faces: row r of
  // face f is f x o + r.
  MipCube(uint32_t size, const std::vector<std::pair<uint16_t, uint16_t>>& uncovered) : o(size) {
    qxsi = BuildCubeQxsi(o, {CubeItemLayout{}}, uncovered);
    sc.slots[1] = qxsi.Slot(kGiDataKindSi);
    request.Reset();
    request.scObject = &sc;
    for (int f = 0; f < 6; ++f) {
      // Twice level 0 is more than a full chain needs (for o = 4, 32 texels against 16 + 4 + 1),
      // so there is marked room behind the last level where a write too far would show.
      faces[f].Resize(8 * 2 * o * o, CubeScene::kMarker);
      request.faces[f] = faces[f].data;
    }
  }
  // Writes a level 0 texel as four halves; index is column + o x row within the face.
  void SetTexel(int f, int index, const GiTexelColor& c) {
    const uint64_t h = PackHalf4(c);
    std::memcpy(faces[f].data + 8 * index, &h, 8);
  }
};

TEST(CubeMipChainTest, FaceSizeTwoPacksOneTexelPerFace) {
  MipCube cube(2, {});
  std::vector<float> half(6 * 4);
  // Steps of 0.125 up to 2.875 are exact in a half, which is why the results below can be compared
  // for equality. Face f starts at float 4 x f, so face 3 must hold 1.5, 1.625, 1.75 and 1.875.
  for (size_t i = 0; i < half.size(); ++i) half[i] = 0.125f * float(i);
  BuildCubeMapMipChain(cube.request, half.data());
  for (int f = 0; f < 6; ++f) {
    // Texel 4 is the first one behind the 2 x 2 level 0.
    EXPECT_EQ(Unpacked(cube.faces[f].data, 4),
              (std::vector<float>{0.5f * f, 0.5f * f + 0.125f, 0.5f * f + 0.25f, 0.5f * f + 0.375f}));
    for (int b = 0; b < 4 * 8; ++b) ASSERT_EQ(cube.faces[f].data[b], CubeScene::kMarker);  // level 0 kept
    for (int b = 5 * 8; b < 8 * 8; ++b) ASSERT_EQ(cube.faces[f].data[b], CubeScene::kMarker);  // nothing after
  }
}

// Face size 4: uncovered texels (0, 0) and (1, 1) of face 0 fall into one half-size texel, (3, 5) is
// face 1 row 1; then levels 2 and 1 against a plain loop.
TEST(CubeMipChainTest, UncoveredTexelsAndLevelsMatchAPlainLoop) {
  // In the half-size level (0, 0) and (1, 1) both halve to column 0, row 0 of face 0, so their
  // contributions must add up and not replace each other. Row 5 is 5 / 4 = face 1, row 5 % 4 = 1,
  // which halves to row 0; column 3 halves to 1.
  MipCube cube(4, {{0, 0}, {1, 1}, {3, 5}});
  cube.SetTexel(0, 0, {1.0f, 2.0f, 4.0f, 8.0f});
  cube.SetTexel(0, 1 + 4 * 1, {0.5f, 0.5f, 0.5f, 0.5f});
  cube.SetTexel(1, 3 + 4 * 1, {16.0f, 0.0f, 0.0f, 0.0f});
  std::vector<float> half(6 * 4 * 4);
  for (size_t i = 0; i < half.size(); ++i) half[i] = float(i % 7) * 0.25f;
  // Taken before the call, so the expectation does not depend on what the call leaves in half.
  std::vector<float> expected = half;
  const float adds[3][4] = {{1.0f, 2.0f, 4.0f, 8.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {16.0f, 0.0f, 0.0f, 0.0f}};
  const int targets[3] = {0, 0, 4 + 1};  // half-size texel: face 1, row 0, column 1
  // Texel 0 is a target twice, so the sum has to accumulate on top of the value already there.
  for (int n = 0; n < 3; ++n)
    for (int l = 0; l < 4; ++l) expected[4 * targets[n] + l] += adds[n][l] * kHalfLevelWeight;
  BuildCubeMapMipChain(cube.request, half.data());
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i < 4; ++i) {
      // The 2 x 2 level starts behind the 16 texels of level 0, and the single top texel behind
      // that, at 16 + 4 = 20.
      const std::vector<float> got = Unpacked(cube.faces[f].data, 16 + i);
      for (int l = 0; l < 4; ++l) EXPECT_NEAR(got[l], expected[4 * (4 * f + i) + l], 1e-2f) << f << " " << i;
    }
    const std::vector<float> top = Unpacked(cube.faces[f].data, 20);
    for (int l = 0; l < 4; ++l) {
      float sum = 0.0f;
      for (int i = 0; i < 4; ++i) sum += expected[4 * (4 * f + i) + l];
      EXPECT_NEAR(top[l], sum * kHalfLevelWeight, 1e-2f);
    }
  }
}

// ---- Resampling ---------------------------------------------------------------------------------------

// The plain form: the major axis (ties to the later axis) and the 3 x 3 tent. Downsampling passes
// sample exactly on texel borders, so the directions are the operation's own (CubeFaceDirection,
// checked below): another normalisation would round some of them into the neighbouring texel.
void RefDirection(int f, float u, float v, float d[3]) {
  // CubeFaceDirection writes four floats, so it needs a buffer of its own; the first three (12
  // bytes) are the direction.
  float out[4];
  CubeFaceDirection(f, u, v, out);
  std::memcpy(d, out, 12);
}
// Projects a direction onto the face of its largest component and turns the two others into a
// texel of a c x c face. For d = (1, 0, 0) and c = 4 the face is 0, s and t are 0, and (0 + 1) x
// 0.5 x 4 gives texel (2, 2). On a face's far edge s / m is 1, which would give column c, so the
// result is clamped to c - 1. The direction must not be zero, as m divides.
void RefLocate(const float d[3], int c, int* face, int* x, int* y) {
  const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
  float s, t, m;
  // The strict comparisons settle ties: (1, 1, 0) fails here and lands on face 2, and (1, 1, 1)
  // fails both tests and lands on face 4.
  if (ax > ay && ax > az) {
    m = ax, *face = d[0] > 0 ? 0 : 1, s = d[0] > 0 ? -d[2] : d[2], t = -d[1];
  } else if (ay > az) {
    m = ay, *face = d[1] > 0 ? 2 : 3, s = d[0], t = d[1] > 0 ? d[2] : -d[2];
  } else {
    m = az, *face = d[2] > 0 ? 4 : 5, s = d[2] > 0 ? d[0] : -d[0], t = -d[1];
  }
  *x = std::clamp(int((s / m + 1) * 0.5f * float(c)), 0, c - 1);
  *y = std::clamp(int((t / m + 1) * 0.5f * float(c)), 0, c - 1);
}
// Resamples six c x c faces to n x n. A target texel gathers nine taps spaced one target texel
// apart; a tap beyond the face's edge still gives a direction, and RefLocate then finds the
// neighbouring face, so seams need no special case. The sums rely on the vector starting at zero.
std::vector<float> RefPass(const std::vector<float>& from, int c, int n, const float (*rot)[4]) {
  std::vector<float> to(size_t(6) * n * n * 4);
  const float w[3] = {kResampleCornerWeight, kResampleEdgeWeight, kResampleCornerWeight};
  const float wc[3] = {kResampleEdgeWeight, kResampleCentreWeight, kResampleEdgeWeight};
  for (int f = 0; f < 6; ++f)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        float* out = &to[4 * ((size_t(f) * n + y) * n + x)];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            float d[3], r[3];
            const float step = 1.0f / float(n);
            RefDirection(f, float(b - 1) * step + (float(x) + kTexelCentre) * step,
                         float(a - 1) * step + (float(y) + kTexelCentre) * step, d);
            // The direction is a row vector times the upper 3 x 3 part, so row k of rot is where
            // axis k ends up; a null rot leaves the direction as it is.
            for (int k = 0; k < 3; ++k) r[k] = rot ? d[0] * rot[0][k] + d[1] * rot[1][k] + d[2] * rot[2][k] : d[k];
            int face, sx, sy;
            RefLocate(r, c, &face, &sx, &sy);
            // The middle row weighs edge, centre, edge; the rows above and below weigh corner,
            // edge, corner.
            const float weight = a == 1 ? wc[b] : w[b];
            for (int l = 0; l < 3; ++l) out[l] += weight * from[4 * ((size_t(face) * c + sy) * c + sx) + l];
          }
        // Lane 3 of the source is never read; the result gets a constant.
        out[3] = kResampleAlpha;
      }
  return to;
}

struct ResampleFixture {
  int s, t;
  std::vector<float> source;
  AlignedBytes scratch, faces[6];
  CubeResampleRequest request{};
  ResampleFixture(int from, int to) : s(from), t(to), source(size_t(6) * from * from * 4) {
    CubeResampleRequest::Construct(&request);
    // 37 shares no factor with 101, so 101 consecutive floats all differ and a tap on a wrong
    // texel or lane changes the result. The values stay below 1.
    for (size_t i = 0; i < source.size(); ++i) source[i] = float((i * 37) % 101) / 101.0f;
    request.source = source.data();
    request.sourceSize = s;
    request.targetSize = t;
    for (int f = 0; f < 6; ++f) {
      faces[f].Resize(size_t(8) * t * t);
      request.faces[f] = faces[f].data;
    }
    // The scratch size is derived from the request, so both sizes must be set before this line.
    // The 16 spare bytes keep the shifted scratch pointers of the refusal cases inside the block.
    scratch.Resize(size_t(GetCubeResampleScratchSize(&request)) + 16);
  }
  // Expects want to hold six t x t faces of four floats in face order; the tolerance leaves room
  // for rounding to halves.
  void ExpectFaces(const std::vector<float>& want) const {
    for (int f = 0; f < 6; ++f)
      for (int i = 0; i < t * t; ++i) {
        const std::vector<float> got = Unpacked(faces[f].data, i);
        for (int l = 0; l < 4; ++l)
          ASSERT_NEAR(got[l], want[4 * (size_t(f) * t * t + i) + l], 2e-3f) << "face " << f << " texel " << i;
      }
  }
};

// A quarter turn about y: x goes to -z, z to x.
constexpr float kQuarterTurn[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}};

TEST(CubeResampleTest, SizesAndRefusals) {
  ResampleFixture fixture(4, 16);
  EXPECT_EQ(GetCubeResampleScratchSize(&fixture.request), 49152);
  CubeResampleRequest odd = fixture.request;
  odd.targetSize = 6;
  EXPECT_EQ(GetCubeResampleScratchSize(&odd), -1);
  struct Case {
    const char* name;
    CubeResampleRequest request;
    // Added to a 16-byte aligned start, so the offset is also the remainder: 4 is a multiple of 4
    // but not of 16, and 2 is neither.
    ptrdiff_t scratchOffset;
  } cases[] = {
      {"a size of 6", odd, 0},
      {"no source", fixture.request, 0},
      {"a scratch at 4 mod 16", fixture.request, 4},
      {"a scratch at 2 mod 4", fixture.request, 2},
  };
  // Tied to the order of the rows above: index 1 is the case without a source. The rows hold
  // copies, so the others keep theirs.
  cases[1].request.source = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedReportCapture reports;
    // A value the call would not produce by chance; a refusal must leave it untouched.
    int32_t elapsed = 77;
    EXPECT_FALSE(ResampleCubeMap(&c.request, fixture.scratch.data + c.scratchOffset, &elapsed));
    EXPECT_EQ(ScopedReportCapture::Calls().size(), 1u);
    // Refusals here are warnings, whereas the update request's validation reports errors.
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityWarning), 1u);
    EXPECT_EQ(elapsed, 77);
  }
}

TEST(CubeResampleTest, EqualSizesRunOneRotatedPass) {
  ResampleFixture fixture(4, 4);
  std::memcpy(fixture.request.rotation, kQuarterTurn, sizeof kQuarterTurn);
  // Starts negative, so the check for at least 0 also proves that the time was written.
  int32_t elapsed = -5;
  ASSERT_TRUE(ResampleCubeMap(&fixture.request, fixture.scratch.data, &elapsed));
  EXPECT_GE(elapsed, 0);
  // With equal sizes a pass still runs, filter and rotation included; a plain copy of the source
  // would not match.
  fixture.ExpectFaces(RefPass(fixture.source, 4, 4, kQuarterTurn));
}

TEST(CubeResampleTest, FourToSixteenRotatesInTheFirstPassOnly) {
  ResampleFixture fixture(4, 16);
  std::memcpy(fixture.request.rotation, kQuarterTurn, sizeof kQuarterTurn);
  ASSERT_TRUE(ResampleCubeMap(&fixture.request, fixture.scratch.data, nullptr));
  // Growing from 4 to 16 goes by doubling, through 8. The rotation belongs to the first pass
  // alone, as a second one would turn the cube twice.
  fixture.ExpectFaces(RefPass(RefPass(fixture.source, 4, 8, kQuarterTurn), 8, 16, nullptr));
  // Faces of one colour each: the quarter turn shows face +x's colour on face +z and so on, once.
  for (int f = 0; f < 6; ++f)
    for (int i = 0; i < 16; ++i)
      for (int l = 0; l < 4; ++l) fixture.source[4 * (16 * f + i) + l] = float(f + 1);
  // The colours were written into the same vector, so request.source still points at them, and the
  // scratch is reused with its old contents.
  ASSERT_TRUE(ResampleCubeMap(&fixture.request, fixture.scratch.data, nullptr));
  // Face 0 looks along (1, 0, 0), which the turn maps to (0, 0, -1), face 5, so it must show
  // colour 6. Turned twice it would reach (-1, 0, 0), face 1, and show colour 2.
  const int seen[6] = {5, 4, 2, 3, 0, 1};  // +x sees -z, -x sees +z, +z sees +x, -z sees -x
  for (int f = 0; f < 6; ++f) {
    // Column 8, row 8 of 16 lies far enough from the seams that all taps of both passes see one
    // colour, so an exact comparison holds.
    const std::vector<float> centre = Unpacked(fixture.faces[f].data, 8 * 16 + 8);
    EXPECT_EQ(centre[0], float(seen[f] + 1)) << "face " << f;
    EXPECT_EQ(centre[3], kResampleAlpha);
  }
}

TEST(CubeResampleTest, HalvingAndFaceDirections) {
  ResampleFixture fixture(8, 2);
  ASSERT_TRUE(ResampleCubeMap(&fixture.request, fixture.scratch.data, nullptr));
  // Shrinking halves step by step as well, 8 to 4 to 2, each step with the full tent.
  fixture.ExpectFaces(RefPass(RefPass(fixture.source, 8, 4, nullptr), 4, 2, nullptr));
  const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    float d[4];
    CubeFaceDirection(f, 0.5f, 0.5f, d);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], axes[f][k], 1e-6f);
    // A corner of the face is where an unnormalised direction would be longest, so the unit length
    // is checked there.
    CubeFaceDirection(f, 0.0f, 1.0f, d);
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-6f);
    EXPECT_EQ(d[3], 0.0f);
  }
  // Face 6 does not exist; the call must overwrite all four lanes with zero, and the nines would
  // show a lane left alone.
  float d[4] = {9, 9, 9, 9};
  CubeFaceDirection(6, 0.5f, 0.5f, d);
  for (float lane : d) EXPECT_EQ(lane, 0.0f);
}

// The sample data a cube map loads with: a sound blob passes and tells its item's key and how many
// point texels its samples see through to; each fault the kernels or the stamping would act on is
// refused with one report naming it.
TEST(CubeSampleDataTest, ASoundBlobPassesAndEveryFaultTheKernelsTrustIsRefused) {
  using namespace gi_fixtures;
  const GiHashKey item = GiTestKey(5);
  const std::vector<uint8_t> sound = OneSampleCubeData(item);
  {
    ScopedReportCapture reports;
    EXPECT_TRUE(GiCheckCubeSampleData(sound.data(), sound.size()));
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
  EXPECT_EQ(GiCubeSampleItemKey(sound.data(), 0), item);
  // The count is the table-4 entry plus one: entry 0 needs one texel, entry 6 needs seven, and -1,
  // which sees through to nothing, needs none.
  EXPECT_EQ(GiCubeSampleSeenThroughTexels(sound.data(), 0), 1);
  std::vector<uint8_t> seesFar = sound;
  PutCubeWord(seesFar, kCubeSampleTable4, 6);
  EXPECT_EQ(GiCubeSampleSeenThroughTexels(seesFar.data(), 0), 7);
  PutCubeWord(seesFar, kCubeSampleTable4, uint32_t(-1));
  EXPECT_EQ(GiCubeSampleSeenThroughTexels(seesFar.data(), 0), 0);

  // Each row spoils one value of the sound blob, mostly by the smallest step out of range. With
  // face size 2 the columns are 0 to 1 and the rows 0 to 11, so column 2 and row 12 are the first
  // ones off. Table 1 ends at kCubeSampleTables + 4 and table 3 at + 20; both may reach 1, the
  // number of records behind them, so 2 is refused.
  const struct {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    // A fragment of the report's text, so that a blob refused for some other reason fails the
    // test.
    const char* reason;
  } kCases[] = {
      {"cut inside its header", [](std::vector<uint8_t>& b) { b.resize(60); }, "shorter than its header"},
      {"cut inside table 4", [](std::vector<uint8_t>& b) { b.resize(b.size() - 2); }, "more than its blob"},
      {"no tag", [](std::vector<uint8_t>& b) { b[32] = 'Z'; }, "does not carry its tag"},
      {"face size 3", [](std::vector<uint8_t>& b) { PutCubeWord(b, 40, 3); }, "face size"},
      {"face size 0", [](std::vector<uint8_t>& b) { PutCubeWord(b, 40, 0); }, "face size"},
      {"face size 2048", [](std::vector<uint8_t>& b) { PutCubeWord(b, 40, 2048); }, "face size"},
      {"a negative item count", [](std::vector<uint8_t>& b) { PutCubeWord(b, 44, uint32_t(-1)); }, "negative count"},
      {"a sample count past 2^31", [](std::vector<uint8_t>& b) { PutCubeWord(b, 48, 0x80000000u); }, "negative count"},
      {"a sample count past the blob", [](std::vector<uint8_t>& b) { PutCubeWord(b, 48, 1000); }, "more than its blob"},
      {"table 1 without its last entry", [](std::vector<uint8_t>& b) { PutCubeWord(b, 64, 1); }, "table shorter"},
      {"a table-1 entry past the level-2 records",
       [](std::vector<uint8_t>& b) { PutCubeWord(b, kCubeSampleTables + 4, 2); }, "table range outside"},
      {"a negative table-2 entry", [](std::vector<uint8_t>& b) { PutCubeWord(b, kCubeSampleTables + 8, uint32_t(-1)); },
       "table range outside"},
      {"a table-3 entry past the samples", [](std::vector<uint8_t>& b) { PutCubeWord(b, kCubeSampleTables + 20, 2); },
       "table range outside"},
      {"a column off the face", [](std::vector<uint8_t>& b) { PutCubeHalf(b, kCubeSampleRecord + 12, 2); },
       "texel off its faces"},
      {"a row past the sixth face", [](std::vector<uint8_t>& b) { PutCubeHalf(b, kCubeSampleRecord + 14, 12); },
       "texel off its faces"},
      {"a table-4 entry below -1", [](std::vector<uint8_t>& b) { PutCubeWord(b, kCubeSampleTable4, uint32_t(-2)); },
       "table-4 entry"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> blob = sound;
    c.spoil(blob);
    ScopedReportCapture reports;
    EXPECT_FALSE(GiCheckCubeSampleData(blob.data(), blob.size()));
    // Stops the test when there is no report, since the lines below read the first one.
    ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
    EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityError);
    EXPECT_NE(ScopedReportCapture::Calls()[0].text.find(c.reason), std::string::npos) << ScopedReportCapture::Calls()[0].text;
  }
  // An uncovered entry off the faces, in a blob that has room for it.
  std::vector<uint8_t> uncovered(sound.begin(), sound.begin() + kCubeSampleKeys);
  // Opens a gap of 16 zero bytes between the sample record and the keys. The uncovered entry takes
  // the first four, at 80 + 16 = 96, and the rest is padding before the keys.
  uncovered.resize(sound.size() + 16, 0);
  std::copy(sound.begin() + kCubeSampleKeys, sound.end(), uncovered.begin() + kCubeSampleKeys + 16);
  // The word at 52 counts the uncovered texels. The zeroed entry means column 0, row 0, so the
  // blob must pass first; that shows the later refusal comes from the entry and not from the
  // shifted layout.
  PutCubeWord(uncovered, 52, 1);
  EXPECT_TRUE(GiCheckCubeSampleData(uncovered.data(), uncovered.size()));
  // Column 5 is off a face of size 2.
  PutCubeHalf(uncovered, kCubeSampleKeys, 5);
  ScopedReportCapture reports;
  EXPECT_FALSE(GiCheckCubeSampleData(uncovered.data(), uncovered.size()));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

}  // namespace
