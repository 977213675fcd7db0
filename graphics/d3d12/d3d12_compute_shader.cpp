/*
 * Builds each compute shader from two tagged allocations, the struct and its bytecode copy, and
 * tallies the live ones in an atomic counter.
 */
#include "graphics/d3d12/d3d12_compute_shader.h"

#include <atomic>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/d3d12/d3d12_device_services.h"

namespace {

std::atomic<int32_t> gLiveShaders{0};

}  // namespace

D3D12ComputeShader* CreateD3D12ComputeShader(const void* bytecode, uint32_t length) {
  if (bytecode == nullptr || length == 0) {
    ENGINE_ERROR("Direct3D 12: a compute shader needs bytecode");
    return nullptr;
  }
  auto* copy = static_cast<uint8_t*>(ENGINE_ALLOCATE(length, kMemoryTagD3D12Objects));
  auto* shader = static_cast<D3D12ComputeShader*>(ENGINE_ALLOCATE(sizeof(D3D12ComputeShader), kMemoryTagD3D12Objects));
  // Both allocations are attempted before either is checked, so one may have succeeded and has to
  // be given back.
  if (copy == nullptr || shader == nullptr) {
    ENGINE_ERROR("Direct3D 12: no memory for a compute shader of %u bytes", length);
    if (copy != nullptr) ENGINE_FREE(copy, kMemoryTagD3D12Objects);
    if (shader != nullptr) ENGINE_FREE(shader, kMemoryTagD3D12Objects);
    return nullptr;
  }
  memcpy(copy, bytecode, length);
  // The struct is raw memory with no constructor run, so both fields must be set here.
  shader->bytecode = copy;
  shader->length = length;
  gLiveShaders.fetch_add(1, std::memory_order_relaxed);
  return shader;
}

void FreeD3D12ComputeShader(D3D12ComputeShader* shader) {
  if (shader == nullptr) return;
  // The bytecode goes first, since its pointer is read from the struct.
  if (shader->bytecode != nullptr) ENGINE_FREE(shader->bytecode, kMemoryTagD3D12Objects);
  ENGINE_FREE(shader, kMemoryTagD3D12Objects);
  gLiveShaders.fetch_sub(1, std::memory_order_relaxed);
}

int32_t CountLiveD3D12ComputeShaders() { return gLiveShaders.load(std::memory_order_relaxed); }
