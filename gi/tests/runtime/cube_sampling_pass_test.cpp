/*
 * Checks how the cube sampling pass chooses and calls its kernels, without sampling anything. The
 * fixture installs spy kernels that record each call in globals, and patches a small blob with the
 * face size and item count. Each test changes the request, runs the pass, then reads the records,
 * the scratch buffer and the elapsed time.
 */
#include "gi/runtime/kernels/cube_sampling_pass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/gi_cube_sampling_kernels.h"

namespace {

// What the spy kernels saw, one record per call.
struct Call {
  int driver;
  char kind;  // 'p' alternative input, or the texture format's digit
  int32_t item;
  GiImageDesc image;
  const float* half;
};
// The spies are plain functions with no context argument, so their records must be global; SetUp
// resets them for each test.
std::vector<Call> gCalls;
int gMipChains = 0;
bool gValid = true;

template <int kDriver, char kKind>
void SpyImage(const CubeMapUpdateRequest&, const GiImageDesc& image, float* half, int32_t item) {
  // Driver and kind are template arguments, so every table entry is a distinct function that
  // identifies itself.
  gCalls.push_back({kDriver, kKind, item, image, half});
}
template <int kDriver>
void SpyProbes(const CubeMapUpdateRequest&, const void*, float* half, int32_t item) {
  gCalls.push_back({kDriver, 'p', item, {}, half});
}
template <int kDriver>
CubeSamplingKernelSet SpySet() {
  // The initialisers are positional: alternative input first, then formats 0, 4, 5, 2 and 6.
  // Reordering them would label calls with the wrong kind.
  return {&SpyProbes<kDriver>,          &SpyImage<kDriver, '0'>, &SpyImage<kDriver, '4'>,
          &SpyImage<kDriver, '5'>,      &SpyImage<kDriver, '2'>, &SpyImage<kDriver, '6'>};
}
// The fold fills every table entry; sets[0] reports driver 1, so recorded numbers are one above
// the index.
template <int... kDrivers>
void FillSets(CubeSamplingKernels& k, std::integer_sequence<int, kDrivers...>) {
  ((k.sets[kDrivers] = SpySet<kDrivers + 1>()), ...);
}

class CubeSamplingPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gMipChains = 0;
    gValid = true;
    CubeSamplingKernels kernels{};
    kernels.validateRequest = [](const CubeMapUpdateRequest*, const char*) { return gValid; };
    kernels.buildMipChain = [](const CubeMapUpdateRequest&, float*) { ++gMipChains; };
    FillSets(kernels, std::make_integer_sequence<int, kGiCubeSamplingDrivers>{});
    GiInstallCubeSamplingKernels(&kernels);
    SetItems(4, 3);
    request.scObject = &sc;
    request.inputTextures = textures;
    request.probeInputs = probes;
    request.buildHalfLevel = 1;
    for (int i = 0; i < 3; ++i) textures[i] = &texture[i];
  }
  // The installed table is shared by the whole process, so the spies are removed after each test.
  void TearDown() override { GiInstallCubeSamplingKernels(nullptr); }
  void SetItems(uint32_t faceSize, uint32_t items) {
    std::memcpy(qxsi.data() + kGiQxsiFaceSizeOffset, &faceSize, 4);
    std::memcpy(qxsi.data() + kGiQxsiItemCountOffset, &items, 4);
    sc.slots[1].blob = qxsi.data();
  }
  bool Run() { return RunCubeSamplingPass(&request, scratch.data(), &elapsed); }

  alignas(16) std::vector<uint8_t> qxsi = std::vector<uint8_t>(96, 0);
  GiScObject sc{};
  // Each texture's texel pointer is its own address, a tag that is compared and not read by the
  // spies. The final 2.0 reappears as its inverse, 0.5, in the images of the eight-bit formats.
  CubeInputTexture texture[3] = {{8, 4, 64, &texture[0], 0, 1, 2.0f}, {8, 4, 32, &texture[1], 0, 1, 2.0f},
                                 {8, 4, 32, &texture[2], 0, 1, 2.0f}};
  const CubeInputTexture* textures[3] = {};
  const void* probes[3] = {};
  CubeMapUpdateRequest request{};
  // Filled with 7 so that cleared and untouched floats can be told apart.
  std::vector<float> scratch = std::vector<float>(160, 7.0f);
  int32_t elapsed = -5;
};

TEST_F(CubeSamplingPassTest, DriversFollowTheOptionalInputs) {
  const uint32_t colours[1] = {0};
  const GiIwPointState* present[3] = {reinterpret_cast<const GiIwPointState*>(colours), nullptr, nullptr};
  const GiIwPointState* absent[3] = {};
  SetItems(4, 1);
  for (const bool levels : {true, false}) {
    request.buildHalfLevel = levels ? 1 : 0;
    // Each bit of k marks an absent input: 4 albedo, 2 emissive, 1 transparency. With only
    // emissive absent, k = 2 gives driver 3 with levels and 11 without.
    for (int k = 0; k < 8; ++k) {
      request.albedo = (k & 4) ? nullptr : colours;
      request.emissive = (k & 2) ? nullptr : colours;
      // An absent unit output: either no array or a null entry.
      request.transparencySources = (k & 1) ? (k & 2 ? nullptr : absent) : present;
      gCalls.clear();
      ASSERT_TRUE(Run());
      ASSERT_EQ(gCalls.size(), 1u);
      EXPECT_EQ(gCalls[0].driver, 1 + k + (levels ? 0 : 8)) << k;
      EXPECT_EQ(gCalls[0].half, levels ? scratch.data() : nullptr);
    }
  }
}

TEST_F(CubeSamplingPassTest, FormatsPickTheirKernelAndTheImageIsReordered) {
  const struct {
    uint32_t format;
    char kind;
  } cases[] = {{0, '0'}, {4, '4'}, {5, '5'}, {2, '2'}, {6, '6'}, {1, 0}, {3, 0}, {7, 0}};
  SetItems(4, 1);
  for (const auto& c : cases) {
    texture[0].format = c.format;
    gCalls.clear();
    ASSERT_TRUE(Run());
    // A kind of 0, unlike the digit '0', marks a format without a kernel: the pass succeeds but
    // makes no call.
    if (c.kind == 0) {
      EXPECT_TRUE(gCalls.empty()) << c.format;
      continue;
    }
    ASSERT_EQ(gCalls.size(), 1u);
    const Call& call = gCalls[0];
    EXPECT_EQ(call.kind, c.kind);
    EXPECT_EQ(call.image.texels, &texture[0]);
    EXPECT_EQ(call.image.width, 8);
    EXPECT_EQ(call.image.height, 4);
    EXPECT_EQ(call.image.rowPitch, 64);
    const bool eightBit = c.format == 2 || c.format == 6;
    EXPECT_EQ(call.image.redFirst, eightBit ? 1 : 0);
    EXPECT_EQ(call.image.scale, eightBit ? 0.5f : 0.0f);
  }
}

TEST_F(CubeSamplingPassTest, ItemsWithoutAnySourceAreSkipped) {
  int probe = 0;
  textures[1] = nullptr;  // and no alternative input
  // Item 1 has neither texture nor probe and is skipped, while item 2 falls back to its probe.
  // Later items keep their own index.
  textures[2] = nullptr;
  probes[2] = &probe;
  ASSERT_TRUE(Run());
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].item, 0);
  EXPECT_EQ(gCalls[1].item, 2);
  EXPECT_EQ(gCalls[1].kind, 'p');
  // The mip chain is built once for the whole pass, not once per item.
  EXPECT_EQ(gMipChains, 1);
  // Face size 4: the half-size accumulators (2 x 2 per face) are cleared, the rest left alone.
  for (size_t i = 0; i < scratch.size(); ++i) EXPECT_EQ(scratch[i], i < 96 ? 0.0f : 7.0f) << i;
}

TEST_F(CubeSamplingPassTest, TheReductionRunsOnlyForLevelsAboveFaceSizeOne) {
  SetItems(4, 0);
  ASSERT_TRUE(Run());
  EXPECT_EQ(gMipChains, 1);  // no items, still the mip chain
  SetItems(1, 2);
  // The first run cleared part of the buffer, so it is refilled before checking that face size 1
  // leaves it alone.
  scratch.assign(160, 7.0f);
  ASSERT_TRUE(Run());
  EXPECT_EQ(gMipChains, 1);
  ASSERT_EQ(gCalls.size(), 2u);
  // All three optional inputs are absent, giving 1 + 7, and face size 1 selects the eight drivers
  // without levels although the request asks for them: 1 + 7 + 8 = 16.
  EXPECT_EQ(gCalls[0].driver, 16);
  for (float v : scratch) EXPECT_EQ(v, 7.0f);
}

TEST_F(CubeSamplingPassTest, TimingAndRefusal) {
  ASSERT_TRUE(Run());
  EXPECT_GE(elapsed, 0);
  // A clock that leaps past the limit between the two readings.
  static int readings;
  // A static keeps its value when the test is repeated in one process, and the lambda can use it
  // without a capture.
  readings = 0;
  elapsed = 5;
  EXPECT_TRUE(RunCubeSamplingPassOnClock(&request, scratch.data(), &elapsed,
                                         [] { return readings++ == 0 ? uint64_t{0} : uint64_t{3000000000000000ull}; }));
  // A reading too large to report becomes -1, yet the pass still succeeds.
  EXPECT_EQ(elapsed, -1);
  gValid = false;
  gCalls.clear();
  elapsed = 5;
  EXPECT_FALSE(Run());
  // A refused request leaves the caller's elapsed value as it was and reaches no kernel.
  EXPECT_EQ(elapsed, 5);
  EXPECT_TRUE(gCalls.empty());
  // Without installed kernels every request is refused.
  GiInstallCubeSamplingKernels(nullptr);
  EXPECT_FALSE(Run());
  EXPECT_EQ(elapsed, 5);
}

}  // namespace
