// Render nodes: the base fill (block copy, probe inputs, material entries), the job-thread material
// list, and the queue's clear with its cleanup callbacks and reference releases.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "render/pipeline/nodes/render_node_fill.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/nodes/renderer_test_support.h"

namespace {

// Checks how a renderer becomes an entry of a render node queue, and how the queue gives back what
// its nodes hold. The fixture makes a queue of four nodes, abandons them, and binds a block writer
// to the queue's arena, so that the material arrays written by the fills live in the queue's
// memory. The tests fill nodes by index, then read back the copied block, the material entries and
// the reference counts. The default material needs its shader before the first fill, because a
// zero material reference resolves to it. TearDown destroys the queue while the renderers its
// nodes point at still exist.
class RenderNodeTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    CreateDefaultMaterial();
    ASSERT_NE(GetDefaultMaterial(), nullptr);
    Keep(GetDefaultMaterial());
    GetDefaultMaterial()->SetShader(MakeShader(MakeData(nullptr), "Default"));
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(queue.Resize(4));
    for (size_t i = 0; i < queue.Count(); ++i) AbandonRenderNode(queue[i]);  // filled by the tests
    writer.Construct(&queue.arena);
  }
  void TearDown() override {
    queue.Destroy();
    RendererTest::TearDown();
  }
  // Returns the index reported by the fill. The writer is shared by successive calls, so a later
  // fill goes on in the current arena block when there is room.
  int32_t Fill(Renderer& renderer, int32_t index) {
    return renderer.FillRenderNode(queue.Nodes(), RenderNodeFillArguments{&renderer, 0.25f, index, &writer});
  }
  static int32_t Count(const MaterialValueBlock* data) { return data->referenceCount.load(); }

  RenderNodeQueue queue;
  LinearBlockWriter writer;
};

TEST_F(RenderNodeTest, FillCopiesTheBlockAndListsEveryMaterial) {
  TestRenderer* renderer = NewRenderer();
  Material* material = NewMaterial(MakeShader(MakeData(nullptr)));
  material->customRenderQueue = 2450;
  renderer->SetMaterialCount(2);
  renderer->SetMaterialAt(material->GetObjectId(), 1);  // entry 0 stays 0: the default material
  renderer->SetSortingOrder(3);

  EXPECT_EQ(Fill(*renderer, 2), 2);
  const RenderNode& node = queue[2];
  // A byte comparison holds only if the renderer's own block was refreshed before it was copied,
  // not just the node's copy afterwards.
  EXPECT_EQ(std::memcmp(&node.block, &renderer->block, sizeof(RenderableBlock)), 0);
  EXPECT_EQ(renderer->localBoundsUpdates, 1);  // the dirty bytes made it refresh first
  EXPECT_FALSE(renderer->IsDirty(0) || renderer->IsDirty(1));
  // Layer value 0 gives the high half 0x8000 and order 3 the low half 0x8003, so the key is
  // 0x80008003.
  EXPECT_EQ(node.block.sortKey, ComputeSortKey(0, 3));
  EXPECT_EQ(node.detailFade, 0.25f);
  EXPECT_EQ(node.drawable, renderer);
  EXPECT_EQ(node.layer, owner->GetLayer());
  ASSERT_EQ(node.materialCount, 2);
  // The entries point at the materials' own value blocks, not at copies, which is why the nodes
  // have to count references.
  EXPECT_EQ(node.materials[0].renderData, GetDefaultMaterial()->GetBlock());
  EXPECT_EQ(node.materials[0].renderQueueOverride, -1);
  EXPECT_EQ(node.materials[1].renderData, material->GetBlock());
  EXPECT_EQ(node.materials[1].renderQueueOverride, 2450);
  EXPECT_EQ(node.cleanup, nullptr);
  EXPECT_EQ(node.customData, nullptr);
  // Without probe data the reflection look-up box is the world bounds.
  EXPECT_EQ(node.reflectionBox.extent.y, renderer->block.worldBounds.extent.y);
  EXPECT_EQ(node.reflectionProbeIndices[0], kNoProbeIndex);

  TestRenderer* empty = NewRenderer();
  Fill(*empty, 3);
  EXPECT_EQ(queue[3].materialCount, 0);
  EXPECT_EQ(queue[3].materials, nullptr);
}

// The fallback is written to the node's copy of the flags. The renderer keeps mode 2, so the
// choice is not lost for later fills.
TEST_F(RenderNodeTest, LightProbeModeTwoWithoutAVolumeSamplesAsModeOneForTheNodeOnly) {
  TestRenderer* renderer = NewRenderer();
  renderer->SetLightProbeMode(2);
  Fill(*renderer, 0);
  EXPECT_EQ(GetFlagField(queue[0].block.flags, kRenderableLightProbeShift, 3), 1u);
  EXPECT_EQ(renderer->GetLightProbeMode(), 2u);
  EXPECT_EQ(queue[0].proxyVolumeIndex, kNoProbeIndex);

  // Mode 0 leaves the sample record as it was.
  std::memset(&queue[1].probeSample, 0xAB, sizeof queue[1].probeSample);
  renderer->SetLightProbeMode(0);
  Fill(*renderer, 1);
  // Four untouched 0xAB bytes read as this word in either byte order.
  EXPECT_EQ(queue[1].probeSample.words[0], 0xABABABABu);
}

// The list is all or nothing: entry 0 is usable and comes first, yet the refusal of entry 1 must
// leave neither a material count in the node nor an extra reference on entry 0's block.
TEST_F(RenderNodeTest, TheJobThreadListRefusesMaterialsNotReadyAndKeepsNoReference) {
  TestRenderer* renderer = NewRenderer();
  Material* ready = NewMaterial(MakeShader(MakeData(nullptr)));
  MaterialValueBlock* data = ready->AcquireProperties();
  // The acquired reference is dropped at once, so that the counts below measure what the list
  // takes. The pointer stays usable because the material still holds the block.
  data->Release();
  renderer->SetMaterialCount(2);
  renderer->SetMaterialAt(ready->GetObjectId(), 0);
  renderer->SetMaterialAt(987654, 1);  // not loaded
  const int32_t before = Count(data);
  EXPECT_FALSE(FillMaterialListIfReady(*renderer, writer, queue[0]));
  EXPECT_EQ(Count(data), before);
  EXPECT_EQ(queue[0].materialCount, 0);

  // A zero reference is not a material that is still to be loaded: it stands for the default one,
  // so the list now succeeds.
  renderer->SetMaterialAt(0, 1);
  EXPECT_TRUE(FillMaterialListIfReady(*renderer, writer, queue[0]));
  EXPECT_EQ(Count(data), before + 1);
  EXPECT_EQ(queue[0].materials[1].renderQueueOverride, -1);
}

// The counts are recorded inside the callback because they are back at their starting values once
// Clear returns.
struct CleanupRecord {
  int32_t nodeIndex;
  int32_t sheetCount;
  int32_t materialCount;
};
std::vector<CleanupRecord> gCleanups;
// The cleanup is a lambda without captures, so it reaches its data through globals.
MaterialValueBlock* gWatchedData = nullptr;

TEST_F(RenderNodeTest, ClearRunsEachCleanupOnceInOrderBeforeReleasingTheReferences) {
  TestRenderer* renderer = NewRenderer();
  ShaderValueSheet* sheet = renderer->MakePropertySheetUnique();
  Material* material = NewMaterial(MakeShader(MakeData(nullptr)));
  renderer->SetSingleMaterial();
  renderer->SetMaterialAt(material->GetObjectId(), 0);
  gWatchedData = material->AcquireProperties();
  gWatchedData->Release();
  const int32_t materialBefore = Count(gWatchedData);
  const int32_t sheetBefore = sheet->referenceCount;

  gCleanups.clear();
  for (int32_t i = 0; i < 3; ++i) {
    Fill(*renderer, i);
    // Set after the fill, since a fill leaves the node's cleanup null.
    queue[static_cast<size_t>(i)].cleanup = [](RenderNodeQueue* owner, int32_t index) {
      gCleanups.push_back({index, (*owner)[static_cast<size_t>(index)].block.propertySheet->referenceCount,
                           gWatchedData->referenceCount.load()});
    };
  }
  EXPECT_EQ(sheet->referenceCount, sheetBefore + 3);
  EXPECT_EQ(Count(gWatchedData), materialBefore + 3);
  queue.Clear();  // node 3 was never filled: abandoned, skipped
  ASSERT_EQ(gCleanups.size(), 3u);
  // With a starting count of 1 the callbacks see 4, 3 and 2: each node's references go after its
  // own callback and before the next node's.
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gCleanups[static_cast<size_t>(i)].nodeIndex, i);
    // Node i's own references are still held when its callback runs.
    EXPECT_EQ(gCleanups[static_cast<size_t>(i)].sheetCount, sheetBefore + 3 - i);
    EXPECT_EQ(gCleanups[static_cast<size_t>(i)].materialCount, materialBefore + 3 - i);
  }
  EXPECT_EQ(sheet->referenceCount, sheetBefore);
  EXPECT_EQ(Count(gWatchedData), materialBefore);
  EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(RenderNodeTest, MaterialListsShareArenaBlocksOfAtLeast32KiB) {
  TestRenderer* renderer = NewRenderer();
  // The 48,000 bytes exceed the usual 32,768, so the writer has to ask the arena for a larger
  // block.
  renderer->SetMaterialCount(3000);  // 48,000 bytes of entries: a block of its own
  Fill(*renderer, 0);
  const uint32_t blocksAfterLarge = queue.arena.GetBlockCounter();
  EXPECT_GE(writer.blockSize, 3000u * sizeof(RenderNodeMaterial));
  renderer->SetMaterialCount(1);
  Fill(*renderer, 1);
  EXPECT_EQ(queue.arena.GetBlockCounter(), blocksAfterLarge + 1);  // the large block was full
  // The writer describes its current block, so its size falls back to the usual one after the
  // large block.
  EXPECT_EQ(writer.blockSize, kRenderNodeScratchBlockSize);
}

}  // namespace
