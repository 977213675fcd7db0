#include "gi/data/cubemaps/cube_texel_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gi_texel_unpack.h"
#include "gi/runtime/kernels/cube_sampling_pass.h"
#include "gi/tests/data/cube_texel_fixture.h"

namespace {

void KeepHalfLevel(const CubeMapUpdateRequest&, float*) {}

// The kernels installed with a mip chain that leaves the half-size level as the kernels left it.
class CubeKernelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CubeSamplingKernels table = GiCubeMapKernels();
    table.buildMipChain = &KeepHalfLevel;
    GiInstallCubeSamplingKernels(&table);
  }
  void TearDown() override { GiInstallCubeSamplingKernels(nullptr); }
  static bool Run(CubeMapUpdateRequest& request, std::vector<float>& half) {
    int32_t elapsed = 0;
    return RunCubeSamplingPass(&request, half.data(), &elapsed);
  }
};

// One unit of the output format at the reference value (lanes 0 to 2; format 0 all four).
float Unit(uint32_t format, const float* ref, int lane) {
  const float peak = std::fmax(std::fmax(std::fabs(ref[0]), std::fabs(ref[1])), std::fabs(ref[2]));
  const float v = std::fabs(ref[lane]);
  switch (format) {
    case 0: return v * 0x1p-10f + 0x1p-24f;
    case 2: return 3.0f * (ref[0] + ref[1] + ref[2]) / 255.0f + 2.0f / 65535.0f;
    case 4: return v * 0x1p-5f + 0x1p-19f;
    case 5: return peak * 0x1p-8f + 0x1p-24f;
    default: return 2.0f * (peak + 1.0f / 255.0f) / 255.0f;
  }
}

const char* InputName(int input) {
  switch (input) {
    case 0: return "halves";
    case 2: return "intensity-chroma";
    case 4: return "R11G11B10F";
    case 5: return "RGB9E5";
    case 6: return "RGBM8";
    default: return "probe grid";
  }
}

// Every driver, input and output format against the reference: the texels written, the texels left,
// and the half-size level.
TEST_F(CubeKernelsTest, EveryDriverInputAndOutputFormatMatchesTheReference) {
  const int inputs[] = {0, 4, 5, 2, 6, kCubeProbeInput};
  const uint32_t outputs[] = {0, 2, 4, 5, 6};
  for (int input : inputs) {
    CubeScene scene(8, input, 100u + uint32_t(input + 1));
    ASSERT_GT(scene.samples, 10);
    std::vector<float> half(6 * 4 * 4 * 4);
    for (int k = 0; k < 16; ++k) {
      for (uint32_t format : outputs) {
        SCOPED_TRACE(testing::Message() << InputName(input) << ", driver " << k << ", output format " << format);
        scene.SetDriver(k);
        scene.request.outputFormat = format;
        scene.request.redFirst = format == 2 || format == 6 ? 1 : 0;
        scene.ClearFaces();
        std::fill(half.begin(), half.end(), -7.0f);
        ASSERT_TRUE(Run(scene.request, half));
        CubeReference ref;
        RunCubeReference(scene.request, &ref, false);
        const size_t bytes = format == 0 ? 8 : 4;
        int mismatches = 0;
        for (size_t cube = 0; cube < ref.written.size() && mismatches < 4; ++cube) {
          const size_t face = cube / 64, index = cube % 64;
          const uint8_t* at = scene.faces[face].data + bytes * index;
          if (!ref.written[cube]) {
            for (size_t b = 0; b < bytes; ++b) mismatches += at[b] != CubeScene::kMarker;
            continue;
          }
          uint64_t texel = 0;
          std::memcpy(&texel, at, bytes);
          alignas(16) float got[4];
          ASSERT_TRUE(UnpackTexel(format, int32_t(scene.request.redFirst), texel, got));
          const float* want = &ref.value[4 * cube];
          for (int lane = 0; lane < (format == 0 ? 4 : 3); ++lane) {
            if (std::fabs(got[lane] - want[lane]) > Unit(format, want, lane)) {
              ADD_FAILURE() << "texel " << cube << " lane " << lane << ": " << got[lane] << " for " << want[lane];
              ++mismatches;
            }
          }
        }
        EXPECT_EQ(mismatches, 0);
        if ((k & 8) == 0) {
          for (size_t i = 0; i < half.size(); ++i)
            ASSERT_NEAR(half[i], ref.half[i], 1e-6f * std::fabs(ref.half[i]) + 1e-9f) << "half-size value " << i;
        } else {
          for (float h : half) ASSERT_EQ(h, -7.0f);  // drivers 8 to 15 leave it alone
        }
      }
    }
  }
}

// A face size 2 cube with one item of the given samples (one level-3 entry), a half-float texture,
// no optional input, output format 0 and scale 1.
struct TinyCube {
  GiBlob qxsi;
  GiScObject sc{};
  AlignedBytes texels;
  CubeInputTexture texture{};
  const CubeInputTexture* textures[1] = {&texture};
  const void* probes[1] = {};
  AlignedBytes faces[6];
  CubeMapUpdateRequest request{};

  TinyCube(uint32_t o, const std::vector<CubeSampleLayout>& samples, int32_t width, int32_t height,
           const std::vector<GiTexelColor>& colours) {
    qxsi = BuildCubeQxsi(o, {CubeItemLayout{{samples}}});
    sc.slots[1] = qxsi.Slot(kGiDataKindSi);
    texels.Resize(8 * colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      const uint64_t h = PackHalf4(colours[i]);
      std::memcpy(texels.data + 8 * i, &h, 8);
    }
    texture = {width, height, 8 * width, texels.data, 0, 0, 1.0f};
    for (AlignedBytes& f : faces) f.Resize(8 * 2 * o * o, CubeScene::kMarker);
    request.Reset();
    request.scObject = &sc;
    request.inputTextures = textures;
    request.probeInputs = probes;
    for (int f = 0; f < 6; ++f) request.faces[f] = faces[f].data;
  }
  // Face texel index of face f, unpacked.
  std::vector<float> Texel(int f, int index) const {
    uint64_t texel;
    std::memcpy(&texel, faces[f].data + 8 * index, 8);
    alignas(16) float out[4];
    UnpackTexel(0, 0, texel, out);
    return {out[0], out[1], out[2], out[3]};
  }
  bool Untouched(int f, int index) const {
    for (int b = 0; b < 8; ++b)
      if (faces[f].data[8 * index + b] != CubeScene::kMarker) return false;
    return true;
  }
};

CubeSampleLayout At(uint16_t su, uint16_t sv, uint16_t u, uint16_t t, int32_t source = -1) {
  CubeSampleLayout s;
  s.su = su, s.sv = sv, s.u = u, s.t = t, s.sourceTexel = source;
  return s;
}

TEST_F(CubeKernelsTest, TextureFootprintEdges) {
  // A 3 x 2 texture: texel (x, y) is (x, y, 10 + x, 1).
  std::vector<GiTexelColor> colours;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) colours.push_back({float(x), float(y), float(10 + x), 1.0f});
  struct Case {
    const char* name;
    uint16_t su, sv;
    float x, y;  // the expected red and green: the filtered coordinates
  } cases[] = {
      {"su = 0 reads column 0 only", 0, 0, 0.0f, 0.0f},
      {"X in the last column reads width - 1 twice", 65535, 0, 2.0f, 0.0f},
      {"Y in the last row reads height - 1 twice", 0, 65535, 0.0f, 1.0f},
      {"the centre between columns 1 and 2", 43691, 16384, 1.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyCube cube(2, {At(c.su, c.sv, 1, 3)}, 3, 2, colours);
    std::vector<float> half(6 * 4);
    ASSERT_TRUE(Run(cube.request, half));
    const std::vector<float> got = cube.Texel(1, 1 + 2 * 1);  // face 1, row 1, column 1
    EXPECT_NEAR(got[0], c.x, 2e-3f);
    EXPECT_NEAR(got[1], c.y, 2e-3f);
    EXPECT_NEAR(got[2], 10.0f + c.x, 1e-2f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(i == 3 || cube.Untouched(1, i));
  }
  // A 1 x 1 texture gives its texel everywhere.
  TinyCube one(2, {At(0, 0, 0, 0), At(65535, 65535, 1, 11), At(30000, 100, 0, 7)}, 1, 1, {{0.25f, 0.5f, 2.0f, 0.0f}});
  std::vector<float> half(6 * 4);
  ASSERT_TRUE(Run(one.request, half));
  for (auto [f, i] : {std::pair{0, 0}, std::pair{5, 3}, std::pair{3, 2}})
    EXPECT_EQ(one.Texel(f, i), (std::vector<float>{0.25f, 0.5f, 2.0f, 1.0f}));
}

TEST_F(CubeKernelsTest, LaneThreeFollowsTransparencyNotTheInputs) {
  // The input's alpha is 0.3 and the albedo's alpha byte 128; sample 0 sees through to source texel
  // 0, sample 1 has table-4 entry -1.
  TinyCube cube(2, {At(0, 0, 0, 0, 0), At(0, 0, 1, 0, -1)}, 1, 1, {{0.5f, 0.5f, 0.5f, 0.3f}});
  std::vector<uint32_t> albedo(24, 0x80FFFFFFu);
  AlignedBytes source = MakeLightBuffer({{1.0f, 0.0f, 0.0f, 0.7f}}, 0, 64, 20, 16);
  const GiIwPointState* sources[1] = {reinterpret_cast<const GiIwPointState*>(source.data)};
  cube.request.albedo = albedo.data();
  std::vector<float> half(6 * 4);
  const float albedoAlpha = (128.0f / 255.0f) * (128.0f / 255.0f);
  // T off: lane 3 is the albedo's alpha.
  ASSERT_TRUE(Run(cube.request, half));
  EXPECT_NEAR(cube.Texel(0, 0)[3], albedoAlpha, 1e-3f);
  EXPECT_NEAR(cube.Texel(0, 1)[3], albedoAlpha, 1e-3f);
  // T on: lane 3 is 1 whether or not the sample blended; the blend weighs the value by alpha.
  cube.request.transparencySources = sources;
  ASSERT_TRUE(Run(cube.request, half));
  EXPECT_EQ(cube.Texel(0, 0)[3], 1.0f);
  EXPECT_EQ(cube.Texel(0, 1)[3], 1.0f);
  EXPECT_NEAR(cube.Texel(0, 0)[0], (1.0f - albedoAlpha) * 1.0f + albedoAlpha * 0.5f, 1e-3f);
  EXPECT_NEAR(cube.Texel(0, 1)[0], 0.5f, 1e-3f);
  // Without albedo the blend weight is 1 - byte x scale: a transparency byte of 255 shows the source.
  cube.request.albedo = nullptr;
  std::vector<uint8_t> bytes = {255, 0};
  cube.request.transparencyBytes = bytes.data();
  ASSERT_TRUE(Run(cube.request, half));
  EXPECT_NEAR(cube.Texel(0, 0)[0], 1.0f, 1e-3f);
  EXPECT_NEAR(cube.Texel(0, 0)[1], 0.0f, 1e-3f);
}

TEST_F(CubeKernelsTest, ItemsWithoutInputOrFaceSizeOneWriteOnlyWhatTheyShould) {
  const std::vector<GiTexelColor> colours = {{0.5f, 0.25f, 0.125f, 1.0f}};
  // Neither a texture nor a probe grid: nothing written, nothing added.
  TinyCube none(2, {At(0, 0, 0, 0)}, 1, 1, colours);
  none.textures[0] = nullptr;
  none.request.buildHalfLevel = 1;
  std::vector<float> half(6 * 4, 0.0f);
  ASSERT_TRUE(Run(none.request, half));
  EXPECT_TRUE(none.Untouched(0, 0));
  for (float h : half) EXPECT_EQ(h, 0.0f);
  // Both: the texture is read (the grid pointer leads nowhere, so reading it would fault).
  TinyCube both(2, {At(0, 0, 0, 0)}, 1, 1, colours);
  const GiProbeGrid* nowhere = nullptr;
  both.probes[0] = &nowhere;
  ASSERT_TRUE(Run(both.request, half));
  EXPECT_EQ(both.Texel(0, 0), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
  // Face size 1 with the half-size level asked for: the texel is written, no level is accumulated.
  TinyCube single(1, {At(0, 0, 0, 4)}, 1, 1, colours);
  single.request.buildHalfLevel = 1;
  std::vector<float> sentinel(8, -3.0f);
  ASSERT_TRUE(Run(single.request, sentinel));
  EXPECT_EQ(single.Texel(4, 0), (std::vector<float>{0.5f, 0.25f, 0.125f, 1.0f}));
  for (float h : sentinel) EXPECT_EQ(h, -3.0f);
}

// The 8-bit decodes, on a 1 x 1 texture of one word written as bytes 0 to 3.
TEST_F(CubeKernelsTest, EightBitDecodesDifferFromTheTexelReader) {
  const float unit = kGiUnitPerByte;
  struct Case {
    const char* name;
    uint32_t format, redFirst;
    float scale;
    uint8_t bytes[4];
    float want[3];
  } cases[] = {
      {"format 2, both ratios 0: all of the intensity in green", 2, 1, 1.0f, {200, 0, 0, 100},
       {0.0f, (100 * unit * kLowByteWeight + 200 * unit), 0.0f}},
      {"format 2, ratios above 1: negative green", 2, 1, 1.0f, {200, 200, 150, 0},
       {200 * unit * 200 * unit, (1 - 200 * unit - 150 * unit) * 200 * unit, 150 * unit * 200 * unit}},
      {"format 2, blue first", 2, 0, 1.0f, {30, 60, 200, 0},
       {60 * unit * 200 * unit, (1 - 60 * unit - 30 * unit) * 200 * unit, 30 * unit * 200 * unit}},
      {"format 2, redFirst 2 reads like 0", 2, 2, 1.0f, {30, 60, 200, 0},
       {60 * unit * 200 * unit, (1 - 60 * unit - 30 * unit) * 200 * unit, 30 * unit * 200 * unit}},
      {"format 2, both intensity bytes 255: no bound", 2, 1, 0.5f, {255, 0, 0, 255},
       {0.0f, (255 * unit * kLowByteWeight + 255 * unit) * 2.0f, 0.0f}},
      {"format 6, red first", 6, 1, 1.0f, {255, 128, 0, 255}, {1.0f, 128 * unit, 0.0f}},
      {"format 6, redFirst 2 reads like 0", 6, 2, 1.0f, {255, 128, 0, 255}, {0.0f, 128 * unit, 1.0f}},
      {"format 6, scale 2 halves the colour", 6, 1, 2.0f, {255, 128, 0, 255}, {0.5f, 64 * unit, 0.0f}},
      {"format 6, multiplier 0 is black", 6, 1, 1.0f, {255, 255, 255, 0}, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TinyCube cube(2, {At(1234, 4321, 0, 0)}, 1, 1, {{0, 0, 0, 0}});
    std::memcpy(cube.texels.data, c.bytes, 4);
    cube.texture = {1, 1, 4, cube.texels.data, c.format, c.redFirst, c.scale};
    std::vector<float> half(6 * 4);
    ASSERT_TRUE(Run(cube.request, half));
    const std::vector<float> got = cube.Texel(0, 0);
    for (int l = 0; l < 3; ++l) EXPECT_NEAR(got[l], c.want[l], std::fabs(c.want[l]) * 2e-3f + 1e-6f) << "lane " << l;
  }
}

// A probe grid of one cell lights every sample by its own normal.
TEST_F(CubeKernelsTest, OneCellProbeGridFollowsEachSampleNormal) {
  CubeSampleLayout up = At(0, 0, 0, 0), down = At(0, 0, 1, 0);
  up.position[4] = up.position[5] = up.position[6] = 255;
  down.position[4] = down.position[5] = down.position[6] = 0;
  TinyCube cube(2, {up, down}, 1, 1, {{0, 0, 0, 0}});
  const float channel[4] = {0.5f, 0.25f, 0.25f, 0.25f};
  const GiProbeGridCell cell{{channel, channel, channel}};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GiProbeGrid grid;
  GiProbeGrid::Construct(&grid, &cell, 1, 1, 1, identity);
  cube.textures[0] = nullptr;
  cube.probes[0] = &grid;
  std::vector<float> half(6 * 4);
  ASSERT_TRUE(Run(cube.request, half));
  CubeReference ref;
  RunCubeReference(cube.request, &ref, false);
  const std::vector<float> a = cube.Texel(0, 0), b = cube.Texel(0, 1);
  EXPECT_NE(a[0], b[0]);
  for (int l = 0; l < 3; ++l) {
    EXPECT_NEAR(a[l], ref.value[l], 2e-3f * std::fabs(ref.value[l]) + 1e-6f);
    EXPECT_NEAR(b[l], ref.value[4 + l], 2e-3f * std::fabs(ref.value[4 + l]) + 1e-6f);
  }
}

}  // namespace
