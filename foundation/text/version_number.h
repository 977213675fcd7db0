// Build version numbers of the form major.minor.patch, a release letter and a build number (for
// example 3.4.2p2), parsed and ordered to tell whether content was built by a version older than
// the oldest one accepted.
#pragma once

#include <cstdint>

// Release letters, case-insensitive: a alpha, b beta, f final, p patch, x experimental (no build
// number follows). A text that ends where the letter would stand is a final release.
enum VersionReleaseKind : int32_t {
  kReleaseAlpha = 0,
  kReleaseBeta = 1,
  kReleaseFinal = 2,
  kReleasePatch = 3,
  kReleaseExperimental = 4,
};

struct VersionNumber {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  int32_t releaseKind = 0;
  int32_t build = 0;

  // True when a is older than b: the first differing field, in field order, decides.
  static bool IsLess(const VersionNumber& a, const VersionNumber& b);
  bool operator==(const VersionNumber&) const = default;
};

// Never fails: an unexpected character is reported (error) and ends the parse, the fields read so
// far keeping their values and the rest staying 0. Characters after the build number are ignored.
VersionNumber ParseVersionNumber(const char* text);
