/*
 * Implements a string that moves between inline, owned and referenced characters while its tag
 * stays fixed. Two fields encode the form: a null chars_ means inline, and otherwise the capacity
 * word in buffer_ tells owned storage from a reference. Since that word overlays the inline text,
 * the order of copying characters and setting the word matters throughout. Writers first turn a
 * reference into private characters through Reserve, or replace it outright, and insertions and
 * appends go through Replace into ReplaceRaw.
 */
#include "foundation/text/flex_string.h"

#include <cstdio>

#include "foundation/reporting/report.h"

namespace {
char* AllocateChars(size_t capacity, MemoryTag tag) {
  return static_cast<char*>(AllocateTagged(capacity + 1, 16, tag, 0, __FILE__, __LINE__));
}
}  // namespace

FlexString::FlexString(const char* text, MemoryTag tag) : FlexString(tag) { Assign(text); }

FlexString::FlexString(const FlexString& other) : FlexString(other.tag_) { AssignCopy(other); }

// Copying the whole buffer carries either the inline text or the capacity word, so each form moves
// the same way. The source becomes inline and empty and no longer frees the block.
FlexString::FlexString(FlexString&& other) noexcept
    : chars_(other.chars_), buffer_{}, size_(other.size_), tag_(other.tag_) {
  std::memcpy(buffer_, other.buffer_, sizeof buffer_);
  other.chars_ = nullptr;
  other.buffer_[0] = '\0';
  other.size_ = 0;
}

FlexString& FlexString::operator=(FlexString&& other) noexcept {
  if (this == &other) return *this;
  // Storage never changes tags: a string of another tag is copied.
  if (other.tag_ != tag_ && other.OwnsStorage()) {
    AssignCopy(other);
    return *this;
  }
  Destroy();
  chars_ = other.chars_;
  std::memcpy(buffer_, other.buffer_, sizeof buffer_);
  size_ = other.size_;
  other.chars_ = nullptr;
  other.buffer_[0] = '\0';
  other.size_ = 0;
  return *this;
}

FlexString FlexString::Reference(const char* chars, size_t length, MemoryTag tag) {
  FlexString string(tag);
  string.SetReference(chars, length);
  return string;
}

// chars must not be null, as a null pointer means the inline form. Nothing is copied, so the
// characters need not end in a zero, and CStr then returns them as they are.
void FlexString::SetReference(const char* chars, size_t length) {
  if (!CheckSize(length)) return;
  Destroy();
  chars_ = const_cast<char*>(chars);  // never written through while a reference
  SetCapacityWord(0);
  size_ = static_cast<uint32_t>(length);
}

uint32_t FlexString::Capacity() const {
  if (chars_ == nullptr) return kInlineCapacity;
  uint32_t capacity = CapacityWord();
  // For a reference the size stands in, because the word 0 marks the form and is not a real
  // capacity.
  return capacity != 0 ? capacity : size_;
}

bool FlexString::CheckSize(size_t size) const {
  if (size <= kMaxSize) return true;
  char text[96];
  std::snprintf(text, sizeof text, "FlexString: %zu characters exceed the length limit", size);
  ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
  return false;
}

// Only owned storage is freed; the referenced characters are simply let go.
void FlexString::Destroy() {
  if (OwnsStorage()) FreeTagged(chars_, tag_);
  chars_ = nullptr;
  buffer_[0] = '\0';
  size_ = 0;
}

// Sets the capacity exactly, without rounding, and can also shrink: owned storage of 100 asked for
// 20 is reallocated to 20, and asked for 15 or less it returns inline if the text fits. A
// reference comes out inline or owned, which other methods use to obtain writable characters.
bool FlexString::Reserve(size_t capacity) {
  if (!CheckSize(capacity)) return false;
  if (capacity < size_) capacity = size_;  // never cuts the text
  if (chars_ == nullptr) {
    if (capacity <= kInlineCapacity) return true;
    char* storage = AllocateChars(capacity, tag_);
    if (storage == nullptr) return false;
    // Must come before SetCapacityWord, which overwrites the first four bytes of the inline text.
    std::memcpy(storage, buffer_, size_ + 1);
    chars_ = storage;
    SetCapacityWord(static_cast<uint32_t>(capacity));
    return true;
  }
  if (CapacityWord() != 0) {
    if (capacity > kInlineCapacity) {
      void* moved = ReallocateTagged(chars_, capacity + 1, 16, tag_, 0, __FILE__, __LINE__);
      if (moved == nullptr) return false;
      chars_ = static_cast<char*>(moved);
      SetCapacityWord(static_cast<uint32_t>(capacity));
      return true;
    }
    char* storage = chars_;
    std::memcpy(buffer_, storage, size_ + 1);
    FreeTagged(storage, tag_);
    chars_ = nullptr;
    return true;
  }
  // A reference: the referenced characters are copied and left alone. They need not be terminated
  // at the size, so the terminator is written rather than copied.
  if (capacity <= kInlineCapacity) {
    std::memcpy(buffer_, chars_, size_);
    buffer_[size_] = '\0';
    chars_ = nullptr;
    return true;
  }
  char* storage = AllocateChars(capacity, tag_);
  if (storage == nullptr) return false;
  std::memcpy(storage, chars_, size_);
  storage[size_] = '\0';
  chars_ = storage;
  SetCapacityWord(static_cast<uint32_t>(capacity));
  return true;
}

char* FlexString::MutableData() {
  // Reserve(size_) keeps the text and gives a short reference the inline buffer, a longer one its
  // own block.
  if (IsReference() && !Reserve(size_)) return nullptr;
  return Chars();
}

bool FlexString::Assign(const char* text, size_t length) {
  const char* start = CStr();
  if (size_ != 0 && text >= start && text < start + size_) {
    // A part of this string: the characters move to the front of the own storage.
    size_t offset = static_cast<size_t>(text - start);
    if (length > size_ - offset) length = size_ - offset;
    char* chars = MutableData();
    if (chars == nullptr) return false;
    if (offset != 0) std::memmove(chars, chars + offset, length);
    chars[length] = '\0';
    size_ = static_cast<uint32_t>(length);
    return true;
  }
  if (!CheckSize(length)) return false;
  // References are excluded although their Capacity() may suffice, since their characters must not
  // be written.
  if (!IsReference() && length <= Capacity()) {
    char* chars = Chars();
    std::memmove(chars, text, length);
    chars[length] = '\0';
    size_ = static_cast<uint32_t>(length);
    return true;
  }
  if (length <= kInlineCapacity) {
    // Only a reference gets here (owned storage holds at least 16): nothing to free.
    std::memcpy(buffer_, text, length);
    buffer_[length] = '\0';
    chars_ = nullptr;
    size_ = static_cast<uint32_t>(length);
    return true;
  }
  char* storage = AllocateChars(length, tag_);
  if (storage == nullptr) return false;
  std::memcpy(storage, text, length);
  storage[length] = '\0';
  // The old block is freed only after the new one is filled, so a failed allocation leaves the
  // string as it was.
  if (OwnsStorage()) FreeTagged(chars_, tag_);
  chars_ = storage;
  SetCapacityWord(static_cast<uint32_t>(length));
  size_ = static_cast<uint32_t>(length);
  return true;
}

// Sharing a reference allocates nothing, but the copy then depends on the same outside characters
// staying alive. This string keeps its own tag in either case.
bool FlexString::AssignCopy(const FlexString& other) {
  if (this == &other) return true;
  if (other.IsReference()) {
    if (OwnsStorage()) FreeTagged(chars_, tag_);
    chars_ = other.chars_;
    SetCapacityWord(0);
    size_ = other.size_;
    return true;
  }
  return Assign(other.CStr(), other.size_);
}

bool FlexString::Resize(size_t newSize, char fill) {
  if (!CheckSize(newSize)) return false;
  // Even shrinking needs private characters, because the terminator is written at the new size.
  // Reserving the larger of the two sizes also means the next line need not grow again.
  if (IsReference() && !Reserve(newSize > size_ ? newSize : size_)) return false;
  if (newSize > Capacity() && !Reserve(newSize)) return false;
  char* chars = Chars();
  if (newSize > size_) std::memset(chars + size_, fill, newSize - size_);
  chars[newSize] = '\0';
  size_ = static_cast<uint32_t>(newSize);
  return true;
}

bool FlexString::ResizeForStoredCharacters(uint32_t count, uint64_t bytesLeft) {
  // Checked before allocating, so a damaged count of a billion with 12 bytes left costs no memory.
  if (count > bytesLeft) return false;
  return Resize(count, 1);
}

bool FlexString::Replace(size_t position, size_t count, const char* text, size_t textLength) {
  // Done before the overlap test. If text pointed into the referenced characters, they are now
  // outside this string and remain unchanged, so they can be read directly.
  if (IsReference() && !Reserve(size_)) return false;
  // A position past the end turns into an append at size_.
  if (position > size_) position = size_;
  if (count > size_ - position) count = size_ - position;
  const char* start = CStr();
  if (text == nullptr || text < start || text > start + size_) return ReplaceRaw(position, count, text, textLength);
  // The text is part of this string and would move under the tail or a reallocation.
  char stackCopy[kStackCopyLimit];
  char* copy = stackCopy;
  if (textLength >= kStackCopyLimit) {
    copy = static_cast<char*>(AllocateTagged(textLength, 16, kMemoryTagThreadTemp, 0, __FILE__, __LINE__));
    if (copy == nullptr) return false;
  }
  std::memcpy(copy, text, textLength);
  bool replaced = ReplaceRaw(position, count, copy, textLength);
  // The copy pointer still equals stackCopy when no heap block was taken, so only a real
  // allocation is freed.
  if (copy != stackCopy) FreeTagged(copy, kMemoryTagThreadTemp);
  return replaced;
}

// Expects a string that is not a reference, position + count within size_, and text outside its
// characters. Replacing 5 characters at 0 of "hello world" by "hi" gives tail 6 and size 8: the
// tail moves from 5 to 2, making "hi world".
bool FlexString::ReplaceRaw(size_t position, size_t count, const char* text, size_t textLength) {
  size_t tail = size_ - position - count;
  size_t newSize = size_ - count + textLength;
  if (!CheckSize(newSize)) return false;
  if (newSize > Capacity()) {
    // Doubling keeps repeated appends from reallocating each time: an inline string that needs 16
    // goes to 30.
    size_t doubled = static_cast<size_t>(Capacity()) * 2;
    if (doubled > kMaxSize) doubled = kMaxSize;
    if (!Reserve(newSize > doubled ? newSize : doubled)) return false;
  }
  char* chars = Chars();
  // The tail moves first, since a longer text would overwrite its start. memmove is needed because
  // the two ranges can overlap. With a null text the gap keeps whatever bytes it held.
  std::memmove(chars + position + textLength, chars + position + count, tail);
  if (text != nullptr) std::memcpy(chars + position, text, textLength);
  chars[newSize] = '\0';
  size_ = static_cast<uint32_t>(newSize);
  return true;
}

// Form, capacity and tag play no part: a reference equals an owned string with the same bytes.
bool FlexString::Equals(const FlexString& other) const {
  return size_ == other.size_ && std::memcmp(CStr(), other.CStr(), size_) == 0;
}

bool FlexString::Less(const FlexString& other) const {
  size_t shorter = size_ < other.size_ ? size_ : other.size_;
  int order = std::memcmp(CStr(), other.CStr(), shorter);  // compares as unsigned bytes
  if (order != 0) return order < 0;
  return size_ < other.size_;
}

// A referenced string is at first shared by the result; Replace then makes it private, even for an
// empty text, before appending.
FlexString FlexString::ConcatCString(const FlexString& string, const char* text) {
  FlexString result(kMemoryTagThreadTemp);
  size_t textLength = std::strlen(text);
  size_t combined = string.size_ + textLength;
  if (combined > 14) result.Reserve(combined);
  result.AssignCopy(string);
  result.Replace(result.size_, 0, text, textLength);
  return result;
}

FlexString FlexString::ConcatFromCString(const char* text, const FlexString& string) {
  FlexString result(kMemoryTagThreadTemp);
  size_t textLength = std::strlen(text);
  size_t combined = string.size_ + textLength;
  // Room for both parts is requested up front so that the second need not grow the storage.
  // Reserve(15) allocates nothing, so heap storage begins at 16 characters.
  if (combined > 14) result.Reserve(combined);
  result.Assign(text, textLength);
  result.Replace(result.size_, 0, string.CStr(), string.size_);
  return result;
}
