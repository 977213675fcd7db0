// The library's exports: device creation, the two factory entries and the control object.
#include <cstring>

#include "platform/d3d11/d3d11_layer_objects.h"

namespace {

constexpr D3D_FEATURE_LEVEL kDefaultLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
                                                D3D_FEATURE_LEVEL_9_3,  D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};

D3D11LayerAdapter WarpAdapter() {
  D3D11LayerAdapter adapter{};
  const char* name = "Software Rasterizer";
  for (int i = 0; name[i] != 0; ++i) adapter.name[i] = static_cast<char16_t>(name[i]);
  adapter.vendorId = 0x1414;
  adapter.deviceId = 0x8C;
  adapter.sharedSystemBytes = 256ull << 20;
  adapter.luid = LUID{0xFFFF, 0};
  adapter.maxLevel = GetLayerState().config.warpLevel;
  return adapter;
}

class Control final : public D3D11LayerControl {
 public:
  void Reset() override { GetLayerState().Reset(); }
  void SetAdapters(const D3D11LayerAdapter* adapters, int32_t count) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    GetLayerState().config.adapters.assign(adapters, adapters + (count > 0 ? count : 0));
  }
  void SetWarpLevel(D3D_FEATURE_LEVEL level) override { Config().warpLevel = level; }
  void SetAbsentInterfaces(uint32_t mask) override { Config().absentInterfaces = mask; }
  void SetFormatSupport(DXGI_FORMAT format, uint32_t supportFlags) override {
    if (format < kDxgiFormatLimit) Config().formatSupport[format] = supportFlags;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetSampleCounts(DXGI_FORMAT format, uint32_t countMask) override {
    if (format < kDxgiFormatLimit) Config().sampleCounts[format] = countMask;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetLogicOperations(bool supported) override { Config().logicOperations = supported; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetTiledResourcesTier(int32_t tier) override { Config().tiledResourcesTier = tier; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetWindowedStereo(bool enabled) override { Config().windowedStereo = enabled; }
  void SetTimestampQueries(bool supported) override { Config().timestampQueries = supported; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetQueryPolls(int32_t polls) override { Config().queryPolls = polls < 0 ? 0 : polls; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetShaderValidation(int32_t deadlineMilliseconds, bool stall) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    if (deadlineMilliseconds > 0) Config().validationDeadlineMilliseconds = deadlineMilliseconds;
    Config().stallValidation = stall;
  }
  void FailCreations(int32_t count) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    Config().failCreations = count;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void FailMaps(int32_t count) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    Config().failMaps = count;
  }
  void ClearLog() override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    GetLayerState().log.clear();
  }
  int32_t GetLogSize() override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    return static_cast<int32_t>(GetLayerState().log.size());
  }
  const char* GetLogEntry(int32_t index) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    const auto& log = GetLayerState().log;
    if (index < 0 || index >= static_cast<int32_t>(log.size())) return "";
    return log[index].c_str();
  }
  int32_t CountCalls(const char* name) override {
    int32_t count = 0;
    for (int32_t index = FindCall(name, 0); index >= 0; index = FindCall(name, index + 1)) ++count;
    return count;
  }
  int32_t FindCall(const char* name, int32_t from) override {
    std::lock_guard<std::mutex> lock(GetLayerState().mutex);
    const auto& log = GetLayerState().log;
    const size_t length = strlen(name);
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < log.size(); ++i) {
      if (log[i].compare(0, length, name) == 0 && log[i].size() > length && log[i][length] == '(') {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  int32_t GetLiveObjects() override { return GetLayerState().liveObjects.load(); }
  int32_t GetConcurrentEntries() override { return GetLayerState().concurrentEntries.load(); }
  const D3D11LayerCreateRecord& GetLastCreate() override { return GetLayerState().lastCreate; }
  int32_t GetObjectId(IUnknown* object) override {
    auto* core = dynamic_cast<LayerObjectCore*>(object);
    return core != nullptr ? core->Id() : 0;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool GetSubresourceBytes(ID3D11Resource* resource, uint32_t subresource, const uint8_t** data, uint64_t* size,
                           uint32_t* rowPitch) override {
    LayerResource* layer = AsLayerResource(resource);
    if (layer == nullptr || subresource >= layer->SubresourceCount()) return false;
    const LayerResource::Subresource& entry = layer->subresources[subresource];
    *data = entry.bytes.data();
    *size = entry.bytes.size();
    if (rowPitch != nullptr) *rowPitch = entry.rowPitch;
    return true;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  const char* GetDebugName(ID3D11DeviceChild* object) override {
    auto* core = dynamic_cast<LayerObjectCore*>(object);
    return core != nullptr ? core->DebugName().c_str() : "";
  }
  void BeginFrame() override { GetLayerState().BeginFrame(); }
  D3D11LayerDrawCounters GetDrawCounters() override { return GetLayerState().draws; }
  const char* GetRejectedDraw(int32_t index) override {
    const auto& reasons = GetLayerState().rejectedDraws;
    return index >= 0 && static_cast<size_t>(index) < reasons.size() ? reasons[static_cast<size_t>(index)].c_str() : "";
  }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  D3D11LayerDrawCounters GetLastFrameCounters() override { return GetLayerState().lastFrameDraws; }
  int32_t GetPresentedFrames() override { return GetLayerState().presentedFrames; }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  int32_t GetDispatches() override { return GetLayerState().dispatches; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool GetPresentedImage(IDXGISwapChain* chain, const uint8_t** data, uint32_t* width, uint32_t* height) override {
    auto* layer = dynamic_cast<LayerSwapChain*>(chain);
    if (layer == nullptr || layer->PresentedWidth() == 0) return false;
    *data = layer->PresentedImage().data();
    *width = layer->PresentedWidth();
    *height = layer->PresentedHeight();
    return true;
  }
  void SetPresenter(D3D11LayerPresenter presenter) override { GetLayerState().presenter.store(presenter); }

 private:
  static LayerConfiguration& Config() { return GetLayerState().config; }
};

HRESULT CreateFactory(const GUID& id, void** factory, const char* name) {
  GetLayerState().Log(name, "%s", "");
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  auto* created = new LayerFactory();
  const HRESULT result = created->QueryInterface(id, factory);
  created->Release();
  return result;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) D3D11LayerControl* D3D11LayerGetControl() {
  static Control control;
  return &control;
}

extern "C" __attribute__((visibility("default"))) HRESULT D3D11CreateDevice(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, uint32_t flags, const D3D_FEATURE_LEVEL* levels,
    uint32_t levelCount, uint32_t sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* obtainedLevel,
    ID3D11DeviceContext** context) {
  LayerState& state = GetLayerState();
  D3D11LayerCreateRecord& record = state.lastCreate;
  ++record.calls;
  auto* layerAdapter = dynamic_cast<LayerAdapter*>(adapter);
  record.adapterIndex = layerAdapter != nullptr ? layerAdapter->Index() : -1;
  record.driverType = driverType;
  record.flags = flags;
  record.sdkVersion = sdkVersion;
  record.levelCount = levelCount;
  for (uint32_t i = 0; i < levelCount && i < 16 && levels != nullptr; ++i) record.levels[i] = levels[i];
  state.Log("D3D11CreateDevice", "%s,%d,0x%x,%u", LayerLabel(adapter).c_str(), driverType, flags, levelCount);
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;

  HRESULT result = S_OK;
  D3D11LayerAdapter chosen{};
  int32_t chosenIndex = -1;
  if (sdkVersion != D3D11_SDK_VERSION || software != nullptr || (levels == nullptr && levelCount != 0)) {
    result = E_INVALIDARG;
  } else if (adapter != nullptr) {
    if (layerAdapter == nullptr || driverType != D3D_DRIVER_TYPE_UNKNOWN) {
      result = E_INVALIDARG;
    } else {
      chosen = layerAdapter->Description();
      chosenIndex = layerAdapter->Index();
    }
  } else if (driverType == D3D_DRIVER_TYPE_WARP) {
    chosen = WarpAdapter();
  } else if (driverType == D3D_DRIVER_TYPE_HARDWARE) {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.config.adapters.empty()) {
      result = DXGI_ERROR_UNSUPPORTED;
    } else {
      chosen = state.config.adapters[0];
      chosenIndex = 0;
    }
  } else {
    result = E_INVALIDARG;
  }

  D3D_FEATURE_LEVEL level = static_cast<D3D_FEATURE_LEVEL>(0);
  if (Succeeded(result)) {
    const D3D_FEATURE_LEVEL* list = levelCount != 0 ? levels : kDefaultLevels;
    const uint32_t count = levelCount != 0 ? levelCount : 6;
    for (uint32_t i = 0; i < count; ++i) {
      if (chosen.maxLevel != 0 && list[i] <= chosen.maxLevel) {
        level = list[i];
        break;
      }
    }
    if (level == 0) result = DXGI_ERROR_UNSUPPORTED;
  }
  if (Succeeded(result) && device != nullptr) {
    auto* created = new LayerDevice(chosen, chosenIndex, level);
    auto* immediate = new LayerContext(created);
    created->SetContext(immediate);
    *device = created;
    if (context != nullptr) {
      *context = immediate;
    } else {
      immediate->Release();
    }
  }
  if (Succeeded(result) && obtainedLevel != nullptr) *obtainedLevel = level;
  record.result = result;
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT CreateDXGIFactory1(const GUID& id, void** factory) {
  return CreateFactory(id, factory, "CreateDXGIFactory1");
}

extern "C" __attribute__((visibility("default"))) HRESULT CreateDXGIFactory(const GUID& id, void** factory) {
  return CreateFactory(id, factory, "CreateDXGIFactory");
}
