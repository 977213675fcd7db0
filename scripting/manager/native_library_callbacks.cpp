#include "scripting/manager/native_library_callbacks.h"

#include <cstring>

#include "app/plugins/library_architecture.h"
#include "app/plugins/native_plugin_loader.h"
#include "foundation/files/file_system.h"
#include "foundation/files/path_operations.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "platform/dynamic_library/os_dynamic_library.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"

namespace {

CoreString& PluginFolder() {
  static CoreString* folder = new CoreString();  // the runtime may ask until the process ends
  return *folder;
}

bool HasFolderPart(const char* name) { return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr; }

}  // namespace

const CoreString& GetScriptNativePluginFolder() { return PluginFolder(); }

void InstallNativeLibraryCallbacks() {
  gScriptRuntimeApi.RuntimeSetNativeModuleLookup(&LookUpLoadedNativePlugin);
  CoreString dataFolder = GetNativePluginServices().GetDataFolder();
  PluginFolder() = dataFolder.Empty() ? CoreString() : AppendPathName(dataFolder, CoreString(kPluginFolderName));
  gScriptRuntimeApi.RuntimeSetNativeLibraryLoader(&OpenScriptNativeLibrary, &FindScriptNativeSymbol,
                                                  &CloseScriptNativeLibrary, nullptr);
}

// A plug-in the engine knows by that plain name: the one loaded already, or the plug-in folder's.
void* LookUpLoadedNativePlugin(const char* name) {
  if (name == nullptr || HasFolderPart(name)) return nullptr;
  OsLibraryHandle module = nullptr;
  FindOrLoadNativePlugin(name, &module);
  return module;
}

void* OpenScriptNativeLibrary(const char* name, int32_t, char**, void*) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  // A path the file system knows is the runtime's to open.
  if (IsFilePath(CoreString(name))) return nullptr;
  // Only plain names resolve in the plug-in folder, so nothing outside it is ever reached.
  const CoreString& folder = PluginFolder();
  if (folder.Empty() || HasFolderPart(name) || folder.CStr()[0] != '/') return nullptr;
  CoreString path = AppendPathName(folder, CoreString(name));
  if (GetPathExtension(path).Empty()) {
    path.Append(".");
    path.Append(kLibraryExtension);
  }
  if (!IsFilePath(path)) {
    LogFormatted("The native library %s was not found\n", path.CStr());
    return nullptr;
  }
  OsLibraryHandle library = LoadNativeLibrary(path.CStr());
  if (library == nullptr) LogFormatted("The native library %s could not be loaded\n", path.CStr());
  return library;
}

void* FindScriptNativeSymbol(void* library, const char* name, char**, void*) {
  if (library == nullptr || name == nullptr) return nullptr;
  void* address = OsFindLibrarySymbol(library, name);
  if (address == nullptr) LogFormatted("The native function %s was not found\n", name);
  return address;
}

void* CloseScriptNativeLibrary(void* library, void*) {
  if (library != nullptr) OsUnloadLibrary(library);
  return nullptr;
}

int32_t IsPathInAssemblyFolder(const char* path) {
  CoreString copy(path != nullptr ? path : "");
  for (size_t i = 0; i < copy.Size(); ++i) {
    if (copy[i] == '\\') copy[i] = '/';
  }
  CoreString folder = MakeAbsolutePathLexically(DeleteLastPathComponent(copy).CStr());
  int32_t inside = 0;
  if (const ScriptRuntimeFolders* folders = GetScriptRuntimeFolders()) {
    for (const CoreString& candidate : folders->fullAssemblyFolders) {
      if (candidate == folder) inside = 1;
    }
  }
  LogFormatted("Assembly %s %s in an assembly folder\n", copy.CStr(), inside != 0 ? "lies" : "does not lie");
  return inside;
}
