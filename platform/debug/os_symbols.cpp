#include "platform/debug/os_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/debug/os_modules.h"

namespace {
std::mutex gSymbolLock;
Dwfl* gDwfl = nullptr;
char* gDebugInfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                   &gDebugInfoPath};

// Demangles into both forms; a name that is not a C++ name stays as it is.
void StoreNames(const char* mangled, OsSymbolInfo& out) {
  int status = 0;
  char* complete = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || complete == nullptr) {
    CopySymbolText(out.name, mangled);
    CopySymbolText(out.completeName, mangled);
    std::free(complete);
    return;
  }
  CopySymbolText(out.completeName, complete);
  // The name without parameters: cut at the '(' that opens the parameter list, the one that pairs
  // with the last ')' (scopes such as "(anonymous namespace)" come before it).
  size_t cut = std::strlen(complete);
  const char* close = std::strrchr(complete, ')');
  if (close != nullptr) {
    int depth = 0;
    for (const char* c = close; c >= complete; --c) {
      if (*c == ')') ++depth;
      else if (*c == '(' && --depth == 0) {
        cut = static_cast<size_t>(c - complete);
        break;
      }
    }
  }
  complete[cut] = '\0';
  CopySymbolText(out.name, complete);
  std::free(complete);
}

Dwfl* ProcessDebugInfo() {
  if (gDwfl != nullptr) return gDwfl;
  Dwfl* dwfl = dwfl_begin(&kCallbacks);
  if (dwfl == nullptr) return nullptr;
  dwfl_report_begin(dwfl);
  if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
    dwfl_end(dwfl);
    return nullptr;
  }
  gDwfl = dwfl;
  return gDwfl;
}
}  // namespace

bool OsDescribeCodeAddress(uintptr_t address, bool isReturnAddress, OsSymbolInfo& out) {
  std::memset(&out, 0, sizeof out);
  uintptr_t lookup = isReturnAddress && address > 0 ? address - 1 : address;
  std::lock_guard<std::mutex> hold(gSymbolLock);
  char path[kOsSymbolTextCapacity];
  OsModuleInfo module;
  if (!OsFindModule(lookup, path, sizeof path, module)) return false;
  CopySymbolText(out.modulePath, module.path);
  out.moduleBase = module.base;

  Dwfl* dwfl = ProcessDebugInfo();
  Dwfl_Module* debugModule = dwfl != nullptr ? dwfl_addrmodule(dwfl, lookup) : nullptr;
  if (debugModule != nullptr) {
    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* name = dwfl_module_addrinfo(debugModule, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    if (name != nullptr) {
      StoreNames(name, out);
      out.symbolOffset = address - (lookup - offset);
    }
    Dwfl_Line* line = dwfl_module_getsrc(debugModule, lookup);
    int lineNumber = 0;
    const char* source = line != nullptr ? dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)
                                         : nullptr;
    if (source != nullptr) {
      CopySymbolText(out.sourceFile, source);
      out.line = static_cast<uint32_t>(lineNumber);
    }
  }
  if (out.name[0] == '\0') {
    // Without debug information the dynamic symbol table may still know the function.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0 && info.dli_sname != nullptr) {
      StoreNames(info.dli_sname, out);
      out.symbolOffset = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
  }
  return true;
}

void OsRefreshSymbols() {
  std::lock_guard<std::mutex> hold(gSymbolLock);
  if (gDwfl != nullptr) dwfl_end(gDwfl);
  gDwfl = nullptr;
}
