/*
 * Two independent converters between UTF-8 and UTF-16 live here. DecodeUtf8 replaces bad input
 * with U+FFFD, writes surrogate pairs and serves the WideString, raw-unit and path functions, so
 * bad text never makes those fail. The second converter moves caller-held source and target
 * pointers and stops with a result code at an illegal or cut sequence; the buffer and array
 * wrappers run it in lenient mode. The two differ above U+FFFF: U+1F600 becomes a pair in the
 * first and a single U+FFFD in the second. Functions that fill a string or array size it for the
 * worst case, then cut it to the count written.
 */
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
    // low and high bound the next continuation byte. Some leads narrow them for the second byte;
    // from the third byte on the plain range 0x80 to 0xBF holds again.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 are left out because they could only spell code points below 0x80, which fit in
    // one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuationCount = 1;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuationCount = 2;
      codePoint = lead & 0x0F;
      // After E0, a second byte below A0 would spell a code point under 0x800, which fits in two
      // bytes; after ED, one above 9F would land in the surrogates from U+D800 on.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuationCount = 3;
      codePoint = lead & 0x07;
      // F0 followed by less than 90 would stay under 0x10000, and F4 followed by more than 8F
      // would pass U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out[units++] = kReplacementCharacter;
      ++i;
      continue;
    }
    size_t next = i + 1;
    int accepted = 0;
    // Each accepted byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. The end test
    // stands before the read, so a sequence cut by the end stops here.
    while (accepted < continuationCount && next < byteCount && bytes[next] >= low && bytes[next] <= high) {
      codePoint = (codePoint << 6) | (bytes[next] & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++next;
      ++accepted;
    }
    // Decoding resumes at the refused byte, which may itself start a character: E2 82 41 gives one
    // U+FFFD and then 'A'.
    i = next;
    if (accepted < continuationCount) {
      // The bytes taken so far are the longest start of a valid sequence: one replacement for them.
      out[units++] = kReplacementCharacter;
    } else if (codePoint >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper bits 0x3D give D83D and the lower ten bits 0x200 give
      // DE00. Four bytes became two units, so out still has room.
      codePoint -= 0x10000;
      out[units++] = static_cast<char16_t>(0xD800 + (codePoint >> 10));
      out[units++] = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
      out[units++] = static_cast<char16_t>(codePoint);
    }
  }
  return units;
}

// Runs on decoded units; a surrogate half never equals '/', so characters above U+FFFF stay
// intact.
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
  // Sized at one unit per byte first, because DecodeUtf8 writes without testing for room; the
  // second resize cuts the string to the units written.
  out.resize(byteCount);
  out.resize(DecodeUtf8(reinterpret_cast<const uint8_t*>(source), byteCount, out.data()));
}

// No terminator is written, so the returned count is the only mark of where the text ends.
size_t ConvertUtf8ToUtf16Units(const char* source, size_t byteCount, char16_t* out) {
  if (source == nullptr || byteCount == 0) return 0;
  return DecodeUtf8(reinterpret_cast<const uint8_t*>(source), byteCount, out);
}

void ConvertUtf8PathToWide(const CoreString& path, WideString& out) {
  ConvertUtf8ToWide(path.CStr(), path.Size(), out);
  TurnSlashesIntoBackslashes(out);
}

void ConvertUtf8CPathToWide(const char* text, WideString& out) {
  ConvertUtf8ToWide(text, text == nullptr ? 0 : std::strlen(text), out);
  TurnSlashesIntoBackslashes(out);
}

// The reference converter.

namespace {

// Continuation bytes that follow each lead byte (the values for 0xF8..0xFF describe the obsolete
// five- and six-byte forms, which the legality test refuses).
constexpr uint8_t kTrailingBytes[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// What the accumulated bytes of a sequence with that many continuation bytes carry on top of the
// code point (the lead byte's marker bits and each continuation byte's 0x80).
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};
// The marker bits of a lead byte, by the sequence's length in bytes.
constexpr uint8_t kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

constexpr uint32_t kSurrogateHighStart = 0xD800;
constexpr uint32_t kSurrogateHighEnd = 0xDBFF;
constexpr uint32_t kSurrogateLowStart = 0xDC00;
constexpr uint32_t kSurrogateLowEnd = 0xDFFF;
constexpr uint32_t kMaxBmp = 0xFFFF;
constexpr uint32_t kMaxLegalUtf32 = 0x10FFFF;
constexpr char16_t kReplacementUnit = 0xFFFD;

}  // namespace

namespace {

// 0 marks a byte that cannot start a sequence: the continuation bytes, C0, C1 and everything from
// F5 up.
size_t Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool IsWellFormedUtf8(const uint8_t* bytes, size_t length) {
  size_t at = 0;
  while (at < length) {
    const size_t sequence = Utf8SequenceLength(bytes[at]);
    // The remaining length has to be tested before IsLegalUtf8Sequence, which reads the whole
    // sequence without knowing where the input ends. A lead of E2 with two bytes left fails here,
    // since 3 > 2.
    if (sequence == 0 || sequence > length - at || !IsLegalUtf8Sequence(sequence, bytes + at)) return false;
    at += sequence;
  }
  return true;
}

// The caller derives length from the lead byte, as IsWellFormedUtf8 and DecodeUtf8ToUtf16 do, and
// makes sure that many bytes can be read; neither is checked here.
bool IsLegalUtf8Sequence(size_t length, const uint8_t* bytes) {
  if (length < 1 || length > 4) return false;
  uint8_t lead = bytes[0];
  if (length >= 4 && (bytes[3] < 0x80 || bytes[3] > 0xBF)) return false;
  if (length >= 3 && (bytes[2] < 0x80 || bytes[2] > 0xBF)) return false;
  if (length >= 2) {
    uint8_t second = bytes[1];
    if (second > 0xBF) return false;
    switch (lead) {
      case 0xE0:
        if (second < 0xA0) return false;
        break;
      case 0xED:
        if (second >= 0xA0) return false;
        break;
      case 0xF0:
        if (second < 0x90) return false;
        break;
      case 0xF4:
        if (second >= 0x90) return false;
        break;
      default:
        if (second < 0x80) return false;
    }
  }
  // 80 to BF are continuation bytes, and C0 or C1 would be overlong: C1 BF would spell 0x7F.
  if (lead >= 0x80 && lead < 0xC2) return false;
  return lead < 0xF5;
}

// When the loop stops early, *source is left at the lead byte of the sequence that stopped it, so
// a caller can keep that tail and go on once more bytes arrive.
int32_t DecodeUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target, char16_t*,
                          int32_t mode) {
  const uint8_t* in = *source;
  char16_t* out = *target;
  int32_t result = kUtf16ConversionOk;
  while (in < sourceEnd) {
    size_t extra = kTrailingBytes[*in];
    // The lead and its extra bytes need extra + 1 places: E2 82 at the end has extra 2 and 2 bytes
    // left, so it is cut. This comes before the legality test, which reads all of them.
    if (extra >= static_cast<size_t>(sourceEnd - in)) {
      result = kUtf16SourceExhausted;
      break;
    }
    if (!IsLegalUtf8Sequence(extra + 1, in)) {
      result = kUtf16SourceIllegal;
      break;
    }
    const uint8_t* lead = in;
    uint32_t codePoint = 0;
    // Whole bytes are summed, marker bits included, and the table entry removes the markers in one
    // subtraction: E2 82 AC sums to 0xE412C, and less 0xE2080 that is 0x20AC.
    for (size_t i = 0; i <= extra; ++i) {
      if (i > 0) codePoint <<= 6;
      codePoint += *in++;
    }
    codePoint -= kOffsetsFromUtf8[extra];
    if (codePoint <= kMaxBmp) {
      if (codePoint >= kSurrogateHighStart && codePoint <= kSurrogateLowEnd) {
        if (mode == kUtf16ConversionStrict) {
          in = lead;
          result = kUtf16SourceIllegal;
          break;
        }
        *out++ = kReplacementUnit;
      } else {
        *out++ = static_cast<char16_t>(codePoint);
      }
    } else if (codePoint <= kMaxLegalUtf32 || mode != kUtf16ConversionStrict) {
      *out++ = kReplacementUnit;
    } else {
      in = lead;
      result = kUtf16SourceIllegal;
      break;
    }
  }
  *source = in;
  *target = out;
  return result;
}

int32_t EncodeUtf16ToUtf8(const char16_t** source, const char16_t* sourceEnd, uint8_t** target, uint8_t* targetEnd,
                          int32_t mode) {
  const char16_t* in = *source;
  uint8_t* out = *target;
  int32_t result = kUtf16ConversionOk;
  while (in < sourceEnd) {
    const char16_t* start = in;
    uint32_t codePoint = *in++;
    if (codePoint >= kSurrogateHighStart && codePoint <= kSurrogateHighEnd) {
      if (in < sourceEnd) {
        uint32_t low = *in;
        if (low >= kSurrogateLowStart && low <= kSurrogateLowEnd) {
          // D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200, plus 0x10000, which is 0x1F600.
          codePoint = ((codePoint - kSurrogateHighStart) << 10) + (low - kSurrogateLowStart) + 0x10000;
          ++in;
        } else if (mode == kUtf16ConversionStrict) {
          in = start;
          result = kUtf16SourceIllegal;
          break;
        }
      }
    } else if (mode == kUtf16ConversionStrict && codePoint >= kSurrogateLowStart && codePoint <= kSurrogateLowEnd) {
      in = start;
      result = kUtf16SourceIllegal;
      break;
    }
    // Lenient mode lets an unpaired surrogate through to here, where it takes three bytes like its
    // neighbours in value.
    size_t bytes = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint > kMaxBmp ? 4 : 3;
    // Room for the whole sequence is tested before writing, so the target never ends in a partial
    // character. Going back to start also gives back both halves of a pair.
    if (static_cast<size_t>(targetEnd - out) < bytes) {
      in = start;
      result = kUtf16TargetExhausted;
      break;
    }
    // The bytes are written backwards from the end of the sequence, the lowest six bits first:
    // 0x20AC stores AC, then 82, then 0x2 | 0xE0 = E2. That leaves out at the lead byte, hence the
    // second advance after the switch.
    out += bytes;
    switch (bytes) {
      case 4:
        *--out = static_cast<uint8_t>((codePoint | 0x80) & 0xBF);
        codePoint >>= 6;
        [[fallthrough]];
      case 3:
        *--out = static_cast<uint8_t>((codePoint | 0x80) & 0xBF);
        codePoint >>= 6;
        [[fallthrough]];
      case 2:
        *--out = static_cast<uint8_t>((codePoint | 0x80) & 0xBF);
        codePoint >>= 6;
        [[fallthrough]];
      default:
        *--out = static_cast<uint8_t>(codePoint | kFirstByteMark[bytes]);
    }
    out += bytes;
  }
  *source = in;
  *target = out;
  return result;
}

bool ConvertUtf8ToUtf16Buffer(const char* bytes, size_t length, char16_t* out, size_t* count) {
  const auto* in = reinterpret_cast<const uint8_t*>(bytes);
  char16_t* written = out;
  if (length == 0 || bytes == nullptr) {
    *count = 0;
    return true;
  }
  // Only an illegal sequence counts as failure. Units converted before it may already stand in
  // out, so after a false result the count of 0 is what matters, not the buffer's content.
  if (DecodeUtf8ToUtf16(&in, in + length, &written, out + length, kUtf16ConversionLenient) == kUtf16SourceIllegal) {
    *count = 0;
    return false;
  }
  *count = static_cast<size_t>(written - out);
  return true;
}

bool ConvertUtf8ToUtf16Array(const char* bytes, size_t length, DynamicArray<char16_t>& out) {
  out.Clear();
  if (!out.ReserveElements(length)) return false;
  size_t count = 0;
  bool converted = ConvertUtf8ToUtf16Buffer(bytes, length, out.data, &count);
  // The converter wrote straight into the reserved storage, so the size is set by hand afterwards.
  out.size = converted ? count : 0;
  return converted;
}

bool ConvertUtf8StringToUtf16Array(const CoreString& text, DynamicArray<char16_t>& out) {
  return ConvertUtf8ToUtf16Array(text.CStr(), text.Size(), out);
}

bool ConvertUtf16ArrayToUtf8String(const DynamicArray<char16_t>& units, CoreString& out) {
  // Four bytes per unit is more than enough: a single unit needs at most three and a pair needs
  // four for two units, so the encoder cannot run out of target.
  if (!out.Resize(4 * units.size)) return false;
  const char16_t* in = units.data;
  auto* start = reinterpret_cast<uint8_t*>(out.Data());
  uint8_t* written = start;
  if (units.size > 0 &&
      EncodeUtf16ToUtf8(&in, in + units.size, &written, start + 4 * units.size, kUtf16ConversionLenient) ==
          kUtf16SourceIllegal) {
    out.Resize(0);
    return false;
  }
  out.Resize(static_cast<size_t>(written - start));
  return true;
}
