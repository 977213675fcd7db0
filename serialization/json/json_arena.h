// The storage of one JSON document: its values' member and element arrays, copied strings and
// (for a reader) its copy of the text come from one chain of blocks on the calling thread's
// temporary heap (MemoryTag 1), handed out in order and given back all together when the document
// goes. Nothing is freed one by one, so a value that is dropped or replaced keeps its bytes until
// then; a document is built, used and destroyed on one thread.
#pragma once

#include <cstddef>

class JsonArena {
 public:
  // The JSON library's allocator interface. Storage is never given back one piece at a time.
  static const bool kNeedFree = false;

  JsonArena() = default;
  ~JsonArena() { Clear(); }
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;

  // size bytes, 8-byte aligned; null for 0. The JSON library uses what it gets without a check, so
  // when no block can be had (the memory manager reports it) the program ends here, at a known
  // place; a reader calls Reserve first and so never gets here.
  void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    size = Round(size);
    if (static_cast<size_t>(end_ - top_) < size) GrowOrEnd(size);
    last_ = top_;
    top_ += size;
    return last_;
  }
  // The last piece handed out grows in place while its block has room; any other piece moves.
  void* Realloc(void* pointer, size_t oldSize, size_t newSize);
  static void Free(void*) {}

  // Makes sure that the next requests, up to size bytes together, are served without asking the
  // heap; false when the block this needs could not be had (reported by the memory manager).
  bool Reserve(size_t size) {
    return static_cast<size_t>(end_ - top_) >= Round(size) || AddBlock(Round(size));
  }
  // Gives every block back; what was handed out must be forgotten.
  void Clear();
  // Bytes in the blocks the arena holds.
  size_t Capacity() const { return capacity_; }

 private:
  struct Block {
    Block* previous;
    size_t size;  // the bytes after the header
  };
  static constexpr size_t kHeaderSize = 16;
  // Block sizes with their header, so that the heap serves them from its size classes.
  static constexpr size_t kFirstBlockBytes = 4096;
  static constexpr size_t kLargestStepBytes = size_t{64} << 10;

  static size_t Round(size_t size) { return (size + 7) & ~size_t{7}; }
  bool AddBlock(size_t minimum);
  void GrowOrEnd(size_t size);

  Block* blocks_ = nullptr;
  char* top_ = nullptr;
  char* end_ = nullptr;
  char* last_ = nullptr;
  size_t capacity_ = 0;
};
