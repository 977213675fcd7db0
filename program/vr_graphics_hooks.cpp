#include "program/vr_graphics_hooks.h"

#include "foundation/reporting/report.h"
#include "graphics/d3d11/d3d11_loading.h"
#include "input/vr/vr_session.h"
#include "platform/com/com_basics.h"

namespace {
// The highest priority a GPU thread takes.
constexpr int32_t kRaisedGpuThreadPriority = 7;
const VrSessionServices kServices = {GetDxgiAdapterLuidByIndex, RaiseD3D11GpuThreadPriority};
}  // namespace

bool GetDxgiAdapterLuidByIndex(int32_t index, uint32_t luid[2]) {
  IDXGIAdapter* adapter = FindAdapterByIndex(index);
  if (adapter == nullptr) return false;
  DXGI_ADAPTER_DESC desc{};
  const bool described = Succeeded(adapter->GetDesc(&desc));
  adapter->Release();
  if (!described) return false;
  luid[0] = desc.AdapterLuid.LowPart;
  luid[1] = static_cast<uint32_t>(desc.AdapterLuid.HighPart);
  return true;
}

void RaiseD3D11GpuThreadPriority() {
  ID3D11Device* device = GetD3D11Device();
  void* queried = nullptr;
  if (device == nullptr || !Succeeded(device->QueryInterface(IID_IDXGIDevice, &queried))) return;
  auto* dxgiDevice = static_cast<IDXGIDevice*>(queried);
  if (Succeeded(dxgiDevice->SetGPUThreadPriority(kRaisedGpuThreadPriority))) {
    LogFormatted("The Direct3D 11 device's GPU thread runs at priority %d for the VR runtime.\n",
                 kRaisedGpuThreadPriority);
  }
  dxgiDevice->Release();
}

void InstallVrGraphicsHooks() { SetVrSessionServices(&kServices); }
