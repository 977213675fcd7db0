// The depth and replacement passes: which pairs become records, the sort key's fields, the chunk
// split, the chunks each with their own render state and the caster values reset, and a two-pass
// replacement drawing each object twice, and the shadow keywords the chunks draw the casters with.
#include <algorithm>
#include <bit>
#include <set>

#include "objects/interfaces/global_slots.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/loop/depth_replacement_passes.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

class DepthReplacementPassTest : public RenderLoopTest {
 protected:
  // A shader whose pass 1 is the shadow-caster pass.
  Shader* CasterShader(int32_t queue = kDefaultRenderQueue) { return MakeCasterShader({kLightModeAlways}, queue); }
  void WatchChunks() {
    device->inspect = [this](RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationRunParallelCallbacks) return;
      chunkCounts.push_back(static_cast<int32_t>(call.numbers[0]));
      items = reinterpret_cast<void* const*>(call.pointers[1]);
      std::set<const void*> states;
      for (int32_t i = 0; i < chunkCounts.back(); ++i) states.insert(items[i]);
      distinctChunks = states.size();
    };
  }
  std::vector<int32_t> chunkCounts;
  void* const* items = nullptr;
  size_t distinctChunks = 0;
};

TEST_F(DepthReplacementPassTest, OnlyOpaqueCasterPairsBecomeDepthRecords) {
  MaterialValueBlock* opaque = MakeBlock(CasterShader());
  MaterialValueBlock* transparent = MakeBlock(CasterShader(2501));
  MaterialValueBlock* noCaster = MakeBlock(MakeShader({kLightModeAlways}));
  ViewRenderData* data = MakeView(5, opaque);
  // Node 1: the transparent shader; node 2: an override above 2500; node 3: no caster pass; node 4
  // only casts shadows and is left out over a whole view.
  data->queue[1].materials[0].renderData = transparent;
  data->queue[2].materials[0].renderQueueOverride = 2501;
  data->queue[3].materials[0].renderData = noCaster;
  data->queue[4].block.flags = WithFlagField(0, kRenderableShadowCastingShift, 3, 3);
  transparent->AddReference();
  noCaster->AddReference();
  opaque->Release();
  opaque->Release();
  DynamicArray<DepthPassRecord> records{};
  records.tag = kMemoryTagFrame;
  ASSERT_TRUE(CollectDepthPassRecords(data, nullptr, nullptr, &records));
  ASSERT_EQ(records.size, 1u);
  EXPECT_EQ(records[0].nodeIndex, 0);
  EXPECT_EQ(records[0].subShaderIndex, 0);

  // A list entry of a node with three slots gives one record, for its slot, at its distance.
  static RenderNodeMaterial slots[3];
  for (RenderNodeMaterial& slot : slots) slot = {opaque, -1};
  RenderNode& three = data->queue[0];
  ReleaseMaterialEntries(three.materials, three.materialCount);
  three.materials = slots;
  three.materialCount = 3;
  for (int i = 0; i < 3; ++i) opaque->AddReference();
  DynamicArray<RenderListEntry> list{};
  list.tag = kMemoryTagFrame;
  RenderListEntry entry{};
  entry.nodeIndex = 0;
  entry.materialIndex = 2;
  entry.sortDistance = 7.0f;
  list.PushBack(entry);
  records.size = 0;
  ASSERT_TRUE(CollectDepthPassRecords(data, &list, nullptr, &records));
  ASSERT_EQ(records.size, 1u);
  EXPECT_EQ(records[0].materialIndex, 2);
  EXPECT_EQ(static_cast<uint32_t>(records[0].sortKey) >> 22, std::bit_cast<uint32_t>(7.0f) >> 22);
  records.FreeStorage();
  list.FreeStorage();
}

TEST_F(DepthReplacementPassTest, SortKeyFieldsAndChunkSplit) {
  RenderNode node{};
  MaterialValueBlock materialData;
  materialData.renderStateKey = 0x2A;  // bits 1-5: 0x15
  struct KeyCase {
    uint16_t firstSubmesh;
    uint16_t submeshCount;
    int32_t batchKey;
    int32_t subShader;
    uint32_t high;
  };
  const KeyCase keys[] = {
      {3, 0, 0x1234, 2, 0x02FFFF03u},   // not statically batched
      {3, 2, 0x1234, 2, 0x02123403u},   // batched: its id
      {0x1FF, 2, 0x51234, 0x1FF, 0xFF1234FFu},  // low bits only
  };
  for (const KeyCase& k : keys) {
    node.block.staticBatch = {k.firstSubmesh, k.submeshCount};
    node.batchKey = k.batchKey;
    const uint64_t key = ComputeDepthPassSortKey(node, &materialData, k.subShader, 2.0f);
    EXPECT_EQ(static_cast<uint32_t>(key >> 32), k.high);
    const uint32_t low = static_cast<uint32_t>(key);
    EXPECT_EQ(low >> 22, std::bit_cast<uint32_t>(2.0f) >> 22);
    EXPECT_EQ((low >> 17) & 0x1Fu, 0x15u);
    EXPECT_EQ(low & 0xFFFFu, static_cast<uint32_t>(k.batchKey) & 0xFFFFu);
  }
  struct ChunkCase {
    uint32_t records;
    int32_t workers;
    uint32_t chunks;
    uint32_t size;
  };
  const ChunkCase chunks[] = {{300, 8, 2, 150}, {100, 8, 1, 100}, {300, 1, 1, 300}, {2000, 4, 4, 500}, {1, 0, 1, 1}};
  for (const ChunkCase& c : chunks) {
    uint32_t count = 0, size = 0;
    ComputeDepthPassChunks(c.records, c.workers, &count, &size);
    EXPECT_EQ(count, c.chunks) << c.records << " on " << c.workers;
    EXPECT_EQ(size, c.size) << c.records << " on " << c.workers;
  }
}

TEST_F(DepthReplacementPassTest, ADepthPassDrawsEveryRecordInChunksWithTheirOwnStates) {
  MaterialValueBlock* block = MakeBlock(CasterShader());
  ViewRenderData* data = MakeView(600, block);
  ShaderRenderState* global = GetGlobalShaderRenderState();
  global->graphicsJobs = 1;
  WatchChunks();
  // Values a shadow map left behind: the caster passes must not shift the camera's depth by them.
  for (int32_t index : {kBuiltinVectorMainLightPosition, kBuiltinVectorLightShadowBias}) {
    for (float& value : device->builtins.vectors[index]) value = 3.0f;
  }
  RenderDepthPassForView(data, nullptr, false, global);
  global->graphicsJobs = 0;
  for (int32_t index : {kBuiltinVectorMainLightPosition, kBuiltinVectorLightShadowBias}) {
    for (float value : device->builtins.vectors[index]) EXPECT_EQ(value, 0.0f) << "built-in vector " << index;
  }
  // 600 records on the fixture's four workers: min(4, 600 / 256 + 1) = 3 chunks.
  ASSERT_EQ(chunkCounts, std::vector<int32_t>{3});
  EXPECT_EQ(distinctChunks, 3u);
  std::set<int32_t> nodes;
  for (const DrawnNode& drawn : drawn()) nodes.insert(drawn.node);
  EXPECT_EQ(nodes.size(), 600u);
  EXPECT_EQ(data->referenceCount.load(), 1) << "the job gave the view back";
}

TEST_F(DepthReplacementPassTest, ATwoPassReplacementDrawsEachObjectTwiceUnbatched) {
  MaterialValueBlock* block = MakeBlock(MakeShader({kLightModeAlways}));
  Shader* replacement = MakeShader({kLightModeAlways, kLightModeAlways});
  ViewRenderData* data = MakeView(3, block);
  DynamicArray<RenderListEntry> list{};
  list.tag = kMemoryTagFrame;
  for (int32_t n : {2, 0}) {
    RenderListEntry entry{};
    entry.nodeIndex = n;
    list.PushBack(entry);
  }
  RenderReplacementPassForList(list, data, replacement, "", GetGlobalShaderRenderState());
  std::vector<int32_t> drawnNodes;
  for (const DrawnNode& drawn : drawn()) drawnNodes.push_back(drawn.node);
  std::sort(drawnNodes.begin(), drawnNodes.end());
  EXPECT_EQ(drawnNodes, (std::vector<int32_t>{0, 0, 2, 2}));
  list.FreeStorage();
}

// The keywords each chunk's own render state draws the casters with, read off the program variant
// the device was handed: the caster passes' programs carry one variant per shadow keyword set.
class DepthPassKeywordTest : public DepthReplacementPassTest {
 protected:
  void SetUp() override {
    DefineRenderPresetTableClass();
    DepthReplacementPassTest::SetUp();
    presets = static_cast<RenderPresetTable*>(CreateObjectOfType(&RenderPresetTable::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(presets, nullptr);
    presets->ResetToDefaults();
    SetGlobalSlot(kSlotRenderPresetTable, presets);
  }
  void TearDown() override {
    SetGlobalSlot(kSlotRenderPresetTable, nullptr);
    DestroyObjectNow(presets);
    DepthReplacementPassTest::TearDown();
    UndefineRenderPresetTableClass();
  }
  RenderPresetTable* presets = nullptr;
};

TEST_F(DepthPassKeywordTest, ChunksDrawTheHardDirectionalMapVariantWithThePresetsModeBit) {
  const std::vector<ShaderKeywordSet> sets = {ShaderKeywordSet{}, Keywords({5}), Keywords({5, 9}), Keywords({6}),
                                              Keywords({6, 9}),   Keywords({5, 8}), Keywords({7})};
  Shader* shader = CasterShader();
  SubShader* sub = GetShaderDataOf(shader)->subShaders[0];
  ShaderPass* caster = sub->passes[static_cast<size_t>(sub->lightMode8Pass)];
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    ShaderProgram* program = MakeProgram(sets, stage);
    caster->SetProgram(stage, program);
    program->Release();
  }
  ShaderProgram* vertex = caster->GetProgram(kShaderStageVertex);
  ViewRenderData* data = MakeView(3, MakeBlock(shader));
  ShaderRenderState* global = GetGlobalShaderRenderState();
  struct Case {
    int32_t projection;
    size_t variant;
  } cases[] = {{0, 1}, {1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projection);
    presets->SetShadowProjection(c.projection);
    // What a screen-space receiver with soft shadows left in the global state.
    global->keywords.words[0] = 1u << 6 | 1u << 8 | 1u << 9;
    device->calls.clear();
    RenderDepthPassForView(data, nullptr, false, global);
    const auto applied = device->Only(kRenderDeviceOperationApplyGpuPrograms);
    ASSERT_FALSE(applied.empty());
    ASSERT_NE(vertex->variants[c.variant]->GetDeviceProgram(), nullptr);
    for (const RecordedCall& call : applied) {
      EXPECT_EQ(call.items[kShaderStageVertex], vertex->variants[c.variant]->GetDeviceProgram());
    }
    // The chunk's copy changed; the global state is the receivers' still.
    EXPECT_EQ(global->keywords.words[0] & 0x7E0u, 1u << 6 | 1u << 8 | 1u << 9);
  }
  global->keywords.words[0] = 0;
}
