// UTF-8 to UTF-16 conversion for the callers that hand text and paths to UTF-16 interfaces. Invalid
// UTF-8 becomes U+FFFD (one per maximal invalid subsequence); code points above U+FFFF become
// surrogate pairs. The path forms also turn every '/' into '\', the separator those interfaces expect;
// paths that stay on the POSIX side are used in their UTF-8 form and never pass through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers/dynamic_array.h"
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
// The same conversion into a caller's buffer of at least byteCount units; returns the units written.
size_t ConvertUtf8ToUtf16Units(const char* source, size_t byteCount, char16_t* out);
// entry point for the Windows log shell open; game on this platform opens paths as UTF-8.
void ConvertUtf8PathToWide(const CoreString& path, WideString& out);
// A null text gives an empty output.
// entry point for the Windows log redirection; game on this platform opens paths as UTF-8.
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

// The reference converter between UTF-8 and UTF-16, independent of the system: the Unicode
// legality table for UTF-8 sequences, one 16-bit unit per decoded character (characters above
// U+FFFF become U+FFFD), and lenient or strict handling of surrogates.
enum Utf16ConversionResult : int32_t {
  kUtf16ConversionOk = 0,
  kUtf16SourceExhausted = 1,  // the input ends inside a sequence
  kUtf16TargetExhausted = 2,
  kUtf16SourceIllegal = 3,
};
constexpr int32_t kUtf16ConversionStrict = 0;
constexpr int32_t kUtf16ConversionLenient = 1;

// The legality test of one sequence of length 1 to 4 starting at its lead byte.
bool IsLegalUtf8Sequence(size_t length, const uint8_t* bytes);
// Whether the bytes are well-formed UTF-8 throughout: no stray continuation, overlong form,
// surrogate, value past U+10FFFF or sequence cut by the end.
bool IsWellFormedUtf8(const uint8_t* bytes, size_t length);
// Both advance *source and *target over what they converted. The decoder writes exactly one unit per
// sequence and does not test the target end: give at least one unit per input byte.
int32_t DecodeUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target,
                          char16_t* targetEnd, int32_t mode);
int32_t EncodeUtf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target,
                          uint8_t* targetEnd, int32_t mode);
// Lenient conversions of a whole input. The buffer holds at least length units. An illegal sequence
// gives false and an empty output; input cut inside its last sequence converts what comes before.
bool ConvertUtf8ToUtf16Buffer(const char* bytes, size_t length, char16_t* out, size_t* count);
bool ConvertUtf8ToUtf16Array(const char* bytes, size_t length, DynamicArray<char16_t>& out);
bool ConvertUtf8StringToUtf16Array(const CoreString& text, DynamicArray<char16_t>& out);
bool ConvertUtf16ArrayToUtf8String(const DynamicArray<char16_t>& units, CoreString& out);
