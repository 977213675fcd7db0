/*
 * Parses a reply's status line in the caller's buffer and encodes text as Base64, with no
 * allocation; both functions report through result codes.
 */
#include "audio/engine/core/network_text.h"

#include <cstring>

#include "audio/engine/core/audio_result.h"

namespace {

// The end of the word starting at begin: the first space or terminator before length; -1 without one.
int32_t WordEnd(const char* text, int32_t begin, int32_t length) {
  for (int32_t i = begin; i < length; ++i)
    if (text[i] == ' ' || text[i] == '\0') return i;
  return -1;
}

}  // namespace

// "HTTP/1.1 404 Not Found" gives protocol 1 and code 404, and the first two words become strings
// of their own.
int32_t ParseStatusLine(char* text, int32_t length, int32_t* protocol, int32_t* code) {
  if (text == nullptr || protocol == nullptr || code == nullptr || length <= 0) return kAudioInvalidArgument;
  const int32_t firstEnd = WordEnd(text, 0, length);
  if (firstEnd < 0) return kAudioInvalidArgument;
  int32_t match = -1;
  for (int32_t i = 0; i < 3 && match < 0; ++i) {
    const size_t wordLength = std::strlen(kStatusLineProtocols[i]);
    // The length is compared as well, so the whole word must match, case included; HTTP/1.10 is
    // not taken for HTTP/1.1.
    if (static_cast<size_t>(firstEnd) == wordLength && std::memcmp(text, kStatusLineProtocols[i], wordLength) == 0)
      match = i;
  }
  if (match < 0) return kAudioInvalidArgument;
  // The text ends after its first word, so what follows the terminator must not be read as a code.
  if (text[firstEnd] == '\0') return kAudioInvalidArgument;
  const int32_t secondBegin = firstEnd + 1;
  const int32_t secondEnd = WordEnd(text, secondBegin, length);
  if (secondEnd < 0) return kAudioInvalidArgument;
  int64_t value = 0;
  bool negative = false;
  int32_t i = secondBegin;
  if (i < secondEnd && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Stops at the first other character: 200x gives 200, and a word without digits gives 0.
  for (; i < secondEnd && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at the 32-bit maximum keeps the next step of times ten well inside 64
    // bits, however long the number.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  // Written after the last check, so a refused line is left unchanged.
  text[firstEnd] = '\0';
  text[secondEnd] = '\0';
  *protocol = match;
  *code = static_cast<int32_t>(negative ? -value : value);
  return kAudioOk;
}

// Every started group of three bytes takes four characters, plus the terminator: "Ma" becomes
// "TWE=" and needs a size of 5. When room runs out, out holds an unterminated part that must not
// be used.
int32_t Base64Encode(const char* text, char* out, int32_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text == nullptr || out == nullptr || size < 0) return kAudioInvalidArgument;
  const size_t length = std::strlen(text);
  int32_t written = 0;
  auto put = [&](char c) {
    if (written >= size) return false;
    out[written++] = c;
    return true;
  };
  for (size_t i = 0; i < length; i += 3) {
    const uint32_t a = static_cast<unsigned char>(text[i]);
    const uint32_t b = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : 0;
    const uint32_t c = i + 2 < length ? static_cast<unsigned char>(text[i + 2]) : 0;
    const uint32_t triple = (a << 16) | (b << 8) | c;
    if (!put(kAlphabet[(triple >> 18) & 63]) || !put(kAlphabet[(triple >> 12) & 63]) ||
        !put(i + 1 < length ? kAlphabet[(triple >> 6) & 63] : '=') || !put(i + 2 < length ? kAlphabet[triple & 63] : '='))
      return kAudioInvalidArgument;
  }
  if (!put('\0')) return kAudioInvalidArgument;
  return kAudioOk;
}
