// The geometry scheduler on a device stand-in that fills the jobs' pointers itself and runs the
// jobs at once or later, and the renderer's vertex layout.
#include "particles/rendering/particle_geometry_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"

#include "objects/entities/entity_creation.h"
#include "particles/core/particle_effect_manager.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_module_slots.h"
#include "particles/modules/trail_history_module.h"
#include "particles/rendering/particle_draws.h"
#include "particles/rendering/particle_trail_geometry.h"
#include "particles/rendering/particle_vertex_layout.h"
#include "particles/tests/rendering/particle_renderer_fixture.h"
#include "particles/tests/rendering/particle_test_particles.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

namespace {

class FakeGeometryDevice final : public ParticleGeometryDevice {
 public:
  struct Job {
    int32_t vertexCount, indexCount, stride;
  };
  struct Batch {
    std::vector<Job> jobs;
    int32_t topology;
  };

  bool IsChunkValid(const ChunkHandle& chunk) override { return chunkValid && chunk.id == 7; }
  bool DrawsQuads() override { return drawsQuads; }
  uint32_t CreateBatchId() override { return ++lastId; }
  void ScheduleGeometryJobs(GeometryJobCallback job, GeometryJobCallback finish, GeometrySubmission* submission,
                            int32_t count, int32_t topology, ChunkHandle* chunk) override {
    Batch batch{{}, topology};
    for (int32_t i = 0; i < count; ++i) {
      GeometryPart& part = submission->parts[i];
      batch.jobs.push_back({part.vertexCount, part.indexCount, part.stride});
      vertexMemory.emplace_back(static_cast<size_t>(part.vertexCount) * part.stride);
      indexMemory.emplace_back(static_cast<size_t>(part.indexCount));
      part.vertexPointer = part.vertexCount > 0 ? vertexMemory.back().data() : nullptr;
      part.indexPointer = part.indexCount > 0 ? indexMemory.back().data() : nullptr;
    }
    batches.push_back(batch);
    pending = {job, finish, submission, count};
    *chunk = kNoChunk;
    chunk->id = 7;
    if (!deferred) RunPending();
  }
  void SubmitGeometryJobs(uint32_t) override { ++submitted; }
  // As a device with a render worker: deferred jobs are what the resource stands for, and its
  // release waits for them (here: runs them).
  void* TakeJobResource() override { return pending.submission != nullptr ? this : nullptr; }
  void ReleaseJobResource(void* resource) override {
    if (resource != this) return;
    ++released;
    RunPending();
  }
  void RunPending() {
    if (pending.submission == nullptr) return;
    for (int32_t i = 0; i < pending.count; ++i) pending.job(&pending.submission->parts[i]);
    pending.finish(pending.submission);
    pending = {};
  }

  bool chunkValid = false;
  bool drawsQuads = false;
  bool deferred = false;
  uint32_t lastId = 0;
  int32_t submitted = 0;
  int32_t released = 0;
  std::vector<Batch> batches;
  std::vector<std::vector<uint8_t>> vertexMemory;
  std::vector<std::vector<uint16_t>> indexMemory;

 private:
  struct Pending {
    GeometryJobCallback job, finish;
    GeometrySubmission* submission;
    int32_t count;
  } pending{};
};

class ParticleGeometryJobsTest : public ParticleRendererTest {
 protected:
  void SetUp() override {
    ParticleRendererTest::SetUp();
    SetParticleGeometryDevice(&device);
    Entity* cameraEntity = CreateEntityWithComponents(CoreString("camera"), "TransformComponent", "Camera", nullptr);
    ASSERT_NE(cameraEntity, nullptr);
    entities.push_back(cameraEntity);
    camera = static_cast<Camera*>(FindComponentOfType(cameraEntity, &Camera::typeInfo));
    pass = camera->GetWorldToCameraMatrix();
  }
  void TearDown() override {
    device.RunPending();
    SetParticleGeometryDevice(nullptr);
    ParticleRendererTest::TearDown();
  }
  // A system of count particles with a renderer of mode on its entity.
  ParticleEffectRenderer* NewDrawnSystem(int32_t count, uint16_t mode, ParticleEffectComponent** out = nullptr) {
    ParticleEffectComponent* system = NewSystem();
    FillTestParticles(*system->GetBuffer(), count);
    AddComponentsByNames(system->GetOwner(), "ParticleEffectRenderer", nullptr);
    auto* renderer = FindParticleRenderer(system->GetOwner());
    EXPECT_NE(renderer, nullptr);
    renderer->settings.renderMode = mode;
    if (out != nullptr) *out = system;
    return renderer;
  }
  void Prepare(std::vector<ParticleEffectRenderer*> renderers) {
    std::vector<Renderable*> list(renderers.begin(), renderers.end());
    PrepareParticleRenderers(list.data(), static_cast<int32_t>(list.size()), camera, &pass);
  }
  // A billboard system of count particles whose pass was scheduled on the deferring device: its job
  // (the batch's last) is pending and holds a reference on the buffer.
  ParticleEffectComponent* PrepareDeferred(int32_t count) {
    ParticleEffectComponent* system = nullptr;
    ParticleEffectRenderer* renderer = NewDrawnSystem(count, kParticleFacingQuad, &system);
    device.deferred = true;
    Prepare({renderer});
    EXPECT_EQ(device.batches.size(), 1u);
    EXPECT_EQ(system->GetBuffer()->referenceCount.load(), 2);
    return system;
  }

  FakeGeometryDevice device;
  Camera* camera = nullptr;
  Matrix44 pass;
};

TEST_F(ParticleGeometryJobsTest, BillboardJobsQuadIndicesAndReuse) {
  ParticleEffectRenderer* five = NewDrawnSystem(5, kParticleFacingQuad);
  ParticleEffectRenderer* big = NewDrawnSystem(70000, kParticleStretchedQuad);
  Prepare({five, big});
  ASSERT_EQ(device.batches.size(), 1u);
  const FakeGeometryDevice::Batch& batch = device.batches[0];
  ASSERT_EQ(batch.jobs.size(), 3u);  // the quad index job first (its indices start the chunk), two systems
  EXPECT_EQ(batch.topology, kTopologyTriangles);
  EXPECT_EQ(batch.jobs[0].vertexCount, 0);
  EXPECT_EQ(batch.jobs[0].indexCount, 6 * 16384);
  EXPECT_EQ(batch.jobs[0].stride, 1);
  EXPECT_EQ(batch.jobs[1].vertexCount, 32);
  EXPECT_EQ(batch.jobs[1].stride, 36);
  EXPECT_EQ(batch.jobs[2].vertexCount, 4 * 70000);
  EXPECT_EQ(device.submitted, 1);
  const ParticleGeometryPassSummary& summary = GetLastParticleGeometryPass();
  EXPECT_EQ(summary.billboardSystems, 2);
  EXPECT_EQ(summary.vertices, 32u + 4u * 70000u);
  EXPECT_EQ(summary.vertexStride, 36u);
  EXPECT_EQ(summary.quadIndices, 6u * 16384u);
  // The caches take the chunk and consecutive vertex ranges.
  EXPECT_EQ(five->GetGeometryCache().chunk.id, 7);
  EXPECT_EQ(five->GetGeometryCache().vertexByteOffset, 0u);
  EXPECT_EQ(big->GetGeometryCache().vertexByteOffset, 32u * 36u);
  EXPECT_EQ(five->GetGeometryCache().particleCount, 5u);
  // The index job wrote the pattern; the system's vertices sit at the particles' centres.
  const std::vector<uint16_t>& indices = device.indexMemory[0];
  EXPECT_EQ(indices[6 * 16383 + 5], 4 * 16383 + 3);
  float x;
  std::memcpy(&x, device.vertexMemory[1].data() + 36 * 8, 4);
  EXPECT_EQ(x, 2.0f);
  // With the component alive the jobs only drop their references.
  auto* fiveSystem =
      static_cast<ParticleEffectComponent*>(FindComponentOfType(five->GetOwner(), &ParticleEffectComponent::typeInfo));
  EXPECT_EQ(fiveSystem->GetBuffer()->referenceCount.load(), 1);

  // The same camera and matrices with the chunk still valid: nothing is scheduled again.
  device.chunkValid = true;
  Prepare({five, big});
  EXPECT_EQ(device.batches.size(), 1u);
  device.chunkValid = false;

  // A device that draws quads itself gets no index job and the quad topology.
  device.drawsQuads = true;
  Prepare({five});
  ASSERT_EQ(device.batches.size(), 2u);
  EXPECT_EQ(device.batches[1].jobs.size(), 1u);
  EXPECT_EQ(device.batches[1].topology, kTopologyQuads);
}

TEST_F(ParticleGeometryJobsTest, MeshSystemsAreATriangleBatchOfTheirOwnScheduledBeforeTheBillboards) {
  ParticleEffectRenderer* five = NewDrawnSystem(5, kParticleFacingQuad);
  ParticleEffectComponent* meshSystem = nullptr;
  ParticleEffectRenderer* meshes = NewDrawnSystem(5, kParticleMeshParticles, &meshSystem);
  Mesh* mesh = NewMesh(1, {0, 1, 2, 3});
  meshes->SetMesh(IdOf(mesh));
  const int32_t referencesBefore = mesh->GetSharedData()->GetReferenceCount();
  // A device that draws quads itself: the billboards take the quad topology, the meshes never do.
  for (bool drawsQuads : {false, true}) {
    SCOPED_TRACE(drawsQuads ? "the device draws quads" : "quad indices written");
    device.batches.clear();
    device.vertexMemory.clear();
    device.indexMemory.clear();
    device.drawsQuads = drawsQuads;
    Prepare({five, meshes});
    ASSERT_EQ(device.batches.size(), 2u);
    const FakeGeometryDevice::Batch& meshBatch = device.batches[0];
    const FakeGeometryDevice::Batch& billboards = device.batches[1];
    EXPECT_EQ(meshBatch.topology, kTopologyTriangles);
    EXPECT_EQ(billboards.topology, drawsQuads ? kTopologyQuads : kTopologyTriangles);
    EXPECT_EQ(billboards.jobs.size(), drawsQuads ? 1u : 2u);
    if (!drawsQuads) {
      EXPECT_EQ(billboards.jobs[0].indexCount, 6 * 8);
    }
    ASSERT_EQ(meshBatch.jobs.size(), 1u);
    const uint32_t triangles = static_cast<uint32_t>(meshes->GetTriangleList(0).size);
    ASSERT_EQ(triangles, 6u);
    EXPECT_EQ(meshBatch.jobs[0].vertexCount, 5 * 4);
    EXPECT_EQ(meshBatch.jobs[0].indexCount, static_cast<int32_t>(5 * triangles));
    EXPECT_EQ(meshBatch.jobs[0].stride, static_cast<int32_t>(meshes->settings.vertexStride));
    // The mesh chunk holds the mesh system alone: its vertices and indices start it.
    const ParticleGeometryCache& cache = meshes->GetGeometryCache();
    EXPECT_EQ(cache.indexByteOffset, 0u);
    EXPECT_EQ(cache.vertexByteOffset, 0u);
    EXPECT_EQ(five->GetGeometryCache().vertexByteOffset, 0u);
    EXPECT_EQ(cache.meshList.batchCount, 1);
    EXPECT_EQ(cache.meshList.batchVertexOffset[0], 20u);
    EXPECT_EQ(cache.meshList.meshes[0].meshData, nullptr);
    // The job wrote each particle's triangles shifted by its four vertices and dropped its references.
    const std::vector<uint16_t>& indices = device.indexMemory[0];
    const DynamicArray<uint16_t>& source = meshes->GetTriangleList(0);
    for (uint32_t p = 0; p < 5; ++p) {
      for (uint32_t i = 0; i < triangles; ++i) EXPECT_EQ(indices[p * triangles + i], source.data[i] + 4 * p);
    }
    EXPECT_EQ(mesh->GetSharedData()->GetReferenceCount(), referencesBefore);
    EXPECT_EQ(meshSystem->GetBuffer()->referenceCount.load(), 1);
    const ParticleGeometryPassSummary& summary = GetLastParticleGeometryPass();
    EXPECT_EQ(summary.billboardSystems, 1);
    EXPECT_EQ(summary.meshSystems, 1);
    EXPECT_EQ(summary.meshVertices, 20u);
  }
}

TEST_F(ParticleGeometryJobsTest, SystemsWithoutGeometryTakeNoJobAndNoReference) {
  ParticleEffectComponent* noneSystem = nullptr;
  ParticleEffectComponent* meshSystem = nullptr;
  ParticleEffectRenderer* none = NewDrawnSystem(5, kParticleNoGeometry, &noneSystem);
  ParticleEffectRenderer* mesh = NewDrawnSystem(5, kParticleMeshParticles, &meshSystem);
  ParticleEffectRenderer* empty = NewDrawnSystem(0, kParticleFacingQuad);
  Prepare({none, mesh, empty});
  EXPECT_TRUE(device.batches.empty());
  EXPECT_EQ(GetLastParticleGeometryPass().skippedSystems, 2);
  EXPECT_EQ(noneSystem->GetBuffer()->referenceCount.load(), 1);
  EXPECT_EQ(meshSystem->GetBuffer()->referenceCount.load(), 1);
  EXPECT_EQ(mesh->GetGeometryCache().meshList.meshCount, 0);
  // Nothing to draw: no render node.
  EXPECT_EQ(none->GetGeometryCache().chunk.id, kNoChunk.id);
}

TEST_F(ParticleGeometryJobsTest, AJobRunningAfterTheComponentIsGoneFreesTheSystem) {
  ParticleEffectComponent* system = PrepareDeferred(5);
  ASSERT_EQ(device.batches.size(), 1u);
  // Destroying the entity drops the component's reference; the pending job holds the last one and
  // frees the buffer and the modules when it runs (the sanitizer build checks both). The barriers
  // of the destruction would run the job first, so they are told to leave it pending.
  SetParticleResourceRelease([](void*) {});
  Entity* owner = system->GetOwner();
  DestroyEntityHierarchy(owner);
  entities.erase(std::find(entities.begin(), entities.end(), owner));
  SetParticleResourceRelease(nullptr);
  EXPECT_EQ(device.released, 0);
  device.RunPending();
  EXPECT_EQ(device.batches[0].jobs.size(), 2u);
}

// A device that runs the jobs on its own thread lets them read the live buffer: they must have run
// before the particles change, or a system that grew writes past the room it was given.
TEST_F(ParticleGeometryJobsTest, DeferredJobsRunBeforeTheParticlesChange) {
  ParticleEffectComponent* system = PrepareDeferred(4);
  ASSERT_EQ(device.batches.size(), 1u);
  ASSERT_EQ(device.batches[0].jobs.back().vertexCount, 16);
  // The barrier every writer of particle data passes hands the pass back: the job runs there.
  WaitForParticleUpdate(false);
  EXPECT_EQ(device.released, 0);
  WaitForParticleUpdate(true);
  EXPECT_EQ(device.released, 1);
  EXPECT_EQ(system->GetBuffer()->referenceCount.load(), 1);
  FillTestParticles(*system->GetBuffer(), 5);
  // The four particles' corners sit around x = 0..3 (stride 36, four vertices a particle).
  const std::vector<uint8_t>& vertices = device.vertexMemory.back();
  ASSERT_EQ(vertices.size(), 16u * 36u);
  for (int32_t p = 0; p < 4; ++p) {
    float x;
    std::memcpy(&x, vertices.data() + 36 * 4 * p, 4);
    EXPECT_NEAR(x, static_cast<float>(p), 1.0f) << p;
  }
}

// A job whose system holds more particles than it was given room for (its buffer changed under it)
// writes nothing and says so.
TEST_F(ParticleGeometryJobsTest, AJobWhoseSystemGrewWritesNothing) {
  ParticleEffectComponent* system = PrepareDeferred(4);
  ASSERT_EQ(device.batches.size(), 1u);
  ASSERT_EQ(device.batches[0].jobs.back().vertexCount, 16);
  std::vector<uint8_t>& vertices = device.vertexMemory.back();
  std::fill(vertices.begin(), vertices.end(), uint8_t{0xAB});
  FillTestParticles(*system->GetBuffer(), 5);  // past the barrier, as a faulty writer would
  ReportCapture capture;
  device.RunPending();
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_NE(capture.Last().find("room"), std::string::npos) << capture.Last();
  EXPECT_TRUE(std::all_of(vertices.begin(), vertices.end(), [](uint8_t b) { return b == 0xAB; }));
  EXPECT_EQ(system->GetBuffer()->referenceCount.load(), 1);
}

TEST_F(ParticleGeometryJobsTest, VertexLayoutOfCustomAndDefaultMasks) {
  struct Case {
    bool explicitChannels;
    uint32_t mask;
    uint32_t layoutChannels, stride;
    int32_t slot;
    uint32_t slotOffset;
    uint8_t slotDimension;
  };
  // uv 0, then five texture-coordinate kinds: slots 4 and 5, then three on slot 6, which keeps the last.
  const uint32_t fiveAfterUv = 1 | 16 | 32 | 64 | 128 | 256;
  const Case cases[] = {
      {false, 93, 27, 36, kChannelTexCoord0, 28, 2},
      {true, 27, 27, 36, kChannelColor, 24, 4},
      {true, 16383, 16383, 176, kChannelTangent, 160, 4},
      {true, 93, 93, 56, kChannelTexCoord1, 24, 4},
      {true, 1 | 8 | 128, 1 | 8 | 128, 28, kChannelTexCoord0, 16, 3},
      {true, fiveAfterUv | 512, fiveAfterUv | 512, 88, kChannelTexCoord3, 76, 3},
      {true, 32, 1 | 16 | 32, 36, kChannelTexCoord1, 20, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    ParticleEffectRenderer* renderer = NewRenderer();
    renderer->settings.explicitChannels = c.explicitChannels;
    renderer->settings.vertexChannels = c.mask;
    renderer->BuildVertexLayout();
    EXPECT_EQ(renderer->settings.layoutChannels, c.layoutChannels);
    EXPECT_EQ(renderer->settings.vertexStride, c.stride);
    const VertexLayoutEntry* entry = renderer->GetGeometryCache().layoutEntry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->layout.channels[c.slot].offset, c.slotOffset);
    EXPECT_EQ(entry->layout.channels[c.slot].dimension, c.slotDimension);
    EXPECT_EQ(entry->layout.channels[kChannelPosition].offset, 0);
  }
}

TEST_F(ParticleGeometryJobsTest, MeshDefaultLayoutFollowsTheMesh) {
  ParticleEffectRenderer* renderer = NewDrawnSystem(1, kParticleMeshParticles);
  renderer->BuildVertexLayout();
  EXPECT_EQ(renderer->settings.layoutChannels, 27u);  // no mesh: the working mask stays 9, the stored one 27
  EXPECT_EQ(renderer->settings.vertexStride, 16);

  Mesh* mesh = NewMesh(1);
  const Float3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  const Float4 tangents[4] = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
  const float uv[8] = {};
  ASSERT_TRUE(mesh->SetNormals(normals, 4));
  ASSERT_TRUE(mesh->SetTangents(tangents, 4));
  ASSERT_TRUE(mesh->SetUV(0, uv, 2, 4));
  ASSERT_TRUE(mesh->SetUV(1, uv, 2, 4));
  renderer->SetMesh(IdOf(mesh));
  ASSERT_EQ(renderer->GetCachedMesh(0), mesh);
  renderer->BuildVertexLayout();
  EXPECT_EQ(renderer->settings.layoutChannels, 15u);
  EXPECT_EQ(renderer->settings.texCoordSetCount, 2);
  EXPECT_EQ(renderer->settings.vertexStride, 68);
  // The description follows the mesh writer: the sets after the colour, the tangent last.
  const VertexLayoutEntry* entry = renderer->GetGeometryCache().layoutEntry;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->layout.channels[kChannelColor].offset, 24);
  EXPECT_EQ(entry->layout.channels[kChannelTexCoord0].offset, 28);
  EXPECT_EQ(entry->layout.channels[kChannelTexCoord1].offset, 36);
  EXPECT_EQ(entry->layout.channels[kChannelTexCoord1].dimension, 4);
  EXPECT_EQ(entry->layout.channels[kChannelTangent].offset, 52);
}

}  // namespace

namespace {

// A node whose custom block holds cache and mode, as the renderer fills it.
struct TestNode {
  std::vector<uint8_t> block = std::vector<uint8_t>(kParticleNodeBlockSize);
  TestNode(const ParticleGeometryCache& cache, uint32_t mode) {
    std::memcpy(block.data() + kParticleNodeCacheOffset, &cache, sizeof cache);
    std::memcpy(block.data() + kParticleNodeModeOffset, &mode, sizeof mode);
  }
};

TEST(ParticleDraws, BillboardRecordsSplitAtTheQuadListAndCallsSplitAtTheChunk) {
  ParticleGeometryCache big{};
  big.chunk.id = 4;
  big.particleCount = 20000;
  big.vertexStride = 36;
  big.vertexByteOffset = 720;
  ParticleGeometryCache other = big;
  other.particleCount = 10;
  other.vertexByteOffset = 0;
  ParticleGeometryCache reused = other;
  reused.chunk.id = 2;  // built in an earlier pass
  ParticleGeometryCache empty = other;
  empty.particleCount = 0;
  std::vector<TestNode> blocks{{big, kParticleFacingQuad}, {other, kParticleStretchedQuad}, {reused, kParticleFacingQuad},
                               {empty, kParticleFacingQuad}, {other, kParticleNoGeometry}};
  std::vector<RenderNode> nodes(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) nodes[i].customData = blocks[i].block.data();
  const int32_t order[5] = {0, 1, 2, 3, 4};
  DynamicArray<ChunkSubRange> records;
  DynamicArray<ParticleDrawCall> calls;
  CollectBillboardDraws(nodes.data(), order, 5, records, calls);
  ASSERT_EQ(calls.size, 2u);
  EXPECT_EQ(calls[0].chunk.id, 4);
  EXPECT_EQ(calls[0].recordCount, 3);
  EXPECT_EQ(calls[1].chunk.id, 2);
  EXPECT_EQ(calls[1].firstRecord, 3);
  EXPECT_EQ(calls[1].recordCount, 1);
  struct Expected {
    int32_t stride, firstVertexByte, vertexCount, firstIndexByte, indexCount;
  };
  const Expected expected[4] = {{36, 720, 4 * 16384, 0, 6 * 16384},
                                {36, 720 + 16384 * 4 * 36, 4 * 3616, 0, 6 * 3616},
                                {36, 0, 40, 0, 60},
                                {36, 0, 40, 0, 60}};
  ASSERT_EQ(records.size, 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(std::memcmp(&records[k], &expected[k], sizeof(ChunkSubRange)), 0) << k;
  }
  records.FreeStorage();
  calls.FreeStorage();
}

TEST(ParticleDraws, TrailRecordsOnePerSystemAndCallsSplitAtTheTrailChunk) {
  ParticleGeometryCache first{};
  first.trailChunk.id = 5;
  first.trailVertexCount = 16;
  ParticleGeometryCache second = first;
  second.trailVertexCount = 6;
  second.trailVertexByteOffset = 16 * kTrailVertexStride;
  ParticleGeometryCache none = first;
  none.trailVertexCount = 0;
  ParticleGeometryCache earlier = first;
  earlier.trailChunk.id = 3;
  // Render mode 5 draws no particles but its trails.
  std::vector<TestNode> blocks{{first, kParticleFacingQuad}, {none, kParticleFacingQuad},
                               {second, kParticleNoGeometry}, {earlier, kParticleMeshParticles}};
  std::vector<RenderNode> nodes(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) nodes[i].customData = blocks[i].block.data();
  const int32_t order[4] = {0, 1, 2, 3};
  DynamicArray<ChunkSubRange> records;
  DynamicArray<ParticleDrawCall> calls;
  CollectTrailDraws(nodes.data(), order, 4, records, calls);
  ASSERT_EQ(calls.size, 2u);
  EXPECT_EQ(calls[0].chunk.id, 5);
  EXPECT_EQ(calls[0].recordCount, 2);
  EXPECT_EQ(calls[0].layoutChannels, kTrailVertexChannels);
  EXPECT_EQ(calls[1].chunk.id, 3);
  EXPECT_EQ(calls[1].firstRecord, 2);
  const ChunkSubRange expected[3] = {{24, 0, 16, 0, 0}, {24, 16 * 24, 6, 0, 0}, {24, 0, 16, 0, 0}};
  ASSERT_EQ(records.size, 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(&records[k], &expected[k], sizeof(ChunkSubRange)), 0) << k;
  records.FreeStorage();
  calls.FreeStorage();
}

}  // namespace

TEST_F(ParticleGeometryJobsTest, BatchKeysFollowTheBuiltLayout) {
  OneNodeQueue nodes;
  RenderNodeQueue& queue = nodes.queue;
  int32_t keys[2];
  for (bool custom : {false, true}) {
    ParticleEffectRenderer* renderer = NewRenderer();
    renderer->settings.vertexChannels = 93;
    renderer->settings.explicitChannels = custom;
    renderer->BuildVertexLayout();
    renderer->GetGeometryCache().chunk.id = 3;
    ASSERT_EQ(nodes.Fill(renderer), 0);
    keys[custom ? 1 : 0] = queue[0].batchKey;
    EXPECT_EQ(queue[0].batchDraw, &DrawBillboardParticleNodes);
    AbandonRenderNode(queue[0]);
  }
  EXPECT_NE(keys[0], keys[1]);
}

TEST_F(ParticleGeometryJobsTest, TrailBatchIsSizedFromTheRings) {
  ParticleEffectComponent* withTrails = nullptr;
  ParticleEffectComponent* hidden = nullptr;
  ParticleEffectRenderer* quads = NewDrawnSystem(3, kParticleFacingQuad, &withTrails);
  ParticleEffectRenderer* none = NewDrawnSystem(2, kParticleNoGeometry, &hidden);
  for (ParticleEffectComponent* system : {withTrails, hidden}) {
    auto* trail = static_cast<TrailHistoryModule*>(system->ModuleAt(kParticleSlotTrail));
    ASSERT_NE(trail, nullptr);
    trail->enabled = true;
    ParticleBuffer& buffer = *system->GetBuffer();
    buffer.EnableHistoryRings();
    buffer.historyRings.count[0] = 2;  // 2 x (2 + 2) vertices
    buffer.historyRings.head[0] = 1;
    // A count the module kept from an earlier update, 10 too high: the rings decide.
    trail->trailVertexCount = 8 + 10;
  }
  Prepare({quads, none});
  ASSERT_EQ(device.batches.size(), 2u);
  const FakeGeometryDevice::Batch& trails = device.batches[1];
  EXPECT_EQ(trails.topology, kTopologyTriangleStrip);
  ASSERT_EQ(trails.jobs.size(), 2u);  // render mode 5 draws no particles, but its trails
  for (const FakeGeometryDevice::Job& job : trails.jobs) {
    EXPECT_EQ(job.vertexCount, 8);
    EXPECT_EQ(job.stride, kTrailVertexStride);
    EXPECT_EQ(job.indexCount, 0);
  }
  EXPECT_EQ(device.batches[0].jobs.size(), 2u);  // the quad index job and the billboard system
  EXPECT_EQ(quads->GetGeometryCache().trailVertexCount, 8u);
  EXPECT_EQ(quads->GetGeometryCache().trailVertexByteOffset, 0u);
  EXPECT_EQ(none->GetGeometryCache().trailVertexByteOffset, 8u * kTrailVertexStride);
  EXPECT_EQ(none->GetGeometryCache().trailChunk.id, 7);
  EXPECT_EQ(GetLastParticleGeometryPass().trailVertices, 16u);
  EXPECT_EQ(GetLastParticleGeometryPass().skippedSystems, 0);
  EXPECT_EQ(device.submitted, 2);
  // The jobs ran and dropped their references: the buffers are held by their components alone.
  EXPECT_EQ(withTrails->GetBuffer()->referenceCount.load(), 1);
}

TEST_F(ParticleGeometryJobsTest, NodesKeepTheTrailMaterialOnlyWithTrails) {
  OneNodeQueue nodes;
  RenderNodeQueue& queue = nodes.queue;
  ParticleEffectRenderer* renderer = NewRenderer();
  renderer->SetTrailMaterial(0);
  renderer->SetMaterialCount(3);
  ParticleGeometryCache& cache = renderer->GetGeometryCache();
  // No particle chunk and no trails: nothing to draw.
  EXPECT_EQ(nodes.Fill(renderer), -1);
  // Particles only: the first material alone.
  cache.chunk.id = 3;
  ASSERT_EQ(nodes.Fill(renderer), 0);
  EXPECT_EQ(queue[0].materialCount, 1);
  AbandonRenderNode(queue[0]);
  // Trails only (render mode 5): a node with both materials, whose second draws the strips.
  cache.chunk = kNoChunk;
  cache.trailChunk.id = 4;
  cache.trailVertexCount = 6;
  ASSERT_EQ(nodes.Fill(renderer), 0);
  EXPECT_EQ(queue[0].materialCount, 2);
  AbandonRenderNode(queue[0]);
}
