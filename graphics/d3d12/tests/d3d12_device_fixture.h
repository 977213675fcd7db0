// What the tests of the main device's drawing share: a device made with the recording layer and
// registered as the back-end device, 4 x 4 targets and the surface records over them, the blit's
// input layout, and the recorded calls of one name.
#pragma once

#include <string>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "graphics/d3d12/d3d12_pipeline_descriptions.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/d3d12/tests/d3d12_test_fixture.h"
#include "graphics/device/render_device_registry.h"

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
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = 4;
  desc.Height = 4;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  desc.Flags = depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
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
