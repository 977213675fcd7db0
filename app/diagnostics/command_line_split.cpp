/*
 * Builds an argument vector by cutting one text in place, and answers small questions about the
 * process from /proc. BuildArgumentVector reads the NUL-separated arguments, joins them into a
 * single text with quotes where a split would otherwise lose something, and passes it to
 * SplitCommandLine. The entries point into that text, so the two are kept and released as a pair.
 */
#include "app/diagnostics/command_line_split.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "foundation/system/command_line.h"
#include "foundation/text/string_utilities.h"

namespace {
char gEmptyEntry[1] = {'\0'};

bool IsSeparator(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The process-wide text and vector that the stored arguments point into.
DynamicArray<char> gCommandLineText;
DynamicArray<char*> gArgumentVector;
}  // namespace

bool SplitCommandLine(DynamicArray<char*>& vector, char* text) {
  vector.tag = kMemoryTagDefault;
  if (vector.PushBack(gEmptyEntry) == nullptr) return false;
  char* position = text;
  while (position != nullptr && *position != '\0') {
    while (IsSeparator(*position)) ++position;
    bool quoted = *position == '"';
    if (quoted) ++position;
    // With just the empty entry present, the next token is the program path. Its closing quote is
    // removed and the scan goes on unquoted, so "a b"c d gives a bc and then d. A later quoted
    // token ends where a separator follows a quote.
    bool first = vector.size == 1;
    char* start = position;
    if (*start == '\0') break;
    char* end = start;
    for (;;) {
      char c = *end;
      if (c == '\0') break;
      if (IsSeparator(c)) {
        if (!quoted) break;
        // The test end > start keeps the opening quote of a token such as " a" from being taken
        // for its closing quote.
        if (end > start && end[-1] == '"') break;
        ++end;
      } else if (c == '\\' && quoted && end[1] == '"') {
        // The program path keeps the quote after a backslash for the next test; later tokens keep
        // both characters.
        end += first ? 1 : 2;
      } else if (c == '"' && first && quoted) {
        // The count includes the terminator. end now rests on the character after the quote, so it
        // does not advance.
        std::memmove(end, end + 1, std::strlen(end + 1) + 1);
        quoted = false;
      } else {
        ++end;
      }
    }
    // Reached when the program path is an empty pair of quotes. It adds no entry, so the next
    // token is still treated as the path.
    if (end == start) {
      position = end;
      continue;
    }
    if (quoted) {
      // The closing quote goes; a quoted token cut off by the end of the text keeps its last
      // character.
      if (end[-1] == '"') end[-1] = '\0';
      position = end;
    } else if (*end != '\0') {
      *end = '\0';
      position = end + 1;
    } else {
      position = end;
    }
    if (vector.PushBack(start) == nullptr) {
      vector.FreeStorage();
      vector.size = 0;
      return false;
    }
  }
  return true;
}

bool BuildArgumentVector() {
  int file = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  DynamicArray<char> bytes;
  bytes.tag = kMemoryTagDefault;
  char chunk[4096];
  ssize_t got;
  bool ok = true;
  while ((got = read(file, chunk, sizeof chunk)) > 0) {
    for (ssize_t i = 0; i < got && ok; ++i) {
      // Arguments come NUL-separated: rejoin them, quoting those that hold separators or are empty,
      // so that the split gives them back.
      ok = bytes.PushBack(chunk[i]) != nullptr;
    }
  }
  close(file);
  DynamicArray<char> text;
  text.tag = kMemoryTagDefault;
  size_t argumentStart = 0;
  for (size_t i = 0; ok && i < bytes.size; ++i) {
    if (bytes[i] != '\0') continue;
    // The arguments prog, a b and an empty one become prog "a b" "", which splits into the same
    // three.
    bool needsQuotes = i == argumentStart;
    for (size_t j = argumentStart; j < i; ++j) needsQuotes = needsQuotes || IsSeparator(bytes[j]);
    if (text.size > 0) ok = ok && text.PushBack(' ') != nullptr;
    if (needsQuotes) ok = ok && text.PushBack('"') != nullptr;
    for (size_t j = argumentStart; ok && j < i; ++j) ok = text.PushBack(bytes[j]) != nullptr;
    if (needsQuotes) ok = ok && text.PushBack('"') != nullptr;
    argumentStart = i + 1;
  }
  ok = ok && text.PushBack('\0') != nullptr;
  bytes.FreeStorage();
  DynamicArray<char*> vector;
  if (!ok || !SplitCommandLine(vector, text.data)) {
    text.FreeStorage();
    return false;
  }
  // The old pair is released after the new one is complete, so a failed call leaves the earlier
  // arguments in place.
  gArgumentVector.FreeStorage();
  gCommandLineText.FreeStorage();
  gCommandLineText = text;
  gArgumentVector = vector;
  StoreCommandLine(static_cast<int32_t>(gArgumentVector.size), gArgumentVector.data);
  return true;
}

bool TextEqualsIgnoreCase(const char* text, const char* other) { return CompareStringsIgnoreCase(text, other) == 0; }

int32_t GetWindowsVersionNumber() { return 0; }

int32_t GetProcessIntegrityLevel(uint32_t* rid) {
  if (rid != nullptr) *rid = kMediumIntegrityRid;
  return 0;
}

bool IsLowIntegrityProcess() {
  uint32_t rid = 0;
  return GetProcessIntegrityLevel(&rid) == 0 && rid == kLowIntegrityRid;
}

bool IsDebuggerAttached() {
  int file = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[4096];
  size_t used = 0;
  ssize_t got;
  while (used < sizeof buffer - 1 && (got = read(file, buffer + used, sizeof buffer - 1 - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  close(file);
  buffer[used] = '\0';
  static const char kField[] = "TracerPid:";
  for (size_t i = 0; i + sizeof kField - 1 <= used; ++i) {
    if ((i != 0 && buffer[i - 1] != '\n') || std::memcmp(buffer + i, kField, sizeof kField - 1) != 0) continue;
    const char* value = buffer + i + sizeof kField - 1;
    while (*value == ' ' || *value == '\t') ++value;
    // A process id is printed without leading zeros, so its first digit decides: 0 is no tracer,
    // 4242 is one.
    return *value >= '1' && *value <= '9';
  }
  return false;
}
