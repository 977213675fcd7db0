/*
 * Manages a terminated text in a plain allocator block. Storage is obtained in Reserve, which the
 * copying and formatting methods call before they write. The struct has no destructor, so
 * assigning one GiString to another copies only the pointer, and just one of the two may release
 * the block afterwards.
 */
#include "gi/runtime/memory/gi_string.h"

#include <cstdio>
#include <cstring>

#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

const char kEmptyText[1] = {'\0'};

void Clear(GiString* string) {
  string->length = 0;
  string->capacity = 0;
  string->chars = nullptr;
}

}  // namespace

const char* GiString::CStr() const { return chars != nullptr ? chars : kEmptyText; }

void GiString::Release() {
  GiFreeUnaligned(chars, __FILE__, __LINE__, "GiString::Release");
  chars = nullptr;
}

bool GiString::Reserve(int32_t n) {
  if (n < length) return false;
  if (n == capacity) return true;
  if (GiGetAllocator() == nullptr) return false;
  // The old block stays until the new one exists, so a failure loses nothing. The extra byte holds
  // the terminator.
  char* storage = static_cast<char*>(
      GiAllocateUnaligned(static_cast<uint32_t>(n) + 1u, __FILE__, __LINE__, "GiString::Reserve"));
  if (storage == nullptr) return false;
  if (chars != nullptr && length > 0) std::memcpy(storage, chars, static_cast<size_t>(length));
  GiFreeUnaligned(chars, __FILE__, __LINE__, "GiString::Reserve old");
  chars = storage;
  chars[length] = '\0';
  capacity = n;
  return true;
}

void GiString::Assign(const GiString& other) {
  if (&other == this) return;
  GiFreeUnaligned(chars, __FILE__, __LINE__, "GiString::Assign");
  Clear(this);
  if (other.capacity == 0 || other.chars == nullptr) return;
  if (!Reserve(other.capacity)) {
    GiReport(kGiSeverityError, "GI string: cannot allocate %d bytes for a copy", other.capacity + 1);
    return;
  }
  // Reserve made this capacity equal to other's, so copying the whole capacity and its terminator
  // byte fits.
  std::memcpy(chars, other.chars, static_cast<size_t>(other.capacity) + 1u);
  length = other.length;
}

void GiString::CopyConstruct(const GiString& other) {
  Clear(this);
  Assign(other);
}

void GiString::ConstructFromText(const char* text) {
  Clear(this);
  if (text == nullptr) return;
  const size_t size = std::strlen(text);
  if (size == 0) return;
  // The longest text taken has 0x7FFFFFFE characters, so that size + 1 still fits an int32_t.
  if (size > 0x7FFFFFFEu || !Reserve(static_cast<int32_t>(size))) {
    GiReport(kGiSeverityError, "GI string: cannot allocate %zu bytes for a text", size + 1);
    return;
  }
  std::memcpy(chars, text, size + 1);
  length = static_cast<int32_t>(size);
}

void GiString::FormatV(const char* pattern, va_list arguments) {
  // Measuring consumes an argument list, so it runs on a copy and leaves arguments for the writing
  // pass.
  va_list measure;
  va_copy(measure, arguments);
  const int size = std::vsnprintf(nullptr, 0, pattern, measure);
  va_end(measure);
  GiString formatted;
  if (size < 0 || !formatted.Reserve(size)) {
    Release();
    Clear(this);
    return;
  }
  // Formatted apart first: the arguments may point into this string.
  std::vsnprintf(formatted.chars, static_cast<size_t>(size) + 1u, pattern, arguments);
  formatted.length = size;
  // The old block goes first, then this string takes over formatted's block, which nothing frees
  // at the end of the scope.
  Release();
  *this = formatted;
}

void GiString::Format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  FormatV(pattern, arguments);
  va_end(arguments);
}
