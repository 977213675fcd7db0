/*
 * Brings Direct3D 12 up and down for the process and keeps everything it obtains in the single
 * g_api. LoadDirect3D12 runs numbered steps from the libraries through factory, adapter and device
 * to the queues and feature queries. A failing required step logs its number and calls
 * UnloadDirect3D12, which copes with a half-finished state, so a failure leaves no interfaces or
 * libraries held. The accessors at the end only read g_api, so their answers mean something only
 * after a successful load.
 */
#include "graphics/d3d12/d3d12_loading.h"

#include <cstring>

#include "app/startup/startup_options.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/d3d12/d3d12_video_memory.h"
#include "graphics/device/backend_library_path.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/dxgi_output_search.h"
#include "platform/d3d12/d3d12_layer_control.h"
#include "platform/window/os_display.h"
#include "platform/window/os_monitors.h"
#include "platform/window/os_window.h"

namespace {

// The window code the layer's swap chains use. Leaving full screen gives the window a caption and
// a resizable border again: the look of a windowed game window.
bool SetLayerWindowFullScreen(uintptr_t window, bool fullScreen) {
  return SetOsWindowStyle(window, fullScreen ? kOsStyleFullScreen : kOsStyleCaption | kOsStyleResizable);
}

// A resize keeps the window where it is: the current position is read first and passed back, while
// the old size is discarded.
bool ResizeLayerWindow(uintptr_t window, int32_t width, int32_t height) {
  int32_t x = 0;
  int32_t y = 0;
  int32_t oldWidth = 0;
  int32_t oldHeight = 0;
  if (!GetOsWindowRect(window, &x, &y, &oldWidth, &oldHeight)) return false;
  return MoveResizeOsWindow(window, x, y, width, height);
}

bool GetLayerWindowSize(uintptr_t window, int32_t* width, int32_t* height) {
  int32_t x = 0;
  int32_t y = 0;
  return GetOsWindowRect(window, &x, &y, width, height);
}

// The table has static storage, so the pointer given to the layer stays valid however long it is
// held.
const DxgiLayerWindowServices kLayerWindowServices = {GetOsDisplay, SetLayerWindowFullScreen, ResizeLayerWindow,
                                                      GetLayerWindowSize};

// A null interface pointer in here means that the step has not been reached or was undone.
D3D12Api g_api{};
// Index 0 is the Direct3D 12 library and index 1 the DXGI one; an empty path selects the library
// in the program's folder.
std::string g_libraryPaths[2];
// Counts the successful loads not yet undone, so it is 2 after a full bring-up and 0 after
// unloading.
int32_t g_libraryReferences = 0;

constexpr D3D_FEATURE_LEVEL kQueriedLevels[kD3D12FeatureLevelQueryCount] = {
    D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0, D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
    D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
};

// Clearing the pointer makes a repeated release harmless, which lets UnloadDirect3D12 run after
// any step.
template <typename Interface>
void ReleaseInterface(Interface*& object) {
  if (object != nullptr) {
    object->Release();
    object = nullptr;
  }
}

OsLibraryHandle LoadLayerLibrary(bool dxgi) {
  const std::string path = GetD3D12LibraryPath(dxgi);
  std::string error;
  OsLibraryHandle handle = OsLoadLibrary(path.c_str(), &error);
  if (handle == nullptr) {
    LogFormatted("Direct3D 12: the %s library %s could not be loaded: %s\n", dxgi ? "DXGI" : "Direct3D 12",
                 path.c_str(), error.c_str());
    return nullptr;
  }
  ++g_libraryReferences;
  return handle;
}

void FreeLayerLibrary(OsLibraryHandle& handle) {
  if (handle == nullptr) return;
  OsUnloadLibrary(handle);
  handle = nullptr;
  --g_libraryReferences;
}

// Always returns false, so that a step can log, clean up and leave in one return statement. The
// step numbers follow the numbered comments in LoadDirect3D12.
bool Fail(int step, const char* what, HRESULT result) {
  LogFormatted("Direct3D 12 bring-up failed at step %d (%s): 0x%08X\n", step, what, static_cast<uint32_t>(result));
  UnloadDirect3D12();
  return false;
}

// For steps that have no HRESULT to show, such as a missing library or entry point.
bool FailWithoutResult(int step, const char* what) {
  LogFormatted("Direct3D 12 bring-up failed at step %d (%s)\n", step, what);
  UnloadDirect3D12();
  return false;
}

// A library that is not loaded and a name that is not exported both give null, so callers need a
// single test.
void* FindEntry(OsLibraryHandle library, const char* name) {
  return library != nullptr ? OsFindLibrarySymbol(library, name) : nullptr;
}

// A CPU-type device is flagged software in its description.
bool AdapterIsCpuDevice(IDXGIAdapter3* adapter) {
  DXGI_ADAPTER_DESC1 desc{};
  // A missing adapter or a failed query counts as hardware.
  return adapter != nullptr && D3D12Succeeded(adapter->GetDesc1(&desc)) && (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
}

}  // namespace

D3D12Api& GetD3D12Api() { return g_api; }

// Tests replace the library paths here; `game` loads from its own folder.
void SetD3D12LibraryPaths(const std::string& direct3D12, const std::string& dxgi) {
  // The paths are read when the libraries are loaded; one that is already loaded is not exchanged.
  g_libraryPaths[0] = direct3D12;
  g_libraryPaths[1] = dxgi;
}

std::string GetD3D12LibraryPath(bool dxgi) {
  const std::string& set = g_libraryPaths[dxgi ? 1 : 0];
  return set.empty() ? GetProgramFolderLibraryPath(kD3D12LibraryName) : set;
}

int32_t GetD3D12LibraryReferences() { return g_libraryReferences; }

// Has to run before the device is created, because the debug layer applies only to devices made
// after it was enabled.
bool EnableD3D12DebugLayer() {
  auto getDebug =
      reinterpret_cast<D3D12GetDebugInterfaceFunction>(FindEntry(g_api.direct3D12Library, "D3D12GetDebugInterface"));
  if (getDebug == nullptr) {
    LogFormatted("Direct3D 12: the library has no D3D12GetDebugInterface entry\n");
    return false;
  }
  void* debug = nullptr;
  const HRESULT result = getDebug(IID_ID3D12Debug, &debug);
  if (!D3D12Succeeded(result) || debug == nullptr) {
    LogFormatted("Direct3D 12: no debug interface: 0x%08X\n", static_cast<uint32_t>(result));
    return false;
  }
  auto* asDebug = static_cast<ID3D12Debug*>(debug);
  asDebug->EnableDebugLayer();
  // The layer stays enabled without this interface; the flag set next makes the factory a debug
  // one and adds step 9.
  asDebug->Release();
  g_api.debugLayer = 1;
  return true;
}

// The adapter returned carries a reference that the caller must release. Those passed over are
// released here, and an index beyond the last adapter ends the enumeration with null.
IDXGIAdapter* SelectDxgiAdapter(int32_t index) {
  if (g_api.factory == nullptr || index < 0) return nullptr;
  for (uint32_t i = 0;; ++i) {
    IDXGIAdapter* adapter = nullptr;
    if (!D3D12Succeeded(g_api.factory->EnumAdapters(i, &adapter)) || adapter == nullptr) return nullptr;
    if (static_cast<int64_t>(i) == index) return adapter;
    adapter->Release();
  }
}

IDXGIOutput* SelectDxgiOutput(int32_t index, IDXGIAdapter* adapter) {
  return FindAdapterOutput<IDXGIOutput>(adapter, index);
}

void ConfigureD3D12InfoQueue() {
  // The layer's device has no info queue (vkd3d keeps none): the query fails and nothing happens.
  if (g_api.device == nullptr) return;
  void* queue = nullptr;
  if (D3D12Succeeded(g_api.device->QueryInterface(IID_ID3D12InfoQueue, &queue)) && queue != nullptr) {
    auto* infoQueue = static_cast<ID3D12InfoQueue*>(queue);
    D3D12_MESSAGE_ID denied[] = {820, 821, 679};
    D3D12_INFO_QUEUE_FILTER filter{};
    // The count has to follow the length of the array above. Messages with these ids are kept out
    // of the queue's storage.
    filter.DenyList.NumIDs = 3;
    filter.DenyList.pIDList = denied;
    infoQueue->AddStorageFilterEntries(&filter);
    infoQueue->Release();
  }
}

// The budgets are stored even before there is an adapter. The reservation is sent to the adapter
// only when one is held, for node 0 and its local memory.
void SetD3D12MemoryBudgets(const D3D12MemoryBudgets* budgets) {
  if (budgets == nullptr) return;
  g_api.budgets = *budgets;
  if (g_api.adapter != nullptr) {
    g_api.adapter->SetVideoMemoryReservation(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, budgets->reservation);
  }
}

bool LoadDirect3D12() {
  // One device per process: a second call keeps what the first brought up.
  if (g_api.device != nullptr) return true;
  // 1 and 2: the libraries (the same file, one reference each).
  g_api.direct3D12Library = LoadLayerLibrary(false);
  if (g_api.direct3D12Library == nullptr) return FailWithoutResult(1, "loading the Direct3D 12 library");
  LogFormatted("Direct3D 12: loaded %s\n", GetD3D12LibraryPath(false).c_str());
  g_api.dxgiLibrary = LoadLayerLibrary(true);
  if (g_api.dxgiLibrary == nullptr) return FailWithoutResult(2, "loading the DXGI library");
  // Our DXGI lists the monitors the window layer sees.
  using MonitorQuerySetter = void (*)(int32_t (*)(OsDisplayAdapter*, OsMonitor*, int32_t));
  // Both hooks are optional, so a DXGI library without these exports is used as it is. They are
  // installed before the factory is created, hence before outputs are searched in step 5.
  if (auto setMonitors = reinterpret_cast<MonitorQuerySetter>(FindEntry(g_api.dxgiLibrary, "DXGILayerSetMonitorQuery"))) {
    setMonitors(QueryOsMonitors);
  }
  if (auto setWindows = reinterpret_cast<DxgiLayerSetWindowServicesFunction>(
          FindEntry(g_api.dxgiLibrary, "DXGILayerSetWindowServices"))) {
    setWindows(&kLayerWindowServices);
  }

  // 3: the debug layer on request.
  if (HasCommandLineOption(kOptionD3D12Debug) && !EnableD3D12DebugLayer()) {
    return FailWithoutResult(3, "enabling the debug layer");
  }

  // 4: the factory.
  auto createFactory =
      reinterpret_cast<CreateDXGIFactory2Function>(FindEntry(g_api.dxgiLibrary, "CreateDXGIFactory2"));
  if (createFactory == nullptr) return FailWithoutResult(4, "finding CreateDXGIFactory2");
  void* factory = nullptr;
  HRESULT result = createFactory(g_api.debugLayer != 0 ? DXGI_CREATE_FACTORY_DEBUG : 0, IID_IDXGIFactory4, &factory);
  if (!D3D12Succeeded(result) || factory == nullptr) return Fail(4, "creating the DXGI factory", result);
  g_api.factory = static_cast<IDXGIFactory4*>(factory);

  // 5: the adapter and output.
  const int32_t optionIndex = GetGraphicsOptions().direct3D12Adapter;
  // A negative option means that no adapter was chosen, and the first one is taken.
  g_api.adapterIndex = optionIndex < 0 ? 0 : optionIndex;
  g_api.displayIndex = GetStartupOptions().displayIndex;
  g_api.warpAdapter = 0;
  IDXGIAdapter* chosen = nullptr;
  // The software adapter is taken without looking for an output, so g_api.output stays null on
  // this path.
  if (HasCommandLineOption(kOptionWarp)) {
    void* warp = nullptr;
    result = g_api.factory->EnumWarpAdapter(IID_IDXGIAdapter, &warp);
    if (!D3D12Succeeded(result) || warp == nullptr) return Fail(5, "finding the software adapter", result);
    chosen = static_cast<IDXGIAdapter*>(warp);
    g_api.warpAdapter = 1;
  } else {
    chosen = SelectDxgiAdapter(g_api.adapterIndex);
    // SelectDxgiAdapter returns no result code, so E_UNEXPECTED takes its place in the log.
    if (chosen == nullptr) return Fail(5, "selecting the adapter", E_UNEXPECTED);
    // An output that is not found does not fail the step; the pointer is simply null.
    g_api.output = SelectDxgiOutput(g_api.displayIndex, chosen);
  }

  // 6: the version-3 adapter.
  void* adapter3 = nullptr;
  result = chosen->QueryInterface(IID_IDXGIAdapter3, &adapter3);
  // Released before the result is examined so that the failure path does not leak it. The queried
  // interface holds a reference of its own.
  chosen->Release();
  if (!D3D12Succeeded(result) || adapter3 == nullptr) return Fail(6, "querying the adapter", result);
  g_api.adapter = static_cast<IDXGIAdapter3*>(adapter3);
  g_api.cpuAdapter = AdapterIsCpuDevice(g_api.adapter) ? 1 : 0;

  // 7: the device.
  auto createDevice =
      reinterpret_cast<D3D12CreateDeviceFunction>(FindEntry(g_api.direct3D12Library, "D3D12CreateDevice"));
  if (createDevice == nullptr) return FailWithoutResult(7, "finding D3D12CreateDevice");
  void* device = nullptr;
  // Level 11_0 is the minimum asked for, not the level used: step 14 finds the highest one.
  result = createDevice(g_api.adapter, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, &device);
  if (!D3D12Succeeded(result) || device == nullptr) return Fail(7, "creating the device", result);
  g_api.device = static_cast<ID3D12Device*>(device);

  // 8: the budgets.
  const D3D12MemoryBudgets budgets{64ull << 20, 64ull << 20, 128ull << 20};
  SetD3D12MemoryBudgets(&budgets);

  // 9: the debug device; vkd3d has none, so the device's object interface is held in its place.
  if (g_api.debugLayer != 0) {
    void* debugDevice = nullptr;
    result = g_api.device->QueryInterface(IID_ID3D12Object, &debugDevice);
    // Only reached with the debug layer on, where a device without this interface counts as a
    // failed bring-up.
    if (!D3D12Succeeded(result) || debugDevice == nullptr) return Fail(9, "querying the debug device", result);
    g_api.debugDevice = static_cast<IUnknown*>(debugDevice);
  }

  // 10: root-signature serialisation.
  g_api.serializeRootSignature = reinterpret_cast<D3D12SerializeRootSignatureFunction>(
      FindEntry(g_api.direct3D12Library, "D3D12SerializeRootSignature"));
  if (g_api.serializeRootSignature == nullptr) return FailWithoutResult(10, "finding D3D12SerializeRootSignature");

  // 11: the direct and the copy queue.
  const D3D12_COMMAND_LIST_TYPE kQueueTypes[2] = {D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_LIST_TYPE_COPY};
  // The two arrays run in parallel: entry i gives the type of the queue and the place where it is
  // stored.
  ID3D12CommandQueue** queues[2] = {&g_api.directQueue, &g_api.copyQueue};
  for (int i = 0; i < 2; ++i) {
    // Normal priority and the default node. The flag keeps long-running GPU work from being ended
    // by the timeout.
    const D3D12_COMMAND_QUEUE_DESC desc{kQueueTypes[i], 0, D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT, 0};
    void* queue = nullptr;
    result = g_api.device->CreateCommandQueue(&desc, IID_ID3D12CommandQueue, &queue);
    if (!D3D12Succeeded(result) || queue == nullptr) {
      return Fail(11, i == 0 ? "creating the direct queue" : "creating the copy queue", result);
    }
    *queues[i] = static_cast<ID3D12CommandQueue*>(queue);
  }

  // 12: descriptor sizes.
  for (int type = 0; type < 4; ++type) {
    g_api.descriptorSizes[type] =
        g_api.device->GetDescriptorHandleIncrementSize(static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(type));
  }

  // 13: the options.
  D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
  result = g_api.device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof(options));
  // Unlike the feature-level query below, this one is required, since without it the resource
  // binding tier would be unknown.
  if (!D3D12Succeeded(result)) return Fail(13, "querying the options", result);
  g_api.resourceBindingTier = static_cast<uint32_t>(options.ResourceBindingTier);

  // 14: the highest feature level (not a failure when the query fails).
  D3D12_FEATURE_DATA_FEATURE_LEVELS levels{kD3D12FeatureLevelQueryCount, kQueriedLevels,
                                           static_cast<D3D_FEATURE_LEVEL>(0)};
  result = g_api.device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof(levels));
  if (result != S_OK) {
    LogFormatted("Direct3D 12: the feature-level query answered 0x%08X; level 11_0 is assumed\n",
                 static_cast<uint32_t>(result));
    // A sound fallback, because the device was created with 11_0 as its minimum level.
    g_api.maxFeatureLevel = D3D_FEATURE_LEVEL_11_0;
  } else {
    g_api.maxFeatureLevel = levels.MaxSupportedFeatureLevel;
  }

  // 15 and 16: the info queue and tearing.
  ConfigureD3D12InfoQueue();
  // Tearing starts as unsupported and is raised only if the newer factory interface exists, the
  // query succeeds and the answer is yes. None of these failing stops the bring-up.
  g_api.tearing = 0;
  void* factory5 = nullptr;
  if (D3D12Succeeded(g_api.factory->QueryInterface(IID_IDXGIFactory5, &factory5)) && factory5 != nullptr) {
    auto* asFactory5 = static_cast<IDXGIFactory5*>(factory5);
    BOOL allowed = FALSE;
    if (D3D12Succeeded(asFactory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowed, sizeof(allowed))) &&
        allowed != FALSE) {
      g_api.tearing = 1;
    }
    asFactory5->Release();
  }
  return true;
}

void UnloadDirect3D12() {
  // What the next device can hold in system-memory heaps is learnt anew.
  ForgetD3D12CustomHeapSupport();
  // The queues and the debug interface go before the device, so that their references do not show
  // up in the count its release returns.
  ReleaseInterface(g_api.copyQueue);
  ReleaseInterface(g_api.directQueue);
  ReleaseInterface(g_api.debugDevice);
  const bool hadDevice = g_api.device != nullptr;
  // What still holds the device after our last reference shows a leak of ours.
  const ULONG deviceReferences = hadDevice ? g_api.device->Release() : 0;
  g_api.device = nullptr;
  ReleaseInterface(g_api.output);
  ReleaseInterface(g_api.adapter);
  ReleaseInterface(g_api.factory);
  // The function lies in a library that is unloaded below, so the pointer would dangle.
  g_api.serializeRootSignature = nullptr;
  if (hadDevice) {
    // The control is looked up in the Direct3D 12 library, so the live counts must be read before
    // that library goes. Without the export only the device references are logged.
    if (D3D12LayerControl* control = FindD3D12LayerControl()) {
      const D3D12LayerLiveCounts live = control->GetLiveCounts();
      LogFormatted("Direct3D 12: released, device references %lu, live objects %d\n",
                   static_cast<unsigned long>(deviceReferences),
                   live.factories + live.adapters + live.outputs + live.devices + live.swapChains);
    } else {
      LogFormatted("Direct3D 12: released, device references %lu\n", static_cast<unsigned long>(deviceReferences));
    }
  }
  // The libraries go last, because every Release above runs code inside them.
  FreeLayerLibrary(g_api.dxgiLibrary);
  FreeLayerLibrary(g_api.direct3D12Library);
}

ID3D12Device* GetD3D12Device() { return g_api.device; }
ID3D12CommandQueue* GetD3D12DirectQueue() { return g_api.directQueue; }
ID3D12CommandQueue* GetD3D12CopyQueue() { return g_api.copyQueue; }
IDXGIFactory4* GetDxgiFactory() { return g_api.factory; }
IDXGIAdapter3* GetDxgiAdapter() { return g_api.adapter; }
D3D_FEATURE_LEVEL GetD3D12MaxFeatureLevel() { return g_api.maxFeatureLevel; }
uint32_t GetD3D12ResourceBindingTier() { return g_api.resourceBindingTier; }
bool IsD3D12WarpAdapter() { return g_api.warpAdapter != 0; }
// True if the software adapter was requested by option or if the chosen adapter describes itself
// as software.
bool IsD3D12SoftwareAdapter() { return g_api.warpAdapter != 0 || g_api.cpuAdapter != 0; }
bool IsTearingSupported() { return g_api.tearing != 0; }
uint32_t GetD3D12DescriptorSize(int32_t heapType) {
  // A type outside 0 to 3 gives 0 instead of reading past the array.
  return heapType >= 0 && heapType < 4 ? g_api.descriptorSizes[heapType] : 0;
}

// Returns null when the library is not loaded or lacks the export, so callers must be ready to
// work without the control.
D3D12LayerControl* FindD3D12LayerControl() {
  auto get =
      reinterpret_cast<D3D12LayerGetControlFunction>(FindEntry(g_api.direct3D12Library, kD3D12LayerControlExport));
  return get != nullptr ? get() : nullptr;
}
