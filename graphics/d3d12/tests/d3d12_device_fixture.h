// What the tests of the main device's drawing share: a device made with the recording layer and
// registered as the back-end device, 4 x 4 targets and the surface records over them, the blit's
// input layout, a bound target with the solid-colour programs, and the recorded calls of one name.
#pragma once

#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/d3d12_resource_descs.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/gpu_program_parameters.h"

class D3D12DeviceTest : public D3D12Test {
 protected:
  void SetUp() override {
    D3D12Test::SetUp();
    control->SetRecording(true);
    RenderDevice* made = CreateD3D12Device();
    ASSERT_NE(made, nullptr);
    device = static_cast<D3D12RenderDevice*>(made);
    SetBackendRenderDevice(device);
  }
  void TearDown() override {
    DestroyDevice();
    D3D12Test::TearDown();
  }
  void DestroyDevice() {
    if (device == nullptr) return;
    ForgetBackendRenderDevice(device);
    DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
    device = nullptr;
  }
  std::vector<std::string> Calls(const char* name) {
    std::vector<std::string> calls;
    for (int32_t i = control->FindCall(name, 0); i >= 0; i = control->FindCall(name, i + 1)) {
      calls.push_back(control->GetLogEntry(i));
    }
    return calls;
  }

  D3D12RenderDevice* device = nullptr;
};

// A 4 x 4 texture of the format made to be a colour or a depth target, in that target state.
inline ID3D12Resource* MakeD3D12TestTarget(DXGI_FORMAT format, bool depth) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc;
  Texture2DResourceDesc(&desc, format, 4, 4, 1, 1, 1, 0, D3D12_TEXTURE_LAYOUT_UNKNOWN,
                        depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 0);
  ID3D12Resource* resource = nullptr;
  GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                            depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET,
                                            nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
  return resource;
}

// A 4 x 4 RGBA8 render-texture surface over the resource.
inline void MakeD3D12TestColorSurface(D3D12ColorSurface* color, ID3D12Resource* resource) {
  color->Construct();
  color->backBuffer = 0;
  color->width = color->height = 4;
  color->resource = resource;
  color->viewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  color->linearFormat = color->srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
}

inline D3D12RenderTargetSet MakeD3D12TestTargetSet(D3D12ColorSurface* color, D3D12DepthSurface* depth) {
  D3D12RenderTargetSet set{};
  set.colors[0] = color;
  set.colorCount = color != nullptr ? 1 : 0;
  set.depth = depth;
  set.cubeFace = set.depthSlice = -1;
  return set;
}

// The blit quad's vertex: position and texture coordinate in one stream.
inline void FillD3D12BlitInputLayout(D3D12_INPUT_ELEMENT_DESC elements[2], D3D12VertexLayout* layout) {
  VertexChannelInfo channels[kVertexChannelCount];
  GetBlitVertexChannels(channels);
  elements[0] = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, channels[0].offset,
                 D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  elements[1] = {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, channels[3].offset,
                 D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  *layout = D3D12VertexLayout{};
  layout->variants[0] = D3D12InputLayout{elements, 2};
}

// A 4 x 4 RGBA8 target bound as the device's only colour target, with the viewport over it, and the
// blit quad's vertex program with the solid-colour pixel program, whose colour is constant buffer
// kColorBuffer; the fixtures of drawing tests derive from it beside their device fixture.
struct D3D12SolidQuadTarget {
  static constexpr int32_t kColorBuffer = 41;
  // The target made and bound; target stays null when it cannot be made.
  void BindTarget(D3D12RenderDevice* device) {
    target = MakeD3D12TestTarget(DXGI_FORMAT_R8G8B8A8_UNORM, false);
    if (target == nullptr) return;
    MakeD3D12TestColorSurface(&color, target);
    device->binding.SetRenderTargetsAndUnbind(MakeD3D12TestTargetSet(&color, nullptr));
    device->SetViewport({0, 0, 4, 4});
  }
  // The blit layout and the two programs set on the device (the colour buffer declared once).
  void SetSolidPrograms(D3D12RenderDevice* device) {
    FillD3D12BlitInputLayout(elements, &layout);
    vertex.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
    solid.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
    solid.cbvCount = 1;
    if (!parametersMade) {
      pixelParameters.SetConstantBufferBindIndex(pixelParameters.AddConstantBuffer(kColorBuffer, 16, 0), 0);
      parametersMade = true;
    }
    GpuProgramBindings* programs[6] = {nullptr, &vertex, &solid, nullptr, nullptr, nullptr};
    GpuProgramParameters* parameters[6] = {nullptr, &vertexParameters, &pixelParameters, nullptr, nullptr, nullptr};
    device->SetGpuPrograms(programs, parameters, 0);
  }

  ID3D12Resource* target = nullptr;
  D3D12ColorSurface color{};
  D3D12_INPUT_ELEMENT_DESC elements[2];
  D3D12VertexLayout layout{};
  D3D12GpuProgram vertex;
  D3D12GpuProgram solid;
  GpuProgramParameters vertexParameters;
  GpuProgramParameters pixelParameters;
  bool parametersMade = false;
};

// The width x height texels (four bytes each) at the corner of the texture's subresource, copied in
// the texture's own format on the device's list into a read-back buffer (rows of 256 bytes) after
// the work recorded so far; empty when they could not be read.
inline std::vector<uint8_t> ReadD3D12TestTexels(D3D12RenderDevice* device, ID3D12Resource* texture,
                                                uint32_t subresource, uint32_t width, uint32_t height) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_READBACK;
  const D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(256 * height);
  ID3D12Resource* readback = nullptr;
  EXPECT_TRUE(D3D12Succeeded(GetD3D12Device()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
      reinterpret_cast<void**>(&readback))));
  if (readback == nullptr) return {};
  device->currentContext->TransitionResource(texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
  const D3D12_TEXTURE_COPY_LOCATION destination =
      FootprintLocation(readback, 0, {texture->GetDesc().Format, width, height, 1, 256});
  const D3D12_TEXTURE_COPY_LOCATION source = SubresourceLocation(texture, subresource);
  const D3D12_BOX box{0, 0, 0, width, height, 1};
  device->currentContext->GetList()->CopyTextureRegion(&destination, 0, 0, 0, &source, &box);
  device->FinishGpuWork();
  std::vector<uint8_t> texels;
  void* mapped = nullptr;
  if (D3D12Succeeded(readback->Map(0, nullptr, &mapped))) {
    for (uint32_t row = 0; row < height; ++row) {
      const uint8_t* line = static_cast<const uint8_t*>(mapped) + row * 256;
      texels.insert(texels.end(), line, line + 4 * width);
    }
    readback->Unmap(0, nullptr);
  }
  readback->Release();
  return texels;
}

// The 4 x 4 texels of subresource 0 of the texture.
inline std::vector<uint8_t> ReadD3D12TestTexels(D3D12RenderDevice* device, ID3D12Resource* texture) {
  return ReadD3D12TestTexels(device, texture, 0, 4, 4);
}
