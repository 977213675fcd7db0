/*
 * Stores text either in the 16-byte inline buffer or in tagged heap storage, and capacity_ alone
 * decides which member of the storage union is live. The operations that change the length first
 * check it against kMaxSize, then grow through GrowStorage if needed, write the characters, and
 * finish in SetSize, which records the size and writes the terminator. Code that switches storage
 * therefore has to update capacity_ before it calls SetSize or Data. Failures come back as false
 * rather than as exceptions. The free functions at the end work on ranges of records holding such
 * strings, and both storage tags are instantiated here.
 */
#include "foundation/text/core_string.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {
// Capacity counts characters without the terminator, hence the extra byte. Widening to size_t
// before the addition keeps the sum out of 32-bit arithmetic.
char* AllocateCharacters(uint32_t capacity, MemoryTag tag) {
  return static_cast<char*>(AllocateTagged(static_cast<size_t>(capacity) + 1, 16, tag, 0, __FILE__, __LINE__));
}
}  // namespace

template <MemoryTag kTag>
TaggedString<kTag>::TaggedString() noexcept : size_(0), capacity_(kInlineCapacity) { storage_.inlineChars[0] = '\0'; }

// Delegating to the default constructor first gives Assign a valid empty string to work on. A null
// text, or an assignment that fails, leaves it empty.
template <MemoryTag kTag>
TaggedString<kTag>::TaggedString(const char* text) : TaggedString() {
  if (text != nullptr) Assign(text, std::strlen(text));
}

template <MemoryTag kTag>
TaggedString<kTag>::TaggedString(const char* chars, size_t count) : TaggedString() { Assign(chars, count); }

template <MemoryTag kTag>
TaggedString<kTag>::TaggedString(const TaggedString& other) : TaggedString() { Assign(other.CStr(), other.size_); }

// The move assignment begins with Reset, which reads capacity_, so the members must already
// describe an empty inline string.
template <MemoryTag kTag>
TaggedString<kTag>::TaggedString(TaggedString&& other) noexcept : TaggedString() { *this = static_cast<TaggedString&&>(other); }

template <MemoryTag kTag>
TaggedString<kTag>::~TaggedString() {
  if (!IsInline()) FreeTagged(storage_.heapChars, kTag);
}

template <MemoryTag kTag>
TaggedString<kTag>& TaggedString<kTag>::operator=(const TaggedString& other) {
  if (this != &other) Assign(other.CStr(), other.size_);
  return *this;
}

template <MemoryTag kTag>
TaggedString<kTag>& TaggedString<kTag>::operator=(TaggedString&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  // The record holds no pointer into itself, so the storage moves bitwise.
  std::memcpy(&storage_, &other.storage_, sizeof storage_);
  size_ = other.size_;
  capacity_ = other.capacity_;
  // Returning the source to the inline capacity is what hands over ownership: its destructor then
  // sees an inline string and does not free the block now held here.
  other.capacity_ = kInlineCapacity;
  other.size_ = 0;
  other.storage_.inlineChars[0] = '\0';
  return *this;
}

template <MemoryTag kTag>
TaggedString<kTag>& TaggedString<kTag>::operator=(const char* text) {
  if (text == nullptr) {
    // A null text empties the string but keeps its storage and capacity for later use.
    SetSize(0);
  } else {
    Assign(text, std::strlen(text));
  }
  return *this;
}

// Unchecked: size must not exceed capacity_, because the terminator goes to index size. Heap
// storage has capacity_ + 1 bytes and the inline buffer 16, so size == capacity_ still fits.
template <MemoryTag kTag>
void TaggedString<kTag>::SetSize(size_t size) {
  size_ = static_cast<uint32_t>(size);
  Data()[size] = '\0';
}

template <MemoryTag kTag>
bool TaggedString<kTag>::CheckLength(size_t size) const {
  if (size <= kMaxSize) return true;
  ENGINE_ERROR("String: length %zu is beyond the maximum of %u", size, kMaxSize);
  return false;
}

// Rounds the size up to a multiple of 16 less one, or grows by half when that gives more. From 15
// to hold 20: 20 | 15 = 31, and 7 > 10 fails, so 31. From 47 to hold 48: 48 | 15 = 63, and 23 > 21
// holds, so 47 + 23 = 70.
template <MemoryTag kTag>
uint32_t TaggedString<kTag>::GrownCapacity(uint32_t capacity, uint32_t newSize) {
  uint64_t newCapacity = newSize | kInlineCapacity;
  // Reached only for sizes from 0x7FFFFFF0 up, where the rounding would pass kMaxSize; the exact
  // size is used instead.
  if (newCapacity > kMaxSize) return newSize;
  if (capacity / 2 > newCapacity / 3) {
    uint64_t geometric = static_cast<uint64_t>(capacity) + capacity / 2;
    newCapacity = geometric > kMaxSize ? kMaxSize : geometric;
  }
  return static_cast<uint32_t>(newCapacity);
}

// Moves the text into new heap storage large enough for newSize; the first size_ characters are kept.
// On a failed allocation nothing changes.
template <MemoryTag kTag>
bool TaggedString<kTag>::GrowStorage(size_t newSize) {
  uint32_t newCapacity = GrownCapacity(capacity_, static_cast<uint32_t>(newSize));
  char* chars = AllocateCharacters(newCapacity, kTag);
  if (chars == nullptr) return false;
  // The copy has to precede the next lines: heapChars overlays the inline characters, and CStr
  // still needs the old capacity_ to find the text.
  std::memcpy(chars, CStr(), size_);
  if (!IsInline()) FreeTagged(storage_.heapChars, kTag);
  storage_.heapChars = chars;
  capacity_ = newCapacity;
  chars[size_] = '\0';
  return true;
}

template <MemoryTag kTag>
bool TaggedString<kTag>::Grow(size_t newSize, bool trim) {
  if (!CheckLength(newSize)) return false;
  if (capacity_ < newSize) {
    if (!GrowStorage(newSize)) return false;
  } else if (trim && newSize <= kInlineCapacity) {
    // Without a size change elsewhere, trimming also shortens the text: Grow(4, true) on "abcdef"
    // leaves "abcd", even if it was inline already.
    size_t kept = newSize < size_ ? newSize : size_;
    if (!IsInline()) {
      // The pointer is saved first because copying into inlineChars overwrites heapChars in the
      // union.
      char* heap = storage_.heapChars;
      std::memcpy(storage_.inlineChars, heap, kept);
      FreeTagged(heap, kTag);
      capacity_ = kInlineCapacity;
    }
    SetSize(kept);
  } else if (newSize == 0) {
    SetSize(0);
  }
  return newSize != 0;
}

template <MemoryTag kTag>
bool TaggedString<kTag>::Assign(const char* chars, size_t count) {
  const char* own = CStr();
  // Handled apart because growing or freeing the storage would invalidate such a source.
  // AssignPart recognises own as this string and moves the characters in place, so the two methods
  // do not call each other endlessly.
  if (count != 0 && chars >= own && chars < own + size_) {
    return AssignPart(own, size_, static_cast<size_t>(chars - own), count);
  }
  if (!CheckLength(count)) return false;
  if (capacity_ < count) {
    // The old text is not needed: drop it before growing so that it is not copied.
    uint32_t oldSize = size_;
    size_ = 0;
    if (!GrowStorage(count)) {
      // GrowStorage left the old storage alone, so restoring the size brings the old text back
      // whole.
      size_ = oldSize;
      return false;
    }
  }
  if (count != 0) std::memmove(Data(), chars, count);
  SetSize(count);
  return true;
}

template <MemoryTag kTag>
bool TaggedString<kTag>::Assign(const char* text) { return text == nullptr ? Assign("", 0) : Assign(text, std::strlen(text)); }

template <MemoryTag kTag>
bool TaggedString<kTag>::AssignPart(const char* chars, size_t size, size_t position, size_t count) {
  if (position > size) {
    ENGINE_ERROR("String: substring position %zu is beyond the size %zu", position, size);
    return false;
  }
  // Subtracting after the range check cannot wrap, and clipping against the remainder lets kToEnd
  // serve as a count.
  size_t available = size - position;
  if (count > available) count = available;
  if (chars == CStr()) {
    // A substring of itself: cut the tail, then move the rest down over the head.
    char* own = Data();
    std::memmove(own, own + position, count);
    SetSize(count);
    return true;
  }
  return Assign(chars + position, count);
}

template <MemoryTag kTag>
void TaggedString<kTag>::Reset() {
  if (!IsInline()) FreeTagged(storage_.heapChars, kTag);
  capacity_ = kInlineCapacity;
  size_ = 0;
  storage_.inlineChars[0] = '\0';
}

template <MemoryTag kTag>
bool TaggedString<kTag>::Append(const char* chars, size_t count) {
  if (count == 0) return true;
  size_t newSize = static_cast<size_t>(size_) + count;
  if (!CheckLength(newSize)) return false;
  // A source inside the own characters moves when the storage grows.
  const char* own = CStr();
  bool aliased = chars >= own && chars < own + capacity_ + 1;
  size_t offset = aliased ? static_cast<size_t>(chars - own) : 0;
  if (capacity_ < newSize) {
    if (!GrowStorage(newSize)) return false;
    // The old block may be freed by now, so the source is found again at the same offset in the
    // new one. This is what makes appending a string to itself work.
    if (aliased) chars = CStr() + offset;
  }
  std::memmove(Data() + size_, chars, count);
  SetSize(newSize);
  return true;
}

template <MemoryTag kTag>
bool TaggedString<kTag>::Append(const char* text) { return text == nullptr || Append(text, std::strlen(text)); }

// Growing "ab" to 5 with fill 'x' gives "abxxx". Shrinking only moves the terminator and keeps the
// capacity.
template <MemoryTag kTag>
bool TaggedString<kTag>::Resize(size_t newSize, char fill) {
  if (!CheckLength(newSize)) return false;
  if (newSize > size_) {
    if (capacity_ < newSize && !GrowStorage(newSize)) return false;
    std::memset(Data() + size_, fill, newSize - size_);
  }
  SetSize(newSize);
  return true;
}

template <MemoryTag kTag>
bool TaggedString<kTag>::ResizeForOverwrite(size_t newSize) {
  if (!CheckLength(newSize)) return false;
  if (newSize > capacity_ && !GrowStorage(newSize)) return false;
  SetSize(newSize);
  return true;
}

// May provide more than asked, since GrownCapacity rounds: Reserve(20) on a new string gives 31.
template <MemoryTag kTag>
bool TaggedString<kTag>::Reserve(size_t capacity) {
  if (!CheckLength(capacity)) return false;
  return capacity_ >= capacity || GrowStorage(capacity);
}

// Searches by length, so zero bytes inside either text are matched like others. An empty pattern
// is found at position itself, including position == size_. For "abd" in "abcabd", memchr stops at
// 0, memcmp fails, memchr goes on to 3, and 3 is returned.
template <MemoryTag kTag>
size_t TaggedString<kTag>::FindCharacters(const char* chars, size_t count, size_t position) const {
  if (position > size_ || count > size_ - position) return kNotFound;
  if (count == 0) return position;
  const char* text = CStr();
  // The last start at which count characters still fit. The check above guarantees it is not
  // before text + position.
  const char* last = text + size_ - count;
  for (const char* at = text + position; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, chars[0], static_cast<size_t>(last - at) + 1));
    if (at == nullptr) break;
    if (std::memcmp(at, chars, count) == 0) return static_cast<size_t>(at - text);
  }
  return kNotFound;
}

template <MemoryTag kTag>
size_t TaggedString<kTag>::Find(const char* text, size_t position) const { return FindCharacters(text, std::strlen(text), position); }

template <MemoryTag kTag>
size_t TaggedString<kTag>::Find(char character, size_t position) const { return FindCharacters(&character, 1, position); }

// The member bodies are visible only in this source file, so a further tag needs its own
// instantiation here to link.
template class TaggedString<kMemoryTagString>;
template class TaggedString<kMemoryTagThreadTemp>;

void DestroyCoreStrings(CoreString* first, CoreString* last) {
  for (; first != last; ++first) first->Reset();
}

void DestroyCoreStringValuePairs(CoreStringValuePair* first, CoreStringValuePair* last) {
  for (; first != last; ++first) first->text.Reset();
}

void DestroyCoreStringPairs(CoreStringPair* first, CoreStringPair* last) {
  for (; first != last; ++first) {
    first->first.Reset();
    first->second.Reset();
  }
}

// Erasing [1, 3) of five records assigns 3 to 1 and 4 to 2, then resets the texts of 3 and 4 and
// returns the position of 3. The vacated records stay constructed, with empty texts and their old
// values.
CoreStringValuePair* EraseCoreStringValuePairs(CoreStringValuePair* first, CoreStringValuePair* last,
                                               CoreStringValuePair* end) {
  if (first == last) return end;
  CoreStringValuePair* to = first;
  for (CoreStringValuePair* from = last; from != end; ++from, ++to) {
    to->text = from->text;
    to->value = from->value;
  }
  DestroyCoreStringValuePairs(to, end);
  return to;
}

// memcmp compares unsigned bytes, so UTF-8 bytes from 0x80 sort after ASCII. "ab" precedes "abc"
// by size, and equal texts give false, as sorted containers require.
bool CoreStringLess::operator()(const CoreString& a, const CoreString& b) const {
  size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
  int order = std::memcmp(a.CStr(), b.CStr(), common);
  return order != 0 ? order < 0 : a.Size() < b.Size();
}
