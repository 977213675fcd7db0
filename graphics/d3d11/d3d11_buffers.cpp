/*
 * Keeps one native buffer per object and chooses between refilling and recreating it. Update takes
 * the refill path only for dynamic storage whose size and usage are unchanged; otherwise it
 * releases the old buffer and creates a new one. Map and Unmap give callers direct write access to
 * existing storage. The recorded usage and size describe the live buffer, and ReleaseStorage
 * resets them together with the pointer, so a failed update leaves a plainly empty object that a
 * later Update can fill.
 */
#include "graphics/d3d11/d3d11_buffers.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/text/string_utilities.h"
#include "graphics/d3d11/d3d11_loading.h"

// Usages 1 and 2 are rewritten by the CPU through maps; the others get default storage without CPU
// access, and new contents reach them through recreation.
D3D11BufferUsage GetD3D11BufferUsage(int32_t usage) {
  if (usage == 1 || usage == 2) return D3D11BufferUsage{D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE};
  return D3D11BufferUsage{D3D11_USAGE_DEFAULT, 0};
}

// Usage 2 is filled piece by piece: offset 0 discards the old contents and starts afresh, while a
// later offset such as 256 promises not to touch bytes the GPU may still read.
D3D11_MAP GetD3D11BufferMapType(int32_t usage, int32_t offset) {
  if (usage == 1) return D3D11_MAP_WRITE_DISCARD;
  if (usage == 2) return offset > 0 ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD;
  return D3D11_MAP_WRITE;
}

D3D11Buffer::~D3D11Buffer() { ReleaseAndClear(buffer_); }

void D3D11Buffer::ReleaseStorage() {
  ReleaseAndClear(buffer_);
  usage = kBufferUsageNoStorage;
  size = 0;
}

void D3D11Buffer::Update(int32_t newUsage, int32_t hint, int32_t newSize, const void* data,
                         FrameStatistics* statistics) {
  backendWord = hint;
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (buffer_ != nullptr && newSize == size && newUsage == usage && (usage == 1 || usage == 2)) {
    // Matching storage with no data is left as it is, contents included.
    if (data == nullptr) return;
    // At offset 0 usages 1 and 2 both map with discard, so the old contents are lost and the copy
    // below has to cover the full size.
    const D3D11_MAP type = kind == kDeviceBufferIndex ? D3D11_MAP_WRITE_DISCARD : GetD3D11BufferMapType(usage, 0);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT result = context != nullptr ? context->Map(buffer_, 0, type, 0, &mapped) : E_FAIL;
    if (!Succeeded(result) || mapped.pData == nullptr) {
      LogFormatted("Mapping the Direct3D 11 buffer %p of %d bytes failed (0x%08x)\n", static_cast<void*>(buffer_), size,
                   static_cast<uint32_t>(result));
      // Dropping the storage makes the next Update take the creation path instead of mapping the
      // same buffer again.
      ReleaseStorage();
      return;
    }
    memcpy(mapped.pData, data, static_cast<size_t>(newSize));
    context->Unmap(buffer_, 0);
  } else {
    // The old buffer goes before the checks, so a size of 0 or a missing device leaves the object
    // without storage.
    ReleaseStorage();
    ID3D11Device* device = GetD3D11Device();
    if (device == nullptr || newSize <= 0) return;
    const D3D11BufferUsage translated = GetD3D11BufferUsage(newUsage);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<uint32_t>(newSize);
    desc.Usage = translated.usage;
    desc.CPUAccessFlags = translated.cpuAccess;
    desc.BindFlags = kind == kDeviceBufferIndex ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER;
    // Stream output is written by the GPU, which fits the default storage that usage 3 receives.
    if (kind == kDeviceBufferVertex && newUsage == 3) desc.BindFlags |= D3D11_BIND_STREAM_OUTPUT;
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    const HRESULT result = device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer_);
    if (!Succeeded(result) || buffer_ == nullptr) {
      LogFormatted("Creating a Direct3D 11 buffer of %d bytes failed (0x%08x)\n", newSize,
                   static_cast<uint32_t>(result));
      buffer_ = nullptr;
      return;
    }
    // Recorded only after success, because the refill test above compares against these values.
    usage = newUsage;
    size = newSize;
    if (kind == kDeviceBufferVertex) {
      SetDebugObjectName(buffer_, FormatString("Vertex buffer %d bytes", newSize).CStr());
    }
  }
  if (data != nullptr && statistics != nullptr) statistics->uploadedBytes += static_cast<uint32_t>(newSize);
}

void* D3D11Buffer::Map(int32_t offset, int32_t bytes, FrameStatistics* statistics) {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (buffer_ == nullptr || context == nullptr) {
    LogFormatted("Mapping a Direct3D 11 buffer without storage\n");
    return nullptr;
  }
  // The sum is taken in 64 bits: offset 2147483647 plus 1 byte would overflow 32 bits and could
  // slip past the size test.
  if (offset < 0 || bytes < 0 || static_cast<int64_t>(offset) + bytes > size) {
    LogFormatted("Mapping %d bytes at %d of a Direct3D 11 buffer of %d bytes\n", bytes, offset, size);
    return nullptr;
  }
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT result = context->Map(buffer_, 0, GetD3D11BufferMapType(usage, offset), 0, &mapped);
  if (!Succeeded(result) || mapped.pData == nullptr) {
    LogFormatted("Mapping the Direct3D 11 buffer %p of %d bytes failed (0x%08x)\n", static_cast<void*>(buffer_), size,
                 static_cast<uint32_t>(result));
    return nullptr;
  }
  if (statistics != nullptr) statistics->uploadedBytes += static_cast<uint32_t>(bytes);
  // Direct3D maps the whole buffer, so the offset is added here. Each successful Map needs an
  // Unmap before the GPU uses the buffer.
  return static_cast<uint8_t*>(mapped.pData) + offset;
}

void D3D11Buffer::Unmap() {
  ID3D11DeviceContext* context = GetD3D11ImmediateContext();
  if (buffer_ != nullptr && context != nullptr) context->Unmap(buffer_, 0);
}
