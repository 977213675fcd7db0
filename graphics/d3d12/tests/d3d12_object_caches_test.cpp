// The seven caches of the main device on vkd3d over lavapipe: pipeline states of the built-in
// programs and of depth-only draws, one creation for threads racing on a new key, lock-free reads
// after the frame's merge with the pending maps back at their smallest, removal of a destroyed
// program's pipeline states, compute keys equal by bytes, failed creations kept as null, and the
// interned render states.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/tests/report_capture.h"
#include "graphics/d3d12/d3d12_compute_shader.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "graphics/device/device_selection.h"

namespace {

class D3D12ObjectCachesTest : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    GetGraphicsOptions().threadingMode = kThreadingDirect;
    control->SetRecording(true);
    device = static_cast<D3D12RenderDevice*>(CreateD3D12Device());
    ASSERT_NE(device, nullptr);
    caches = device->GetObjectCaches();
    ASSERT_NE(caches, nullptr);
    VertexChannelInfo channels[kVertexChannelCount];
    GetBlitVertexChannels(channels);
    elements[0] = D3D12_INPUT_ELEMENT_DESC{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, channels[0].offset,
                                           D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    elements[1] = D3D12_INPUT_ELEMENT_DESC{"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, channels[3].offset,
                                           D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    layout.variants[0] = D3D12InputLayout{elements, 2};
  }
  void TearDown() override {
    if (device != nullptr) DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
    GetGraphicsOptions().threadingMode = kThreadingAutomatic;
    D3D12Test::TearDown();
  }

  // The blit's key: its two programs, their root signature (one view and one sampler for the pixel
  // stage), one RGBA8 target.
  D3D12GraphicsPipelineKey BlitKey(const D3D12ShaderBytecode* vertex, const D3D12ShaderBytecode* pixel) {
    RootSignatureKey rootKey{};
    rootKey.srvCounts[kD3D12StagePixel] = 1;
    rootKey.samplerCounts[kD3D12StagePixel] = 1;
    D3D12RootSignatureRecord* root = device->GetRootSignature(rootKey);
    EXPECT_NE(root, nullptr);
    D3D12GraphicsPipelineKey key;
    ResetD3D12GraphicsPipelineKey(&key);
    key.rootSignature = root != nullptr ? root->rootSignature : nullptr;
    key.stages[kD3D12StageVertex] = vertex;
    key.stages[kD3D12StagePixel] = pixel;
    key.renderTargetFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    key.vertexLayout = &layout;
    return key;
  }

  int32_t CountCalls(const char* name) {
    int32_t count = 0;
    for (int32_t i = control->FindCall(name, 0); i >= 0; i = control->FindCall(name, i + 1)) ++count;
    return count;
  }

  void EndFrame() { device->PresentFrame(nullptr); }

  D3D12RenderDevice* device = nullptr;
  D3D12ObjectCaches* caches = nullptr;
  D3D12_INPUT_ELEMENT_DESC elements[2];
  D3D12VertexLayout layout{};
};

TEST_F(D3D12ObjectCachesTest, TheBuiltinProgramsAndDepthOnlyDrawsMakePipelineStates) {
  const D3D12ShaderBytecode* vertex = GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  ASSERT_NE(vertex, nullptr);
  for (int32_t pixel : {kD3D12BuiltinBlitPixel, kD3D12BuiltinMipPixel}) {
    ASSERT_NE(GetBuiltinShaderBytecode(pixel), nullptr) << pixel;
    EXPECT_NE(device->GetGraphicsPipelineState(BlitKey(vertex, GetBuiltinShaderBytecode(pixel))), nullptr) << pixel;
  }
  // The solid fill reads its colour from one constant buffer of the pixel stage.
  RootSignatureKey solidRoot{};
  solidRoot.cbvCounts[kD3D12StagePixel] = 1;
  D3D12GraphicsPipelineKey solid = BlitKey(vertex, GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel));
  solid.rootSignature = device->GetRootSignature(solidRoot)->rootSignature;
  EXPECT_NE(device->GetGraphicsPipelineState(solid), nullptr);

  // Depth only: no pixel program, no colour target, a 32-bit float depth target with or without
  // stencil.
  const DepthStateDesc depthDesc{1, 4};
  for (DXGI_FORMAT format : {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_D32_FLOAT}) {
    D3D12GraphicsPipelineKey depthOnly = BlitKey(vertex, nullptr);
    depthOnly.renderTargetFormats[0] = 0;
    depthOnly.depthStencilFormat = format;
    depthOnly.depthState = device->CreateDepthState(&depthDesc);
    EXPECT_NE(device->GetGraphicsPipelineState(depthOnly), nullptr) << format;
  }
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState"), 5);
  // A program without bytecode: refused before the device is asked, reported once, kept as null.
  const D3D12ShaderBytecode empty{nullptr, 0};
  {
    ReportCapture reports;
    EXPECT_EQ(device->GetGraphicsPipelineState(BlitKey(vertex, &empty)), nullptr);
    EXPECT_EQ(device->GetGraphicsPipelineState(BlitKey(vertex, &empty)), nullptr);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState"), 5);
  // The skinning programs come first; the table ends after the solid fill.
  EXPECT_NE(GetBuiltinShaderBytecode(kD3D12BuiltinSkinningFirst), nullptr);
  EXPECT_EQ(GetBuiltinShaderBytecode(kD3D12BuiltinShaderCount), nullptr);
}

TEST_F(D3D12ObjectCachesTest, ThreadsRacingOnANewKeyShareOneCreationAndReadWithoutLockAfterTheFrame) {
  const D3D12GraphicsPipelineKey key = BlitKey(GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex),
                                               GetBuiltinShaderBytecode(kD3D12BuiltinBlitPixel));
  const int32_t before = CountCalls("CreateGraphicsPipelineState");
  std::atomic<int32_t> waiting{4};
  ID3D12PipelineState* seen[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      seen[t] = device->GetGraphicsPipelineState(key);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (ID3D12PipelineState* state : seen) EXPECT_EQ(state, seen[0]);
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState") - before, 1);
  EXPECT_EQ(caches->graphicsPipelines.GetSideSize(), 1u);

  // Enough new blend states in the frame to grow their pending map.
  for (uint8_t i = 0; i < 40; ++i) {
    BlendStateDesc blend;
    memset(&blend, 0, sizeof blend);
    blend.targets[0].sourceColor = i;
    ASSERT_NE(device->CreateBlendState(&blend), nullptr);
  }
  EXPECT_GT(caches->states.blend.GetSideBucketCount(), kHashMapMinBucketCount);
  EndFrame();
  EXPECT_EQ(caches->states.blend.GetSideBucketCount(), kHashMapMinBucketCount);
  EXPECT_EQ(caches->states.blend.GetMainSize(), 40u);
  EXPECT_EQ(caches->graphicsPipelines.GetSideBucketCount(), kHashMapMinBucketCount);
  EXPECT_EQ(caches->rootSignatures.GetSideBucketCount(), kHashMapMinBucketCount);
  EXPECT_EQ(caches->graphicsPipelines.GetMainSize(), 1u);
  const uint64_t locks = caches->graphicsPipelines.GetLockAcquisitions();
  EXPECT_EQ(device->GetGraphicsPipelineState(key), seen[0]);
  EXPECT_EQ(caches->graphicsPipelines.GetLockAcquisitions(), locks);
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState") - before, 1);
}

TEST_F(D3D12ObjectCachesTest, ADestroyedProgramTakesExactlyItsPipelineStatesAlong) {
  const D3D12ShaderBytecode* vertex = GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  auto* programA = new D3D12GpuProgram;
  programA->bytecode = *vertex;
  D3D12ShaderBytecode stageD = *vertex;  // the same code under another record: another program
  D3D12ShaderBytecode stageB = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitPixel);
  D3D12ShaderBytecode stageC = *GetBuiltinShaderBytecode(kD3D12BuiltinMipPixel);
  const D3D12GraphicsPipelineKey keys[3] = {BlitKey(&programA->bytecode, &stageB), BlitKey(&programA->bytecode, &stageC),
                                            BlitKey(&stageD, &stageB)};
  ID3D12PipelineState* states[3];
  for (int i = 0; i < 3; ++i) {
    states[i] = device->GetGraphicsPipelineState(keys[i]);
    ASSERT_NE(states[i], nullptr) << i;
    states[i]->AddRef();  // our own reference shows whether the cache still holds its own
  }
  EndFrame();
  device->DestroyProgramWhenRetired(programA);
  // Deleted with its frame slot, three frame ends later.
  for (int frame = 0; frame < 3; ++frame) EndFrame();
  EXPECT_EQ(caches->graphicsPipelines.GetMainSize(), 1u);
  EXPECT_EQ(states[0]->Release(), 0u);
  EXPECT_EQ(states[1]->Release(), 0u);
  EXPECT_EQ(states[2]->Release(), 1u);

  // A program made again gets a pipeline state of its own; the one that stayed is still shared.
  auto* programAgain = new D3D12GpuProgram;
  programAgain->bytecode = *vertex;
  const int32_t before = CountCalls("CreateGraphicsPipelineState");
  EXPECT_NE(device->GetGraphicsPipelineState(BlitKey(&programAgain->bytecode, &stageB)), nullptr);
  EXPECT_EQ(device->GetGraphicsPipelineState(keys[2]), states[2]);
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState") - before, 1);
  delete programAgain;

  // The same key asked for after its removal (its stage record still alive) is created again.
  EXPECT_EQ(device->RemovePipelineStatesOfProgram(&stageD), 1u);
  EXPECT_EQ(caches->graphicsPipelines.GetMainSize(), 0u);
  EXPECT_NE(device->GetGraphicsPipelineState(keys[2]), nullptr);
  EXPECT_EQ(CountCalls("CreateGraphicsPipelineState") - before, 2);
}

TEST_F(D3D12ObjectCachesTest, ComputeKeysEqualByFieldsAreOneEntryAndFailuresStayNull) {
  // Bytes no device takes as a compute shader: the creation fails, is logged, and is not retried.
  static const uint8_t kNotAShader[16] = {1, 2, 3};
  D3D12ComputeShader* shader = CreateD3D12ComputeShader(kNotAShader, sizeof kNotAShader);
  ASSERT_NE(shader, nullptr);
  std::vector<uint8_t> first(sizeof(ComputePipelineKey) + 8, 0x11);
  std::vector<uint8_t> second(sizeof(ComputePipelineKey) + 8, 0xEE);
  auto* a = reinterpret_cast<ComputePipelineKey*>(first.data());
  auto* b = reinterpret_cast<ComputePipelineKey*>(second.data() + 8);
  ResetD3D12ComputePipelineKey(a, nullptr, shader->bytecode, shader->length);
  ResetD3D12ComputePipelineKey(b, nullptr, shader->bytecode, shader->length);
  {
    LogLineCapture lines;
    EXPECT_EQ(device->GetComputePipelineState(*a), nullptr);
    EXPECT_EQ(device->GetComputePipelineState(*b), nullptr);
    EXPECT_EQ(lines.CountContaining("a compute pipeline state could not be created (0x"), 1u);
  }
  EXPECT_EQ(CountCalls("CreateComputePipelineState"), 1);
  EXPECT_EQ(caches->computePipelines.GetSideSize(), 1u);
  EndFrame();
  EXPECT_EQ(device->GetComputePipelineState(*a), nullptr);
  EXPECT_EQ(CountCalls("CreateComputePipelineState"), 1);
  // The shader's deferred release takes its entry along.
  device->DestroyComputeShaderWhenRetired(&shader);
  for (int frame = 0; frame < 3; ++frame) EndFrame();
  EXPECT_EQ(caches->computePipelines.GetMainSize(), 0u);
}

TEST_F(D3D12ObjectCachesTest, EqualStateDescriptionsAreOneRecordOnEveryDevice) {
  const RasterStateDesc raster{2, 1, 0.5f};
  const RasterState* record = device->CreateRasterState(&raster);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(memcmp(&record->desc, &raster, sizeof raster), 0);
  D3D12ContextDevice context;
  EXPECT_EQ(context.CreateRasterState(&raster), record);
  StencilStateDesc stencil;
  memset(&stencil, 0, sizeof stencil);
  stencil.enable = 1;
  EXPECT_EQ(context.CreateStencilState(&stencil), device->CreateStencilState(&stencil));
  const DepthStateDesc depth{1, 4};
  EXPECT_EQ(context.CreateDepthState(&depth), device->CreateDepthState(&depth));
  EXPECT_EQ(device->CreateRasterState(nullptr), nullptr);
}

}  // namespace
