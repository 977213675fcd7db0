// Names for code addresses of this process: the function (demangled), its module, and the source
// file and line where the module carries debug information. Lookups are serialised by one lock;
// the debug information of the process is read on first use and kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kOsSymbolTextCapacity = 2048;

// Copies a text (null: the empty one) into a fixed array of a symbol or frame record, cut to fit and
// always terminated.
template <size_t N>
void CopySymbolText(char (&target)[N], const char* source) {
  static_assert(N > 0);
  if (source == nullptr) source = "";
  size_t length = std::strlen(source);
  if (length >= N) length = N - 1;
  std::memcpy(target, source, length);
  target[length] = '\0';
}

struct OsSymbolInfo {
  char name[kOsSymbolTextCapacity];          // demangled function name without parameters; empty when unknown
  char completeName[kOsSymbolTextCapacity];  // demangled with parameters; empty when unknown
  uint64_t symbolOffset;                     // address - function start
  char sourceFile[kOsSymbolTextCapacity];    // empty when there is no line information
  uint32_t line;
  char modulePath[kOsSymbolTextCapacity];  // empty when no module holds the address
  uint64_t moduleBase;
};

// Fills out for address. A return address names the call that precedes it, so callers pass
// isReturnAddress true for every frame but the innermost. False when no module holds the address;
// out then holds empty texts.
bool OsDescribeCodeAddress(uintptr_t address, bool isReturnAddress, OsSymbolInfo& out);

// Forgets the cached debug information (after libraries were loaded or unloaded).
void OsRefreshSymbols();
