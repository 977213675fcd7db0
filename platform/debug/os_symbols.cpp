#include "platform/debug/os_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/debug/os_modules.h"

namespace {
std::mutex gSymbolLock;
Dwfl* gDwfl = nullptr;
// The loader's counts of loads and unloads when gDwfl was made: its module list is that of then.
unsigned long long gDwflLoads = 0;
unsigned long long gDwflUnloads = 0;
// Reading a compilation unit's line table takes libdw about 150 KiB of stack (its first lines,
// files and folders are arrays on the stack), more than the smaller worker threads have: lookups
// from a thread with less than this left run on a helper thread of kDebugInfoThreadStack.
constexpr size_t kDebugInfoStackNeed = 512 * 1024;
constexpr size_t kDebugInfoThreadStack = 2 * 1024 * 1024;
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

int ReadLoaderCounts(dl_phdr_info* info, size_t, void* data) {
  unsigned long long* counts = static_cast<unsigned long long*>(data);
  counts[0] = info->dlpi_adds;
  counts[1] = info->dlpi_subs;
  return 1;
}

// The process's debug information, made again when libraries were loaded or unloaded since it was
// read: a library loaded later would have none, and one loaded where an unloaded one lay would be
// read with the old one's information.
Dwfl* ProcessDebugInfo() {
  unsigned long long counts[2] = {0, 0};
  dl_iterate_phdr(ReadLoaderCounts, counts);
  if (gDwfl != nullptr && counts[0] == gDwflLoads && counts[1] == gDwflUnloads) return gDwfl;
  if (gDwfl != nullptr) dwfl_end(gDwfl);
  gDwfl = nullptr;
  gDwflLoads = counts[0];
  gDwflUnloads = counts[1];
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

struct DebugInfoLookup {
  uintptr_t address;
  uintptr_t lookup;
  OsSymbolInfo* out;
};

// The function, source file and line of the lookup's address from the debug information.
void* DescribeFromDebugInfo(void* data) {
  const DebugInfoLookup& request = *static_cast<DebugInfoLookup*>(data);
  OsSymbolInfo& out = *request.out;
  Dwfl* dwfl = ProcessDebugInfo();
  Dwfl_Module* debugModule = dwfl != nullptr ? dwfl_addrmodule(dwfl, request.lookup) : nullptr;
  if (debugModule == nullptr) return nullptr;
  GElf_Off offset = 0;
  GElf_Sym symbol;
  const char* name = dwfl_module_addrinfo(debugModule, request.lookup, &offset, &symbol, nullptr, nullptr, nullptr);
  if (name != nullptr) {
    StoreNames(name, out);
    out.symbolOffset = request.address - (request.lookup - offset);
  }
  Dwfl_Line* line = dwfl_module_getsrc(debugModule, request.lookup);
  int lineNumber = 0;
  const char* source =
      line != nullptr ? dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr) : nullptr;
  if (source != nullptr) {
    CopySymbolText(out.sourceFile, source);
    out.line = static_cast<uint32_t>(lineNumber);
  }
  return nullptr;
}

// The bytes of stack left below this frame on the calling thread (0 when unknown).
size_t StackLeft() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
  pthread_attr_destroy(&attributes);
  if (!known) return 0;
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t bottom = reinterpret_cast<uintptr_t>(low);
  return here > bottom ? here - bottom : 0;
}

// Runs the debug-information lookup where the stack has room for it. Without a helper thread the
// lookup is left out (the dynamic symbols still name the function): a short stack would overflow.
void DescribeWithRoom(DebugInfoLookup& request) {
  if (StackLeft() >= kDebugInfoStackNeed) {
    DescribeFromDebugInfo(&request);
    return;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  pthread_t helper;
  const bool started = pthread_attr_setstacksize(&attributes, kDebugInfoThreadStack) == 0 &&
                       pthread_create(&helper, &attributes, DescribeFromDebugInfo, &request) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(helper, nullptr);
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

  DebugInfoLookup request{address, lookup, &out};
  DescribeWithRoom(request);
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
