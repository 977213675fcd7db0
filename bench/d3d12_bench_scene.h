// What the Direct3D 12 draw benchmarks share: a device on vkd3d over lavapipe drawing into a 4 x 4
// target, the blit quad's mesh and vertex layout, and the solid-colour program with its constant
// buffer.
#pragma once

#include <cstdlib>

#include "graphics/d3d12/d3d12_builtin_shaders.h"
#include "graphics/d3d12/d3d12_gpu_program.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_render_surfaces.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/programs/gpu_program_parameters.h"

constexpr int32_t kD3D12BenchColorBuffer = 5;

struct D3D12BenchScene {
  D3D12RenderDevice* device = nullptr;
  ID3D12Resource* target = nullptr;
  D3D12ColorSurface color{};
  D3D12_INPUT_ELEMENT_DESC elements[2]{};
  D3D12VertexLayout layout{};
  D3D12GpuProgram vertex;
  D3D12GpuProgram solid;
  GpuProgramParameters solidParameters;
  DeviceBuffer* vertices = nullptr;
  DeviceBuffer* indices = nullptr;
};

// A 4 x 4 RGBA8 texture, made a render target or one the pixel stage reads.
inline ID3D12Resource* MakeD3D12BenchTexture(bool target) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = desc.Height = 4;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Flags = target ? D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET : D3D12_RESOURCE_FLAG_NONE;
  ID3D12Resource* resource = nullptr;
  GetD3D12Device()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc,
      target ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr,
      IID_ID3D12Resource, reinterpret_cast<void**>(&resource));
  return resource;
}

// The device (with or without graphics jobs, its layer library at layerPath) bound to the target, the quad's layout and buffers,
// and the two programs; false when any of them could not be made (DestroyD3D12BenchScene still
// releases what was).
inline bool MakeD3D12BenchScene(D3D12BenchScene* scene, bool graphicsJobs, const char* layerPath) {
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  SetD3D12LibraryPaths(layerPath, layerPath);
  scene->device = static_cast<D3D12RenderDevice*>(CreateD3D12Device(graphicsJobs));
  if (scene->device == nullptr) return false;
  D3D12RenderDevice* device = scene->device;
  SetBackendRenderDevice(device);
  scene->target = MakeD3D12BenchTexture(true);
  if (scene->target == nullptr) return false;
  scene->color.Construct();
  scene->color.width = scene->color.height = 4;
  scene->color.resource = scene->target;
  scene->color.viewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  scene->color.linearFormat = scene->color.srgbFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
  D3D12RenderTargetSet set{};
  set.colors[0] = &scene->color;
  set.colorCount = 1;
  set.cubeFace = set.depthSlice = -1;
  device->binding.SetRenderTargetsAndUnbind(set);
  device->SetViewport({0, 0, 4, 4});

  VertexChannelInfo channels[kVertexChannelCount];
  GetBlitVertexChannels(channels);
  scene->elements[0] = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, channels[0].offset,
                        D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  scene->elements[1] = {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, channels[3].offset,
                        D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  scene->layout.variants[0] = D3D12InputLayout{scene->elements, 2};
  scene->vertex.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinBlitVertex);
  scene->solid.bytecode = *GetBuiltinShaderBytecode(kD3D12BuiltinSolidPixel);
  scene->solid.cbvCount = 1;
  scene->solidParameters.SetConstantBufferBindIndex(
      scene->solidParameters.AddConstantBuffer(kD3D12BenchColorBuffer, 16, 0), 0);
  const float fill[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  device->GetConstantBuffer(kD3D12BenchColorBuffer, 16, fill);

  const float quad[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
  const uint16_t quadIndices[6] = {0, 1, 2, 0, 2, 3};
  scene->vertices = device->CreateVertexBuffer();
  scene->indices = device->CreateIndexBuffer();
  device->UpdateBuffer(scene->vertices, 0, 0, sizeof(quad), quad, 0);
  device->UpdateBuffer(scene->indices, 0, 0, sizeof(quadIndices), quadIndices, 0);
  return scene->vertices != nullptr && scene->indices != nullptr;
}

// Waits for the device's work, then releases the scene, the device and the library.
inline void DestroyD3D12BenchScene(D3D12BenchScene* scene) {
  D3D12RenderDevice* device = scene->device;
  if (device == nullptr) return;
  device->FinishGpuWork();
  device->DeleteBuffer(scene->vertices);
  device->DeleteBuffer(scene->indices);
  if (scene->target != nullptr) device->ReleaseWhenRetired(scene->target);
  SetCurrentRenderDevice(nullptr);
  ForgetBackendRenderDevice(device);
  DeleteTagged(static_cast<RenderDevice*>(device), kMemoryTagD3D12Objects);
  UnloadDirect3D12();
  scene->device = nullptr;
}
