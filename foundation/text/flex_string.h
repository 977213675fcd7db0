// FlexString: the string that carries the memory tag of its storage and can stand for characters it
// does not own without allocating (a name kept in static data, a string shared by copying). Three
// forms:
//   inline     no character pointer; up to 15 characters and a zero in the record
//   owned      heap storage of capacity + 1 bytes (capacity >= 16), 16-byte aligned, under the tag
//   reference  characters owned elsewhere (capacity word 0); never written, never freed, and they
//              must outlive the string. Copying a reference shares the characters.
// The capacity word lives in the first 4 bytes of the inline buffer while a pointer is set.
// Operations that allocate return false (string unchanged) when the memory manager cannot serve
// them (it reports) or the size would pass kMaxSize (reported here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory_manager.h"

class FlexString {
 public:
  static constexpr uint32_t kInlineCapacity = 15;
  static constexpr uint32_t kMaxSize = 0x7FFFFFFE;
  // Texts inside the string itself that Replace copies aside on the stack rather than the heap.
  static constexpr size_t kStackCopyLimit = 2000;

  explicit FlexString(MemoryTag tag = kMemoryTagString) noexcept : chars_(nullptr), buffer_{}, size_(0), tag_(tag) {}
  FlexString(const char* text, MemoryTag tag = kMemoryTagString);  // NOLINT: texts are passed as C strings
  FlexString(const FlexString& other);  // the source's tag, then AssignCopy
  FlexString(FlexString&& other) noexcept;
  ~FlexString() { Destroy(); }
  FlexString& operator=(const FlexString& other) {
    AssignCopy(other);
    return *this;
  }
  FlexString& operator=(FlexString&& other) noexcept;

  // A string that refers to length characters owned by the caller.
  static FlexString Reference(const char* chars, size_t length, MemoryTag tag = kMemoryTagString);
  void SetReference(const char* chars, size_t length);

  const char* CStr() const { return chars_ != nullptr ? chars_ : buffer_; }
  uint32_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  MemoryTag Tag() const { return tag_; }
  bool IsInline() const { return chars_ == nullptr; }
  bool IsReference() const { return chars_ != nullptr && CapacityWord() == 0; }
  bool OwnsStorage() const { return chars_ != nullptr && CapacityWord() != 0; }
  // The capacity for growth decisions: 15 inline, the capacity word owned, the size for a reference.
  uint32_t Capacity() const;

  // Characters for writing; a reference first becomes an owned copy. Null when that copy fails.
  char* MutableData();
  bool Reserve(size_t capacity);
  bool Assign(const char* text, size_t length);
  bool Assign(const char* text) { return Assign(text, std::strlen(text)); }
  // A reference is shared, anything else copied.
  bool AssignCopy(const FlexString& other);
  // Characters added beyond the old size are set to fill; a zero follows the new size.
  bool Resize(size_t newSize, char fill);
  // Resize(count, 1) for a character count read from stored data, after checking it against the
  // bytes the stream still holds: a count the stream cannot back is refused (false, unchanged) and
  // the reader sets its error state.
  // entry point for stream readers of flex strings; no transfer in game reads one.
  bool ResizeForStoredCharacters(uint32_t count, uint64_t bytesLeft);
  // Replaces count characters from position (count clamped to what exists there) by textLength
  // characters of text, which may lie inside this string. A null text only moves the tail.
  bool Replace(size_t position, size_t count, const char* text, size_t textLength);
  bool Append(const char* text, size_t length) { return Replace(size_, 0, text, length); }
  bool Append(const char* text) { return Append(text, std::strlen(text)); }

  bool Equals(const FlexString& other) const;
  // Unsigned byte order over the shorter length, then the shorter first: the key order of maps.
  bool Less(const FlexString& other) const;

  // New strings under tag 1: the string followed by the text, or the text followed by the string.
  // entry point for callers outside the engine that append a C string: nothing in game calls it.
  static FlexString ConcatCString(const FlexString& string, const char* text);
  // entry point for callers outside the engine that prepend a C string: nothing in game calls it.
  static FlexString ConcatFromCString(const char* text, const FlexString& string);

  // Frees owned storage; the string is empty and inline.
  void Destroy();

 private:
  uint32_t CapacityWord() const {
    uint32_t capacity;
    std::memcpy(&capacity, buffer_, sizeof capacity);
    return capacity;
  }
  void SetCapacityWord(uint32_t capacity) { std::memcpy(buffer_, &capacity, sizeof capacity); }
  char* Chars() { return chars_ != nullptr ? chars_ : buffer_; }
  bool CheckSize(size_t size) const;
  bool ReplaceRaw(size_t position, size_t count, const char* text, size_t textLength);

  char* chars_;
  char buffer_[16];
  uint32_t size_;
  MemoryTag tag_;
};

static_assert(sizeof(FlexString) == 32, "pointer, 16-byte buffer, size and tag");

inline bool operator==(const FlexString& a, const FlexString& b) { return a.Equals(b); }
inline bool operator<(const FlexString& a, const FlexString& b) { return a.Less(b); }
