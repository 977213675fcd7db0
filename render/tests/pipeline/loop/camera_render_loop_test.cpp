// The camera render loop: the render lists, the event order of a forward render, the state flag,
// the end of a frame with its targets and context, a context left behind by a skipped end, the
// chunks of a forward list, the records of a pixel-lit object, the scissor of each additional light and
// the lightmap textures a node's two indices bind.
#include <algorithm>
#include <string>

#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/lighting/lighting_data/lightmap_shared_state.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/textures/targets/render_target.h"

namespace {
// A copy of one chunk's range, taken while the device call is running so that a test can read it
// after the render has returned. The range is half open: first 251 and end 502 cover the entries
// 251 to 501, and first equal to end is an empty chunk.
struct ChunkSeen {
  uint32_t first;
  uint32_t end;
  bool isLast;
};
}  // namespace

class CameraRenderLoopTest : public RenderLoopTest {
 protected:
  // The context of a render of camera over data, set up as Run does before building its lists.
  RenderLoopContext* Begin(CameraRenderLoop* loop, Camera* camera, ViewRenderData* data) {
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot stand
    // in a function that returns a pointer. The context handed back is the loop's own and no
    // reference is added for the caller, so a test that looks at it after EndFrame or a second
    // BeginFrame has to take its own reference first.
    EXPECT_TRUE(CameraRenderLoop::BeginFrame(camera, data, loop));
    return loop->context;
  }
  // A new camera's frame over one always-pass node, begun with hooks as the loop's hooks.
  CameraRenderLoop* BeginHookedFrame(RecordingLoopHooks& hooks, Camera** cameraOut = nullptr) {
    // The hooks are installed before the frame begins and are not put back here. They must outlive
    // the frames the caller renders with them.
    SetRenderLoopHooks(&hooks);
    Camera* camera = NewCamera();
    if (cameraOut != nullptr) *cameraOut = camera;
    ViewRenderData* data = MakeView(0, MakeBlock(MakeShader({kLightModeAlways})));
    CameraRenderLoop* loop = CameraRenderLoop::Create();
    Begin(loop, camera, data);
    return loop;
  }
  // Watches the device's draw-callback operation: the chunks and the list data it is given.
  void WatchChunks() {
    // The lambda runs inside the device call and reads the arguments by position: numbers[0] is
    // the chunk count, pointers[1] the array of chunk pointers, pointers[2] the list data and
    // pointers[3] the job that has to finish first. A change to the order of those arguments has
    // to be followed here.
    device->inspect = [this](RecordedCall& call) {
      if (call.operation != kRenderDeviceOperationRunParallelCallbacks) return;
      // The chunks are read once the records are sorted, as the device would.
      if (const auto* dependency = static_cast<const JobHandle*>(call.pointers[3])) WaitForJobKeepHandle(dependency);
      const auto count = static_cast<int32_t>(call.numbers[0]);
      auto* const* chunks = reinterpret_cast<ForwardDrawChunk* const*>(call.pointers[1]);
      std::vector<ChunkSeen> seen;
      for (int32_t i = 0; i < count; ++i) seen.push_back({chunks[i]->first, chunks[i]->end, chunks[i]->isLast});
      // One element per device call, so a test can tell how many lists were drawn from how many
      // chunks one list was cut into. The records below are overwritten by each call and show the
      // latest list.
      chunkCalls.push_back(seen);
      const auto* data = static_cast<const ForwardListData*>(call.pointers[2]);
      records.assign(data->passRecords.begin(), data->passRecords.end());
    };
  }
  std::vector<std::vector<ChunkSeen>> chunkCalls;
  std::vector<ForwardPassRecord> records;
};

// The split is inclusive on the opaque side: 2500 is still opaque and 2501 is the first
// transparent queue. Node 0 gives one entry to each list, node 1 gives three opaque entries and
// node 2 none, which makes the 4 and 1 expected below.
TEST_F(CameraRenderLoopTest, RenderListsSplitAtQueue2500MapSubmeshesAndLeaveOutShadowOnlyNodes) {
  Shader* shader = MakeShader({kLightModeAlways});
  MaterialValueBlock* block = MakeBlock(shader);
  ViewRenderData* data = MakeView(3, block);
  RenderNode* nodes = data->queue.Nodes();
  // Node 0: overrides 2500 and 2501 on two slots; node 1: two submeshes, three slots; node 2 only
  // casts shadows.
  // The view outlives the test body.
  static RenderNodeMaterial slots0[2];
  static RenderNodeMaterial slots1[3];
  // The one slot each node was made with gives its reference back: the node lets go of these only.
  nodes[0].materials[0].renderData->Release();
  nodes[1].materials[0].renderData->Release();
  slots0[0] = {block, 2500};
  slots0[1] = {block, 2501};
  // A queue of -1 means no override, so these three entries take the queue of the shader, which is
  // checked as kDefaultRenderQueue further down.
  for (RenderNodeMaterial& slot : slots1) slot = {block, -1};
  nodes[0].materials = slots0;
  nodes[0].materialCount = 2;
  nodes[1].materials = slots1;
  nodes[1].materialCount = 3;
  // The batch starts at submesh 4 and holds 2 submeshes. Slots 0 and 1 map to 4 and 5, and slot 2,
  // which is past the end, stays on the last submesh, hence 4, 5, 5.
  nodes[1].block.staticBatch = {4, 2};
  nodes[1].batchKey = 9;
  nodes[2].block.flags = WithFlagField(nodes[2].block.flags, kRenderableShadowCastingShift, 3, kShadowsOnlyCastingMode);
  // The replaced slot arrays need one reference per slot, five in all on the same block, because
  // the node gives one back for each slot when it is torn down. Fewer would free the block while
  // the view still uses it.
  for (RenderNodeMaterial& slot : slots0) slot.renderData->AddReference();
  for (RenderNodeMaterial& slot : slots1) slot.renderData->AddReference();

  CameraRenderLoop* loop = CameraRenderLoop::Create();
  RenderLoopContext* context = Begin(loop, nullptr, data);
  DynamicArray<RenderListEntry> opaque{}, transparent{};
  // The tag is set before the build allocates anything, so the storage is taken and later freed
  // under the same tag.
  opaque.tag = transparent.tag = kMemoryTagFrame;
  ASSERT_TRUE(BuildRenderLists(&opaque, &transparent, context, nullptr));
  ASSERT_EQ(opaque.size, 4u);
  ASSERT_EQ(transparent.size, 1u);
  EXPECT_EQ(opaque[0].queue, 2500);
  EXPECT_EQ(transparent[0].queue, 2501);
  EXPECT_EQ(transparent[0].nodeIndex, 0);
  EXPECT_EQ(transparent[0].materialIndex, 1);
  const uint16_t expectedSubmeshes[3] = {4, 5, 5};
  for (int i = 0; i < 3; ++i) {
    // The lists are checked as built, in node order: opaque[0] is the entry of node 0, so the
    // three of node 1 start at index 1.
    const RenderListEntry& entry = opaque[static_cast<size_t>(i) + 1];
    EXPECT_EQ(entry.nodeIndex, 1);
    EXPECT_EQ(entry.queue, kDefaultRenderQueue);
    EXPECT_EQ(entry.submeshIndex, expectedSubmeshes[i]);
    // The node's batch key fills the upper 16 bits and the submesh the lower 16, so entries with
    // the same key and submesh compare equal. For submesh 4 this is 9 * 65536 + 4 = 589828.
    EXPECT_EQ(entry.batchKey, (9u << 16) | expectedSubmeshes[i]);
    // Without a replacement shader the build leaves the sub-shader open as -1. The forward render
    // picks it later and writes it back into the entry.
    EXPECT_EQ(entry.subshaderIndex, -1);
    // Node 1 sits 2 units in front of the camera at the origin.
    EXPECT_FLOAT_EQ(entry.viewDepth, 2.0f);
    EXPECT_FLOAT_EQ(entry.sortDistance, -4.0f);
  }
  opaque.FreeStorage();
  transparent.FreeStorage();
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
}

// With a replacement, a material takes part when its shader has a sub-shader whose value for the
// tag equals that of a replacement sub-shader. Here both hold 7 under tag 3. A material without a
// match is left out altogether; it does not fall back to its own shader.
TEST_F(CameraRenderLoopTest, AReplacementShaderThatRejectsAMaterialDropsThatPair) {
  const int32_t tag = 3;
  Shader* shader = MakeShader({kLightModeAlways});
  Shader* tagged = MakeShader({kLightModeAlways});
  Shader* replacement = MakeShader({kLightModeAlways}, 3000);
  GetShaderDataOf(tagged)->subShaders[0]->tags[tag] = 7;
  GetShaderDataOf(replacement)->subShaders[0]->tags[tag] = 7;
  MaterialValueBlock* plain = MakeBlock(shader);
  MaterialValueBlock* matching = MakeBlock(tagged);
  ViewRenderData* data = MakeView(2, plain);
  // Only node 1 changes its block. The new block gains the reference the slot now holds and the
  // old one loses it, so the view's teardown releases each block as often as it was referenced.
  data->queue[1].materials[0].renderData = matching;
  matching->AddReference();
  plain->Release();

  CameraRenderLoop* loop = CameraRenderLoop::Create();
  RenderLoopContext* context = Begin(loop, nullptr, data);
  DynamicArray<RenderListEntry> opaque{}, transparent{};
  opaque.tag = transparent.tag = kMemoryTagFrame;
  const ShaderReplacement with{replacement, tag};
  ASSERT_TRUE(BuildRenderLists(&opaque, &transparent, context, &with));
  // Node 0 is dropped, and node 1 is sorted by the replacement's queue of 3000 instead of its own
  // default queue. It therefore moves to the transparent list and the opaque one stays empty.
  EXPECT_EQ(opaque.size, 0u);
  ASSERT_EQ(transparent.size, 1u);  // the replacement's sub-shader queue
  EXPECT_EQ(transparent[0].nodeIndex, 1);
  EXPECT_EQ(transparent[0].shader, replacement);
  EXPECT_EQ(transparent[0].subshaderIndex, 0);
  opaque.FreeStorage();
  transparent.FreeStorage();
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
}

TEST_F(CameraRenderLoopTest, AForwardRenderFiresItsEventsInOrderRestoresTheStateFlagAndEndsTheFrame) {
  // Path 0 draws vertex-lit sub-shaders only.
  Shader* opaqueShader = MakeShader({kLightModeAlways}, kDefaultRenderQueue, true);
  Shader* alphaShader = MakeShader({kLightModeAlways}, 3000, true);
  Shader* pixelLitOnly = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(4, MakeBlock(opaqueShader));
  // Slots are redirected by releasing the old block, storing the new one and adding a reference
  // for the slot. Node 2 becomes transparent through queue 3000 and node 3 gets a shader that path
  // 0 cannot draw.
  data->queue[2].materials[0].renderData->Release();
  data->queue[2].materials[0].renderData = MakeBlock(alphaShader);
  data->queue[2].materials[0].renderData->AddReference();
  data->queue[3].materials[0].renderData->Release();
  data->queue[3].materials[0].renderData = MakeBlock(pixelLitOnly);
  data->queue[3].materials[0].renderData->AddReference();
  Camera* camera = NewCamera();
  camera->SetClearFlags(kClearModeSky);
  CullingOutput output;
  output.Construct();
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  RenderLoopContext* context = Begin(loop, camera, data);

  device->SetUserStateFlag(true);
  CameraRenderLoop::Run(loop, 0, &output, nullptr, false);
  // Other tests here show 10 and 11 around the opaque list and 12 and 13 around the opaque image
  // effect stage. That stage therefore has to come after 14 and 15 and before 16 and 17, although
  // its numbers are lower.
  EXPECT_EQ(hooks.events, (std::vector<int32_t>{10, 11, 14, 15, 12, 13, 16, 17}));
  EXPECT_TRUE(device->GetUserStateFlag());
  // The lists do not depend on the render path: node 3 is counted here with nodes 0 and 1, and is
  // skipped when the passes are chosen, as the drawn nodes show.
  EXPECT_EQ(context->opaqueList.size, 3u);
  EXPECT_EQ(context->transparentList.size, 1u);
  // Every entry with a vertex-lit sub-shader was drawn once; the pixel-lit-only one was not.
  std::vector<int32_t> nodes;
  for (const DrawnNode& node : drawn()) nodes.push_back(node.node);
  // Sorted because the check is about which nodes were drawn and how often, not about their order.
  // A node drawn twice would still show up as an extra element.
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, (std::vector<int32_t>{0, 1, 2}));

  // The end of the frame: each built-in target back to the pool once, the context let go.
  RenderTargetPool& pool = GetRenderTargetPool();
  RenderTarget* depth = pool.Acquire(64, 64, 2, 0, 0, 0, nullptr, 1);
  RenderTarget* motion = pool.Acquire(32, 32, 0, 0, 0, 0, nullptr, 1);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(motion, nullptr);
  // Once stored in a slot the target belongs to the frame: EndFrame returns it to the pool, so the
  // test must not release depth or motion itself.
  loop->SetBuiltinTarget(5, depth);
  loop->SetBuiltinTarget(15, motion);
  ASSERT_EQ(pool.GetInUseCount(), 2u);
  context->AddReference();  // the test's, to see the loop's own go
  EXPECT_EQ(context->GetReferenceCount(), 2);
  // Read just before EndFrame, since the count depends on what the render still holds. It has to
  // fall by one at EndFrame even though the test's own reference keeps the context alive.
  const int32_t viewReferences = data->referenceCount.load();
  CameraRenderLoop::EndFrame(loop);
  EXPECT_EQ(loop->context, nullptr);
  EXPECT_EQ(context->GetReferenceCount(), 1);
  EXPECT_EQ(data->referenceCount.load(), viewReferences - 1);
  EXPECT_EQ(pool.GetInUseCount(), 0u);
  EXPECT_EQ(pool.GetFreeCount(), 2u);
  for (int32_t slot = 0; slot < kBuiltinTargetCount; ++slot) {
    // The active slot is left out, as the test makes no claim about what it holds after the frame.
    // All other slots, 5 and 15 among them, must be empty.
    if (slot != kBuiltinTargetActive) {
      EXPECT_EQ(loop->GetBuiltinTarget(slot), nullptr);
    }
  }
  context->Release(kMemoryTagFrame);  // the last reference: destroyed and freed with the frame tag
  CameraRenderLoop::Destroy(loop);
  output.Destroy();
}

TEST_F(CameraRenderLoopTest, ABeginFrameAfterASkippedEndFrameReleasesTheContextLeftBehind) {
  ViewRenderData* data = MakeView(1, MakeBlock(MakeShader({kLightModeAlways})));
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  RenderLoopContext* first = Begin(loop, nullptr, data);
  // This reference keeps the first context alive through the second BeginFrame. Without it the
  // memory could be freed and used again for the second context, and both the comparison of the
  // two pointers and the count read from first would mean nothing.
  first->AddReference();
  EXPECT_EQ(data->referenceCount.load(), 2);
  RenderLoopContext* second = Begin(loop, nullptr, data);
  EXPECT_NE(second, first);
  EXPECT_EQ(first->GetReferenceCount(), 1);  // the loop's reference went
  first->Release(kMemoryTagFrame);
  EXPECT_EQ(data->referenceCount.load(), 2);  // the first context's view reference went with it
  CameraRenderLoop::EndFrame(loop);
  EXPECT_EQ(data->referenceCount.load(), 1);
  CameraRenderLoop::Destroy(loop);
}

// The size is the count divided by the workers, plus one, but at least 128. So 1000 over 4 gives
// 250 + 1 = 251, 100 over 4 gives 26 and is raised to 128, and an empty list also gets 128.
TEST_F(CameraRenderLoopTest, ChunkSizesFollowTheWorkersAndAnEmptyListRunsItsCallbackNodes) {
  EXPECT_EQ(ComputeForwardChunkSize(1000, 4), 251u);
  EXPECT_EQ(ComputeForwardChunkSize(100, 4), 128u);
  EXPECT_EQ(ComputeForwardChunkSize(0, 4), 128u);
  // A global switch shared with the other tests, so it is set back to 0 at the end. The expected
  // sizes hold for four workers, which is why the worker count is asserted before anything is
  // rendered.
  GetGlobalShaderRenderState()->graphicsJobs = 1;
  ASSERT_EQ(GetJobWorkerCount(), 4);
  WatchChunks();
  Camera* camera = NewCamera();
  CullingOutput output;
  output.Construct();
  Shader* shader = MakeShader({kLightModeAlways});
  for (const auto& [count, chunkSize] : {std::pair{1000, 251u}, std::pair{100, 128u}}) {
    SCOPED_TRACE(count);
    ViewRenderData* data = MakeView(count, MakeBlock(shader));
    CameraRenderLoop* loop = CameraRenderLoop::Create();
    RenderLoopContext* context = Begin(loop, camera, data);
    // The lists are built straight into the context and the opaque one is drawn on its own, so
    // chunkCalls holds the chunks of a single list.
    ASSERT_TRUE(BuildRenderLists(&context->opaqueList, &context->transparentList, context, nullptr));
    chunkCalls.clear();
    drawn().clear();
    RenderListForward(context, &context->opaqueList, &output, true, false, false, 0);
    ASSERT_EQ(chunkCalls.size(), 1u);
    const std::vector<ChunkSeen>& chunks = chunkCalls[0];
    // The division rounds up. For 1000 entries the chunks are 0 to 251, 251 to 502, 502 to 753 and
    // a shorter last one from 753 to 1000; for 100 entries there is one chunk that ends at 100 and
    // not at 128.
    ASSERT_EQ(chunks.size(), (static_cast<uint32_t>(count) + chunkSize - 1) / chunkSize);
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].first, i * chunkSize);
      EXPECT_EQ(chunks[i].end, std::min<uint32_t>((i + 1) * chunkSize, static_cast<uint32_t>(count)));
      EXPECT_EQ(chunks[i].isLast, i + 1 == chunks.size());
    }
    EXPECT_EQ(drawn().size(), static_cast<size_t>(count));
    CameraRenderLoop::EndFrame(loop);
    CameraRenderLoop::Destroy(loop);
  }

  // No entries: one empty last chunk, whose callback nodes of the opaque range still run, and both
  // events of the list.
  static std::vector<int32_t> ran;
  ran.clear();
  RenderCallbackNodeData inRange{kCallbackNodeKind, 2000, [](RenderNodeQueue*, int32_t index, ShaderRenderState*) {
                                   ran.push_back(index);
                                 }};
  // Adding 100 tells the two callbacks apart in the shared list. This one is callback node 1 in
  // queue 2600, past the opaque range, so it logs 101 and must be absent until the transparent
  // list is drawn.
  RenderCallbackNodeData beyond{kCallbackNodeKind, 2600, [](RenderNodeQueue*, int32_t index, ShaderRenderState*) {
                                  ran.push_back(100 + index);
                                }};
  ViewRenderData* data = MakeView(0, MakeBlock(shader), {&inRange, &beyond});
  CameraRenderLoop* loop = CameraRenderLoop::Create();
  RenderLoopContext* context = Begin(loop, camera, data);
  chunkCalls.clear();
  hooks.events.clear();
  RenderListForward(context, &context->opaqueList, &output, true, false, false, 0);
  ASSERT_EQ(chunkCalls.size(), 1u);
  ASSERT_EQ(chunkCalls[0].size(), 1u);
  EXPECT_EQ(chunkCalls[0][0].first, 0u);
  EXPECT_EQ(chunkCalls[0][0].end, 0u);
  EXPECT_TRUE(chunkCalls[0][0].isLast);
  EXPECT_EQ(ran, std::vector<int32_t>{0});
  EXPECT_EQ(hooks.events, (std::vector<int32_t>{10, 11}));
  // The transparent list runs the other one.
  RenderListForward(context, &context->transparentList, &output, false, false, false, 0);
  // The list was not cleared in between, so this also shows that the callback of queue 2000 did
  // not run a second time.
  EXPECT_EQ(ran, (std::vector<int32_t>{0, 101}));
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
  output.Destroy();
  GetGlobalShaderRenderState()->graphicsJobs = 0;
}

TEST_F(CameraRenderLoopTest, CallbackNodesRunBeforeTheFirstRecordOfTheirQueueInWhicheverChunkReachesIt) {
  GetGlobalShaderRenderState()->graphicsJobs = 1;
  Shader* early = MakeShader({kLightModeAlways}, 1000);
  Shader* late = MakeShader({kLightModeAlways}, 2400);
  static std::vector<int32_t> order;
  order.clear();
  RenderCallbackNodeData callback{kCallbackNodeKind, 2000, [](RenderNodeQueue*, int32_t index, ShaderRenderState*) {
                                    // The callback logs its index negated to stand out from the
                                    // draws, which log 0 to 1199. Callback nodes are numbered
                                    // after the render nodes, so with 1200 of those this one logs
                                    // -1200.
                                    order.push_back(-index);
                                  }};
  // 600 entries of queue 1000, then 600 of queue 2400: four chunks of 301 (4 workers), the callback
  // node between the two queues, in the second chunk.
  ViewRenderData* data = MakeView(1200, MakeBlock(early), {&callback});
  MaterialValueBlock* lateBlock = MakeBlock(late);
  for (int32_t i = 600; i < 1200; ++i) {
    data->queue[i].materials[0].renderData->Release();
    data->queue[i].materials[0].renderData = lateBlock;
    lateBlock->AddReference();
  }
  device->inspect = [](RecordedCall&) {};
  drawn().clear();
  // The first lambda runs once the view is set up and before the draws, which is the moment to
  // replace the draw functions of the nodes.
  RenderOpaqueForward(data, [data](RenderLoopContext&) {
    // The draws and the callback record into one list, in the order the chunks replay.
    static std::vector<int32_t>* draws = &order;
    for (int32_t i = 0; i < 1200; ++i) {
      data->queue[i].draw = [](RenderNode*, int32_t node, const uint32_t*, int32_t) { draws->push_back(node); };
      // Neighbouring entries can be drawn together as one run. Logging each entry of the run keeps
      // the total at 1200 however the draws are grouped.
      data->queue[i].batchDraw = [](RenderNode*, const RenderNodeRun& run, const uint32_t*) {
        for (int32_t k = 0; k < run.count; ++k) draws->push_back(run.entries[k].node);
      };
    }
  });
  GetGlobalShaderRenderState()->graphicsJobs = 0;
  // 1200 draws and one callback. The second chunk covers entries 301 to 601 and reaches queue 2400
  // at entry 600; chunks three and four start beyond the callback's queue and must not run it
  // again.
  ASSERT_EQ(order.size(), 1201u);
  const auto at = std::find(order.begin(), order.end(), -1200);
  ASSERT_NE(at, order.end());
  // Only the side of the callback is checked, not the order within a queue: nodes below 600 have
  // queue 1000 and must all come before it, the others after it.
  for (auto it = order.begin(); it != at; ++it) EXPECT_LT(*it, 600);
  for (auto it = at + 1; it != order.end(); ++it) EXPECT_GE(*it, 600);
}

TEST_F(CameraRenderLoopTest, APixelLitObjectWithoutAdditionalLightsGetsItsAlwaysAndBasePassesOnly) {
  WatchChunks();
  // The position in this list is the pass index: the always pass is 1 and the forward base pass is
  // 2. The other modes are there to be skipped, including the additional-light pass at 3, which
  // has no light to draw for.
  Shader* shader = MakeShader({kLightModeVertex, kLightModeAlways, kLightModeForwardBase, kLightModeForwardAdd,
                               kLightModeVertexLightmap, kLightModeForwardBase + 2});
  ViewRenderData* data = MakeView(2, MakeBlock(shader));
  // Starts at -2, which is neither the unset value -1 nor the expected 0, so the check fails if
  // the second lambda never runs.
  int32_t chosenSubShader = -2;
  RenderOpaqueForward(
      data, [](RenderLoopContext&) {},
      [&](RenderLoopContext& context) { chosenSubShader = context.opaqueList[0].subshaderIndex; });
  ASSERT_EQ(records.size(), 4u);
  for (const ForwardPassRecord& record : records) {
    // The low 8 bits of the flags hold the pass index and the next 8 the light mode. The base
    // pass, mode 4 at index 2, has 4 * 256 + 2 = 1026 in these 16 bits. Two nodes with two passes
    // each make the four records, and the first-pass bit sits on the always pass alone.
    const uint32_t lightMode = (record.flags >> 8) & 0xFFu;
    const uint32_t passIndex = record.flags & 0xFFu;
    EXPECT_TRUE((lightMode == 0 && passIndex == 1) || (lightMode == 4 && passIndex == 2)) << record.flags;
    EXPECT_NE(record.flags & kPassRecordMultiPass, 0u);
    EXPECT_EQ((record.flags & kPassRecordFirstPass) != 0, passIndex == 1);
  }
  // The sub-shader chosen stays in the caller's list.
  EXPECT_EQ(chosenSubShader, 0);
}

namespace {
// Lights whose passes the hooks give a scissor of 10 x (index + 1) pixels on each side; the index in
// directional is the one light that takes none. Draws and the device's scissor calls go into one log.
class ScissorLightHooks : public RecordingLoopHooks {
 public:
  bool SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange&, const RenderNode&,
                          const ObjectLightTemplate& lightTemplate) override {
    // An offset and not a pointer, because appending to the byte array can move its storage. The
    // set is looked up again from the offset after the array has grown.
    const size_t offset = lightSets.size;
    if (!AppendAmbientOnlyLightSet(lightSets, lightTemplate)) return false;
    const size_t bytes = sizeof(const VisibleLight*) * static_cast<size_t>(lightCount);
    if (!lightSets.ReserveElements(lightSets.size + bytes)) return false;
    for (int32_t i = 0; i < lightCount; ++i) {
      // The lights are made-up addresses that are compared but not read through: light 0 is 64 and
      // light 1 is 128. The + 1 keeps light 0 from being null.
      const auto* light = reinterpret_cast<const VisibleLight*>(static_cast<uintptr_t>(i + 1) * 64);
      std::memcpy(lightSets.data + lightSets.size + sizeof light * static_cast<size_t>(i), &light, sizeof light);
    }
    // The size moves on once the pointers are written. They have to follow directly behind the
    // set, where Lights() finds them, and the count stored next must match how many were appended.
    lightSets.size += bytes;
    reinterpret_cast<ObjectLightSet*>(lightSets.data + offset)->additionalLightCount = lightCount;
    return true;
  }
  bool SetAdditionalLightScissor(const ObjectLightSet& lights, int32_t lightIndex, const FloatRect&) override {
    if (lights.Lights()[lightIndex] != reinterpret_cast<const VisibleLight*>(static_cast<uintptr_t>(lightIndex + 1) * 64)) {
      ADD_FAILURE() << "light " << lightIndex << " is not the set's";
    }
    // Returning false without touching the device tells the caller that this light sets no
    // scissor, so its pass is drawn with the one already in place and there is nothing to restore
    // after it.
    if (lightIndex == directional) return false;
    const int32_t side = 10 * (lightIndex + 1);
    GetCurrentRenderDevice()->SetScissorRect(RectInt{side, side, side, side});
    return true;
  }
  int32_t lightCount = 0;
  int32_t directional = -1;
};
}  // namespace

TEST_F(CameraRenderLoopTest, EachAdditionalLightPassDrawsInsideItsScissorAndTheSavedScissorComesBack) {
  ScissorLightHooks scissorHooks;
  SetRenderLoopHooks(&scissorHooks);
  // A static pointer to a local vector: the draw function cannot capture, and the pointer is set
  // anew whenever the test runs. Draws may come from several threads, so entries are added under
  // the drawn lock.
  static std::vector<std::string>* log = nullptr;
  std::vector<std::string> entries;
  log = &entries;
  const auto note = [](const std::string& entry) {
    std::lock_guard<std::mutex> hold(drawnLock());
    log->push_back(entry);
  };
  device->inspect = [this, note](RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationSetScissorRect) {
      // The rectangle just set is the last one in the device's list. Logging x and width is
      // enough, because the hooks use the same number for all four members.
      const RectInt& r = device->viewports.back();
      note("scissor " + std::to_string(r.x) + "," + std::to_string(r.width));
    } else if (call.operation == kRenderDeviceOperationDisableScissor) {
      note("off");
    }
  };
  const struct {
    const char* name;
    int32_t lights;
    int32_t directional;
    bool scissorWasOn;
    std::vector<std::string> expected;
  } kCases[] = {
      {"two point lights", 2, -1, false,
       {"draw", "scissor 10,10", "draw", "off", "scissor 20,20", "draw", "off", "off"}},
      {"a directional light between them keeps the saved scissor", 3, 1, false,
       {"draw", "scissor 10,10", "draw", "off", "draw", "scissor 30,30", "draw", "off", "off"}},
      {"the saved rectangle comes back when scissoring was on", 1, -1, true,
       {"draw", "scissor 10,10", "draw", "scissor saved", "scissor saved"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scissorHooks.lightCount = c.lights;
    scissorHooks.directional = c.directional;
    if (c.scissorWasOn) {
      device->SetAnswer(kRenderDeviceOperationIsScissorEnabled, 1);
    } else {
      // The cases share one device, so an earlier answer has to be taken back; otherwise
      // scissoring would still count as on.
      device->ClearAnswer(kRenderDeviceOperationIsScissorEnabled);
    }
    Shader* shader = MakeShader({kLightModeForwardBase, kLightModeForwardAdd});
    ViewRenderData* data = MakeView(1, MakeBlock(shader));
    data->queue[0].draw = [](RenderNode*, int32_t, const uint32_t*, int32_t) {
      std::lock_guard<std::mutex> hold(drawnLock());
      log->push_back("draw");
    };
    // Clearing here, after the setup and before the draws, keeps device calls made while the frame
    // is prepared out of the log.
    RenderOpaqueForward(data, [&](RenderLoopContext&) { entries.clear(); });
    std::vector<std::string> seen = entries;
    if (c.scissorWasOn) {
      // The saved rectangle is whatever the device answered before the draws: every restore sets it.
      std::vector<std::string> restores;
      for (std::string& entry : seen) {
        // The saved rectangle is not known in advance, so anything that is not the light's own
        // 10,10 counts as a restore and is renamed to match the table. This works because the case
        // has a single light; a second one would be taken for a restore. The values collected are
        // then compared with one another.
        if (entry.rfind("scissor ", 0) != 0 || entry == "scissor 10,10") continue;
        restores.push_back(entry);
        entry = "scissor saved";
      }
      for (const std::string& restore : restores) EXPECT_EQ(restore, restores.front());
    }
    EXPECT_EQ(seen, c.expected);
  }
  // The observer and the draw function log into a vector that ends with this test, and the hooks
  // are a local as well. Both are taken off the shared fixture before they go.
  device->inspect = nullptr;
  SetRenderLoopHooks(&hooks);
}

namespace {
// The additional lights of ScissorLightHooks, of which those in casters cast shadows; each caster gets
// a shadow record when an object receives, with a texture unless it is the one in textureless. A
// mainLight index makes that light the objects' main light. The shadows each pass binds go into the log.
class ShadowLightHooks : public ScissorLightHooks {
 public:
  // Undoes the made-up addresses: 64 gives 0 and 576 gives 8. A null light would give -1.
  static int32_t IndexOf(const VisibleLight* light) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(light) / 64) - 1;
  }
  bool SelectObjectLights(DynamicArray<uint8_t>& lightSets, const NodeLightRange& range, const RenderNode& node,
                          const ObjectLightTemplate& lightTemplate) override {
    const size_t offset = lightSets.size;
    if (!ScissorLightHooks::SelectObjectLights(lightSets, range, node, lightTemplate)) return false;
    if (mainLight >= 0) {
      // The main light is set after the base class has filled the set, looked up through the
      // offset because the array may have moved. Index 8 becomes address 576, which is not one of
      // the additional lights 0 to 2.
      reinterpret_cast<ObjectLightSet*>(lightSets.data + offset)->mainLight =
          reinterpret_cast<const VisibleLight*>(static_cast<uintptr_t>(mainLight + 1) * 64);
    }
    return true;
  }
  bool AreShadowsEnabled() override { return true; }
  bool LightCastsShadows(const VisibleLight* light) override {
    return std::find(casters.begin(), casters.end(), IndexOf(light)) != casters.end();
  }
  void AddObjectShadowReceivers(ForwardListData& data, const ObjectLightSet& lights, const AABB&) override {
    // The main light's own record sits among the others, as when it is not the list's main shadow light.
    if (lights.mainLight != nullptr && LightCastsShadows(lights.mainLight)) {
      ForwardShadowLight record{};
      record.light = lights.mainLight;
      // Any pointer that is not null serves as a shadow map here, as only its presence matters.
      // The address of the list data is at hand and valid.
      record.shadowMap = reinterpret_cast<RenderTarget*>(&data);
      data.additionalShadowLights.PushBack(record);
    }
    for (int32_t i = 0; i < lights.additionalLightCount; ++i) {
      if (!LightCastsShadows(lights.Lights()[i])) continue;
      ForwardShadowLight record{};
      record.light = lights.Lights()[i];
      // Never read: the hooks below only name the record's light.
      if (i != textureless) record.shadowMap = reinterpret_cast<RenderTarget*>(&data);
      data.additionalShadowLights.PushBack(record);
    }
  }
  void PrepareForwardShadows(ForwardListData& data, ForwardShadowLight*, bool, uint32_t, ShaderRenderState*) override {
    // The flag is set only when at least one record was added, so a list in which no object
    // receives shadows is left unprepared.
    if (data.additionalShadowLights.size != 0) data.drawFlags |= kForwardShadowsPrepared;
  }
  void ApplyAdditionalLightShadow(const ForwardListData&, const ForwardShadowLight& light, ShaderRenderState&) override {
    log->push_back("shadow " + std::to_string(IndexOf(light.light)));
  }
  void ApplyForwardShadow(const ForwardShadowLight* light, ShaderRenderState&) override {
    // A null light stands for taking the bound shadow off. No expected log contains "main shadow",
    // so a call that binds the list's main shadow would fail the case.
    log->push_back(light == nullptr ? "clear" : "main shadow");
  }
  std::vector<int32_t> casters;
  int32_t textureless = -1;
  int32_t mainLight = -1;
  std::vector<std::string>* log = nullptr;
};
}  // namespace

TEST_F(CameraRenderLoopTest, AReceiverBindsEachAdditionalShadowLightsMapForItsPassAndClearsItForTheOthers) {
  ShadowLightHooks shadowHooks;
  SetRenderLoopHooks(&shadowHooks);
  static std::vector<std::string>* log = nullptr;
  std::vector<std::string> entries;
  log = &entries;
  shadowHooks.log = &entries;
  shadowHooks.lightCount = 3;
  shadowHooks.directional = 1;
  const struct {
    const char* name;
    std::vector<int32_t> casters;
    int32_t textureless;
    int32_t mainLight;
    bool receives;
    std::vector<std::string> expected;
  } kCases[] = {
      {"the first and last lights cast", {0, 2}, -1, -1, true,
       {"draw", "shadow 0", "draw", "clear", "draw", "shadow 2", "draw", "clear"}},
      {"a caster whose map was not drawn binds none", {0, 2}, 0, -1, true,
       {"draw", "draw", "draw", "shadow 2", "draw", "clear"}},
      {"an object that receives no shadows binds none", {0, 1, 2}, -1, -1, false,
       {"draw", "draw", "draw", "draw"}},
      {"the base pass takes its main light's own record", {8}, -1, 8, true,
       {"shadow 8", "draw", "clear", "draw", "draw", "draw"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    shadowHooks.casters = c.casters;
    shadowHooks.textureless = c.textureless;
    shadowHooks.mainLight = c.mainLight;
    Shader* shader = MakeShader({kLightModeForwardBase, kLightModeForwardAdd});
    ViewRenderData* data = MakeView(1, MakeBlock(shader));
    // Set on the object and not on the lights: the third case has three casters and still binds
    // nothing because this bit is missing.
    if (c.receives) data->queue[0].block.flags |= kRenderableReceivesShadows;
    data->queue[0].draw = [](RenderNode*, int32_t, const uint32_t*, int32_t) { log->push_back("draw"); };
    RenderOpaqueForward(data, [&](RenderLoopContext& context) {
      // The object lies inside the shadow sphere.
      context.view.shadowSphere = {{0.0f, 0.0f, -1.0f}, 10.0f, 100.0f, 1};
      entries.clear();
    });
    EXPECT_EQ(entries, c.expected);
  }
  SetRenderLoopHooks(&hooks);
}

namespace {
// The camera code's side of image effects: fixed stage counts and source, and what it saw while a
// stage ran.
class EffectHooks : public RecordingLoopHooks {
 public:
  ImageEffectStages GetImageEffectStages(CameraRenderLoop&) override { return stages; }
  RenderTarget* GetImageEffectSource(CameraRenderLoop&, bool opaqueStage) override {
    sourceAsked.push_back(opaqueStage);
    return source;
  }
  bool RunImageEffects(CameraRenderLoop&, RenderTarget*, bool) override {
    // The pool setting is noted while the effects run, since the loop puts the old one back
    // afterwards and a later look would miss the change.
    stereoWhileRunning.push_back(GetRenderTargetPool().GetStereoSetting());
    return effectRuns;
  }
  RenderTarget* SelectTargetAfterOpaqueStage(CameraRenderLoop&, RenderTarget*) override { return selected; }
  void FireCameraEvent(Camera& camera, int32_t event, RenderNodeQueue* nodes) override {
    // The base class records the event number; this override adds whether a node queue came with
    // it. The two lists match one to one only until a test clears one of them.
    RecordingLoopHooks::FireCameraEvent(camera, event, nodes);
    eventsHadQueue.push_back(nodes != nullptr);
  }

  ImageEffectStages stages{0, 0, false};
  RenderTarget* source = nullptr;
  RenderTarget* selected = nullptr;
  bool effectRuns = false;
  std::vector<bool> sourceAsked;
  std::vector<int32_t> stereoWhileRunning;
  std::vector<bool> eventsHadQueue;
};
}  // namespace

TEST_F(CameraRenderLoopTest, ImageEffectStagesFollowAStereoDeviceInThePoolAndRestoreItsSetting) {
  EffectHooks effects;
  CameraRenderLoop* loop = BeginHookedFrame(effects);
  GetRenderTargetPool().SetStereoSetting(5);
  // The pairs are the device's stereo mode and the pool setting expected during the stage: mode 0
  // keeps the caller's 5, mode 1 selects both eyes and mode 2 switches to 0. Starting from 5 tells
  // a setting left alone from one set to 0. The hook runs once per stage even though the stage
  // counts are 0.
  for (const auto& [mode, during] : {std::pair{0, 5}, std::pair{1, kPoolStereoBothEyes}, std::pair{2, 0}}) {
    device->stereoMode = mode;
    effects.stereoWhileRunning.clear();
    CameraRenderLoop::RenderImageEffects(loop, nullptr, false);
    EXPECT_EQ(effects.stereoWhileRunning, std::vector<int32_t>{during}) << "device stereo mode " << mode;
    EXPECT_EQ(GetRenderTargetPool().GetStereoSetting(), 5);
  }
  device->stereoMode = 0;
  GetRenderTargetPool().SetStereoSetting(0);
  // Each stage between its own events, with a queue for their command buffers.
  effects.events.clear();
  CameraRenderLoop::RenderImageEffects(loop, nullptr, true);
  CameraRenderLoop::RenderImageEffects(loop, nullptr, false);
  EXPECT_EQ(effects.events, (std::vector<int32_t>{12, 13, 18, 19}));
  // This list is not cleared with the events, so the check also covers the events of the three
  // stereo rounds above.
  EXPECT_EQ(std::count(effects.eventsHadQueue.begin(), effects.eventsHadQueue.end(), false), 0);
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
}

TEST_F(CameraRenderLoopTest, AStageWithEffectsCopiesTheCameraRectangleIntoItsSourceWithinTheSourceSize) {
  EffectHooks effects;
  CameraRenderLoop* loop = BeginHookedFrame(effects);
  RenderTarget* source = GetRenderTargetPool().Acquire(64, 32, kDepthBufferNone, kRenderTargetFormatDefault, 0, 0,
                                                       nullptr, 1);
  ASSERT_NE(source, nullptr);
  effects.source = source;
  struct Case {
    ImageEffectStages stages;
    bool opaqueStage;
    bool copies;
  };
  const Case cases[] = {
      {{1, 0, true}, true, true},   {{0, 1, true}, false, true},  {{0, 0, true}, true, false},
      {{1, 0, false}, true, false}, {{1, 0, true}, false, false}, {{0, 2, true}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stages.opaqueCount << " " << c.stages.finalCount << " "
                                    << c.stages.mayRun << " " << c.opaqueStage);
    effects.stages = c.stages;
    effects.sourceAsked.clear();
    // The source is shared by all cases, and a copy leaves its vertical texel size negative.
    // Making it positive again keeps one case from passing on the sign left by another.
    source->texelSizeY = std::fabs(source->texelSizeY);
    device->calls.clear();
    CameraRenderLoop::RenderImageEffects(loop, nullptr, c.opaqueStage);
    std::vector<std::vector<double>> grabs;
    for (const RecordedCall& call : device->calls) {
      if (call.operation == kRenderDeviceOperationGrabIntoRenderSurface) grabs.push_back(call.numbers);
    }
    // When nothing is copied, the hooks are not even asked for a source.
    EXPECT_EQ(effects.sourceAsked.size(), c.copies ? 1u : 0u);
    // The camera's target goes on without a clear before its picture is copied.
    EXPECT_EQ(device->Count(kRenderDeviceOperationMarkRenderSurfaceRestoreExpected), c.copies ? 1u : 0u);
    if (c.copies) {
      // The 800 x 600 camera rectangle, cut to the 64 x 32 source; read bottom-up afterwards.
      EXPECT_EQ(grabs, (std::vector<std::vector<double>>{{0, 0, 64, 32}}));
      EXPECT_LT(source->texelSizeY, 0.0f);
    } else {
      EXPECT_TRUE(grabs.empty());
      EXPECT_GT(source->texelSizeY, 0.0f);
    }
  }
  GetRenderTargetPool().Release(source);
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
}

TEST_F(CameraRenderLoopTest, AnOpaqueStageThatRanNoEffectLeavesTheCameraOnTheTargetTheCameraCodeSelects) {
  EffectHooks effects;
  Camera* camera = nullptr;
  CameraRenderLoop* loop = BeginHookedFrame(effects, &camera);
  RenderTarget* chosen = GetRenderTargetPool().Acquire(16, 16, kDepthBufferNone, kRenderTargetFormatDefault, 0, 0,
                                                       nullptr, 1);
  ASSERT_NE(chosen, nullptr);
  effects.selected = chosen;
  camera->activeRenderTarget = nullptr;
  effects.effectRuns = true;
  // The order isolates the two conditions: first an opaque stage whose effect ran, then a final
  // stage without one, and both leave the camera alone. Only the opaque stage in which no effect
  // ran switches to the selected target.
  CameraRenderLoop::RenderImageEffects(loop, nullptr, true);
  EXPECT_EQ(camera->activeRenderTarget, nullptr);
  effects.effectRuns = false;
  CameraRenderLoop::RenderImageEffects(loop, nullptr, false);  // the final stage selects nothing
  EXPECT_EQ(camera->activeRenderTarget, nullptr);
  CameraRenderLoop::RenderImageEffects(loop, nullptr, true);
  EXPECT_EQ(camera->activeRenderTarget, chosen);
  // Taken off the camera before the target goes back to the pool, so the camera does not keep
  // pointing at a target it no longer has a claim on.
  camera->activeRenderTarget = nullptr;
  GetRenderTargetPool().Release(chosen);
  CameraRenderLoop::EndFrame(loop);
  CameraRenderLoop::Destroy(loop);
}

namespace {
// The scene's lightmaps as a holder would share them: one baked pair and two realtime triples.
class LightmapStateHooks : public RecordingLoopHooks {
 public:
  LightmapSharedState* AcquireLightmapState() override {
    if (state == nullptr) return nullptr;
    // The caller receives a reference of its own and has to release it. The count check at the end
    // of the test relies on this.
    state->Retain();
    return state;
  }
  LightmapSharedState* state = nullptr;
};
}  // namespace

TEST_F(CameraRenderLoopTest, ANodesRealtimeLightmapIndexBindsItsTripleFromTheScenesLightmaps) {
  LightmapStateHooks lightmapHooks;
  lightmapHooks.state = LightmapSharedState::Create(0);
  ASSERT_NE(lightmapHooks.state, nullptr);
  lightmapHooks.state->pairIds.PushBack(LightmapTextureIds{31, 32});
  lightmapHooks.state->realtimeIds.PushBack(RealtimeLightmapTextureIds{{41, 42, 43}});
  lightmapHooks.state->realtimeIds.PushBack(RealtimeLightmapTextureIds{{51, 52, 53}});
  SetRenderLoopHooks(&lightmapHooks);
  static std::vector<std::pair<int32_t, int32_t>>* bound = nullptr;
  std::vector<std::pair<int32_t, int32_t>> seen;
  bound = &seen;
  const struct {
    uint16_t staticIndex;
    uint16_t dynamicIndex;
    std::pair<int32_t, int32_t> expected;  // the static and the dynamic built-in textures at the draw
  } cases[] = {{kNoLightmap, 1, {0, 51}}, {0, 0, {31, 41}}, {0, kNoLightmap, {31, 0}}};
  for (const auto& c : cases) {
    // The device keeps its built-in textures from one case to the next. Without the reset the last
    // case could still see the 41 bound before it.
    device->builtins.textures[kBuiltinTextureStaticLightmap].texture = 0;
    device->builtins.textures[kBuiltinTextureDynamicLightmap].texture = 0;
    seen.clear();
    Shader* shader = MakeShader({kLightModeForwardBase});
    ViewRenderData* data = MakeView(1, MakeBlock(shader));
    data->queue[0].block.lightmapIndices[0] = c.staticIndex;
    data->queue[0].block.lightmapIndices[1] = c.dynamicIndex;
    data->queue[0].draw = [](RenderNode*, int32_t, const uint32_t*, int32_t) {
      // Read inside the draw, because what counts is what is bound at that moment, not what
      // remains after the render.
      const RenderDevice* current = GetCurrentRenderDevice();
      std::lock_guard<std::mutex> hold(drawnLock());
      bound->push_back({current->builtins.textures[kBuiltinTextureStaticLightmap].texture,
                        current->builtins.textures[kBuiltinTextureDynamicLightmap].texture});
    };
    RenderOpaqueForward(data, [](RenderLoopContext&) {});
    ASSERT_EQ(seen.size(), 1u) << c.dynamicIndex;
    EXPECT_EQ(seen[0], c.expected) << c.staticIndex << " " << c.dynamicIndex;
  }
  // Every chunk gave back what it held.
  EXPECT_EQ(lightmapHooks.state->GetReferenceCount(), 1);
  lightmapHooks.state->Release();
  SetRenderLoopHooks(&hooks);
}
