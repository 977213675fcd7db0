// The records of resources made on the recording thread (surfaces, vertex and index buffers, skin
// buffers) and of the compute operations, each writer beside the worker's reader that mirrors it.
// The recording side makes the record and hands it out at once; the replay makes the back-end's
// object and stores it in the record, and frees the record after the back-end let its object go.
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/compute_resource_tables.h"
#include "graphics/device/render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/threaded_render_device.h"

namespace {
// Negative sizes become 0 before the cast. Without this, a size of -1 would turn into 4294967295
// bytes. Writers and readers both size their blocks through here, so they agree on how many bytes
// follow.
uint32_t BlockSize(int32_t size) { return size > 0 ? static_cast<uint32_t>(size) : 0; }

// An unchecked downcast, valid only for surfaces that were allocated as ThreadedSurfaceRecord.
// GetRenderSurfaceRecordSize gives the size that such an allocation needs.
ThreadedSurfaceRecord* SurfaceRecordOf(RenderSurface* surface) { return static_cast<ThreadedSurfaceRecord*>(surface); }

// The description the caller wrote into the record, over the base part of the back-end's record.
void CopyDescription(RenderSurface* backend, const RenderSurface* record) {
  // Copies exactly sizeof(RenderSurface) bytes, so whatever a derived back-end record holds after
  // the base part is left alone. The base part is replaced whole, flags included. The null test
  // matters because the surface-resource replay calls this before it checks that the back-end
  // surface exists.
  if (backend != nullptr && record != nullptr) std::memcpy(static_cast<void*>(backend), record, sizeof(RenderSurface));
}

// Writes exactly count items even when values is null, filling in Value{}. With count 3 and a null
// int32_t array, three zeros go into the ring. ReadValues takes out the same number, so a missing
// array does not shift what follows it.
template <typename Value>
void WriteValues(ThreadedRingBuffer& ring, const Value* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i) WriteCommandItem(ring, values != nullptr ? values[i] : Value{});
}
// Reads count values into a scratch array; false (reported) when it cannot hold them.
template <typename Value>
bool ReadValues(ThreadedRingBuffer& ring, int32_t count, DynamicArray<Value>& out) {
  out.tag = kMemoryTagDeviceArray;
  // The whole count is reserved before anything is read, so a lack of memory shows up while all
  // the items are still in the ring. A count of 0 or less reads nothing and returns true with an
  // empty array.
  if (count > 0 && !out.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_ERROR("render worker: no memory for %d command values", count);
    // The values are still read and dropped on failure. Left in the ring, they would be taken for
    // the fields that come after them.
    for (int32_t i = 0; i < count; ++i) ReadCommandItem<Value>(ring);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) out.PushBack(ReadCommandItem<Value>(ring));
  return true;
}
}  // namespace

// ---- Surfaces -------------------------------------------------------------------------------------

int32_t ThreadedRenderDevice::GetRenderSurfaceRecordSize(bool) {
  // The threaded record is larger than the base surface because it also holds the backend pointer.
  // The bool does not change the answer: colour and depth surfaces use the same record.
  return static_cast<int32_t>(sizeof(ThreadedSurfaceRecord));
}

RenderSurface* ThreadedRenderDevice::WriteCreateRenderSurface(bool color) {
  // The qualified call runs the base class's implementation, which supplies the surface itself.
  // The fields set below belong to this layer.
  RenderSurface* surface = RenderDevice::CreateRenderSurface(color);
  if (surface == nullptr) return nullptr;
  ThreadedSurfaceRecord* record = SurfaceRecordOf(surface);
  record->referenceCount = 1;
  // The back-end pointer stays null until the worker replays the creation. The caller already
  // holds the surface by then, so recording code must not count on this pointer being filled.
  record->backend = nullptr;
  if (BeginRecord(kDeviceCommandCreateRenderSurface)) {
    WriteCommandItem(*ring_, surface);
    WriteCommandItem(*ring_, color);
    EndRecord(false);
  }
  return surface;
}
void RenderWorker::ReplayCreateRenderSurface(ThreadedRingBuffer& ring) {
  auto* surface = ReadCommandItem<RenderSurface*>(ring);
  const bool color = ReadCommandItem<bool>(ring);
  // The worker puts its result straight into the shared record. Later commands that name this
  // surface find the back-end's object through BackendSurfaceOf, which is why the creation has to
  // be replayed before them.
  if (surface != nullptr) SurfaceRecordOf(surface)->backend = backend_->CreateRenderSurface(color);
}

// The record stays readable until the worker has replayed every record that names it.
void ThreadedRenderDevice::WriteDestroyRenderSurface(RenderSurface* surface) {
  // After this call the surface belongs to the worker, which frees it during the replay. The
  // recording side must not write another command that names it.
  if (surface == nullptr || !BeginRecord(kDeviceCommandDestroyRenderSurface)) return;
  WriteCommandItem(*ring_, surface);
}
void RenderWorker::ReplayDestroyRenderSurface(ThreadedRingBuffer& ring) {
  auto* surface = ReadCommandItem<RenderSurface*>(ring);
  if (surface == nullptr) return;
  // A surface whose back-end creation gave null has nothing to destroy, but its record is still
  // freed below.
  if (RenderSurface* backend = BackendSurfaceOf(surface)) backend_->DestroyRenderSurface(backend);
  ENGINE_FREE(surface, kMemoryTagDeviceObject);
}

// Only the description moves between records: each keeps its own back-end surface.
void ThreadedRenderDevice::WriteCopyRenderSurface(RenderSurface* destination, const RenderSurface* source) {
  // Copying a surface onto itself stops here. It would change nothing, and memcpy does not allow
  // its source and destination to overlap.
  if (destination == nullptr || source == nullptr || destination == source) return;
  // The recording side's description changes at once, so code that runs after this call sees the
  // copied values without waiting for the worker. The replay then copies the back-end surfaces and
  // leaves the records' descriptions alone.
  std::memcpy(static_cast<void*>(destination), source, sizeof(RenderSurface));
  if (!BeginRecord(kDeviceCommandCopyRenderSurface)) return;
  WriteCommandItem(*ring_, destination);
  WriteCommandItem(*ring_, source);
}
void RenderWorker::ReplayCopyRenderSurface(ThreadedRingBuffer& ring) {
  auto* destination = ReadCommandItem<RenderSurface*>(ring);
  auto* source = ReadCommandItem<const RenderSurface*>(ring);
  RenderSurface* to = BackendSurfaceOf(destination);
  RenderSurface* from = BackendSurfaceOf(source);
  // Both back-end surfaces must exist. If either is missing the copy is skipped without a report,
  // though the description was already copied while recording.
  if (to != nullptr && from != nullptr) backend_->CopyRenderSurface(to, from);
}

// Resource creation is answered at once; a back-end that fails marks both records.
#define ENGINE_THREADED_SURFACE_RESOURCE(name)                                       \
  bool ThreadedRenderDevice::Write##name(RenderSurface* surface, int32_t argument) { \
    if (surface == nullptr) return false;                                            \
    if (BeginRecord(kDeviceCommand##name)) {                                         \
      WriteCommandItem(*ring_, surface);                                             \
      WriteCommandItem(*ring_, argument);                                            \
    }                                                                                \
    return true;                                                                     \
  }                                                                                  \
  void RenderWorker::Replay##name(ThreadedRingBuffer& ring) {                        \
    auto* surface = ReadCommandItem<RenderSurface*>(ring);                           \
    const auto argument = ReadCommandItem<int32_t>(ring);                            \
    if (surface == nullptr) return;                                                  \
    RenderSurface* backend = BackendSurfaceOf(surface);                              \
    CopyDescription(backend, surface);                                               \
    if (backend == nullptr || !backend_->name(backend, argument)) {                  \
      if (backend != nullptr) backend->flags |= kRenderSurfaceCreationFailed;        \
      surface->flags |= kRenderSurfaceCreationFailed;                                \
    }                                                                                \
  }
// Each use makes a writer and its replay. The writer's true only means that the surface was not
// null; the real outcome appears later as kRenderSurfaceCreationFailed. The description is not in
// the ring: the worker takes it from the surface at replay time and copies it before the back-end
// creates the resource. The failure flag is set after that copy, which would otherwise overwrite
// it in the back-end's surface. A missing back-end surface counts as a failure too.
ENGINE_THREADED_SURFACE_RESOURCE(CreateColorSurfaceResource)
ENGINE_THREADED_SURFACE_RESOURCE(CreateDepthSurfaceResource)
#undef ENGINE_THREADED_SURFACE_RESOURCE

void ThreadedRenderDevice::WriteSetRenderSurfaceTextureId(RenderSurface* surface, TextureId previous) {
  if (surface == nullptr || !BeginRecord(kDeviceCommandSetRenderSurfaceTextureId)) return;
  WriteCommandItem(*ring_, surface);
  // The previous id travels as its own item. The replay takes the rest of the description from the
  // surface, which has room for the current values only.
  WriteCommandItem(*ring_, previous);
}
void RenderWorker::ReplaySetRenderSurfaceTextureId(ThreadedRingBuffer& ring) {
  auto* surface = ReadCommandItem<RenderSurface*>(ring);
  const auto previous = ReadCommandItem<TextureId>(ring);
  RenderSurface* backend = BackendSurfaceOf(surface);
  if (backend == nullptr) return;
  // The back-end's surface must hold the caller's current description before the call below, which
  // receives only the surface and the previous id.
  CopyDescription(backend, surface);
  backend_->SetRenderSurfaceTextureId(backend, previous);
}

void ThreadedRenderDevice::WriteGenerateSurfaceMips(RenderSurface** surface) {
  if (surface == nullptr || *surface == nullptr || !BeginRecord(kDeviceCommandGenerateSurfaceMips)) return;
  // The surface pointer is taken out of the caller's variable now, so that variable may change or
  // go away before the replay.
  WriteCommandItem(*ring_, *surface);
}
void RenderWorker::ReplayGenerateSurfaceMips(ThreadedRingBuffer& ring) {
  RenderSurface* backend = BackendSurfaceOf(ReadCommandItem<RenderSurface*>(ring));
  // The back-end gets the address of the local pointer, matching the double pointer of its
  // interface. The backend field in the record is not what it sees.
  if (backend != nullptr) backend_->GenerateSurfaceMips(&backend);
}

// The back-end renews its back buffer; afterwards the device's own back-buffer records name the new
// surfaces.
void ThreadedRenderDevice::WriteRefreshBackBufferSurfaces(int32_t argument) {
  if (!BeginRecord(kDeviceCommandRefreshBackBufferSurfaces)) return;
  WriteCommandItem(*ring_, argument);
  WriteCommandItem(*ring_, backBufferColor);
  WriteCommandItem(*ring_, backBufferDepth);
  EndRecord(true);
  // Blocks until the replay signals commandDone_. When this returns, the two back-buffer records
  // have been updated and later commands can name them.
  WaitForDone();
}
void RenderWorker::ReplayRefreshBackBufferSurfaces(ThreadedRingBuffer& ring) {
  const auto argument = ReadCommandItem<int32_t>(ring);
  auto* color = ReadCommandItem<RenderSurface*>(ring);
  auto* depth = ReadCommandItem<RenderSurface*>(ring);
  backend_->RefreshBackBufferSurfaces(argument);
  // The address of the record's own backend field is passed, so the back-end writes the new
  // surface straight into it. The record pointers that callers hold stay the same across a
  // refresh. This must come after RefreshBackBufferSurfaces, or the records would receive the
  // surfaces from before it.
  if (color != nullptr) backend_->GetBackBufferColorSurface(&SurfaceRecordOf(color)->backend);
  if (depth != nullptr) backend_->GetBackBufferDepthSurface(&SurfaceRecordOf(depth)->backend);
  // Signalled even when both records are null, because the recording thread is waiting in every
  // case.
  Signal(commandDone_);
}

// ---- Vertex and index buffers ---------------------------------------------------------------------

#define ENGINE_THREADED_CREATE_BUFFER(name, bufferKind)                                       \
  DeviceBuffer* ThreadedRenderDevice::Write##name() {                                        \
    auto* buffer = NewTagged<ThreadedDeviceBuffer>(kMemoryTagDeviceObject, bufferKind);       \
    if (buffer == nullptr) return nullptr;                                                    \
    LinkResource(buffer);                                                                     \
    if (BeginRecord(kDeviceCommand##name)) {                                                  \
      WriteCommandItem(*ring_, buffer);                                                       \
      EndRecord(true);                                                                        \
    }                                                                                         \
    return buffer;                                                                            \
  }                                                                                           \
  void RenderWorker::Replay##name(ThreadedRingBuffer& ring) {                                 \
    auto* buffer = static_cast<ThreadedDeviceBuffer*>(ReadCommandItem<DeviceBuffer*>(ring));  \
    if (buffer != nullptr) buffer->backend = backend_->name();                                \
  }
// Each use makes a writer that allocates and links a ThreadedDeviceBuffer, and a replay that
// stores the back-end's buffer in it. The caller gets the buffer before that replay, with no
// back-end object behind it yet. The memory tag must stay the same as the one ReplayDeleteBuffer
// passes to DeleteTagged, and LinkResource is undone by UnlinkResource in WriteDeleteBuffer.
ENGINE_THREADED_CREATE_BUFFER(CreateIndexBuffer, kDeviceBufferIndex)
ENGINE_THREADED_CREATE_BUFFER(CreateVertexBuffer, kDeviceBufferVertex)
#undef ENGINE_THREADED_CREATE_BUFFER

// Usage, hint and size are kept in the record; bit 0 of dataStaysValid lets only the pointer travel.
void ThreadedRenderDevice::WriteUpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t hint, int32_t size,
                                             const void* data, int32_t dataStaysValid) {
  if (buffer == nullptr) return;
  auto* record = static_cast<ThreadedDeviceBuffer*>(buffer);
  // These fields are set on the recording side, ahead of the replay. MapBuffer depends on that: it
  // takes the whole-buffer size from record->size without asking the worker.
  record->usage = usage;
  record->backendWord = hint;
  record->size = size;
  record->contentsLost = false;
  if (!BeginRecord(kDeviceCommandUpdateBuffer)) return;
  // A null pointer with a size is a valid update that carries no bytes. For size 4096 and null
  // data the words are usage, hint, 4096, dataStaysValid and 0; the reader then skips the data
  // block and passes the back-end size 4096 with a null pointer.
  const bool present = data != nullptr && size > 0;
  WriteCommandItem(*ring_, buffer);
  for (int32_t word : {usage, hint, size, dataStaysValid, present ? 1 : 0}) WriteCommandItem(*ring_, word);
  // When bit 0 is set the caller's memory must stay alive and unchanged until the replay.
  // Otherwise the bytes are copied here and the caller may reuse its memory as soon as this
  // returns.
  if (present) data_.Write(*ring_, data, BlockSize(size), (dataStaysValid & 1) != 0);
  EndRecord(true);
}
void RenderWorker::ReplayUpdateBuffer(ThreadedRingBuffer& ring) {
  auto* buffer = ReadCommandItem<DeviceBuffer*>(ring);
  int32_t words[5];
  for (int32_t& word : words) word = ReadCommandItem<int32_t>(ring);
  // words[4] is the writer's present flag, words[2] the size and words[3] dataStaysValid. Size and
  // bit 0 must reach Read just as they reached Write, or the reader would take a different amount
  // from the ring. The data is read before the back-end buffer is tested, so a missing buffer
  // still uses up its block.
  const void* data = words[4] != 0 ? data_.Read(ring, BlockSize(words[2]), (words[3] & 1) != 0) : nullptr;
  DeviceBuffer* backend = BackendBufferOf(buffer);
  if (backend != nullptr) backend_->UpdateBuffer(backend, words[0], words[1], words[2], data, words[3]);
}

// Mapping while recording hands out a staging block; the unmap sends it.
void* ThreadedRenderDevice::MapBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) {
  if (buffer == nullptr) return nullptr;
  auto* record = static_cast<ThreadedDeviceBuffer*>(buffer);
  // Offset 0 with size 0 means the whole buffer, as last sized by WriteUpdateBuffer. Size 0 with
  // any other offset is refused below, and so is this form on a buffer whose size is still 0.
  if (offset == 0 && size == 0) size = record->size;
  if (offset < 0 || size <= 0) {
    ENGINE_ERROR("MapBuffer: offset %d and size %d map nothing of a %d-byte buffer", offset, size, record->size);
    return nullptr;
  }
  // Mapping again without an unmap throws away the earlier block and whatever was written to it.
  // The pointer returned by the earlier call is invalid from here on.
  if (record->staging != nullptr) ENGINE_FREE(record->staging, kMemoryTagDeviceObject);
  // The block covers only the mapped range, so its first byte stands for the byte at offset in the
  // buffer. Nothing here copies the buffer's present contents into it, so the caller has to write
  // every byte it sends.
  record->staging = ENGINE_ALLOCATE_ALIGNED(static_cast<size_t>(size), 32, kMemoryTagDeviceObject);
  record->stagingOffset = offset;
  // A failed allocation leaves the size at 0 and returns null. The unmap then finds no staging
  // block and reports the buffer as not mapped.
  record->stagingSize = record->staging != nullptr ? size : 0;
  return record->staging;
}

void ThreadedRenderDevice::WriteUnmapBuffer(DeviceBuffer* buffer, int32_t bytesWritten) {
  if (buffer == nullptr) return;
  auto* record = static_cast<ThreadedDeviceBuffer*>(buffer);
  if (record->staging == nullptr) {
    ENGINE_ERROR("UnmapBuffer: the buffer is not mapped");
    return;
  }
  // A negative or too large count means the whole mapped range. With 256 bytes mapped, -1 and 300
  // both send 256, while 64 sends the first 64.
  const int32_t count = bytesWritten < 0 || bytesWritten > record->stagingSize ? record->stagingSize : bytesWritten;
  if (BeginRecord(kDeviceCommandUnmapBuffer)) {
    WriteCommandItem(*ring_, buffer);
    WriteCommandItem(*ring_, record->stagingOffset);
    WriteCommandItem(*ring_, count);
    // Written with false, so the bytes themselves are copied. That is what allows the staging
    // block to be freed a few lines below, before the worker has replayed anything.
    data_.Write(*ring_, record->staging, BlockSize(count), false);
    EndRecord(true);
  }
  // Freed whether or not a record could be begun, so the buffer ends up unmapped either way and
  // can be mapped again.
  ENGINE_FREE(record->staging, kMemoryTagDeviceObject);
  record->staging = nullptr;
  record->stagingSize = 0;
}
void RenderWorker::ReplayUnmapBuffer(ThreadedRingBuffer& ring) {
  auto* buffer = ReadCommandItem<DeviceBuffer*>(ring);
  const auto offset = ReadCommandItem<int32_t>(ring);
  const auto count = ReadCommandItem<int32_t>(ring);
  // The block is read before any of the early returns, so a rejected update still leaves the ring
  // at the next command.
  const void* data = data_.Read(ring, BlockSize(count), false);
  DeviceBuffer* backend = BackendBufferOf(buffer);
  if (backend == nullptr || data == nullptr) return;
  // MapBuffer does not compare the range with the buffer's size, so the check is made here against
  // the back-end's buffer. The sum is taken in 64 bits: offset 2147483600 plus count 100 would
  // overflow int32_t and could slip past the comparison.
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > backend->size) {
    ENGINE_ERROR("render worker: a mapped update of %d bytes at %d does not fit the %d-byte buffer", count, offset,
                 backend->size);
    return;
  }
  void* memory = backend_->MapBuffer(backend, offset, count);
  if (memory != nullptr) std::memcpy(memory, data, static_cast<size_t>(count));
  backend_->UnmapBuffer(backend, count);
}

void ThreadedRenderDevice::WriteDeleteBuffer(DeviceBuffer* buffer) {
  if (buffer == nullptr) return;
  auto* record = static_cast<ThreadedDeviceBuffer*>(buffer);
  // Unlinking happens on the recording side, just as linking did. The object itself has to outlive
  // this call, because commands already in the ring may still name it; the worker deletes it.
  UnlinkResource(record);
  // A buffer deleted while mapped loses its staging block here, and the bytes in it are not sent.
  if (record->staging != nullptr) ENGINE_FREE(record->staging, kMemoryTagDeviceObject);
  record->staging = nullptr;
  if (!BeginRecord(kDeviceCommandDeleteBuffer)) return;
  WriteCommandItem(*ring_, buffer);
  EndRecord(true);
}
void RenderWorker::ReplayDeleteBuffer(ThreadedRingBuffer& ring) {
  auto* buffer = static_cast<ThreadedDeviceBuffer*>(ReadCommandItem<DeviceBuffer*>(ring));
  if (buffer == nullptr) return;
  if (buffer->backend != nullptr) backend_->DeleteBuffer(buffer->backend);
  DeleteTagged(buffer, kMemoryTagDeviceObject);
}

// ---- Skin buffers ---------------------------------------------------------------------------------

SkinBuffer* ThreadedRenderDevice::WriteCreateSkinBuffer() {
  auto* record = static_cast<ThreadedSkinRecord*>(ENGINE_ALLOCATE(sizeof(ThreadedSkinRecord), kMemoryTagDeviceObject));
  if (record == nullptr) return nullptr;
  // The record is raw memory and no constructor runs, so the back-end pointer must be cleared by
  // hand.
  record->backend = nullptr;
  if (BeginRecord(kDeviceCommandCreateSkinBuffer)) {
    // The ring and the callers carry the handle, not the record. SkinRecordOf turns it back into
    // the record on the worker.
    WriteCommandItem(*ring_, SkinHandleOf(record));
    EndRecord(true);
  }
  return SkinHandleOf(record);
}
void RenderWorker::ReplayCreateSkinBuffer(ThreadedRingBuffer& ring) {
  SkinBuffer* skin = ReadCommandItem<SkinBuffer*>(ring);
  if (skin != nullptr) SkinRecordOf(skin)->backend = backend_->CreateSkinBuffer();
}

void ThreadedRenderDevice::WriteDeleteSkinBuffer(SkinBuffer* skin) {
  if (skin == nullptr || !BeginRecord(kDeviceCommandDeleteSkinBuffer)) return;
  WriteCommandItem(*ring_, skin);
  EndRecord(true);
}
void RenderWorker::ReplayDeleteSkinBuffer(ThreadedRingBuffer& ring) {
  SkinBuffer* skin = ReadCommandItem<SkinBuffer*>(ring);
  if (skin == nullptr) return;
  if (SkinBuffer* backend = BackendSkinOf(skin)) backend_->DeleteSkinBuffer(backend);
  // The allocation was made for the record, so the free goes through SkinRecordOf and not through
  // the handle. This is the last use of the skin: commands that name it must come earlier in the
  // ring.
  ENGINE_FREE(SkinRecordOf(skin), kMemoryTagDeviceObject);
}

void ThreadedRenderDevice::WriteUpdateSkinBones(SkinBuffer* skin, const Matrix44* matrices, int32_t count) {
  if (skin == nullptr || !BeginRecord(kDeviceCommandUpdateSkinBones)) return;
  // A null array or a count below 1 becomes 0 bones. The count in the ring therefore matches the
  // bytes that follow: null matrices with a count of 60 write 0 bones and 0 bytes.
  const int32_t bones = matrices != nullptr && count > 0 ? count : 0;
  WriteCommandItem(*ring_, skin);
  WriteCommandItem(*ring_, bones);
  data_.Write(*ring_, matrices, static_cast<uint32_t>(bones) * sizeof(Matrix44), false);
  EndRecord(true);
}
void RenderWorker::ReplayUpdateSkinBones(ThreadedRingBuffer& ring) {
  SkinBuffer* skin = ReadCommandItem<SkinBuffer*>(ring);
  const auto count = ReadCommandItem<int32_t>(ring);
  const uint32_t bytes = static_cast<uint32_t>(count > 0 ? count : 0) * sizeof(Matrix44);
  // The bytes are taken from the ring before the back-end skin is checked, so returning early does
  // not leave them for the next command.
  const void* data = data_.Read(ring, bytes, false);
  SkinBuffer* backend = BackendSkinOf(skin);
  if (backend == nullptr) return;
  // The ring keeps words aligned; the matrices are copied to their own alignment.
  DynamicArray<Matrix44> matrices;
  matrices.tag = kMemoryTagDeviceArray;
  if (data != nullptr && count > 0) {
    if (!matrices.ReserveElements(static_cast<size_t>(count))) {
      ENGINE_ERROR("render worker: no memory for %d bone matrices", count);
      return;
    }
    std::memcpy(static_cast<void*>(matrices.data), data, bytes);
    // ReserveElements provides room without changing the size, and the memcpy goes past PushBack,
    // so the size is set by hand. With no data the array stays empty and the back-end is still
    // called, with a count of 0.
    matrices.size = static_cast<size_t>(count);
  }
  backend_->UpdateSkinBones(backend, matrices.data, static_cast<int32_t>(matrices.size));
  matrices.FreeStorage();
}

// ---- Compute --------------------------------------------------------------------------------------

void ThreadedRenderDevice::WriteSetComputeBufferData(int32_t computeBufferId, const void* data, int32_t size) {
  if (!BeginRecord(kDeviceCommandSetComputeBufferData)) return;
  WriteCommandItem(*ring_, computeBufferId);
  WriteCommandItem(*ring_, static_cast<int32_t>(BlockSize(size)));
  // The two flags must be the same in the replay's Read, and so must the size. The clamped size is
  // the one put into the ring, so a negative size arrives as 0.
  data_.Write(*ring_, data, BlockSize(size), false, true);
  EndRecord(true);
}
void RenderWorker::ReplaySetComputeBufferData(ThreadedRingBuffer& ring) {
  const auto id = ReadCommandItem<int32_t>(ring);
  const auto size = ReadCommandItem<int32_t>(ring);
  const void* data = data_.Read(ring, BlockSize(size), false, true);
  // Null data is passed on only for an empty update. With a size above 0 it means that the bytes
  // could not be had, and the update is dropped.
  if (data != nullptr || size == 0) backend_->SetComputeBufferData(id, data, size);
}

// The caller waits for the bytes.
void ThreadedRenderDevice::WriteReadComputeBufferData(int32_t computeBufferId, void* destination, int32_t size) {
  if (!BeginRecord(kDeviceCommandReadComputeBufferData)) return;
  WriteCommandItem(*ring_, computeBufferId);
  // Only the address travels; the worker lets the back-end write straight into the caller's
  // memory. The wait below keeps that memory valid for as long as it is needed. If no record can
  // be begun, the function returns at once and the destination is not touched.
  WriteCommandItem(*ring_, destination);
  WriteCommandItem(*ring_, size);
  EndRecord(true);
  WaitForDone();
}
void RenderWorker::ReplayReadComputeBufferData(ThreadedRingBuffer& ring) {
  const auto id = ReadCommandItem<int32_t>(ring);
  auto* destination = ReadCommandItem<void*>(ring);
  const auto size = ReadCommandItem<int32_t>(ring);
  backend_->ReadComputeBufferData(id, destination, size);
  Signal(commandDone_);
}

// The handle cell is the caller's, or made here when it gives none; the worker fills it.
DeviceHandleCell* ThreadedRenderDevice::WriteCreateComputeProgram(DeviceHandleCell* cell, const void* data,
                                                                  int32_t size) {
  if (cell == nullptr) {
    cell = static_cast<DeviceHandleCell*>(ENGINE_ALLOCATE(sizeof(DeviceHandleCell), kMemoryTagDeviceObject));
    if (cell == nullptr) return nullptr;
  }
  // Cleared before the record is written, so the worker's result cannot be overwritten by this
  // line. The cell is returned without waiting: its handle may still be null, and the cell must
  // stay alive until the replay has filled it.
  cell->handle = nullptr;
  if (!BeginRecord(kDeviceCommandCreateComputeProgram)) return cell;
  WriteCommandItem(*ring_, cell);
  WriteCommandItem(*ring_, static_cast<int32_t>(BlockSize(size)));
  data_.Write(*ring_, data, BlockSize(size), false, true);
  EndRecord(true);
  return cell;
}
void RenderWorker::ReplayCreateComputeProgram(ThreadedRingBuffer& ring) {
  auto* cell = ReadCommandItem<DeviceHandleCell*>(ring);
  const auto size = ReadCommandItem<int32_t>(ring);
  const void* data = data_.Read(ring, BlockSize(size), false, true);
  // Without its bytes a program is not created, and the handle keeps the null that the writer
  // stored.
  if (cell != nullptr && (data != nullptr || size == 0)) backend_->CreateComputeProgram(cell, data, size);
}

// The kernel description and the lists are the caller's; the writer waits until the worker has
// filled them, so they stay valid for the replay.
void ThreadedRenderDevice::WriteResolveComputeKernel(DeviceHandleCell* program, ComputeKernel* kernel,
                                                     DynamicArray<ComputeConstantBuffer, 8>* constantBuffers,
                                                     DynamicArray<ComputeUniformEntry, 4>* uniformEntries,
                                                     uint8_t deviceFlag) {
  if (!BeginRecord(kDeviceCommandResolveComputeKernel)) return;
  WriteCommandItem(*ring_, program);
  WriteCommandItem(*ring_, kernel);
  WriteCommandItem(*ring_, constantBuffers);
  WriteCommandItem(*ring_, uniformEntries);
  WriteCommandItem(*ring_, deviceFlag);
  EndRecord(true);
  WaitForDone();
}
void RenderWorker::ReplayResolveComputeKernel(ThreadedRingBuffer& ring) {
  auto* program = ReadCommandItem<DeviceHandleCell*>(ring);
  auto* kernel = ReadCommandItem<ComputeKernel*>(ring);
  auto* constantBuffers = ReadCommandItem<DynamicArray<ComputeConstantBuffer, 8>*>(ring);
  auto* uniformEntries = ReadCommandItem<DynamicArray<ComputeUniformEntry, 4>*>(ring);
  const auto deviceFlag = ReadCommandItem<uint8_t>(ring);
  backend_->ResolveComputeKernel(program, kernel, constantBuffers, uniformEntries, deviceFlag);
  // The back-end's results are written through the caller's pointers before this signal. Raising
  // it earlier would let the caller read or release them while they are still being filled.
  Signal(commandDone_);
}

void ThreadedRenderDevice::WriteCreateComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                             const int32_t* sizes) {
  if (count < 0 || !BeginRecord(kDeviceCommandCreateComputeConstantBuffers)) return;
  WriteCommandItem(*ring_, count);
  // The two arrays are copied item by item, so they may be temporary. The cells they point to may
  // not: this writer does not wait, and the worker uses the cells later.
  WriteValues(*ring_, cells, count);
  WriteValues(*ring_, sizes, count);
}
void RenderWorker::ReplayCreateComputeConstantBuffers(ThreadedRingBuffer& ring) {
  const auto count = ReadCommandItem<int32_t>(ring);
  DynamicArray<DeviceHandleCell*> cells;
  DynamicArray<int32_t> sizes;
  const bool read = ReadValues(ring, count, cells);
  // The second ReadValues stands first in the condition on purpose. With read in front, a failure
  // on the cells would skip the call and leave the sizes in the ring. The back-end is called only
  // when both lists arrived whole.
  if (ReadValues(ring, count, sizes) && read) backend_->CreateComputeConstantBuffers(count, cells.data, sizes.data);
  cells.FreeStorage();
  sizes.FreeStorage();
}

// The entry's words and the value bytes are copied; the program cell is the caller's.
void ThreadedRenderDevice::WriteSetComputeUniform(DeviceHandleCell* program, const ComputeUniformEntry* entry,
                                                  int32_t size, const void* data) {
  if (entry == nullptr || !BeginRecord(kDeviceCommandSetComputeUniform)) return;
  WriteCommandItem(*ring_, program);
  // The entry is written by value, so the caller's object is not needed after this returns. The
  // replay passes the address of its own local copy.
  WriteCommandItem(*ring_, *entry);
  WriteCommandItem(*ring_, static_cast<int32_t>(BlockSize(size)));
  data_.Write(*ring_, data, BlockSize(size), false, true);
  EndRecord(true);
}
void RenderWorker::ReplaySetComputeUniform(ThreadedRingBuffer& ring) {
  auto* program = ReadCommandItem<DeviceHandleCell*>(ring);
  const auto entry = ReadCommandItem<ComputeUniformEntry>(ring);
  const auto size = ReadCommandItem<int32_t>(ring);
  const void* data = data_.Read(ring, BlockSize(size), false, true);
  // Null data skips the call whatever the size is, unlike the buffer and program replays, which
  // let an empty block through.
  if (data != nullptr) backend_->SetComputeUniform(program, &entry, size, data);
}

// The destructions of compute cells wait for their replay: the cells are the caller's (inside a
// program's run-time records, which a rebuild frees and makes anew right after), and the back-end
// reads and clears them when it destroys what they hold.
void ThreadedRenderDevice::WriteDestroyComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells) {
  if (count < 0 || !BeginRecord(kDeviceCommandDestroyComputeConstantBuffers)) return;
  WriteCommandItem(*ring_, count);
  WriteValues(*ring_, cells, count);
  EndRecord(true);
  WaitForDone();
}
void RenderWorker::ReplayDestroyComputeConstantBuffers(ThreadedRingBuffer& ring) {
  const auto count = ReadCommandItem<int32_t>(ring);
  DynamicArray<DeviceHandleCell*> cells;
  if (ReadValues(ring, count, cells)) backend_->DestroyComputeConstantBuffers(count, cells.data);
  cells.FreeStorage();
  // Outside the condition, because the recording thread waits even when the cell list could not be
  // read. Signalling only on success would leave it blocked.
  Signal(commandDone_);
}

void ThreadedRenderDevice::WriteDestroyComputeProgram(DeviceHandleCell* cell) {
  if (!BeginRecord(kDeviceCommandDestroyComputeProgram)) return;
  WriteCommandItem(*ring_, cell);
  EndRecord(true);
  WaitForDone();
}
void RenderWorker::ReplayDestroyComputeProgram(ThreadedRingBuffer& ring) {
  auto* cell = ReadCommandItem<DeviceHandleCell*>(ring);
  backend_->DestroyComputeProgram(cell);
  Signal(commandDone_);
}

// Per buffer: its cell, size, offset and bind point; then the dirty mask and the constant data,
// streamed in chunks.
void ThreadedRenderDevice::WriteSetComputeConstantBuffers(int32_t count, DeviceHandleCell* const* cells,
                                                          uint32_t dirtyMask, int32_t dataSize, const void* data,
                                                          const int32_t* sizes, const int32_t* offsets,
                                                          const int32_t* bindPoints) {
  if (count < 0 || !BeginRecord(kDeviceCommandSetComputeConstantBuffers)) return;
  WriteCommandItem(*ring_, count);
  WriteCommandItem(*ring_, dirtyMask);
  // Items are interleaved per buffer. For a count of 2 the ring holds the count, the mask, four
  // items for buffer 0, four for buffer 1 and the data size: eleven items before the data block.
  // Null arrays give a null cell, 0, 0 and -1, so each buffer still takes four items.
  for (int32_t i = 0; i < count; ++i) {
    WriteCommandItem(*ring_, cells != nullptr ? cells[i] : nullptr);
    WriteCommandItem(*ring_, sizes != nullptr ? sizes[i] : 0);
    WriteCommandItem(*ring_, offsets != nullptr ? offsets[i] : 0);
    WriteCommandItem(*ring_, bindPoints != nullptr ? bindPoints[i] : -1);
  }
  WriteCommandItem(*ring_, static_cast<int32_t>(BlockSize(dataSize)));
  data_.Write(*ring_, data, BlockSize(dataSize), false, true);
  EndRecord(true);
}
void RenderWorker::ReplaySetComputeConstantBuffers(ThreadedRingBuffer& ring) {
  const auto count = ReadCommandItem<int32_t>(ring);
  const auto dirtyMask = ReadCommandItem<uint32_t>(ring);
  DynamicArray<DeviceHandleCell*> cells;
  DynamicArray<int32_t> sizes, offsets, bindPoints;
  cells.tag = sizes.tag = offsets.tag = bindPoints.tag = kMemoryTagDeviceArray;
  // Room for all four arrays is secured before the loop, so they grow together or not at all. A
  // count of 0 needs no storage and still reaches the back-end.
  bool stored = count <= 0 || (cells.ReserveElements(count) && sizes.ReserveElements(count) &&
                               offsets.ReserveElements(count) && bindPoints.ReserveElements(count));
  if (!stored) ENGINE_ERROR("render worker: no memory for %d compute constant buffers", count);
  for (int32_t i = 0; i < count; ++i) {
    auto* cell = ReadCommandItem<DeviceHandleCell*>(ring);
    const auto size = ReadCommandItem<int32_t>(ring);
    const auto offset = ReadCommandItem<int32_t>(ring);
    const auto bindPoint = ReadCommandItem<int32_t>(ring);
    // The four items have been read by this point. When there is no storage, the loop goes on only
    // to move the ring to the data size and the data block.
    if (!stored) continue;
    cells.PushBack(cell);
    sizes.PushBack(size);
    offsets.PushBack(offset);
    bindPoints.PushBack(bindPoint);
  }
  const auto dataSize = ReadCommandItem<int32_t>(ring);
  const void* data = data_.Read(ring, BlockSize(dataSize), false, true);
  // The data block has been read in both cases; only the back-end call depends on the storage. The
  // arrays are parallel, with index i in each describing the same buffer.
  if (stored) {
    backend_->SetComputeConstantBuffers(count, cells.data, dirtyMask, dataSize, data, sizes.data, offsets.data,
                                        bindPoints.data);
  }
  cells.FreeStorage();
  sizes.FreeStorage();
  offsets.FreeStorage();
  bindPoints.FreeStorage();
}

// The tables are copied whole (each holds at most kComputeResourceTableSize entries).
void ThreadedRenderDevice::WriteSetComputeResources(const ComputeResourceTables* tables) {
  if (tables == nullptr || !BeginRecord(kDeviceCommandSetComputeResources)) return;
  ComputeResourceCopy copy;
  copy.Assign(*tables);
  // The copy goes into the ring by value, so the caller may change or release its tables once this
  // returns.
  WriteCommandItem(*ring_, copy);
}
void RenderWorker::ReplaySetComputeResources(ThreadedRingBuffer& ring) {
  const auto copy = ReadCommandItem<ComputeResourceCopy>(ring);
  // The view is made from the local copy, so the copy has to stay in scope until the back-end call
  // returns.
  const ComputeResourceTables tables = copy.View();
  backend_->SetComputeResources(&tables);
}
