/*
 * Fills and empties one process-wide record, g_globals, which the accessors read. LoadDirect3D11
 * loads the library, picks an adapter by the VR runtime's LUID or by index, creates the device and
 * context, then queries the newer interfaces from them. The factory normally exists by then,
 * because the adapter search creates it; otherwise it is reached through the device.
 * ReleaseDirect3D11Objects undoes this in a fixed order but keeps the library handles, so a later
 * load reuses them.
 */
#include "graphics/d3d11/d3d11_loading.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/startup_flags.h"
#include "graphics/device/backend_library_path.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/dxgi_output_search.h"
#include "platform/d3d11/d3d11_layer_control.h"
#include "objects/interfaces/vr_module_interface.h"

namespace {

D3D11Globals g_globals{};
// Index 0 is the Direct3D 11 path and index 1 the DXGI path; an empty string selects the default
// in GetD3D11LibraryPath.
std::string g_libraryPaths[2];

OsLibraryHandle LoadLayerLibrary(bool dxgi) {
  const std::string path = GetD3D11LibraryPath(dxgi);
  std::string error;
  OsLibraryHandle handle = OsLoadLibrary(path.c_str(), &error);
  if (handle == nullptr) {
    LogFormatted("%s library %s could not be loaded: %s\n", dxgi ? "DXGI" : "Direct3D 11", path.c_str(), error.c_str());
  }
  return handle;
}

// Can run at any stage of a failed load, since null pointers are skipped. Swap chains and library
// handles are left alone.
void FailureRelease() {
  ReleaseAndClear(g_globals.output);
  ReleaseAndClear(g_globals.factory);
  ReleaseAndClear(g_globals.factory2);
  ReleaseAndClear(g_globals.device2);
  ReleaseAndClear(g_globals.device1);
  ReleaseAndClear(g_globals.device);
  ReleaseAndClear(g_globals.context);
  ReleaseAndClear(g_globals.context2);
}

}  // namespace

D3D11Globals& GetD3D11Globals() { return g_globals; }
ID3D11Device* GetD3D11Device() { return g_globals.device; }
ID3D11Device1* GetD3D11Device1() { return g_globals.device1; }
ID3D11Device2* GetD3D11Device2() { return g_globals.device2; }
ID3D11DeviceContext* GetD3D11ImmediateContext() { return g_globals.context; }
ID3D11DeviceContext2* GetD3D11DeviceContext2() { return g_globals.context2; }
IDXGIFactory* GetDXGIFactory() { return g_globals.factory; }
IDXGIFactory2* GetDXGIFactory2() { return g_globals.factory2; }

// Tests replace the library paths here; `game` loads from its own folder.
void SetD3D11LibraryPaths(const std::string& direct3d11, const std::string& dxgi) {
  g_libraryPaths[0] = direct3d11;
  g_libraryPaths[1] = dxgi;
}

std::string GetD3D11LibraryPath(bool dxgi) {
  const std::string& set = g_libraryPaths[dxgi ? 1 : 0];
  return set.empty() ? GetProgramFolderLibraryPath(kD3D11LibraryName) : set;
}

// Returns at once when a factory exists, so each adapter search can call it first. A failed
// attempt keeps the loaded module, and the next call tries only the creation again.
bool EnsureDXGIFactory() {
  if (g_globals.factory != nullptr) return true;
  if (g_globals.dxgiModule == nullptr) {
    g_globals.dxgiModule = LoadLayerLibrary(true);
    if (g_globals.dxgiModule == nullptr) return false;
  }
  auto create =
      reinterpret_cast<CreateDXGIFactoryFunction>(OsFindLibrarySymbol(g_globals.dxgiModule, "CreateDXGIFactory1"));
  // Both entry points take an interface id and an output pointer, so one function type serves for
  // the newer name and the fallback.
  if (create == nullptr) {
    create =
        reinterpret_cast<CreateDXGIFactoryFunction>(OsFindLibrarySymbol(g_globals.dxgiModule, "CreateDXGIFactory"));
  }
  if (create == nullptr) return false;
  void* factory = nullptr;
  const HRESULT result = create(IID_IDXGIFactory, &factory);
  g_globals.factory = Succeeded(result) ? static_cast<IDXGIFactory*>(factory) : nullptr;
  return Succeeded(result) && factory != nullptr;
}

// Walks the adapters from 0 until EnumAdapters fails, releasing each one passed over; the match
// keeps its reference for the caller.
IDXGIAdapter* FindAdapterByIndex(int32_t index) {
  if (!EnsureDXGIFactory()) return nullptr;
  for (uint32_t i = 0;; ++i) {
    IDXGIAdapter* adapter = nullptr;
    if (!Succeeded(g_globals.factory->EnumAdapters(i, &adapter)) || adapter == nullptr) return nullptr;
    // The comparison is made in 64 bits so that a negative index matches nothing: as uint32_t, -1
    // would turn into 4294967295.
    if (static_cast<int64_t>(i) == index) return adapter;
    adapter->Release();
  }
}

IDXGIAdapter* FindAdapterByLuid(const uint32_t luid[2]) {
  if (!EnsureDXGIFactory()) return nullptr;
  for (uint32_t i = 0;; ++i) {
    IDXGIAdapter* adapter = nullptr;
    if (!Succeeded(g_globals.factory->EnumAdapters(i, &adapter)) || adapter == nullptr) return nullptr;
    DXGI_ADAPTER_DESC desc{};
    // HighPart is signed in the DXGI structure, so it is cast before being compared with the
    // unsigned second half of luid.
    if (Succeeded(adapter->GetDesc(&desc)) && desc.AdapterLuid.LowPart == luid[0] &&
        static_cast<uint32_t>(desc.AdapterLuid.HighPart) == luid[1]) {
      return adapter;
    }
    adapter->Release();
  }
}

// The order is the preference, because D3D11CreateDevice takes the first level it can support.
// Forced levels go in front in table order, and the defaults stay behind them as a fallback:
// forcing only 9_3 gives 9_3, 11_0, 10_1, 10_0.
std::vector<D3D_FEATURE_LEVEL> BuildFeatureLevelList() {
  struct Forced {
    const char* option;
    D3D_FEATURE_LEVEL level;
  };
  static const Forced kForced[] = {
      {kOptionFeatureLevel91, D3D_FEATURE_LEVEL_9_1},   {kOptionFeatureLevel92, D3D_FEATURE_LEVEL_9_2},
      {kOptionFeatureLevel93, D3D_FEATURE_LEVEL_9_3},   {kOptionFeatureLevel100, D3D_FEATURE_LEVEL_10_0},
      {kOptionFeatureLevel101, D3D_FEATURE_LEVEL_10_1}, {kOptionFeatureLevel110, D3D_FEATURE_LEVEL_11_0},
  };
  std::vector<D3D_FEATURE_LEVEL> levels;
  for (const Forced& forced : kForced) {
    if (HasCommandLineOption(forced.option)) levels.push_back(forced.level);
  }
  levels.push_back(D3D_FEATURE_LEVEL_11_0);
  levels.push_back(D3D_FEATURE_LEVEL_10_1);
  levels.push_back(D3D_FEATURE_LEVEL_10_0);
  return levels;
}

uint32_t GetD3D11CreationFlags() {
  // With the single-threaded flag the runtime takes no locks, so calls on the device must not
  // overlap between threads unless the multithreaded option is given.
  uint32_t flags = HasCommandLineOption(kOptionMultithreadedDevice) ? 0 : D3D11_CREATE_DEVICE_SINGLETHREADED;
  if (HasCommandLineOption(kOptionNoThreadingOptimizations)) {
    flags |= D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS;
  }
  return flags;
}

bool LoadDirect3D11() {
  const std::vector<D3D_FEATURE_LEVEL> levels = BuildFeatureLevelList();
  if (g_globals.direct3d11Module == nullptr) {
    g_globals.direct3d11Module = LoadLayerLibrary(false);
    if (g_globals.direct3d11Module == nullptr) {
      FailureRelease();
      return false;
    }
  }
  auto create =
      reinterpret_cast<D3D11CreateDeviceFunction>(OsFindLibrarySymbol(g_globals.direct3d11Module, "D3D11CreateDevice"));
  if (create == nullptr) {
    LogFormatted("The Direct3D 11 library has no D3D11CreateDevice entry\n");
    FailureRelease();
    return false;
  }
  const uint32_t flags = GetD3D11CreationFlags();

  IDXGIAdapter* adapter = nullptr;
  VrModuleInterface* vr = GetVrModuleInterface();
  const uint32_t* vrLuid = vr != nullptr ? vr->StartRuntime() : nullptr;
  // A LUID from the VR runtime overrides the adapter option, so that rendering happens on the
  // adapter the runtime names. Only the other branch updates adapterIndex.
  if (vrLuid != nullptr) {
    adapter = FindAdapterByLuid(vrLuid);
  } else {
    const int32_t optionIndex = GetGraphicsOptions().direct3D11Adapter;
    // A negative option means no choice and becomes adapter 0.
    g_globals.adapterIndex = optionIndex < 0 ? 0 : optionIndex;
    adapter = FindAdapterByIndex(g_globals.adapterIndex);
  }
  // D3D11CreateDevice rejects an explicit adapter combined with any driver type but UNKNOWN.
  // Without an adapter, HARDWARE lets the runtime pick the default one.
  D3D_DRIVER_TYPE driverType = adapter != nullptr ? D3D_DRIVER_TYPE_UNKNOWN : D3D_DRIVER_TYPE_HARDWARE;
  if (adapter != nullptr) {
    DXGI_ADAPTER_DESC desc{};
    if (Succeeded(adapter->GetDesc(&desc))) {
      g_globals.adapterLuid[0] = desc.AdapterLuid.LowPart;
      g_globals.adapterLuid[1] = static_cast<uint32_t>(desc.AdapterLuid.HighPart);
    }
    // A repeated load finds the output again, so the old reference has to go before the pointer is
    // overwritten.
    ReleaseAndClear(g_globals.output);
    g_globals.output = FindAdapterOutput<IDXGIOutput>(adapter, g_globals.outputIndex);
  }
  const bool warp = HasCommandLineOption(kOptionWarp);

  if (g_globals.device == nullptr) {
    HRESULT result = S_OK;
    bool tryWarp = warp;
    if (!warp) {
      D3D_FEATURE_LEVEL obtained{};
      result = create(adapter, driverType, nullptr, flags, levels.data(), static_cast<uint32_t>(levels.size()),
                      D3D11_SDK_VERSION, &g_globals.device, &obtained, &g_globals.context);
      // A failed hardware device falls back to the WARP software rasterizer only when the
      // command-line mode flag is set; otherwise the null device is reported as a failure below.
      if (g_globals.device == nullptr && IsCommandLineModeFlagSet()) tryWarp = true;
    }
    if (tryWarp) {
      // WARP is created without an adapter, so the chosen adapter and its output no longer apply.
      // The device and context are cleared because create writes over both pointers.
      ReleaseAndClear(adapter);
      ReleaseAndClear(g_globals.output);
      ReleaseAndClear(g_globals.device);
      ReleaseAndClear(g_globals.context);
      D3D_FEATURE_LEVEL obtained{};
      result =
          create(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, flags, levels.data(), static_cast<uint32_t>(levels.size()),
                 D3D11_SDK_VERSION, &g_globals.device, &obtained, &g_globals.context);
    }
    if (g_globals.device == nullptr) {
      LogFormatted("Direct3D 11 device creation failed (result 0x%08x)\n", static_cast<uint32_t>(result));
      ReleaseAndClear(adapter);
      FailureRelease();
      return false;
    }
  }

  // The adapter reference was needed only for creation. The derived interfaces are released before
  // being queried again, since each successful QueryInterface adds a reference that overwriting
  // would lose.
  ReleaseAndClear(adapter);
  ReleaseAndClear(g_globals.device1);
  ReleaseAndClear(g_globals.device2);
  void* queried = nullptr;
  // A runtime without the newer interface leaves the pointer null, so users of device1, device2,
  // context2 and factory2 must check for that.
  if (Succeeded(g_globals.device->QueryInterface(IID_ID3D11Device1, &queried))) {
    g_globals.device1 = static_cast<ID3D11Device1*>(queried);
  }
  queried = nullptr;
  if (Succeeded(g_globals.device->QueryInterface(IID_ID3D11Device2, &queried))) {
    g_globals.device2 = static_cast<ID3D11Device2*>(queried);
  }
  ReleaseAndClear(g_globals.context2);
  queried = nullptr;
  if (g_globals.context != nullptr &&
      Succeeded(g_globals.context->QueryInterface(IID_ID3D11DeviceContext2, &queried))) {
    g_globals.context2 = static_cast<ID3D11DeviceContext2*>(queried);
  }
  // Reached without a factory only when EnsureDXGIFactory failed during the adapter search. The
  // way up goes from device to IDXGIDevice to adapter to factory; the steps in between are
  // released and only the factory reference is kept.
  if (g_globals.factory == nullptr) {
    void* dxgiDevice = nullptr;
    if (Succeeded(g_globals.device->QueryInterface(IID_IDXGIDevice, &dxgiDevice))) {
      auto* asDxgi = static_cast<IDXGIDevice*>(dxgiDevice);
      void* parent = nullptr;
      if (Succeeded(asDxgi->GetParent(IID_IDXGIAdapter, &parent))) {
        auto* parentAdapter = static_cast<IDXGIAdapter*>(parent);
        void* factory = nullptr;
        if (Succeeded(parentAdapter->GetParent(IID_IDXGIFactory, &factory))) {
          g_globals.factory = static_cast<IDXGIFactory*>(factory);
        }
        parentAdapter->Release();
      }
      asDxgi->Release();
    }
  }
  ReleaseAndClear(g_globals.factory2);
  queried = nullptr;
  if (g_globals.factory != nullptr && Succeeded(g_globals.factory->QueryInterface(IID_IDXGIFactory2, &queried))) {
    g_globals.factory2 = static_cast<IDXGIFactory2*>(queried);
  }
  return true;
}

// Looks the export up on each call; a library without it, or no loaded library, gives null, so
// callers use the result as the test for running on the layer.
D3D11LayerControl* FindLayerControl() {
  OsLibraryHandle module = g_globals.direct3d11Module;
  if (module == nullptr) return nullptr;
  auto get = reinterpret_cast<D3D11LayerGetControlFunction>(OsFindLibrarySymbol(module, kD3D11LayerControlExport));
  return get != nullptr ? get() : nullptr;
}

void ReleaseDirect3D11Objects() {
  // Does nothing unless device, context and factory are all present.
  if (g_globals.device == nullptr || g_globals.context == nullptr || g_globals.factory == nullptr) return;
  // DXGI requires a swap chain to leave fullscreen before its final release.
  if (g_globals.swapChain != nullptr) g_globals.swapChain->SetFullscreenState(0, nullptr);
  ReleaseAndClear(g_globals.swapChain1);
  ReleaseAndClear(g_globals.swapChain);
  // ClearState drops the references the pipeline holds on bound objects, and Flush lets their
  // deferred destruction happen. Both need the context, so they come before its release.
  g_globals.context->ClearState();
  g_globals.context->Flush();
  ReleaseAndClear(g_globals.context);
  ReleaseAndClear(g_globals.context2);
  ReleaseAndClear(g_globals.device1);
  ReleaseAndClear(g_globals.device2);
  ReleaseAndClear(g_globals.device);
  ReleaseAndClear(g_globals.output);
  ReleaseAndClear(g_globals.factory);
  ReleaseAndClear(g_globals.factory2);
  // On the layer every object of ours is gone now; what it still counts was leaked.
  if (D3D11LayerControl* control = FindLayerControl()) {
    LogFormatted("Direct3D 11 layer: %d live objects after the device was released\n", control->GetLiveObjects());
  }
}

void SetDebugObjectName(ID3D11DeviceChild* object, const char* name) {
  if (object == nullptr || name == nullptr) return;
  // A size of 0 with null data removes an earlier name first, since the debug layer complains when
  // existing private data is replaced by data of another size.
  object->SetPrivateData(WKPDID_D3DDebugObjectName, 0, nullptr);
  // The length excludes the terminating zero: "InputLayout0" is stored as 12 bytes.
  object->SetPrivateData(WKPDID_D3DDebugObjectName, static_cast<uint32_t>(strlen(name)), name);
}
