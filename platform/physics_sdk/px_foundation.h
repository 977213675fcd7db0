// The layer's foundation: the one allocator and error sink of every object the layer and Bullet
// make. While a foundation exists, Bullet's aligned and plain allocation entry points are routed to
// its allocator callback, from whichever thread Bullet runs on; the layer's own objects come from the
// same callback. One foundation at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

constexpr uint32_t PX_PHYSICS_VERSION = 0x03030300;

class PxAllocatorCallback {
 public:
  virtual ~PxAllocatorCallback() = default;
  // Blocks must be 16-byte aligned; may be called on any thread.
  virtual void* allocate(size_t size, const char* typeName, const char* fileName, int line) = 0;
  virtual void deallocate(void* block) = 0;
};

namespace PxErrorCode {
constexpr uint32_t eNO_ERROR = 0;
constexpr uint32_t eDEBUG_INFO = 1;
constexpr uint32_t eDEBUG_WARNING = 2;
constexpr uint32_t eINVALID_PARAMETER = 4;
constexpr uint32_t eINVALID_OPERATION = 8;
constexpr uint32_t eOUT_OF_MEMORY = 16;
constexpr uint32_t eINTERNAL_ERROR = 32;
constexpr uint32_t eABORT = 64;
constexpr uint32_t ePERF_WARNING = 128;
constexpr uint32_t eMASK_ALL = 0xFFFFFFFFu;
}  // namespace PxErrorCode

class PxErrorCallback {
 public:
  virtual ~PxErrorCallback() = default;
  virtual void reportError(uint32_t code, const char* message, const char* file, int line) = 0;
};

class PxFoundation {
 public:
  PxAllocatorCallback& getAllocatorCallback() const { return *allocator_; }
  PxErrorCallback& getErrorCallback() const { return *errorCallback_; }
  void setErrorLevel(uint32_t mask) { errorLevel_ = mask; }
  uint32_t getErrorLevel() const { return errorLevel_; }
  // Formats and passes the message on when its code is in the error level.
  void error(uint32_t code, const char* file, int line, const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Stops routing Bullet's allocations here and frees the foundation.
  void release();

 private:
  friend PxFoundation* PxCreateFoundation(uint32_t, PxAllocatorCallback&, PxErrorCallback&);
  PxFoundation(PxAllocatorCallback& allocator, PxErrorCallback& errorCallback)
      : allocator_(&allocator), errorCallback_(&errorCallback) {}
  PxAllocatorCallback* allocator_;
  PxErrorCallback* errorCallback_;
  uint32_t errorLevel_ = PxErrorCode::eMASK_ALL;
};

// Null (reported to errorCallback) for another version, while a foundation exists, or when the
// allocator gives nothing.
PxFoundation* PxCreateFoundation(uint32_t version, PxAllocatorCallback& allocator, PxErrorCallback& errorCallback);
// The live foundation, or null.
PxFoundation* PxGetFoundation();

// The layer's own objects, from the foundation's allocator; null without a foundation or a block.
void* PxAllocate(size_t size, const char* typeName);
void PxDeallocate(void* block);
template <class T, class... Args>
T* PxNewObject(Args&&... args) {
  void* block = PxAllocate(sizeof(T), "layer object");
  return block != nullptr ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void PxDeleteObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  PxDeallocate(object);
}

// Reports through the live foundation (nothing without one).
#define PX_REPORT(code, ...)                                                                 \
  do {                                                                                       \
    if (PxFoundation* reportFoundation = PxGetFoundation())                                  \
      reportFoundation->error((code), __FILE__, __LINE__, __VA_ARGS__);                      \
  } while (0)
