// The modules (the program and its shared libraries) loaded into this process.
#pragma once

#include <cstddef>
#include <cstdint>

struct OsModuleInfo {
  const char* path;  // as the loader knows it; the program's own entry is the resolved executable path
  uintptr_t base;    // lowest loaded address
  uintptr_t size;    // span of the loaded segments
};

// Calls visit for every loaded module in load order, the program first. Takes the loader's lock:
// not for signal handlers. Returns the number of modules visited; visit returning false stops.
using OsModuleVisitor = bool (*)(const OsModuleInfo& module, void* userData);
int OsEnumerateModules(OsModuleVisitor visit, void* userData);

// The module holding address: fills out (path pointing into out.path storage of the caller's
// buffer) and returns true; false when no module holds it.
bool OsFindModule(uintptr_t address, char* pathBuffer, size_t pathCapacity, OsModuleInfo& out);
