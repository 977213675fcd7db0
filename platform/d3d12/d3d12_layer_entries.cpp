// The layer library's exports: the Direct3D 12 entries (device creation over vkd3d, the debug
// interface, root-signature serialisation), the DXGI factory entry, the monitor query the program
// hands in, and the control object.
#define INITGUID
#include "platform/d3d12/d3d12_api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <vkd3d.h>

#include "platform/d3d12/d3d12_layer_device.h"
#include "platform/d3d12/d3d12_layer_dxgi.h"

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

bool ValidationLayerListed() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
  for (const VkLayerProperties& layer : layers) {
    if (strcmp(layer.layerName, kValidationLayer) == 0) return true;
  }
  return false;
}

// The debug interface stands for Vulkan validation: instances made after EnableDebugLayer run
// under it.
class LayerDebug final : public D3D12LayerComObject<ID3D12Debug> {
 public:
  void STDMETHODCALLTYPE EnableDebugLayer() override { setenv("VKD3D_CONFIG", "vk_debug", 1); }

 private:
  bool Answers(const GUID& id) const override { return D3D12LayerAnswers(id, {IID_IUnknown, IID_ID3D12Debug}); }
};

// A blob of text: the error blob of a serialisation made to fail.
class LayerBlob final : public D3D12LayerComObject<ID3DBlob> {
 public:
  explicit LayerBlob(std::string text) : text_(std::move(text)) {}
  void* STDMETHODCALLTYPE GetBufferPointer() override { return text_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return text_.size() + 1; }

 private:
  bool Answers(const GUID& id) const override { return D3D12LayerAnswers(id, {IID_IUnknown, IID_ID3DBlob}); }
  std::string text_;
};

class Control final : public D3D12LayerControl {
 public:
  void Reset() override { GetD3D12LayerState().Reset(); }
  void SetAdapters(const D3D12LayerAdapter* adapters, int32_t count) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    const int32_t kept = count < 0 ? 0 : count > kD3D12LayerMaxAdapters ? kD3D12LayerMaxAdapters : count;
    State().adapters.assign(adapters, adapters + kept);
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetFeatureAnswer(D3D12_FEATURE feature, const void* data, uint32_t size, HRESULT result) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (data == nullptr) {
      State().features.erase(feature);
      return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    State().features[feature] = D3D12LayerFeatureAnswer{std::vector<uint8_t>(bytes, bytes + size), result};
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetFormatSupportAnswer(DXGI_FORMAT format, uint32_t support1, uint32_t support2) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().formatSupport[static_cast<uint32_t>(format)] = {support1, support2};
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetSampleLevelsAnswer(DXGI_FORMAT format, uint32_t samples, uint32_t levels) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().sampleLevels[(static_cast<uint64_t>(format) << 32) | samples] = levels;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetResourceTilingAnswer(int32_t totalTiles) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().tilingAnswer = totalTiles;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetResourceMipTilingAnswer(int32_t standardMips, int32_t packedTiles) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().tilingStandardMips = standardMips < 0 ? 0 : standardMips;
    State().tilingPackedTiles = packedTiles < 0 ? 0 : packedTiles;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetCustomHeapsRefused(bool refused) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().customHeapsRefused = refused;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetMemoryBudget(int64_t budget, int64_t usage) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().budget = budget;
    State().usage = usage;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool InjectFailure(const char* name, int32_t ordinal, HRESULT result) override {
    const bool clear = name == nullptr || name[0] == 0;
    if (!clear && !IsD3D12LayerFailureName(name)) return false;
    std::lock_guard<std::mutex> lock(State().mutex);
    State().failName = clear ? "" : name;
    State().failOrdinal = ordinal;
    State().failResult = result;
    State().failSeen = 0;
    return true;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetValidationHidden(bool hidden) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().validationHidden = hidden;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetRecording(bool on) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().recording.store(on, std::memory_order_release);
  }
  void ClearLog() override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().log.clear();
  }
  int32_t GetLogSize() override {
    std::lock_guard<std::mutex> lock(State().mutex);
    return static_cast<int32_t>(State().log.size());
  }
  const char* GetLogEntry(int32_t index) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    if (index < 0 || static_cast<size_t>(index) >= State().log.size()) return "";
    return State().log[static_cast<size_t>(index)].c_str();
  }
  int32_t FindCall(const char* name, int32_t from) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    const std::vector<std::string>& log = State().log;
    const size_t length = strlen(name);
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < log.size(); ++i) {
      if (log[i].compare(0, length, name) == 0 && log[i].size() > length && log[i][length] == '(') {
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  D3D12LayerLiveCounts GetLiveCounts() override {
    return D3D12LayerLiveCounts{State().liveFactories.load(), State().liveAdapters.load(), State().liveOutputs.load(),
                                State().liveDevices.load(), State().liveSwapChains.load()};
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  uint64_t GetVideoMemoryReservation() override {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().reservation;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  int32_t GetFactoriesMade() override {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().factoriesMade;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  HRESULT ReadRootSignature(const void* data, size_t size, RootSignatureVisit visit, void* context) override {
    ID3D12RootSignatureDeserializer* deserializer = nullptr;
    const HRESULT result = vkd3d_create_root_signature_deserializer(
        data, size, IID_ID3D12RootSignatureDeserializer, reinterpret_cast<void**>(&deserializer));
    if (!D3D12Succeeded(result) || deserializer == nullptr) return D3D12Succeeded(result) ? E_FAIL : result;
    if (visit != nullptr) visit(deserializer->GetRootSignatureDesc(), context);
    deserializer->Release();
    return S_OK;
  }

 private:
  static D3D12LayerState& State() { return GetD3D12LayerState(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) D3D12LayerControl* D3D12LayerGetControl() {
  static Control control;
  return &control;
}

// Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
extern "C" __attribute__((visibility("default"))) void DXGILayerSetMonitorQuery(D3D12LayerMonitorQuery query) {
  GetD3D12LayerState().monitorQuery = query;
}

extern "C" __attribute__((visibility("default"))) void DXGILayerSetWindowServices(const DxgiLayerWindowServices* services) {
  GetD3D12LayerState().windowServices = services != nullptr ? *services : DxgiLayerWindowServices{};
}

extern "C" __attribute__((visibility("default"))) HRESULT __stdcall CreateDXGIFactory2(UINT flags, const GUID& id,
                                                                           void** factory) {
  if (factory == nullptr) return E_INVALIDARG;
  *factory = nullptr;
  D3D12LayerState& state = GetD3D12LayerState();
  HRESULT injected = S_OK;
  if (state.ShouldFail("CreateDXGIFactory2", &injected)) return injected;
  static const char* const kInstanceExtensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
  vkd3d_instance_create_info info{};
  info.type = VKD3D_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pfn_signal_event = SignalD3D12LayerEvent;
  info.wchar_size = 2;
  info.instance_extensions = kInstanceExtensions;
  info.instance_extension_count = 2;
  vkd3d_instance* instance = nullptr;
  const HRESULT result = vkd3d_create_instance(&info, &instance);
  if (!D3D12Succeeded(result)) return result;
  auto* made = new D3D12LayerDxgiFactory(instance, flags);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    ++state.factoriesMade;
  }
  const HRESULT queried = made->QueryInterface(id, factory);
  made->Release();
  return queried;
}

extern "C" __attribute__((visibility("default"))) HRESULT __stdcall D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL level,
                                                                          const GUID& id, void** device) {
  if (device != nullptr) *device = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("D3D12CreateDevice", &injected)) return injected;
  // The device is always made on an adapter of our factory (it carries the instance).
  auto* layerAdapter = dynamic_cast<D3D12LayerDxgiAdapter*>(adapter);
  if (layerAdapter == nullptr) return E_INVALIDARG;
  static const char* const kDeviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  vkd3d_device_create_info info{};
  info.type = VKD3D_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.minimum_feature_level = level;
  info.instance = layerAdapter->Instance();
  info.vk_physical_device = layerAdapter->Physical();
  info.device_extensions = kDeviceExtensions;
  info.device_extension_count = 1;
  DXGI_ADAPTER_DESC desc{};
  layerAdapter->GetDesc(&desc);
  info.adapter_luid = desc.AdapterLuid;
  ID3D12Device* inner = nullptr;
  const HRESULT result = vkd3d_create_device(&info, IID_ID3D12Device, reinterpret_cast<void**>(&inner));
  if (!D3D12Succeeded(result)) return result;
  if (device == nullptr) {
    inner->Release();
    return S_FALSE;
  }
  auto* wrapper = new D3D12RecordingDevice(inner);
  const HRESULT queried = wrapper->QueryInterface(id, device);
  wrapper->Release();
  return queried;
}

extern "C" __attribute__((visibility("default"))) HRESULT __stdcall D3D12GetDebugInterface(const GUID& id, void** debug) {
  if (debug == nullptr) return E_INVALIDARG;
  *debug = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("D3D12GetDebugInterface", &injected)) return injected;
  bool hidden = false;
  {
    std::lock_guard<std::mutex> lock(GetD3D12LayerState().mutex);
    hidden = GetD3D12LayerState().validationHidden;
  }
  // No debug layer without the loader's validation layer to stand for it.
  if (hidden || !ValidationLayerListed()) return E_NOTIMPL;
  auto* made = new LayerDebug();
  const HRESULT queried = made->QueryInterface(id, debug);
  made->Release();
  return queried;
}

extern "C" __attribute__((visibility("default"))) HRESULT __stdcall D3D12SerializeRootSignature(
    const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob, ID3DBlob** errors) {
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("D3D12SerializeRootSignature", &injected)) {
    if (blob != nullptr) *blob = nullptr;
    if (errors != nullptr) *errors = new LayerBlob("the layer was told to fail this serialisation");
    return injected;
  }
  return vkd3d_serialize_root_signature(desc, version, blob, errors);
}
