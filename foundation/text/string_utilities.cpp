/*
 * Formats, compares, parses, trims, replaces and splits text for callers that hold either C
 * strings or CoreString. The comparison functions are one-line wrappers around templates that take
 * a byte mapping, so the exact and the case-ignoring versions share the same loops. Formatting
 * goes through fixed stack buffers and cuts text that does not fit. Parsing stops at the first
 * character that does not belong to the number and reports no error, so a caller that needs a
 * check can ask IsNumericText first.
 */
#include "foundation/text/string_utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The small number formatters write through these into a buffer of this size.
constexpr size_t kNumberBufferSize = 255;
constexpr char kIntPattern[] = "%d";
constexpr char kIntPatternAlt[] = "%+d";
constexpr char kTextAndIntPattern[] = "%s%d";
constexpr char kIntPairPattern[] = "%d, %d";
constexpr char kDoublePattern[] = "%g";

// Byte sizes: the exact count below 512, then one decimal unit step with the factor 1/1024.
constexpr char kUnknownByteSize[] = "Unknown";
static_assert(sizeof kUnknownByteSize == 8, "a 7-character text");
constexpr char kBytesPattern[] = "%lld B";
constexpr char kKilobytesPattern[] = "%.1f KB";
constexpr char kMegabytesPattern[] = "%.1f MB";
constexpr char kGigabytesPattern[] = "%.2f GB";
constexpr double kByteSizeFactor = 1.0 / 1024.0;

// Folds the letters A to Z only and does not depend on the locale; bytes of multi-byte characters
// pass through unchanged.
unsigned char FoldCase(char c) {
  unsigned char byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The sign of the result gives the order, by unsigned byte value, so bytes above 127 sort after
// ASCII.
template <typename Fold>
int CompareBytes(const char* a, const char* b, size_t count, Fold fold) {
  for (size_t i = 0; i < count; ++i) {
    unsigned char left = fold(a[i]);
    unsigned char right = fold(b[i]);
    if (left != right) return static_cast<int>(left) - static_cast<int>(right);
    // The folded bytes are equal here, so a terminator in a means one in b too. This is what ends
    // the comparison when count is SIZE_MAX.
    if (a[i] == '\0') return 0;
  }
  return 0;
}

unsigned char SameByte(char c) { return static_cast<unsigned char>(c); }

template <typename Fold>
bool BeginsWithBytes(const char* text, const char* prefix, Fold fold) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (fold(text[i]) != fold(prefix[i])) return false;  // also stops at text's terminator
  }
  return true;
}

// Works from the given lengths and does not look for a terminator; an empty suffix matches every
// text.
template <typename Fold>
bool EndsWithBytes(const char* text, size_t length, const char* suffix, size_t suffixLength, Fold fold) {
  if (suffixLength > length) return false;
  const char* tail = text + (length - suffixLength);
  for (size_t i = 0; i < suffixLength; ++i) {
    if (fold(tail[i]) != fold(suffix[i])) return false;
  }
  return true;
}

// The attribute lets the compiler check arguments against a pattern it can see; the pattern is
// parameter 1 and the values start at 2.
CoreString FormatNumber(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
CoreString FormatNumber(const char* pattern, ...) {
  char buffer[kNumberBufferSize];
  va_list arguments;
  va_start(arguments, pattern);
  // Text longer than 254 characters is cut, which can matter for FormatTextAndInt: a long text can
  // push the number out.
  std::vsnprintf(buffer, sizeof buffer, pattern, arguments);
  va_end(arguments);
  return CoreString(buffer);
}

}  // namespace

CoreString FormatStringV(const char* format, va_list arguments) {
  char buffer[kFormatBufferSize];
  // vsnprintf returns the length the whole text would have had, not what it stored, so the length
  // must be limited before it is used to read the buffer.
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  if (length < 0) return CoreString();
  size_t kept = static_cast<size_t>(length) < sizeof buffer ? static_cast<size_t>(length) : sizeof buffer - 1;
  return CoreString(buffer, kept);
}

CoreString FormatString(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CoreString result = FormatStringV(format, arguments);
  va_end(arguments);
  return result;
}

// Passes the vsnprintf result through unchanged: a value of size or more means that the text was
// cut, and a negative one means an error.
int FormatStringVRaw(char* buffer, size_t size, const char* format, va_list arguments) {
  return std::vsnprintf(buffer, size, format, arguments);
}

int FormatStringRaw(char* buffer, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = FormatStringVRaw(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

CoreString IntToString(int32_t value) { return FormatNumber(kIntPattern, value); }
// The plus flag writes the sign of positive numbers and zero too: 5 gives "+5" and 0 gives "+0".
CoreString IntToStringAlt(int32_t value) { return FormatNumber(kIntPatternAlt, value); }
CoreString FormatTextAndInt(const char* text, int32_t value) { return FormatNumber(kTextAndIntPattern, text, value); }
CoreString FormatIntPair(int32_t a, int32_t b) { return FormatNumber(kIntPairPattern, a, b); }
// %g keeps six significant digits, so 1234567 becomes "1.23457e+06"; the text does not always
// restore the value.
CoreString DoubleToString(double value) { return FormatNumber(kDoublePattern, value); }
CoreString MakeEmptyString() { return CoreString(); }

CoreString ConcatCStrings(const char* first, const char* second) {
  size_t firstLength = std::strlen(first);
  size_t secondLength = std::strlen(second);
  CoreString result;
  result.Reserve(firstLength + secondLength);
  result.Append(first, firstLength);
  result.Append(second, secondLength);
  return result;
}

CoreString ConcatStringAndCString(const CoreString& first, const char* second) {
  size_t secondLength = std::strlen(second);
  CoreString result;
  result.Reserve(first.Size() + secondLength);
  result.Append(first);
  result.Append(second, secondLength);
  return result;
}

// The separator goes in only between two non-empty parts, and the ends of the parts are not
// examined, so "a/" and "b" with "/" give "a//b".
CoreString JoinWithSeparator(const char* first, const char* separator, const char* second) {
  CoreString result(first);
  if (first[0] != '\0' && second[0] != '\0') result.Append(separator);
  result.Append(second);
  return result;
}

// Each unit takes over at half its size, so 511 gives "511 B", 512 gives "0.5 KB" and 524288 gives
// "0.5 MB". A negative count stands for an unknown size.
FlexString FormatByteSize(int64_t bytes) {
  char buffer[64];
  if (bytes < 0) {
    std::snprintf(buffer, sizeof buffer, "%s", kUnknownByteSize);
  } else if (bytes < 512) {
    std::snprintf(buffer, sizeof buffer, kBytesPattern, static_cast<long long>(bytes));
  } else if (bytes < 524288) {
    std::snprintf(buffer, sizeof buffer, kKilobytesPattern, static_cast<double>(bytes) * kByteSizeFactor);
  } else if (bytes < 536870912) {
    // The integer division first drops the incomplete kilobyte, then the factor makes megabytes:
    // 1600000 becomes 1562 and then "1.5 MB". The gigabyte case does the same with whole
    // megabytes.
    std::snprintf(buffer, sizeof buffer, kMegabytesPattern, static_cast<double>(bytes / 1024) * kByteSizeFactor);
  } else {
    std::snprintf(buffer, sizeof buffer, kGigabytesPattern, static_cast<double>(bytes / 1048576) * kByteSizeFactor);
  }
  return FlexString(buffer, kMemoryTagString);
}

int CompareStrings(const char* a, const char* b) { return CompareBytes(a, b, SIZE_MAX, SameByte); }
int CompareStringsIgnoreCase(const char* a, const char* b) { return CompareBytes(a, b, SIZE_MAX, FoldCase); }
// Compares at most count characters and stops earlier at a shared terminator; a count of 0 makes
// any two texts equal.
int CompareCharsIgnoreCase(const char* a, const char* b, size_t count) { return CompareBytes(a, b, count, FoldCase); }

bool BeginsWith(const char* text, const char* prefix) { return BeginsWithBytes(text, prefix, SameByte); }
bool BeginsWithIgnoreCase(const char* text, const char* prefix) { return BeginsWithBytes(text, prefix, FoldCase); }

bool EndsWithCaseSensitive(const char* text, size_t length, const char* suffix, size_t suffixLength) {
  return EndsWithBytes(text, length, suffix, suffixLength, SameByte);
}
bool EndsWithIgnoreCase(const char* text, size_t length, const char* suffix, size_t suffixLength) {
  return EndsWithBytes(text, length, suffix, suffixLength, FoldCase);
}

// Accepts one sign at the very start, digits, and a single point or comma anywhere after it.
// "-1,5" and ".5" pass; "1.2.3", "1-2", "1e5" and texts with spaces do not. At least one digit is
// required, so "", "+" and "." are not numeric.
bool IsNumericText(const char* text) {
  bool digit = false;
  bool point = false;
  for (const char* at = text; *at != '\0'; ++at) {
    char c = *at;
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c == '+' || c == '-') && at == text) {
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool IsNumericString(const CoreString& text) { return IsNumericText(text.CStr()); }

int32_t ParseInt(const char* text) {
  // long is 64-bit here: the value is clamped to the 32-bit range a 32-bit strtol saturates to.
  long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// strtoll itself stops at the 64-bit limits when the number is too large or too small.
int64_t ParseInt64(const char* text) { return std::strtoll(text, nullptr, 10); }

// Reads the number by hand, so the point is '.' whatever the locale. Leading spaces, a comma and
// an exponent are not understood: "1.5e3" gives 1.5 with consumed at 3.
float ParseFloat(const char* text, int* consumed) {
  const char* at = text;
  bool negative = false;
  // Compares the character first and then steps past it, so a plus sign is skipped as well.
  if (*at == '+' || *at == '-') negative = *at++ == '-';
  double value = 0;
  bool digits = false;
  for (; *at >= '0' && *at <= '9'; ++at) {
    value = value * 10 + (*at - '0');
    digits = true;
  }
  if (*at == '.') {
    ++at;
    double scale = 0.1;
    // Each digit after the point weighs a tenth of the one before: "12.25" adds 2 * 0.1 and then 5
    // * 0.01 to 12.
    for (; *at >= '0' && *at <= '9'; ++at) {
      value += (*at - '0') * scale;
      scale *= 0.1;
      digits = true;
    }
  }
  // Set before the check for digits, so it also counts a sign or point that no digit follows.
  if (consumed != nullptr) *consumed = static_cast<int>(at - text);
  if (!digits) return 0.0f;
  return static_cast<float>(negative ? -value : value);
}

// Moves two ends inward while their characters are in set; characters of set inside the text stay.
// strchr would also find the terminator of set, but the bounds keep both ends off the terminator
// of the text. A text made up of set characters alone gives an empty result.
CoreString TrimCharacters(const char* text, const char* set) {
  const char* first = text;
  const char* last = text + std::strlen(text);
  while (first < last && std::strchr(set, *first) != nullptr) ++first;
  while (last > first && std::strchr(set, last[-1]) != nullptr) --last;
  return CoreString(first, static_cast<size_t>(last - first));
}

void ReplaceAllInCoreString(CoreString& text, const CoreString& find, const CoreString& replacement, size_t start) {
  ReplaceAllInCoreStringC(text, find.CStr(), replacement.CStr(), start);
}

void ReplaceAllInCoreStringC(CoreString& text, const char* find, const char* replacement, size_t start) {
  // An empty find text would match without moving the search forward, so the loop below would not
  // end.
  if (find == nullptr || find[0] == '\0' || start > text.Size()) return;
  if (replacement == nullptr) replacement = "";
  size_t findLength = std::strlen(find);
  size_t replacementLength = std::strlen(replacement);
  // One character for another keeps the length, so the text is changed in place without building a
  // second one.
  if (findLength == 1 && replacementLength == 1) {
    char* chars = text.Data();
    for (size_t i = start; i < text.Size(); ++i) {
      if (chars[i] == find[0]) chars[i] = replacement[0];
    }
    return;
  }
  size_t found = text.FindCharacters(find, findLength, start);
  if (found == CoreString::kNotFound) return;
  // The part before start is copied over unsearched.
  CoreString result(text.CStr(), start);
  size_t from = start;
  while (found != CoreString::kNotFound) {
    result.Append(text.CStr() + from, found - from);
    result.Append(replacement, replacementLength);
    // The search goes on after the match in the original text, so replacements are not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba", and replacing "a" with "aa" ends.
    from = found + findLength;
    found = text.FindCharacters(find, findLength, from);
  }
  result.Append(text.CStr() + from, text.Size() - from);
  text = static_cast<CoreString&&>(result);
}

// Adds to out without clearing it; when an addition fails, the parts added before stay there.
// Empty parts are skipped and do not count towards maxParts. With maxParts 2, "a,b,c" gives "a"
// and "b,c". A limit of 0 sets no bound, because the countdown starts below the 1 that stops it.
bool SplitString(const char* text, char separator, DynamicArray<CoreString>& out, int maxParts) {
  size_t length = std::strlen(text);
  size_t start = 0;
  if (maxParts != 1) {
    while (const void* found = std::memchr(text + start, separator, length - start)) {
      size_t at = static_cast<size_t>(static_cast<const char*>(found) - text);
      if (at > start) {
        if (out.PushBack(CoreString(text + start, at - start)) == nullptr) return false;
        --maxParts;
      }
      start = at + 1;
      if (maxParts == 1 || start >= length) break;
    }
  }
  // What is left becomes the last part as it stands, separators included: "a,,b" with maxParts 2
  // ends with ",b". After a trailing separator nothing is left and no part is added.
  if (start < length && out.PushBack(CoreString(text + start, length - start)) == nullptr) return false;
  return true;
}
