/*
 * Carries dynamic geometry from the recording thread to the render worker and draws it there. On
 * the recording side a chunk is acquired, filled in staging memory, released as a fill record and
 * then drawn by a draw record; one set of staging arrays and counts serves one chunk at a time.
 * The replay side acquires a real chunk for each fill and maps the client's handle to it in
 * dynamicChunks_, where the later draw looks it up. Fills must therefore precede their draws in
 * the stream, and each replay must read exactly the bytes its writer wrote.
 */
#include "graphics/device/threaded/threaded_dynamic_vertex_buffer.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/threaded/device_command_ids.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"

ThreadedDynamicVertexBuffer::ThreadedDynamicVertexBuffer(ThreadedRenderDevice* device) : device_(device) {
  vertices_.tag = kMemoryTagThreadTemp;
  indices_.tag = kMemoryTagThreadTemp;
}

ThreadedDynamicVertexBuffer::~ThreadedDynamicVertexBuffer() { FreeStaging(); }

// Assigning an empty array also resets its tag, so the tag is set again for the next reservation.
void ThreadedDynamicVertexBuffer::FreeStaging() {
  vertices_.FreeStorage();
  vertices_ = {};
  vertices_.tag = kMemoryTagThreadTemp;
  indices_.FreeStorage();
  indices_ = {};
  indices_.tag = kMemoryTagThreadTemp;
}

// Null means the recorded path: either the device is recording or there is no back-end buffer to
// work on.
DynamicVertexBuffer* ThreadedDynamicVertexBuffer::DirectBuffer() const {
  if (device_->IsRecording()) return nullptr;
  RenderDevice* backend = device_->GetBackendDevice();
  return backend != nullptr ? backend->GetDynamicVertexBuffer() : nullptr;
}

bool ThreadedDynamicVertexBuffer::AcquireChunk(int32_t stride, int32_t vertexCount, int32_t indexCount,
                                               int32_t topology, ChunkHandle* handle) {
  if (handle == nullptr) return false;
  if (DynamicVertexBuffer* direct = DirectBuffer()) {
    return direct->AcquireChunk(stride, vertexCount, indexCount, topology, handle);
  }
  *handle = MakeChunkHandle();
  // ReleaseChunk and DrawChunk take no stride or topology, so they are kept here. The chunk counts
  // as valid only once every reservation has succeeded.
  stride_ = stride;
  topology_ = topology;
  indicesReserved_ = indexCount != 0;
  chunkValid_ = false;
  // The product is taken in 64 bits so it cannot wrap before the test. With a stride of 32,
  // 67108863 vertices give 2147483616 bytes and pass; one vertex more gives 2147483648 and is
  // refused.
  if (stride < 0 || vertexCount < 0 || indexCount < 0 || int64_t{stride} * vertexCount > INT32_MAX) {
    ENGINE_ERROR("AcquireChunk: %d vertices of %d bytes and %d indices are no chunk", vertexCount, stride,
                 indexCount);
    return false;
  }
  bool ready = true;
  if (vertexCount != 0) {
    ready = vertices_.ReserveElements(static_cast<size_t>(stride) * vertexCount);
    handle->vertexPointer = ready ? vertices_.data : nullptr;
  }
  if (ready && indexCount != 0) {
    ready = indices_.ReserveElements(static_cast<size_t>(indexCount));
    handle->indexPointer = ready ? indices_.data : nullptr;
  }
  chunkValid_ = ready;
  return ready;
}

// The counts are those really written and may be smaller than the ones reserved. They must not be
// larger, because the number of bytes read from staging is computed from them.
void ThreadedDynamicVertexBuffer::ReleaseChunk(ChunkHandle* handle, int32_t vertexCount, int32_t indexCount) {
  if (handle == nullptr) return;
  if (DynamicVertexBuffer* direct = DirectBuffer()) {
    direct->ReleaseChunk(handle, vertexCount, indexCount);
    return;
  }
  // Fills and draws are calls of the worker group: without a worker thread they run as they end.
  ThreadedRenderDevice::OperationScope finish(device_);
  verticesWritten_ = vertexCount;
  indicesWritten_ = indexCount;
  // Clearing the flag makes a second release of the same chunk send nothing.
  const bool valid = chunkValid_;
  chunkValid_ = false;
  // A chunk that wrote no vertices, or reserved indices and wrote none, draws nothing: nothing travels.
  if (valid && vertexCount > 0 && (!indicesReserved_ || indexCount > 0) && device_->BeginRecord(kDeviceCommandDynamicGeometryFill)) {
    ThreadedRingBuffer& ring = device_->GetRing();
    DynamicGeometryFill fill{stride_, vertexCount, indexCount > 0 ? indexCount : 0, topology_, *handle};
    // The pointers lead into staging memory that is freed below, so only the handle's identity
    // travels.
    fill.chunk.vertexPointer = nullptr;
    fill.chunk.indexPointer = nullptr;
    WriteCommandItem(ring, fill);
    ring.WriteChunked(vertices_.data, static_cast<size_t>(stride_) * vertexCount, 4, kCommandChunkSize);
    if (indexCount > 0) ring.WriteChunked(indices_.data, sizeof(uint16_t) * indexCount, 4, kCommandChunkSize);
    device_->EndRecord(true);
  }
  // Runs whether or not a record was written; pointers handed out by AcquireChunk are dead from
  // here on.
  FreeStaging();
}

void ThreadedDynamicVertexBuffer::DrawChunk(const ChunkHandle& handle, const uint32_t* shaderChannels,
                                            uint32_t availableChannels, VertexLayoutEntry* vertexDeclaration,
                                            const ChunkSubRange* subRanges, int32_t subRangeCount) {
  if (DynamicVertexBuffer* direct = DirectBuffer()) {
    direct->DrawChunk(handle, shaderChannels, availableChannels, vertexDeclaration, subRanges, subRangeCount);
    return;
  }
  ThreadedRenderDevice::OperationScope finish(device_);
  device_->ApplyPendingState();
  // Without ranges the draw covers the whole chunk released last, whatever handle is passed, so
  // such a draw must come before another chunk is acquired or released.
  const ChunkSubRange whole{stride_, 0, verticesWritten_, 0, indicesWritten_};
  if (subRanges == nullptr || subRangeCount <= 0) {
    subRanges = &whole;
    subRangeCount = 1;
  }
  if (subRanges[0].vertexCount == 0 || !device_->BeginRecord(kDeviceCommandDynamicGeometryDraw)) return;
  ThreadedRingBuffer& ring = device_->GetRing();
  // The channel mask travels by value, with null sent as 0, but the vertex declaration travels by
  // address and must stay valid until the replay.
  DynamicGeometryDraw draw{handle, shaderChannels != nullptr ? *shaderChannels : 0u, availableChannels,
                           vertexDeclaration, subRangeCount};
  draw.chunk.vertexPointer = nullptr;
  draw.chunk.indexPointer = nullptr;
  WriteCommandItem(ring, draw);
  for (int32_t i = 0; i < subRangeCount; ++i) WriteCommandItem(ring, subRanges[i]);
  device_->EndRecord(true);
}

DynamicVertexBuffer* ThreadedRenderDevice::CreateDynamicVertexBuffer() {
  return NewTagged<ThreadedDynamicVertexBuffer>(kMemoryTagDeviceObject, this);
}

// ---- Replay ---------------------------------------------------------------------------------------

namespace {
// The stamp fills the high half and the id the low half: stamp 3 and id 5 give 0x0000000300000005.
// The cast to 32 bits keeps a negative id from spilling into the stamp.
uint64_t ChunkKey(const ChunkHandle& chunk) {
  return (uint64_t{chunk.stamp} << 32) | static_cast<uint32_t>(chunk.id);
}
}  // namespace

// The bytes go into a real chunk of the back-end's buffer; a back-end that is not ready, or whose
// buffer gives no chunk, drops them (the stream stays in step).
void RenderWorker::ReplayDynamicGeometryFill(ThreadedRingBuffer& ring) {
  const auto fill = ReadCommandItem<DynamicGeometryFill>(ring);
  // These sizes must equal those ReleaseChunk wrote, or the following records would be read from
  // the wrong place.
  const size_t vertexBytes =
      fill.stride > 0 && fill.vertexCount > 0 ? static_cast<size_t>(fill.stride) * fill.vertexCount : 0;
  const size_t indexBytes = fill.indexCount > 0 ? sizeof(uint16_t) * fill.indexCount : 0;
  DynamicVertexBuffer* buffer = backend_->IsDeviceReady() ? backend_->GetDynamicVertexBuffer() : nullptr;
  ChunkHandle chunk = kNoChunk;
  if (buffer != nullptr &&
      buffer->AcquireChunk(fill.stride, fill.vertexCount, fill.indexCount, fill.topology, &chunk)) {
    ring.ReadChunked(chunk.vertexPointer, vertexBytes, 4, kCommandChunkSize);
    if (indexBytes > 0) ring.ReadChunked(chunk.indexPointer, indexBytes, 4, kCommandChunkSize);
    buffer->ReleaseChunk(&chunk, fill.vertexCount, fill.indexCount);
    RememberChunk(fill.chunk, chunk);
  } else {
    ring.ReadChunked(nullptr, vertexBytes, 4, kCommandChunkSize);
    if (indexBytes > 0) ring.ReadChunked(nullptr, indexBytes, 4, kCommandChunkSize);
    // Dropping the entry keeps a later draw from finding an older chunk under the same key.
    dynamicChunks_.erase(ChunkKey(fill.chunk));
  }
}

void RenderWorker::ReplayDynamicGeometryDraw(ThreadedRingBuffer& ring) {
  const auto draw = ReadCommandItem<DynamicGeometryDraw>(ring);
  const int32_t count = draw.rangeCount > 0 ? draw.rangeCount : 0;
  // The ranges were written one by one and are read here as one block, used in place. This happens
  // before the early returns so that a skipped draw still consumes them.
  const auto* ranges = count > 0 ? static_cast<const ChunkSubRange*>(
                                       ring.ReserveRead(static_cast<uint32_t>(sizeof(ChunkSubRange) * count), 4))
                                 : nullptr;
  if (!backend_->IsDeviceReady()) return;
  DynamicVertexBuffer* buffer = backend_->GetDynamicVertexBuffer();
  const auto found = dynamicChunks_.find(ChunkKey(draw.chunk));
  if (buffer == nullptr || found == dynamicChunks_.end()) return;
  buffer->DrawChunk(found->second, &draw.shaderChannels, draw.availableChannels, draw.layout, ranges, count);
}

void RenderWorker::RememberChunk(const ChunkHandle& client, const ChunkHandle& backend) {
  // An id of -1 means the back-end gave no chunk, which a scheduled job can also report; draws for
  // this client handle are then skipped.
  if (backend.id == -1) {
    dynamicChunks_.erase(ChunkKey(client));
    return;
  }
  dynamicChunks_[ChunkKey(client)] = backend;
}

// Chunks of a frame die with its recycle; persistent ones live on.
void RenderWorker::ForgetFrameChunks() {
  for (auto entry = dynamicChunks_.begin(); entry != dynamicChunks_.end();) {
    // The shift brings the stamp back out of the key, and the persistent bit in it decides.
    // Erasing returns the next entry, so the loop goes on with a valid iterator.
    entry = (entry->first >> 32 & kPersistentChunkStamp) != 0 ? std::next(entry) : dynamicChunks_.erase(entry);
  }
}
