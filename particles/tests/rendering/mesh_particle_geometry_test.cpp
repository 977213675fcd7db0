// The mesh-particle writers against plain loops: indices and batches, placement, every channel's
// words, the bytes each kernel writes, and the scheduler's mode-4 job.
#include "particles/rendering/mesh_particle_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "particles/rendering/mesh_particle_kernels.h"
#include "particles/rendering/particle_geometry_jobs.h"
#include "particles/rendering/particle_mesh_batches.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "particles/tests/rendering/particle_renderer_fixture.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "particles/values/simd_random.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"

namespace {

// Builds small meshes and particles with known values, runs the mesh-particle writers over them
// and compares the raw bytes with results worked out by hand or by a plain loop. MakeMesh supplies
// the mesh, ListOf joins meshes, index lists and particle seeds into a batch table, and Write
// sizes the output from that table and calls the single-mesh or the multi-mesh writer. The list
// keeps pointers to the index vectors, so they have to outlive each Write. The tests then read
// floats back by stride and byte offset, which makes the channel order within a vertex part of
// what is checked.
constexpr float kPi = 3.14159265358979f;

// An empty vector leaves that channel off the mesh. A filled one needs an entry for each position,
// because MakeMesh passes the position count for all of them.
struct MeshChannels {
  std::vector<Float3> positions;
  std::vector<Float3> normals;
  std::vector<Float4> tangents;
  std::vector<Rgba8Color> colors;
  std::vector<std::vector<float>> uvs;  // per set, two floats per vertex
};

struct Written {
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  uint32_t stride;
};

class MeshParticleTest : public ParticleRendererTest {
 protected:
  Mesh* MakeMesh(const MeshChannels& c) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    const auto n = static_cast<uint32_t>(c.positions.size());
    EXPECT_TRUE(mesh->SetVertices(c.positions.data(), n));
    if (!c.normals.empty()) { EXPECT_TRUE(mesh->SetNormals(c.normals.data(), n)); }
    if (!c.tangents.empty()) { EXPECT_TRUE(mesh->SetTangents(c.tangents.data(), n)); }
    if (!c.colors.empty()) { EXPECT_TRUE(mesh->SetColors32(c.colors.data(), n)); }
    // Entry k goes to texture set k, and the count is in vertices, so each entry needs 2n floats.
    for (size_t k = 0; k < c.uvs.size(); ++k) EXPECT_TRUE(mesh->SetUV(static_cast<uint32_t>(k), c.uvs[k].data(), 2, n));
    loose.push_back(mesh);
    return mesh;
  }
  // Each vertex has its own index as x. A written x is then the particle's x plus the vertex
  // index, which tells which vertex of which particle was written.
  Mesh* MeshOfPoints(uint32_t n) {
    MeshChannels c;
    for (uint32_t i = 0; i < n; ++i) c.positions.push_back({static_cast<float>(i), 0.0f, 0.0f});
    return MakeMesh(c);
  }
  // A list of the meshes with their index lists, and the batch table over buffer's seeds.
  MeshParticleList ListOf(const std::vector<Mesh*>& meshes, const std::vector<std::vector<uint16_t>*>& indices,
                          const ParticleBuffer& buffer) {
    MeshParticleList list{};
    uint32_t counts[kParticleMeshSlots] = {};
    for (size_t k = 0; k < meshes.size(); ++k) {
      auto* data = const_cast<MeshSharedData*>(meshes[k]->GetSharedData());
      // The index pointer is borrowed from the caller's vector: resizing or destroying that vector
      // before Write leaves it dangling.
      list.meshes[k] = {static_cast<uint32_t>(indices[k]->size()), indices[k]->data(), data};
      counts[k] = data->vertexData.vertexCount;
      ++list.meshCount;
    }
    // Comes last because the table is built from the filled mesh entries, with counts in the same
    // slot order as list.meshes. The seeds decide which mesh a particle draws.
    BuildMeshBatchTable(list, counts, buffer.randomSeed.data, static_cast<uint32_t>(buffer.Count()));
    return list;
  }
  // The writer into buffers of exactly the table's totals (overruns reach the sanitizers).
  Written Write(const MeshParticleList& list, const ParticleRenderState& state, const ParticleBuffer& buffer,
                const ParticleRenderScratch& scratch) {
    Written out;
    out.stride = MeshParticleVertexBytes(state.settings.layoutChannels, state.settings.texCoordSetCount);
    // Batch offsets are running ends, so the last entry is the total: two particles of 24 vertices
    // at 12 bytes give 48 x 12 = 576 bytes. The list must have at least one batch, or the
    // subscript would be -1.
    out.vertices.resize(static_cast<size_t>(list.batchVertexOffset[list.batchCount - 1]) * out.stride);
    out.indices.resize(list.batchIndexOffset[list.batchCount - 1]);
    const bool notWorld = (state.renderFlags & kRenderFlagMeshLocalSpace) != 0;
    if (list.meshCount == 1) {
      BuildMeshParticleGeometry(list, state, buffer, scratch, state.settings, out.vertices.data(), out.indices.data(),
                                notWorld);
    } else {
      BuildMultiMeshParticleGeometry(list, state, buffer, scratch, state.settings, out.vertices.data(),
                                     out.indices.data(), notWorld);
    }
    return out;
  }
};

// The mask is stored as given, without completing it, so a test gets exactly the channels it
// names. The set count is separate and adds texture words even when the mask has no texture bit.
ParticleRenderState MeshState(uint32_t mask, uint16_t sets) {
  ParticleRenderState state{};
  state.settings.renderMode = kParticleMeshParticles;
  state.settings.layoutChannels = mask;
  state.settings.texCoordSetCount = sets;
  state.systemScale = {1.0f, 1.0f, 1.0f};
  // One tile in x and one in y: the x count sits in the low bits and the y count above it.
  state.renderFlags = 1u | (1u << kRenderFlagTilesYShift);
  return state;
}

Float3 VertexPoint(const Written& w, int32_t v, uint32_t byte) {
  return {VertexFloat(w.vertices, w.stride, v, byte), VertexFloat(w.vertices, w.stride, v, byte + 4),
          VertexFloat(w.vertices, w.stride, v, byte + 8)};
}

void ExpectNear3(const Float3& a, const Float3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(MeshParticleTest, IndicesCopyWholeTrianglesShiftedByTheParticlesBase) {
  ParticleBuffer buffer;
  FillTestParticles(buffer, 2);
  TestParticleScratch scratch(2);
  Mesh* mesh = MeshOfPoints(24);
  std::vector<uint16_t> cube(36);
  // 7 and 24 share no factor, so the first 24 entries visit every vertex once, out of order: 0, 7,
  // 14, 21, 4 and so on. A writer that emitted ascending indices would fail.
  for (int i = 0; i < 36; ++i) cube[i] = static_cast<uint16_t>((i * 7) % 24);
  MeshParticleList list = ListOf({mesh}, {&cube}, buffer);
  const Written w = Write(list, MeshState(kParticleChannelPosition, 0), buffer, scratch.view);
  ASSERT_EQ(w.vertices.size(), 48u * 12u);
  ASSERT_EQ(w.indices.size(), 72u);
  for (int i = 0; i < 36; ++i) {
    EXPECT_EQ(w.indices[i], cube[i]);
    // The first particle's copy fills vertices 0 to 23, so the second is based at 24.
    EXPECT_EQ(w.indices[36 + i], cube[i] + 24);
  }
  // 7 indices: 6 copied and counted; 2: none.
  for (uint32_t n : {7u, 2u}) {
    std::vector<uint16_t> odd(n, 1);
    // One entry differs from the rest, so the copy's starting point is visible too.
    odd[0] = 2;
    list = ListOf({mesh}, {&odd}, buffer);
    const Written o = Write(list, MeshState(kParticleChannelPosition, 0), buffer, scratch.view);
    // Integer division drops the incomplete triangle: 7 / 3 * 3 is 6 and 2 / 3 * 3 is 0. The
    // vertices are still written in both cases.
    const uint32_t whole = n / 3 * 3;
    ASSERT_EQ(o.indices.size(), 2 * whole);
    for (uint32_t i = 0; i < whole; ++i) {
      EXPECT_EQ(o.indices[i], odd[i]);
      EXPECT_EQ(o.indices[whole + i], odd[i] + 24);
    }
  }
}

TEST_F(MeshParticleTest, PlacementTurnSizePivotScaleAndAge) {
  MeshChannels c;
  // Vertex 0 shows turn and scale; vertex 1 at the origin shows only translation and pivot.
  c.positions = {{1, 0, 0}, {0, 0, 0}};
  c.normals = {{1, 0, 0}, {1, 0, 0}};
  Mesh* mesh = MakeMesh(c);
  std::vector<uint16_t> none;
  ParticleBuffer buffer;
  FillTestParticles(buffer, 1);
  // The default vector arrays are written just below, so their group has to be enabled first.
  buffer.EnableDefaultVectorGroup();
  buffer.positionX[0] = 1.0f;
  buffer.positionY[0] = 2.0f;
  buffer.positionZ[0] = 3.0f;
  buffer.defaultVectorX[0] = buffer.defaultVectorY[0] = 0.0f;
  buffer.defaultVectorZ[0] = 1.0f;
  buffer.rotationZ[0] = kPi / 2;
  buffer.PadToMultipleOfFour();
  TestParticleScratch scratch(1);
  scratch.sizesX[0] = scratch.sizesY[0] = 2.0f;
  const MeshParticleList list = ListOf({mesh}, {&none}, buffer);
  ParticleRenderState state = MeshState(kParticleChannelPosition | kParticleChannelNormal, 0);
  Written w = Write(list, state, buffer, scratch.view);
  // (1, 0, 0) at size 2 is (2, 0, 0), the quarter turn about z makes it (0, 2, 0), and the
  // particle at (1, 2, 3) moves it to (1, 4, 3).
  ExpectNear3(VertexPoint(w, 0, 0), {1, 4, 3});
  // The normal takes the turn but not the size, so it stays at unit length.
  ExpectNear3(VertexPoint(w, 0, 12), {0, 1, 0});

  // World simulation scales the offset by the system scale once more; a local one does not.
  state.systemScale = {2.0f, 2.0f, 2.0f};
  // The offset of 2 along y doubles to 4, giving 2 + 4 = 6; the particle's own position is not
  // scaled.
  ExpectNear3(VertexPoint(Write(list, state, buffer, scratch.view), 0, 0), {1, 6, 3});
  state.renderFlags |= kRenderFlagMeshLocalSpace;
  ExpectNear3(VertexPoint(Write(list, state, buffer, scratch.view), 0, 0), {1, 4, 3});
  // Drops the system scale and the local-space flag, which would otherwise change the results
  // below.
  state = MeshState(kParticleChannelPosition | kParticleChannelNormal, 0);

  // A zero default vector turns about the reference up axis (0, 0, 1).
  buffer.defaultVectorZ[0] = 0.0f;
  ExpectNear3(VertexPoint(Write(list, state, buffer, scratch.view), 0, 0), {1, 4, 3});

  // Pivot (0, 1, 0) at size 2 adds (0, 0, 2) before the matrix, which scales it by 2.
  buffer.rotationZ[0] = 0.0f;
  state.settings.pivot = {0.0f, 1.0f, 0.0f};
  // With the vertex at the origin only the pivot is left: its 2 along z, scaled by 2, gives 3 + 4
  // = 7.
  ExpectNear3(VertexPoint(Write(list, state, buffer, scratch.view), 1, 0), {1, 2, 7});

  // At the end of its life a particle is drawn with size zero.
  buffer.normalizedAge[0] = kAgeEnd;
  w = Write(list, state, buffer, scratch.view);
  // The pivot is still set here, yet both vertices land on the particle's position: size zero
  // removes the pivot offset as well.
  ExpectNear3(VertexPoint(w, 0, 0), {1, 2, 3});
  ExpectNear3(VertexPoint(w, 1, 0), {1, 2, 3});
}

TEST_F(MeshParticleTest, TextureSetsSheetColourAndMissingChannels) {
  MeshChannels c;
  c.positions = {{0, 0, 0}, {1, 0, 0}};
  c.uvs = {{0.0f, 0.0f, 0.5f, 1.0f}, {0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.7f, 0.8f, 0.9f}};
  Mesh* mesh = MakeMesh(c);
  std::vector<uint16_t> none;
  ParticleBuffer buffer;
  FillTestParticles(buffer, 1);
  TestParticleScratch scratch(1);
  const MeshParticleList list = ListOf({mesh}, {&none}, buffer);
  // Indexed by set count, these are the words after the position for vertex 0. The second set
  // takes four words, its u and v and then two sheet values that are zero without a sheet, so the
  // strides are 20, 36 and 44 bytes.
  const std::vector<float> expected[4] = {{}, {0.0f, 0.0f}, {0.0f, 0.0f, 0.1f, 0.2f, 0.0f, 0.0f},
                                          {0.0f, 0.0f, 0.1f, 0.2f, 0.0f, 0.0f, 0.6f, 0.7f}};
  for (uint16_t sets = 1; sets <= 3; ++sets) {
    const Written w = Write(list, MeshState(kParticleChannelPosition, sets), buffer, scratch.view);
    ASSERT_EQ(w.stride, 12u + 4u * expected[sets].size());
    for (size_t k = 0; k < expected[sets].size(); ++k) {
      EXPECT_FLOAT_EQ(VertexFloat(w.vertices, w.stride, 0, 12 + 4 * static_cast<uint32_t>(k)), expected[sets][k])
          << sets << " word " << k;
    }
  }

  // 4 x 2 tiles at sheet position 0.8 with sets 0 and 1 animated: P 6.4, F 6, column 2, row 1.
  ParticleRenderState state = MeshState(kParticleChannelPosition, 2);
  state.renderFlags = 4u | (2u << kRenderFlagTilesYShift) | kRenderFlagSheetFrames | (3u << kRenderFlagSheetChannelShift);
  // The frame count and the inverses are set by hand and have to agree with the 4 x 2 tiles in the
  // flags.
  state.sheetFrameCount = 8.0f;
  state.inverseTilesX = 0.25f;
  state.inverseTilesY = 0.5f;
  scratch.sheet[0] = 0.8f;
  // The view only points at the sheet array; the earlier writes ran without it.
  scratch.view.sheetFrames = scratch.sheet.data();
  Written w = Write(list, state, buffer, scratch.view);
  // Column 2 times the tile width 0.25.
  EXPECT_FLOAT_EQ(VertexFloat(w.vertices, w.stride, 0, 12), 0.5f);
  EXPECT_FLOAT_EQ(VertexFloat(w.vertices, w.stride, 0, 16), 0.0f);  // 1 - 0.5 - 1 x 0.5
  // The two extra words of the second set, at byte 12 + 4 x 4 = 28: first the fraction 6.4 - 6 for
  // blending towards the next frame, then the whole sheet position.
  EXPECT_NEAR(VertexFloat(w.vertices, w.stride, 0, 28), 0.4f, 1e-5f);
  EXPECT_NEAR(VertexFloat(w.vertices, w.stride, 0, 32), 6.4f, 1e-5f);
  // A tile count of 0 in the flags reads as 1 instead of dividing by zero.
  state.renderFlags &= ~kRenderFlagTilesXMask;
  w = Write(list, state, buffer, scratch.view);
  EXPECT_TRUE(std::isfinite(VertexFloat(w.vertices, w.stride, 0, 12)));

  // Without mesh colours the particle colour passes; without normals the normals are zero.
  state = MeshState(kParticleChannelPosition | kParticleChannelNormal | kParticleChannelColor, 0);
  scratch.colors[0] = 0x80C04020u;
  w = Write(list, state, buffer, scratch.view);
  uint32_t color;
  // The colour follows position and normal, 12 bytes each.
  std::memcpy(&color, w.vertices.data() + 24, 4);
  EXPECT_EQ(color, 0x80C04020u);
  ExpectNear3(VertexPoint(w, 1, 12), {0, 0, 0});
  // With them, per byte ((c + 1) k) >> 8.
  c.colors = {{255, 128, 0, 64}, {1, 2, 3, 4}};
  // A second mesh is made, so the colourless one already checked stays as it was.
  Mesh* tinted = MakeMesh(c);
  w = Write(ListOf({tinted}, {&none}, buffer), state, buffer, scratch.view);
  std::memcpy(&color, w.vertices.data() + 24, 4);
  const uint8_t k[4] = {0x20, 0x40, 0xC0, 0x80};
  const uint8_t m[4] = {255, 128, 0, 64};
  // Adding 1 makes a mesh byte of 255 neutral: 256 x 0x20 >> 8 is 0x20 again. A byte of 0 gives 1
  // x 0xC0 >> 8 = 0, and 64 gives 65 x 0x80 >> 8 = 32.
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ((color >> (8 * ch)) & 0xFFu, ((m[ch] + 1u) * k[ch]) >> 8) << ch;
}

TEST_F(MeshParticleTest, ExtraChannelsAndTheTangentLast) {
  MeshChannels c;
  c.positions = {{0, 0, 0}, {1, 0, 0}};
  c.tangents = {{1, 0, 0, -1}, {0, 1, 0, 1}};
  Mesh* mesh = MakeMesh(c);
  std::vector<uint16_t> none;
  ParticleBuffer buffer;
  FillTestParticles(buffer, 1);
  buffer.positionX[0] = 5.0f;
  buffer.rotationZ[0] = kPi / 2;
  buffer.velocityX[0] = 1.0f;
  buffer.moduleVelocityX[0] = 2.0f;
  buffer.sizeX[0] = 1.5f;
  TestParticleScratch scratch(1);
  const uint32_t mask = kParticleChannelPosition | kParticleChannelCenter | kParticleChannelSize |
                        kParticleChannelRotation | kParticleChannelVelocity | kParticleChannelAge |
                        kParticleChannelScriptVector0 | kParticleChannelRandom | kParticleChannelTangent;
  const Written w = Write(ListOf({mesh}, {&none}, buffer), MeshState(mask, 0), buffer, scratch.view);
  ASSERT_EQ(w.stride, ComputeParticleVertexOffsets(mask, nullptr));
  // Runs along the vertex in bytes, one channel at a time. A channel written too long, too short
  // or out of order shifts the reads after it.
  uint32_t at = 12;
  ExpectNear3(VertexPoint(w, 1, at), {5, 0, 0});
  EXPECT_EQ(VertexFloat(w.vertices, w.stride, 1, at + 12), 1.0f);  // the vertex index
  at += 16;
  // Only sizeX was set, and that single size fills all three words; the rotation below does the
  // same with rotationZ.
  ExpectNear3(VertexPoint(w, 1, at), {1.5f, 1.5f, 1.5f});
  at += 12;
  ExpectNear3(VertexPoint(w, 1, at), {kPi / 2, kPi / 2, kPi / 2});
  at += 12;
  // The two velocities add to 1 + 2 = 3 along x, and the quarter turn points the sum along y.
  ExpectNear3(VertexPoint(w, 1, at), {0, 3, 0});  // turned by the rotation alone
  at += 12;
  EXPECT_EQ(VertexFloat(w.vertices, w.stride, 1, at), 0.5f);
  EXPECT_EQ(VertexFloat(w.vertices, w.stride, 1, at + 4), 0.25f);
  at += 8;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VertexFloat(w.vertices, w.stride, 1, at + 4 * i), 0.0f);  // no row allocated
  at += 16;
  SimdRandom random;
  const uint32_t seed = buffer.randomSeed[0];
  // The fourth seed word advances with age, so the values change over a particle's life. The
  // product is truncated to an integer before it is added, and the expected floats match only with
  // the same truncation.
  random.Seed(seed, seed + 1, seed + 2, seed + static_cast<uint32_t>(0.5 * kVaryingRandomRate));
  // _mm_store_ps needs a 16-byte aligned target.
  alignas(16) float expected[4];
  _mm_store_ps(expected, random.NextFloats());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(VertexFloat(w.vertices, w.stride, 1, at + 4 * i), expected[i]);
  at += 16;
  ExpectNear3(VertexPoint(w, 0, at), {0, 1, 0});
  // The turn leaves w alone: it holds the handedness of the tangent frame, not a direction.
  EXPECT_EQ(VertexFloat(w.vertices, w.stride, 0, at + 12), -1.0f);
  ExpectNear3(VertexPoint(w, 1, at), {-1, 0, 0});
  EXPECT_EQ(at + 16, w.stride);
}

TEST_F(MeshParticleTest, EveryKernelWritesTheLayoutsStride) {
  MeshChannels c;
  c.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Mesh* mesh = MakeMesh(c);
  std::vector<uint16_t> none;
  ParticleBuffer buffer;
  FillTestParticles(buffer, 1);
  TestParticleScratch scratch(1);
  scratch.view.sheetFrames = scratch.sheet.data();
  const MeshParticleList list = ListOf({mesh}, {&none}, buffer);
  // Custom masks: the layout's stride for every mask the renderer can build (position always, the
  // blended second set only with the first), with the set count the renderer gives it.
  for (uint32_t mask = 0; mask <= kParticleChannelsAll; ++mask) {
    // Keeps only masks that completion leaves unchanged; the others never reach a layout in this
    // form.
    if (mask != CompleteParticleChannelMask(mask)) continue;
    const uint32_t sets = ((mask & kParticleChannelTexCoord0) != 0 ? 1u : 0u) +
                          ((mask & kParticleChannelTexCoord1Blend) != 0 ? 1u : 0u);
    // The null argument asks for the total stride without the offsets of each channel.
    ASSERT_EQ(MeshParticleVertexBytes(mask, sets), ComputeParticleVertexOffsets(mask, nullptr)) << mask;
  }
  // Every kernel, for set counts 0 to 4, writes the bytes it reports.
  for (uint32_t sheet = 0; sheet < 2; ++sheet) {
    for (uint32_t bits = 0; bits < 8; ++bits) {
      for (uint16_t sets = 0; sets <= 4; ++sets) {
        // The low three bits of the counter switch normal, colour and tangent on and off. With the
        // sheet switch and five set counts that makes 2 x 8 x 5 = 80 combinations.
        uint32_t mask = kParticleChannelPosition | ((bits & 1) != 0 ? kParticleChannelNormal : 0u) |
                        ((bits & 2) != 0 ? kParticleChannelColor : 0u) | ((bits & 4) != 0 ? kParticleChannelTangent : 0u);
        ParticleRenderState state = MeshState(mask, sets);
        if (sheet != 0) state.renderFlags |= kRenderFlagSheetFrames | kRenderFlagSheetChannels;
        const MeshParticleKernel kernel = SelectMeshParticleKernel(state.renderFlags, mask);
        const uint32_t bytes = MeshParticleVertexBytes(mask, sets);
        // Room for exactly three vertices of the reported size, so a kernel that writes more runs
        // past the end of the allocation.
        std::vector<uint8_t> out(3 * bytes);
        uint8_t* cursor = out.data();
        MeshParticleVertexInput input{};
        input.matrix.SetIdentity();
        input.rotation.SetIdentity();
        // The kernel advances the cursor it is given, so the distance from the start is the number
        // of bytes it wrote.
        kernel(list.meshes[0], input, state, scratch.view, buffer, cursor);
        EXPECT_EQ(cursor - out.data(), 3 * static_cast<std::ptrdiff_t>(bytes)) << sheet << " " << bits << " " << sets;
      }
    }
  }
}

TEST_F(MeshParticleTest, ALargeMeshDrawsEightParticlesAsTheBatchTableDoes) {
  // Two copies would need 80000 vertices, more than the 65536 a 16-bit index can address, so no
  // two particles can share a batch.
  Mesh* mesh = MeshOfPoints(40000);
  std::vector<uint16_t> triangle = {0, 1, 2};
  ParticleBuffer buffer;
  FillTestParticles(buffer, 12);
  TestParticleScratch scratch(12);
  const MeshParticleList list = ListOf({mesh}, {&triangle}, buffer);
  // The batch limit cuts the draw short: with one particle per batch, 8 of the 12 are drawn.
  ASSERT_EQ(list.batchCount, kMaxMeshBatches);
  EXPECT_EQ(list.batchFirstParticle[0], 1u);
  EXPECT_EQ(list.batchFirstParticle[7], 8u);
  EXPECT_EQ(list.batchVertexOffset[7], 8u * 40000u);
  const Written w = Write(list, MeshState(kParticleChannelPosition, 0), buffer, scratch.view);
  ASSERT_EQ(w.indices.size(), 24u);
  // Every particle starts its own batch, so every copy of the triangle is based at 0.
  for (size_t i = 0; i < w.indices.size(); ++i) EXPECT_EQ(w.indices[i], triangle[i % 3]) << i;
  // Particle 7 (at x = 7) is the last one drawn.
  EXPECT_EQ(VertexPoint(w, 7 * 40000 + 5, 0).x, 7.0f + 5.0f);
}

TEST_F(MeshParticleTest, SeveralMeshesFollowTheSharedMeshChoice) {
  Mesh* small = MeshOfPoints(3);
  Mesh* large = MeshOfPoints(5);
  std::vector<uint16_t> a = {0, 1, 2}, b = {0, 1, 2, 2, 3, 4};
  ParticleBuffer buffer;
  FillTestParticles(buffer, 20);
  TestParticleScratch scratch(20);
  const MeshParticleList list = ListOf({small, large}, {&a, &b}, buffer);
  const Written w = Write(list, MeshState(kParticleChannelPosition, 0), buffer, scratch.view);
  // Running totals of what has been written so far. They also serve as the expected base vertex
  // and first index of the next drawn particle.
  uint32_t vertex = 0, index = 0;
  for (int32_t p = 0; p < 20; ++p) {
    const int32_t mesh = ChooseParticleMesh(buffer.randomSeed[p], 2);
    // A negative choice means the particle draws no mesh. It takes no vertices or indices, so the
    // totals must not advance.
    if (mesh < 0) continue;
    const std::vector<uint16_t>& source = mesh == 0 ? a : b;
    // If a small mesh came first and a large one second, the second copy would read 3, 4, 5, 5, 6,
    // 7. Twenty particles need at most 100 vertices, so the base never starts again at 0.
    for (size_t i = 0; i < source.size(); ++i) EXPECT_EQ(w.indices[index + i], source[i] + vertex) << p;
    // Vertex 0 of both meshes lies at x = 0, so the first vertex of a copy gives the particle's
    // own x.
    EXPECT_EQ(VertexPoint(w, static_cast<int32_t>(vertex), 0).x, static_cast<float>(p)) << p;
    vertex += mesh == 0 ? 3 : 5;
    index += static_cast<uint32_t>(source.size());
  }
  // The loop and the batch table have to agree on the totals; otherwise particles were skipped or
  // counted differently.
  EXPECT_EQ(vertex, list.batchVertexOffset[list.batchCount - 1]);
  EXPECT_EQ(index, w.indices.size());
}

}  // namespace
