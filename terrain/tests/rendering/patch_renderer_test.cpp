/*
 * Drives four patch renderers, laid out as a two by two grid of terrains, through level selection,
 * restriction between neighbours, stitching, buffer upkeep and mesh export. Selection leaves a
 * state in each renderer's quadtree nodes and the later stages work from those states, so the
 * tests run them in that order and then scan the node arrays for what is drawn. The renderers sit
 * in z rows with x fastest: index 1 lies beside index 0 along x, index 2 beside it along z. Device
 * calls are recorded, and their counts tell creations, fills and releases apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "graphics/device/cpu_device_buffer.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "terrain/rendering/patch_index_patterns.h"
#include "terrain/tests/rendering/terrain_rendering_test_support.h"

namespace {

// A negative level counts the drawn nodes of all levels; zero or more counts that level alone,
// zero being the finest.
int32_t CountDrawn(PatchRenderer& renderer, int32_t level = -1) {
  int32_t count = 0;
  for (const PatchNode& node : renderer.nodes) {
    if (node.state == kPatchNodeDrawn && (level < 0 || node.patchLevel == level)) ++count;
  }
  return count;
}

// Points into a renderer's node array, so it is good only while that array stays in place. The
// rectangle lies in x and z; y is left at 0 in both corners.
struct DrawnLeaf {
  const PatchNode* node;
  Float3 minimum;
  Float3 maximum;
};

// Every drawn leaf of the grid with its world rectangle, found by scanning the nodes.
std::vector<DrawnLeaf> DrawnLeaves(TerrainGridTest& test, std::unique_ptr<PatchRenderer>* renderers) {
  (void)test;
  std::vector<DrawnLeaf> leaves;
  for (int r = 0; r < 4; ++r) {
    for (const PatchNode& node : renderers[r]->nodes) {
      if (node.state != kPatchNodeDrawn) continue;
      // Each level up doubles the side. With 3 levels a level 0 node spans an eighth of the
      // terrain and the level 3 root spans all of it.
      const float side = kFixtureTerrainSize / static_cast<float>(1 << (renderers[r]->levels - node.patchLevel));
      const Float3 origin = renderers[r]->origin;
      leaves.push_back({&node, {origin.x + node.patchX * side, 0, origin.z + node.patchZ * side},
                        {origin.x + (node.patchX + 1) * side, 0, origin.z + (node.patchZ + 1) * side}});
    }
  }
  return leaves;
}

// The comparisons are strict, so a point exactly on an edge belongs to no leaf and gives nullptr,
// just like a point outside the grid. Callers must probe off the edges.
const DrawnLeaf* LeafAt(const std::vector<DrawnLeaf>& leaves, float x, float z) {
  for (const DrawnLeaf& leaf : leaves) {
    if (x > leaf.minimum.x && x < leaf.maximum.x && z > leaf.minimum.z && z < leaf.maximum.z) return &leaf;
  }
  return nullptr;
}

TEST_F(TerrainGridTest, SelectionSplitsToTheStopLevelAndALimitAboveTheLevelsDrawsTheRoot) {
  PatchRenderer& renderer = At(0, 0);
  ASSERT_EQ(renderer.levels, 3);
  // Nodes are stored finest level first: 8 x 8, 4 x 4, 2 x 2, then the root, which is therefore
  // the last element.
  ASSERT_EQ(renderer.nodes.size, 64u + 16u + 4u + 1u);
  EXPECT_EQ(&renderer.Root(), &renderer.nodes[renderer.nodes.size - 1]);
  EXPECT_EQ(renderer.nodes[renderer.GetNodeIndex(3, 1, 0)].patchX, 3);
  EXPECT_EQ(renderer.nodes[renderer.GetNodeIndex(3, 1, 0)].patchZ, 1);
  EXPECT_EQ(renderer.GetNodeIndex(3, 1, 0), 1 * 8 + 3) << "z rows, x fastest";
  const PatchLodView inside{{30.0f, 10.0f, 60.0f}, 600.0f, 60.0f};
  // Limits outside 0 to 3 are clamped to that range. The drawn count is 4 to the power (3 -
  // level), so stop level 2 leaves 4 patches and stop level 3 the root alone.
  const struct {
    int32_t limit;
    int32_t level;
    int32_t drawn;
  } cases[] = {{0, 0, 64}, {-5, 0, 64}, {2, 2, 4}, {3, 3, 1}, {7, 3, 1}};
  for (const auto& c : cases) {
    // A tolerance of a millionth of a pixel makes the split distance enormous, so the stop level
    // alone ends the splitting.
    renderer.SelectLevels(inside, c.limit, 1e-6f, 10.0f);
    EXPECT_EQ(renderer.stopLevel, c.level) << c.limit;
    EXPECT_EQ(CountDrawn(renderer), c.drawn) << c.limit;
    EXPECT_EQ(CountDrawn(renderer, c.level), c.drawn) << c.limit;
  }
}

TEST_F(TerrainGridTest, ANodeSplitsWhenItsDistanceIsWithinTheProjectedError) {
  PatchRenderer& renderer = At(0, 0);
  PatchNode& root = renderer.Root();
  // 600 / (2 * 4 * tan 30) is about 129.9: the distance per unit of geometric error at which that
  // error covers 4 pixels. An error of 0.5 then splits up to about 65 units away.
  const float lod = ComputePatchLodFactor(600.0f, 60.0f, 4.0f);
  EXPECT_NEAR(lod, 600.0f / (2 * 4.0f * std::tan(30.0f * 3.14159265f / 180)), 1e-3f);
  // A camera straight above the root box at exactly the split distance splits; a bit farther does not.
  root.geometricError = 0.5f;
  // The camera stands over the box centre, so its distance to the box is purely the height above
  // the top face.
  const float top = root.bounds.center.y + root.bounds.extent.y;
  const float limit = lod * 0.5f;
  for (const auto& [height, split] : {std::pair{top + limit * 0.999f, true}, std::pair{top + limit * 1.01f, false}}) {
    // The tolerance must be the 4 pixels given to ComputePatchLodFactor above, or the limit
    // computed here would not be the one the selection uses.
    renderer.SelectLevels({{root.bounds.center.x, height, root.bounds.center.z}, 600.0f, 60.0f}, 0, 4.0f, 10.0f);
    EXPECT_EQ(root.state, split ? kPatchNodeSplit : kPatchNodeDrawn) << height;
  }
}

TEST_F(TerrainGridTest, RestrictionKeepsAdjoiningLeavesWithinOneLevelAcrossBordersAndStitchesTheCoarserSide) {
  LinkAll();
  // A fixed seed gives the same cameras on each run, so a failure can be found again by the camera
  // number in its message.
  std::mt19937 random(242);
  // The grid covers 0 to 200 in x and z, so some cameras stand beyond its borders.
  std::uniform_real_distribution<float> across(-40.0f, 240.0f), up(0.0f, 60.0f), tolerance(0.5f, 30.0f);
  // Each selection starts from the last one's states, with a stop level that changes from time to
  // time: stitching and restriction count on the four children of a split node being selected
  // together, whatever states the tree held before.
  std::uniform_int_distribution<int32_t> stop(0, 2);
  for (int camera = 0; camera < 1000; ++camera) {
    const PatchLodView view{{across(random), up(random), across(random)}, 720.0f, 60.0f};
    const float tol = tolerance(random);
    // Every fifth camera draws a random stop level from 0 to 2; the others may split down to the
    // finest level.
    const int32_t limit = camera % 5 == 4 ? stop(random) : 0;
    // All four renderers select before the first one restricts. In a single loop a renderer would
    // be restricted against a neighbour still holding the states of the previous camera.
    for (auto& renderer : renderers) renderer->SelectLevels(view, limit, tol, 30.0f);
    for (auto& renderer : renderers) renderer->RestrictAcrossNeighbours();
    const std::vector<DrawnLeaf> leaves = DrawnLeaves(*this, renderers);
    for (int r = 0; r < 4; ++r) {
      PatchRenderer& renderer = *renderers[r];
      for (const DrawnLeaf& leaf : leaves) {
        // The leaves of all four terrains share one list; the address range of the node array
        // picks out those of this renderer, the one able to compute their mask.
        if (leaf.node < renderer.nodes.begin() || leaf.node >= renderer.nodes.end()) continue;
        const int32_t mask = renderer.ComputeStitchMask(*leaf.node);
        const float e = 0.01f;
        // Directions 0: x - 1, 1: x + 1, 2: z + 1, 3: z - 1; probe points along each edge outside it.
        for (int direction = 0; direction < 4; ++direction) {
          bool coarser = false;
          bool outside = false;
          // One probe falls in each quarter of the edge, so a neighbour up to two levels finer is
          // hit on each of its leaves, and the midpoint, where two finer leaves meet, is avoided.
          for (float t : {0.1f, 0.4f, 0.6f, 0.9f}) {  // off the edges of finer leaves
            const float alongX = leaf.minimum.x + (leaf.maximum.x - leaf.minimum.x) * t;
            const float alongZ = leaf.minimum.z + (leaf.maximum.z - leaf.minimum.z) * t;
            const float px = direction == 0 ? leaf.minimum.x - e : direction == 1 ? leaf.maximum.x + e : alongX;
            const float pz = direction == 2 ? leaf.maximum.z + e : direction == 3 ? leaf.minimum.z - e : alongZ;
            const DrawnLeaf* other = LeafAt(leaves, px, pz);
            // Finding no leaf is right only past the outer border of the grid. Anywhere inside it
            // means that neither a node nor its parent or children cover the spot.
            if (other == nullptr) {
              outside = true;
              ASSERT_TRUE(px < 0 || pz < 0 || px > 200 || pz > 200) << "a hole at " << px << "," << pz << " leaf " << leaf.minimum.x << "," << leaf.minimum.z << " level " << leaf.node->patchLevel << " dir " << direction;
              continue;
            }
            // The probed leaf may belong to another terrain, so this checks the one level limit
            // across borders as well as within a tree.
            ASSERT_LE(std::abs(other->node->patchLevel - leaf.node->patchLevel), 1)
                << "camera " << camera << " at " << px << "," << pz;
            coarser = coarser || other->node->patchLevel > leaf.node->patchLevel;
          }
          // A set bit means the edge needs no stitching: the neighbour is as fine, finer or
          // absent. A level 0 leaf with a level 1 leaf at x - 1 and level 0 leaves elsewhere has
          // bit 0 clear, giving 14.
          EXPECT_EQ((mask >> direction) & 1, coarser ? 0 : 1)
              << "camera " << camera << " direction " << direction << (outside ? " (outside)" : "");
        }
      }
    }
  }
}

TEST_F(TerrainGridTest, SharedEdgesGetEqualPositionsAndNormalsFromBothSides) {
  LinkAll();
  int32_t submitted = 0;
  PatchDrawRecord record;
  record.submit = &PrepareAtSubmit;
  // One null entry is enough: it makes a single pass, so each drawn patch is submitted once and
  // the count below equals the number of patches.
  Material* const passes[1] = {nullptr};
  record.passMaterials = passes;
  record.passMaterialCount = 1;
  record.context = &submitted;
  // Everything at the finest level.
  Frame({{100.0f, 20.0f, 100.0f}, 720.0f, 60.0f}, 1e-6f, 0, &record);
  ASSERT_EQ(submitted, 4 * 64);
  // Reads one vertex of a finest patch back from its buffer. Results go out through references
  // because ASSERT macros need a function returning void; a failed one leaves the lambda, not the
  // test.
  const auto vertex = [&](int r, int32_t px, int32_t pz, int32_t vx, int32_t vz, Float3& position, Float3& normal) {
    PatchRenderer& renderer = *renderers[r];
    const PatchNode& node = renderer.nodes[renderer.GetNodeIndex(px, pz, 0)];
    ASSERT_NE(node.vertexBuffer, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(MapCpuDeviceBuffer(node.vertexBuffer->buffer, 0, 289 * 32));
    ASSERT_NE(bytes, nullptr);
    // Rows run along x and columns along z, 17 of each, so vertex (16, 3) is number 16 * 17 + 3 =
    // 275. The position takes bytes 0 to 11 and the normal the next 12.
    const uint8_t* v = bytes + (vx * 17 + vz) * renderer.GetVertexStride();
    std::memcpy(&position, v, 12);
    std::memcpy(&normal, v + 12, 12);
    // Stored positions are relative to their own terrain; adding the origin puts both sides of an
    // edge into one frame. Height has no offset.
    position = {position.x + renderer.origin.x, position.y, position.z + renderer.origin.z};
  };
  int32_t compared = 0;
  // Edges along x between (0, j) and (1, j), and along z between (i, 0) and (i, 1).
  for (int k = 0; k < 2; ++k) {
    for (int32_t p = 0; p < 8; ++p) {
      for (int32_t v = 0; v <= 16; ++v) {
        Float3 a{}, an{}, b{}, bn{};
        // Row k of the grid: the last vertex row of patch 7 on the left terrain must meet row 0 of
        // patch 0 on the right one.
        vertex(k * 2 + 0, 7, p, 16, v, a, an);
        vertex(k * 2 + 1, 0, p, 0, v, b, bn);
        // Where all four terrains meet the normal kernel would need the diagonal terrain, which
        // the heightmap's neighbour set does not hold; only positions must meet there.
        const bool fourWay = k == 0 ? (p == 7 && v == 16) : (p == 0 && v == 0);
        // At the four-way corner the position pair stands in for the normals, so the same loop
        // merely compares positions twice.
        for (auto [left, right] : {std::pair{a, b}, fourWay ? std::pair{a, b} : std::pair{an, bn}}) {
          EXPECT_NEAR(left.x, right.x, 1e-4f);
          EXPECT_NEAR(left.y, right.y, 1e-4f);
          EXPECT_NEAR(left.z, right.z, 1e-4f);
        }
        // Column k of the grid, with the roles of x and z exchanged: the last vertex column of one
        // terrain meets column 0 of the next.
        vertex(0 * 2 + k, p, 7, v, 16, a, an);
        vertex(1 * 2 + k, p, 0, v, 0, b, bn);
        for (auto [left, right] : {std::pair{a, b}, fourWay ? std::pair{a, b} : std::pair{an, bn}}) {
          EXPECT_NEAR(left.x, right.x, 1e-4f);
          EXPECT_NEAR(left.y, right.y, 1e-4f);
          EXPECT_NEAR(left.z, right.z, 1e-4f);
        }
        compared += 2;
      }
    }
  }
  // 544 comparisons show that the loops covered both edges in each direction, with 8 patches of 17
  // vertices apiece.
  EXPECT_EQ(compared, 2 * 8 * 17 * 2);
}

TEST_F(TerrainGridTest, BuffersFollowTheDrawnSetAndAreReused) {
  LinkAll();
  PatchDrawRecord record;
  record.submit = &PrepareAtSubmit;
  // The near view calls for many fine patches, while from 3000 units up a few coarse ones do.
  // Switching between them releases and requests buffers in bulk.
  const PatchLodView near{{50.0f, 5.0f, 50.0f}, 720.0f, 60.0f};
  const PatchLodView far{{100.0f, 3000.0f, 100.0f}, 720.0f, 60.0f};
  int32_t peak = 0;
  const auto drawnNow = [&] {
    int32_t drawn = 0;
    for (auto& renderer : renderers) drawn += CountDrawn(*renderer);
    return drawn;
  };
  // Patches that start being drawn, over all the zooms.
  int32_t newlyDrawn = 0;
  for (int round = 0; round < 3; ++round) {
    for (const PatchLodView* view : {&near, &far}) {
      std::vector<int32_t> before;
      for (auto& renderer : renderers) {
        for (const PatchNode& node : renderer->nodes) before.push_back(node.state);
      }
      Frame(*view, 2.0f, 0, &record);
      size_t i = 0;
      for (auto& renderer : renderers) {
        for (const PatchNode& node : renderer->nodes) {
          newlyDrawn += node.state == kPatchNodeDrawn && before[i++] != kPatchNodeDrawn ? 1 : 0;
        }
      }
      peak = std::max(peak, drawnNow());
    }
  }
  // Each renderer keeps its own free list, so the peak counts per renderer.
  int32_t peakPerRendererSum = 0;
  // A vertex buffer is either held by a node or waiting in its renderer's free list, so the two
  // together give what that renderer has made.
  for (auto& renderer : renderers) {
    int32_t inUse = 0;
    for (const PatchNode& node : renderer->nodes) inUse += node.vertexBuffer != nullptr ? 1 : 0;
    peakPerRendererSum += inUse + static_cast<int32_t>(renderer->freeVertexBuffers.size);
  }
  // Four would be just the four roots, with no terrain split at all.
  EXPECT_GT(peak, 4);
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateVertexBuffer), static_cast<size_t>(peakPerRendererSum));
  // Renderers can reach their own peaks in different frames, so their sum may pass the peak of the
  // whole grid; the slack allows one buffer per renderer.
  EXPECT_LE(peakPerRendererSum, peak + 4) << "buffers made beyond what was drawn at once";
  EXPECT_EQ(device.Count(kRenderDeviceOperationDeleteBuffer), 0u) << "released buffers go to the free list";
  // A stitch mask has four bits, so a renderer needs at most 16 different index buffers.
  EXPECT_LE(device.Count(kRenderDeviceOperationCreateIndexBuffer), 4u * 16u);
  EXPECT_GT(static_cast<size_t>(newlyDrawn), 2 * device.Count(kRenderDeviceOperationCreateVertexBuffer))
      << "buffers follow the peak, not the total drawn over the zooms";
  // A patch drawn again while its released buffer still lay untouched in the free list takes it
  // back without a fill; every drawn patch's buffer holds that patch's own vertices.
  const size_t vertexFills =
      device.Count(kRenderDeviceOperationUpdateBuffer) - device.Count(kRenderDeviceOperationCreateIndexBuffer);
  // Each index buffer created is counted as one update; subtracting those leaves the vertex fills.
  EXPECT_LT(vertexFills, static_cast<size_t>(newlyDrawn)) << "no buffer was taken back";
  for (auto& renderer : renderers) {
    for (const PatchNode& node : renderer->nodes) {
      if (node.state != kPatchNodeDrawn) continue;
      ASSERT_NE(node.vertexBuffer, nullptr);
      // Filled straight from the heightmap and tightly packed, whereas the device buffer holds
      // interleaved vertices of 32 bytes.
      std::vector<Float3> expected(289);
      renderer->GetHeightmap()->FillPatchPositions({expected.data(), sizeof(Float3)}, node.patchX, node.patchZ,
                                                   node.patchLevel);
      const auto* bytes = static_cast<const uint8_t*>(MapCpuDeviceBuffer(node.vertexBuffer->buffer, 0, 289 * 32));
      ASSERT_NE(bytes, nullptr);
      // The first corner, the centre (8 * 17 + 8 = 144) and the last corner. Both sides come from
      // the same heights, so the match is exact.
      for (int32_t v : {0, 144, 288}) {
        Float3 position;
        std::memcpy(&position, bytes + v * 32, sizeof(position));
        EXPECT_EQ(position.x, expected[v].x);
        EXPECT_EQ(position.y, expected[v].y);
        EXPECT_EQ(position.z, expected[v].z);
      }
    }
  }

  // The same view again: no state changes, no buffer operation.
  Frame(near, 2.0f, 0, &record);
  // The rounds ended on the far view, so the near frame just drawn still changed states. The next
  // one is the true repeat, measured against this snapshot.
  std::vector<int32_t> states;
  for (auto& renderer : renderers) {
    for (const PatchNode& node : renderer->nodes) states.push_back(node.state);
  }
  const size_t callsBefore = device.calls.size();
  Frame(near, 2.0f, 0, &record);
  std::vector<int32_t> again;
  for (auto& renderer : renderers) {
    for (const PatchNode& node : renderer->nodes) again.push_back(node.state);
  }
  EXPECT_EQ(again, states);
  EXPECT_EQ(device.calls.size(), callsBefore) << "a repeated view touched the device";

  // A buffer whose contents were lost is filled again before its draw.
  struct LostBuffer final : DeviceBuffer {
    LostBuffer() : DeviceBuffer(kDeviceBufferVertex) {}
    // The flag stays true whatever is written to the buffer, so filling this object in place could
    // not pass the check below; the node has to end up with another buffer.
    bool IsContentLost() const override { return lost; }
    bool lost = true;
  } lostBuffer;
  // Any drawn node will do; the loop keeps the last one found.
  PatchNode* drawn = nullptr;
  for (PatchNode& node : At(0, 0).nodes) {
    if (node.state == kPatchNodeDrawn) drawn = &node;
  }
  ASSERT_NE(drawn, nullptr);
  SkinBufferHolder* holder = drawn->vertexBuffer;
  DeviceBuffer* original = holder->buffer;
  // The device buffer is exchanged behind the holder, so the node still looks prepared and the
  // lost contents are the sole reason to fill.
  holder->buffer = &lostBuffer;
  const size_t updatesBefore = device.Count(kRenderDeviceOperationUpdateBuffer);
  ASSERT_TRUE(At(0, 0).PrepareNodeBuffers(*drawn));
  const std::vector<RecordedCall> updates = device.Only(kRenderDeviceOperationUpdateBuffer);
  // Exactly one more update, aimed at the buffer the node now holds and covering all 289 * 32 =
  // 9248 bytes.
  ASSERT_EQ(updates.size(), updatesBefore + 1);
  ASSERT_NE(drawn->vertexBuffer, nullptr);
  EXPECT_EQ(updates.back().pointers[0], drawn->vertexBuffer->buffer);
  EXPECT_EQ(updates.back().numbers[2], 289.0 * 32);
  EXPECT_FALSE(drawn->vertexBuffer->buffer->IsContentLost());
  holder->buffer = original;

  // After the heights change nothing kept is taken back: every patch drawn again is filled.
  for (auto& renderer : renderers) renderer->RecomputeNodeErrors();
  const size_t fillsBefore = device.Count(kRenderDeviceOperationUpdateBuffer);
  int32_t submitted = 0;
  record.context = &submitted;
  Frame(far, 2.0f, 0, &record);  // no patch is drawn in both frames
  Frame(near, 2.0f, 0, &record);
  EXPECT_GT(submitted, 4);
  // One update per submitted patch: nothing was reclaimed without a fill, and no index buffer was
  // written either.
  EXPECT_EQ(device.Count(kRenderDeviceOperationUpdateBuffer) - fillsBefore, static_cast<size_t>(submitted));
}

}  // namespace

namespace {

// Export creates Mesh objects, so the class is defined before the terrain fixture is set up.
class PatchExportTest : public TerrainGridTest {
 protected:
  void SetUp() override {
    DefineMeshClass();
    TerrainGridTest::SetUp();
  }
};

TEST_F(PatchExportTest, PatchMeshesHoldEachFinestPatchInZRowsWithXFastest) {
  LinkAll();
  // Renderer (1, 0) has index 1 and goes with assets[1]; its terrain starts one terrain size along
  // x.
  PatchRenderer& renderer = At(1, 0);
  assets[1]->SetName("hills");
  DynamicArray<Mesh*> meshes;
  meshes.tag = kMemoryTagDefault;
  ASSERT_TRUE(renderer.ExportPatchMeshes(meshes));
  ASSERT_EQ(meshes.size, 64u);
  // Mask 15 has all four bits set, the strip without a stitched edge. Exported patches all have
  // the same level and need no other.
  int32_t stripCount = 0;
  ASSERT_NE(GetPatchIndexStrip(15, &stripCount), nullptr);
  const Heightmap& map = assets[1]->heightmap;
  const float step = kFixtureTerrainSize / (kFixtureResolution - 1);
  for (const auto& [x, z] : {std::pair{3, 5}, std::pair{0, 0}, std::pair{7, 2}}) {
    // Patch (3, 5) sits at 5 * 8 + 3 = 43. The three samples are not symmetric as a set, so
    // exchanging x and z would show.
    const Mesh* mesh = meshes[static_cast<size_t>(z) * 8 + x];
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), ("hills patch " + std::to_string(x) + " " + std::to_string(z)).c_str());
    EXPECT_EQ(mesh->GetPerObjectBits(), 0x3Du);
    ASSERT_EQ(mesh->GetVertexCount(), 289u);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetSubMesh(0).topology, kTopologyTriangleStrip);
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, static_cast<uint32_t>(stripCount));
    const VertexData& vertices = mesh->GetSharedData()->vertexData;
    // Vertex 18 is row 1, column 1, the first one off both starting edges; 288 is the far corner.
    for (int32_t vertex : {0, 18, 288}) {
      // Row r runs along x, column c along z, in the heightmap's own frame.
      const int32_t sx = x * 16 + vertex / 17;
      // Neighbouring patches share their edge samples, hence steps of 16 rather than 17. Vertex 18
      // of patch (3, 5) is sample (49, 81).
      const int32_t sz = z * 16 + vertex % 17;
      Float3 position;
      std::memcpy(&position, vertices.GetChannelData(kChannelPosition) + vertex * vertices.GetChannelStride(kChannelPosition),
                  sizeof(position));
      EXPECT_NEAR(position.x, sx * step, 1e-4f);
      EXPECT_NEAR(position.z, sz * step, 1e-4f);
      // The fixture height is a function of grid coordinates, so the terrain's x offset is added
      // here although the exported x leaves it out.
      EXPECT_NEAR(position.y, FixtureHeight(kFixtureTerrainSize + sx * step, sz * step) * 40.0f, 0.01f);
    }
    const AABB box = map.GetPatchBounds(x, z, 0);
    EXPECT_EQ(mesh->GetLocalBounds().center.x, box.center.x);
    EXPECT_EQ(mesh->GetLocalBounds().extent.y, box.extent.y);
  }
  // The caller owns the exported meshes; the array frees just its own storage.
  for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
  meshes.FreeStorage();
}

TEST_F(PatchExportTest, PatchDataInABoxTakesOnlyTheFinestPatchesItOverlaps) {
  PatchRenderer& renderer = At(0, 1);
  // Inside patch (2, 5) of the terrain at z 100: its centre in world space.
  const float patch = kFixtureTerrainSize / 8;
  // The second triple holds half sizes, so the box is one unit wide in x and z, well inside the
  // patch, and tall enough not to miss it by height.
  const AABB box{{2.5f * patch, 20.0f, kFixtureTerrainSize + 5.5f * patch}, {0.5f, 100.0f, 0.5f}};
  DynamicArray<MeshSharedData*> data;
  data.tag = kMemoryTagDefault;
  renderer.ExportPatchDataInBox(data, box);
  ASSERT_EQ(data.size, 1u);
  const MeshSharedData& record = *data[0];
  EXPECT_EQ(record.vertexData.vertexCount, 289u);
  ASSERT_EQ(record.subMeshes.size, 1u);
  const SubMeshRecord& subMesh = record.subMeshes[0];
  EXPECT_EQ(subMesh.topology, kTopologyTriangleStrip);
  EXPECT_EQ(subMesh.vertexCount, 289u);
  EXPECT_EQ(subMesh.indexCount, record.GetIndexCount());
  // Bounds are in world space, with the terrain's z offset, while the vertices read below are not.
  EXPECT_NEAR(subMesh.bounds.center.x, 2.5f * patch, 1e-4f);
  EXPECT_NEAR(subMesh.bounds.center.z, kFixtureTerrainSize + 5.5f * patch, 1e-4f);
  Float3 last;
  std::memcpy(&last, record.vertexData.GetChannelData(kChannelPosition) + 288 * record.vertexData.GetChannelStride(kChannelPosition),
              sizeof(last));
  // Vertex 288 is row 16, column 16, so patch (2, 5) ends at 3 and 6 patch widths.
  EXPECT_NEAR(last.x, 3 * patch, 1e-4f) << "the far corner of the patch, in the heightmap's frame";
  EXPECT_NEAR(last.z, 6 * patch, 1e-4f);
  // A box across a patch corner takes the four patches around it; one outside the terrain none.
  renderer.ExportPatchDataInBox(data, AABB{{2 * patch, 20.0f, kFixtureTerrainSize + 5 * patch}, {0.5f, 100.0f, 0.5f}});
  // Results are appended to what the array holds: one record from the first call and four from
  // this one.
  EXPECT_EQ(data.size, 5u);
  renderer.ExportPatchDataInBox(data, AABB{{500.0f, 20.0f, 500.0f}, {1, 1, 1}});
  EXPECT_EQ(data.size, 5u);
  // Each export hands over a reference that the caller must release before dropping the array.
  for (MeshSharedData* entry : data) entry->ReleaseReference();
  data.FreeStorage();
}

}  // namespace
