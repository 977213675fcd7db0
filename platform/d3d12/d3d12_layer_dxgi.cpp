/*
 * Answers DXGI's factory, adapter and output calls on top of Vulkan's physical devices. The
 * factory lists the devices once, then builds a fresh adapter object per request, described either
 * from Vulkan or from the adapter list in the shared layer state when that list is not empty.
 * References run upwards, output to adapter to factory, so the instance the factory holds outlives
 * whatever was made from it. The shared state also supplies injected failures, the monitor query,
 * memory figures and the live counts that constructors raise and destructors lower. Its mutex is
 * held only for short reads and writes.
 */
#include "platform/d3d12/d3d12_layer_dxgi.h"

#include <cstdio>
#include <cstring>

#include "platform/d3d12/d3d12_layer_log.h"
#include "platform/d3d12/d3d12_layer_swap_chain.h"

namespace {

// Device names are UTF-8; the description is UTF-16.
void CopyNameToUtf16(const char* name, WCHAR* out, size_t capacity) {
  size_t written = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  // Each pass may write a surrogate pair, so two units plus the terminator must still fit. With
  // capacity 32 the last pass starts at 29 at the latest, a pair fills 29 and 30, and the zero
  // lands at 31.
  while (*bytes != 0 && written + 2 < capacity) {
    uint32_t code = *bytes++;
    int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    // Strips the length marker from the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes. E2 84 A2 gives 2, then 0x84, then 0x2122.
    if (extra > 0) code &= 0x3Fu >> extra;
    // Stops at the first byte that is not a continuation, the terminating zero included, so a
    // sequence cut short does not carry the read past the end of the name.
    for (; extra > 0 && (*bytes & 0xC0) == 0x80; --extra) code = (code << 6) | (*bytes++ & 0x3Fu);
    if (code >= 0x10000) {
      // Beyond 16 bits a code becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
      // splits into 0xD83D and 0xDE00.
      code -= 0x10000;
      out[written++] = static_cast<WCHAR>(0xD800 + (code >> 10));
      out[written++] = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    } else {
      out[written++] = static_cast<WCHAR>(code);
    }
  }
  out[written] = 0;
}

// Adds up the sizes of the device-local heaps. The sum serves both as the memory size in the
// description and as the budget when the device reports none.
uint64_t DeviceLocalBytes(VkPhysicalDevice physical) {
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(physical, &memory);
  uint64_t bytes = 0;
  for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
    if ((memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) bytes += memory.memoryHeaps[i].size;
  }
  return bytes;
}

bool HasDeviceExtension(VkPhysicalDevice physical, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) {
    if (strcmp(extension.extensionName, name) == 0) return true;
  }
  return false;
}

DXGI_ADAPTER_DESC1 RealDescription(VkPhysicalDevice physical, uint32_t index, bool* software) {
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(physical, &properties);
  DXGI_ADAPTER_DESC1 desc{};
  CopyNameToUtf16(properties.deviceName, desc.Description, 128);
  desc.VendorId = properties.vendorID;
  desc.DeviceId = properties.deviceID;
  const uint64_t local = DeviceLocalBytes(physical);
  // A discrete device's local heaps are its own memory; an integrated or CPU device shares the
  // system's.
  if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
    desc.DedicatedVideoMemory = local;
  } else {
    desc.SharedSystemMemory = local;
  }
  // Adapter index plus one, so that an all-zero LUID names no adapter. EnumAdapterByLuid subtracts
  // the one again, so the two must change together.
  desc.AdapterLuid = LUID{index + 1, 0};
  *software = properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  desc.Flags = *software ? DXGI_ADAPTER_FLAG_SOFTWARE : 0;
  return desc;
}

DXGI_ADAPTER_DESC1 ControlDescription(const ::D3D12LayerAdapter& adapter, uint32_t index) {
  DXGI_ADAPTER_DESC1 desc{};
  // Copied unit by unit, without the UTF-8 decoding that Vulkan's names get. At most 127 units are
  // taken, and the zeroed description supplies the terminator.
  for (size_t i = 0; i + 1 < 128 && adapter.name[i] != 0; ++i) desc.Description[i] = adapter.name[i];
  desc.VendorId = adapter.vendorId;
  desc.DeviceId = adapter.deviceId;
  desc.DedicatedVideoMemory = adapter.dedicatedVideoBytes;
  desc.DedicatedSystemMemory = adapter.dedicatedSystemBytes;
  desc.SharedSystemMemory = adapter.sharedSystemBytes;
  // Numbered as in RealDescription, so that a LUID lookup works whichever source described the
  // adapter.
  desc.AdapterLuid = LUID{index + 1, 0};
  desc.Flags = adapter.software ? DXGI_ADAPTER_FLAG_SOFTWARE : 0;
  return desc;
}

// One monitor as it was when EnumOutputs asked; the description is filled in once and does not
// follow later changes to the desktop.
class LayerOutput final : public D3D12LayerDxgiObject<IDXGIOutput> {
 public:
  LayerOutput(IDXGIAdapter* adapter, const OsMonitor& monitor) : adapter_(adapter) {
    // Keeps the adapter, and through it the factory, alive for GetParent even after the
    // application has let go of both.
    adapter_->AddRef();
    CopyNameToUtf16(monitor.name, desc_.DeviceName, 32);
    desc_.DesktopCoordinates = DXGI_DESKTOP_RECT{monitor.left, monitor.top, monitor.right, monitor.bottom};
    desc_.AttachedToDesktop = TRUE;
    ++GetD3D12LayerState().liveOutputs;
  }
  ~LayerOutput() override {
    adapter_->Release();
    --GetD3D12LayerState().liveOutputs;
  }
  HRESULT STDMETHODCALLTYPE GetParent(const GUID& id, void** parent) override {
    return adapter_->QueryInterface(id, parent);
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

 private:
  bool Answers(const GUID& id) const override {
    return D3D12LayerAnswers(id, {IID_IUnknown, IID_IDXGIObject, IID_IDXGIOutput});
  }

  IDXGIAdapter* adapter_;
  DXGI_OUTPUT_DESC desc_{};
};

}  // namespace

D3D12LayerDxgiAdapter::D3D12LayerDxgiAdapter(D3D12LayerDxgiFactory* factory, uint32_t index, VkPhysicalDevice physical,
                                     const DXGI_ADAPTER_DESC1& desc, bool software)
    : factory_(factory), index_(index), physical_(physical), desc_(desc) {
  (void)software;
  // Keeps the factory alive as long as the adapter, since GetParent and Instance go through it.
  factory_->AddRef();
  ++GetD3D12LayerState().liveAdapters;
}

D3D12LayerDxgiAdapter::~D3D12LayerDxgiAdapter() {
  factory_->Release();
  --GetD3D12LayerState().liveAdapters;
}

// The pointer is borrowed. The factory gives up its instance reference only in its destructor,
// which this adapter's reference on the factory holds off.
vkd3d_instance* D3D12LayerDxgiAdapter::Instance() const { return factory_->Instance(); }

bool D3D12LayerDxgiAdapter::Answers(const GUID& id) const {
  return D3D12LayerAnswers(id, {IID_IUnknown, IID_IDXGIObject, IID_IDXGIAdapter, IID_IDXGIAdapter1, IID_IDXGIAdapter3});
}

HRESULT D3D12LayerDxgiAdapter::GetParent(const GUID& id, void** parent) { return factory_->QueryInterface(id, parent); }

HRESULT D3D12LayerDxgiAdapter::EnumOutputs(UINT index, IDXGIOutput** output) {
  if (output == nullptr) return E_INVALIDARG;
  *output = nullptr;
  D3D12LayerMonitorQuery query = GetD3D12LayerState().monitorQuery;
  // Every monitor belongs to the first adapter.
  if (index_ != 0 || query == nullptr) return DXGI_ERROR_NOT_FOUND;
  constexpr int32_t kCapacity = 16;
  OsDisplayAdapter adapters[kCapacity];
  OsMonitor monitors[kCapacity];
  // The monitors are asked for anew on each call, so an index may name a different monitor once
  // the desktop has changed.
  const int32_t count = query(adapters, monitors, kCapacity);
  // Compared as signed 64-bit: against a negative count an unsigned comparison would let every
  // index through, while here each one is reported as not found.
  if (static_cast<int64_t>(index) >= count) return DXGI_ERROR_NOT_FOUND;
  *output = new LayerOutput(this, monitors[index]);
  return S_OK;
}

HRESULT D3D12LayerDxgiAdapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
  if (desc == nullptr) return E_INVALIDARG;
  // DXGI_ADAPTER_DESC1 is DXGI_ADAPTER_DESC with the flags added at the end, so copying the
  // shorter size yields the older structure.
  memcpy(desc, &desc_, sizeof(DXGI_ADAPTER_DESC));
  return S_OK;
}

HRESULT D3D12LayerDxgiAdapter::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
  if (desc == nullptr) return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

HRESULT D3D12LayerDxgiAdapter::QueryVideoMemoryInfo(UINT node, UINT segmentGroup, DXGI_QUERY_VIDEO_MEMORY_INFO* info) {
  if (info == nullptr || node != 0) return E_INVALIDARG;
  *info = DXGI_QUERY_VIDEO_MEMORY_INFO{};
  info->CurrentReservation = segmentGroup == DXGI_MEMORY_SEGMENT_GROUP_LOCAL ? reservation_ : 0;
  // The non-local segment group succeeds with every figure at zero.
  if (segmentGroup != DXGI_MEMORY_SEGMENT_GROUP_LOCAL) return S_OK;
  D3D12LayerState& state = GetD3D12LayerState();
  {
    // The scope must end before the fallback below, which locks the same non-recursive mutex
    // again.
    std::lock_guard<std::mutex> lock(state.mutex);
    // A negative value means unset. One set value is enough to take over the answer, and the other
    // then reads 0: budget 1000 with usage -1 gives 1000, 0 and 500 available for reservation.
    if (state.budget >= 0 || state.usage >= 0) {
      info->Budget = static_cast<UINT64>(state.budget < 0 ? 0 : state.budget);
      info->CurrentUsage = static_cast<UINT64>(state.usage < 0 ? 0 : state.usage);
      info->AvailableForReservation = info->Budget / 2;
      return S_OK;
    }
  }
  // The budget structure may be chained only where the device has the extension, hence the check
  // first.
  if (HasDeviceExtension(physical_, VK_EXT_MEMORY_BUDGET_EXTENSION_NAME)) {
    VkPhysicalDeviceMemoryBudgetPropertiesEXT budget{};
    budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
    VkPhysicalDeviceMemoryProperties2 memory{};
    memory.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
    memory.pNext = &budget;
    vkGetPhysicalDeviceMemoryProperties2(physical_, &memory);
    for (uint32_t i = 0; i < memory.memoryProperties.memoryHeapCount; ++i) {
      if ((memory.memoryProperties.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) != 0) {
        info->Budget += budget.heapBudget[i];
        info->CurrentUsage += budget.heapUsage[i];
      }
    }
  } else {
    info->Budget = DeviceLocalBytes(physical_);
    std::lock_guard<std::mutex> lock(state.mutex);
    // The flag lives in the shared state, so the message appears once and not on every query or
    // for every adapter object.
    if (!state.budgetLogged) {
      state.budgetLogged = true;
      fprintf(stderr, "DXGI layer: the device reports no memory budget; its local heaps stand in, usage 0\n");
    }
  }
  info->AvailableForReservation = info->Budget / 2;
  return S_OK;
}

HRESULT D3D12LayerDxgiAdapter::SetVideoMemoryReservation(UINT node, UINT segmentGroup, UINT64 reservation) {
  if (node != 0) return E_INVALIDARG;
  if (segmentGroup == DXGI_MEMORY_SEGMENT_GROUP_LOCAL) {
    // Kept twice: this member answers QueryVideoMemoryInfo on this object alone, while the shared
    // state holds the last reservation made through any adapter. A non-local reservation is
    // accepted but not stored.
    reservation_ = reservation;
    std::lock_guard<std::mutex> lock(GetD3D12LayerState().mutex);
    GetD3D12LayerState().reservation = reservation;
  }
  return S_OK;
}

// Takes over the caller's reference on the instance: none is added here, yet the destructor drops
// one.
D3D12LayerDxgiFactory::D3D12LayerDxgiFactory(vkd3d_instance* instance, uint32_t flags) : instance_(instance) {
  (void)flags;
  const VkInstance vulkan = vkd3d_instance_get_vk_instance(instance);
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(vulkan, &count, nullptr);
  physical_.resize(count);
  vkEnumeratePhysicalDevices(vulkan, &count, physical_.data());
  // The second call may write fewer handles than the first one counted; this cuts off the unused
  // tail.
  physical_.resize(count);
  ++GetD3D12LayerState().liveFactories;
}

D3D12LayerDxgiFactory::~D3D12LayerDxgiFactory() {
  vkd3d_instance_decref(instance_);
  --GetD3D12LayerState().liveFactories;
}

bool D3D12LayerDxgiFactory::Answers(const GUID& id) const {
  return D3D12LayerAnswers(
      id, {IID_IUnknown, IID_IDXGIObject, IID_IDXGIFactory, IID_IDXGIFactory1, IID_IDXGIFactory2, IID_IDXGIFactory4, IID_IDXGIFactory5});
}

// The factory is the top of the parent chain, so there is nothing to hand back.
HRESULT D3D12LayerDxgiFactory::GetParent(const GUID&, void** parent) {
  if (parent != nullptr) *parent = nullptr;
  return E_NOINTERFACE;
}

uint32_t D3D12LayerDxgiFactory::AdapterCount() const {
  D3D12LayerState& state = GetD3D12LayerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // Even listed adapters need a Vulkan device behind them. Without this, MakeAdapter would take
  // the last element of an empty list.
  if (physical_.empty()) return 0;
  return state.adapters.empty() ? static_cast<uint32_t>(physical_.size()) : static_cast<uint32_t>(state.adapters.size());
}

// The index must be below AdapterCount(). The caller owns the new object and must release it.
D3D12LayerDxgiAdapter* D3D12LayerDxgiFactory::MakeAdapter(uint32_t index) {
  D3D12LayerState& state = GetD3D12LayerState();
  // The control may list more adapters than there are devices; the surplus share the last one.
  // With three listed and one device, indices 0, 1 and 2 all use device 0.
  const VkPhysicalDevice physical = physical_[index < physical_.size() ? index : physical_.size() - 1];
  bool software = false;
  DXGI_ADAPTER_DESC1 desc = RealDescription(physical, index, &software);
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.adapters.empty()) {
      software = state.adapters[index].software;
      desc = ControlDescription(state.adapters[index], index);
    }
  }
  return new D3D12LayerDxgiAdapter(this, index, physical, desc, software);
}

HRESULT D3D12LayerDxgiFactory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  HRESULT injected = S_OK;
  // EnumAdapters1 comes through here too, so a failure injected under this name reaches both
  // calls.
  if (GetD3D12LayerState().ShouldFail("EnumAdapters", &injected)) return injected;
  if (index >= AdapterCount()) return DXGI_ERROR_NOT_FOUND;
  *adapter = MakeAdapter(index);
  return S_OK;
}

HRESULT D3D12LayerDxgiFactory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  // Stays null when EnumAdapters fails, and the cast below keeps it null. When it succeeds the
  // object came from MakeAdapter, which makes the downcast valid.
  IDXGIAdapter* plain = nullptr;
  const HRESULT result = EnumAdapters(index, &plain);
  *adapter = static_cast<D3D12LayerDxgiAdapter*>(plain);
  return result;
}

HRESULT D3D12LayerDxgiFactory::CreateSwapChainForHwnd(IUnknown* device, uintptr_t window,
                                                      const DXGI_SWAP_CHAIN_DESC1* desc,
                                                      const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreenDesc,
                                                      IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
  // Logged ahead of the argument checks so that refused calls show up as well, which is why each
  // field guards against a null description.
  LogD3D12LayerCall("CreateSwapChainForHwnd", device, window, desc != nullptr ? desc->Width : 0u,
                    desc != nullptr ? desc->Height : 0u, desc != nullptr ? static_cast<uint32_t>(desc->Format) : 0u,
                    desc != nullptr ? desc->Flags : 0u, fullScreenDesc, restrictToOutput);
  if (swapChain == nullptr) return E_INVALIDARG;
  *swapChain = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("CreateSwapChainForHwnd", &injected)) return injected;
  if (device == nullptr || desc == nullptr || window == 0) return DXGI_ERROR_INVALID_CALL;
  // Flip-model buffers are never multisampled.
  if (desc->SampleDesc.Count != 1 || desc->BufferCount < 2 || desc->BufferCount > 16) return DXGI_ERROR_INVALID_CALL;
  // In D3D12 the "device" of a swap chain is the command queue it presents on; an object that is
  // not a queue is refused.
  ID3D12CommandQueue* queue = nullptr;
  if (!D3D12Succeeded(device->QueryInterface(IID_ID3D12CommandQueue, reinterpret_cast<void**>(&queue)))) {
    return DXGI_ERROR_INVALID_CALL;
  }
  // A missing full-screen description means a windowed swap chain.
  const bool fullScreen = fullScreenDesc != nullptr && fullScreenDesc->Windowed == FALSE;
  auto* made = new D3D12LayerSwapChain(this, queue, window, *desc, fullScreen);
  // Balances the QueryInterface above, and comes before Initialise so that its failure path has no
  // queue to release.
  queue->Release();
  // The constructor cannot return an error, so the step that can fail is separate. On failure the
  // object is released and the caller's pointer stays null.
  const HRESULT result = made->Initialise();
  if (!D3D12Succeeded(result)) {
    fprintf(stderr, "DXGI layer: a swap chain could not be made (0x%08X)\n", static_cast<unsigned>(result));
    made->Release();
    return result;
  }
  *swapChain = made;
  return S_OK;
}

HRESULT D3D12LayerDxgiFactory::MakeWindowAssociation(uintptr_t window, UINT flags) {
  LogD3D12LayerCall("MakeWindowAssociation", window, flags);
  // Only remembered for GetWindowAssociation; the flags go no further than the log.
  window_ = window;
  return S_OK;
}

HRESULT D3D12LayerDxgiFactory::GetWindowAssociation(uintptr_t* window) {
  if (window == nullptr) return E_INVALIDARG;
  *window = window_;
  return S_OK;
}

HRESULT D3D12LayerDxgiFactory::EnumAdapterByLuid(LUID luid, const GUID& id, void** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  // Undoes the numbering of the descriptions: LowPart 2 is index 1. Refusing 0 keeps the
  // subtraction below from wrapping round.
  if (luid.HighPart != 0 || luid.LowPart == 0 || luid.LowPart > AdapterCount()) return DXGI_ERROR_NOT_FOUND;
  D3D12LayerDxgiAdapter* made = MakeAdapter(luid.LowPart - 1);
  const HRESULT result = made->QueryInterface(id, adapter);
  // QueryInterface took a reference of its own for the caller, so the creating one is dropped. If
  // the interface was refused, this frees the adapter.
  made->Release();
  return result;
}

HRESULT D3D12LayerDxgiFactory::EnumWarpAdapter(const GUID& id, void** adapter) {
  if (adapter == nullptr) return E_INVALIDARG;
  *adapter = nullptr;
  HRESULT injected = S_OK;
  if (GetD3D12LayerState().ShouldFail("EnumWarpAdapter", &injected)) return injected;
  // The software adapter is the first CPU-type device.
  const uint32_t count = AdapterCount();
  for (uint32_t i = 0; i < count; ++i) {
    D3D12LayerDxgiAdapter* made = MakeAdapter(i);
    DXGI_ADAPTER_DESC1 desc{};
    // The flag is read from the finished description, so an adapter the control marks as software
    // counts here whatever device stands behind it.
    made->GetDesc1(&desc);
    if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0) {
      const HRESULT result = made->QueryInterface(id, adapter);
      made->Release();
      return result;
    }
    made->Release();
  }
  return DXGI_ERROR_NOT_FOUND;
}

HRESULT D3D12LayerDxgiFactory::CheckFeatureSupport(UINT feature, void* data, UINT size) {
  if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || data == nullptr || size != sizeof(BOOL)) return E_INVALIDARG;
  // Presentation goes through Vulkan swap chains that never tear.
  *static_cast<BOOL*>(data) = FALSE;
  return S_OK;
}
