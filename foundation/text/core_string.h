// The engine's byte strings (UTF-8 by convention). Up to 15 characters live in the record itself;
// longer texts live in heap storage under the string kind's memory tag: CoreString under tag 66,
// TempString under tag 1 (the calling thread's temporary heap, for texts that live within one
// operation). The text is always NUL-terminated at index Size(). The record can be moved with
// memcpy (it holds no pointer into itself), so arrays of strings may grow by reallocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory_manager.h"

// The common logic of the string kinds, parameterised by the tag of the long storage. Operations
// that take another string accept a string of any kind; storage never moves between tags, so a
// string of another kind is copied, not moved.
template <MemoryTag kTag>
class TaggedString {
 public:
  static constexpr MemoryTag kStorageTag = kTag;
  static constexpr uint32_t kInlineCapacity = 15;
  static constexpr uint32_t kMaxSize = 0x7FFFFFFE;
  static constexpr size_t kNotFound = SIZE_MAX;
  static constexpr size_t kToEnd = SIZE_MAX;

  TaggedString() noexcept;
  TaggedString(const char* text);  // NOLINT: implicit, texts are passed as C strings everywhere
  TaggedString(const char* chars, size_t count);
  TaggedString(const TaggedString& other);
  template <MemoryTag kOther>
    requires(kOther != kTag)
  TaggedString(const TaggedString<kOther>& other)  // NOLINT: implicit like the copy
      : TaggedString(other.CStr(), other.Size()) {}
  TaggedString(TaggedString&& other) noexcept;
  ~TaggedString();
  TaggedString& operator=(const TaggedString& other);
  template <MemoryTag kOther>
    requires(kOther != kTag)
  TaggedString& operator=(const TaggedString<kOther>& other) {
    Assign(other.CStr(), other.Size());
    return *this;
  }
  TaggedString& operator=(TaggedString&& other) noexcept;
  TaggedString& operator=(const char* text);

  // The characters: the inline storage while the capacity is below 16, else the heap storage.
  const char* CStr() const { return capacity_ <= kInlineCapacity ? storage_.inlineChars : storage_.heapChars; }
  char* Data() { return capacity_ <= kInlineCapacity ? storage_.inlineChars : storage_.heapChars; }
  size_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  bool Empty() const { return size_ == 0; }
  bool IsInline() const { return capacity_ <= kInlineCapacity; }
  char operator[](size_t index) const { return CStr()[index]; }
  char& operator[](size_t index) { return Data()[index]; }

  // Replaces the text by count characters. A source inside this string's own characters is taken
  // as a substring of itself. False (text unchanged) on a length error or a failed allocation.
  bool Assign(const char* chars, size_t count);
  bool Assign(const char* text);
  // Replaces the text by count characters of source from position (count clipped to the end).
  // A position beyond source's size is a range error: reported, text unchanged, false.
  template <MemoryTag kOther>
  bool AssignSubstring(const TaggedString<kOther>& source, size_t position, size_t count) {
    return AssignPart(source.CStr(), source.Size(), position, count);
  }
  // Frees heap storage; the string is empty with capacity 15.
  void Reset();

  // Makes room for newSize characters. Above kMaxSize: a length error (reported, false). When the
  // capacity is smaller the storage grows keeping the text; else with trim and newSize < 16 the
  // text (cut to newSize) moves back inline and heap storage is freed; else newSize 0 empties the
  // string keeping its storage. Returns whether newSize is non-zero (false also when growth fails).
  bool Grow(size_t newSize, bool trim);
  // The capacity the storage takes when a string of the given capacity must hold newSize.
  static uint32_t GrownCapacity(uint32_t capacity, uint32_t newSize);

  bool Append(const char* chars, size_t count);
  bool Append(const char* text);
  template <MemoryTag kOther>
  bool Append(const TaggedString<kOther>& other) {
    return Append(other.CStr(), other.Size());
  }
  bool PushBack(char character) { return Append(&character, 1); }
  // Sets the size, filling new characters with fill.
  bool Resize(size_t newSize, char fill = '\0');
  // Resize that leaves the new characters unset, for a caller that writes every one of them at
  // once (a read straight into the storage); the terminator is set.
  bool ResizeForOverwrite(size_t newSize);
  // Ensures the capacity without changing the text.
  bool Reserve(size_t capacity);

  size_t FindCharacters(const char* chars, size_t count, size_t position) const;
  size_t Find(const char* text, size_t position = 0) const;
  size_t Find(char character, size_t position = 0) const;

 private:
  // AssignSubstring over the characters of a string of size; chars equal to the own characters
  // mean this string itself (no two strings share storage).
  bool AssignPart(const char* chars, size_t size, size_t position, size_t count);
  bool GrowStorage(size_t newSize);
  void SetSize(size_t size);
  bool CheckLength(size_t size) const;

  union Storage {
    char inlineChars[16];
    char* heapChars;
  } storage_;
  uint32_t size_;
  uint32_t capacity_;
};

extern template class TaggedString<kMemoryTagString>;
extern template class TaggedString<kMemoryTagThreadTemp>;

// The string kinds are named classes (not aliases) so that they can be declared ahead.
class CoreString final : public TaggedString<kMemoryTagString> {
 public:
  using TaggedString::TaggedString;
  CoreString& operator=(const char* text) {
    TaggedString::operator=(text);
    return *this;
  }
  template <MemoryTag kOther>
  CoreString& operator=(const TaggedString<kOther>& other) {
    TaggedString::operator=(other);
    return *this;
  }
};

class TempString final : public TaggedString<kMemoryTagThreadTemp> {
 public:
  using TaggedString::TaggedString;
  TempString& operator=(const char* text) {
    TaggedString::operator=(text);
    return *this;
  }
  template <MemoryTag kOther>
  TempString& operator=(const TaggedString<kOther>& other) {
    TaggedString::operator=(other);
    return *this;
  }
};

static_assert(sizeof(CoreString) == sizeof(TaggedString<kMemoryTagString>) &&
                  sizeof(TempString) == sizeof(CoreString),
              "the string kinds share one layout");

template <MemoryTag kA, MemoryTag kB>
bool operator==(const TaggedString<kA>& a, const TaggedString<kB>& b) {
  return a.Size() == b.Size() && std::memcmp(a.CStr(), b.CStr(), a.Size()) == 0;
}
template <MemoryTag kTag>
bool operator==(const TaggedString<kTag>& a, const char* b) {
  size_t length = std::strlen(b);
  return a.Size() == length && std::memcmp(a.CStr(), b, length) == 0;
}

// Byte-wise over the shorter length, then the shorter first: the one order of texts for sorted
// containers and sorts.
struct CoreStringLess {
  bool operator()(const CoreString& a, const CoreString& b) const;
};

// Records of arrays that hold strings, and their range operations. Destroying frees each string's
// heap storage and leaves it empty.
struct CoreStringValuePair {
  CoreString text;
  int32_t value;
};
struct CoreStringPair {
  CoreString first;
  CoreString second;
};
// entry point for callers outside the engine that destroy a range of strings: nothing in game calls it.
void DestroyCoreStrings(CoreString* first, CoreString* last);
void DestroyCoreStringValuePairs(CoreStringValuePair* first, CoreStringValuePair* last);
// entry point for callers outside the engine that destroy a range of string pairs: nothing in game calls it.
void DestroyCoreStringPairs(CoreStringPair* first, CoreStringPair* last);
// Erases [first, last) from the records [.., end): the tail moves down by assignment and the
// vacated tail is destroyed. Returns the new end.
// entry point for callers outside the engine that erase a range of string-value pairs: nothing in game calls it.
CoreStringValuePair* EraseCoreStringValuePairs(CoreStringValuePair* first, CoreStringValuePair* last,
                                               CoreStringValuePair* end);
