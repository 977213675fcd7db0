/*
 * Loads the managed runtime's shared library and fills the global table through which the runtime
 * is called. LoadScriptRuntime checks the file, opens it, binds each slot by its export name, then
 * starts the runtime with the process's arguments. The entry list is expanded several times by
 * macros, for the names, the slot numbers and the binding, so these stay in step. A failure after
 * the library is opened goes through ClearEntries, which leaves the table zeroed; a non-null
 * moduleHandle is what marks the runtime as loaded.
 */
#include "scripting/script_runtime_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/diagnostics/error_detail.h"
#include "foundation/system/command_line.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/shared_library_file_check.h"

// Static storage starts zeroed, so moduleHandle is null until the first load.
ScriptRuntimeApi gScriptRuntimeApi;

namespace {

constexpr const char* kEntryNames[] = {
#define SCRIPT_RUNTIME_NAME(slot, name, result, parameters) #name,
#define SCRIPT_RUNTIME_UNUSED_NAME(slot, name) #name,
    SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_NAME, SCRIPT_RUNTIME_UNUSED_NAME)
#undef SCRIPT_RUNTIME_NAME
#undef SCRIPT_RUNTIME_UNUSED_NAME
};
static_assert(sizeof kEntryNames / sizeof kEntryNames[0] == kScriptRuntimeEntryCount);

// The list must be in slot order with no gaps: the table's field order is the slot order.
constexpr int kEntrySlots[] = {
#define SCRIPT_RUNTIME_SLOT(slot, name, result, parameters) slot,
#define SCRIPT_RUNTIME_UNUSED_SLOT(slot, name) slot,
    SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_SLOT, SCRIPT_RUNTIME_UNUSED_SLOT)
#undef SCRIPT_RUNTIME_SLOT
#undef SCRIPT_RUNTIME_UNUSED_SLOT
};
// A list numbered 0, 1, 3 fails at i = 2, where the stored slot is 3. Without this check
// GetScriptRuntimeEntryName could return the name of another slot.
constexpr bool SlotsAreInOrder() {
  for (int i = 0; i < kScriptRuntimeEntryCount; ++i) {
    if (kEntrySlots[i] != i) return false;
  }
  return true;
}
static_assert(SlotsAreInOrder());

// Binds every slot in slot order; each missing entry is reported on its own line so that one
// start-up names all of them. False when any was missing.
bool BindEntries(void* module) {
  bool complete = true;
  // The lambda is generic because each field has its own function pointer type; the cast takes
  // that type from the field itself.
  auto bind = [&](int slot, const char* name, auto& field) {
    void* address = dlsym(module, name);
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(address);
    if (address == nullptr) {
      AppendErrorDetail("The script runtime library has no entry %d (%s)", slot, name);
      complete = false;
    }
  };
#define SCRIPT_RUNTIME_BIND(slot, name, result, parameters) bind(slot, #name, gScriptRuntimeApi.name);
#define SCRIPT_RUNTIME_BIND_UNUSED(slot, name) bind(slot, #name, gScriptRuntimeApi.name);
  SCRIPT_RUNTIME_ENTRIES(SCRIPT_RUNTIME_BIND, SCRIPT_RUNTIME_BIND_UNUSED)
#undef SCRIPT_RUNTIME_BIND
#undef SCRIPT_RUNTIME_BIND_UNUSED
  return complete;
}

void ClearEntries() {
  // The handle is saved first because the memset wipes it along with the slots. The table is
  // emptied before dlclose, so it does not point into an unmapped library.
  void* module = gScriptRuntimeApi.moduleHandle;
  std::memset(static_cast<void*>(&gScriptRuntimeApi), 0, sizeof gScriptRuntimeApi);
  if (module != nullptr) dlclose(module);
}

// The process's arguments as the runtime sees them: the stored command line, else the kernel's
// record of it.
void CollectArguments(DynamicArray<CoreString>& arguments) {
  int32_t count = GetCommandLineArgumentCount();
  const char* const* stored = GetCommandLineArguments();
  if (stored != nullptr && count > 0) {
    // A null entry becomes an empty string, so later arguments keep their positions.
    for (int32_t i = 0; i < count; ++i) arguments.PushBack(CoreString(stored[i] != nullptr ? stored[i] : ""));
    return;
  }
  FILE* file = std::fopen("/proc/self/cmdline", "rb");
  if (file == nullptr) return;
  CoreString current;
  // An int, not a char, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    // The kernel ends each argument with a zero byte: the bytes of "app", 0, "-x", 0 give two
    // arguments, and two zeros in a row give an empty one.
    if (c == 0) {
      arguments.PushBack(current);
      current.Assign("");
    } else {
      char character = static_cast<char>(c);
      current.Append(&character, 1);
    }
  }
  std::fclose(file);
}

}  // namespace

const char* GetScriptRuntimeEntryName(int32_t slot) {
  return slot >= 0 && slot < kScriptRuntimeEntryCount ? kEntryNames[slot] : nullptr;
}

bool LoadScriptRuntime(const DynamicArray<CoreString>& assemblyFolders, const CoreString& configFolder,
                       const CoreString& libraryPath) {
  if (gScriptRuntimeApi.moduleHandle != nullptr) {
    AppendErrorDetail("The script runtime library is loaded already");
    return false;
  }
  // The loader maps a damaged file as its headers say and can crash inside: look at it first.
  CoreString damage;
  if (!CheckSharedLibraryFile(libraryPath.CStr(), damage)) {
    AppendErrorDetail("The script runtime library '%s' is refused: %s", libraryPath.CStr(), damage.CStr());
    return false;
  }
  // RTLD_NOW makes unresolved function references fail here instead of at a later call. RTLD_LOCAL
  // keeps the library's symbols out of the global scope; BindEntries finds them through the
  // handle.
  void* module = dlopen(libraryPath.CStr(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Kept in a variable because dlerror clears its message once it has been read.
    const char* reason = dlerror();
    AppendErrorDetail("The script runtime library '%s' could not be loaded: %s", libraryPath.CStr(),
                      reason != nullptr ? reason : "unknown error");
    return false;
  }
  // Stored before binding, so that ClearEntries can close the library if an entry is missing.
  gScriptRuntimeApi.moduleHandle = module;
  if (!BindEntries(module)) {
    ClearEntries();
    return false;
  }

  DynamicArray<CoreString> arguments;
  arguments.tag = kMemoryTagScriptRuntimeStartup;
  CollectArguments(arguments);
  DynamicArray<char*> vector;
  vector.tag = kMemoryTagScriptRuntimeStartup;
  vector.ReserveElements(arguments.size + 1);
  // These pointers borrow the text of the strings in arguments, which must stay unchanged and
  // alive until the start-up call has returned.
  for (size_t i = 0; i < arguments.size; ++i) vector.PushBack(const_cast<char*>(arguments.data[i].CStr()));

  CoreString configCopy(configFolder);
  bool started = InitializeScriptRuntime(assemblyFolders, configCopy, static_cast<int32_t>(vector.size),
                                         vector.size > 0 ? vector.data : nullptr);
  vector.FreeStorage();
  // The strings are destroyed one by one before their storage is released.
  for (size_t i = 0; i < arguments.size; ++i) arguments.data[i].~CoreString();
  arguments.FreeStorage();
  if (!started) {
    AppendErrorDetail("The script runtime could not be started");
    ClearEntries();
    return false;
  }
  return true;
}

// Only empties the table and closes the library; it calls no runtime entry. With nothing loaded it
// just zeroes the table again.
void UnloadScriptRuntime() { ClearEntries(); }

bool IsScriptRuntimeLoaded() { return gScriptRuntimeApi.moduleHandle != nullptr; }
