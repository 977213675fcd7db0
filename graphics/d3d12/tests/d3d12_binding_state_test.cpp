// The binding state and the device's setters: viewport and scissor on back buffers and render
// textures, textures of the bound target and of the texture map, programs of some stages only,
// constant blocks found by the parameters' buffers, the switches of the pipeline key, clears
// recorded with the depth turned round, and applies that record only what changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_binding_state.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_texture_record.h"
#include "graphics/d3d12/tests/d3d12_device_fixture.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/device/programs/gpu_program_parameters.h"

namespace {

// Exercises the binding state on its own and then through a device. The D3D12Bindings tests call
// the state's setters and read back its ids, handles and desired draw state; the three distinct
// handles below fill its empty slots, so an expected null view cannot be mistaken for another one.
// The D3D12DeviceSetters tests go through the device, and those that check recording empty the
// control's log first and then count calls by name. Throughout, the slot arrays are indexed by
// stage number from 1, while the per-stage arrays of the keys put stage 1 at index 0.
constexpr D3D12EmptySlotDescriptors kEmpty{{0x100}, {0x300}, {0x500}};

// Each test gets a newly constructed state and a surface 320 wide and 240 high. The height
// matters: the turned rectangles expected below are all worked out from 240.
class D3D12Bindings : public ::testing::Test {
 protected:
  void SetUp() override {
    state = NewTagged<D3D12BindingState>(kMemoryTagD3D12Objects);
    state->Construct(kEmpty);
    color.Construct();
    color.width = 320;
    color.height = 240;
  }
  void TearDown() override { DeleteTagged(state, kMemoryTagD3D12Objects); }
  // Binds color as the only target, without a depth surface. The state keeps the surface's
  // address, so a second call edits the surface that is already bound and then binds it again. The
  // texture id is how SetTexture recognises the bound target.
  void Target(bool backBuffer, TextureId texture) {
    color.backBuffer = backBuffer ? 1 : 0;
    color.textureId = texture;
    D3D12RenderTargetSet set{};
    set.colors[0] = &color;
    set.colorCount = 1;
    set.cubeFace = -1;
    set.depthSlice = -1;
    state->SetRenderTargetsAndUnbind(set);
  }
  // The casts drop fractions, so this comparison suits only viewports with whole coordinates.
  static RectInt Viewport(const D3D12DrawState& draw) {
    return {static_cast<int32_t>(draw.viewport[0]), static_cast<int32_t>(draw.viewport[1]),
            static_cast<int32_t>(draw.viewport[2]), static_cast<int32_t>(draw.viewport[3])};
  }

  D3D12BindingState* state = nullptr;
  // Bound by address, so it has to stay in place for as long as the state may look at its targets.
  D3D12ColorSurface color{};
};

TEST_F(D3D12Bindings, ABackBufferFlipsViewportAndScissorAndAnExplicitScissorStays) {
  Target(true, 0);
  // On a back buffer y is counted from the other edge: 240 - 20 - 50 = 170. Without an explicit
  // scissor the scissor takes the same turned rectangle, while rawViewport keeps what the caller
  // passed.
  state->SetViewport({10, 20, 100, 50});
  EXPECT_EQ(Viewport(state->desired), (RectInt{10, 170, 100, 50}));
  EXPECT_EQ(state->desired.scissor, (RectInt{10, 170, 100, 50}));
  EXPECT_EQ(state->rawViewport, (RectInt{10, 20, 100, 50}));
  EXPECT_FALSE(state->IsScissorEnabled());

  // The same turn for the scissor: 240 - 0 - 40 = 200.
  state->SetScissor({0, 0, 40, 40});
  EXPECT_EQ(state->desired.scissor, (RectInt{0, 200, 40, 40}));
  EXPECT_TRUE(state->IsScissorEnabled());
  // A viewport over the whole surface turns into itself, 240 - 0 - 240 = 0. The scissor must not
  // follow it now, because it was set explicitly.
  state->SetViewport({0, 0, 320, 240});
  EXPECT_EQ(Viewport(state->desired), (RectInt{0, 0, 320, 240}));
  EXPECT_EQ(state->desired.scissor, (RectInt{0, 200, 40, 40}));
  // Switching the scissor off puts it back on the current viewport, not on the one that was in
  // force when the scissor was set.
  state->DisableScissor();
  EXPECT_FALSE(state->IsScissorEnabled());
  EXPECT_EQ(state->desired.scissor, (RectInt{0, 0, 320, 240}));

  // A render texture keeps the engine's rectangles.
  Target(false, 0);
  // The rectangle from the start of the test, on the same surface: y stays 20 instead of becoming
  // 170, so backBuffer alone decides the turn.
  state->SetViewport({10, 20, 100, 50});
  EXPECT_EQ(Viewport(state->desired), (RectInt{10, 20, 100, 50}));
  EXPECT_EQ(state->desired.scissor, (RectInt{10, 20, 100, 50}));
}

TEST_F(D3D12Bindings, ABoundSurfaceIsFoundAndNothingElseHappensWithoutADebugger) {
  Target(false, 9);
  // The answer is true when the surface is among the bound targets. With true as the last argument
  // the same bound surface gives false.
  EXPECT_TRUE(CheckSurfaceNotBound(state->desired, &color, false));
  EXPECT_FALSE(CheckSurfaceNotBound(state->desired, &color, true));
  // Constructed like color but never bound: the targets are compared by address, not by content.
  D3D12ColorSurface other;
  other.Construct();
  EXPECT_FALSE(CheckSurfaceNotBound(state->desired, &other, false));
  // The check only looks; the surface it found is still bound afterwards.
  EXPECT_EQ(state->desired.targets.colors[0], &color);
}

TEST_F(D3D12Bindings, TexturesBindTheirViewsExceptTheBoundTargetAndLeaveOnUnbind) {
  // The map is shared by the whole process, so the test creates it for itself and destroys it at
  // the end.
  ASSERT_TRUE(TextureHandleMap::Create());
  D3D12TextureRecord record;
  record.Construct();
  D3D12DescriptorHeapRecord* fakeHeap = reinterpret_cast<D3D12DescriptorHeapRecord*>(&record);  // only tested for null
  record.shaderView = {{0x7000}, fakeHeap};
  record.resource = reinterpret_cast<ID3D12Resource*>(&record);
  record.sampler.handle = {0x9000};
  record.sampler.record = fakeHeap;
  ASSERT_TRUE(TextureHandleMap::Set(42, &record));

  // The arguments are stage, texture slot, sampler slot and texture id. The two slots are
  // independent: the view goes to slot 3 and the sampler to slot 1 of stage 2.
  state->SetTexture(2, 3, 1, 42);
  EXPECT_EQ(state->textureIds[2][3], 42);
  EXPECT_EQ(state->srvHandles[2][3].ptr, 0x7000u);
  EXPECT_EQ(state->srvResources[2][3], record.resource);
  EXPECT_EQ(state->samplerSourceIds[2][1], 42);
  EXPECT_EQ(state->samplerHandles[2][1].ptr, 0x9000u);
  // An id without a record: the null view, the default sampler.
  state->SetTexture(1, 0, 0, 77);
  // The id is kept although nothing was found for it. This differs from the bound target below,
  // where the slot's id becomes -1.
  EXPECT_EQ(state->textureIds[1][0], 77);
  EXPECT_EQ(state->srvHandles[1][0].ptr, kEmpty.nullSrv.ptr);
  EXPECT_EQ(state->samplerHandles[1][0].ptr, kEmpty.defaultSampler.ptr);

  // Making the texture the target takes it out of every slot; binding it then gives the null view.
  Target(false, 42);
  // The texture slot and the sampler slot are cleared separately, each by the id it remembers,
  // since they had different numbers (3 and 1).
  EXPECT_EQ(state->textureIds[2][3], -1);
  EXPECT_EQ(state->srvHandles[2][3].ptr, kEmpty.nullSrv.ptr);
  EXPECT_EQ(state->samplerSourceIds[2][1], -1);
  EXPECT_EQ(state->samplerHandles[2][1].ptr, kEmpty.defaultSampler.ptr);
  // A sampler slot of -1 binds the view alone. As 42 is the bound target, the slot is left empty
  // rather than reading from what is being drawn to.
  state->SetTexture(2, 4, -1, 42);
  EXPECT_EQ(state->textureIds[2][4], -1);
  EXPECT_EQ(state->srvHandles[2][4].ptr, kEmpty.nullSrv.ptr);
  EXPECT_EQ(state->srvResources[2][4], nullptr);
  TextureHandleMap::Destroy();
}

TEST_F(D3D12Bindings, StagesWithoutProgramsHaveNoCountsAndEmptySlots) {
  // Each count differs between the two programs, so a count that ended up under the wrong stage
  // would show.
  D3D12GpuProgram vertex;
  vertex.srvCount = 2;
  vertex.cbvCount = 1;
  vertex.samplerCount = 2;
  vertex.uavCount = 1;
  D3D12GpuProgram pixel;
  pixel.srvCount = 4;
  pixel.cbvCount = 2;
  pixel.samplerCount = 3;
  pixel.uavCount = 2;
  // Fills slot 0 of every stage first; otherwise the empty slots expected below would prove
  // nothing, as a new state starts with them.
  for (int32_t stage = 1; stage <= 5; ++stage) state->SetTexture(stage, 0, 0, 5);

  // Indexed by stage: entry 0 is not a stage, 1 is the vertex program and 2 the pixel program.
  GpuProgramBindings* programs[6] = {nullptr, &vertex, &pixel, nullptr, nullptr, nullptr};
  state->SetPrograms(programs, nullptr);
  const RootSignatureKey& key = state->desired.rootKey;
  EXPECT_EQ(key.srvCounts[0], 2);
  EXPECT_EQ(key.cbvCounts[1], 2);
  EXPECT_EQ(key.samplerCounts[1], 3);
  // Unordered views have one count for all stages instead of one per stage: 1 from the vertex and
  // 2 from the pixel program give 3, with no flag bit added.
  EXPECT_EQ(key.uavCountAndFlags, 3);
  // The key holds the address of the program's bytecode, not its bytes, so the program must
  // outlive the key, and two programs with equal bytes still give different keys.
  EXPECT_EQ(state->desired.pipelineKey.stages[0], &vertex.bytecode);
  EXPECT_EQ(state->desired.pipelineKey.stages[1], &pixel.bytecode);
  // Stages 3 to 5 got no program: their counts and shaders are at stage - 1 in the keys, their
  // slots at stage in the state.
  for (int32_t stage = 3; stage <= 5; ++stage) {
    EXPECT_EQ(key.srvCounts[stage - 1], 0) << stage;
    EXPECT_EQ(key.cbvCounts[stage - 1], 0) << stage;
    EXPECT_EQ(key.samplerCounts[stage - 1], 0) << stage;
    EXPECT_EQ(state->desired.pipelineKey.stages[stage - 1], nullptr) << stage;
    EXPECT_EQ(state->textureIds[stage][0], -1) << stage;
    EXPECT_EQ(state->srvHandles[stage][0].ptr, kEmpty.nullSrv.ptr) << stage;
    EXPECT_EQ(state->samplerHandles[stage][0].ptr, kEmpty.defaultSampler.ptr) << stage;
  }
  EXPECT_EQ(state->textureIds[1][0], 5);  // stages with programs keep their slots
  EXPECT_TRUE(state->HasProgram(2));
  EXPECT_FALSE(state->HasProgram(3));

  // Without a pixel program the keys hold neither counts nor the earlier programs' shaders.
  GpuProgramBindings* vertexOnly[6] = {nullptr, &vertex, nullptr, nullptr, nullptr, nullptr};
  state->SetPrograms(vertexOnly, nullptr);
  // The vertex program is still passed and has 2 textures, yet it counts for nothing until a pixel
  // program is there as well.
  EXPECT_EQ(state->desired.rootKey.srvCounts[0], 0);
  EXPECT_EQ(state->desired.pipelineKey.stages[0], nullptr);
  EXPECT_EQ(state->desired.pipelineKey.stages[1], nullptr);
}

TEST_F(D3D12Bindings, ConstantBlocksAreFoundByTheBuffersOfEachStage) {
  ConstantBlockMap map;
  map.Construct();
  // A block is found by id and size together; this call makes the one for id 11 with 100 bytes.
  D3D12ConstantBlock* block = map.Get(11, 100, nullptr);
  ASSERT_NE(block, nullptr);
  GpuProgramParameters parameters;
  // The returned index names the buffer within the parameters. The bind index set next is the slot
  // the block must appear in, here 3.
  const int32_t first = parameters.AddConstantBuffer(11, 100, 0);
  parameters.SetConstantBufferBindIndex(first, 3);
  // Buffer 12 has no block in the map, so its slot 0 has to end up null instead of failing the
  // bind.
  const int32_t missing = parameters.AddConstantBuffer(12, 64, 0);
  parameters.SetConstantBufferBindIndex(missing, 0);
  // Only the pixel stage, index 2, has parameters. The vertex stage has a program but none, and
  // its slots stay null.
  GpuProgramParameters* stageParameters[6] = {nullptr, nullptr, &parameters, nullptr, nullptr, nullptr};
  D3D12GpuProgram vertex;
  D3D12GpuProgram pixel;
  GpuProgramBindings* programs[6] = {nullptr, &vertex, &pixel, nullptr, nullptr, nullptr};
  // Has to come before BindConstantBlocks, which is given only the map and takes the buffers to
  // look for from what was set here.
  state->SetPrograms(programs, stageParameters);
  state->constantBlocks[2][5] = block;  // left from an earlier draw
  state->BindConstantBlocks(map);
  EXPECT_EQ(state->constantBlocks[2][3], block);
  EXPECT_EQ(state->constantBlocks[2][0], nullptr);
  // Slot 5 is named by no buffer, so binding must clear it; otherwise the draw would keep a block
  // belonging to earlier parameters.
  EXPECT_EQ(state->constantBlocks[2][5], nullptr);
  EXPECT_EQ(state->constantBlocks[1][3], nullptr);
  map.Destroy();
}

// Compute buffers as the registry answers them: id 11 has both views, any other id none.
bool FindTestComputeBuffer(void*, int32_t id, D3D12ComputeBufferViews* out) {
  // On false nothing is written to out, so the caller has to supply the null views itself.
  if (id != 11) return false;
  // Made-up addresses: the tests compare them and never use them as objects.
  out->resource = reinterpret_cast<ID3D12Resource*>(0x1000);
  out->shaderView = {0x1100};
  out->unorderedView = {0x1200};
  return true;
}

TEST_F(D3D12Bindings, BufferAndUnorderedViewsComeFromTheirSourcesOrAreNull) {
  // Before any compute buffer can be found, every buffer binds the null views.
  state->SetBufferSrv(1, 0, 11);
  // The id is remembered even though only a null view could be bound.
  EXPECT_EQ(state->bufferIds[1][0], 11);
  EXPECT_EQ(state->srvHandles[1][0].ptr, kEmpty.nullSrv.ptr);
  state->SetBufferUav(0, 11);
  EXPECT_EQ(state->uavHandles[0].ptr, kEmpty.nullUav.ptr);

  // The services are shared by the process. They are copied here and put back at the end, so the
  // function below is not called by later tests.
  const D3D12DeviceServices saved = GetD3D12DeviceServices();
  D3D12DeviceServices services = saved;
  services.findComputeBuffer = FindTestComputeBuffer;
  SetD3D12DeviceServices(&services);
  ASSERT_TRUE(TextureHandleMap::Create());
  D3D12TextureRecord record;
  record.Construct();
  record.resource = reinterpret_cast<ID3D12Resource*>(0x2000);
  record.unorderedView = {{0x2200}, reinterpret_cast<D3D12DescriptorHeapRecord*>(&record)};  // only tested for null
  ASSERT_TRUE(TextureHandleMap::Set(42, &record));
  // Has a record in the map but no unordered view, which must be treated like a missing texture
  // when it is bound for writing.
  D3D12TextureRecord noUav;
  noUav.Construct();
  ASSERT_TRUE(TextureHandleMap::Set(43, &noUav));

  // Textures and buffers share the view slots. The texture goes in first so that the buffer can be
  // seen to push its id out to -1.
  state->SetTexture(2, 5, -1, 42);
  state->SetBufferSrv(2, 5, 11);
  EXPECT_EQ(state->bufferIds[2][5], 11);
  EXPECT_EQ(state->textureIds[2][5], -1);
  EXPECT_EQ(state->srvHandles[2][5].ptr, 0x1100u);
  EXPECT_EQ(state->srvResources[2][5], reinterpret_cast<ID3D12Resource*>(0x1000));
  // The lookup answers false for 12, so both the view and the resource pointer are emptied.
  state->SetBufferSrv(2, 6, 12);
  EXPECT_EQ(state->srvHandles[2][6].ptr, kEmpty.nullSrv.ptr);
  EXPECT_EQ(state->srvResources[2][6], nullptr);

  struct UavCase {
    bool texture;
    int32_t source;
    uint64_t handle;
    uintptr_t resource;
  };
  // Textures and buffers take turns on the same slot 3, so each case also shows that the id of the
  // other kind from the case before is reset.
  const UavCase cases[] = {{true, 42, 0x2200, 0x2000},
                           {false, 11, 0x1200, 0x1000},
                           {true, 43, kEmpty.nullUav.ptr, 0},
                           {false, 12, kEmpty.nullUav.ptr, 0}};
  for (const UavCase& c : cases) {
    // Cleared before each call so that the 1 expected below can only come from that call; binding
    // a null view marks a change too.
    state->uavsChanged = 0;
    if (c.texture) {
      state->SetTextureUav(3, c.source);
    } else {
      state->SetBufferUav(3, c.source);
    }
    // In the unordered slots 0 means no source, unlike the texture slots, where it is -1.
    EXPECT_EQ(state->uavTextures[3], c.texture ? c.source : 0) << c.source;
    EXPECT_EQ(state->uavBuffers[3], c.texture ? 0 : c.source) << c.source;
    EXPECT_EQ(state->uavsChanged, 1) << c.source;
    EXPECT_EQ(state->uavHandles[3].ptr, c.handle) << c.source;
    EXPECT_EQ(state->uavResources[3], reinterpret_cast<ID3D12Resource*>(c.resource)) << c.source;
  }
  // Slots past the sources' lists are refused and change nothing.
  ReportCapture reports;
  state->uavsChanged = 0;
  // The first index past the last source slot; the next call uses stage 6, one past the last
  // stage. Each gives one report.
  state->SetBufferUav(kD3D12UavSources, 11);
  state->SetBufferSrv(6, 0, 11);
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(state->uavsChanged, 0);
  // The handle array is longer than the lists of sources, so this index can be read and still
  // holds the null view.
  EXPECT_EQ(state->uavHandles[kD3D12UavSources].ptr, kEmpty.nullUav.ptr);

  TextureHandleMap::Destroy();
  SetD3D12DeviceServices(&saved);
}

using D3D12DeviceSetters = D3D12DeviceTest;

TEST_F(D3D12DeviceSetters, EmptySlotsHoldTheNullViewsAndTheSwitchesReachTheKey) {
  // GetNullDescriptor(1) is the null view of the texture slots, GetNullDescriptor(3) that of the
  // unordered slots.
  EXPECT_EQ(device->binding.srvHandles[1][0].ptr, device->GetNullDescriptor(1).handle.ptr);
  EXPECT_EQ(device->binding.uavHandles[0].ptr, device->GetNullDescriptor(3).handle.ptr);
  // Two zero handles would compare equal as well, so this shows that a real descriptor stands
  // behind the comparison.
  EXPECT_NE(device->GetNullDescriptor(1).handle.ptr, 0u);

  // Takes the projection bit out first, so that finding it set below is the work of
  // SetInvertProjectionMatrix.
  const uint32_t dirtyBefore = device->transformDirty & ~kTransformProjectionDirty;
  device->transformDirty = dirtyBefore;
  device->SetInvertProjectionMatrix(true);
  // Turning the projection gives bit 4 and turning the culling adds bit 1, so both together read
  // 5. The mask keeps other flags of the key out of the comparison.
  EXPECT_EQ(device->binding.desired.pipelineKey.flags & kD3D12KeyWindingMask, 4u);
  EXPECT_EQ(device->transformDirty & kTransformProjectionDirty, kTransformProjectionDirty);
  device->SetInvertCulling(true);
  EXPECT_EQ(device->binding.desired.pipelineKey.flags & kD3D12KeyWindingMask, 5u);
  EXPECT_TRUE(device->invertCulling);
  device->SetForcedCullMode(2);
  EXPECT_EQ(device->binding.desired.pipelineKey.cullOverride, 2);
  device->SetGlobalDepthBias(1.5f, -2.0f);
  EXPECT_EQ(device->binding.desired.pipelineKey.depthBias, 1.5f);
  EXPECT_EQ(device->binding.desired.pipelineKey.slopeBias, -2.0f);
  device->SetSRGBWrite(true);
  EXPECT_TRUE(device->GetSRGBWrite());
  device->SetStencilState(nullptr, 7);
  EXPECT_EQ(device->binding.desired.stencilReference, 7);

  device->SetViewport({1, 2, 3, 4});
  device->SetScissorRect({5, 6, 7, 8});
  RectInt viewport{};
  RectInt scissor{};
  // The getters return the rectangle as the caller set it, through the pointer they were given.
  EXPECT_EQ(*device->GetViewport(&viewport), (RectInt{1, 2, 3, 4}));
  EXPECT_EQ(*device->GetScissorRect(&scissor), (RectInt{5, 6, 7, 8}));
  EXPECT_TRUE(device->IsScissorEnabled());
  device->DisableScissor();
  EXPECT_FALSE(device->IsScissorEnabled());

  ReportCapture reports;
  // The fields are texture slot, sampler slot and texture id.
  const TextureBinding entry{0, 0, 3};
  // Stage 6 is past the last one: one report and no binding. The same entry is then accepted for
  // stage 2.
  device->SetTextures(6, 1, &entry);
  EXPECT_EQ(reports.Count(), 1u);
  device->SetTextures(2, 1, &entry);
  EXPECT_EQ(device->binding.textureIds[2][0], 3);
}

TEST_F(D3D12DeviceSetters, ClearTurnsTheDepthRoundAndASecondClearRebindsNothing) {
  ID3D12Resource* colorResource = MakeD3D12TestTarget(DXGI_FORMAT_R8G8B8A8_UNORM, false);
  ID3D12Resource* depthResource = MakeD3D12TestTarget(DXGI_FORMAT_D32_FLOAT, true);
  ASSERT_NE(colorResource, nullptr);
  ASSERT_NE(depthResource, nullptr);
  D3D12ColorSurface color;
  MakeD3D12TestColorSurface(&color, colorResource);
  D3D12DepthSurface depth;
  depth.Construct();
  depth.width = depth.height = 4;
  depth.resource = depthResource;
  depth.format = DXGI_FORMAT_D32_FLOAT;
  depth.viewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  // Targets go first: the viewport set next is worked out against the surface bound at that time.
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, &depth));
  device->SetViewport({0, 0, 4, 4});

  control->ClearLog();
  const float clearColor[4] = {0.0f, 0.5f, 1.0f, 1.0f};
  // Asks for color, depth and stencil. Depth runs the other way on the device, so 0.25 is recorded
  // as 1 - 0.25 = 0.75, while the stencil value 3 passes unchanged.
  device->Clear(7, clearColor, 0.25f, 3);
  const std::vector<std::string> depthClears = Calls("ClearDepthStencilView");
  ASSERT_EQ(depthClears.size(), 1u);
  // After the view come the device's clear flags (3 is depth and stencil), depth, stencil value
  // and one rectangle.
  EXPECT_NE(depthClears[0].find(", 3, 0.75, 3, 1, ptr)"), std::string::npos) << depthClears[0];
  EXPECT_EQ(Calls("ClearRenderTargetView").size(), 1u);
  const std::vector<std::string> bound = Calls("OMSetRenderTargets");
  ASSERT_EQ(bound.size(), 1u);
  // The clear binds the targets itself, as none were recorded since they were set: one color view
  // and a depth view.
  EXPECT_EQ(bound[0].rfind("OMSetRenderTargets(1, ptr, 1, ptr)", 0), 0u) << bound[0];
  EXPECT_EQ(Calls("RSSetViewports").size(), 1u);
  EXPECT_EQ(Calls("RSSetScissorRects").size(), 1u);

  // Nothing changed: only the clears again.
  control->ClearLog();
  // The value 2 asks for depth alone, which the device call shows as flag 1. The far depth 1.0
  // becomes 0.
  device->Clear(2, clearColor, 1.0f, 0);
  EXPECT_TRUE(Calls("OMSetRenderTargets").empty());
  EXPECT_TRUE(Calls("RSSetViewports").empty());
  EXPECT_TRUE(Calls("RSSetScissorRects").empty());
  EXPECT_TRUE(Calls("ClearRenderTargetView").empty());
  const std::vector<std::string> farClear = Calls("ClearDepthStencilView");
  ASSERT_EQ(farClear.size(), 1u);
  EXPECT_NE(farClear[0].find(", 1, 0, 0, 1, ptr)"), std::string::npos) << farClear[0];

  // The recorded clears refer to both resources, so the work is finished before they are given up.
  device->FinishGpuWork();
  device->ReleaseWhenRetired(colorResource);
  device->ReleaseWhenRetired(depthResource);
}

TEST_F(D3D12DeviceSetters, ApplyingRecordsOnlyWhatChangedAndUploadsDirtyBlocksOnce) {
  ID3D12Resource* colorResource = MakeD3D12TestTarget(DXGI_FORMAT_R8G8B8A8_UNORM, false);
  ASSERT_NE(colorResource, nullptr);
  D3D12ColorSurface color;
  MakeD3D12TestColorSurface(&color, colorResource);
  device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
  device->SetViewport({0, 0, 4, 4});

  // The blit's vertex program and two pixel programs of the same counts (one constant buffer).
  D3D12_INPUT_ELEMENT_DESC elements[2];
  D3D12VertexLayout layout;
  // The key will hold the layout's address, so the layout and its elements live in the test's
  // scope, beyond every apply.
  FillD3D12BlitInputLayout(elements, &layout);
  D3D12GpuProgram vertex;
  vertex.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  D3D12GpuProgram solidA;
  solidA.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
  solidA.cbvCount = 1;
  // The same bytes as solidA in a second object. Because the key compares bytecode addresses, this
  // is enough to ask for another pipeline state while the equal counts keep the root signature.
  D3D12GpuProgram solidB;
  solidB.bytecode = solidA.bytecode;
  solidB.cbvCount = 1;
  GpuProgramParameters pixelParameters;
  pixelParameters.SetConstantBufferBindIndex(pixelParameters.AddConstantBuffer(31, 100, 0), 0);
  // 25 floats are exactly the 100 bytes of the block; those not listed are zero.
  float colorValues[25] = {0.25f, 0.5f, 0.75f, 1.0f};
  ASSERT_NE(device->GetConstantBuffer(31, 100, colorValues), nullptr);
  // The block that GetConstantBuffer has just made. Its address and dirty mark are watched through
  // this pointer for the rest of the test.
  const D3D12ConstantBlock* block = device->constantBlocks->Find(31, 100);
  ASSERT_NE(block, nullptr);
  GpuProgramParameters* parameters[6] = {nullptr, nullptr, &pixelParameters, nullptr, nullptr, nullptr};

  D3D12CommandContext* context = device->currentContext;
  // One draw's preparation: programs, layout, then blocks. The log is emptied last, just before
  // the apply, so the counts below belong to ApplyGraphicsState alone.
  auto apply = [&](D3D12GpuProgram* pixel) {
    GpuProgramBindings* programs[6] = {nullptr, &vertex, pixel, nullptr, nullptr, nullptr};
    device->SetGpuPrograms(programs, parameters, 0);
    device->binding.desired.pipelineKey.vertexLayout = &layout;
    device->binding.BindConstantBlocks(*device->constantBlocks);
    control->ClearLog();
    return context->ApplyGraphicsState(device, device->binding.desired, &device->binding);
  };

  EXPECT_TRUE(apply(&solidA));
  ASSERT_TRUE(context->IsPipelineReady());
  EXPECT_EQ(Calls("SetGraphicsRootSignature").size(), 1u);
  EXPECT_EQ(Calls("SetPipelineState").size(), 1u);
  EXPECT_EQ(Calls("OMSetRenderTargets").size(), 1u);
  ASSERT_NE(context->uploadPage, nullptr);
  // The 100-byte block took 256 bytes of upload memory.
  const uint32_t usedAfterFirst = context->uploadPage->used;
  const uint64_t firstAddress = block->gpuAddress;
  EXPECT_NE(firstAddress, 0u);
  EXPECT_EQ(block->dirty, 0);
  // Direct3D 12 requires constant buffer addresses to be multiples of 256.
  EXPECT_EQ(firstAddress % 256, 0u);

  // Another program with the same counts: one pipeline state, no root signature.
  EXPECT_TRUE(apply(&solidB));
  EXPECT_TRUE(Calls("SetGraphicsRootSignature").empty());
  EXPECT_EQ(Calls("SetPipelineState").size(), 1u);
  EXPECT_EQ(block->gpuAddress, firstAddress);  // not dirty: not uploaded again
  EXPECT_EQ(context->uploadPage->used, usedAfterFirst);

  // Nothing changed: only the descriptor tables.
  apply(&solidB);
  // Everything that is remembered from the previous apply has to be absent from the log.
  for (const char* name : {"OMSetRenderTargets", "RSSetViewports", "RSSetScissorRects", "SetGraphicsRootSignature",
                           "SetPipelineState"}) {
    EXPECT_TRUE(Calls(name).empty()) << name;
  }
  EXPECT_EQ(Calls("SetGraphicsRootDescriptorTable").size(), 1u);

  // Values written again mark the block: it is uploaded once more, into the next 256 bytes.
  colorValues[0] = 1.0f;
  // Passing values for an existing block does not make a new one: it stores them and sets the
  // dirty mark, and the upload waits for the next apply.
  device->GetConstantBuffer(31, 100, colorValues);
  EXPECT_EQ(block->dirty, 1);
  apply(&solidB);
  EXPECT_EQ(block->dirty, 0);
  // A new place instead of writing over the first: commands recorded earlier still read from the
  // old address. 100 bytes round up to 256, so the address moves by 256.
  EXPECT_EQ(block->gpuAddress, firstAddress + 256);
  EXPECT_EQ(context->uploadPage->used, usedAfterFirst + 256);

  device->FinishGpuWork();
  device->ReleaseWhenRetired(colorResource);
}

TEST_F(D3D12DeviceSetters, AComputeStateWhosePipelineCannotBeMadeBindsItsRootSignatureOnceAndIsSkipped) {
  // Bytes no device takes as a compute shader.
  static const uint8_t kNotAShader[16] = {1, 2, 3};
  const D3D12ShaderBytecode program{kNotAShader, sizeof kNotAShader};
  D3D12ComputeState desired;
  ResetD3D12ComputeState(&desired);
  // The view count and the flags share one field: one unordered view, plus the flag.
  desired.rootKey.uavCountAndFlags = 1 | kD3D12RootKeyVisibleToAll;
  desired.program = &program;
  D3D12CommandContext* context = device->currentContext;
  control->ClearLog();
  // True although no pipeline came out of it, since the root signature was bound.
  EXPECT_TRUE(context->ApplyComputeState(device, desired, device->binding));
  EXPECT_EQ(Calls("SetComputeRootSignature").size(), 1u);
  EXPECT_TRUE(Calls("SetPipelineState").empty());
  EXPECT_FALSE(context->IsComputePipelineReady());
  control->ClearLog();
  // The root signature is known to be bound and the pipeline is still missing, so the same state
  // records nothing and answers false.
  EXPECT_FALSE(context->ApplyComputeState(device, desired, device->binding));
  EXPECT_TRUE(Calls("SetComputeRootSignature").empty());
  EXPECT_TRUE(Calls("SetPipelineState").empty());
}

}  // namespace

TEST_F(D3D12DeviceSetters, TextureParametersTakeTheTextureOutOfItsSlotsBeforeItsSamplerChanges) {
  // The device may already have a map. Only a map made here is destroyed at the end.
  const bool madeMap = !TextureHandleMap::Exists();
  ASSERT_TRUE(!madeMap || TextureHandleMap::Create());
  D3D12TextureRecord record;
  record.Construct();
  ASSERT_TRUE(TextureHandleMap::Set(42, &record));
  const TextureBinding entry{0, 0, 42};
  device->SetTextures(2, 1, &entry);
  EXPECT_EQ(device->binding.samplerSourceIds[2][0], 42);

  // The slots hold a copy of the sampler's handle, which would go on naming the former sampler.
  // That is why they are emptied here instead of being updated.
  device->SetTextureParameters(42, 2, 1, 1, 1, 1, 4, 0.5f, 1);
  EXPECT_EQ(device->binding.textureIds[2][0], -1);
  EXPECT_EQ(device->binding.samplerSourceIds[2][0], -1);
  EXPECT_EQ(device->binding.samplerHandles[2][0].ptr, GetD3D12DefaultSamplerHandle().ptr);
  EXPECT_EQ(record.sampler.key.filter, 1);
  EXPECT_EQ(record.sampler.key.wrap, 1);
  EXPECT_EQ(record.sampler.key.anisotropy, 4);
  EXPECT_EQ(record.sampler.key.bias, 0.5f);
  EXPECT_EQ(record.sampler.key.flags, kD3D12SamplerFlagComparisonOff);
  // The record now has a sampler of its own; if it were the default one, the comparison after
  // binding again would show nothing.
  ASSERT_NE(record.sampler.handle.ptr, GetD3D12DefaultSamplerHandle().ptr);
  // Bound again, the slot holds the new sampler.
  device->SetTextures(2, 1, &entry);
  EXPECT_EQ(device->binding.samplerHandles[2][0].ptr, record.sampler.handle.ptr);
  // An id without a record only leaves its slots.
  device->SetTextureParameters(77, 2, 2, 0, 0, 0, 1, 0.0f, 0);
  // The record of texture 42 is untouched by a call for another id.
  EXPECT_EQ(record.sampler.key.filter, 1);
  // The record lives on the stack, so its sampler is released and its entry removed from the map
  // before the test returns.
  record.sampler.Release();
  TextureHandleMap::Remove(42);
  if (madeMap) TextureHandleMap::Destroy();
}

TEST_F(D3D12DeviceSetters, ResetStateGivesIdentityMatricesAllChangedAndEmptySlotsButKeepsTheTargets) {
  D3D12ColorSurface color;
  color.Construct();
  D3D12RenderTargetSet set{};
  set.colors[0] = &color;
  set.colorCount = 1;
  set.cubeFace = -1;
  set.depthSlice = -1;
  device->binding.SetRenderTargetsAndUnbind(set);
  // Each matrix is moved away from identity so that the reset can be seen. The values agree with
  // each other: world z 3 and view z -5 give -2 in the world-view matrix.
  device->worldMatrix.SetTranslate(Float3(1.0f, 2.0f, 3.0f));
  device->projectionMatrix.SetScale(Float3(2.0f, 2.0f, 2.0f));
  device->builtins.matrices[kBuiltinMatrixView].SetTranslate(Float3(0.0f, 0.0f, -5.0f));
  device->worldViewMatrix.SetTranslate(Float3(1.0f, 2.0f, -2.0f));
  // Cleared so that all three bits found after the reset were set by it.
  device->transformDirty = 0;
  device->SetInvertCulling(true);
  device->SetForcedCullMode(2);
  device->SetViewport({1, 2, 3, 4});
  // Texture slot 4 and sampler slot 1, so the two lists are checked at different indexes.
  const TextureBinding entry{4, 1, 9};
  device->SetTextures(1, 1, &entry);

  device->ResetState();
  for (const Matrix44* m : {&device->worldMatrix, &device->projectionMatrix, &device->worldViewMatrix,
                            &device->builtins.matrices[kBuiltinMatrixView]}) {
    EXPECT_TRUE(m->IsIdentity(0.0f));
  }
  EXPECT_EQ(device->transformDirty, kTransformWorldDirty | kTransformViewDirty | kTransformProjectionDirty);
  EXPECT_FALSE(device->invertCulling);
  // -1 means that no cull mode is forced; the device's field and the pipeline key have to agree on
  // it.
  EXPECT_EQ(device->forcedCullMode, -1);
  EXPECT_EQ(device->binding.textureIds[1][4], -1);
  EXPECT_EQ(device->binding.samplerSourceIds[1][1], -1);
  EXPECT_EQ(device->binding.rawViewport, (RectInt{0, 0, 0, 0}));
  EXPECT_EQ(device->binding.desired.pipelineKey.cullOverride, -1);
  // The targets are the exception: the same surface must still be bound after everything else was
  // emptied.
  EXPECT_EQ(device->binding.desired.targets.colors[0], &color);
  EXPECT_EQ(device->binding.desired.targets.colorCount, 1);
}

TEST_F(D3D12DeviceSetters, ADrawTakesTheUserStateFlagIntoItsState) {
  // On, off and on again: the bit must also be taken away, not only added.
  for (bool on : {true, false, true}) {
    device->SetUserStateFlag(on);
    // The setter's value is looked for in the desired state only after this call, which carries it
    // over and stores the topology.
    ASSERT_TRUE(device->ValidateDrawTopology(0, nullptr));
    EXPECT_EQ((device->binding.desired.flags & kD3D12DrawUserState) != 0, on);
  }
  EXPECT_EQ(device->binding.desired.pipelineKey.topology, 0);
}
