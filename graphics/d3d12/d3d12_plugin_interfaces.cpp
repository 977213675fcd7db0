/*
 * Fills two static tables of function pointers and hands their addresses to the plug-in registry.
 * The functions that need the device look it up on every call, so the tables are not tied to one
 * device object.
 */
#include "graphics/d3d12/d3d12_plugin_interfaces.h"

#include <atomic>

#include "app/plugins/plugin_interface_table.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"

namespace {

ID3D12Device* PluginGetDevice() { return GetD3D12RenderDevice() != nullptr ? GetD3D12Device() : nullptr; }

ID3D12Fence* PluginGetFrameFence() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  return device != nullptr ? device->GetFrameFence().fence : nullptr;
}

uint64_t PluginGetNextFrameFenceValue() {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  return device != nullptr ? device->GetFrameFence().nextValue + 1 : 0;
}

// Shared by all calling threads, hence atomic.
std::atomic<bool> gReportedForeignThread{false};

uint64_t PluginExecuteCommandList(ID3D12GraphicsCommandList* list, uint32_t recordCount,
                                  const D3D12ResourceStateRecord* records) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (device == nullptr || list == nullptr) return 0;
  // The worker's ring has one writer: a list from another thread would corrupt it.
  if (!device->IsOnDeviceThread()) {
    // The exchange answers the former value, so of several threads arriving together just one
    // writes the report.
    if (!gReportedForeignThread.exchange(true)) {
      ENGINE_ERROR("Direct3D 12: a plug-in queued a command list from a thread that does not own the device; "
                   "lists are only taken on the device's thread");
    }
    return 0;
  }
  // Read without advancing the fence, so lists queued before the value moves on share one number,
  // the same that PluginGetNextFrameFenceValue answers.
  const uint64_t value = device->GetFrameFence().nextValue + 1;
  device->GetWorker().SubmitExternalCommandList(value, list, records, recordCount);
  return value;
}

void PluginSetMemorySettings(const D3D12MemoryBudgets* settings) { SetD3D12MemoryBudgets(settings); }

// The registry receives the addresses of these tables, so they need static storage.
D3D12PluginInterfaceWithMemory gWithMemory = {};
D3D12PluginInterface gPlain = {};

}  // namespace

void RegisterD3D12PluginInterfaces() {
  // Each device says it once: a device made again in the same process reports a foreign list anew.
  gReportedForeignThread.store(false);
  // The table is filled before it is registered, so a plug-in never finds null entries.
  gWithMemory = D3D12PluginInterfaceWithMemory{PluginGetDevice, PluginGetFrameFence, PluginGetNextFrameFenceValue,
                                               PluginExecuteCommandList, PluginSetMemorySettings};
  RegisterPluginInterface(PluginGuid{D3D12_PLUGIN_INTERFACE_WITH_MEMORY_ID}, &gWithMemory);
  gPlain = D3D12PluginInterface{PluginGetDevice, PluginGetFrameFence, PluginGetNextFrameFenceValue,
                                PluginExecuteCommandList};
  RegisterPluginInterface(PluginGuid{D3D12_PLUGIN_INTERFACE_ID}, &gPlain);
}
