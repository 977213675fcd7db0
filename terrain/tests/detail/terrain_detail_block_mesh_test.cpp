// Block meshes: the same vertices for the same cover whatever was built before, no random draw for
// a cell without cover, other shapes left out, the 65,000-vertex cap with its one warning, the
// channel layouts, the billboard bounds, an instance placed where a plain computation puts it, and
// no write past the reserved arrays with a density above one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/math/shared_random_state.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "terrain/detail/terrain_detail_block_geometry.h"
#include "terrain/tests/detail/detail_test_support.h"
#include "foundation/math/gradient_noise.h"

namespace {

// Builds ground-cover meshes through the store and compares vertices, colours, bounds and random
// state with values worked out separately. Each test paints cover into the grid the fixture sets
// up, asks Build for one block in one shape, then reads the mesh back as floats or packed colours.
// Cover has to be painted before the build that reads it, and a new resolution set before the
// painting, because SetResolution leaves every block empty. The store's random state is shared by
// all builds, so several tests depend on how it is seeded and advanced. The constant is the
// terrain's side along both u and v.
constexpr float kSide = 64.0f;

// Owns the meshes the tests build; the textures stay with the base fixture's object list.
class DetailBlockMeshTest : public DetailStoreTest {
 protected:
  void SetUp() override {
    DetailStoreTest::SetUp();
    texture = NewTexture(4);
    DetailKind billboard = Kind(texture->GetObjectId(), kDetailShapeBillboard);
    DetailKind upright = Kind(texture->GetObjectId(), kDetailShapeMeshGroundNormals);
    // The position in this list is the kind index given to Paint and SetCover: 0 is the billboard,
    // 1 the upright quad.
    const DetailKind list[2] = {billboard, upright};
    ASSERT_TRUE(store->SetKinds(list, 2));
    // Four blocks of 8 cells make 32 cells a side, so cell (9, 8) falls in block (1, 1), and one
    // cell spans 1/32 of u or v.
    ASSERT_TRUE(store->SetResolution(4, 8));
  }
  void TearDown() override {
    // The meshes go first, while the store and the object system that the base fixture tears down
    // still exist.
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    DetailStoreTest::TearDown();
  }
  Mesh* Build(int32_t bx, int32_t by, int32_t shape, float density = 1.0f) {
    Mesh* mesh = store->BuildBlockMesh(bx, by, kSide, 10.0f, kSide, shape, density);
    // A block with nothing to draw gives null, which is returned to the test but not kept for
    // destruction.
    if (mesh != nullptr) meshes.push_back(mesh);
    return mesh;
  }
  // Values are interleaved by vertex: component a of vertex i is at i * dimension + a.
  static std::vector<float> Floats(const Mesh& mesh, uint32_t channel, uint32_t dimension) {
    std::vector<float> out(static_cast<size_t>(mesh.GetVertexCount()) * dimension);
    mesh.GetChannelAsFloats(channel, out.data(), dimension);
    return out;
  }
  static std::vector<uint32_t> Colours(const Mesh& mesh) {
    std::vector<Rgba8Color> colours(mesh.GetVertexCount());
    mesh.GetColors32(colours.data());
    std::vector<uint32_t> out;
    // Alpha is widened to unsigned before the shift, since a byte of 128 or more moved up by 24
    // would reach the sign bit of an int.
    for (const Rgba8Color& c : colours) out.push_back(c.r | c.g << 8 | c.b << 16 | static_cast<uint32_t>(c.a) << 24);
    return out;
  }
  Texture2D* texture = nullptr;
  std::vector<Mesh*> meshes;
};

TEST_F(DetailBlockMeshTest, TheSameCoverGivesTheSameVerticesWhateverWasBuiltBefore) {
  Paint(8, 8, 8, 8, 0, 3);
  Paint(0, 0, 32, 32, 1, 2);
  Mesh* first = Build(1, 1, kDetailShapeBillboard);
  ASSERT_NE(first, nullptr);
  // These two builds use another shape, other blocks and another density to disturb the shared
  // random state; the rebuild matches only if nothing of it carries over.
  ASSERT_NE(Build(0, 0, kDetailShapeMeshGroundNormals), nullptr);
  ASSERT_NE(Build(3, 2, kDetailShapeMeshGroundNormals, 0.5f), nullptr);
  Mesh* second = Build(1, 1, kDetailShapeBillboard);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(first->GetVertexCount(), second->GetVertexCount());
  for (uint32_t channel : {0u, 1u, 3u, 4u, 7u}) {
    // Channel 7 has four components, 3 and 4 have two, 0 and 1 have three. Channel 2, the colours,
    // is compared as bytes below.
    const uint32_t dimension = channel == 7 ? 4 : (channel >= 3 ? 2 : 3);
    EXPECT_EQ(Floats(*first, channel, dimension), Floats(*second, channel, dimension)) << channel;
  }
  EXPECT_EQ(Colours(*first), Colours(*second));
}

TEST_F(DetailBlockMeshTest, ACellWithoutCoverDrawsNoRandomNumber) {
  // One covered cell, (0, 0) of block (0, 0), two instances; every later cell is 0.
  const int32_t cover = 2;
  store->SetCover(0, 0, 1, 1, 1, &cover, 1);
  // The zeros are stored in a layer that exists, because cell (0, 0) keeps it alive, so the build
  // does meet these cells.
  Paint(1, 0, 7, 8, 1, 0);
  ASSERT_NE(Build(0, 0, kDetailShapeMeshGroundNormals), nullptr);
  SharedRandomState expected;
  expected.Seed(0);  // (N x 0 + 0) x 1013 + 0
  const int64_t instances = DetailCellInstanceCount(kDetailDitherTable[0], 2, 1.0f);
  // Each instance takes three draws. One extra draw for an empty cell would leave the four state
  // words different.
  for (int64_t i = 0; i < instances * 3; ++i) expected.Draw();
  EXPECT_EQ(store->random.x, expected.x);
  EXPECT_EQ(store->random.y, expected.y);
  EXPECT_EQ(store->random.z, expected.z);
  EXPECT_EQ(store->random.w, expected.w);
}

TEST_F(DetailBlockMeshTest, KindsOfAnotherShapeAddNothingAndChannelsFollowTheShape) {
  Paint(0, 0, 8, 8, 0, 2);
  Paint(0, 0, 8, 8, 1, 4);
  Mesh* billboards = Build(0, 0, kDetailShapeBillboard);
  Mesh* upright = Build(0, 0, kDetailShapeMeshGroundNormals);
  ASSERT_NE(billboards, nullptr);
  ASSERT_NE(upright, nullptr);
  int64_t two = 0, four = 0;
  for (int32_t j = 0; j < 8; ++j) {
    for (int32_t k = 0; k < 8; ++k) {
      // The 8 x 8 cells meet each of the 64 thresholds once; the sum times four vertices per quad
      // is the expected size.
      two += DetailCellInstanceCount(kDetailDitherTable[k * 8 + j], 2, 1.0f);
      four += DetailCellInstanceCount(kDetailDitherTable[k * 8 + j], 4, 1.0f);
    }
  }
  EXPECT_EQ(billboards->GetVertexCount(), static_cast<uint32_t>(two * 4));
  EXPECT_EQ(upright->GetVertexCount(), static_cast<uint32_t>(four * 4));
  EXPECT_EQ(billboards->GetSharedData()->vertexData.channelMask, kDetailBillboardChannels);
  EXPECT_EQ(upright->GetSharedData()->vertexData.channelMask, kDetailMeshChannels);
  EXPECT_EQ(Build(0, 0, kDetailShapeMeshOwnNormals), nullptr);  // no kind of that shape
  EXPECT_EQ(Build(1, 0, kDetailShapeBillboard), nullptr);      // no cover
}

TEST_F(DetailBlockMeshTest, ALayerBeyondTheVertexLimitIsCappedWithOneWarning) {
  ASSERT_TRUE(store->SetResolution(1, 16));
  Paint(0, 0, 16, 16, 1, 255);  // 65,280 quads wanted
  // Capturing starts after the painting, so only reports from the build are counted.
  ReportCapture reports;
  Mesh* mesh = Build(0, 0, kDetailShapeMeshGroundNormals);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);
  EXPECT_EQ(mesh->GetVertexCount(), 65000u);
  // 65,000 vertices are 16,250 whole quads, hence 97,500 indices.
  EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 65000u / 4 * 6);
}

TEST_F(DetailBlockMeshTest, DensityAboveOneNeverWritesPastTheReservedCounts) {
  ASSERT_TRUE(store->SetResolution(1, 16));
  // 256 cells of cover 200 ask for about 51,200 quads at density one, already over the cap before
  // the density multiplies them.
  Paint(0, 0, 16, 16, 0, 200);
  ReportCapture reports;
  for (float density : {3.0f, 100.0f, 1e30f}) {
    Mesh* mesh = Build(0, 0, kDetailShapeBillboard, density);
    ASSERT_NE(mesh, nullptr) << density;
    EXPECT_LE(mesh->GetVertexCount(), 65000u) << density;
  }
  // The per-cell count: the dither term, clamped below at 0 and above at one mesh.
  const struct {
    float threshold;
    uint32_t cover;
    float density;
    // Cover 3 at density 3 gives 9. Cover 1 at density 1 gives 0 or 1 depending on the threshold.
    // 255 x 1e30 is beyond any int64_t, so it has to be limited before conversion, and NaN must
    // end as 0.
    int64_t expected;
  } cases[] = {{0.0f, 1, 1.0f, 0},    {0.99f, 1, 1.0f, 1},       {0.5f, 3, 3.0f, 9},         {3.0f, 1, 0.0f, 2},
               {-9.0f, 1, 1.0f, 0},   {0.5f, 255, 1e30f, 65000}, {0.5f, 10, NAN, 0},         {0.5f, 0, 1.0f, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(DetailCellInstanceCount(c.threshold, c.cover, c.density), c.expected)
        << c.threshold << " " << c.cover << " " << c.density;
  }
}

TEST_F(DetailBlockMeshTest, AnInstanceStandsWhereAPlainComputationPutsIt) {
  const int32_t cover = 2;
  store->SetCover(9, 8, 1, 1, 0, &cover, 1);  // block (1, 1), local cell (1, 0)
  Mesh* mesh = Build(1, 1, kDetailShapeBillboard);
  ASSERT_NE(mesh, nullptr);
  // Local cell (1, 0) reads threshold 8.
  ASSERT_EQ(mesh->GetVertexCount(), 4u * static_cast<uint32_t>(DetailCellInstanceCount(kDetailDitherTable[8], 2, 1.0f)));
  SharedRandomState random;
  // The seed is 5 x 1013 + 1 = 5066.
  random.Seed((4u * 1u + 1u) * 1013u + 1u);
  const float cell = 1.0f / 32.0f;
  // The low 23 bits over 2^23 give a fraction below one, scaled to a cell and moved to the cell's
  // corner: u runs from 0.28125 to 0.3125. The draw for u must precede the one for v.
  const float u = static_cast<float>(random.Draw() & 0x7FFFFF) / 8388608.0f * cell + (1.0f / 32.0f + 0.25f);
  const float v = static_cast<float>(random.Draw() & 0x7FFFFF) / 8388608.0f * cell + 0.25f;
  const std::vector<float> positions = Floats(*mesh, 0, 3);
  // All four vertices hold the same foot point; the quad's size is only in channel 7. The owner's
  // height is used unscaled.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(positions[i * 3 + 0], kSide * u);
    EXPECT_FLOAT_EQ(positions[i * 3 + 1], 2.0f * u + 3.0f * v);
    EXPECT_FLOAT_EQ(positions[i * 3 + 2], kSide * v);
  }
  const std::vector<float> uv1 = Floats(*mesh, 4, 2);
  EXPECT_FLOAT_EQ(uv1[0], u);
  EXPECT_FLOAT_EQ(uv1[1], v);
  // Corners and colour from the noise at the foot point, computed plainly.
  const DetailKind& kind = store->kinds[0];
  // Noise is sampled at the terrain position, not at u and v, and moved from -1..1 to 0..1: a
  // noise of 0 gives 0.5, halfway between the low and high sizes.
  const float nf = (GradientNoise2D(kSide * u * kind.noiseScale, kSide * v * kind.noiseScale) + 1.0f) / 2.0f;
  const float halfWidth = kind.widthLow * 0.5f + (kind.widthHigh - kind.widthLow) * 0.5f * nf;
  const float height = kind.heightLow + (kind.heightHigh - kind.heightLow) * nf;
  const std::vector<float> corners = Floats(*mesh, 7, 4);
  // Order is bottom left, top left, top right, bottom right, with x measured from the middle of
  // the quad and y from its foot.
  const float expected[4][2] = {{-halfWidth, 0}, {-halfWidth, height}, {halfWidth, height}, {halfWidth, 0}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(corners[i * 4 + 0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(corners[i * 4 + 1], expected[i][1]) << i;
  }
  std::vector<Rgba8Color> colours(mesh->GetVertexCount());
  mesh->GetColors32(colours.data());
  auto byteOf = [&](float low, float high) {
    float value = std::clamp(low * (1.0f - nf) + high * nf, 0.0f, 1.0f);
    // The cast truncates, so adding 0.5 rounds to nearest: 0.5 becomes 128.
    return static_cast<uint32_t>(value * 255.0f + 0.5f);
  };
  const uint32_t green = byteOf(kind.noiseColourLow.g, kind.noiseColourHigh.g);
  // Adding one before the shift keeps full scale exact: 255 gives 160 here and 255 at the top.
  EXPECT_EQ(colours[0].g, ((green + 1) * 0xA0) >> 8);  // the quad's bottom
  EXPECT_EQ(colours[1].g, ((green + 1) * 0xFF) >> 8);  // and its top
}

TEST_F(DetailBlockMeshTest, BillboardBoundsMakeRoomForTheTallestQuad) {
  Paint(0, 0, 8, 8, 0, 3);
  Mesh* mesh = Build(0, 0, kDetailShapeBillboard);
  ASSERT_NE(mesh, nullptr);
  const std::vector<float> positions = Floats(*mesh, 0, 3);
  const std::vector<float> corners = Floats(*mesh, 7, 4);
  float low[3] = {INFINITY, INFINITY, INFINITY}, high[3] = {-INFINITY, -INFINITY, -INFINITY};
  float tallest = 0.0f, widest = 0.0f;
  for (size_t i = 0; i < positions.size() / 3; ++i) {
    for (int32_t a = 0; a < 3; ++a) {
      low[a] = std::min(low[a], positions[i * 3 + a]);
      high[a] = std::max(high[a], positions[i * 3 + a]);
    }
    widest = std::max(widest, corners[i * 4 + 0]);
    tallest = std::max(tallest, corners[i * 4 + 1]);
  }
  // Sideways the box grows by the larger of height and half width on both sides. Upwards only the
  // top moves: feet from 0 to 2 with a tallest quad of 1 give centre 1.5 and extent 1.5, that is 0
  // to 3.
  const float grow = std::max(tallest, widest);
  const AABB& bounds = mesh->GetLocalBounds();
  const float expectedCentre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2 + tallest / 2,
                                   (low[2] + high[2]) / 2};
  const float expectedExtent[3] = {(high[0] - low[0]) / 2 + grow, (high[1] - low[1]) / 2 + tallest / 2,
                                   (high[2] - low[2]) / 2 + grow};
  const float centre[3] = {bounds.center.x, bounds.center.y, bounds.center.z};
  const float extent[3] = {bounds.extent.x, bounds.extent.y, bounds.extent.z};
  for (int32_t a = 0; a < 3; ++a) {
    EXPECT_NEAR(centre[a], expectedCentre[a], 1e-4f) << a;
    EXPECT_NEAR(extent[a], expectedExtent[a], 1e-4f) << a;
  }
  // The submesh's box is the one a pass over its indices gives, to the bit.
  const AABB built = mesh->GetSubMesh(0).bounds;
  // This overwrites the stored box, so the built one is copied beforehand.
  mesh->RecalculateSubMeshBounds(0);
  const AABB walked = mesh->GetSubMesh(0).bounds;
  EXPECT_EQ(std::memcmp(&built, &walked, sizeof(AABB)), 0);
  // Rules out a match between two empty boxes.
  EXPECT_GT(walked.extent.x, 0.0f);
}

}  // namespace
