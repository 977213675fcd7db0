#include "program/vr_graphics_hooks.h"

#include "graphics/d3d11/d3d11_loading.h"
#include "platform/com/com_basics.h"
#include "input/vr/vr_session.h"

namespace {
const VrSessionServices kServices = {GetDxgiAdapterLuidByIndex, nullptr};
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

void InstallVrGraphicsHooks() { SetVrSessionServices(&kServices); }
