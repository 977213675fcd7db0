// The storage of a reader's parse stack (the values of the objects and arrays still open), whose
// growth can be refused before it happens. The JSON library grows its stack without checking what
// the allocator returns, so the reader calls Prepare before every value it adds: when the stack
// would have to grow, the larger block is taken then, and Prepare's false refuses the parse
// instead of the library writing through a failed allocation.
#pragma once

#include <cstddef>

class JsonParseStackAllocator {
 public:
  static const bool kNeedFree = true;
  // The capacity the library asks for first.
  static constexpr size_t kInitialCapacity = 1024;

  JsonParseStackAllocator() = default;
  ~JsonParseStackAllocator() { Reset(); }
  JsonParseStackAllocator(const JsonParseStackAllocator&) = delete;
  JsonParseStackAllocator& operator=(const JsonParseStackAllocator&) = delete;

  // Makes sure a stack of bytes can be had: true when the stack holds that much or a block for its
  // next growth is ready; false (reported by the memory manager) when that block could not be had.
  bool Prepare(size_t bytes) { return bytes <= capacity_ || PrepareGrowth(bytes); }
  // For a new parse: the library's stack is empty and freed; drops a block left ready.
  void Reset();

  void* Malloc(size_t size) { return Realloc(nullptr, 0, size); }
  void* Realloc(void* pointer, size_t oldSize, size_t newSize);
  static void Free(void* pointer);

 private:
  bool PrepareGrowth(size_t bytes);

  size_t capacity_ = 0;  // of the block the library's stack has
  void* ready_ = nullptr;
  size_t readySize_ = 0;
};
