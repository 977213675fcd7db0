// The pooled buffers and the process-wide pool.
#include "graphics/gl/gl_buffer_pool.h"

#include <algorithm>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// Recycles OpenGL buffers by comparing the frame each was last used in with the last frame the GPU
// has finished. Acquire takes a buffer from a free list sorted by size, or makes a wrapper whose
// storage usually waits for the first write or mapping. Users call MarkUsed while drawing and then
// Release, which parks the buffer while it is in flight. EndFrame advances both frame counters,
// moves finished buffers to the free lists and periodically trims them. The buffers look up the
// active GLApi at each call, so without one most operations quietly do nothing.
GLBufferPool* gPool = nullptr;

const GLCapabilities* ActiveCapabilities() {
  GLApi* api = GetActiveGLApi();
  return api != nullptr ? &api->GetGLCapabilitiesRecord() : nullptr;
}

}  // namespace

GLenum GetGLBufferKindUsage(int32_t kind) {
  switch (kind) {
    case 0: case 4: case 7: return GL_STATIC_DRAW;
    case 1: case 5: case 8: case 9: case 10: return GL_DYNAMIC_DRAW;
    case 2: case 6: return GL_STREAM_DRAW;
    case 3: return GL_STATIC_COPY;
    default: return GL_DYNAMIC_DRAW;
  }
}

// With a copy-write binding available, vertex and index kinds use it so that uploads leave the
// drawing bindings alone, unless glBindBuffersByKind demands their own slot. Kind 4 thus gives the
// copy-write slot normally and the element array slot under that flag.
int32_t GetGLBufferKindSlot(int32_t kind) {
  const GLCapabilities* gl = ActiveCapabilities();
  const bool copy = gl != nullptr && gl->glHasCopyBuffer;
  const bool byKind = gl != nullptr && gl->glBindBuffersByKind;
  switch (kind) {
    case 0: case 1: case 2: return !byKind && copy ? kGLCopyWriteSlot : kGLArraySlot;
    case 4: case 5: case 6: return !byKind && copy ? kGLCopyWriteSlot : kGLElementArraySlot;
    case 3: case 7: case 8: case 9: case 10: return copy ? kGLCopyWriteSlot : kGLArraySlot;
    default: return kGLUnknownBufferSlot;
  }
}

GLPooledBuffer::GLPooledBuffer(GLBufferPool* pool, uint32_t size, int32_t kind, bool clear)
    : pool_(pool), size_(size), kind_(kind), usage_(GetGLBufferKindUsage(kind)) {
  if (kind < 0 || kind >= kGLBufferKindCount) LogFormatted("Unknown OpenGL buffer kind %d; used as dynamic", kind);
  // Without clear no OpenGL object exists yet: name_ stays 0 until Create, Update, Map or CopyFrom
  // needs storage.
  if (clear) {
    Allocate(size);
    if (GLApi* api = pool_->GetApi()) api->ClearBuffer(name_, Slot(), size_);
  }
}

int32_t GLPooledBuffer::Slot() const {
  // An unknown kind keeps its marker slot for the record, but reaches OpenGL through the array
  // binding: the marker indexes no binding table.
  const int32_t slot = GetGLBufferKindSlot(kind_);
  return slot == kGLUnknownBufferSlot ? kGLArraySlot : slot;
}

void GLPooledBuffer::Create(uint32_t size, const void* data) {
  GLApi* api = pool_->GetApi();
  if (api == nullptr) return;
  if (name_ != 0) {
    api->SetBufferData(name_, Slot(), size, data, usage_);
  } else {
    name_ = api->CreateBuffer(Slot(), size, data, usage_);
  }
  // Only the change is counted, so this must run before size_ is overwritten. Growing from 1024 to
  // 4096 bytes adds 3072; a first creation adds the full size.
  pool_->AddStorageBytes(static_cast<int64_t>(size) - (created_ ? static_cast<int64_t>(size_) : 0));
  size_ = size;
  lastWrite_ = pool_->GetFrame();
  created_ = 1;
}

// Grows but never shrinks. Growing discards the old contents, since Allocate passes no data.
void GLPooledBuffer::EnsureSize(uint32_t size) {
  if (!created_ || size > size_) Allocate(size);
}

void GLPooledBuffer::Update(uint32_t offset, uint32_t size, const void* data) {
  if (!created_) {
    // A first write covering the whole buffer creates and fills it in one call. For a 256-byte
    // buffer, Update(64, 64) instead allocates all 256 bytes first and leaves the rest undefined.
    if (offset == 0 && size == size_) {
      Create(size, data);
      return;
    }
    Allocate(size_);
  }
  if (data != nullptr) {
    if (GLApi* api = pool_->GetApi()) api->UpdateBuffer(name_, Slot(), offset, size, data);
  }
  lastWrite_ = pool_->GetFrame();
}

void* GLPooledBuffer::Map(uint32_t offset, uint32_t length, GLbitfield access) {
  if (!created_) Allocate(size_);
  GLApi* api = pool_->GetApi();
  if (api == nullptr) return nullptr;
  // Kept for Unmap, which must not record a write after a mapping that could only read.
  readOnlyMapping_ = (access & GL_MAP_READ_BIT) != 0 && (access & GL_MAP_WRITE_BIT) == 0;
  return api->MapBuffer(name_, Slot(), offset, length, access);
}

void GLPooledBuffer::Unmap() {
  if (GLApi* api = pool_->GetApi()) api->UnmapBuffer(name_, Slot());
  if (!readOnlyMapping_) lastMappedWrite_ = pool_->GetFrame();
}

void GLPooledBuffer::FlushRange(uint32_t offset, uint32_t length) {
  const GLCapabilities* gl = ActiveCapabilities();
  // A non-null record implies an active GLApi, so the pointer below needs no check of its own.
  if (gl == nullptr || !gl->glExplicitMappedFlush) return;
  pool_->GetApi()->FlushMappedRange(name_, Slot(), offset, length);
}

void GLPooledBuffer::CopyFrom(const GLPooledBuffer& source, uint32_t sourceOffset, uint32_t destinationOffset,
                              uint32_t size) {
  if (!created_) Allocate(size_);
  if (GLApi* api = pool_->GetApi()) api->CopyBuffer(source.name_, name_, sourceOffset, destinationOffset, size);
  lastMappedWrite_ = pool_->GetFrame();
}

void GLPooledBuffer::MarkUsed() { lastUse_ = pool_->GetFrame(); }
void GLPooledBuffer::MarkMappedWrite() { lastMappedWrite_ = pool_->GetFrame(); }

// A buffer last used in frame 7 is in flight while the completed frame is 6 or less. One never
// marked used has lastUse_ 0 and is never in flight.
bool GLPooledBuffer::IsInFlight() const {
  return lastUse_ <= pool_->GetFrame() && pool_->GetCompletedFrame() < lastUse_;
}

// Without deleteObject the name is just forgotten. Clearing created_ keeps a second call from
// subtracting the bytes again.
void GLPooledBuffer::DeleteStorage(bool deleteObject) {
  if (created_) pool_->AddStorageBytes(-static_cast<int64_t>(size_));
  if (deleteObject && name_ != 0) {
    if (GLApi* api = pool_->GetApi()) api->DeleteBuffer(&name_);
  }
  name_ = 0;
  created_ = 0;
}

GLBufferPool::~GLBufferPool() { ReleaseAll(false); }

GLApi* GLBufferPool::GetApi() const { return GetActiveGLApi(); }

// Unknown kinds share the list of kind 1, which has the same dynamic usage hint.
int32_t GLBufferPool::ListIndex(int32_t kind) {
  return kind >= 0 && kind < kGLBufferKindCount ? kind : 1;
}

size_t GLBufferPool::GetFreeCount(int32_t kind) const { return free_[ListIndex(kind)].size(); }

GLPooledBuffer* GLBufferPool::Acquire(uint32_t size, int32_t kind, bool clear) {
  auto& list = free_[ListIndex(kind)];
  auto found = list.lower_bound(size);
  // lower_bound finds the smallest buffer that fits. For 1000 bytes, one of 1499 is reused and one
  // of 1500 is refused. The 64-bit product keeps large sizes from overflowing.
  if (found == list.end() || found->first >= static_cast<uint64_t>(size) * 3 / 2) {
    GLPooledBuffer* buffer = NewTagged<GLPooledBuffer>(kMemoryTagDeviceObject, this, size, kind, clear);
    if (buffer == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for a pooled OpenGL buffer of %u bytes", size);
    }
    return buffer;
  }
  GLPooledBuffer* buffer = found->second;
  list.erase(found);
  if (clear && buffer->HasStorage()) {
    if (GLApi* api = GetApi()) api->ClearBuffer(buffer->GetName(), GetGLBufferKindSlot(buffer->GetKind()), buffer->GetSize());
  }
  return buffer;
}

// Release each acquired buffer once and drop the pointer: the lists do not check for duplicates,
// and Trim may delete a free buffer.
void GLBufferPool::Release(GLPooledBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->IsInFlight()) {
    released_.push_back(buffer);
  } else {
    free_[ListIndex(buffer->GetKind())].emplace(buffer->GetSize(), buffer);
  }
}

void GLBufferPool::EndFrame() {
  const GLCapabilities* gl = ActiveCapabilities();
  GLApi* api = GetApi();
  if (gl != nullptr && gl->glHasSyncObjects && api != nullptr) {
    size_t signalled = 0;
    // Fences are stored in frame order, so the loop stops at the first unfinished one. The zero
    // timeout makes this a poll that never stalls the CPU.
    while (signalled < fences_.size() &&
           api->glClientWaitSync(fences_[signalled].sync, 0, 0) == GL_ALREADY_SIGNALED) {
      completedFrame_ = fences_[signalled].frame;
      api->glDeleteSync(fences_[signalled].sync);
      ++signalled;
    }
    fences_.erase(fences_.begin(), fences_.begin() + static_cast<std::ptrdiff_t>(signalled));
    // The fence carries the number of the frame just ending, so it must be queued before frame_
    // advances.
    fences_.push_back({api->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), frame_});
  } else {
    // The counters start at 0 and 4 and advance together, so a buffer used in frame 4 becomes free
    // at the fourth EndFrame.
    ++completedFrame_;
  }
  ++frame_;
  for (size_t i = 0; i < released_.size();) {
    if (released_[i]->IsInFlight()) {
      ++i;
      continue;
    }
    GLPooledBuffer* buffer = released_[i];
    // The last entry fills the gap, so i stays put to examine it next.
    released_[i] = released_.back();
    released_.pop_back();
    free_[ListIndex(buffer->GetKind())].emplace(buffer->GetSize(), buffer);
  }
  if (frame_ % 10 == 0) Trim();
}

void GLBufferPool::Trim() {
  for (auto& list : free_) {
    for (auto it = list.begin(); it != list.end();) {
      GLPooledBuffer* buffer = it->second;
      const uint64_t idle = frame_ - buffer->GetLastUse();
      const double weight = std::min(kTrimSizeCap, static_cast<float>(buffer->GetSize()) * kTrimSizeFactor);
      // A 1024-byte buffer weighs 1 and goes after 119 idle frames; from 61440 bytes the weight is
      // capped at 60, so 60 frames suffice.
      if (!buffer->IsInFlight() && static_cast<double>(idle) + weight >= kTrimThreshold) {
        buffer->DeleteStorage(true);
        DeleteTagged(buffer, kMemoryTagDeviceObject);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Reaches only released and free buffers, in flight or not. Those still held by callers keep a raw
// pool pointer and must not be used once the pool is gone.
void GLBufferPool::ReleaseAll(bool deleteObjects) {
  auto drop = [&](GLPooledBuffer* buffer) {
    buffer->DeleteStorage(deleteObjects);
    DeleteTagged(buffer, kMemoryTagDeviceObject);
  };
  for (GLPooledBuffer* buffer : released_) drop(buffer);
  released_.clear();
  for (auto& list : free_) {
    for (auto& entry : list) drop(entry.second);
    list.clear();
  }
}

void GLBufferPool::DeleteFences() {
  GLApi* api = GetApi();
  for (const Fence& fence : fences_) {
    if (api != nullptr) api->glDeleteSync(fence.sync);
  }
  fences_.clear();
}

// A failed allocation leaves gPool null, so callers must check the result, and the next call tries
// again.
GLBufferPool* GetGLBufferPool() {
  if (gPool == nullptr) {
    gPool = NewTagged<GLBufferPool>(kMemoryTagDeviceObject);
    if (gPool == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the OpenGL buffer pool");
    }
  }
  return gPool;
}

void TickGLBufferPool() {
  if (GLBufferPool* pool = GetGLBufferPool()) pool->EndFrame();
}

void DestroyGLBufferPool() {
  if (gPool == nullptr) return;
  // Both calls must precede the delete, because the destructor drops wrappers without deleting
  // OpenGL objects and does not touch the fences.
  gPool->ReleaseAll(true);
  gPool->DeleteFences();
  DeleteTagged(gPool, kMemoryTagDeviceObject);
  gPool = nullptr;
}
