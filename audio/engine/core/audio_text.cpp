/*
 * Copies, compares, searches, formats and converts zero-terminated 8-bit and 16-bit texts. The
 * four 8-bit text comparisons run through one loop that takes a mapping and a limit, and the two
 * counted copies share one template. No state is kept between calls. The copying and appending
 * routines take no destination size, so the caller provides the room.
 */
#include "audio/engine/core/audio_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/engine/core/audio_memory.h"

namespace {

// The platform decides whether plain char is signed; this cast makes byte 0xE9 count as -23
// everywhere, so it sorts before 'a' (97).
int32_t Signed(char c) { return static_cast<signed char>(c); }

// Only 'A' to 'Z' move, by 32: 'Q' (81) becomes 'q' (113), while accented letters pass through
// unchanged.
template <typename Character>
int32_t Fold(Character c) {
  int32_t value = static_cast<int32_t>(c);
  return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value;
}

int32_t FoldSigned(char c) { return Fold(static_cast<signed char>(c)); }

int32_t NonNegative(int32_t n) { return n < 0 ? 0 : n; }

// The comparison shared by the 8-bit forms: up to limit characters, each mapped first.
template <typename Map>
int32_t CompareMapped(const char* a, const char* b, int32_t limit, Map map) {
  for (int32_t i = 0; i < limit; ++i) {
    int32_t x = map(a[i]);
    int32_t y = map(b[i]);
    // A difference, not just a sign: "a" against "c" gives -2. Mapped values lie in -128..127, so
    // the subtraction cannot overflow.
    if (x != y) return x - y;
    // x equals y here, so both texts end together; a shorter text has already left through the
    // difference above.
    if (x == 0) return 0;
  }
  return 0;
}

constexpr int32_t kNoLimit = 0x7FFFFFFF;

// At most n characters, stopping after a copied terminator; never terminates nor pads.
template <typename Character>
Character* CopyBounded(Character* destination, const Character* source, int32_t n) {
  int32_t limit = NonNegative(n);
  for (int32_t i = 0; i < limit; ++i) {
    destination[i] = source[i];
    // Tested after the copy, so a terminator within the limit arrives too: "ab" with n = 3 writes
    // three characters, with n = 2 only 'a' and 'b'.
    if (source[i] == 0) break;
  }
  return destination;
}

}  // namespace

int32_t AudioStringLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

char* AudioCopyString(char* destination, const char* source) {
  size_t i = 0;
  do {
    destination[i] = source[i];
  } while (source[i++] != 0);
  return destination;
}

char* AudioCopyStringN(char* destination, const char* source, int32_t n) {
  return CopyBounded(destination, source, n);
}

char* AudioAppendString(char* destination, const char* source) {
  AudioCopyString(destination + std::strlen(destination), source);
  return destination;
}

char* AudioAppendStringN(char* destination, const char* source, int32_t n) {
  if (n <= 0) return destination;
  char* end = destination + std::strlen(destination);
  int32_t i = 0;
  // Starts on the old terminator. Appending "cdef" with n = 2 to "ab" gives "abcd" and needs 5
  // bytes in destination.
  for (; i < n && source[i] != 0; ++i) end[i] = source[i];
  end[i] = 0;
  return destination;
}

int32_t AudioCompareString(const char* a, const char* b) { return CompareMapped(a, b, kNoLimit, Signed); }

int32_t AudioCompareStringN(const char* a, const char* b, int32_t n) {
  return CompareMapped(a, b, NonNegative(n), Signed);
}

int32_t AudioCompareStringNoCase(const char* a, const char* b) { return CompareMapped(a, b, kNoLimit, FoldSigned); }

int32_t AudioCompareStringNoCaseN(const char* a, const char* b, int32_t n) {
  return CompareMapped(a, b, NonNegative(n), FoldSigned);
}

// Bytes compare as unsigned here and zeros do not end the comparison: 0xE9 against 'a' gives 136,
// where AudioCompareString gives -120.
int32_t AudioCompareMemory(const void* a, const void* b, int32_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (int32_t i = 0; i < n; ++i)
    if (x[i] != y[i]) return static_cast<int32_t>(x[i]) - static_cast<int32_t>(y[i]);
  return 0;
}

void* AudioMoveMemory(void* destination, const void* source, size_t n) {
  unsigned char* to = static_cast<unsigned char*>(destination);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  // With the destination higher, copying from the end reads each byte before the overlap
  // overwrites it; going forward would repeat the first bytes. With the destination lower, the
  // reverse holds.
  if (from < to) {
    for (size_t i = n; i > 0; --i) to[i - 1] = from[i - 1];
  } else {
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
  }
  return destination;
}

char* AudioDuplicateString(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  char* copy = static_cast<char*>(GetAudioMemory().Allocate(length + 1, __FILE__, __LINE__, 0, false));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}

const char* AudioSkipSpaces(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n') ++text;
  return text;
}

const char* AudioFindString(const char* text, const char* part) {
  size_t partLength = std::strlen(part);
  if (partLength == 0) return text;
  size_t remaining = std::strlen(text);
  // remaining counts the characters from at to the end, which keeps memcmp inside text. partLength
  // is at least 1, so the loop ends before remaining could wrap below 0.
  for (const char* at = text; remaining >= partLength; ++at, --remaining)
    if (std::memcmp(at, part, partLength) == 0) return at;
  return nullptr;
}

int32_t AudioFormatString(char* buffer, int32_t size, const char* format, ...) {
  if (buffer == nullptr || size <= 0) return -1;
  va_list arguments;
  va_start(arguments, format);
  int result = std::vsnprintf(buffer, static_cast<size_t>(size), format, arguments);
  va_end(arguments);
  buffer[size - 1] = 0;
  // The full length, even when the text was cut: 12345 printed with "%d" into 4 bytes leaves "123"
  // and returns 5.
  return result;
}

// Counts 16-bit units, so a surrogate pair counts as two.
int32_t AudioWideStringLength(const char16_t* text) {
  int32_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

char16_t* AudioCopyWideStringN(char16_t* destination, const char16_t* source, int32_t n) {
  return CopyBounded(destination, source, n);
}

int32_t AudioCompareWideString(const char16_t* a, const char16_t* b) {
  for (size_t i = 0;; ++i) {
    if (a[i] != b[i]) return static_cast<int32_t>(a[i]) - static_cast<int32_t>(b[i]);
    if (a[i] == 0) return 0;
  }
}

int32_t AudioCompareWideStringNoCaseN(const char16_t* a, const char16_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t x = Fold(a[i]);
    int32_t y = Fold(b[i]);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
  return 0;
}

char* AudioNarrowInPlace(char16_t* buffer) {
  if (buffer == nullptr) return nullptr;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
  size_t i = 0;
  for (;; ++i) {
    char16_t character;
    // Read whole before byte i is written. The write position i never passes the read position 2 *
    // i, so characters still to come stay intact.
    std::memcpy(&character, bytes + 2 * i, sizeof(character));
    unsigned char low = static_cast<unsigned char>(character & 0xFF);
    if (low == 0) break;
    bytes[i] = low;
  }
  bytes[i] = 0;
  return reinterpret_cast<char*>(bytes);
}

char16_t* AudioWidenInPlace(void* buffer, int32_t bufferSize) {
  if (buffer == nullptr || bufferSize <= 0) return nullptr;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  size_t length = strnlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(bufferSize));
  // Checked before the first write, so a refused buffer is unchanged. "abc" needs 8 bytes; a
  // bufferSize of 7 is refused.
  if (length == static_cast<size_t>(bufferSize) || static_cast<size_t>(bufferSize) < 2 * length + 2) return nullptr;
  bytes[2 * length] = 0;
  bytes[2 * length + 1] = 0;
  // Goes from the last character down, because each one moves to twice its index; going up would
  // overwrite characters not yet read. The zero goes into the second byte, the little-endian
  // order.
  for (size_t i = length; i > 0; --i) {
    bytes[2 * (i - 1)] = bytes[i - 1];
    bytes[2 * (i - 1) + 1] = 0;
  }
  return static_cast<char16_t*>(buffer);
}
