// The render-node batcher on the recording device: the batch key and when runs are cut, nodes drawn
// alone, nothing before a pass applied, the static and batching switches of runs, per-draw values
// written before draws, immediate draws, the instancing switch and the draw key's packing.
#include "render/pipeline/nodes/render_node_batcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/threaded_recording_device.h"
#include "render/pipeline/instancing/instancing_support.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// What the nodes' callbacks saw, in call order.
struct Drawn {
  // True when the batch callback ran, false for the single-draw callback; a batch may still hold
  // just one record.
  bool batch;
  // Copied out of the run, so the tests can read them after the callback has returned.
  std::vector<RenderNodeDrawRecord> records;
  // The run's own flag: 1 where dynamic batching is allowed. Single draws have no run and record
  // 0.
  uint8_t flag;
  bool instanced;
  // Kept only to be compared with the pointer ApplyPass returned.
  const uint32_t* appliedPass;
  // How many sheets the device had been given when the draw happened.
  size_t sheetsBefore;
};
// The callbacks are plain functions with no user pointer, so what they see has to go through
// globals.
std::vector<Drawn> gDrawn;
RecordingRenderDevice* gDevice = nullptr;

// Records a single draw in the shape of a one-entry run, with the extra value in the submesh
// place, so the tests read both kinds alike.
void DrawOne(RenderNode*, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra) {
  gDrawn.push_back({false, {{nodeIndex, extra}}, 0, false, appliedPass,
                    gDevice->Count(kRenderDeviceOperationSetShaderValues)});
}
// Marks the draw in the device's stream: a procedural draw of nodeIndex vertices, extra instances.
void DrawMarked(RenderNode*, int32_t nodeIndex, const uint32_t*, int32_t extra) {
  // The node index travels as the vertex count, which the threaded test reads back from the call's
  // second number. Using the current device lets the same callback work while another device is
  // recording.
  GetCurrentRenderDevice()->DrawProcedural(0, nodeIndex, extra);
}
void DrawRunMarked(RenderNode* nodes, const RenderNodeRun& run, const uint32_t* appliedPass) {
  for (int32_t i = 0; i < run.count; ++i) DrawMarked(nodes, run.entries[i].node, appliedPass, run.entries[i].subMesh);
}
// Behaves like DrawOne; what matters is its different address, because the callback is part of
// what decides whether two nodes may share a run.
void DrawOther(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra) {
  DrawOne(nodes, nodeIndex, appliedPass, extra);
}
// Places no node, so world matrices seen by the device come from the batcher's single draws and
// not from runs.
void DrawRun(RenderNode*, const RenderNodeRun& run, const uint32_t* appliedPass) {
  gDrawn.push_back({true, std::vector<RenderNodeDrawRecord>(run.entries, run.entries + run.count), run.flag,
                    run.instancing != nullptr, appliedPass, gDevice->Count(kRenderDeviceOperationSetShaderValues)});
}

std::vector<int32_t> NodesOf(const Drawn& drawn) {
  std::vector<int32_t> nodes;
  for (const RenderNodeDrawRecord& record : drawn.records) nodes.push_back(record.node);
  return nodes;
}

// Read through the lookup function below, so a test changes the mode of every shader by assigning
// it.
int32_t gBatchingMode = kShaderBatchingOn;
int32_t TestBatchingMode(const Shader*) { return gBatchingMode; }

class RenderNodeBatcherTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    gDevice = &device;
    gDrawn.clear();
    gBatchingMode = kShaderBatchingOn;
    // Replaces the lookup for the whole process; TearDown has to take it out again.
    SetShaderBatchingModeLookup(&TestBatchingMode);
    queue.Construct(kMemoryTagDefault);
    ASSERT_TRUE(queue.Resize(8));
    for (size_t i = 0; i < queue.Count(); ++i) {
      RenderNode& node = queue[i];
      node = RenderNode{};
      node.block.worldMatrix.SetIdentity();
      // Element 12 holds the node's index, so the last world matrix given to the device tells
      // which node was placed last.
      node.block.worldMatrix.m[12] = static_cast<float>(i);
      // Full detail means not fading, which lets nodes join under kShaderBatchingWithoutFade as
      // well. Together with the equal flags and callbacks it makes all eight nodes joinable until
      // a test changes one.
      node.detailFade = kFullDetailFade;
      node.batchingFlags = kNodeBatchable;
      node.draw = &DrawOne;
      node.batchDraw = &DrawRun;
    }
    pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    vertex = MakeProgram({ShaderKeywordSet{}}, kShaderStageVertex);
    pass->SetProgram(kShaderStageVertex, vertex);
  }
  void TearDown() override {
    SetShaderBatchingModeLookup(nullptr);
    // The fixture holds its own references to the program and the pass, so each is released here
    // as well as by whatever else holds it.
    vertex->Release();
    pass->Release();
    queue.Clear();
    queue.Destroy();
    gDevice = nullptr;
    ShaderPipelineTest::TearDown();
  }

  // Turns the instancing capability on and makes a pass whose vertex variant has a per-instance
  // buffer with the vector _Color: its layout draws instanced.
  ShaderPass* MakeInstancedPass() {
    // Changes a process-wide capability. The caller must save the old value before this call and,
    // when done, restore it and cache the support again.
    GetGraphicsCapabilities()->supportsInstancing = 1;
    // The support is cached, so it has to be refreshed after every change of the capability.
    CacheInstancingSupport();
    ShaderVariant* variant = MakeVariant(ShaderKeywordSet{});
    const int32_t buffer = variant->parameters.AddConstantBuffer(Id("_PerInstance"), 0, kConstantBufferPerInstance);
    // _Color is the only value in the layout, which is why a node's own _Color can go per instance
    // while a texture cannot.
    EXPECT_TRUE(variant->parameters.AddValueEx(Id("_Color"), 0, 64, 0, 1, 4, buffer, 0, nullptr));
    variant->parameters.Finalize();
    ShaderProgram* instanced = new ShaderProgram(1, kShaderStageVertex);
    instanced->AddVariant(variant);
    ShaderPass* instancedPass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    instancedPass->SetProgram(kShaderStageVertex, instanced);
    // As if a variant's keywords named the instancing keywords.
    instanced->usesInstancingKeywords = 1;
    // The pass keeps the program alive from here on; the caller gets the pass and must release it.
    instanced->Release();
    return instancedPass;
  }

  RenderNodeQueue queue;
  ShaderPass* pass = nullptr;
  ShaderProgram* vertex = nullptr;
};

TEST_F(RenderNodeBatcherTest, NodesWithTheSameKeyJoinOneRunAndAnyKeyChangeCutsIt) {
  queue[3].draw = &DrawOther;          // another single-draw callback
  queue[5].batchingFlags |= 0x10;      // another batching-flags word
  queue[6].batchingFlags = 0;          // may not be batched at all
  RenderNodeBatcher batcher(nullptr, &queue, true, false);
  const uint32_t* applied = batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false);
  ASSERT_NE(applied, nullptr);
  // Submesh 10 + node makes every record's pair unique, so a swapped or lost submesh would show:
  // node 2 must arrive with 12 and node 7 with 17.
  for (int32_t node = 0; node < 8; ++node) batcher.AddNode(node, 10 + node);
  batcher.Flush();
  ASSERT_EQ(gDrawn.size(), 6u);
  // 0-2 one run (with their submeshes); 3 alone; 4 alone (the run it opened holds one record);
  // 5 alone, 6 at once because it cannot batch, then 7 on its own key.
  EXPECT_TRUE(gDrawn[0].batch);
  EXPECT_EQ(NodesOf(gDrawn[0]), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(gDrawn[0].records[2].subMesh, 12);
  // One record per node and flag 1, since the pass was applied as non-static with the batching
  // switch on.
  EXPECT_EQ(gDrawn[0].flag, 1);
  EXPECT_EQ(gDrawn[0].appliedPass, applied);
  for (size_t i = 1; i < 6; ++i) EXPECT_FALSE(gDrawn[i].batch) << i;
  EXPECT_EQ(NodesOf(gDrawn[1]), std::vector<int32_t>{3});
  EXPECT_EQ(NodesOf(gDrawn[2]), std::vector<int32_t>{4});
  EXPECT_EQ(NodesOf(gDrawn[3]), std::vector<int32_t>{5});
  EXPECT_EQ(NodesOf(gDrawn[4]), std::vector<int32_t>{6});
  EXPECT_EQ(NodesOf(gDrawn[5]), std::vector<int32_t>{7});
  EXPECT_EQ(gDrawn[5].records[0].subMesh, 17);
  // A single draw places its node first: the last world matrix set is node 7's.
  const std::vector<RecordedCall> placed = device.Only(kRenderDeviceOperationSetWorldMatrixAndType);
  // One placement for each of nodes 3 to 7, which are drawn alone; the run of 0 to 2 adds none,
  // because placing its nodes is left to the batch callback.
  ASSERT_EQ(placed.size(), 5u);
  EXPECT_EQ(device.worldMatrix.m[12], 7.0f);
  EXPECT_EQ(batcher.PendingCount(), 0u);
}

TEST_F(RenderNodeBatcherTest, NothingIsDrawnWithoutAnAppliedPass) {
  RenderNodeBatcher batcher(nullptr, &queue, true, false);
  // Added before any ApplyPass, so there is no pass to draw it with and it must not be kept for a
  // later one.
  batcher.AddNode(0, 0);
  // A pass without programs applies to nothing either.
  ShaderPass* empty = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  // A failed apply returns null, and nodes added after it are dropped in the same way.
  EXPECT_EQ(batcher.ApplyPass(&state, nullptr, nullptr, empty, 0, 0, false), nullptr);
  batcher.AddNode(1, 0);
  batcher.AddNode(99, 0);  // outside the queue
  batcher.Flush();
  empty->Release();
  EXPECT_TRUE(gDrawn.empty());
}

TEST_F(RenderNodeBatcherTest, TheShadersBatchingModeAndTheCallersSwitchesDecideHowNodesAreDrawn) {
  // Each row adds the same three nodes, so one draw means they all joined and three means none
  // did. The run flag is checked only for joined nodes.
  struct Case {
    int32_t mode;
    bool batchingSwitch;
    bool isStatic;
    float fadeOfNode1;
    size_t draws;
    uint8_t runFlag;
  };
  const Case cases[] = {
      {kShaderBatchingOn, true, false, kFullDetailFade, 1, 1},
      {kShaderBatchingOn, true, true, kFullDetailFade, 1, 0},    // static draws: no dynamic batching
      {kShaderBatchingOn, false, false, kFullDetailFade, 1, 0},  // the caller's switch off
      {kShaderBatchingOff, true, false, kFullDetailFade, 3, 0},  // every node alone
      {kShaderBatchingWithoutFade, true, false, kFullDetailFade, 1, 1},
      {kShaderBatchingWithoutFade, true, false, 0.5f, 3, 0},  // a fading node is drawn alone and cuts the run
  };
  for (const Case& c : cases) {
    gDrawn.clear();
    // Set before the batcher is built and the pass applied, so the whole case runs under one mode.
    gBatchingMode = c.mode;
    // With 0.5 under kShaderBatchingWithoutFade, node 0 is flushed when node 1 arrives, node 1 is
    // drawn alone and node 2 starts again: three single draws. Under the other modes here node 1
    // stays at full detail.
    queue[1].detailFade = c.fadeOfNode1;
    RenderNodeBatcher batcher(nullptr, &queue, c.batchingSwitch, false);
    batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, c.isStatic);
    for (int32_t node = 0; node < 3; ++node) batcher.AddNode(node, 0);
    batcher.Flush();
    ASSERT_EQ(gDrawn.size(), c.draws) << c.mode << " " << c.fadeOfNode1;
    if (c.draws == 1) {
      EXPECT_TRUE(gDrawn[0].batch);
      EXPECT_EQ(gDrawn[0].flag, c.runFlag);
    } else {
      for (const Drawn& drawn : gDrawn) EXPECT_FALSE(drawn.batch);
    }
  }
}

TEST_F(RenderNodeBatcherTest, PerDrawValuesReachTheDeviceBeforeTheNextDrawAndAreThenEmptied) {
  RenderNodeBatcher batcher(nullptr, &queue, true, false);
  batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false);
  const int32_t tint = Id("_Tint");
  const int32_t scale = Id("_Scale");
  std::vector<ShaderVector> seenTints;
  std::vector<int32_t> seenCounts;
  // Installed after ApplyPass, so only the writes caused by the nodes are seen. The sheet is read
  // during the call because the batcher empties it afterwards.
  device.inspect = [&](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationSetShaderValues) return;
    const auto* sheet = static_cast<const ShaderValueSheet*>(call.pointers[0]);
    seenCounts.push_back(sheet->Count());
    const int32_t index = sheet->Find(kSheetVector, tint);
    if (index >= 0) seenTints.push_back(sheet->GetVectorAt(index));
  };
  // Set before the first node is added, so both nodes of the run are drawn with these values.
  SetSheetVector(batcher.Properties(), tint, {1, 2, 3, 4}, 0);
  batcher.Properties().SetFloatQueued(scale, 2.0f);
  batcher.AddNode(0, 0);
  batcher.AddNode(1, 0);  // nothing pending: no second write
  batcher.Flush();
  // The callback refers to local vectors while the device belongs to the fixture and outlives
  // them, so it has to be removed before the test ends.
  device.inspect = nullptr;
  // A single entry of 2 means one write that carried both the vector and the float.
  ASSERT_EQ(seenCounts, std::vector<int32_t>{2});
  ASSERT_EQ(seenTints.size(), 1u);
  EXPECT_EQ(seenTints[0], (ShaderVector{1, 2, 3, 4}));
  ASSERT_EQ(gDrawn.size(), 1u);
  // The write came before the run's draw, although the draw itself waited for Flush.
  EXPECT_EQ(gDrawn[0].sheetsBefore, 1u);
  EXPECT_FALSE(batcher.Properties().HasValues());
}

TEST_F(RenderNodeBatcherTest, AnImmediateDrawFlushesTheBatchAndDrawsThroughTheCallbackAskedFor) {
  RenderNodeBatcher batcher(nullptr, &queue, true, false);
  batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false);
  batcher.AddNode(0, 0);
  batcher.AddNode(1, 0);
  // Set by hand to show that an immediate draw on a batcher without instancing clears the bit.
  state.keywords.words[0] |= kInstancingKeywordBit;
  // The last argument picks the callback: true sends node 4 with submesh 7 through the batch
  // callback as a run of one record, false below uses the single-draw callback. The first call
  // also draws the waiting nodes 0 and 1, which keeps the order of submission.
  batcher.DrawNodeNow(&state, nullptr, nullptr, pass, 0, 4, 7, true);
  batcher.DrawNodeNow(&state, nullptr, nullptr, pass, 0, 5, 8, false);
  EXPECT_EQ(state.keywords.words[0] & kInstancingKeywordBit, 0u);
  ASSERT_EQ(gDrawn.size(), 3u);
  EXPECT_EQ(NodesOf(gDrawn[0]), (std::vector<int32_t>{0, 1}));
  EXPECT_TRUE(gDrawn[1].batch);
  EXPECT_EQ(NodesOf(gDrawn[1]), std::vector<int32_t>{4});
  EXPECT_EQ(gDrawn[1].records[0].subMesh, 7);
  EXPECT_FALSE(gDrawn[2].batch);
  EXPECT_EQ(gDrawn[2].records[0].subMesh, 8);
  // Only the single draw is sure to place its node, so the matrix left over is that of node 5.
  EXPECT_EQ(device.worldMatrix.m[12], 5.0f);
}

TEST_F(RenderNodeBatcherTest, InstancingNeedsTheCapabilityThePassAndTheNodeFlagAndSetsTheKeyword) {
  // Read before MakeInstancedPass, which overwrites it.
  const uint8_t saved = GetGraphicsCapabilities()->supportsInstancing;
  ShaderPass* instancedPass = MakeInstancedPass();

  struct Case {
    bool instancingSwitch;
    ShaderPass* pass;
    uint32_t nodeFlags;
    bool on;
  };
  // The first row meets all conditions; each later row takes away just one, so a failure names the
  // condition that was ignored.
  const Case cases[] = {{true, instancedPass, kNodeFlagInstancing, true},
                        {false, instancedPass, kNodeFlagInstancing, false},
                        {true, pass, kNodeFlagInstancing, false},
                        {true, instancedPass, 0, false}};
  for (const Case& c : cases) {
    gDrawn.clear();
    RenderNodeBatcher batcher(nullptr, &queue, true, c.instancingSwitch);
    // Set before every case, so the rows that expect instancing off prove that ApplyPass clears
    // the bit and does not merely leave it unset.
    state.keywords.words[0] |= kInstancingKeywordBit;
    ASSERT_NE(batcher.ApplyPass(&state, nullptr, nullptr, c.pass, 0, c.nodeFlags, false), nullptr);
    EXPECT_EQ(batcher.InstancingOn(), c.on);
    EXPECT_EQ((state.keywords.words[0] & kInstancingKeywordBit) != 0, c.on);
    // The drawer is handed out only while instancing is on; callers have to expect null otherwise.
    EXPECT_EQ(batcher.Instancing() != nullptr, c.on);
    // Instanced, even one node goes to the batch callback with the drawer.
    batcher.AddNode(2, 0);
    batcher.Flush();
    ASSERT_EQ(gDrawn.size(), 1u);
    // Without instancing the same single node goes to the single-draw callback, so this tells the
    // two paths apart.
    EXPECT_EQ(gDrawn[0].batch, c.on);
    EXPECT_EQ(gDrawn[0].instanced, c.on);
  }
  instancedPass->Release();
  // Restored together with the cache, or later tests in the process would still see instancing as
  // supported.
  GetGraphicsCapabilities()->supportsInstancing = saved;
  CacheInstancingSupport();
}

TEST_F(RenderNodeBatcherTest, ANodeJoinsOnlyWithTheBatchsValuesOrValuesTheInstancesCanCarry) {
  ShaderValueSheet color, texture, gloss;
  for (ShaderValueSheet* sheet : {&color, &texture, &gloss}) sheet->Construct(kMemoryTagDefault);
  color.SetVector(Id("_Color"), {1, 0, 0, 1});
  texture.SetTextureRaw(Id("_MainTex"), 5, 2, 0);
  gloss.SetFloat(Id("_Gloss"), 0.5f);
  {
    // Without instances a node's own values are set for the whole batch: only equal ones fit.
    RenderNodeBatcher batcher(nullptr, &queue, true, false);
    ASSERT_NE(batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false), nullptr);
    // The node only points at the sheet, so the sheet must outlive every use of the node.
    queue[1].block.propertySheet = &color;
    EXPECT_TRUE(batcher.CanBatchNode(queue[0]));
    // The empty batch has no values, so a node that brings _Color does not fit while one without a
    // sheet does.
    EXPECT_FALSE(batcher.CanBatchNode(queue[1]));
    // Opens a batch with this node's values, which turns the two answers around: node 1 now
    // matches and node 0, having none, no longer does.
    batcher.AddNode(1, 0);
    EXPECT_TRUE(batcher.CanBatchNode(queue[1]));
    EXPECT_FALSE(batcher.CanBatchNode(queue[0]));
    batcher.Flush();
  }
  const uint8_t saved = GetGraphicsCapabilities()->supportsInstancing;
  ShaderPass* instancedPass = MakeInstancedPass();
  {
    // A new batcher in its own block: it is gone before the pass is released and the sheets are
    // destroyed.
    RenderNodeBatcher batcher(nullptr, &queue, true, true);
    ASSERT_NE(batcher.ApplyPass(&state, nullptr, nullptr, instancedPass, 0, kNodeFlagInstancing, false), nullptr);
    ASSERT_TRUE(batcher.InstancingOn());
    // The batch was applied with the instancing flag, so a node checked without it is refused even
    // though it has no values of its own.
    EXPECT_FALSE(batcher.CanBatchNode(queue[0], 0)) << "a node that is not drawn instanced";
    EXPECT_TRUE(batcher.CanBatchNode(queue[0], kNodeFlagInstancing));
    queue[2].block.propertySheet = &color;
    queue[3].block.propertySheet = &texture;
    queue[4].block.propertySheet = &gloss;
    EXPECT_TRUE(batcher.CanBatchNode(queue[2], kNodeFlagInstancing)) << "a vector the layout carries";
    EXPECT_FALSE(batcher.CanBatchNode(queue[3], kNodeFlagInstancing)) << "a texture cannot go per instance";
    // The order of these checks matters: CanBatchNode remembers between calls, so the same node
    // and flags give a different answer depending on what was checked just before.
    EXPECT_FALSE(batcher.CanBatchNode(queue[4], kNodeFlagInstancing)) << "the first check after values that do not fit";
    EXPECT_TRUE(batcher.CanBatchNode(queue[4], kNodeFlagInstancing)) << "the same values again, from the cache";
    EXPECT_TRUE(batcher.CanBatchNode(queue[5], kNodeFlagInstancing)) << "no values of its own";
  }
  // The sheets are locals and the queue lives until TearDown, so the pointers are cleared before
  // the storage goes away.
  for (int32_t n : {1, 2, 3, 4}) queue[n].block.propertySheet = nullptr;
  for (ShaderValueSheet* sheet : {&color, &texture, &gloss}) sheet->DestroyStorage();
  instancedPass->Release();
  GetGraphicsCapabilities()->supportsInstancing = saved;
  CacheInstancingSupport();
}

TEST_F(RenderNodeBatcherTest, TheDrawKeyPacksSubShaderMirrorAndFadeClassAndTheLightmapWord) {
  RenderNode& node = queue[0];
  // The addresses are made up and serve only as identities: building a key may copy and compare
  // them but must not follow them.
  RenderNodeMaterial materials[2] = {{reinterpret_cast<MaterialValueBlock*>(0x10), 2000},
                                     {reinterpret_cast<MaterialValueBlock*>(0x20), -1}};
  node.materials = materials;
  node.materialCount = 2;
  node.block.lightmapIndices[0] = 3;
  node.block.lightmapIndices[1] = 0xFFFF;
  const auto* shader = reinterpret_cast<const Shader*>(0x40);
  // Expected layout of the packed word: bits 0 to 14 the sub-shader index, bit 15 the mirror flag,
  // bits 16 and 17 the fade class, which is 0 for no fade, 1 for positive and 3 for negative.
  struct Case {
    int32_t subShader;
    uint32_t transformType;
    float fade;
    uint32_t packed;
  };
  const Case cases[] = {
      {5, 0, 0.0f, 5},
      {0x12345, 0, 0.0f, 0x2345},  // 15 bits of the index
      {1, 4, 0.0f, 0x8001},        // mirrored
      {1, 3, 0.0f, 1},             // other transform bits stay out
      {0, 0, 0.25f, 0x10000},
      {0, 0, -0.25f, 0x30000},
      {0, 0, -0.0f, 0},
      {0, 4, std::numeric_limits<float>::quiet_NaN(), 0x8000},
  };
  for (const Case& c : cases) {
    node.block.transformType = c.transformType;
    node.detailFade = c.fade;
    const DrawKey key = RenderNodeBatcher::MakeDrawKey(node, 1, shader, c.subShader);
    EXPECT_EQ(key.packed, c.packed) << c.subShader << " " << c.transformType << " " << c.fade;
    EXPECT_EQ(key.drawData, materials[1].renderData);
    EXPECT_EQ(key.shader, shader);
    EXPECT_EQ(key.reserved, nullptr);
    // Index 0 fills the low half and index 1 the high half: 0xFFFF << 16 | 3.
    EXPECT_EQ(key.lightmapWord, 0xFFFF0003u);
  }
  // Material index 2 equals the count, so there is no such material and the key holds null instead
  // of reading past the array.
  EXPECT_EQ(RenderNodeBatcher::MakeDrawKey(node, 2, shader, 0).drawData, nullptr);
  // The two keys differ only in their material data, which is enough to keep the draws apart.
  EXPECT_NE(RenderNodeBatcher::MakeDrawKey(node, 0, shader, 0), RenderNodeBatcher::MakeDrawKey(node, 1, shader, 0));
  // The array is local to this test while the node stays in the queue until TearDown, so the
  // pointer must not be left behind.
  node.materials = nullptr;
  node.materialCount = 0;
}

TEST_F(RenderNodeBatcherTest, ThePerDrawSignFollowsTheMirrorFlag) {
  int32_t index = -1;
  ASSERT_TRUE(FindBuiltinVectorName("_WorldTransformParams", &index));
  SetPerDrawSign(&device, true);
  // The sign sits in the fourth component of the built-in vector.
  EXPECT_EQ(device.builtins.vectors[index][3], kMirroredPerDrawSign);
  // Sets the plain sign again after the mirrored one, which shows that the value is written both
  // ways and does not stick.
  SetPerDrawSign(&device, false);
  EXPECT_EQ(device.builtins.vectors[index][3], 1.0f);
}

// The same batcher recording on the threaded device: the back-end sees the per-draw values, the
// node's placement and its draw in that order.
class ThreadedRenderNodeBatcherTest : public RenderNodeBatcherTest {
 protected:
  void SetUp() override {
    RenderNodeBatcherTest::SetUp();
    // Started after the base set-up, so the fixture's own preparation is not part of the
    // recording.
    ASSERT_TRUE(recording_.Start());
  }
  void TearDown() override {
    // Ends the recording before the base class takes its objects down, also when a failed
    // assertion left the test early. After a test that called Finish itself this is a second call.
    Finish();
    RenderNodeBatcherTest::TearDown();
  }
  void Finish() { recording_.Finish(&device); }

  ThreadedRecordingDevice recording_;
};

TEST_F(ThreadedRenderNodeBatcherTest, ValuesPlacementsAndDrawsReachTheBackEndInOrder) {
  for (size_t i = 0; i < queue.Count(); ++i) {
    // Both callbacks are swapped for ones that draw through the current device, since the order is
    // judged by what the back-end receives and not by gDrawn.
    queue[i].draw = &DrawMarked;
    queue[i].batchDraw = &DrawRunMarked;
  }
  // Cannot be batched, so adding it forces the waiting run out first and then draws it at once.
  queue[2].batchingFlags = 0;
  queue[2].block.transformType = 4;  // mirrored
  const int32_t tint = Id("_Tint");
  // What the back-end is given, seen as the worker replays it (its sheets go away afterwards): the
  // procedural draws' node indices, -1 for the per-draw values.
  std::vector<int32_t> order;
  bool inverted = false;
  // Runs while the worker replays the calls, so the locals it fills may be read only after Finish.
  recording_.backend.inspect = [&](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationDrawProcedural) order.push_back(static_cast<int32_t>(call.numbers[1]));
    if (call.operation == kRenderDeviceOperationSetShaderValues) {
      const auto* sheet = static_cast<const ShaderValueSheet*>(call.pointers[0]);
      // Only sheets with _Tint count, so other shader values sent to the device do not disturb the
      // order.
      if (sheet != nullptr && sheet->Find(kSheetVector, tint) >= 0) order.push_back(-1);
    }
    if (call.operation == kRenderDeviceOperationSetObjectInvertCulling && call.numbers[0] != 0) inverted = true;
  };
  {
    RenderNodeBatcher batcher(nullptr, &queue, true, false);
    ASSERT_NE(batcher.ApplyPass(&state, nullptr, nullptr, pass, 0, 0, false), nullptr);
    batcher.AddNode(0, 5);
    batcher.AddNode(1, 6);
    // Set while nodes 0 and 1 are still waiting. Their run is drawn before the values are written,
    // so the tint belongs to node 2 alone and -1 lands between 1 and 2.
    SetSheetVector(batcher.Properties(), tint, {0.5f, 0.5f, 0.5f, 1}, 0);
    batcher.AddNode(2, 7);  // drawn alone: the run of 0 and 1 first
    batcher.Flush();
  }
  // Waits for the replay to end; the order, the culling flag and the back-end's matrix are
  // complete only after this.
  Finish();
  recording_.backend.inspect = nullptr;
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, -1, 2}));
  EXPECT_TRUE(inverted);  // node 2 mirrors
  // Node 2 was the only one placed by a single draw, so its index is what remains in the matrix.
  EXPECT_EQ(recording_.backend.worldMatrix.m[12], 2.0f);
}

}  // namespace
