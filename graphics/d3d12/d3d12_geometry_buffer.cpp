/*
 * Creates, fills and releases the Direct3D 12 resources behind vertex and index buffers, and keeps
 * one process-wide quad built from the same class. Update decides whether the current resource can
 * stay, calls CreateResource when it cannot, then sends the bytes either through Lock, memcpy and
 * Unlock or through an upload route, depending on the usage. Replaced resources leave through
 * DeferRelease, because the GPU may still be reading them. The quad's views are computed once from
 * its buffers' GPU addresses, so they hold only until DestroyBlitQuad.
 */
#include "graphics/d3d12/d3d12_geometry_buffer.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d12/d3d12_device_services.h"
#include "graphics/d3d12/d3d12_fence.h"
#include "graphics/d3d12/d3d12_loading.h"
#include "graphics/d3d12/d3d12_render_device.h"
#include "graphics/d3d12/d3d12_upload.h"
#include "graphics/d3d12/d3d12_video_memory.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

// The state a GPU-resident buffer is read in by draws. The usage table takes it as the initial
// state and Update passes it to the upload copy, so both name the same state for a kind.
uint32_t KindState(int32_t kind) {
  return kind == kDeviceBufferIndex ? D3D12_RESOURCE_STATE_INDEX_BUFFER
                                    : D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
}

// Gives up the caller's reference: the services' deferred release takes it when one is installed,
// otherwise it is dropped at once. The caller must not use the pointer afterwards.
void DeferRelease(IUnknown* object) {
  if (object == nullptr) return;
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  if (services.deferRelease != nullptr) {
    services.deferRelease(services.owner, object);
  } else {
    object->Release();
  }
}

// The upload counters of the back-end device, per kind of buffer.
void CreditUpload(int32_t kind, int64_t bytes) {
  RenderDevice* device = GetBackendRenderDevice();
  if (device == nullptr || bytes <= 0) return;
  (void)kind;  // vertex and index uploads share the device's one counter
  device->currentStatistics.uploadedBytes += static_cast<uint32_t>(bytes);
}

const char* KindName(int32_t kind) { return kind == kDeviceBufferIndex ? "index" : "vertex"; }

}  // namespace

bool IsD3D12GpuResidentUsage(int32_t usage) { return usage == 0 || usage == 3; }

D3D12BufferUsageRow GetD3D12BufferUsage(int32_t usage, int32_t kind) {
  const uint32_t kindState = KindState(kind);
  switch (usage) {
    case 0:
      return {D3D12_HEAP_TYPE_DEFAULT, kindState, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE};
    case 1:
      return {D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE};
    case 3:
      // Same heap and initial state as usage 0; the extra flag permits unordered-access views,
      // through which shaders can write the buffer.
      return {D3D12_HEAP_TYPE_DEFAULT, kindState,
              D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS | D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE};
    default:
      // An UPLOAD heap takes no other initial state than GENERIC_READ (the device refuses the kind's
      // state); GENERIC_READ holds the vertex and the index buffer bits.
      return {D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE};
  }
}

D3D12GeometryBuffer::~D3D12GeometryBuffer() {
  ReleaseResource();
  usage = kD3D12BufferUsageNoResource;
  size = 0;
}

// Clears the mapped range together with the resource, so a later Unlock finds nothing open. The
// usage and size stay as they are: Lock relies on the surviving usage to make a replacement of the
// same sort.
void D3D12GeometryBuffer::ReleaseResource() {
  DeferRelease(resource_);
  resource_ = nullptr;
  mapped_ = {0, 0};
}

// Reads the stored usage, so the caller sets it first. The new pointer overwrites resource_
// without releasing it, so any old resource must already have gone through ReleaseResource.
bool D3D12GeometryBuffer::CreateResource(int32_t bytes) {
  const D3D12BufferUsageRow row = GetD3D12BufferUsage(usage, kind);
  D3D12_RESOURCE_DESC desc = MakeD3D12BufferDesc(static_cast<uint64_t>(bytes));
  desc.Flags = static_cast<D3D12_RESOURCE_FLAGS>(row.flags);
  const D3D12_HEAP_PROPERTIES heap = ChooseResourceHeap(desc, row.heap);
  ID3D12Device* device = GetD3D12Device();
  // A missing device or a size of zero or less becomes E_INVALIDARG, which sends it down the same
  // reporting and reset path as a creation the device refused.
  const HRESULT result =
      device != nullptr && bytes > 0
          ? device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                            static_cast<D3D12_RESOURCE_STATES>(row.initialState), nullptr,
                                            IID_ID3D12Resource, reinterpret_cast<void**>(&resource_))
          : E_INVALIDARG;
  if (!D3D12Succeeded(result)) {
    ENGINE_ERROR("Direct3D 12: could not create a resource of %d bytes for a %s buffer (HRESULT 0x%08x)", bytes,
                 KindName(kind), static_cast<uint32_t>(result));
    ReleaseResource();
    usage = kD3D12BufferUsageNoResource;
    size = 0;
    return false;
  }
  SetD3D12ObjectName(resource_, FormatString("%s buffer of %d bytes", KindName(kind), bytes).CStr());
  size = bytes;
  return true;
}

// The resource stays only if it exists, its size is unchanged and both usages fall on the same
// side of IsD3D12GpuResidentUsage. At 4096 bytes, going from usage 1 to usage 0 replaces it, since
// one lives in an UPLOAD heap and the other in a DEFAULT heap.
void D3D12GeometryBuffer::Update(int32_t newUsage, int32_t accessWord, int32_t newSize, const void* data) {
  backendWord = accessWord;
  bool created = false;
  if (resource_ == nullptr || size != newSize || IsD3D12GpuResidentUsage(usage) != IsD3D12GpuResidentUsage(newUsage)) {
    ReleaseResource();
    // Must precede CreateResource, which picks the heap, state and flags from the stored usage.
    usage = newUsage;
    size = 0;
    if (!CreateResource(newSize)) return;
    created = true;
  }
  if (data == nullptr) return;
  if (!IsD3D12GpuResidentUsage(newUsage)) {
    // Lock may swap in a fresh resource when the GPU is not done with the old one. Losing the old
    // contents does no harm here, as the whole buffer is rewritten.
    if (void* mapped = Lock(0, 0)) {
      memcpy(mapped, data, static_cast<size_t>(newSize));
      Unlock();
    }
    return;
  }
  // The flag is true only when this call made the resource, so no earlier GPU command can refer to
  // it.
  D3D12UploadRoute route(created);
  const D3D12UploadAllocation upload = route.Allocate(static_cast<uint32_t>(newSize), 0);
  if (upload.cpuAddress == nullptr) {
    ENGINE_ERROR("Direct3D 12: no upload memory for %d bytes of a %s buffer", newSize, KindName(kind));
    return;
  }
  memcpy(upload.cpuAddress, data, static_cast<size_t>(newSize));
  // The source starts at upload.offset because the allocation is a range within its upload
  // resource; the destination starts at 0 because the data covers the whole buffer.
  route.CopyBufferRegion(KindState(kind), resource_, 0, upload.resource, upload.offset, static_cast<uint64_t>(newSize));
  CreditUpload(kind, newSize);
  route.Finish();
}

// Checks the range, then the fence, then maps. The fence step may replace resource_, so it has to
// come before Map. The end of the range is summed in 64 bits: offset 2147483000 with length 1000
// would overflow 32 bits, but here it compares as larger than the size and is refused.
void* D3D12GeometryBuffer::Lock(int32_t offset, int32_t length) {
  if (resource_ == nullptr) {
    ENGINE_ERROR("Direct3D 12: a %s buffer without a resource cannot be locked", KindName(kind));
    return nullptr;
  }
  // A range outside the buffer would map and write past the resource.
  if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > size) {
    ENGINE_ERROR("Direct3D 12: lock of [%d, %d + %d) outside a %s buffer of %d bytes", offset, offset, length,
                 KindName(kind), size);
    return nullptr;
  }
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  // With a last use of 12 and a completed value of 10 the resource is replaced; once the fence has
  // reached 12 it is mapped in place.
  if (services.frameFence != nullptr && services.frameFence->GetCompletedValue() < lastUseFenceValue.load(std::memory_order_relaxed)) {
    // The GPU may still read this resource: a fresh one instead of a wait; the contents go.
    const int32_t bytes = size;
    ReleaseResource();
    // After a failure here the buffer has no resource and size 0, so further locks are refused
    // until an Update makes one.
    if (!CreateResource(bytes)) return nullptr;
  }
  if (offset == 0 && (length == 0 || length == size)) {
    mapped_ = {0, static_cast<SIZE_T>(size)};
  } else {
    // Begin and End are byte positions from the start of the resource: Lock(256, 64) stores {256,
    // 320}.
    mapped_ = {static_cast<SIZE_T>(offset), static_cast<SIZE_T>(offset) + static_cast<SIZE_T>(length)};
  }
  void* address = nullptr;
  const HRESULT result = resource_->Map(0, &mapped_, &address);
  if (!D3D12Succeeded(result) || address == nullptr) {
    ENGINE_ERROR("Direct3D 12: could not map the %s buffer %p of %d bytes (HRESULT 0x%08x)", KindName(kind),
                 static_cast<void*>(resource_), size, static_cast<uint32_t>(result));
    // Leaves no open range behind, so Unlock will not unmap a resource whose Map failed.
    mapped_ = {0, 0};
    return nullptr;
  }
  CreditUpload(kind, length);
  // Map answers the start of the resource whatever range it is given, so the offset is added by
  // hand.
  return static_cast<uint8_t*>(address) + offset;
}

// The stored range doubles as the mark of an open lock. Handed to Unmap, it names the bytes the
// CPU may have written.
void D3D12GeometryBuffer::Unlock() {
  if (mapped_.Begin >= mapped_.End || resource_ == nullptr) return;
  resource_->Unmap(0, &mapped_);
  mapped_ = {0, 0};
}

// ---- The blit quad ------------------------------------------------------------------------------

namespace {

struct BlitQuad {
  D3D12GeometryBuffer* vertices = nullptr;
  D3D12GeometryBuffer* indices = nullptr;
  D3D12_VERTEX_BUFFER_VIEW vertexView{};
  D3D12_INDEX_BUFFER_VIEW indexView{};
  bool created = false;
};
BlitQuad gBlitQuad;

// Position (x, y, z) and texture coordinate (u, v): v runs down the target.
constexpr float kBlitQuadVertices[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
// The vertices run bottom left, top left, top right, bottom right. Both triangles share the
// diagonal from 0 to 2 and wind clockwise on screen.
constexpr uint16_t kBlitQuadIndices[6] = {0, 1, 2, 0, 2, 3};
// Twenty floats of 4 bytes make 80 bytes, or four vertices at the stride of 20.
static_assert(sizeof(kBlitQuadVertices) == kD3D12BlitQuadVertexBytes);
static_assert(sizeof(kBlitQuadIndices) == kD3D12BlitQuadIndexBytes);

// The buffer is returned even if Update could not make its resource; AddressOf turns that case
// into address 0. Usage 0 makes it GPU-resident, so the data arrives by an upload copy.
D3D12GeometryBuffer* MakeBlitBuffer(int32_t kind, const void* data, int32_t bytes) {
  D3D12GeometryBuffer* buffer = NewTagged<D3D12GeometryBuffer>(kMemoryTagD3D12Objects, kind);
  if (buffer == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for the blit quad's %s buffer", KindName(kind));
    return nullptr;
  }
  buffer->Update(0, 1, bytes, data);
  return buffer;
}

D3D12_GPU_VIRTUAL_ADDRESS AddressOf(const D3D12GeometryBuffer* buffer) {
  return buffer != nullptr && buffer->GetResource() != nullptr ? buffer->GetResource()->GetGPUVirtualAddress() : 0;
}

}  // namespace

void EnsureBlitQuad() {
  if (gBlitQuad.created) return;
  // Set before the buffers are made, so a failed attempt is not repeated at every call;
  // DestroyBlitQuad clears it.
  gBlitQuad.created = true;
  gBlitQuad.vertices = MakeBlitBuffer(kDeviceBufferVertex, kBlitQuadVertices, kD3D12BlitQuadVertexBytes);
  gBlitQuad.indices = MakeBlitBuffer(kDeviceBufferIndex, kBlitQuadIndices, kD3D12BlitQuadIndexBytes);
  const D3D12_GPU_VIRTUAL_ADDRESS vertexAddress = AddressOf(gBlitQuad.vertices);
  const D3D12_GPU_VIRTUAL_ADDRESS indexAddress = AddressOf(gBlitQuad.indices);
  // A non-zero address proves that the buffer pointer is not null, which is why the size is read
  // only then.
  gBlitQuad.vertexView = {vertexAddress, vertexAddress != 0 ? static_cast<UINT>(gBlitQuad.vertices->size) : 0u,
                          kD3D12BlitQuadVertexStride};
  // The format has to match the uint16_t elements of kBlitQuadIndices.
  gBlitQuad.indexView = {indexAddress, indexAddress != 0 ? static_cast<UINT>(gBlitQuad.indices->size) : 0u,
                         DXGI_FORMAT_R16_UINT};
}

void GetBlitQuadVertexBufferView(int32_t, D3D12_VERTEX_BUFFER_VIEW* view) {
  EnsureBlitQuad();
  if (view != nullptr) *view = gBlitQuad.vertexView;
}

void GetBlitQuadIndexBufferView(int32_t, D3D12_INDEX_BUFFER_VIEW* view) {
  EnsureBlitQuad();
  if (view != nullptr) *view = gBlitQuad.indexView;
}

D3D12GeometryBuffer* GetBlitQuadBuffer(int32_t kind) {
  return kind == kDeviceBufferIndex ? gBlitQuad.indices : gBlitQuad.vertices;
}

void DestroyBlitQuad() {
  DeleteTagged(gBlitQuad.vertices, kMemoryTagD3D12Objects);
  DeleteTagged(gBlitQuad.indices, kMemoryTagD3D12Objects);
  // Resetting the whole record also drops the views, whose addresses belonged to the deleted
  // buffers, and lets EnsureBlitQuad run again.
  gBlitQuad = BlitQuad{};
}

// ---- Names and states ---------------------------------------------------------------------------

HRESULT SetD3D12ObjectName(ID3D12Object* object, const char* name) {
  if (object == nullptr) return 0;
  if (name == nullptr) name = "";
  constexpr size_t kInlineUnits = 64;
  WCHAR inlineUnits[kInlineUnits];
  const size_t length = strlen(name);
  WCHAR* units = inlineUnits;
  // The terminator counts too: a name of 63 bytes still fits the stack array, one of 64 goes to
  // the heap.
  if (length + 1 > kInlineUnits) {
    units = static_cast<WCHAR*>(ENGINE_ALLOCATE((length + 1) * sizeof(WCHAR), kMemoryTagString));
    if (units == nullptr) return E_OUTOFMEMORY;
  }
  // Each byte as a signed character: bytes from 0x80 become 0xFF80 to 0xFFFF.
  for (size_t i = 0; i < length; ++i) {
    units[i] = static_cast<WCHAR>(static_cast<int16_t>(static_cast<signed char>(name[i])));
  }
  units[length] = 0;
  const HRESULT result = object->SetName(units);
  if (units != inlineUnits) ENGINE_FREE(units, kMemoryTagString);
  return result;
}

void RegisterD3D12ResourceState(ID3D12Resource* resource, uint32_t state) {
  D3D12RenderDevice* device = GetD3D12RenderDevice();
  if (device == nullptr || resource == nullptr) return;
  device->GetWorker().SetResourceState(resource, state);
}
