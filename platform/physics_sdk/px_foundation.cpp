/*
 * Owns the single global foundation and routes this layer's and Bullet's memory through its
 * allocator callback. Creation publishes the foundation before installing the Bullet hooks,
 * because the hooks look it up on each call. Release undoes this, and afterwards allocation
 * returns null and freeing does nothing, so objects have to be destroyed before it.
 */
#include "platform/physics_sdk/px_foundation.h"

#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// constructed object.
std::atomic<PxFoundation*> gFoundation{nullptr};

void* BulletAlignedAllocate(size_t size, int alignment) {
  PxFoundation* foundation = gFoundation.load(std::memory_order_acquire);
  // The allocator callback promises 16 bytes; Bullet asks for no more than that.
  if (foundation == nullptr || alignment > 16) return nullptr;
  return foundation->getAllocatorCallback().allocate(size, "bullet", __FILE__, __LINE__);
}

void* BulletAllocate(size_t size) { return BulletAlignedAllocate(size, 16); }

void BulletFree(void* block) {
  if (block == nullptr) return;
  if (PxFoundation* foundation = gFoundation.load(std::memory_order_acquire)) {
    foundation->getAllocatorCallback().deallocate(block);
  }
}

}  // namespace

PxFoundation* PxCreateFoundation(uint32_t version, PxAllocatorCallback& allocator, PxErrorCallback& errorCallback) {
  if (version != PX_PHYSICS_VERSION) {
    // Reports through the argument, since no foundation exists yet to report through.
    errorCallback.reportError(PxErrorCode::eINVALID_PARAMETER, "the foundation was asked for another version",
                              __FILE__, __LINE__);
    return nullptr;
  }
  if (gFoundation.load() != nullptr) {
    errorCallback.reportError(PxErrorCode::eINVALID_OPERATION, "a foundation exists already", __FILE__, __LINE__);
    return nullptr;
  }
  void* block = allocator.allocate(sizeof(PxFoundation), "PxFoundation", __FILE__, __LINE__);
  if (block == nullptr) {
    errorCallback.reportError(PxErrorCode::eOUT_OF_MEMORY, "no memory for the foundation", __FILE__, __LINE__);
    return nullptr;
  }
  // Built inside a block from the caller's allocator, so release must run the destructor by hand
  // and hand the block back.
  auto* foundation = new (block) PxFoundation(allocator, errorCallback);
  gFoundation.store(foundation, std::memory_order_release);
  btAlignedAllocSetCustomAligned(&BulletAlignedAllocate, &BulletFree);
  btAlignedAllocSetCustom(&BulletAllocate, &BulletFree);
  return foundation;
}

PxFoundation* PxGetFoundation() { return gFoundation.load(std::memory_order_acquire); }

void PxFoundation::error(uint32_t code, const char* file, int line, const char* format, ...) {
  // The code is matched as a bit against the level mask, and a masked error costs no formatting.
  if ((code & errorLevel_) == 0) return;
  char message[512];
  va_list arguments;
  va_start(arguments, format);
  // Longer messages are cut to 511 characters plus the terminator.
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  errorCallback_->reportError(code, message, file, line);
}

void PxFoundation::release() {
  // Null restores Bullet's default allocator functions.
  btAlignedAllocSetCustomAligned(nullptr, nullptr);
  btAlignedAllocSetCustom(nullptr, nullptr);
  // Copied out first, because the member cannot be read once the destructor has run.
  PxAllocatorCallback* allocator = allocator_;
  gFoundation.store(nullptr, std::memory_order_release);
  this->~PxFoundation();
  allocator->deallocate(this);
}

void* PxAllocate(size_t size, const char* typeName) {
  PxFoundation* foundation = PxGetFoundation();
  return foundation != nullptr ? foundation->getAllocatorCallback().allocate(size, typeName, __FILE__, __LINE__)
                               : nullptr;
}

void PxDeallocate(void* block) { BulletFree(block); }
