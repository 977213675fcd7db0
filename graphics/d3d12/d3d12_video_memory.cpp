/*
 * Decides which heap a new resource goes into, moving default-heap resources to system memory when
 * video memory runs short. ChooseResourceHeap weighs the adapter's current usage and budget
 * against the size of the resource. Only when the budget would be exceeded does it ask
 * CustomHeapTakes, which tries the custom heap once and keeps the answer in two atomics. Whenever
 * a figure cannot be had, the heap type asked for is kept.
 */
#include "graphics/d3d12/d3d12_video_memory.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "graphics/d3d12/d3d12_loading.h"

namespace {

// Whether the device can place a buffer and a texture in a CUSTOM system-memory heap: 0 not yet
// known, 1 it can, 2 it cannot. Learnt once per device by making a small one of each.
std::atomic<int32_t> customBuffers{0};
// Kept apart from the buffer answer, as a device may accept one kind and refuse the other.
std::atomic<int32_t> customTextures{0};

D3D12_HEAP_PROPERTIES Properties(D3D12_HEAP_TYPE type, D3D12_CPU_PAGE_PROPERTY page, D3D12_MEMORY_POOL pool,
                                 UINT nodeMask) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  heap.CPUPageProperty = page;
  heap.MemoryPoolPreference = pool;
  heap.CreationNodeMask = nodeMask;
  heap.VisibleNodeMask = nodeMask;
  return heap;
}

// There is no lock: threads that read 0 together each make a probe and each store their result.
// Every texture, whatever its dimension, is judged by a small 2D one.
bool CustomHeapTakes(ID3D12Device* device, const D3D12_RESOURCE_DESC& description) {
  const bool buffer = description.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER;
  std::atomic<int32_t>& known = buffer ? customBuffers : customTextures;
  const int32_t answer = known.load();
  if (answer != 0) return answer == 1;
  D3D12_RESOURCE_DESC probe{};
  probe.Dimension = description.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER ? D3D12_RESOURCE_DIMENSION_BUFFER
                                                                              : D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  // The probe is a buffer of 64 KiB or a 16 by 16 texture. Direct3D 12 wants height 1, an unknown
  // format and row-major layout for a buffer, hence the paired choices below.
  probe.Width = buffer ? 0x10000 : 16;
  probe.Height = buffer ? 1 : 16;
  probe.DepthOrArraySize = 1;
  probe.MipLevels = 1;
  probe.Format = buffer ? DXGI_FORMAT_UNKNOWN : DXGI_FORMAT_R8G8B8A8_UNORM;
  probe.SampleDesc.Count = 1;
  probe.Layout = buffer ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR : D3D12_TEXTURE_LAYOUT_UNKNOWN;
  // A CUSTOM heap must name its page property and pool. L0 is system memory on an adapter with
  // memory of its own.
  const D3D12_HEAP_PROPERTIES heap =
      Properties(D3D12_HEAP_TYPE_CUSTOM, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE, D3D12_MEMORY_POOL_L0, 0);
  ID3D12Resource* made = nullptr;
  const HRESULT result = device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &probe,
                                                         D3D12_RESOURCE_STATE_COMMON, nullptr, IID_ID3D12Resource,
                                                         reinterpret_cast<void**>(&made));
  if (made != nullptr) made->Release();
  const bool takes = D3D12Succeeded(result) && made != nullptr;
  known.store(takes ? 1 : 2);
  if (!takes) {
    ReportMessageOnce(buffer ? "Direct3D 12: the device cannot hold buffers in system-memory heaps; over the "
                               "video-memory budget they stay in video memory"
                             : "Direct3D 12: the device cannot hold textures in system-memory heaps; over the "
                               "video-memory budget they stay in video memory",
                      kReportWarning, 0, __FILE__, __LINE__);
  }
  return takes;
}

}  // namespace

// To be called when the device changes, since the answers hold for one device only; the next
// resource over budget probes again.
void ForgetD3D12CustomHeapSupport() {
  customBuffers.store(0);
  customTextures.store(0);
}

D3D12_HEAP_PROPERTIES ChooseResourceHeap(const D3D12_RESOURCE_DESC& description, D3D12_HEAP_TYPE type) {
  // Types other than CUSTOM must leave page property and pool UNKNOWN, or creation fails.
  const D3D12_HEAP_PROPERTIES asked =
      Properties(type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1);
  if (type != D3D12_HEAP_TYPE_DEFAULT) return asked;
  IDXGIAdapter3* adapter = GetDxgiAdapter();
  ID3D12Device* device = GetD3D12Device();
  if (adapter == nullptr || device == nullptr) return asked;
  DXGI_QUERY_VIDEO_MEMORY_INFO info{};
  if (!D3D12Succeeded(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info))) return asked;
  D3D12_RESOURCE_ALLOCATION_INFO allocation{};
  device->GetResourceAllocationInfo(&allocation, 0, 1, &description);
  // A description the device cannot size answers UINT64_MAX: it is refused later, where it is made.
  if (allocation.SizeInBytes == UINT64_MAX) return asked;
  // Say the headroom is 64 MiB, the resource 16 and the budget 4096. At a usage of 4000 the sum is
  // 4080 and the resource stays in video memory; at 4050 it is 4130 and system memory is tried.
  const uint64_t needed = GetD3D12Api().budgets.headroom + allocation.SizeInBytes + info.CurrentUsage;
  if (needed <= info.Budget) return asked;
  if (!CustomHeapTakes(device, description)) return asked;
  return Properties(D3D12_HEAP_TYPE_CUSTOM, D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE, D3D12_MEMORY_POOL_L0, 0);
}
