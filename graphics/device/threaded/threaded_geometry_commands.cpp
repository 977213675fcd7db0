// The records of geometry jobs and dynamic batches. Descriptions travel by value; what they point at
// (job data, vertex data, source indices) is the caller's and stays valid until the frame ends, as
// it must for a device that runs the jobs itself.
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/render_device.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_device_records.h"
#include "graphics/device/threaded/threaded_render_device.h"

void ThreadedRenderDevice::WriteScheduleGeometryJobs(GeometryJobCallback callback, const GeometryJobDesc* jobs,
                                                     int32_t count) {
  if (count <= 0 || jobs == nullptr || !BeginRecord(kDeviceCommandScheduleGeometryJobs)) return;
  WriteCommandItem(*ring_, callback);
  WriteCommandItem(*ring_, count);
  for (int32_t i = 0; i < count; ++i) WriteCommandItem(*ring_, jobs[i]);
  EndRecord(true);
}
void RenderWorker::ReplayScheduleGeometryJobs(ThreadedRingBuffer& ring) {
  auto callback = ReadCommandItem<GeometryJobCallback>(ring);
  const auto count = ReadCommandItem<int32_t>(ring);
  DynamicArray<GeometryJobDesc> jobs;
  jobs.tag = kMemoryTagDeviceArray;
  const bool stored = count > 0 && jobs.ReserveElements(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    GeometryJobDesc job = ReadCommandItem<GeometryJobDesc>(ring);
    // The jobs write into the back-end's buffers behind the caller's records, under its handles.
    job.handle = BackendGeometryJob(job.handle);
    job.vertexBuffer = BackendBufferOf(job.vertexBuffer);
    job.indexBuffer = BackendBufferOf(job.indexBuffer);
    if (stored) jobs.PushBack(job);
  }
  if (stored) {
    backend_->ScheduleGeometryJobs(callback, jobs.data, count);
  } else if (count > 0) {
    ENGINE_ERROR("render worker: no memory for %d geometry jobs", count);
  }
  jobs.FreeStorage();
}

// The chunk handle is made here, on the recording thread; the worker's chunk is found by it later.
void ThreadedRenderDevice::WriteScheduleDynamicGeometryJob(GeometryJobCallback jobFunction,
                                                           GeometryJobCallback combineFunction,
                                                           GeometrySubmission* submission, int32_t count,
                                                           int32_t topology, ChunkHandle* chunk) {
  if (chunk == nullptr || !BeginRecord(kDeviceCommandScheduleDynamicGeometryJob)) return;
  if (DynamicVertexBuffer* buffer = GetDynamicVertexBuffer()) *chunk = buffer->MakeChunkHandle();
  WriteCommandItem(*ring_, jobFunction);
  WriteCommandItem(*ring_, combineFunction);
  WriteCommandItem(*ring_, submission);
  WriteCommandItem(*ring_, count);
  WriteCommandItem(*ring_, topology);
  ChunkHandle sent = *chunk;
  sent.vertexPointer = nullptr;
  sent.indexPointer = nullptr;
  WriteCommandItem(*ring_, sent);
  EndRecord(true);
}
void RenderWorker::ReplayScheduleDynamicGeometryJob(ThreadedRingBuffer& ring) {
  auto jobFunction = ReadCommandItem<GeometryJobCallback>(ring);
  auto combineFunction = ReadCommandItem<GeometryJobCallback>(ring);
  auto* submission = ReadCommandItem<GeometrySubmission*>(ring);
  const auto count = ReadCommandItem<int32_t>(ring);
  const auto topology = ReadCommandItem<int32_t>(ring);
  const auto client = ReadCommandItem<ChunkHandle>(ring);
  ChunkHandle chunk = kNoChunk;
  // The caller's submission, whose address the callbacks own, under the back-end's own handle: the
  // caller's record keeps the handle it ends the job by.
  if (submission != nullptr) backend_->ScheduleNextDynamicJobUnder(BackendGeometryJob(submission->handle));
  backend_->ScheduleDynamicGeometryJob(jobFunction, combineFunction, submission, count, topology, &chunk);
  RememberChunk(client, chunk);
}

uint32_t RenderWorker::BackendGeometryJob(uint32_t client) {
  const auto found = geometryJobs_.find(client);
  if (found != geometryJobs_.end()) return found->second;
  const uint32_t handle = backend_->CreateGeometryJobHandle();
  if (handle != 0) geometryJobs_.emplace(client, handle);
  return handle;
}

void RenderWorker::EndBackendGeometryJob(uint32_t client) {
  const auto found = geometryJobs_.find(client);
  if (found == geometryJobs_.end()) return;
  backend_->EndGeometryJob(found->second);
  geometryJobs_.erase(found);
}

// The recording side gives its handle back at once (a new one is a new version); the worker ends
// the back-end's job when it reaches the record.
void ThreadedRenderDevice::WriteEndGeometryJob(uint32_t handle) {
  if (geometryJobs.shared != nullptr) {
    geometryJobs.shared->Free(handle);
  } else {
    RenderDevice::EndGeometryJob(handle);
  }
  if (!BeginRecord(kDeviceCommandEndGeometryJob)) return;
  WriteCommandItem(*ring_, handle);
  EndRecord(false);
}
void RenderWorker::ReplayEndGeometryJob(ThreadedRingBuffer& ring) {
  EndBackendGeometryJob(ReadCommandItem<uint32_t>(ring));
}

// Jobs that were never ended one by one end here; their client handles go back to the pool.
void ThreadedRenderDevice::WriteEndAllGeometryJobs() {
  if (geometryJobs.shared == nullptr) RenderDevice::EndAllGeometryJobs();
  if (!BeginRecord(kDeviceCommandEndAllGeometryJobs)) return;
  EndRecord(true);
}
void RenderWorker::ReplayEndAllGeometryJobs(ThreadedRingBuffer&) {
  backend_->EndAllGeometryJobs();
  for (const auto& entry : geometryJobs_) clientJobHandles_.Free(entry.first);
  geometryJobs_.clear();
}

// The batch opens on the worker; the recording side answers that it opened.
bool ThreadedRenderDevice::WriteBeginDynamicBatch(const uint32_t* channelMask, uint32_t vertexChannels,
                                                  int32_t stride, VertexLayoutEntry* declaration,
                                                  int32_t vertexCapacity, int32_t indexCapacity, int32_t topology) {
  if (!BeginRecord(kDeviceCommandBeginDynamicBatch)) return false;
  WriteCommandItem(*ring_, channelMask != nullptr ? *channelMask : 0u);
  WriteCommandItem(*ring_, vertexChannels);
  WriteCommandItem(*ring_, stride);
  WriteCommandItem(*ring_, declaration);
  WriteCommandItem(*ring_, vertexCapacity);
  WriteCommandItem(*ring_, indexCapacity);
  WriteCommandItem(*ring_, topology);
  return true;
}
void RenderWorker::ReplayBeginDynamicBatch(ThreadedRingBuffer& ring) {
  const auto channelMask = ReadCommandItem<uint32_t>(ring);
  const auto vertexChannels = ReadCommandItem<uint32_t>(ring);
  const auto stride = ReadCommandItem<int32_t>(ring);
  auto* declaration = ReadCommandItem<VertexLayoutEntry*>(ring);
  const auto vertexCapacity = ReadCommandItem<int32_t>(ring);
  const auto indexCapacity = ReadCommandItem<int32_t>(ring);
  const auto topology = ReadCommandItem<int32_t>(ring);
  backend_->BeginDynamicBatch(&channelMask, vertexChannels, stride, declaration, vertexCapacity, indexCapacity,
                              topology);
}

// The matrix travels by value, the vertex data and the source indices by address.
void ThreadedRenderDevice::WriteAddToDynamicBatch(const Matrix44* matrix, const VertexData* vertexData,
                                                  int32_t firstVertex, int32_t vertexCount, const uint16_t* indices,
                                                  int32_t indexCount, uint32_t flags) {
  if (matrix == nullptr || !BeginRecord(kDeviceCommandAddToDynamicBatch)) return;
  WriteCommandItem(*ring_, *matrix);
  WriteCommandItem(*ring_, vertexData);
  WriteCommandItem(*ring_, firstVertex);
  WriteCommandItem(*ring_, vertexCount);
  WriteCommandItem(*ring_, indices);
  WriteCommandItem(*ring_, indexCount);
  WriteCommandItem(*ring_, flags);
  EndRecord(true);
}
void RenderWorker::ReplayAddToDynamicBatch(ThreadedRingBuffer& ring) {
  const auto matrix = ReadCommandItem<Matrix44>(ring);
  auto* vertexData = ReadCommandItem<const VertexData*>(ring);
  const auto firstVertex = ReadCommandItem<int32_t>(ring);
  const auto vertexCount = ReadCommandItem<int32_t>(ring);
  auto* indices = ReadCommandItem<const uint16_t*>(ring);
  const auto indexCount = ReadCommandItem<int32_t>(ring);
  const auto flags = ReadCommandItem<uint32_t>(ring);
  backend_->AddToDynamicBatch(&matrix, vertexData, firstVertex, vertexCount, indices, indexCount, flags);
}
