// Runs of mesh nodes drawn by DrawRenderNodeRun, on the recording device and through the threaded
// device: static batches joined by their batch key (touching ranges of triangles joined, strips
// not), small meshes joined into dynamic batches (the mesh limits, chunks and batches, quads, strip
// joins) and the entries that end one, entries without a
// mesh, the run's flag, the instancing drawer and the first node's property sheet. The nodes are made as mesh renderers make theirs: mesh draw
// references in the queue's scratch memory, the mesh's render id as the batch key.
#include "render/pipeline/nodes/render_node_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/threaded_recording_device.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
#include "render/pipeline/nodes/dynamic_batch_chunks.h"
#include "render/pipeline/nodes/node_mesh_batches.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/tests/geometry/mesh_test_support.h"

namespace {

constexpr uint32_t kChannels = 0x0B;  // position, normal, texture set 0: three channels
constexpr uint32_t kMirrored = 0x4;

class RenderNodeRunTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    SetCurrentRenderDevice(device);
    queue.Construct(kMemoryTagDefault);
    writer.Construct(&queue.arena);
  }
  void TearDown() override {
    queue.Clear();
    queue.Destroy();
    MeshTest::TearDown();
  }

  // A mesh of vertexCount vertices of kChannels, one submesh per entry of the triangle counts (by
  // default one submesh whose triangles use every vertex), uploaded.
  Mesh* TriangleMesh(uint32_t vertexCount, std::vector<uint32_t> triangles = {}) {
    Mesh* mesh = NewMeshWithVertices(vertexCount, kChannels);
    if (triangles.empty()) triangles = {(vertexCount + 2) / 3};
    EXPECT_TRUE(mesh->SetSubMeshCount(static_cast<uint32_t>(triangles.size()), false));
    uint32_t next = 0;
    for (size_t s = 0; s < triangles.size(); ++s) {
      std::vector<uint16_t> indices;
      for (uint32_t k = 0; k < triangles[s] * 3; ++k) indices.push_back(static_cast<uint16_t>((next + k) % vertexCount));
      next += triangles[s] * 3;
      EXPECT_TRUE(mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(s),
                                     kTopologyTriangles, true));
    }
    mesh->UploadToDevice();
    return mesh;
  }
  // A mesh of vertexCount vertices of kChannels with one submesh per index list, all of topology.
  Mesh* IndexedMesh(uint32_t vertexCount, const std::vector<std::vector<uint16_t>>& subMeshes, int32_t topology) {
    Mesh* mesh = NewMeshWithVertices(vertexCount, kChannels);
    EXPECT_TRUE(mesh->SetSubMeshCount(static_cast<uint32_t>(subMeshes.size()), false));
    for (size_t s = 0; s < subMeshes.size(); ++s) {
      EXPECT_TRUE(mesh->SetIndices16(subMeshes[s].data(), static_cast<uint32_t>(subMeshes[s].size()),
                                     static_cast<uint32_t>(s), topology, true));
    }
    mesh->UploadToDevice();
    return mesh;
  }
  const MeshDrawReferences& References(int32_t node) {
    return *static_cast<const MeshDrawReferences*>(queue[static_cast<size_t>(node)].customData);
  }
  // The indices of the one chunk draw of the last run.
  std::vector<uint16_t> DrawnIndices() const {
    const std::vector<RecordedCall> draws = device->Only(kRenderDeviceOperationDrawBuffers);
    EXPECT_EQ(draws.size(), 1u);
    if (draws.empty() || draws[0].ranges.empty()) return {};
    const DrawRange& range = draws[0].ranges[0];
    std::vector<uint16_t> indices(static_cast<size_t>(range.indexCount));
    EXPECT_GE(draws[0].indexBytes.size(), static_cast<size_t>(range.firstIndexByte + 2 * range.indexCount));
    if (draws[0].indexBytes.size() >= static_cast<size_t>(range.firstIndexByte + 2 * range.indexCount)) {
      std::memcpy(indices.data(), draws[0].indexBytes.data() + range.firstIndexByte, indices.size() * 2);
    }
    return indices;
  }
  // The dynamic-batch set-up of a run of meshes of kChannels drawn for kChannels.
  static DynamicBatchSetup Setup(int32_t topology, int32_t budget = kDynamicBatchIndexBudget) {
    return {kChannels, 32, 0, true, topology, budget};
  }
  // A node of renderer kind 1 drawing the mesh (null: a node without a mesh), placed at x.
  int32_t AddNode(Mesh* mesh, float x = 0.0f) {
    const size_t index = queue.Count();
    EXPECT_TRUE(queue.Resize(index + 1));
    RenderNode& node = queue[index];
    node = RenderNode{};
    node.block.worldMatrix.SetIdentity();
    node.block.worldMatrix.m[12] = x;
    node.block.flags = 1;
    node.detailFade = 1.0f;
    if (mesh != nullptr) {
      auto* references = new (TakeScratchRoom(writer, sizeof(MeshDrawReferences))) MeshDrawReferences;
      references->Init(*mesh, nullptr, 0, nullptr, nullptr);
      node.customData = references;
      node.batchKey = static_cast<int32_t>(mesh->renderId);
      node.cleanup = &ReleaseMeshNodeReferences;
    }
    node.draw = &DrawMeshRenderNode;
    node.batchDraw = &DrawRenderNodeRun;
    node.batchingFlags = kNodeBatchable;
    return static_cast<int32_t>(index);
  }
  void Draw(const std::vector<RenderNodeDrawRecord>& entries, uint8_t flag = 1) {
    device->calls.clear();
    const RenderNodeRun run{entries.data(), static_cast<int32_t>(entries.size()), flag, nullptr};
    DrawRenderNodeRun(queue.Nodes(), run, &channels);
  }
  // The ranges of every DrawBuffers call, in order.
  std::vector<size_t> DrawRangeCounts() const {
    std::vector<size_t> counts;
    for (const RecordedCall& call : device->Only(kRenderDeviceOperationDrawBuffers)) counts.push_back(call.ranges.size());
    return counts;
  }

  RenderNodeQueue queue{};
  LinearBlockWriter writer{};
  uint32_t channels = kChannels;
};

TEST_F(RenderNodeRunTest, StaticallyBatchedEntriesWithOneBatchKeyBecomeOneDraw) {
  Mesh* combined = TriangleMesh(9, {1, 1, 1});
  std::vector<RenderNodeDrawRecord> entries;
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t node = AddNode(combined, 5.0f + static_cast<float>(s));
    queue[node].block.staticBatch = {static_cast<uint16_t>(s), 1};
    entries.push_back({node, s});
  }
  // Submeshes whose index ranges touch become one range of the one device call.
  Draw(entries);
  ASSERT_EQ(DrawRangeCounts(), std::vector<size_t>{1});
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  // The combined mesh's index buffer and declaration, as a single draw of it would use.
  ASSERT_GE(draw.pointers.size(), 1u);
  EXPECT_EQ(draw.pointers[0], combined->GetGpuBuffers()->indexBuffer);
  EXPECT_NE(draw.pointers.back(), nullptr);
  EXPECT_EQ(draw.ranges[0].firstIndexByte, 0);
  EXPECT_EQ(draw.ranges[0].indexCount, 9);
  EXPECT_EQ(draw.ranges[0].firstVertex, 0);
  EXPECT_EQ(draw.ranges[0].vertexCount, 9);
  // The first node's world matrix places the batch.
  EXPECT_EQ(device->worldMatrix.m[12], 5.0f);

  // Out of order the ranges no longer touch: three ranges, still one call.
  Draw({entries[0], entries[2], entries[1]});
  EXPECT_EQ(DrawRangeCounts(), std::vector<size_t>{3});

  // Another batch key in the middle splits the run into three pieces.
  queue[1].batchKey += 1;
  Draw(entries);
  EXPECT_EQ(DrawRangeCounts(), (std::vector<size_t>{1, 1, 1}));
}

TEST_F(RenderNodeRunTest, TouchingStripSubmeshesOfAStaticBatchAreDrawnSeparately) {
  Mesh* strips = IndexedMesh(8, {{0, 1, 2, 3}, {4, 5, 6, 7}}, kTopologyTriangleStrip);
  std::vector<RenderNodeDrawRecord> entries;
  for (int32_t s = 0; s < 2; ++s) {
    const int32_t node = AddNode(strips);
    queue[node].block.staticBatch = {static_cast<uint16_t>(s), 1};
    entries.push_back({node, s});
  }
  Draw(entries);
  ASSERT_EQ(DrawRangeCounts(), std::vector<size_t>{2});
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  EXPECT_EQ(draw.ranges[0].firstIndexByte + 2 * draw.ranges[0].indexCount, draw.ranges[1].firstIndexByte);
  EXPECT_EQ(draw.ranges[1].topology, kTopologyTriangleStrip);
}

TEST_F(RenderNodeRunTest, SmallMeshesJoinOneDynamicBatchUntilAnEntryCannotJoin) {
  Mesh* small = TriangleMesh(200);
  Mesh* other = TriangleMesh(200);
  Mesh* large = TriangleMesh(301);
  const int32_t a = AddNode(small, 10.0f);
  const int32_t b = AddNode(other, 20.0f);
  const int32_t c = AddNode(large);
  const int32_t d = AddNode(small);
  const int32_t mirrored = AddNode(other);
  queue[mirrored].block.transformType = kMirrored;

  // Two 200-vertex meshes of 3 channels (600 attributes) join; the 301-vertex mesh is drawn alone,
  // and so is the last one, left without a partner.
  Draw({{a, 0}, {b, 0}, {c, 0}, {d, 0}});
  const std::vector<RecordedCall> jobs = device->Only(kRenderDeviceOperationScheduleDynamicGeometryJob);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].numbers[0], 1.0);  // one batch of both
  EXPECT_EQ(device->Count(kRenderDeviceOperationEndGeometryJob), 1u);
  ASSERT_EQ(DrawRangeCounts().size(), 3u);
  // The batch holds both meshes' vertices, each moved by its node's matrix.
  const RecordedCall batch = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  ASSERT_FALSE(batch.streamBytes.empty());
  const int32_t stride = batch.streamStrides[0];
  ASSERT_GE(batch.streamBytes[0].size(), static_cast<size_t>(stride) * 400);
  float first[3], second[3];
  std::memcpy(first, batch.streamBytes[0].data() + stride * 1, sizeof first);
  std::memcpy(second, batch.streamBytes[0].data() + stride * 201, sizeof second);
  EXPECT_EQ(first[0], 1.0f + 10.0f);
  EXPECT_EQ(first[1], 2.0f);
  EXPECT_EQ(second[0], 1.0f + 20.0f);

  // The chunk holds each mesh's triangles rebased onto its vertices.
  ASSERT_EQ(batch.ranges.size(), 1u);
  EXPECT_EQ(batch.ranges[0].indexCount, 2 * 201);
  std::vector<uint16_t> indices(static_cast<size_t>(batch.ranges[0].indexCount));
  ASSERT_GE(batch.indexBytes.size(), indices.size() * 2);
  std::memcpy(indices.data(), batch.indexBytes.data() + batch.ranges[0].firstIndexByte, indices.size() * 2);
  EXPECT_EQ(indices[199], 199);
  EXPECT_EQ(indices[200], 0);    // the first mesh's last index
  EXPECT_EQ(indices[201], 200);  // the second mesh's first vertex
  EXPECT_EQ(indices[401], 200);
  // Every reference the chunk took on the meshes is back.
  EXPECT_EQ(References(a).sharedData->GetReferenceCount(), References(d).sharedData->GetReferenceCount());

  // A mirrored entry is drawn alone and ends the batch before it.
  Draw({{a, 0}, {d, 0}, {mirrored, 0}, {b, 0}});
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  EXPECT_EQ(DrawRangeCounts().size(), 3u);  // the batch, the mirrored entry, the last one alone
  Draw({{a, 0}, {mirrored, 0}, {b, 0}});
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
  EXPECT_EQ(DrawRangeCounts().size(), 3u);
}

TEST_F(RenderNodeRunTest, WithoutTheRunFlagEveryEntryIsDrawnAloneAndEntriesWithoutAMeshAreSkipped) {
  Mesh* small = TriangleMesh(30);
  const int32_t a = AddNode(small);
  const int32_t none = AddNode(nullptr);
  const int32_t b = AddNode(small);
  Draw({{a, 0}, {b, 0}}, 0);
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 0u);
  EXPECT_EQ(DrawRangeCounts().size(), 2u);
  // The entry without a mesh is not drawn and the walk goes on past it.
  Draw({{none, 0}, {a, 0}, {none, 0}, {b, 0}, {none, 0}});
  EXPECT_EQ(DrawRangeCounts().size(), 2u);
}

TEST_F(RenderNodeRunTest, MeshRenderersGiveTheirAdditionalStreamsOtherMeshKindsTheMeshOnly) {
  Mesh* mesh = TriangleMesh(3);
  const int32_t node = AddNode(mesh);
  void* const owned = queue[node].customData;
  // A copy that names streams of a second mesh; the node's own record goes back before its cleanup.
  MeshDrawReferences withStreams = References(node);
  withStreams.secondaryGpuBuffers = mesh->GetGpuBuffers();
  queue[node].customData = &withStreams;
  struct Case {
    uint32_t kind;
    bool mesh;
    bool streams;
  };
  for (const Case& c : {Case{1, true, true}, Case{9, true, false}, Case{12, true, false}, Case{2, false, false},
                        Case{6, false, false}}) {
    queue[node].block.flags = c.kind;
    const RendererMeshes meshes = GetRendererMeshes(queue[node]);
    EXPECT_EQ(meshes.mesh != nullptr, c.mesh) << c.kind;
    EXPECT_EQ(meshes.additionalStreams != nullptr, c.streams) << c.kind;
  }
  queue[node].block.flags = 1;
  queue[node].customData = owned;
}

TEST_F(RenderNodeRunTest, AMeshJoinsDynamicBatchesUpTo300VerticesOf3ChannelsWithIndicesAndCopyableVertices) {
  struct Case {
    uint32_t vertices;
    uint32_t channels;
    bool batchable;
  };
  Mesh* mesh = TriangleMesh(301);
  const int32_t node = AddNode(mesh);
  for (const Case& c : {Case{300, kChannels, true}, Case{301, kChannels, false}, Case{225, 0x0F, true},
                        Case{226, 0x0F, false}}) {
    EXPECT_EQ(CanBatchMeshDynamically(c.vertices, c.channels, References(node)), c.batchable) << c.vertices;
  }
  // Vertices the CPU may not copy, or no index data, keep a small mesh out.
  VertexData& vertices = References(node).sharedData->vertexData;
  vertices.cpuTransformable = false;
  EXPECT_FALSE(CanBatchMeshDynamically(30, kChannels, References(node)));
  vertices.cpuTransformable = true;
  Mesh* unindexed = NewMeshWithVertices(30, kChannels);
  ASSERT_TRUE(unindexed->SetSubMeshCount(1, false));
  unindexed->UploadToDevice();
  EXPECT_FALSE(CanBatchMeshDynamically(30, kChannels, References(AddNode(unindexed))));
}

TEST_F(RenderNodeRunTest, AChannelThePassReadsAndTheMeshesLackIsFilledInTheBatchLayout) {
  Mesh* mesh = NewMeshWithVertices(3, kChannels);
  const float uv[6] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f};
  ASSERT_TRUE(mesh->SetUV(0, uv, 2, 3));
  const uint16_t triangle[3] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(triangle, 3, 0, kTopologyTriangles, true));
  mesh->UploadToDevice();
  const int32_t a = AddNode(mesh);
  const int32_t b = AddNode(mesh, 1.0f);
  channels = kChannels | (1u << kChannelColor);
  Draw({{a, 0}, {b, 0}});
  channels = kChannels;
  ASSERT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  // Position, normal, a white colour, then the mesh's own texture coordinates.
  ASSERT_EQ(draw.streamStrides[0], 12 + 12 + 4 + 8);
  ASSERT_GE(draw.streamBytes[0].size(), 6u * 36);
  const uint8_t* vertex = draw.streamBytes[0].data() + 36 * 4;  // b's vertex 1
  float position[3], coordinates[2];
  std::memcpy(position, vertex, sizeof position);
  std::memcpy(coordinates, vertex + 28, sizeof coordinates);
  EXPECT_EQ(position[0], 2.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(vertex[24 + c], 0xFF);
  EXPECT_EQ(coordinates[0], 0.75f);
  EXPECT_EQ(coordinates[1], 1.0f);
}

TEST_F(RenderNodeRunTest, TheSixtyFifthRendererOpensANewBatchAndAFullChunkStartsTheNext) {
  Mesh* small = TriangleMesh(3);
  std::vector<RenderNodeDrawRecord> items;
  for (int32_t i = 0; i < 65; ++i) items.push_back({AddNode(small, static_cast<float>(i)), 0});
  DynamicBatchChunk* chunk = DynamicBatchChunk::New(65);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(FillDynamicBatchChunk(*chunk, queue.Nodes(), items.data(), 0, 65, Setup(kTopologyTriangles)), 65);
  ASSERT_EQ(chunk->batchCount, 2);
  EXPECT_EQ(chunk->batches[0].rendererCount, 64);
  EXPECT_EQ(chunk->batches[1].rendererCount, 1);
  EXPECT_EQ(chunk->batches[1].firstVertex, 64 * 3);
  EXPECT_EQ(chunk->parts[0].indexCount, 64 * 3);
  EXPECT_EQ(chunk->parts[1].vertexCount, 3);
  chunk->Release(kMemoryTagFrame);

  // Items of 9,000 indices: a fourth would take the chunk past 31,999, so it starts the next one.
  Mesh* dense = TriangleMesh(300, {3000});
  std::vector<RenderNodeDrawRecord> denseItems;
  for (int32_t i = 0; i < 4; ++i) denseItems.push_back({AddNode(dense), 0});
  chunk = DynamicBatchChunk::New(4);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(FillDynamicBatchChunk(*chunk, queue.Nodes(), denseItems.data(), 0, 4, Setup(kTopologyTriangles)), 3);
  EXPECT_EQ(chunk->indexTotal, 27000);
  chunk->Release(kMemoryTagFrame);
  // A batch closes once its indices reach the budget: one renderer per batch here.
  chunk = DynamicBatchChunk::New(4);
  ASSERT_NE(chunk, nullptr);
  FillDynamicBatchChunk(*chunk, queue.Nodes(), denseItems.data(), 0, 4, Setup(kTopologyTriangles, 4000));
  EXPECT_EQ(chunk->batchCount, 3);
  chunk->Release(kMemoryTagFrame);
  EXPECT_EQ(GetDynamicBatchIndexBudget(), std::max(32000 / std::max(GetJobWorkerCount(), 1), 4000));

  // Drawn: two chunks, each its own geometry job and draw.
  Draw({denseItems[0], denseItems[1], denseItems[2]});
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  device->calls.clear();
  SubmitDynamicBatches(device, queue.Nodes(), denseItems.data(), 4, kChannels, kChannels, kTopologyTriangles);
  EXPECT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 2u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDrawBuffers), 2u);
}

// Fifty small meshes without normals, each drawn by its second submesh (vertices 3 to 5) for a pass
// that reads normals: one batch, every part transformed from its submesh's own first vertex, its
// missing normal filled as (0, 0, -1) and its indices rebased onto where its vertices landed.
TEST_F(RenderNodeRunTest, FiftySmallMeshesAreAppendedAsTransformedPartsWithTheirNormalsFilled) {
  constexpr uint32_t kWithoutNormals = kChannels & ~(1u << kChannelNormal);
  Mesh* mesh = NewMeshWithVertices(6, kWithoutNormals);
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  const uint16_t first[3] = {0, 1, 2}, second[3] = {3, 5, 4};
  ASSERT_TRUE(mesh->SetIndices16(first, 3, 0, kTopologyTriangles, true));
  ASSERT_TRUE(mesh->SetIndices16(second, 3, 1, kTopologyTriangles, true));
  mesh->UploadToDevice();
  constexpr int kMeshes = 50;
  std::vector<RenderNodeDrawRecord> items;
  for (int i = 0; i < kMeshes; ++i) items.push_back({AddNode(mesh, 10.0f * static_cast<float>(i)), 1});
  TakeTransformedBatchPartCount();
  Draw(items);
  EXPECT_EQ(TakeTransformedBatchPartCount(), static_cast<uint64_t>(kMeshes)) << "parts written by the append";
  ASSERT_EQ(device->Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  ASSERT_EQ(draw.streamStrides[0], 12 + 12 + 8);
  ASSERT_GE(draw.streamBytes[0].size(), static_cast<size_t>(kMeshes) * 3 * 32);
  std::vector<uint16_t> expected;
  for (int i = 0; i < kMeshes; ++i) {
    SCOPED_TRACE(i);
    for (int v = 0; v < 3; ++v) {
      const uint8_t* vertex = draw.streamBytes[0].data() + 32 * (3 * i + v);
      float position[3], normal[3];
      std::memcpy(position, vertex, sizeof position);
      std::memcpy(normal, vertex + 12, sizeof normal);
      const float source = static_cast<float>(3 + v);
      EXPECT_EQ(position[0], source + 10.0f * static_cast<float>(i));
      EXPECT_EQ(position[1], 2.0f * source);
      EXPECT_EQ(normal[0], 0.0f);
      EXPECT_EQ(normal[1], 0.0f);
      EXPECT_EQ(normal[2], -1.0f);
    }
    for (uint16_t index : second) expected.push_back(static_cast<uint16_t>(index - 3 + 3 * i));
  }
  EXPECT_EQ(DrawnIndices(), expected);
}

TEST_F(RenderNodeRunTest, AQuadSubmeshOfEightIndicesContributesTwelveTriangleIndices) {
  Mesh* quads = IndexedMesh(8, {{0, 1, 2, 3, 4, 5, 6, 7}}, kTopologyQuads);
  const int32_t a = AddNode(quads);
  const int32_t b = AddNode(quads, 3.0f);
  const std::vector<RenderNodeDrawRecord> items{{a, 0}, {b, 0}};
  DynamicBatchChunk* chunk = DynamicBatchChunk::New(2);
  ASSERT_NE(chunk, nullptr);
  FillDynamicBatchChunk(*chunk, queue.Nodes(), items.data(), 0, 2, Setup(kTopologyQuads));
  EXPECT_EQ(chunk->indexTotal, 24);
  chunk->Release(kMemoryTagFrame);

  Draw(items);
  const std::vector<RecordedCall> jobs = device->Only(kRenderDeviceOperationScheduleDynamicGeometryJob);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].numbers[1], static_cast<double>(kTopologyTriangles));
  // a, b, c, d become a, b, c, a, c, d; the second mesh's start at vertex 8.
  const std::vector<uint16_t> expected{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15};
  EXPECT_EQ(DrawnIndices(), expected);
}

TEST_F(RenderNodeRunTest, StripsJoinAcrossBatchesAsOneStripWithDegenerateJoins) {
  // Odd and even strips, 70 of them: two batches whose second starts with a join to the first.
  Mesh* odd = IndexedMesh(5, {{0, 1, 2, 3, 4}}, kTopologyTriangleStrip);
  Mesh* even = IndexedMesh(4, {{3, 2, 1, 0}}, kTopologyTriangleStrip);
  std::vector<RenderNodeDrawRecord> items;
  for (int32_t i = 0; i < 70; ++i) items.push_back({AddNode(i % 3 == 0 ? even : odd, static_cast<float>(i)), 0});
  device->calls.clear();
  SubmitDynamicBatches(device, queue.Nodes(), items.data(), 70, kChannels, kChannels, kTopologyTriangleStrip);
  const std::vector<RecordedCall> jobs = device->Only(kRenderDeviceOperationScheduleDynamicGeometryJob);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].numbers[0], 2.0);
  // The same strip made by a plain loop.
  std::vector<uint16_t> expected;
  int32_t base = 0;
  for (int32_t i = 0; i < 70; ++i) {
    const std::vector<uint16_t> source = i % 3 == 0 ? std::vector<uint16_t>{3, 2, 1, 0} : std::vector<uint16_t>{0, 1, 2, 3, 4};
    if (!expected.empty()) {
      expected.push_back(expected.back());
      expected.push_back(static_cast<uint16_t>(source[0] + base));
    }
    for (uint16_t index : source) expected.push_back(static_cast<uint16_t>(index + base));
    if (source.size() % 2 != 0) expected.push_back(expected.back());
    base += static_cast<int32_t>(source.size());
  }
  EXPECT_EQ(DrawnIndices(), expected);
  // Each vertex moved by its node's matrix: the last node's (69, a four-vertex strip) vertex 3 is at
  // (3 + 69, 6, 9).
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  const int32_t stride = draw.streamStrides[0];
  float last[3];
  ASSERT_GE(draw.streamBytes[0].size(), static_cast<size_t>(stride * base));
  std::memcpy(last, draw.streamBytes[0].data() + stride * (base - 1), sizeof last);
  EXPECT_EQ(last[0], 3.0f + 69.0f);
  EXPECT_EQ(last[1], 6.0f);
}

class CountingDrawer final : public InstancingDrawer {
 public:
  void DrawRun(RenderNode*, const RenderNodeDrawRecord*, int32_t count, const uint32_t* appliedPass) override {
    counts.push_back(count);
    passes.push_back(appliedPass);
  }
  std::vector<int32_t> counts;
  std::vector<const uint32_t*> passes;
};

TEST_F(RenderNodeRunTest, AnInstancingDrawerTakesTheWholeRunAndTheFirstNodesSheetIsApplied) {
  Mesh* small = TriangleMesh(30);
  const int32_t a = AddNode(small);
  const int32_t b = AddNode(small);
  const std::vector<RenderNodeDrawRecord> entries{{a, 0}, {b, 0}};
  CountingDrawer drawer;
  device->calls.clear();
  DrawRenderNodeRun(queue.Nodes(), RenderNodeRun{entries.data(), 2, 1, &drawer}, &channels);
  EXPECT_EQ(drawer.counts, std::vector<int32_t>{2});
  EXPECT_EQ(drawer.passes[0], &channels);
  EXPECT_EQ(device->Count(kRenderDeviceOperationDrawBuffers), 0u);

  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  queue[a].block.propertySheet = &sheet;
  Draw(entries);
  queue[a].block.propertySheet = nullptr;
  ASSERT_FALSE(device->calls.empty());
  EXPECT_EQ(device->calls[0].operation, kRenderDeviceOperationSetShaderValues);
  EXPECT_EQ(device->calls[0].pointers[0], &sheet);

  // A batch after an entry drawn alone with values of its own draws with its own first node's.
  Mesh* large = TriangleMesh(301);
  const int32_t alone = AddNode(large);
  ShaderValueSheet own;
  own.Construct(kMemoryTagDefault);
  queue[alone].block.propertySheet = &own;
  queue[a].block.propertySheet = &sheet;
  Draw({{alone, 0}, {a, 0}, {b, 0}});
  queue[alone].block.propertySheet = nullptr;
  queue[a].block.propertySheet = nullptr;
  const void* applied = nullptr;
  std::vector<const void*> drawnWith;
  for (const RecordedCall& call : device->calls) {
    if (call.operation == kRenderDeviceOperationSetShaderValues) applied = call.pointers[0];
    if (call.operation == kRenderDeviceOperationDrawBuffers) drawnWith.push_back(applied);
  }
  EXPECT_EQ(drawnWith, (std::vector<const void*>{&own, &sheet}));
  own.DestroyStorage();
  sheet.DestroyStorage();
}

TEST_F(RenderNodeRunTest, TheBatchingMaskFillsTheRangeOfTheMiddleChannels) {
  EXPECT_EQ(BatchingChannelMask(0x03), 0x03u);
  EXPECT_EQ(BatchingChannelMask(0x0B), 0x0Bu);
  EXPECT_EQ(BatchingChannelMask(0x45), 0x7Du);
  EXPECT_EQ(BatchingChannelMask(0x91), 0x91u);
}

// The same runs recorded on the threaded device: the worker's back-end sees the joined draws.
class ThreadedRenderNodeRunTest : public RenderNodeRunTest {
 protected:
  void SetUp() override {
    RenderNodeRunTest::SetUp();
    ASSERT_TRUE(recording_.Start());
  }
  void TearDown() override {
    Finish();
    RenderNodeRunTest::TearDown();
  }
  // The nodes and meshes let their device buffers go through the stream before it ends.
  void Finish() {
    if (recording_.threaded == nullptr) return;
    queue.Clear();
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    meshes.clear();
    recording_.Finish(device);
  }

  ThreadedRecordingDevice recording_;
};

TEST_F(ThreadedRenderNodeRunTest, StaticAndDynamicBatchesReachTheBackEnd) {
  Mesh* combined = TriangleMesh(9, {1, 1, 1});
  Mesh* small = TriangleMesh(60);
  std::vector<int32_t> nodes;
  for (int32_t s = 0; s < 3; ++s) {
    nodes.push_back(AddNode(combined));
    queue[nodes.back()].block.staticBatch = {static_cast<uint16_t>(s), 1};
  }
  const int32_t a = AddNode(small, 1.0f);
  const int32_t b = AddNode(small, 2.0f);
  const std::vector<RenderNodeDrawRecord> entries{{nodes[0], 0}, {nodes[1], 1}, {nodes[2], 2}, {a, 0}, {b, 0}};
  DrawRenderNodeRun(queue.Nodes(), RenderNodeRun{entries.data(), 5, 1, nullptr}, &channels);
  // The worker reads the joined meshes' vertices when it replays the batch: they stay until then.
  recording_.Sync();
  Finish();
  std::vector<size_t> ranges;
  for (const RecordedCall& call : recording_.backend.Only(kRenderDeviceOperationDrawBuffers))
    ranges.push_back(call.ranges.size());
  EXPECT_EQ(ranges, (std::vector<size_t>{1, 1}));
  EXPECT_EQ(recording_.backend.Count(kRenderDeviceOperationScheduleDynamicGeometryJob), 1u);
  EXPECT_EQ(recording_.backend.Count(kRenderDeviceOperationEndGeometryJob), 1u);
}

}  // namespace
