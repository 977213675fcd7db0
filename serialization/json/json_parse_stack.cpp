#include "serialization/json/json_parse_stack.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory_manager.h"

void JsonParseStackAllocator::Reset() {
  Free(ready_);
  ready_ = nullptr;
  readySize_ = 0;
  capacity_ = 0;
}

bool JsonParseStackAllocator::PrepareGrowth(size_t bytes) {
  // The library's own growth: its initial capacity, then half as much again each time, and at
  // least what the push needs.
  size_t grown = capacity_ == 0 ? kInitialCapacity : capacity_ + (capacity_ + 1) / 2;
  if (grown < bytes) grown = bytes;
  if (ready_ != nullptr && readySize_ >= grown) return true;
  Free(ready_);
  ready_ = AllocateTagged(grown, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  readySize_ = ready_ != nullptr ? grown : 0;
  return ready_ != nullptr;
}

void* JsonParseStackAllocator::Realloc(void* pointer, size_t oldSize, size_t newSize) {
  if (newSize == 0) {
    Free(pointer);
    capacity_ = 0;
    return nullptr;
  }
  void* block = nullptr;
  if (ready_ != nullptr && readySize_ >= newSize) {
    block = ready_;
    ready_ = nullptr;
    readySize_ = 0;
    if (pointer != nullptr) {
      std::memcpy(block, pointer, oldSize < newSize ? oldSize : newSize);
      Free(pointer);
    }
  } else {
    // Growth that Prepare did not foresee (a library that grows otherwise): the library would use
    // a failed block unchecked, so the program ends here, at a known place.
    block = pointer != nullptr ? ReallocateTagged(pointer, newSize, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__)
                               : AllocateTagged(newSize, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
    if (block == nullptr) std::abort();
  }
  capacity_ = newSize;
  return block;
}

void JsonParseStackAllocator::Free(void* pointer) {
  if (pointer != nullptr) FreeTagged(pointer, kMemoryTagThreadTemp);
}
