// Probe group grids: the counts from a density or custom counts, the volume texture's layout, the
// packed channel, and the sampling of a linear probe field at every grid point against the field
// evaluated directly.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/core/object_table.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_tetrahedralization.h"
#include "render/lighting/probes/probe_volume.h"
#include "render/pipeline/loop/render_loop_hooks.h"
#include "render/textures/tests/texture_test_support.h"
#include "render/textures/texture3d.h"

namespace {

// Checks how a probe group's grid is sized, laid out and filled. The count helpers and the channel
// packing are tested alone with plain numbers. The main test then joins them: it builds a small
// probe set, gives it a field that is linear in position, installs GridHooks so the sampling's
// cell walk runs on that set, and compares the sampled texels with the packed field. The hooks
// must be installed before the sampling, and the probe arrays they and the environment point at
// must live until it returns.
TEST(ProbeVolume, CountsFollowTheDensityOrTheClampedCustomCounts) {
  struct Case {
    float size, density;
    int32_t count;
  };
  // The count is a power of two near size times density, with ties going up: 5 gives 4, 6 gives 8,
  // 12 gives 16. It stays within 1 to 32. Size 10 at density 3 expects 8, which is what a product
  // of 10 gives, not the 32 that 30 would round to.
  const Case cases[] = {{5.0f, 1.0f, 4}, {6.0f, 1.0f, 8}, {0.2f, 1.0f, 1}, {12.0f, 1.0f, 16},
                        {100.0f, 1.0f, 32}, {10.0f, 0.5f, 4}, {10.0f, 3.0f, 8}};
  for (const Case& c : cases) EXPECT_EQ(ProbeGroupAutomaticCount(c.size, c.density), c.count) << c.size;
  EXPECT_EQ(ClampProbeGroupCustomCount(40), 32);
  EXPECT_EQ(ClampProbeGroupCustomCount(0), 1);
  EXPECT_EQ(ClampProbeGroupCustomCount(16), 16);
}

TEST(ProbeVolume, AChannelPacksItsFirstOrderCoefficients) {
  SphericalHarmonicsL2 sh;
  // Squares make the coefficients distinct, so a wrong index shows. Channel 1 starts at 9, giving
  // c[0] = 81, c[3] = 144 and c[6] = 225; the combined constant is 81 - 225 = -144.
  for (int k = 0; k < 27; ++k) sh.coefficients[k] = static_cast<float>(k * k);
  float packed[4];
  PackSphericalHarmonicsL1(sh, 1, true, packed);
  const float* c = sh.coefficients + 9;
  EXPECT_EQ(packed[0], c[3]);
  EXPECT_EQ(packed[1], c[1]);
  EXPECT_EQ(packed[2], c[2]);
  EXPECT_EQ(packed[3], c[0] - c[6]);
  // With false the combined constant moves from the last place to the first and the linear terms
  // follow it.
  PackSphericalHarmonicsL1(sh, 1, false, packed);
  EXPECT_EQ(packed[0], c[0] - c[6]);
  EXPECT_EQ(packed[1], c[3]);
}

// The walk on the test's own probe set.
class GridHooks : public RenderLoopHooks {
 public:
  explicit GridHooks(const ProbeSetRecord& record) : record_(record) {}
  int32_t InterpolateTetrahedra(const ProbeTetrahedra&, const Float3& position, int32_t hint, float weights[4],
                                uint32_t* value) override {
    // The walk starts at the caller's hint, and FindCell overwrites it with the cell it ends in.
    int32_t cell = hint;
    float hull = 0.0f;
    ProbeTetrahedralization::FindCell(record_, position, &cell, weights, &hull);
    *value = 0;
    return cell;
  }

 private:
  // Held by reference, so the record must outlive the hooks.
  const ProbeSetRecord& record_;
};

// Barycentric interpolation reproduces a linear function exactly, so the expected value is known
// at any point inside the probes. The terms in k tell coefficients apart: k = 4 at (1, 2, 3) gives
// 0.4 + 1 - 1 + 3 = 3.4.
float Field(int k, const Float3& p) { return 0.1f * k + p.x - 0.5f * p.y + (k % 3) * p.z; }

class ProbeVolumeTextureTest : public TextureTest {};

TEST_F(ProbeVolumeTextureTest, TheTextureHoldsFourBlocksPerRowAndEveryPointIsSampled) {
  auto* texture = static_cast<Texture3D*>(CreateObjectOfType(&Texture3D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(texture, nullptr);
  const int32_t counts[3] = {4, 2, 8};
  ASSERT_TRUE(InitProbeVolumeTexture(*texture, counts));
  // Four blocks of counts[0] = 4 texels lie side by side, hence 16; height and depth are the plain
  // y and z counts.
  EXPECT_EQ(texture->width, 16);
  EXPECT_EQ(texture->height, 2);
  EXPECT_EQ(texture->depth, 8);
  EXPECT_EQ(texture->format, kProbeVolumeTextureFormat);
  float* texels = ProbeVolumeTexels(*texture, counts);
  ASSERT_NE(texels, nullptr);
  // These counts would need a width of 8, so the 16 wide texture must not hand out its texels for
  // them.
  const int32_t other[3] = {2, 2, 8};
  EXPECT_EQ(ProbeVolumeTexels(*texture, other), nullptr);

  // Probes on a 3 x 3 x 3 grid over [0, 4]^3 holding a linear field; the volume samples [0.5, 3.5]^3.
  ProbeSetRecord record;
  ASSERT_TRUE(BuildProbeGrid(record, {0, 0, 0}, {2, 2, 2}, 3, 3, 3));
  std::vector<SphericalHarmonicsL2> sh(record.positions.size);
  for (size_t i = 0; i < sh.size(); ++i) {
    for (int k = 0; k < 27; ++k) sh[i].coefficients[k] = Field(k, record.positions.data[i]);
  }
  LightProbeData probes{};
  probes.tetrahedra = {record.tetrahedralization.tetrahedra.data,
                       static_cast<int32_t>(record.tetrahedralization.tetrahedra.size)};
  probes.probeSh = sh.data();
  probes.probeCount = static_cast<int32_t>(sh.size());
  EnvironmentSources sources{};
  sources.lightProbes = &probes;
  EnvironmentRecord environment;
  FillEnvironmentRecord(&environment, sources);
  GridHooks hooks(record);
  SetRenderLoopHooks(&hooks);
  const ProbeVolumeGrid grid{{4, 2, 8}, {0.5f, 0.5f, 0.5f}, {3.0f, 3.0f, 3.0f}, nullptr};
  ASSERT_TRUE(SampleProbeVolume(environment, grid, -1, true, texels));
  SetRenderLoopHooks(nullptr);
  for (int32_t z = 0; z < 8; ++z) {
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        // Samples sit at cell centres: x runs from 0.5 + 0.5 * 0.75 = 0.875 to 3.125, well inside
        // the probes' hull.
        const Float3 p{0.5f + (x + 0.5f) * 3.0f / 4, 0.5f + (y + 0.5f) * 3.0f / 2, 0.5f + (z + 0.5f) * 3.0f / 8};
        SphericalHarmonicsL2 expected;
        for (int k = 0; k < 27; ++k) expected.coefficients[k] = Field(k, p);
        for (int b = 0; b < 3; ++b) {
          float packed[4];
          PackSphericalHarmonicsL1(expected, b, true, packed);
          // A row is 16 texels of four floats and b picks the channel's block. For x = 1, y = 1, z
          // = 2, b = 2 the offset is ((2 * 2 + 1) * 16 + 8 + 1) * 4 = 356.
          const float* got = texels + ((z * 2 + y) * 16 + b * 4 + x) * 4;
          for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], packed[i], 1e-4f) << x << y << z << b;
        }
      }
    }
  }
  record.positions.FreeStorage();
  record.tetrahedralization.tetrahedra.FreeStorage();
  record.tetrahedralization.hullRays.FreeStorage();
  DestroyObjectNow(texture);
}

TEST_F(ProbeVolumeTextureTest, AVolumeWithoutTexelsIsNotSampled) {
  auto* texture = static_cast<Texture3D*>(CreateObjectOfType(&Texture3D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(texture, nullptr);
  const int32_t counts[3] = {2, 2, 2};
  EXPECT_EQ(ProbeVolumeTexels(*texture, counts), nullptr);
  EnvironmentRecord environment;
  FillEnvironmentRecord(&environment, EnvironmentSources{});
  const ProbeVolumeGrid grid{{2, 2, 2}, {0, 0, 0}, {1, 1, 1}, nullptr};
  // The texture was never initialised as a probe volume, so its texels are null and sampling has
  // to refuse instead of writing.
  EXPECT_FALSE(SampleProbeVolume(environment, grid, -1, true, ProbeVolumeTexels(*texture, counts)));
  DestroyObjectNow(texture);
}

}  // namespace
