// Uniform-block staging over the buffer pool.
#include "graphics/gl/gl_uniform_block_staging.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_buffer_pool.h"

// Keeps two parallel vectors, keys_ and entries_, in which one position stands for one block:
// AddBlock pushes onto both, Clear empties both, and GetSize reads a block's size back out of its
// key. AddBlock and SetValue change only the CPU bytes and set the dirty flag. Upload later sends
// those bytes and binds the buffers, so it has to run after the values are written and before the
// draw that reads them. The index that Find returns is the one SetValue takes.
uint8_t* UniformBlockStaging::AddBlock(uint16_t identifier, uint32_t size, const void* data) {
  const uint64_t key = Key(identifier, size);
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] != key) continue;
    if (data != nullptr) std::memcpy(entries_[i].copy, data, size);
    entries_[i].dirty = 1;
    return entries_[i].copy;
  }
  GLBufferPool* pool = GetGLBufferPool();
  uint8_t* copy = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
  // Acquire runs only once the copy exists, so the failure path below has just the copy to free
  // and no buffer to give back.
  GLPooledBuffer* buffer = pool != nullptr && copy != nullptr ? pool->Acquire(size, kGLUniformBlockBufferKind, false) : nullptr;
  if (copy == nullptr || buffer == nullptr) {
    delete[] copy;
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a uniform block of %u bytes", size);
    return nullptr;
  }
  if (data != nullptr) {
    std::memcpy(copy, data, size);
  } else {
    std::memset(copy, 0, size);
  }
  entries_.push_back({copy, buffer, -1, 1});
  keys_.push_back(key);
  return copy;
}

int32_t UniformBlockStaging::Find(uint16_t identifier, int32_t bindingIndex, uint32_t size) {
  const uint64_t key = Key(identifier, size);
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] != key) continue;
    if (bindingIndex >= 0) entries_[i].binding = static_cast<int16_t>(bindingIndex);
    return static_cast<int32_t>(i);
  }
  return -1;
}

// Until Find sets a binding again, Upload still sends dirty blocks but binds none of them, and
// MarkUsed passes them over.
void UniformBlockStaging::ResetBindings() {
  for (Entry& entry : entries_) entry.binding = -1;
}

void UniformBlockStaging::SetValue(int32_t index, uint32_t offset, const void* data, uint32_t length) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  Entry& entry = entries_[static_cast<size_t>(index)];
  // The sum is taken in 64 bits: offset 0xFFFFFFFC plus length 8 would wrap to 4 in 32 bits and
  // pass the test.
  if (static_cast<uint64_t>(offset) + length > GetSize(index)) return;
  uint8_t* target = entry.copy + offset;
  bool same;
  if (length == 4) {
    uint32_t a, b;
    std::memcpy(&a, target, 4);
    std::memcpy(&b, data, 4);
    same = a == b;
  } else {
    same = std::memcmp(target, data, length) == 0;
  }
  if (same) return;
  std::memcpy(target, data, length);
  entry.dirty = 1;
}

void UniformBlockStaging::Upload() {
  GLApi* api = GetActiveGLApi();
  GLBufferPool* pool = GetGLBufferPool();
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    const uint32_t size = GetSize(static_cast<int32_t>(i));
    if (entry.dirty) {
      if (entry.buffer->IsInFlight() && pool != nullptr) {
        // Keep the old buffer when no new one can be had: the upload then waits in the driver.
        if (GLPooledBuffer* fresh = pool->Acquire(size, kGLUniformBlockBufferKind, false)) {
          pool->Release(entry.buffer);
          entry.buffer = fresh;
        }
      }
      entry.buffer->Update(0, size, entry.copy);
      entry.dirty = 0;
    }
    // Clean blocks are bound too, and binding comes after the possible buffer swap so that the
    // binding point gets the new buffer's name.
    if (entry.binding >= 0 && api != nullptr) api->BindUniformBuffer(entry.binding, entry.buffer->GetName());
  }
}

void UniformBlockStaging::MarkUsed() {
  for (Entry& entry : entries_) {
    if (entry.buffer != nullptr && entry.binding >= 0) entry.buffer->MarkUsed();
  }
}

void UniformBlockStaging::Clear() {
  GLBufferPool* pool = entries_.empty() ? nullptr : GetGLBufferPool();
  for (Entry& entry : entries_) {
    delete[] entry.copy;
    if (pool != nullptr) pool->Release(entry.buffer);
  }
  entries_.clear();
  keys_.clear();
}
