// Names for code addresses of this process: the function (demangled), its module, and the source
// file and line where the module carries debug information. Lookups are serialised by one lock;
// the debug information of the process is read on first use and kept.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kOsSymbolTextCapacity = 2048;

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
