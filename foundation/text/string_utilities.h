// Small text functions used everywhere: printf-style formatting into a CoreString, comparisons with
// and without case, prefix and suffix tests, number parsing and formatting, trimming, joining,
// splitting and replacing, and the byte-size texts of memory reports. Without case means only 'A'
// to 'Z' fold to 'a' to 'z'; every other byte compares as itself. Texts are zero-terminated unless
// a length is given. Nothing here reports: formatting truncates, parsing stops at the first
// character it does not take.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/text/flex_string.h"

// FormatString formats into a stack buffer of this size (10 239 characters and the zero).
constexpr size_t kFormatBufferSize = 10240;

CoreString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
CoreString FormatStringV(const char* format, va_list arguments);
// The C library's vsnprintf into a caller buffer; its result is returned.
// entry point for callers outside the engine that format into a plain buffer: nothing in game calls it.
int FormatStringRaw(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int FormatStringVRaw(char* buffer, size_t size, const char* format, va_list arguments);

// entry point for callers outside the engine that write an integer: nothing in game calls it.
CoreString IntToString(int32_t value);     // "-42"
// entry point for callers outside the engine that write a signed integer: nothing in game calls it.
CoreString IntToStringAlt(int32_t value);  // "+42", "-42": the sign always written
// entry point for callers outside the engine that write a text and an integer: nothing in game calls it.
CoreString FormatTextAndInt(const char* text, int32_t value);  // "text42"
// entry point for callers outside the engine that write two integers: nothing in game calls it.
CoreString FormatIntPair(int32_t a, int32_t b);                // "3, 4"
CoreString DoubleToString(double value);                       // "%g": "0.5", "1e+20"
CoreString MakeEmptyString();
// entry point for callers outside the engine that join two C strings: nothing in game calls it.
CoreString ConcatCStrings(const char* first, const char* second);
// entry point for callers outside the engine that join a string and a C string: nothing in game calls it.
CoreString ConcatStringAndCString(const CoreString& first, const char* second);
// The separator only when both parts are non-empty.
CoreString JoinWithSeparator(const char* first, const char* separator, const char* second);
// For memory reports: "Unknown" (negative), "511 B", "0.5 KB", "1.5 MB", "2.00 GB".
// entry point for callers outside the engine that write a byte size: nothing in game calls it.
FlexString FormatByteSize(int64_t bytes);

// The difference of the first differing bytes taken as unsigned; 0 when equal.
int CompareStrings(const char* a, const char* b);
int CompareStringsIgnoreCase(const char* a, const char* b);
// At most count bytes; stops after a terminator in a.
int CompareCharsIgnoreCase(const char* a, const char* b, size_t count);
// An empty prefix always matches.
bool BeginsWith(const char* text, const char* prefix);
// entry point for callers outside the engine that compare prefixes without case: nothing in game calls it.
bool BeginsWithIgnoreCase(const char* text, const char* prefix);
// False when the suffix is longer than the text; only the last suffixLength bytes are read.
// entry point for callers outside the engine that compare suffixes: nothing in game calls it.
bool EndsWithCaseSensitive(const char* text, size_t length, const char* suffix, size_t suffixLength);
bool EndsWithIgnoreCase(const char* text, size_t length, const char* suffix, size_t suffixLength);
// Digits with an optional leading sign and at most one '.' or ',' in all: "-1,5" and ".5" are
// numbers; "", "-", "1.2.3" and "1e5" are not.
bool IsNumericText(const char* text);
bool IsNumericString(const CoreString& text);

// Decimal as strtol with base 10 (leading white space and a sign accepted); values outside the
// 32-bit range saturate.
int32_t ParseInt(const char* text);
int64_t ParseInt64(const char* text);
// A sign, digits, an optional '.' and more digits; no exponent. consumed (when not null) receives
// the characters read, the sign and the '.' included. A text without digits gives 0.
float ParseFloat(const char* text, int* consumed);

// The text without leading and trailing characters of set.
CoreString TrimCharacters(const char* text, const char* set);
// Replaces every occurrence of find at or after start, left to right and not overlapping (the
// inserted text is not searched again). An empty find does nothing.
// entry point for callers outside the engine that replace every match in a string: nothing in game calls it.
void ReplaceAllInCoreString(CoreString& text, const CoreString& find, const CoreString& replacement, size_t start);
void ReplaceAllInCoreStringC(CoreString& text, const char* find, const char* replacement, size_t start);
// Appends the non-empty parts between separators to out; with maxParts above 0 the last part is the
// rest of the text (separators included). False when out cannot grow (the parts so far stay).
bool SplitString(const char* text, char separator, DynamicArray<CoreString>& out, int maxParts);
