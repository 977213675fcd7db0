/*
 * Reads a version text from left to right into the fields of a VersionNumber and orders two such
 * values. ParseVersionNumber chains the steps of VersionParser with &&, so the first step that
 * returns false ends the parse and leaves the later fields at 0. The steps share one cursor and
 * have to run in the order of the text.
 */
#include "foundation/text/version_number.h"

#include <cstdio>

#include "foundation/reporting/report.h"

namespace {

// A cursor over the text; a step advances it only past characters it accepted.
class VersionParser {
 public:
  explicit VersionParser(const char* text) : at_(text != nullptr ? text : "") {}

  // A number where the text may also end (the field stays 0); false after reporting anything else.
  bool Number(int32_t& field) {
    if (*at_ == '\0') return true;
    if (!IsDigit(*at_)) return Bad();
    uint32_t value = 0;  // 32-bit accumulation, wrapping as the stored texts never need
    for (; IsDigit(*at_); ++at_) value = value * 10 + static_cast<uint32_t>(*at_ - '0');
    field = static_cast<int32_t>(value);
    return true;
  }
  bool Dot() {
    if (*at_ == '\0') return true;
    if (*at_ != '.') return Bad();
    ++at_;
    return true;
  }
  // False when the parse ends here: after an 'x' (no build number) or a bad letter.
  bool ReleaseLetter(int32_t& field) {
    char letter = *at_;
    if (letter == '\0') {
      field = kReleaseFinal;
      return true;
    }
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
    switch (letter) {
      case 'a': field = kReleaseAlpha; break;
      case 'b': field = kReleaseBeta; break;
      case 'f': field = kReleaseFinal; break;
      case 'p': field = kReleasePatch; break;
      // Ends the chain without a report, so build stays 0.
      case 'x': field = kReleaseExperimental; return false;
      default: return Bad();
    }
    ++at_;
    return true;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  bool Bad() {
    char text[96];
    unsigned char c = static_cast<unsigned char>(*at_);
    // Only printable ASCII is shown as a character; control and non-ASCII bytes appear in
    // hexadecimal.
    if (c >= 0x20 && c < 0x7F) {
      std::snprintf(text, sizeof text, "Bad character '%c' in version number", c);
    } else {
      std::snprintf(text, sizeof text, "Bad character 0x%02X in version number", c);
    }
    ReportMessage(text, 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }

  const char* at_;
};

}  // namespace

// The kind is compared before the build: 3.4.2f9 is older than 3.4.2p1, since 2 < 3 settles it.
bool VersionNumber::IsLess(const VersionNumber& a, const VersionNumber& b) {
  const int32_t left[] = {a.major, a.minor, a.patch, a.releaseKind, a.build};
  const int32_t right[] = {b.major, b.minor, b.patch, b.releaseKind, b.build};
  for (int i = 0; i < 5; ++i) {
    if (left[i] != right[i]) return left[i] < right[i];
  }
  return false;
}

VersionNumber ParseVersionNumber(const char* text) {
  VersionNumber version;
  VersionParser parser(text);
  // "3.4.2p2" gives 3, 4, 2, kReleasePatch, 2. "3.4" gives 3, 4, 0, kReleaseFinal, 0, because the
  // steps accept the end of the text.
  if (parser.Number(version.major) && parser.Dot() && parser.Number(version.minor) && parser.Dot() &&
      parser.Number(version.patch) && parser.ReleaseLetter(version.releaseKind)) {
    parser.Number(version.build);
  }
  return version;
}
