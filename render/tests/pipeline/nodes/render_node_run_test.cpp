// Runs of mesh nodes drawn by DrawRenderNodeRun, on the recording device and through the threaded
// device: static batches joined by their batch key, small meshes joined into one dynamic batch and
// the entries that end one, entries without a mesh, the run's flag, the instancing drawer and the
// first node's property sheet. The nodes are made as mesh renderers make theirs: mesh draw
// references in the queue's scratch memory, the mesh's render id as the batch key.
#include "render/pipeline/nodes/render_node_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/renderers/mesh_draw_references.h"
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
  Draw(entries);
  ASSERT_EQ(DrawRangeCounts(), std::vector<size_t>{3});
  const RecordedCall draw = device->Only(kRenderDeviceOperationDrawBuffers)[0];
  // The combined mesh's index buffer and declaration, as a single draw of it would use.
  ASSERT_GE(draw.pointers.size(), 1u);
  EXPECT_EQ(draw.pointers[0], combined->GetGpuBuffers()->indexBuffer);
  EXPECT_NE(draw.pointers.back(), nullptr);
  EXPECT_EQ(draw.indexBytes.size(), 18u);
  EXPECT_EQ(draw.ranges[0].firstIndexByte, 0);
  EXPECT_EQ(draw.ranges[1].firstIndexByte, 6);
  EXPECT_EQ(draw.ranges[2].firstIndexByte, 12);
  // The first node's world matrix places the batch.
  EXPECT_EQ(device->worldMatrix.m[12], 5.0f);

  // Another batch key in the middle splits the run into three pieces.
  queue[1].batchKey += 1;
  Draw(entries);
  EXPECT_EQ(DrawRangeCounts(), (std::vector<size_t>{1, 1, 1}));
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
  EXPECT_EQ(device->Count(kRenderDeviceOperationBeginDynamicBatch), 1u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationAddToDynamicBatch), 2u);
  EXPECT_EQ(device->Count(kRenderDeviceOperationEndDynamicBatch), 1u);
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

  // A mirrored entry is drawn alone and ends the batch before it.
  Draw({{a, 0}, {d, 0}, {mirrored, 0}, {b, 0}});
  EXPECT_EQ(device->Count(kRenderDeviceOperationAddToDynamicBatch), 2u);
  EXPECT_EQ(DrawRangeCounts().size(), 3u);  // the batch, the mirrored entry, the last one alone
  Draw({{a, 0}, {mirrored, 0}, {b, 0}});
  EXPECT_EQ(device->Count(kRenderDeviceOperationBeginDynamicBatch), 0u);
  EXPECT_EQ(DrawRangeCounts().size(), 3u);
}

TEST_F(RenderNodeRunTest, WithoutTheRunFlagEveryEntryIsDrawnAloneAndEntriesWithoutAMeshAreSkipped) {
  Mesh* small = TriangleMesh(30);
  const int32_t a = AddNode(small);
  const int32_t none = AddNode(nullptr);
  const int32_t b = AddNode(small);
  Draw({{a, 0}, {b, 0}}, 0);
  EXPECT_EQ(device->Count(kRenderDeviceOperationBeginDynamicBatch), 0u);
  EXPECT_EQ(DrawRangeCounts().size(), 2u);
  // The entry without a mesh is not drawn and the walk goes on past it.
  Draw({{none, 0}, {a, 0}, {none, 0}, {b, 0}, {none, 0}});
  EXPECT_EQ(DrawRangeCounts().size(), 2u);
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
    ASSERT_TRUE(worker_.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); },
                              &backend_, false));
    threaded_ = new ThreadedRenderDevice(&worker_);
    SetCurrentRenderDevice(threaded_);
  }
  void TearDown() override {
    Finish();
    RenderNodeRunTest::TearDown();
  }
  // The nodes and meshes let their device buffers go through the stream before it ends.
  void Finish() {
    if (threaded_ == nullptr) return;
    queue.Clear();
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    meshes.clear();
    threaded_->WriteQuit();
    worker_.Join();
    SetCurrentRenderDevice(device);
    delete threaded_;
    threaded_ = nullptr;
  }

  RecordingRenderDevice backend_;
  RenderWorker worker_;
  ThreadedRenderDevice* threaded_ = nullptr;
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
  threaded_->WaitForFence(threaded_->InsertFence());
  Finish();
  std::vector<size_t> ranges;
  for (const RecordedCall& call : backend_.Only(kRenderDeviceOperationDrawBuffers)) ranges.push_back(call.ranges.size());
  EXPECT_EQ(ranges, (std::vector<size_t>{3, 1}));
  EXPECT_EQ(backend_.Count(kRenderDeviceOperationAddToDynamicBatch), 2u);
}

}  // namespace
