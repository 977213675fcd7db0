// A native plug-in for the tests of the Direct3D 12 plug-in tables: it takes the five-entry table
// from the interface table it is loaded with, makes a 4 x 4 render-target texture of its own and
// records a clear of it into a command list of its own, which it hands to the engine's queue with
// the states the caller gives.
#define INITGUID
#include <cstdint>

#include "app/plugins/plugin_interface_table.h"
#include "graphics/d3d12/d3d12_plugin_interfaces.h"
#include "platform/d3d12/d3d12_api.h"

namespace {

PluginInterfaceTable* gInterfaces = nullptr;
ID3D12Resource* gTexture = nullptr;
ID3D12DescriptorHeap* gHeap = nullptr;
ID3D12CommandAllocator* gAllocator = nullptr;
ID3D12GraphicsCommandList* gList = nullptr;

const D3D12PluginInterfaceWithMemory* Table() {
  if (gInterfaces == nullptr) return nullptr;
  return static_cast<const D3D12PluginInterfaceWithMemory*>(
      gInterfaces->GetInterface(PluginGuid{D3D12_PLUGIN_INTERFACE_WITH_MEMORY_ID}));
}

void Transition(uint32_t from, uint32_t to) {
  if (from == to) return;
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = gTexture;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(from);
  barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(to);
  gList->ResourceBarrier(1, &barrier);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void PluginOnLoad(PluginInterfaceTable* interfaces) { gInterfaces = interfaces; }

// The table as the registry answers it (null before the device registered it).
__attribute__((visibility("default"))) const void* TestPluginGetTable(int withMemory) {
  if (gInterfaces == nullptr) return nullptr;
  return withMemory != 0 ? gInterfaces->GetInterface(PluginGuid{D3D12_PLUGIN_INTERFACE_WITH_MEMORY_ID})
                         : gInterfaces->GetInterface(PluginGuid{D3D12_PLUGIN_INTERFACE_ID});
}

// Makes the texture (created in the render-target state), its view and the list; the texture, or
// null when the device or any object is missing.
__attribute__((visibility("default"))) ID3D12Resource* TestPluginCreateTarget() {
  const D3D12PluginInterfaceWithMemory* table = Table();
  ID3D12Device* device = table != nullptr ? table->GetDevice() : nullptr;
  if (device == nullptr) return nullptr;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = 4;
  desc.Height = 4;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_RENDER_TARGET,
                                             nullptr, IID_ID3D12Resource, reinterpret_cast<void**>(&gTexture)))) {
    return nullptr;
  }
  D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
  heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heapDesc.NumDescriptors = 1;
  if (FAILED(device->CreateDescriptorHeap(&heapDesc, IID_ID3D12DescriptorHeap, reinterpret_cast<void**>(&gHeap))) ||
      FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                            reinterpret_cast<void**>(&gAllocator))) ||
      FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, gAllocator, nullptr,
                                       IID_ID3D12GraphicsCommandList, reinterpret_cast<void**>(&gList)))) {
    return nullptr;
  }
  gList->Close();
  device->CreateRenderTargetView(gTexture, nullptr, gHeap->GetCPUDescriptorHandleForHeapStart());
  return gTexture;
}

// Records the clear with the texture expected in start and left in end, and queues the list with
// that record; the answer of the table's entry. The caller waits for the previous list first.
__attribute__((visibility("default"))) uint64_t TestPluginClear(uint32_t start, uint32_t end, const float* color) {
  const D3D12PluginInterfaceWithMemory* table = Table();
  if (table == nullptr || gList == nullptr) return 0;
  gAllocator->Reset();
  gList->Reset(gAllocator, nullptr);
  Transition(start, D3D12_RESOURCE_STATE_RENDER_TARGET);
  gList->ClearRenderTargetView(gHeap->GetCPUDescriptorHandleForHeapStart(), color, 0, nullptr);
  Transition(D3D12_RESOURCE_STATE_RENDER_TARGET, end);
  gList->Close();
  const D3D12ResourceStateRecord record{gTexture, start, end};
  return table->ExecuteCommandList(gList, 1, &record);
}

__attribute__((visibility("default"))) ID3D12GraphicsCommandList* TestPluginGetList() { return gList; }

__attribute__((visibility("default"))) void TestPluginRelease() {
  if (gList != nullptr) gList->Release();
  if (gAllocator != nullptr) gAllocator->Release();
  if (gHeap != nullptr) gHeap->Release();
  if (gTexture != nullptr) gTexture->Release();
  gList = nullptr;
  gAllocator = nullptr;
  gHeap = nullptr;
  gTexture = nullptr;
}

}  // extern "C"
