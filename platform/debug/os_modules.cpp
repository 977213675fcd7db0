/*
 * Lists the ELF modules loaded in this process and finds the one holding an address.
 * dl_iterate_phdr calls VisitHeader per module, which works out its address range and passes it to
 * the visitor; OsFindModule is the same walk with FindVisitor, which stops at the first match.
 */
#include "platform/debug/os_modules.h"

#include <link.h>
#include <unistd.h>

#include <cstring>

namespace {
struct EnumerateState {
  OsModuleVisitor visit;
  void* userData;
  int count;
  bool stopped;
  char programPath[4096];
};

int VisitHeader(dl_phdr_info* info, size_t, void* data) {
  EnumerateState& state = *static_cast<EnumerateState*>(data);
  if (state.stopped) return 1;
  // The range runs from the lowest segment start to the highest end, gaps included: segments at
  // 0x0 (size 0x1000) and 0x2000 (size 0x800) give size 0x2800.
  uintptr_t low = UINTPTR_MAX;
  uintptr_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + header.p_vaddr;
    if (start < low) low = start;
    if (start + header.p_memsz > high) high = start + header.p_memsz;
  }
  // Without a PT_LOAD segment high stays 0, and the module is skipped.
  if (high <= low) return 0;
  const char* path = info->dlpi_name;
  // The loader names the program with an empty text.
  if (state.count == 0 && (path == nullptr || path[0] == '\0')) path = state.programPath;
  if (path == nullptr || path[0] == '\0') return 0;  // the vDSO and similar have no file
  OsModuleInfo module{path, low, high - low};
  ++state.count;
  if (!state.visit(module, state.userData)) {
    state.stopped = true;
    return 1;
  }
  return 0;
}

struct FindState {
  uintptr_t address;
  char* pathBuffer;
  size_t pathCapacity;
  OsModuleInfo* out;
  bool found;
};

bool FindVisitor(const OsModuleInfo& module, void* data) {
  FindState& state = *static_cast<FindState*>(data);
  // Subtracting the base first avoids overflow in base + size; true means go on.
  if (state.address < module.base || state.address - module.base >= module.size) return true;
  size_t length = std::strlen(module.path);
  // A path too long for the buffer is cut, leaving room for the terminator.
  if (length >= state.pathCapacity) length = state.pathCapacity - 1;
  std::memcpy(state.pathBuffer, module.path, length);
  state.pathBuffer[length] = '\0';
  *state.out = OsModuleInfo{state.pathBuffer, module.base, module.size};
  state.found = true;
  return false;
}
}  // namespace

int OsEnumerateModules(OsModuleVisitor visit, void* userData) {
  EnumerateState state{visit, userData, 0, false, {}};
  // readlink adds no terminator, hence the spare byte; on failure the path stays empty and
  // VisitHeader leaves the program out.
  ssize_t length = readlink("/proc/self/exe", state.programPath, sizeof state.programPath - 1);
  state.programPath[length > 0 ? length : 0] = '\0';
  dl_iterate_phdr(VisitHeader, &state);
  return state.count;
}

bool OsFindModule(uintptr_t address, char* pathBuffer, size_t pathCapacity, OsModuleInfo& out) {
  if (pathBuffer == nullptr || pathCapacity == 0) return false;
  FindState state{address, pathBuffer, pathCapacity, &out, false};
  OsEnumerateModules(FindVisitor, &state);
  return state.found;
}
