/*
 * Checks how one terrain patch becomes a queued render node: the flag bits it stores, the buffers
 * it holds and the single indexed draw it issues. A patch renderer selects levels and draws, which
 * leaves its root node marked as drawn; SetPatch ties renderer and node to a render object, and
 * FillRenderNode writes an entry into the queue. That entry's draw callback issues the draw and
 * its cleanup callback gives the buffer references back, so they run in that order. The last test
 * takes the same path through a threaded device and must sync before it reads the recorded calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device/tests/support/threaded_recording_device.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "terrain/rendering/terrain_patch_render_object.h"
#include "terrain/tests/rendering/terrain_rendering_test_support.h"

namespace {

class TerrainPatchRenderObjectTest : public TerrainGridTest {
 protected:
  // The base teardown destroys the patch renderers first; the pool goes last, after the tests have
  // deleted the objects they created.
  void TearDown() override {
    TerrainGridTest::TearDown();
    DestroyTerrainPatchRenderPool();
  }
};

TEST_F(TerrainPatchRenderObjectTest, RenderBitsGoToFlagBitsFourteenAndFifteen) {
  const struct {
    int32_t bits;
    // The low two bits are shifted up by 14: 1 gives 0x4000, 2 gives 0x8000, 3 gives both. The set
    // bit of 4 lies outside the pair, so nothing is stored.
    uint32_t flags;
  } cases[] = {{3, 0xC000u}, {4, 0u}, {1, 0x4000u}, {2, 0x8000u}};
  for (const auto& c : cases) {
    TerrainPatchRenderObject* object = TerrainPatchRenderObject::Create();
    ASSERT_NE(object, nullptr);
    const uint32_t before = object->block.flags & ~0xC000u;
    object->SetPatch(nullptr, nullptr, c.bits, nullptr);
    EXPECT_EQ(object->block.flags & 0xC000u, c.flags) << c.bits;
    EXPECT_EQ(object->block.flags & ~0xC000u, before) << "other bits unchanged";
    delete object;
  }
  EXPECT_EQ(GetLiveTerrainPatchRenderObjectCount(), 0);
}

TEST_F(TerrainPatchRenderObjectTest, AQueuedPatchDrawsOnceIndexedAndHoldsItsBuffersUntilCleanUp) {
  PatchRenderer& renderer = At(0, 0);
  renderer.SelectLevels({{50, 5, 50}, 720, 60}, 3, 1.0f, 10.0f);
  renderer.Draw(PatchDrawRecord{});
  PatchNode& root = renderer.Root();
  ASSERT_EQ(root.state, kPatchNodeDrawn);

  RenderNodeQueue queue;
  queue.Construct(kMemoryTagDefault);
  ASSERT_TRUE(queue.Resize(2));
  std::memset(static_cast<void*>(queue.Nodes()), 0, 2 * sizeof(RenderNode));
  LinearBlockWriter writer;
  writer.Construct(&queue.arena);

  TerrainPatchRenderObject* object = TerrainPatchRenderObject::Create();
  ASSERT_NE(object, nullptr);
  // -1 reports that no entry was filled. It is expected both before SetPatch and with a renderer
  // but no patch node.
  EXPECT_EQ(object->FillRenderNode(queue.Nodes(), {object, 1.0f, 0, &writer}), -1) << "no patch buffers";
  object->SetPatch(&renderer, nullptr, 1, nullptr);
  EXPECT_EQ(object->FillRenderNode(queue.Nodes(), {object, 1.0f, 0, &writer}), -1);

  object->SetPatch(&renderer, &root, 1, nullptr);
  // The requested index 1 comes back on success. Filling also takes a reference on both buffers,
  // so the counts are 2: the patch node's and the queue entry's.
  ASSERT_EQ(object->FillRenderNode(queue.Nodes(), {object, 1.0f, 1, &writer}), 1);
  ASSERT_NE(root.vertexBuffer, nullptr);
  ASSERT_NE(root.indexBuffer, nullptr);
  EXPECT_EQ(root.vertexBuffer->GetReferenceCount(), 2);
  EXPECT_EQ(root.indexBuffer->GetReferenceCount(), 2);
  RenderNode& node = queue[1];
  ASSERT_NE(node.draw, nullptr);
  const uint32_t channels = kPatchVertexChannelMask;
  const size_t drawsBefore = device.Count(kRenderDeviceOperationDrawBuffers);
  node.draw(queue.Nodes(), 1, &channels, 0);
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), drawsBefore + 1);
  const RecordedCall& draw = draws.back();
  EXPECT_EQ(draw.pointers[0], root.indexBuffer->buffer) << "indexed";
  ASSERT_EQ(draw.ranges.size(), 1u);
  // 289 is a 17 x 17 grid of vertices. Indices take two bytes, hence the buffer size halved below.
  EXPECT_EQ(draw.ranges[0].vertexCount, 289);
  EXPECT_EQ(draw.ranges[0].firstVertex, 0);
  EXPECT_GT(root.indexBuffer->buffer->size, 0);
  EXPECT_EQ(draw.ranges[0].indexCount, root.indexBuffer->buffer->size / 2);
  EXPECT_EQ(draw.streamStrides, std::vector<int32_t>{32});
  EXPECT_EQ(draw.indexBytes.size(), static_cast<size_t>(root.indexBuffer->buffer->size));
  node.cleanup(&queue, 1);
  EXPECT_EQ(root.vertexBuffer->GetReferenceCount(), 1);
  EXPECT_EQ(root.indexBuffer->GetReferenceCount(), 1);
  delete object;
  EXPECT_EQ(GetLiveTerrainPatchRenderObjectCount(), 0);
  queue.Destroy();
}

TEST_F(TerrainPatchRenderObjectTest, TheRenderWorkerDrawsThePatchAndTheCountsComeBack) {
  ThreadedRecordingDevice threaded;
  ASSERT_TRUE(threaded.Start());
  {
    // The renderer lives in an inner scope so that it is destroyed while the threaded device is
    // still running.
    PatchRenderer renderer(assets[0], {0, 0, 0}, threaded.threaded);
    renderer.SelectLevels({{50, 5, 50}, 720, 60}, 3, 1.0f, 10.0f);
    renderer.Draw(PatchDrawRecord{});
    PatchNode& root = renderer.Root();
    RenderNodeQueue queue;
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(queue.Resize(1));
    std::memset(static_cast<void*>(queue.Nodes()), 0, sizeof(RenderNode));
    LinearBlockWriter writer;
    writer.Construct(&queue.arena);
    TerrainPatchRenderObject* object = TerrainPatchRenderObject::Create();
    ASSERT_NE(object, nullptr);
    object->SetPatch(&renderer, &root, 0, nullptr);
    ASSERT_EQ(object->FillRenderNode(queue.Nodes(), {object, 1.0f, 0, &writer}), 0);
    EXPECT_EQ(root.vertexBuffer->GetReferenceCount(), 2);
    EXPECT_EQ(root.indexBuffer->GetReferenceCount(), 2);
    const uint32_t channels = kPatchVertexChannelMask;
    queue[0].draw(queue.Nodes(), 0, &channels, 0);
    // Cleanup comes before Sync on purpose: the draw may still be waiting, yet it must be recorded
    // with all its index bytes.
    queue[0].cleanup(&queue, 0);
    EXPECT_EQ(root.vertexBuffer->GetReferenceCount(), 1);
    EXPECT_EQ(root.indexBuffer->GetReferenceCount(), 1);
    threaded.Sync();
    const std::vector<RecordedCall> draws = threaded.backend.Only(kRenderDeviceOperationDrawBuffers);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].ranges.size(), 1u);
    EXPECT_EQ(draws[0].ranges[0].vertexCount, 289);
    EXPECT_EQ(static_cast<int32_t>(draws[0].indexBytes.size()), draws[0].ranges[0].indexCount * 2);
    delete object;
    queue.Destroy();
  }
  // Waits for whatever the renderer's destruction queued before the device is finished.
  threaded.Sync();
  threaded.Finish(&device);
}

}  // namespace
