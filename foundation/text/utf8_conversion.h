// UTF-8 to UTF-16 conversion for the callers that hand text and paths to UTF-16 interfaces. Invalid
// UTF-8 becomes U+FFFD (one per maximal invalid subsequence); code points above U+FFFF become
// surrogate pairs. The path forms also turn every '/' into '\', the separator those interfaces expect;
// paths that stay on the POSIX side are used in their UTF-8 form and never pass through here.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/text/core_string.h"
#include "foundation/memory/memory_manager.h"

// Allocator of string storage under memory tag 66.
template <typename T>
struct StringTagAllocator {
  using value_type = T;
  StringTagAllocator() = default;
  template <typename U>
  StringTagAllocator(const StringTagAllocator<U>&) {}
  T* allocate(size_t count);
  void deallocate(T* pointer, size_t) { FreeTagged(pointer, kMemoryTagString); }
  template <typename U>
  bool operator==(const StringTagAllocator<U>&) const {
    return true;
  }
};

// The standard UTF-16 string (7 units inline), its storage under memory tag 66.
using WideString = std::basic_string<char16_t, std::char_traits<char16_t>, StringTagAllocator<char16_t>>;

// Converts byteCount bytes (no terminator is read or counted); 0 bytes or a null source give an
// empty output.
void ConvertUtf8ToWide(const char* source, size_t byteCount, WideString& out);
void ConvertUtf8PathToWide(const CoreString& path, WideString& out);
// A null text gives an empty output.
void ConvertUtf8CPathToWide(const char* text, WideString& out);

// The standard string cannot take a null block: an exhausted string heap ends the process (after the
// memory manager's report).
[[noreturn]] void AbortOnExhaustedStringMemory();

template <typename T>
T* StringTagAllocator<T>::allocate(size_t count) {
  void* memory = AllocateTagged(count * sizeof(T), alignof(T) < 16 ? 16 : alignof(T), kMemoryTagString, 0,
                                __FILE__, __LINE__);
  if (memory == nullptr) AbortOnExhaustedStringMemory();
  return static_cast<T*>(memory);
}
