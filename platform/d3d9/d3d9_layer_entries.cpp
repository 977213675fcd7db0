// The library's exports: Direct3DCreate9 and the control object.
#include <cstring>

#include "platform/d3d9/d3d9_layer_objects.h"

namespace {

D3D9LayerState& State() { return GetD3D9LayerState(); }

class Control final : public D3D9LayerControl {
 public:
  void Reset() override { State().Reset(); }
  void SetAdapters(const D3D9LayerAdapter* adapters, int32_t count) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    count = count < 0 ? 0 : count > kD3D9LayerMaxAdapters ? kD3D9LayerMaxAdapters : count;
    State().config.adapters.assign(adapters, adapters + count);
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetModes(uint32_t adapter, D3DFORMAT format, const D3DDISPLAYMODE* modes, int32_t count) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.modes[{adapter, format}].assign(modes, modes + (count > 0 ? count : 0));
  }
  // Entry point of the layer's exported control object: tests replace its answers through it; `game` runs on its
  // defaults.
  D3DCAPS9& EditCaps() override { return State().config.caps; }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetDeviceType(D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat, bool windowed, bool accepted) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.deviceTypes[{adapterFormat, backBufferFormat, windowed}] = accepted;
  }
  void SetFormatSupport(D3DFORMAT format, uint32_t usage, D3DRESOURCETYPE type, bool supported) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.formats[{format, usage, type}] = supported;
  }
  void SetDepthStencilMatch(D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat, bool accepted) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.depthMatches[{renderTargetFormat, depthFormat}] = accepted;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetMultiSampleTypes(D3DFORMAT format, uint32_t typeMask) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.multisampleTypes[format] = typeMask;
  }
  void SetTimestampQueries(bool supported) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.timestampQueries = supported;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void FailCreateDevice(int32_t count, HRESULT result) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.failCreateDevice = count;
    State().config.createDeviceResult = result;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void FailReset(int32_t count, HRESULT result) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.failReset = count;
    State().config.resetResult = result;
  }
  void FailCreations(int32_t count) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.failCreations = count;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void FailDirect3DCreate(bool fail) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.failDirect3DCreate = fail;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void FailPresents(int32_t count, HRESULT result) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.failPresents = count;
    State().config.presentResult = result;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetCooperativeLevels(const HRESULT* answers, int32_t count) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.cooperativeLevels.assign(answers, answers + (answers != nullptr && count > 0 ? count : 0));
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  void SetQuerySignalPolls(int32_t polls) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().config.querySignalPolls = polls < 0 ? 0 : polls;
  }
  void SetPresenter(D3D9LayerPresenter presenter) override { State().presenter = presenter; }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  int32_t GetPresents() override { return State().presents.load(); }
  bool GetLastFrameCounts(D3D9LayerFrameCounts* counts) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    if (counts == nullptr || State().lastFrame.frame == 0) return false;
    *counts = State().lastFrame;
    return true;
  }
  void ClearLog() override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    State().log.clear();
    State().acceptedDraws = 0;
    State().rejectedDraws = 0;
  }
  int32_t GetLogSize() override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    return static_cast<int32_t>(State().log.size());
  }
  const char* GetLogEntry(int32_t index) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    if (index < 0 || index >= static_cast<int32_t>(State().log.size())) return "";
    return State().log[index].c_str();
  }
  int32_t CountCalls(const char* name) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    const size_t length = strlen(name);
    int32_t count = 0;
    for (const std::string& entry : State().log) {
      if (entry.compare(0, length, name) == 0 && entry.size() > length && entry[length] == '(') ++count;
    }
    return count;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  int32_t CountEntries(const char* prefix) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    int32_t count = 0;
    for (const std::string& entry : State().log) count += entry.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  int32_t FindEntry(const char* prefix, int32_t from) override {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    for (int32_t i = from < 0 ? 0 : from; i < static_cast<int32_t>(State().log.size()); ++i) {
      if (State().log[i].rfind(prefix, 0) == 0) return i;
    }
    return -1;
  }
  int32_t GetLiveObjects() override { return State().liveObjects.load(); }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  int32_t GetAcceptedDraws() override { return State().acceptedDraws.load(); }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  int32_t GetRejectedDraws() override { return State().rejectedDraws.load(); }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  int32_t GetLiveResources(D3DPOOL pool) override {
    return pool < kD3DPoolCount ? State().liveResources[pool].load() : 0;
  }
  int32_t GetConcurrentEntries() override { return State().concurrentEntries.load(); }
  const D3D9LayerCreateRecord& GetLastCreate() override { return State().lastCreate; }
  // Entry point of the layer's exported control object: tests read its records through it; `game` never asks.
  const D3D9LayerCreateRecord& GetLastReset() override { return State().lastReset; }
  int32_t GetObjectId(IUnknown* object) override {
    D3D9LayerObject* layer = object != nullptr ? AsD3D9LayerObject(object) : nullptr;
    return layer != nullptr ? layer->Id() : 0;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool GetSurfaceBytes(IDirect3DSurface9* surface, const uint8_t** data, uint32_t* pitch) override {
    auto* layer = surface != nullptr ? dynamic_cast<D3D9LayerSurface*>(surface) : nullptr;
    if (layer == nullptr) return false;
    *data = layer->Level()->bytes.data();
    *pitch = layer->Level()->pitch;
    return true;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool GetTextureBytes(IDirect3DBaseTexture9* texture, uint32_t face, uint32_t level, const uint8_t** data,
                       uint64_t* size, uint32_t* pitch) override {
    D3D9LayerTextureStorage* storage = AsD3D9LayerTexture(texture);
    D3D9LayerLevel* found = storage != nullptr ? storage->Find(face, level) : nullptr;
    if (found == nullptr) return false;
    *data = found->bytes.data();
    *size = found->bytes.size();
    *pitch = found->pitch;
    return true;
  }
  // Entry point of the layer's exported control object: tests replace its answers and read its records through it; `game` runs on its defaults.
  bool GetStoredRenderState(IDirect3DDevice9* device, uint32_t state, uint32_t* value) override {
    auto* layer = device != nullptr ? dynamic_cast<D3D9LayerDevice*>(device) : nullptr;
    return layer != nullptr && value != nullptr && layer->StoredRenderState(state, value);
  }
};

Control g_control;

}  // namespace

extern "C" __attribute__((visibility("default"))) IDirect3D9* Direct3DCreate9(uint32_t sdkVersion) {
  State().Log("Direct3DCreate9", "%u", sdkVersion);
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(State().mutex);
    if (State().config.failDirect3DCreate) return nullptr;
  }
  return new D3D9LayerDirect3D();
}

extern "C" __attribute__((visibility("default"))) D3D9LayerControl* D3D9LayerGetControl() { return &g_control; }
