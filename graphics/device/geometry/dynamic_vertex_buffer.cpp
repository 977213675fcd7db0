/*
 * Hands out pieces of vertex and index memory as chunks and turns them into draw ranges. A
 * handle's id is a slot in one of three process-wide record arrays, and its stamp picks the array;
 * the record carries the counts, buffers and byte offsets from acquire through release to draw.
 * AcquireChunkAs and ReleaseChunkAs hold the shared algorithm, while DeviceDynamicVertexBuffer
 * supplies the records, the memory and the draw call. The write offset moves only when a chunk is
 * finished, so a buffer's chunk must be released before the next one is acquired. Quads on a
 * device that cannot draw them become indexed triangles at release.
 */
#include "graphics/device/geometry/dynamic_vertex_buffer.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"

namespace {
constexpr MemoryTag kMemoryTagChunkRecords = 52;
constexpr size_t kInitialRecordCapacity = 64;
constexpr int32_t kInitialBufferCapacity = 8;
constexpr size_t kStackRangeBytes = 2000;
constexpr int kMaxDrawStreams = 8;

std::atomic<uint32_t> gFrame{0};
// Shared by the buffers that make per-frame handles, so an id is unique within the frame whichever
// buffer asked for it, and the records of one buffer can have gaps where another took the id.
std::atomic<int32_t> gFrameChunkIds{0};
int32_t gPersistentChunkIds = 0;
// Even frame stamps, odd frame stamps, persistent handles.
DynamicArray<ChunkRecord> gRecords[3];
// While this is null, DrawChunkRanges draws with the chunk's own vertex stream alone.
DefaultStreamCompletion gDefaultStreamCompletion = nullptr;

// Stamp 7 selects gRecords[1] and stamp 8 gRecords[0]. The persistent bit is tested first, because
// 0x80000000 is even and would otherwise land among the even frames.
DynamicArray<ChunkRecord>& RecordsFor(uint32_t stamp) {
  if ((stamp & kPersistentChunkStamp) != 0) return gRecords[2];
  return gRecords[stamp & 1];
}

// The record of a handle, or null when it has none.
inline ChunkRecord* FindRecord(const ChunkHandle& handle) {
  if (handle.id < 0) return nullptr;
  DynamicArray<ChunkRecord>& records = RecordsFor(handle.stamp);
  // The bound is size, not capacity: Recycle sets size to 0, which cuts old handles off from their
  // records without freeing the storage.
  return static_cast<size_t>(handle.id) < records.size ? &records.data[handle.id] : nullptr;
}

// Everything but the topology is zero. The null buffer pointers matter: FinishChunk unmaps only
// buffers that are set, so a chunk that fails before its first allocation unmaps nothing.
ChunkRecord FreshRecord() {
  ChunkRecord record{};
  record.topology = -1;
  return record;
}

void ReserveGlobalRecords() {
  for (DynamicArray<ChunkRecord>& records : gRecords) {
    records.tag = kMemoryTagChunkRecords;
    records.ReserveElements(kInitialRecordCapacity);
  }
}

void FreeGlobalRecords() {
  for (DynamicArray<ChunkRecord>& records : gRecords) {
    // Once size is 0, FindRecord returns null for every handle, so nothing reads the freed storage
    // through an old id.
    records.FreeStorage();
    records.size = 0;
    records.capacity = 0;
  }
}

// The sum is made in 64 bits so that it cannot overflow. RoundUp(100, 24) is 123 / 24 * 24 = 120;
// a result beyond INT32_MAX is clamped and is then not necessarily a multiple.
int32_t RoundUp(int32_t value, int32_t multiple) {
  if (multiple <= 0) return value;
  const int64_t rounded = (int64_t{value} + multiple - 1) / multiple * multiple;
  return rounded > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}
}  // namespace

// 1000 gives 1024 and 0 gives 1. The loop stops at 0x80000000 because one more shift would make
// result 0 and the loop would not end.
uint32_t RoundUpToPowerOfTwo(uint32_t value) {
  uint32_t result = 1;
  while (result < value && result != 0x80000000u) result <<= 1;
  return result < value ? value : result;
}

// Handles stamped with the earlier frame number stop passing IsChunkValid from here on, unless
// they or the buffer asked are persistent. Relaxed order makes each counter atomic by itself but
// does not order the two against each other for other threads.
void AdvanceDynamicGeometryFrame() {
  gFrame.fetch_add(1, std::memory_order_relaxed);
  gFrameChunkIds.store(0, std::memory_order_relaxed);
}
uint32_t GetDynamicGeometryFrame() { return gFrame.load(std::memory_order_relaxed); }
void ResetPersistentChunkIds() { gPersistentChunkIds = 0; }
void SetDefaultStreamCompletion(DefaultStreamCompletion completion) { gDefaultStreamCompletion = completion; }

int32_t WriteQuadTriangleIndices(uint16_t* destination, const uint16_t* source, int32_t count) {
  static constexpr int kCorners[6] = {0, 1, 2, 0, 2, 3};
  // Integer division drops an incomplete last quad: a count of 10 gives 2 quads and 12 indices.
  const int32_t quads = count / 4;
  for (int32_t q = 0; q < quads; ++q) {
    for (int i = 0; i < 6; ++i) {
      // Without a source, quad 1 becomes 4, 5, 6, 4, 6, 7; with one, these numbers are positions
      // in the source instead.
      const int32_t corner = q * 4 + kCorners[i];
      destination[q * 6 + i] = source != nullptr ? source[corner] : static_cast<uint16_t>(corner);
    }
  }
  return quads * 6;
}

// ---- DynamicVertexBuffer ------------------------------------------------------------------------

DynamicVertexBuffer::DynamicVertexBuffer() : persistent(!IsMainThread()) { scratchIndices.tag = kMemoryTagThreadTemp; }

DynamicVertexBuffer::~DynamicVertexBuffer() { scratchIndices.FreeStorage(); }

bool DynamicVertexBuffer::DeviceDrawsQuads() { return GetGraphicsCapabilities()->drawsQuads != 0; }

bool DynamicVertexBuffer::IsChunkValid(const ChunkHandle& handle) const {
  if (handle.id == -1) return false;
  // A persistent buffer accepts any id but -1, so a handle whose record has been recycled is
  // caught later, when GetChunkRecord returns null.
  if (persistent || (handle.stamp & kPersistentChunkStamp) != 0) return true;
  // The stamp holds only 31 bits of the frame number, so the current frame is masked the same way
  // before the comparison.
  return handle.stamp == (GetDynamicGeometryFrame() & ~kPersistentChunkStamp);
}

namespace {
// Written field by field into the caller's handle: acquisition runs for every chunk.
inline void FillNewHandle(bool persistent, ChunkHandle* handle) {
  handle->vertexPointer = nullptr;
  handle->indexPointer = nullptr;
  if (persistent) {
    handle->id = gPersistentChunkIds++;
    handle->stamp = kPersistentChunkStamp;
  } else {
    // The atomic increment gives threads that make handles at the same time different ids, and so
    // different record slots.
    handle->id = gFrameChunkIds.fetch_add(1, std::memory_order_relaxed);
    handle->stamp = GetDynamicGeometryFrame() & ~kPersistentChunkStamp;
  }
}
}  // namespace

// The handle has no record yet; AcquireChunk creates it, and until then a release or draw finds
// none and reports an error.
ChunkHandle DynamicVertexBuffer::MakeChunkHandle() {
  ChunkHandle handle;
  FillNewHandle(persistent, &handle);
  return handle;
}

// The acquisition and release algorithms, for the base (through its virtual operations) and for
// each final implementation (with its operations called directly: they run for every chunk).
template <typename Self>
bool DynamicVertexBuffer::AcquireChunkAs(Self& self, int32_t stride, int32_t vertexCount, int32_t indexCount,
                                         int32_t topology, ChunkHandle* handle) {
  auto& scratchIndices = self.scratchIndices;
  if (handle == nullptr) return false;
  // A handle that is still valid keeps its id, so acquiring again reuses its record. kNoChunk or a
  // handle from an earlier frame gets a new id and stamp.
  if (!self.IsChunkValid(*handle)) FillNewHandle(self.persistent, handle);
  handle->vertexPointer = nullptr;
  handle->indexPointer = nullptr;
  ChunkRecord* record = self.GetChunkRecord(*handle, true);
  // These limits let the byte sizes below be computed in 32 bits: stride 32 with 67108864 vertices
  // is 2^31 bytes and is refused, one vertex fewer passes.
  if (record == nullptr || stride < 0 || vertexCount < 0 || indexCount < 0 ||
      int64_t{stride} * vertexCount > INT32_MAX || int64_t{indexCount} * 2 > INT32_MAX) {
    if (record != nullptr) self.FinishChunk(*handle, 0, 0);
    self.openChunk = false;
    return false;
  }
  record->topology = topology;
  // Zero indices means a non-indexed chunk, which DrawChunk draws from its vertices in order.
  record->indexed = indexCount != 0 ? 1 : 0;
  record->stride = stride;
  record->vertexCount = vertexCount;
  record->indexCount = indexCount;
  const int32_t vertexBytes = stride * vertexCount;
  int32_t indexBytes = indexCount * 2;
  bool success = true;
  if (topology == kTopologyQuads && !DeviceDrawsQuads()) {
    // The caller's quad indices wait in the scratch array until the release turns them into triangles.
    if (scratchIndices.ReserveElements(static_cast<size_t>(indexCount))) scratchIndices.size = indexCount;
    handle->indexPointer = scratchIndices.data;
    // With no index bytes the device allocation below is skipped. ExpandQuadIndices allocates at
    // release, when the number of indices really written is known.
    indexBytes = 0;
    success = indexCount == 0 || (scratchIndices.data != nullptr && scratchIndices.size == size_t(indexCount));
  }
  // A chunk of zero bytes succeeds with a null vertex pointer, so only a null for a non-empty
  // request counts as failure.
  if (success && vertexBytes != 0) {
    handle->vertexPointer = self.AllocateVertices(vertexBytes, *handle);
    success = handle->vertexPointer != nullptr;
  }
  if (success && indexBytes != 0) {
    handle->indexPointer = self.AllocateIndices(indexBytes, *handle);
    success = handle->indexPointer != nullptr;
  }
  if (!success) {
    // If the vertices were mapped and the indices then failed, this unmaps the vertex buffer and
    // leaves the write offsets where they are. The pointers are cleared afterwards so that the
    // caller does not write through them.
    self.FinishChunk(*handle, 0, 0);
    handle->vertexPointer = nullptr;
    handle->indexPointer = nullptr;
  }
  self.openChunk = success;
  return success;
}

template <typename Self>
void DynamicVertexBuffer::ReleaseChunkAs(Self& self, ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) {
  ChunkRecord* record =
      handle != nullptr && self.IsChunkValid(*handle) ? self.GetChunkRecord(*handle, false) : nullptr;
  if (record == nullptr) {
    ENGINE_ERROR("ReleaseChunk: the chunk handle is not valid in this frame");
    return;
  }
  // The counts may be smaller than those acquired but not larger: 120 vertices released into a
  // chunk of 100 are reported and cut to 100, which keeps the write offset and the draw within
  // what was mapped.
  if (vertexCount < 0 || vertexCount > record->vertexCount || indexCount < 0 || indexCount > record->indexCount) {
    ENGINE_ERROR("ReleaseChunk: %d vertices and %d indices written into a chunk of %d and %d", vertexCount,
                 indexCount, record->vertexCount, record->indexCount);
    vertexCount = vertexCount < 0 ? 0 : (vertexCount > record->vertexCount ? record->vertexCount : vertexCount);
    indexCount = indexCount < 0 ? 0 : (indexCount > record->indexCount ? record->indexCount : indexCount);
  }
  // The written counts must be stored before the quad expansion, which reads them from the record
  // to learn how many quads there are.
  record->vertexCount = vertexCount;
  record->indexCount = indexCount;
  if (record->topology == kTopologyQuads && !DeviceDrawsQuads()) {
    self.ExpandQuadIndices(handle);
    // The scratch indices have been consumed by now, so their temporary storage is given back with
    // each quad chunk instead of being kept for the next.
    self.scratchIndices.FreeStorage();
    self.scratchIndices.size = 0;
    self.scratchIndices.capacity = 0;
    // A record pointer holds only until its array grows, so it is looked up again after the calls
    // in between. The expansion has also changed indexCount, which FinishChunk needs: 8 quad
    // indices are now 12 triangle indices.
    record = self.GetChunkRecord(*handle, false);
  }
  self.FinishChunk(*handle, record->vertexCount, record->indexCount);
}

bool DynamicVertexBuffer::AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                       ChunkHandle* handle) {
  return AcquireChunkAs(*this, stride, vertexCount, indexCount, topology, handle);
}

void DynamicVertexBuffer::ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) {
  ReleaseChunkAs(*this, handle, vertexCount, indexCount);
}

void DynamicVertexBuffer::ExpandQuadIndices(ChunkHandle* handle) {
  ChunkRecord* record = GetChunkRecord(*handle, false);
  const bool indexed = record->indexed != 0;
  // Indexed quads are counted by their indices, others by their vertices, whose numbers then serve
  // as the indices.
  const int32_t n = indexed ? record->indexCount : record->vertexCount;
  if (n == 0) return;
  // One to three leave no complete quad, so nothing is allocated; the record still becomes indexed
  // with 0 indices, which DrawChunk skips.
  if (n > 3) {
    // Each quad takes 6 indices of 2 bytes. For n = 10 that is 24 bytes here and an indexCount of
    // 12 below.
    handle->indexPointer = AllocateIndices((n / 4) * 12, *handle);
    record = GetChunkRecord(*handle, false);
    if (handle->indexPointer == nullptr) {
      record->vertexCount = 0;  // nothing can be drawn without its indices
      record->indexCount = 0;
      return;
    }
    WriteQuadTriangleIndices(static_cast<uint16_t*>(handle->indexPointer), indexed ? scratchIndices.data : nullptr, n);
  }
  record->topology = kTopologyTriangles;
  record->indexCount = (n / 4) * 6;
  // A chunk acquired without indices has them now, and DrawChunk goes by this flag when it fills
  // the ranges.
  record->indexed = 1;
}

void DynamicVertexBuffer::DrawChunk(const ChunkHandle& handle, const uint32_t* shaderChannels,
                                    uint32_t availableChannels, VertexLayoutEntry* vertexDeclaration,
                                    const ChunkSubRange* subRanges, int32_t subRangeCount) {
  const ChunkRecord* record = IsChunkValid(handle) ? GetChunkRecord(handle, false) : nullptr;
  if (record == nullptr) {
    ENGINE_ERROR("DrawChunk: the chunk handle is not valid in this frame");
    return;
  }
  if ((record->indexed != 0 && record->indexCount == 0) || record->vertexCount == 0) return;
  // Offsets in a sub-range are relative to the chunk, so the whole chunk starts at 0;
  // DrawChunkRanges adds the chunk's place in its buffer.
  const ChunkSubRange whole = {record->stride, 0, record->vertexCount, 0, record->indexCount};
  if (subRanges == nullptr || subRangeCount <= 0) {
    subRanges = &whole;
    subRangeCount = 1;
  }
  DrawRange stackRanges[kStackRangeBytes / sizeof(DrawRange)];
  DrawRange* ranges = stackRanges;
  const size_t bytes = sizeof(DrawRange) * static_cast<size_t>(subRangeCount);
  // Fewer than 1997 bytes of ranges stay in the stack array; larger sets go to the heap and are
  // freed after the draw. If that allocation fails, nothing is drawn.
  if (bytes + 3 >= kStackRangeBytes) {
    ranges = static_cast<DrawRange*>(ENGINE_ALLOCATE(bytes, kMemoryTagThreadTemp));
    if (ranges == nullptr) return;
  }
  for (int32_t i = 0; i < subRangeCount; ++i) {
    const ChunkSubRange& sub = subRanges[i];
    DrawRange& range = ranges[i];
    range = {record->topology, 0, 0, 0, 0, sub.vertexCount, 0, 0};
    if (record->indexed != 0) {
      range.firstIndexByte = sub.firstIndexByte;
      range.indexCount = sub.indexCount;
      // A byte offset is parked in a vertex field here, and likewise in firstVertex below.
      // DrawChunkRanges must convert it to whole vertices before the device sees the range.
      range.baseVertex = sub.firstVertexByte;
    } else {
      range.firstVertex = sub.firstVertexByte;
    }
  }
  // One stride serves the entire call, so sub-ranges drawn together must share the stride of the
  // first.
  DrawChunkRanges(handle, shaderChannels, availableChannels, vertexDeclaration, ranges, subRangeCount,
                  subRanges[0].stride);
  if (ranges != stackRanges) ENGINE_FREE(ranges, kMemoryTagThreadTemp);
}

// ---- DeviceDynamicVertexBuffer ------------------------------------------------------------------

DeviceDynamicVertexBuffer::DeviceDynamicVertexBuffer(RenderDevice* owner, int32_t bufferKind,
                                                     int32_t minimumVertices, int32_t minimumIndices)
    : device(owner), kind(bufferKind), minimumVertexBytes(minimumVertices), minimumIndexBytes(minimumIndices) {
  vertexBuffers.tag = kMemoryTagDeviceArray;
  indexBuffers.tag = kMemoryTagDeviceArray;
  vertexBuffers.ReserveElements(kInitialBufferCapacity);
  indexBuffers.ReserveElements(kInitialBufferCapacity);
  ReserveGlobalRecords();
}

// The buffers are deleted through the device, so the device must outlive this object.
DeviceDynamicVertexBuffer::~DeviceDynamicVertexBuffer() {
  for (DeviceBuffer* buffer : vertexBuffers) device->DeleteBuffer(buffer);
  for (DeviceBuffer* buffer : indexBuffers) device->DeleteBuffer(buffer);
  FreeGlobalRecords();
  vertexBuffers.FreeStorage();
  indexBuffers.FreeStorage();
}

bool DeviceDynamicVertexBuffer::AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount, int32_t topology,
                                             ChunkHandle* handle) {
  return AcquireChunkAs(*this, stride, vertexCount, indexCount, topology, handle);
}

void DeviceDynamicVertexBuffer::ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) {
  ReleaseChunkAs(*this, handle, vertexCount, indexCount);
}

ChunkRecord* DeviceDynamicVertexBuffer::GetChunkRecord(const ChunkHandle& handle, bool create) {
  if (ChunkRecord* record = FindRecord(handle)) return record;
  if (!create || handle.id < 0) return nullptr;
  DynamicArray<ChunkRecord>& records = RecordsFor(handle.stamp);
  const size_t id = static_cast<size_t>(handle.id);
  // At least doubling keeps growth rare, while id + 1 covers an id far past the end. Growing can
  // move the records, so pointers obtained earlier must not be kept across this call.
  if (records.Capacity() < id + 1) {
    records.tag = kMemoryTagChunkRecords;
    const size_t doubled = records.Capacity() * 2;
    if (!records.ReserveElements(doubled > id + 1 ? doubled : id + 1)) return nullptr;
  }
  // Ids can skip slots, so those between the old end and this one are filled too: with size 3 and
  // id 5, slots 3, 4 and 5 become fresh records.
  for (size_t i = records.size; i <= id; ++i) records.data[i] = FreshRecord();
  records.size = id + 1;
  return &records.data[id];
}

// Clears the records whose frame parity matches frameIndex, plus the persistent ones, and leaves
// the other parity readable. Device buffers are kept and written again from offset 0, so chunks
// recorded before must no longer be needed from them.
void DeviceDynamicVertexBuffer::Recycle(int32_t frameIndex) {
  ResetPersistentChunkIds();
  gRecords[frameIndex & 1].size = 0;
  gRecords[2].size = 0;
  // -1 means this side has not allocated yet, and it stays so for Allocate to start at the first
  // buffer.
  if (vertexPosition != -1) vertexPosition = 0;
  if (indexPosition != -1) indexPosition = 0;
  vertexWriteOffset = 0;
  indexWriteOffset = 0;
}

// Both defined ahead of their callers so that they are expanded there: they run for every chunk.
inline bool DeviceDynamicVertexBuffer::EnsureBufferSize(const Side& side, int32_t request) {
  DeviceBuffer* buffer = side.buffers->data[*side.position];
  int32_t newSize = 0;
  // The one-buffer-per-chunk kinds resize on any difference, even to shrink, while the ring only
  // grows. A request of 5000 bytes gives 5000 here and 8192 in the ring.
  if (kind == kDynamicBufferExact || kind == kDynamicBufferPerChunk) {
    if (buffer->size != request) newSize = request;
  } else if (buffer->size < request) {
    newSize = static_cast<int32_t>(RoundUpToPowerOfTwo(static_cast<uint32_t>(request)));
  }
  if (newSize != 0) device->UpdateBuffer(buffer, kind, 1, newSize, nullptr, 0);
  // The size is read back after the update, so a buffer that did not reach the request makes the
  // allocation fail.
  return buffer->size >= request;
}

inline void* DeviceDynamicVertexBuffer::Allocate(const Side& side, int32_t bytes, const ChunkHandle& handle) {
  ChunkRecord* record = FindRecord(handle);
  if (record == nullptr || bytes <= 0) return nullptr;
  DynamicArray<DeviceBuffer*>& buffers = *side.buffers;
  int32_t& position = *side.position;
  int32_t& offset = *side.writeOffset;
  if (kind == kDynamicBufferRing) {
    if (position == -1) {
      position = 0;
    } else {
      // Both sides round by the vertex stride, as the ranges' first-vertex rounding expects.
      if (record->stride != 0) offset = RoundUp(offset, record->stride);
      const int32_t size = static_cast<size_t>(position) < buffers.size ? buffers.data[position]->size : 0;
      // A chunk that would exactly fill the buffer also moves on: offset 96 plus 32 bytes does not
      // stay in a buffer of 128. Moving on, rather than enlarging the current buffer, leaves the
      // chunks already written there alone.
      if (int64_t{offset} + bytes >= size) {
        ++position;
        offset = 0;
      }
    }
  } else {
    // The other kinds give each allocation a buffer of its own, starting at offset 0.
    ++position;
    offset = 0;
  }
  if (static_cast<size_t>(position) >= buffers.size) {
    DeviceBuffer* buffer = side.index ? device->CreateIndexBuffer() : device->CreateVertexBuffer();
    if (buffer == nullptr) {
      // Stepping back leaves position as it was before the advance, so a later call tries the same
      // slot again.
      --position;
      return nullptr;
    }
    if (buffers.Capacity() < buffers.size + 1) {
      const size_t doubled = buffers.Capacity() * 2;
      if (!buffers.ReserveElements(doubled > 0 ? doubled : 1)) {
        // The new buffer is not in the array yet, so the destructor would not find it; it has to
        // be deleted here.
        device->DeleteBuffer(buffer);
        --position;
        return nullptr;
      }
    }
    buffers.data[buffers.size++] = buffer;
  }
  // The side's minimum is in bytes and applies to the buffer, not the chunk: with a minimum of
  // 32768, a 100-byte chunk asks for a 32768-byte buffer but maps only 100 bytes.
  const int32_t request = bytes > side.minimumBytes ? bytes : side.minimumBytes;
  if (!EnsureBufferSize(side, request)) return nullptr;
  DeviceBuffer* buffer = buffers.data[position];
  if (side.index) {
    // The record remembers the buffer because position may have moved on by the time the chunk is
    // drawn; FinishChunk also unmaps through it.
    record->indexBuffer = buffer;
  } else {
    record->vertexBuffer = buffer;
  }
  return device->MapBuffer(buffer, offset, bytes);
}

void* DeviceDynamicVertexBuffer::AllocateVertices(int32_t bytes, const ChunkHandle& handle) {
  return Allocate({&vertexBuffers, &vertexWriteOffset, &vertexPosition, minimumVertexBytes, false}, bytes, handle);
}

void* DeviceDynamicVertexBuffer::AllocateIndices(int32_t bytes, const ChunkHandle& handle) {
  return Allocate({&indexBuffers, &indexWriteOffset, &indexPosition, minimumIndexBytes, true}, bytes, handle);
}



void DeviceDynamicVertexBuffer::FinishChunk(const ChunkHandle& handle, int32_t vertexCount, int32_t indexCount) {
  ChunkRecord* record = FindRecord(handle);
  if (record == nullptr) {
    ENGINE_ERROR("FinishChunk: chunk %d has no record", handle.id);
    return;
  }
  // Allocate left the chunk's start in the write offset, so it is recorded before being advanced.
  // Only what was written is consumed: 100 vertices of stride 24 acquired but 40 released move it
  // by 960 bytes, not 2400.
  record->vertexByteOffset = vertexWriteOffset;
  vertexWriteOffset += record->stride * vertexCount;
  record->indexByteOffset = indexWriteOffset;
  indexWriteOffset += 2 * indexCount;
  if (record->vertexBuffer != nullptr) device->UnmapBuffer(record->vertexBuffer, record->stride * vertexCount);
  if (record->indexBuffer != nullptr) device->UnmapBuffer(record->indexBuffer, 2 * indexCount);
}

void DeviceDynamicVertexBuffer::DrawChunkRanges(const ChunkHandle& handle, const uint32_t* shaderChannels,
                                                uint32_t availableChannels, VertexLayoutEntry* vertexDeclaration,
                                                DrawRange* ranges, int32_t rangeCount, int32_t stride) {
  const ChunkRecord* record = GetChunkRecord(handle, false);
  if (record == nullptr || stride <= 0) return;
  const uint32_t offset = static_cast<uint32_t>(record->vertexByteOffset);
  const uint32_t unsignedStride = static_cast<uint32_t>(stride);
  // The chunk's first vertex in its buffer plus the range's byte offset, in whole vertices.
  auto vertexAt = [&](int32_t byteOffset) {
    // Rounds up to a whole vertex. With the chunk at byte 960, stride 24 and a range starting 48
    // bytes in, (960 + 24 + 48 - 1) / 24 = 42, which is byte 1008.
    return static_cast<int32_t>((offset + unsignedStride + static_cast<uint32_t>(byteOffset) - 1) / unsignedStride);
  };
  int64_t highest = 0;
  for (int32_t i = 0; i < rangeCount; ++i) {
    DrawRange& range = ranges[i];
    if (record->indexBuffer != nullptr) {
      // Index positions stay in bytes, unlike vertex positions, which become vertex numbers.
      range.firstIndexByte += record->indexByteOffset;
      range.baseVertex = vertexAt(range.baseVertex);
    } else {
      range.firstVertex = vertexAt(range.firstVertex);
    }
    // DrawChunk fills only one of baseVertex and firstVertex and leaves the other 0, so the sum
    // works for both cases. A range at vertex 42 with 40 vertices ends at 82; the largest end is
    // the vertex count given to the stream completion.
    const int64_t end = int64_t{range.baseVertex} + range.firstVertex + range.vertexCount;
    if (end > highest) highest = end;
  }
  // Without a shader mask, the shader is taken to read exactly the channels the chunk has.
  const uint32_t shaderMask = shaderChannels != nullptr ? *shaderChannels : availableChannels;
  // Stream 0 is the chunk itself; the completion may append more, up to kMaxDrawStreams in total.
  VertexStream streams[kMaxDrawStreams] = {{record->vertexBuffer, stride}};
  int32_t streamCount = 1;
  if (gDefaultStreamCompletion != nullptr) {
    streamCount = gDefaultStreamCompletion(device, streams, streamCount, kMaxDrawStreams,
                                           static_cast<int32_t>(highest), shaderMask, availableChannels);
  }
  device->DrawBuffers(record->indexBuffer, streams, streamCount, ranges, rangeCount, vertexDeclaration, shaderMask);
}

DynamicVertexBuffer* NewDeviceDynamicVertexBuffer(RenderDevice* device, int32_t kind, int32_t minimumVertexBytes,
                                                  int32_t minimumIndexBytes) {
  return NewTagged<DeviceDynamicVertexBuffer>(kMemoryTagDeviceObject, device, kind, minimumVertexBytes,
                                              minimumIndexBytes);
}

// The tag must match the one NewDeviceDynamicVertexBuffer allocates with.
void DeleteDynamicVertexBuffer(DynamicVertexBuffer* buffer) { DeleteTagged(buffer, kMemoryTagDeviceObject); }
