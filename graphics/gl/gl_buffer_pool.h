// Pooled OpenGL buffers: every buffer the back-end creates for engine data is a GLPooledBuffer that
// remembers the frame it was last used in, and released buffers are recycled through one
// process-wide GLBufferPool. The pool learns from fence objects (or, without them, from a fixed
// four-frame delay) which frames the GPU has finished, so a buffer is never handed out again while
// the GPU may still read it. Context thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "graphics/gl/gl_types.h"

class GLApi;
class GLBufferPool;

// The engine's buffer kinds 0 to 10; kind 8 holds uniform blocks.
constexpr int32_t kGLBufferKindCount = 11;
constexpr int32_t kGLUniformBlockBufferKind = 8;
// The slot of a kind outside the table.
constexpr int32_t kGLUnknownBufferSlot = static_cast<int32_t>(0xDEADDEADu);

// The usage hint and the binding slot of a kind (an unknown kind is logged and dynamic).
GLenum GetGLBufferKindUsage(int32_t kind);
int32_t GetGLBufferKindSlot(int32_t kind);

class GLPooledBuffer {
 public:
  // With clear, storage of size bytes is made at once and zero-filled.
  GLPooledBuffer(GLBufferPool* pool, uint32_t size, int32_t kind, bool clear);
  GLPooledBuffer(const GLPooledBuffer&) = delete;
  GLPooledBuffer& operator=(const GLPooledBuffer&) = delete;

  void Create(uint32_t size, const void* data);
  void Allocate(uint32_t size) { Create(size, nullptr); }
  void EnsureSize(uint32_t size);
  void Update(uint32_t offset, uint32_t size, const void* data);
  void* Map(uint32_t offset, uint32_t length, GLbitfield access);
  void Unmap();
  void FlushRange(uint32_t offset, uint32_t length);
  void CopyFrom(const GLPooledBuffer& source, uint32_t sourceOffset, uint32_t destinationOffset, uint32_t size);
  void MarkUsed();
  // A shader wrote the buffer in this frame.
  void MarkMappedWrite();
  bool IsInFlight() const;
  // Deletes the OpenGL buffer (when there is one and deleteObject is set).
  void DeleteStorage(bool deleteObject);

  GLuint GetName() const { return name_; }
  uint32_t GetSize() const { return size_; }
  int32_t GetKind() const { return kind_; }
  GLenum GetUsage() const { return usage_; }
  bool HasStorage() const { return created_ != 0; }
  uint64_t GetLastUse() const { return lastUse_; }
  uint64_t GetLastWrite() const { return lastWrite_; }
  uint64_t GetLastMappedWrite() const { return lastMappedWrite_; }

 private:
  int32_t Slot() const;

  GLBufferPool* pool_;
  GLuint name_ = 0;
  uint32_t size_;
  int32_t kind_;
  GLenum usage_;
  uint8_t created_ = 0;
  uint8_t readOnlyMapping_ = 0;
  uint64_t lastWrite_ = 0;
  uint64_t lastMappedWrite_ = 0;
  uint64_t lastUse_ = 0;
};

class GLBufferPool {
 public:
  GLBufferPool() = default;
  ~GLBufferPool();
  GLBufferPool(const GLBufferPool&) = delete;
  GLBufferPool& operator=(const GLBufferPool&) = delete;

  // A free buffer of the kind that is at least size bytes and less than half as large again, or a
  // new one of exactly size bytes; null when no wrapper could be allocated.
  GLPooledBuffer* Acquire(uint32_t size, int32_t kind, bool clear);
  void Release(GLPooledBuffer* buffer);
  // Once per presented frame: retires finished fences, starts the next frame, frees what is no
  // longer in flight and trims long-unused free buffers.
  void EndFrame();
  // Frees every released and free buffer; without deleteObjects only the wrappers go (the context
  // is gone already).
  void ReleaseAll(bool deleteObjects);
  // Deletes the sync objects of the frames not yet known to be finished.
  void DeleteFences();

  uint64_t GetFrame() const { return frame_; }
  uint64_t GetCompletedFrame() const { return completedFrame_; }
  size_t GetFenceCount() const { return fences_.size(); }
  size_t GetReleasedCount() const { return released_.size(); }
  size_t GetFreeCount(int32_t kind) const;
  // Bytes of OpenGL storage held by every buffer of the pool (in use, released or free).
  uint64_t GetStorageBytes() const { return storageBytes_; }
  void AddStorageBytes(int64_t bytes) { storageBytes_ += static_cast<uint64_t>(bytes); }
  // The GLApi the buffers reach OpenGL through: the active one unless a test or the device gives one.
  GLApi* GetApi() const;

 private:
  struct Fence {
    GLsync sync;
    uint64_t frame;
  };
  static int32_t ListIndex(int32_t kind);
  void Trim();

  uint64_t frame_ = 4;
  std::vector<GLPooledBuffer*> released_;
  std::multimap<uint32_t, GLPooledBuffer*> free_[kGLBufferKindCount];
  std::vector<Fence> fences_;
  uint64_t completedFrame_ = 0;
  uint64_t storageBytes_ = 0;
};

// The process-wide pool, made on first use.
GLBufferPool* GetGLBufferPool();
// The frame tick of the window's buffer swap.
void TickGLBufferPool();
// Releases everything with deletion and frees the pool (device shutdown).
void DestroyGLBufferPool();

// The trim rule: a free buffer goes when frames since its last use + min(cap, size x factor)
// reaches the threshold, so large idle buffers go sooner than small ones.
constexpr float kTrimSizeCap = 60.0f;
constexpr float kTrimSizeFactor = 1.0f / 1024.0f;
constexpr double kTrimThreshold = 120.0;
