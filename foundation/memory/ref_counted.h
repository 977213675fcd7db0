// The common base of engine objects shared by several owners, often across threads: a reference
// count, and a release that destroys the object when the last owner lets go. Objects of one class may
// come from different heaps, so whoever drops the last reference names the memory tag under which the
// storage goes back.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

class RefCounted {
 public:
  virtual ~RefCounted();
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Drops one reference. The owner of the last one runs the destructor and then frees the storage with
  // FreeTagged(object, tag), on its own thread.
  void Release(MemoryTag tag);
  // Drops count references (at least 1) in one atomic step, as count calls of Release would: an
  // owner holding many references to one object (a list of records of one mesh) gives them back
  // at once.
  void ReleaseReferences(MemoryTag tag, int32_t count);

  // A further owner takes its reference with an atomic increment where it takes it.
  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  int32_t GetReferenceCount() const { return referenceCount_.load(std::memory_order_acquire); }

 protected:
  // The creator's reference.
  RefCounted() : referenceCount_(1) {}

 private:
  std::atomic<int32_t> referenceCount_;
};

// Tags under which callers release their objects.
constexpr MemoryTag kMemoryTagCommandStreamObject = 2;
constexpr MemoryTag kMemoryTagCommandStreamPropertySheet = 20;
constexpr MemoryTag kMemoryTagMaterialPropertyBlock = 21;
constexpr MemoryTag kMemoryTagRecordedCommandRing = 23;
constexpr MemoryTag kMemoryTagArchiveStream = 54;

// The shared property block of a material, taken by the render front end with an atomic increment.
inline void ReleaseMaterialPropertyBlock(RefCounted* block) { block->Release(kMemoryTagMaterialPropertyBlock); }
