// IDirect3D9: adapters, modes and capabilities from the configuration, the check tables, and device
// creation with the checks of the presentation parameters.
#include <cstring>

#include "platform/d3d9/d3d9_layer_objects.h"

namespace {

D3D9LayerState& State() { return GetD3D9LayerState(); }

// Takes the lock for the check alone and releases it on return. The mutex is recursive, so a
// caller that already holds it may call this too. With an empty adapter list every index is
// refused, including 0.
bool ValidAdapter(uint32_t adapter) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return adapter < State().config.adapters.size();
}

}  // namespace

uint32_t D3D9LayerDirect3D::GetAdapterCount() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return static_cast<uint32_t>(State().config.adapters.size());
}

HRESULT D3D9LayerDirect3D::GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier) {
  State().Log("GetAdapterIdentifier", "%u, %u", adapter, flags);
  // flags goes into the log but has no effect on the answer.
  if (identifier == nullptr || !ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  *identifier = State().config.adapters[adapter].identifier;
  return S_OK;
}

// A pair of adapter and format without an entry counts as zero modes, not as an error.
// EnumAdapterModes looks up the same key, so its valid mode indices run from 0 to this count minus
// 1.
uint32_t D3D9LayerDirect3D::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  const auto found = State().config.modes.find({adapter, format});
  return found != State().config.modes.end() ? static_cast<uint32_t>(found->second.size()) : 0;
}

HRESULT D3D9LayerDirect3D::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, D3DDISPLAYMODE* out) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  const auto found = State().config.modes.find({adapter, format});
  // The end test has to come before the size test, which dereferences found. With three modes
  // stored, mode 2 is copied out and mode 3 is refused.
  if (out == nullptr || found == State().config.modes.end() || mode >= found->second.size()) {
    return D3DERR_INVALIDCALL;
  }
  *out = found->second[mode];
  return S_OK;
}

HRESULT D3D9LayerDirect3D::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
  State().Log("GetAdapterDisplayMode", "%u", adapter);
  if (mode == nullptr || !ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  *mode = State().config.adapters[adapter].desktop;
  return S_OK;
}

HRESULT D3D9LayerDirect3D::CheckDeviceType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT adapterFormat,
                                           D3DFORMAT backBufferFormat, int32_t windowed) {
  if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  // The key holds a bool, so any nonzero windowed value finds the same entry. An entry decides the
  // answer in both directions; the layout rule below applies only when there is none.
  const auto found = State().config.deviceTypes.find({adapterFormat, backBufferFormat, windowed != 0});
  if (found != State().config.deviceTypes.end()) return found->second ? S_OK : D3DERR_NOTAVAILABLE;
  D3D9LayerFormatLayout layout{};
  // Without an entry, the back buffer format must have a known layout that is not depth and has a
  // blockSize of 1. adapterFormat plays no part here.
  if (!GetD3D9LayerFormatLayout(backBufferFormat, &layout) || layout.depth || layout.blockSize != 1) {
    return D3DERR_NOTAVAILABLE;
  }
  return S_OK;
}

HRESULT D3D9LayerDirect3D::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, uint32_t usage,
                                             D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  State().Log("CheckDeviceFormat", "%u, %u, %u, %u, 0x%08X", adapter, adapterFormat, usage, resourceType, format);
  if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  return D3D9LayerFormatSupported(format, usage, resourceType) ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9LayerDirect3D::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT format, int32_t,
                                                      D3DMULTISAMPLE_TYPE multisample, uint32_t* qualityLevels) {
  if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  if (!D3D9LayerMultisampleSupported(format, multisample)) return D3DERR_NOTAVAILABLE;
  // Written only on success; a refused call leaves the caller's value as it was.
  if (qualityLevels != nullptr) *qualityLevels = 1;
  return S_OK;
}

HRESULT D3D9LayerDirect3D::CheckDepthStencilMatch(uint32_t adapter, D3DDEVTYPE, D3DFORMAT,
                                                  D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
  if (!ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  const auto found = State().config.depthMatches.find({renderTargetFormat, depthFormat});
  // Only an entry set to false refuses a pair. A pair that was never configured counts as a match.
  if (found != State().config.depthMatches.end()) return found->second ? S_OK : D3DERR_NOTAVAILABLE;
  return S_OK;
}

HRESULT D3D9LayerDirect3D::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (caps == nullptr || !ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
  *caps = GetD3D9LayerCaps(adapter, type);
  return S_OK;
}

HMONITOR D3D9LayerDirect3D::GetAdapterMonitor(uint32_t adapter) {
  if (!ValidAdapter(adapter)) return 0;
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return State().config.adapters[adapter].monitor;
}

HRESULT D3D9LayerDirect3D::CreateDevice(uint32_t adapter, D3DDEVTYPE type, HWND focusWindow, uint32_t behaviorFlags,
                                        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  State().Log("CreateDevice", "%u, %u, 0x%X", adapter, type, behaviorFlags);
  // Every return of CreateDevice goes through here, so refused calls are counted and recorded too.
  // With null parameters the record keeps those of an earlier call.
  auto finish = [&](HRESULT result) {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    D3D9LayerCreateRecord& record = State().lastCreate;
    record.calls++;
    record.adapter = adapter;
    record.type = type;
    record.behaviorFlags = behaviorFlags;
    if (parameters != nullptr) record.parameters = *parameters;
    record.result = result;
    return result;
  };
  if (device == nullptr || parameters == nullptr || !ValidAdapter(adapter)) return finish(D3DERR_INVALIDCALL);
  *device = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    // A countdown: a value of 2 fails two calls and lets the third go on. It runs before the
    // presentation parameters are checked, so a call with bad ones still uses up a failure, while
    // one refused above for a null pointer or a bad adapter does not.
    if (State().config.failCreateDevice > 0) {
      --State().config.failCreateDevice;
      // finish locks the mutex again while this scope holds it, which works only because the mutex
      // is recursive.
      return finish(State().config.createDeviceResult);
    }
  }
  const uint32_t processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                               D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
  // Clearing the lowest set bit leaves zero only if a single flag was set. Software (0x20) with
  // hardware (0x40) gives 0x60 & 0x5F = 0x40 and is refused. Zero would pass that test as well,
  // hence the separate check.
  const bool oneProcessingFlag = processing != 0 && (processing & (processing - 1)) == 0;
  const bool window = focusWindow != 0 || parameters->hDeviceWindow != 0;
  const bool multisampleSwap = parameters->MultiSampleType == D3DMULTISAMPLE_NONE ||
                               parameters->SwapEffect == D3DSWAPEFFECT_DISCARD;
  // A BackBufferCount of 0 passes and becomes 1 below. A zeroed SwapEffect lies under
  // D3DSWAPEFFECT_DISCARD and is refused. An unknown format is allowed only when windowed, where
  // the desktop format replaces it.
  if (!oneProcessingFlag || !window || parameters->BackBufferCount > 3 || !multisampleSwap ||
      parameters->SwapEffect < D3DSWAPEFFECT_DISCARD || parameters->SwapEffect > D3DSWAPEFFECT_COPY ||
      (parameters->Windowed == 0 && parameters->BackBufferFormat == D3DFMT_UNKNOWN)) {
    State().Log("Refused", "CreateDevice: presentation parameters");
    return finish(D3DERR_INVALIDCALL);
  }
  if (!D3D9LayerMultisampleSupported(parameters->BackBufferFormat, parameters->MultiSampleType) &&
      parameters->BackBufferFormat != D3DFMT_UNKNOWN) {
    return finish(D3DERR_INVALIDCALL);
  }
  // The defaults go into a copy, so the caller's structure stays unchanged if creating the
  // surfaces fails.
  D3DPRESENT_PARAMETERS resolved = *parameters;
  if (resolved.BackBufferFormat == D3DFMT_UNKNOWN) {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    resolved.BackBufferFormat = State().config.adapters[adapter].desktop.Format;
  }
  // Each dimension is filled in by itself and the window is not consulted: 0 by 480 becomes 1 by
  // 480.
  if (resolved.BackBufferWidth == 0) resolved.BackBufferWidth = 1;
  if (resolved.BackBufferHeight == 0) resolved.BackBufferHeight = 1;
  if (resolved.BackBufferCount == 0) resolved.BackBufferCount = 1;
  auto* created = new D3D9LayerDevice(adapter, type, behaviorFlags);
  const HRESULT surfaces = created->CreateImplicitSurfaces(resolved);
  // On failure *device still holds the null stored earlier, and the caller gets the result of
  // CreateImplicitSurfaces.
  if (!Succeeded(surfaces)) {
    created->Release();
    return finish(surfaces);
  }
  // The parameters come back as the device resolved them.
  *parameters = resolved;
  *device = created;
  // Runs after the copy back, so on success lastCreate holds the resolved parameters, whereas a
  // refused call records them as passed in.
  return finish(S_OK);
}
