// The base device's geometry jobs.
#include "foundation/jobs/job_scheduling.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/geometry_jobs.h"
#include "graphics/device/render_device.h"

namespace {
// What a dynamic job's parallel function and completion read.
struct DynamicJobContext {
  // Spelled out: not every compiler of the fuzz builds makes aggregates from parentheses.
  DynamicJobContext(GeometryJobCallback job, GeometryJobCallback combine, GeometrySubmission* parts)
      : jobFunction(job), combineFunction(combine), submission(parts) {}
  // The job function gets one part per call, the combine function the whole submission; the
  // combine function may be null.
  GeometryJobCallback jobFunction;
  GeometryJobCallback combineFunction;
  GeometrySubmission* submission;
};

// Runs once for each part, possibly at the same time as others, so a job function may write only
// to the ranges of its own part.
void RunDynamicPart(void* data, uint32_t index) {
  auto* context = static_cast<DynamicJobContext*>(data);
  context->jobFunction(&context->submission->parts[index]);
}

void CombineDynamicParts(void* data) {
  auto* context = static_cast<DynamicJobContext*>(data);
  if (context->combineFunction != nullptr) context->combineFunction(context->submission);
}

// Rounds up to a multiple of the alignment, which need not be a power of two: 60 aligned to 16
// gives 64, and 60 aligned to 12 stays 60. An alignment of zero leaves the value alone, which
// covers parts without vertices and stride.
int32_t AlignUp(int64_t value, int32_t alignment) {
  if (alignment <= 0) return static_cast<int32_t>(value);
  return static_cast<int32_t>((value + alignment - 1) / alignment * alignment);
}

// The entry of a handle's index, the table grown (doubling, new entries zero) to hold it; null
// (reported) for a handle the device did not hand out, whose job could never be ended.
GeometryJobEntry* EntryFor(GeometryJobTable& table, uint32_t handle) {
  if (!table.handlesReady || !table.handles.IsValid(handle)) {
    ENGINE_ERROR("Geometry job handle 0x%08x is not a live handle of this device", handle);
    return nullptr;
  }
  const size_t index = handle & kVersionedIndexMask;
  DynamicArray<GeometryJobEntry>& entries = table.entries;
  if (index >= entries.size) {
    entries.tag = kMemoryTagDeviceObject;
    // The capacity doubles until the index fits: from 1, index 5 leads to 8. The size becomes only
    // index + 1, and the entries up to there are cleared because an empty entry is what marks a
    // handle as having no job.
    size_t capacity = entries.Capacity() > 0 ? entries.Capacity() : 1;
    while (capacity <= index) capacity *= 2;
    if (!entries.ReserveElements(capacity)) return nullptr;
    for (size_t i = entries.size; i <= index; ++i) entries.data[i] = GeometryJobEntry{};
    entries.size = index + 1;
  }
  return &entries.data[index];
}
}  // namespace

// The least common multiple, found by Euclid's algorithm: for 24 and 32 the loop ends with a
// divisor of 8, giving 24 / 8 * 32 = 96. A stride of zero or less is ignored in favour of the
// other, so a running result can start from 0.
int32_t LeastCommonStride(int32_t a, int32_t b) {
  if (a <= 0) return b;
  if (b <= 0) return a;
  int32_t x = a, y = b;
  while (y != 0) {
    const int32_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(int64_t{a} / x * b);
}

// The pool is constructed on first use, under the lock, so two threads cannot both construct it.
// Returns 0 when that fails, and the next call tries again.
uint32_t SharedGeometryJobHandles::Allocate() {
  MutexLock hold(lock);
  if (!ready) ready = pool.Construct(kMemoryTagDeviceObject);
  return ready ? pool.Allocate() : 0;
}

void SharedGeometryJobHandles::Free(uint32_t handle) {
  MutexLock hold(lock);
  // A handle that is no longer valid is ignored, as is any call before the first Allocate or after
  // Destroy.
  if (ready && pool.IsValid(handle)) pool.FreeIndex(handle);
}

void SharedGeometryJobHandles::Destroy() {
  MutexLock hold(lock);
  if (ready) pool.Destroy();
  ready = false;
}

uint32_t RenderDevice::CreateGeometryJobHandle() {
  GeometryJobTable& table = geometryJobs;
  // With a shared pool attached the handle comes from there, and the table's own pool is left
  // unconstructed.
  if (table.shared != nullptr) return table.shared->Allocate();
  if (!table.handlesReady) table.handlesReady = table.handles.Construct(kMemoryTagDeviceObject);
  return table.handlesReady ? table.handles.Allocate() : 0;
}

// Maps the buffers of each job on the calling thread and leaves only the filling to the jobs. A
// job that cannot be set up is reported and skipped, while the others still run. EndGeometryJob
// must follow for each handle to wait and unmap.
void RenderDevice::ScheduleGeometryJobs(GeometryJobCallback callback, const GeometryJobDesc* jobs, int32_t count) {
  if (count <= 0) return;
  if (callback == nullptr || jobs == nullptr) {
    ENGINE_ERROR("ScheduleGeometryJobs: %d jobs without a job function or descriptions", count);
    return;
  }
  JobBatchDispatcher batch(0, -1);
  for (int32_t i = 0; i < count; ++i) {
    const GeometryJobDesc& job = jobs[i];
    GeometryJobEntry* entry = EntryFor(geometryJobs, job.handle);
    if (entry == nullptr || job.output == nullptr) {
      ENGINE_ERROR("ScheduleGeometryJobs: job %d has no entry or no output record", i);
      continue;
    }
    // The output is cleared first because the job is scheduled even if mapping fails; its callback
    // then finds a null pointer and a size of 0.
    job.output->vertexPointer = nullptr;
    job.output->vertexSize = 0;
    job.output->indexPointer = nullptr;
    job.output->indexSize = 0;
    if (job.vertexBuffer != nullptr) {
      if (void* pointer = MapBuffer(job.vertexBuffer, job.vertexOffset, job.vertexSize)) {
        // The buffer is recorded only once it is mapped, so EndGeometryJob never unmaps one that
        // was not.
        entry->vertexBuffer = job.vertexBuffer;
        entry->vertexArgument = job.vertexSize;
        job.output->vertexPointer = pointer;
        job.output->vertexSize = job.vertexSize;
      }
    }
    if (job.indexBuffer != nullptr) {
      if (void* pointer = MapBuffer(job.indexBuffer, job.indexOffset, job.indexSize)) {
        entry->indexBuffer = job.indexBuffer;
        entry->indexArgument = job.indexSize;
        job.output->indexPointer = pointer;
        job.output->indexSize = job.indexSize;
      }
    }
    batch.AddJob(&entry->job, callback, job.output, JobHandle{});
  }
  batch.Kick();
}

void RenderDevice::ScheduleDynamicGeometryJob(GeometryJobCallback jobFunction, GeometryJobCallback combineFunction,
                                              GeometrySubmission* submission, int32_t count, int32_t topology,
                                              ChunkHandle* chunk) {
  const uint32_t handle =
      nextDynamicJobHandle != 0 ? nextDynamicJobHandle : submission != nullptr ? submission->handle : 0;
  // The preset handle takes precedence over the submission's and serves one call only; it is used
  // up even if the checks below turn the call away.
  nextDynamicJobHandle = 0;
  if (submission == nullptr || chunk == nullptr || jobFunction == nullptr || count <= 0 ||
      submission->parts == nullptr) {
    ENGINE_ERROR("ScheduleDynamicGeometryJob: %d parts without a submission, a chunk or a job function", count);
    return;
  }
  GeometryPart* parts = submission->parts;
  int32_t stride = 0;
  int64_t vertexBytes = 0;
  int64_t indexCount = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (parts[i].stride < 0 || parts[i].vertexCount < 0 || parts[i].indexCount < 0) {
      ENGINE_ERROR("ScheduleDynamicGeometryJob: part %d has a negative stride or count", i);
      return;
    }
    // The chunk is reserved in units of a stride that all parts' strides divide. Five vertices of
    // stride 12 take 60 bytes, two of stride 16 then start at 64 and end at 96; the common stride
    // is 48, so the chunk needs 96 / 48 = 2 units.
    stride = LeastCommonStride(stride, parts[i].stride);
    vertexBytes = AlignUp(vertexBytes, parts[i].stride) + int64_t{parts[i].stride} * parts[i].vertexCount;
    indexCount += parts[i].indexCount;
  }
  if (vertexBytes > INT32_MAX || indexCount > INT32_MAX) {
    ENGINE_ERROR("ScheduleDynamicGeometryJob: %lld vertex bytes and %lld indices are more than a chunk holds",
                 static_cast<long long>(vertexBytes), static_cast<long long>(indexCount));
    return;
  }
  const int32_t vertexCount = stride > 0 ? static_cast<int32_t>((vertexBytes + stride - 1) / stride) : 0;
  GeometryJobEntry* entry = EntryFor(geometryJobs, handle);
  if (entry == nullptr) return;
  // A handle carries one job at a time; EndGeometryJob must clear the entry before the handle's
  // next use.
  if (entry->job.group != nullptr || entry->context != nullptr) {
    ENGINE_ERROR("Geometry job handle 0x%08x already has a job", handle);
    return;
  }
  DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
  if ((vertexCount != 0 || indexCount != 0) && buffer != nullptr) {
    buffer->AcquireChunk(stride, vertexCount, static_cast<int32_t>(indexCount), topology, chunk);
    geometryJobs.chunk = *chunk;
    if (chunk->vertexPointer != nullptr || chunk->indexPointer != nullptr) {
      entry->reservedVertices = vertexCount;
      entry->reservedIndices = static_cast<int32_t>(indexCount);
    }
  }
  // Each part gets its own range of the chunk, its vertices aligned to its own stride.
  int64_t byte = 0;
  int64_t index = 0;
  for (int32_t i = 0; i < count; ++i) {
    GeometryPart& part = parts[i];
    // This walk must follow the same steps as the sizing loop above, or the parts would run past
    // the reserved chunk.
    byte = AlignUp(byte, part.stride);
    part.vertexPointer = part.vertexCount > 0 && chunk->vertexPointer != nullptr
                             ? static_cast<uint8_t*>(chunk->vertexPointer) + byte
                             : nullptr;
    part.indexPointer = part.indexCount > 0 && chunk->indexPointer != nullptr
                            ? static_cast<uint16_t*>(chunk->indexPointer) + index
                            : nullptr;
    byte += int64_t{part.stride} * part.vertexCount;
    index += part.indexCount;
  }
  auto* context = NewTagged<DynamicJobContext>(kMemoryTagDeviceObject, jobFunction, combineFunction, submission);
  if (context == nullptr) return;
  // The entry now owns the context. It must outlive the parts and the combine step, so
  // EndGeometryJob deletes it only after waiting for the job.
  entry->context = context;
  ScheduleParallelJobAfter(&entry->job, &RunDynamicPart, context, count, JobHandle{}, &CombineDynamicParts, 0);
}

// Waits for the handle's job, then returns what was taken for it: mapped buffers or the reserved
// chunk, and the context. A stale handle is ignored, so ending a job twice is harmless.
void RenderDevice::EndGeometryJob(uint32_t handle) {
  GeometryJobTable& table = geometryJobs;
  if (!table.handlesReady || !table.handles.IsValid(handle)) return;
  table.handles.FreeIndex(handle);
  const size_t index = handle & kVersionedIndexMask;
  if (index >= table.entries.size) return;
  GeometryJobEntry& entry = table.entries.data[index];
  // A job never outlives its entry.
  if (entry.job.group != nullptr) WaitForJob(&entry.job);
  // An entry with buffers came from ScheduleGeometryJobs, one with reserved counts from
  // ScheduleDynamicGeometryJob. The job has finished by now, so nothing writes to the memory being
  // given up.
  if (entry.vertexBuffer != nullptr || entry.indexBuffer != nullptr) {
    if (entry.vertexBuffer != nullptr) UnmapBuffer(entry.vertexBuffer, entry.vertexArgument);
    if (entry.indexBuffer != nullptr) UnmapBuffer(entry.indexBuffer, entry.indexArgument);
  } else if (entry.reservedVertices != 0 || entry.reservedIndices != 0) {
    DynamicVertexBuffer* buffer = GetDynamicVertexBuffer();
    if (buffer != nullptr && buffer->IsChunkValid(table.chunk)) {
      buffer->ReleaseChunk(&table.chunk, entry.reservedVertices, entry.reservedIndices);
      table.chunk = kNoChunk;
    }
  }
  DeleteTagged(static_cast<DynamicJobContext*>(entry.context), kMemoryTagDeviceObject);
  // The index can be handed out again under a new handle, which must find an empty entry.
  entry = GeometryJobEntry{};
}

void RenderDevice::EndAllGeometryJobs() {
  GeometryJobTable& table = geometryJobs;
  if (!table.handlesReady) return;
  // Slot 0 is passed over, and the walk stops at the end of the entries, since a handle beyond
  // them never received a job.
  for (size_t i = 1; i < table.entries.size && i < table.handles.slots.size; ++i) {
    const uint32_t handle = table.handles.slots.data[i];
    if (table.handles.IsValid(handle)) EndGeometryJob(handle);
  }
}

// The job's handle is kept in parallelJobs so that WaitForParallelJobs can find it. The array
// doubles as it fills: 1, 2, 4 and so on.
void RenderDevice::AddParallelJob(JobFunction function, void* data, JobHandle dependency,
                                  JobBatchDispatcher& dispatcher) {
  if (parallelJobs.Capacity() < parallelJobs.size + 1) {
    parallelJobs.tag = kMemoryTagDeviceArray;
    const size_t doubled = parallelJobs.Capacity() * 2;
    if (!parallelJobs.ReserveElements(doubled > 0 ? doubled : 1)) return;
  }
  JobHandle* handle = &parallelJobs.data[parallelJobs.size++];
  *handle = JobHandle{};
  dispatcher.AddJob(handle, function, data, dependency);
}

void RenderDevice::WaitForParallelJobs() {
  for (JobHandle& handle : parallelJobs) {
    // A handle without a group has no job to wait for.
    if (handle.group != nullptr) WaitForJob(&handle);
  }
  // The storage goes only after the loop, as the handles waited on live in it. The list then
  // starts again from empty.
  parallelJobs.FreeStorage();
  parallelJobs = {};
}
