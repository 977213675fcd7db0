/*
 * Keeps the records of dynamic geometry chunks and turns their locked memory into draws. A
 * handle's stamp selects one of three file-level tables and its id is the index there. A record
 * has to be created through GetChunkRecord first; locking vertices or indices then stores a GPU
 * address in it, and DrawChunkRanges builds buffer views from those addresses for the device's
 * draw operation. Recycle empties the tables between frames, after which the old handles find no
 * record until one is created again.
 */
#include "graphics/d3d12/d3d12_dynamic_vertex_buffer.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "graphics/vertex_channels/vertex_layout_entry.h"

namespace {

constexpr MemoryTag kMemoryTagD3D12ChunkRecords = 52;
constexpr size_t kInitialChunkRecords = 64;

DynamicArray<D3D12ChunkRecord> gTables[3];
Mutex gChunkMutex;

// The persistent bit wins over parity; without it an even stamp picks table 0 and an odd one table
// 1, the same parity rule by which Recycle empties them.
DynamicArray<D3D12ChunkRecord>& TableFor(uint32_t stamp) {
  return (stamp & kPersistentChunkStamp) != 0 ? gTables[2] : gTables[stamp & 1];
}

// Takes the lock only when the device records on several threads.
class OptionalLock {
 public:
  // The decision is made once and kept in mutex_, so the destructor unlocks exactly what was
  // locked. A null mutex also means no locking.
  explicit OptionalLock(Mutex* mutex) : mutex_(mutex != nullptr && IsD3D12DeviceMultithreaded() ? mutex : nullptr) {
    if (mutex_ != nullptr) mutex_->Lock();
  }
  ~OptionalLock() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  Mutex* mutex_;
};

}  // namespace

int32_t GetD3D12ChunkTableSize(int32_t table) {
  return table >= 0 && table < 3 ? static_cast<int32_t>(gTables[table].size) : 0;
}

int32_t AppendDefaultStreamViews(uint32_t, uint32_t, int32_t, D3D12_VERTEX_BUFFER_VIEW*, int32_t count) { return count; }

D3D12DynamicVertexBuffer::D3D12DynamicVertexBuffer() {
  for (DynamicArray<D3D12ChunkRecord>& table : gTables) {
    table.tag = kMemoryTagD3D12ChunkRecords;
    table.ReserveElements(kInitialChunkRecords);
  }
}

D3D12DynamicVertexBuffer::~D3D12DynamicVertexBuffer() {
  for (DynamicArray<D3D12ChunkRecord>& table : gTables) table.FreeStorage();
  scratchIndices.FreeStorage();
}

void D3D12DynamicVertexBuffer::Recycle(int32_t frameIndex) {
  ResetPersistentChunkIds();
  OptionalLock lock(&gChunkMutex);
  // Only the size drops; the storage stays for the next frame, so stale records remain in it until
  // GetChunkRecord overwrites them.
  gTables[frameIndex & 1].size = 0;
  gTables[2].size = 0;
  page = nullptr;
}

ChunkRecord* D3D12DynamicVertexBuffer::GetChunkRecord(const ChunkHandle& handle, bool create) {
  if (handle.id < 0) return nullptr;
  OptionalLock lock(&gChunkMutex);
  DynamicArray<D3D12ChunkRecord>& table = TableFor(handle.stamp);
  const size_t id = static_cast<size_t>(handle.id);
  if (id < table.size) return &table.data[id];
  if (!create) return nullptr;
  // Growth doubles unless the id lies further out: with capacity 64, id 64 reserves 128, but id
  // 200 reserves 201. A capacity of 0 also works, since id + 1 is then the larger.
  if (table.Capacity() < id + 1) {
    const size_t doubled = table.Capacity() * 2;
    if (!table.ReserveElements(doubled > id + 1 ? doubled : id + 1)) {
      ENGINE_ERROR("Direct3D 12: no memory for dynamic geometry record %d", handle.id);
      return nullptr;
    }
  }
  // Ids may arrive out of order, so skipped records are initialised too: with size 3 and id 5,
  // records 3, 4 and 5 are reset. Their zero addresses tell DrawChunkRanges that nothing was
  // locked.
  for (size_t i = table.size; i <= id; ++i) {
    table.data[i] = D3D12ChunkRecord{};
    table.data[i].topology = -1;
  }
  table.size = id + 1;
  return &table.data[id];
}

D3D12UploadAllocation D3D12DynamicVertexBuffer::AllocateUpload(uint32_t size, uint32_t alignment) {
  if (size > kD3D12UploadPageBytes) {
    ENGINE_ERROR("Direct3D 12: %u bytes of dynamic geometry do not fit an upload page", size);
    return {nullptr, nullptr, 0};
  }
  OptionalLock lock(GetD3D12DeviceServices().uploadMutex);
  return AllocateFromUploadPages(&page, size, alignment);
}

void* D3D12DynamicVertexBuffer::Lock(int32_t bytes, const ChunkHandle& handle, bool index) {
  // Never creates the record: an unknown handle yields null before any upload memory is taken.
  auto* record = static_cast<D3D12ChunkRecord*>(GetChunkRecord(handle, false));
  if (record == nullptr || bytes <= 0) return nullptr;
  const D3D12UploadAllocation allocation = AllocateUpload(static_cast<uint32_t>(bytes), kD3D12DynamicGeometryAlignment);
  if (allocation.cpuAddress == nullptr) return nullptr;
  const uint64_t address = allocation.resource->GetGPUVirtualAddress() + allocation.offset;
  D3D12DynamicGeometryStats* stats = GetD3D12DeviceServices().dynamicGeometryStats;
  if (index) {
    // Locking the same chunk again replaces the address and size, so a later draw reads only the
    // newest memory.
    record->indexGpuAddress = address;
    record->indexBytes = static_cast<uint32_t>(bytes);
    if (stats != nullptr) {
      ++stats->indexLocks;
      stats->indexBytes += bytes;
    }
  } else {
    record->vertexGpuAddress = address;
    record->vertexBytes = static_cast<uint32_t>(bytes);
    if (stats != nullptr) {
      ++stats->vertexLocks;
      stats->vertexBytes += bytes;
    }
  }
  return allocation.cpuAddress;
}

void* D3D12DynamicVertexBuffer::AllocateVertices(int32_t bytes, const ChunkHandle& handle) {
  return Lock(bytes, handle, false);
}

void* D3D12DynamicVertexBuffer::AllocateIndices(int32_t bytes, const ChunkHandle& handle) {
  return Lock(bytes, handle, true);
}

// The bytes are written in place in the page: nothing to unmap or copy.
void D3D12DynamicVertexBuffer::FinishChunk(const ChunkHandle&, int32_t, int32_t) {}

void D3D12DynamicVertexBuffer::DrawChunkRanges(const ChunkHandle& handle, const uint32_t* shaderChannels,
                                               uint32_t availableChannels, VertexLayoutEntry* vertexDeclaration,
                                               DrawRange* ranges,
                                               int32_t rangeCount, int32_t stride) {
  const auto* record = static_cast<const D3D12ChunkRecord*>(GetChunkRecord(handle, false));
  // An address of 0 means no vertices were locked since the record was initialised, so there is
  // nothing to draw.
  if (record == nullptr || stride <= 0 || record->vertexGpuAddress == 0) return;
  int64_t highest = 0;
  for (int32_t i = 0; i < rangeCount; ++i) {
    // The chunk starts its own buffer view, so its byte offsets become whole vertices.
    ranges[i].baseVertex /= stride;
    // The caller's array is rewritten in place, so the same ranges must not be passed twice. With
    // stride 32, a base of 6400 and a first of 320 become 200 and 10; with 4 vertices the extent
    // is 214.
    ranges[i].firstVertex /= stride;
    const int64_t end = int64_t{ranges[i].baseVertex} + ranges[i].firstVertex + ranges[i].vertexCount;
    if (end > highest) highest = end;
  }
  D3D12DynamicDraw draw{};
  draw.views[0] = {record->vertexGpuAddress, record->vertexBytes, static_cast<UINT>(stride)};
  const uint32_t shaderMask = shaderChannels != nullptr ? *shaderChannels : availableChannels;
  draw.viewCount = AppendDefaultStreamViews(availableChannels, shaderMask, static_cast<int32_t>(highest), draw.views, 1);
  // An indexed record without locked indices is drawn as non-indexed.
  draw.indexed = record->indexed != 0 && record->indexGpuAddress != 0;
  if (draw.indexed) draw.indexView = {record->indexGpuAddress, record->indexBytes, DXGI_FORMAT_R16_UINT};
  draw.ranges = ranges;
  draw.rangeCount = rangeCount;
  draw.highestVertex = static_cast<int32_t>(highest);
  // The chunk's own layout: text, GUI and particle vertices are laid out unlike the mesh drawn
  // before them, whose layout the draw state still holds.
  const VertexLayoutEntry* declaration =
      vertexDeclaration != nullptr ? vertexDeclaration->GetDeclaration(shaderMask, nullptr) : nullptr;
  draw.layout = static_cast<const D3D12VertexLayout*>(
      declaration != nullptr ? declaration->deviceDeclaration.load(std::memory_order_acquire) : nullptr);
  const D3D12DeviceServices& services = GetD3D12DeviceServices();
  // The draw is a local and its ranges belong to the caller, so both pointers hold only during
  // this call.
  if (services.draw != nullptr) services.draw(services.owner, draw);
}
