// The GI runtime's allocation hooks: every block it uses comes from the allocator the host installs
// and goes back through it; without one every allocation answers null. Counted arrays carry a
// 16-byte header in front of their data.
#pragma once

#include <cstdint>

// The host's allocator. Sizes are 32-bit; the texts and the line are diagnostics only.
class GiAllocator {
 public:
  virtual ~GiAllocator() = default;
  // An alignment of 0 asks for a plain block. Null on failure.
  virtual void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* site) = 0;
  // aligned is 1 for blocks allocated with a non-zero alignment, 0 for plain blocks.
  virtual void Free(void* block, uint32_t aligned, const char* file, int32_t line, const char* site) = 0;
  virtual void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                           const char* site) = 0;
};

// An allocator on the C library's heap.
class DefaultGiAllocator : public GiAllocator {
 public:
  void* Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* site) override;
  void Free(void* block, uint32_t aligned, const char* file, int32_t line, const char* site) override;
  // Plain reallocation; the alignment is not kept.
  void* Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                   const char* site) override;
};

// Installs the allocator (null clears it). Called while no runtime thread runs.
void GiSetAllocator(GiAllocator* allocator);
GiAllocator* GiGetAllocator();

void* GiAllocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char* site);
void* GiAllocateUnaligned(uint32_t size, const char* file, int32_t line, const char* site);
// Frees a block of GiAllocate (aligned flag 1); nothing for null or without an allocator.
void GiFree(void* block, const char* file, int32_t line, const char* site);
// Frees a plain block of GiAllocateUnaligned (aligned flag 0).
void GiFreeUnaligned(void* block, const char* file, int32_t line, const char* site);

// Runs the object's (virtual) destructor without freeing, then frees its block.
template <typename T>
void GiDestroyAndFree(T* object) {
  if (object == nullptr) return;
  object->~T();
  GiFree(object, __FILE__, __LINE__, "GiDestroyAndFree");
}

// Blocks larger than this are refused: the allocator's sizes are 32-bit.
constexpr uint64_t kGiMaxBlockBytes = 0xFFFFFFFFull;

// The header in front of a counted array's data.
constexpr uint32_t kGiArrayMagic = 0x14159265u;
struct GiArrayHeader {
  uint32_t magic;
  uint32_t count;
  uint32_t alignment;
  uint32_t elementSize;
};
static_assert(sizeof(GiArrayHeader) == 16, "the data starts 16 bytes into the block");

// One block of count x elementSize + 16 bytes at that alignment, header written; the data pointer,
// or null (with a severity-16 report) when the size passes 4 GiB or the allocation fails.
void* GiAllocateCountedArray(uint32_t count, uint32_t elementSize, uint32_t alignment, const char* file,
                             int32_t line, const char* site);
// Frees a counted array by its data pointer (the block starts 16 bytes before it); null does nothing.
void GiFreeCountedArray(void* data, const char* file, int32_t line, const char* site);
