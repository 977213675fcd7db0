#include "foundation/text/utf8_conversion.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr char16_t kReplacementCharacter = 0xFFFD;

// Decodes into out (room for byteCount units: no sequence yields more units than bytes) and returns
// the number of units written. Well-formed sequences follow the Unicode table of valid byte ranges,
// which excludes overlong forms, surrogates and code points above U+10FFFF.
size_t DecodeUtf8(const uint8_t* bytes, size_t byteCount, char16_t* out) {
  size_t units = 0;
  size_t i = 0;
  while (i < byteCount) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out[units++] = lead;
      ++i;
      continue;
    }
    int continuationCount;
    uint32_t codePoint;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuationCount = 1;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuationCount = 2;
      codePoint = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuationCount = 3;
      codePoint = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out[units++] = kReplacementCharacter;
      ++i;
      continue;
    }
    size_t next = i + 1;
    int accepted = 0;
    while (accepted < continuationCount && next < byteCount && bytes[next] >= low && bytes[next] <= high) {
      codePoint = (codePoint << 6) | (bytes[next] & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++next;
      ++accepted;
    }
    i = next;
    if (accepted < continuationCount) {
      // The bytes taken so far are the longest start of a valid sequence: one replacement for them.
      out[units++] = kReplacementCharacter;
    } else if (codePoint >= 0x10000) {
      codePoint -= 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(codePoint);
    }
  }
  return units;
}

void TurnSlashesIntoBackslashes(WideString& text) {
  for (char16_t& unit : text) {
    if (unit == u'/') unit = u'\\';
  }
}
}  // namespace

void AbortOnExhaustedStringMemory() { std::abort(); }

void ConvertUtf8ToWide(const char* source, size_t byteCount, WideString& out) {
  if (source == nullptr || byteCount == 0) {
    out.clear();
    return;
  }
  out.resize(byteCount);
  out.resize(DecodeUtf8(reinterpret_cast<const uint8_t*>(source), byteCount, out.data()));
}

void ConvertUtf8PathToWide(const CoreString& path, WideString& out) {
  ConvertUtf8ToWide(path.CStr(), path.Size(), out);
  TurnSlashesIntoBackslashes(out);
}

void ConvertUtf8CPathToWide(const char* text, WideString& out) {
  ConvertUtf8ToWide(text, text == nullptr ? 0 : std::strlen(text), out);
  TurnSlashesIntoBackslashes(out);
}
