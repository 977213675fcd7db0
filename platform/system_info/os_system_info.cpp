/*
 * Reads facts about the machine from small kernel text files, system calls and the environment
 * into buffers the caller provides. File queries share one path: a bounded read, then trimming in
 * place, then a search or a number conversion on top. Results too long for a buffer are cut to
 * fit, and failures give an empty text, 0 or null. Nothing is cached, so each call asks the system
 * again.
 */
#include "platform/system_info/os_system_info.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Capacity must be at least 1, or capacity - 1 below would wrap around; the callers return early
// on 0.
bool CopyTrimmed(const char* start, const char* end, char* out, size_t capacity) {
  while (start < end && IsBlank(*start)) ++start;
  while (end > start && IsBlank(end[-1])) --end;
  // The length test keeps a lone quote from counting as both ends of a pair.
  if (end - start >= 2 && *start == '"' && end[-1] == '"') {
    ++start;
    --end;
  }
  size_t length = static_cast<size_t>(end - start);
  if (length >= capacity) length = capacity - 1;
  std::memmove(out, start, length);  // out may be the text itself
  out[length] = '\0';
  return true;
}
}  // namespace

size_t OsReadSmallFile(const char* path, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = '\0';
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return 0;
  size_t used = 0;
  ssize_t got;
  // One read may return less than asked for, so it repeats until end of file, an error or a full
  // buffer.
  while (used < capacity - 1 && (got = read(file, buffer + used, capacity - 1 - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  close(file);
  buffer[used] = '\0';
  return used;
}

bool OsFindKeyValue(const char* text, const char* key, char separator, char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  size_t keyLength = std::strlen(key);
  for (const char* line = text; line != nullptr && *line != '\0';) {
    const char* lineEnd = std::strchr(line, '\n');
    if (lineEnd == nullptr) lineEnd = line + std::strlen(line);
    if (std::strncmp(line, key, keyLength) == 0) {
      const char* p = line + keyLength;
      while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
      // A longer key fails here and the search goes on: looking for "model" with ':' passes over
      // "model name : X" and stops at "model : 85".
      if (p < lineEnd && *p == separator) return CopyTrimmed(p + 1, lineEnd, out, capacity);
    }
    line = *lineEnd == '\n' ? lineEnd + 1 : lineEnd;
  }
  return false;
}

size_t OsReadTrimmedFile(const char* path, char* buffer, size_t capacity) {
  size_t length = OsReadSmallFile(path, buffer, capacity);
  if (length == 0) return 0;
  CopyTrimmed(buffer, buffer + length, buffer, capacity);
  return std::strlen(buffer);
}

uint64_t OsTotalPhysicalMemoryBytes() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes; widening first keeps the product from overflowing
  // where long has 32 bits.
  return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

bool OsKernelRelease(char* out, size_t capacity) {
  utsname names;
  if (capacity == 0) return false;
  out[0] = '\0';
  if (uname(&names) != 0) return false;
  return CopyTrimmed(names.release, names.release + std::strlen(names.release), out, capacity) && out[0] != '\0';
}

bool OsHostName(char* out, size_t capacity) {
  if (capacity == 0) return false;
  if (gethostname(out, capacity) != 0) {
    out[0] = '\0';
    return false;
  }
  // A name cut to fit may come back without its terminator.
  out[capacity - 1] = '\0';
  return out[0] != '\0';
}

const char* OsUserLocaleName() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

void OsPrimaryDisplayPciIds(const char* drmFolder, uint32_t* vendor, uint32_t* device) {
  *vendor = 0;
  *device = 0;
  if (drmFolder == nullptr) return;
  constexpr int kMaxCards = 64;
  bool haveFallback = false;
  for (int card = 0; card < kMaxCards; ++card) {
    char path[512];
    char text[32];
    auto readId = [&](const char* attribute, uint32_t* out) {
      std::snprintf(path, sizeof(path), "%s/card%d/device/%s", drmFolder, card, attribute);
      if (OsReadTrimmedFile(path, text, sizeof(text)) == 0) return false;
      char* end = nullptr;
      const unsigned long value = std::strtoul(text, &end, 16);
      // Rejects text without hex digits; "0x10de" is accepted and gives 4318.
      if (end == text || value > 0xFFFFFFFFul) return false;
      *out = static_cast<uint32_t>(value);
      return true;
    };
    uint32_t cardVendor = 0, cardDevice = 0, bootDisplay = 0;
    // Gaps in the numbering are skipped, not taken as the end.
    if (!readId("vendor", &cardVendor) || !readId("device", &cardDevice)) continue;
    const bool primary = readId("boot_vga", &bootDisplay) && bootDisplay == 1;
    // The first complete card is held as fallback until a primary one replaces it.
    if (primary || !haveFallback) {
      *vendor = cardVendor;
      *device = cardDevice;
      haveFallback = true;
    }
    if (primary) return;
  }
}
