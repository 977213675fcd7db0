#include "serialization/json/json_arena.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory_manager.h"

void* JsonArena::Realloc(void* pointer, size_t oldSize, size_t newSize) {
  if (pointer == nullptr) return Malloc(newSize);
  if (newSize <= oldSize) return pointer;
  const size_t rounded = Round(newSize);
  char* piece = static_cast<char*>(pointer);
  if (piece == last_ && static_cast<size_t>(end_ - piece) >= rounded) {
    top_ = piece + rounded;
    return pointer;
  }
  void* moved = Malloc(newSize);
  std::memcpy(moved, pointer, oldSize);
  return moved;
}

bool JsonArena::AddBlock(size_t minimum) {
  // Each block is as large as all before it together up to a step limit, past which blocks stay
  // that size (reused by the heap from one document to the next); a larger request gets a block
  // of its own size.
  size_t bytes = capacity_ < kFirstBlockBytes ? kFirstBlockBytes : capacity_;
  if (bytes > kLargestStepBytes) bytes = kLargestStepBytes;
  size_t size = bytes - kHeaderSize;
  if (size < minimum) size = minimum;
  if (size > SIZE_MAX - kHeaderSize) return false;
  void* memory = AllocateTagged(size + kHeaderSize, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  auto* block = static_cast<Block*>(memory);
  block->previous = blocks_;
  block->size = size;
  blocks_ = block;
  top_ = static_cast<char*>(memory) + kHeaderSize;
  end_ = top_ + size;
  last_ = nullptr;
  capacity_ += size;
  return true;
}

void JsonArena::GrowOrEnd(size_t size) {
  if (!AddBlock(size)) std::abort();
}

void JsonArena::Clear() {
  while (blocks_ != nullptr) {
    Block* previous = blocks_->previous;
    FreeTagged(blocks_, kMemoryTagThreadTemp);
    blocks_ = previous;
  }
  top_ = end_ = last_ = nullptr;
  capacity_ = 0;
}
