#include "app/plugins/native_plugin_loader.h"

#include <cstring>
#include <map>
#include <string>

#include "app/plugins/alternate_plugin_path.h"
#include "app/plugins/library_architecture.h"
#include "app/plugins/plugin_event_queue.h"
#include "app/plugins/device_event_interface.h"
#include "app/plugins/plugin_interface_table.h"
#include "app/services/shell_graphics_device.h"
#include "app/startup/data_folder.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "foundation/text/path_text.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/manifest/content_manifest.h"
#include "platform/files/os_files.h"

NativePluginServices::~NativePluginServices() = default;
CoreString NativePluginServices::GetDataFolder() { return GetDataFolderPath(); }
CoreString NativePluginServices::FindInManagedLibraryFolder(const CoreString& name) {
  return ResolveAlternateNativePluginPath(name.CStr());
}
bool NativePluginServices::IsBackendDeviceThread() { return IsMainThread(); }
void NativePluginServices::BeginPluginEvent(RenderDevice*) {}
void NativePluginServices::EndPluginEvent(RenderDevice*) {}
std::vector<CoreString> NativePluginServices::GetListedPluginNames() {
  std::vector<CoreString> names;
  if (ContentManifest* manifest = GetContentManifest()) {
    const DynamicArray<CoreString>& listed = manifest->PreloadedPluginNames();
    for (size_t i = 0; i < listed.size; ++i) names.push_back(listed.data[i]);
  }
  return names;
}
OsLibraryHandle NativePluginServices::OpenLibrary(const char* path) { return LoadNativeLibrary(path); }

namespace {

NativePluginServices gDefaultServices;
NativePluginServices* gServices = &gDefaultServices;

struct ByteOrder {
  bool operator()(const CoreString& a, const CoreString& b) const {
    size_t common = a.Size() < b.Size() ? a.Size() : b.Size();
    int order = std::memcmp(a.CStr(), b.CStr(), common);
    return order != 0 ? order < 0 : a.Size() < b.Size();
  }
};

struct NativeModule {
  CoreString path;
  // Null until the library of the path has been opened.
  OsLibraryHandle module = nullptr;
};

struct NativeModuleMap {
  Mutex mutex;
  // Entries are never removed and their paths never change, so a path text handed out stays valid.
  std::map<CoreString, NativeModule, ByteOrder> modules;
};

NativeModuleMap& GetModuleMap() {
  // Lives for the whole process: the managed runtime may resolve imports until it ends.
  static NativeModuleMap* map = new NativeModuleMap();
  return *map;
}

// Registered plug-ins in registration order; never shrinks.
std::vector<NativePluginRecord>& GetRecords() {
  static std::vector<NativePluginRecord>* records = new std::vector<NativePluginRecord>();
  return *records;
}

int32_t gRememberedRendererKind = 0;

bool SameBytes(const CoreString& a, const CoreString& b) {
  return a.Size() == b.Size() && std::memcmp(a.CStr(), b.CStr(), a.Size()) == 0;
}

// Only a plain file name may name a plug-in: a folder part or a dot-dot could reach a library outside
// the plug-in folder.
bool IsPlainLibraryName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

template <typename Function>
Function FindExport(OsLibraryHandle module, const char* name) {
  return reinterpret_cast<Function>(OsFindLibrarySymbol(module, name));
}

}  // namespace

// Tests replace the library services here; `game` opens libraries through the platform.
void SetNativePluginServices(NativePluginServices* services) {
  gServices = services != nullptr ? services : &gDefaultServices;
}
NativePluginServices& GetNativePluginServices() { return *gServices; }

RenderThreadAccessScope::RenderThreadAccessScope() {
  if (gServices->IsBackendDeviceThread()) return;
  acquired_ = GetShellGraphicsDevice().AcquireMainThreadOwnership();
}

RenderThreadAccessScope::~RenderThreadAccessScope() {
  if (acquired_) GetShellGraphicsDevice().ReleaseMainThreadOwnership();
}

CoreString BuildNativePluginPath(const CoreString& name) {
  CoreString dataFolder = gServices->GetDataFolder();
  if (dataFolder.Empty()) return name;
  CoreString candidate = AppendPathName(AppendPathName(dataFolder, CoreString(kPluginFolderName)), name);
  candidate.Append(".");
  candidate.Append(kLibraryExtension);
  OsPathInfo info = {};
  int32_t error = 0;
  if (!candidate.Empty() && OsGetPathInfo(candidate.CStr(), &info, &error) && info.exists && !info.isFolder) {
    return candidate;
  }
  return name;
}

const char* FindOrLoadNativePlugin(const char* name, OsLibraryHandle* module) {
  if (module != nullptr) *module = nullptr;
  if (!IsPlainLibraryName(name)) {
    ENGINE_ERROR("Native plug-in name '%s' refused: a plug-in is named by its file name alone",
                 name != nullptr ? name : "");
    return name;
  }
  CoreString key(name);
  NativeModuleMap& map = GetModuleMap();
  NativeModule* entry = nullptr;
  OsLibraryHandle opened = nullptr;
  {
    MutexLock lock(map.mutex);
    auto found = map.modules.find(key);
    if (found == map.modules.end()) {
      CoreString path = BuildNativePluginPath(key);
      if (SameBytes(path, key)) path = gServices->FindInManagedLibraryFolder(key);
      found = map.modules.emplace(key, NativeModule{path, nullptr}).first;
    }
    entry = &found->second;
    opened = entry->module;
  }
  // A library opened before is answered as it is: the runtime asks for its modules by name on
  // every import it resolves.
  if (opened != nullptr) {
    if (module != nullptr) *module = opened;
    return entry->path.CStr();
  }
  // Only an absolute path is ever loaded, so nothing is searched for and no same-named library
  // elsewhere can take the plug-in's place.
  const CoreString& path = entry->path;
  if (!path.Empty() && !SameBytes(path, key) && path.CStr()[0] == '/') {
    OsLibraryHandle loaded = gServices->OpenLibrary(path.CStr());
    if (loaded != nullptr) {
      {
        MutexLock lock(map.mutex);
        if (entry->module == nullptr) entry->module = loaded;
      }
      RegisterNativePlugin(loaded);
      if (module != nullptr) *module = loaded;
    }
  }
  return path.CStr();
}

OsLibraryHandle LoadNativeLibrary(const char* path) {
  std::string error;
  OsLibraryHandle module = OsLoadLibrary(path, &error);
  if (module == nullptr && !IsForeignArchitectureLibrary(path)) {
    ENGINE_ERROR("Failed to load native plug-in '%s': %s", path, error.c_str());
  }
  return module;
}

void RegisterNativePlugin(OsLibraryHandle module) {
  NativePluginRecord entries = {
      module,
      FindExport<PluginOnDeviceEventFunction>(module, kPluginOnDeviceEventExport),
      FindExport<PluginOnRenderEventFunction>(module, kPluginOnRenderEventExport),
      FindExport<PluginGetAudioEffectsFunction>(module, kPluginGetAudioEffectsExport),
      FindExport<PluginOnLoadFunction>(module, kPluginOnLoadExport),
  };
  AddNativePlugin(module, entries);
}

void AddNativePlugin(OsLibraryHandle module, const NativePluginRecord& entries) {
  std::vector<NativePluginRecord>& records = GetRecords();
  for (const NativePluginRecord& record : records) {
    if (record.module == module) {
      // A further load only raised the library's reference count; plug-ins are never unloaded.
      return;
    }
  }
  records.push_back(entries);
  // Its load call may look the device-event interface up.
  PublishDeviceEventInterface();
  ShellGraphicsDevice& graphics = GetShellGraphicsDevice();
  const bool hasDevice = graphics.HasMainDevice();
  if (entries.onLoad != nullptr) {
    {
      RenderThreadAccessScope scope;
      entries.onLoad(GetPluginInterfaceTable());
    }
    // The plug-in may have changed OpenGL state behind the device's back.
    if (hasDevice && IsOpenGLRendererKind(graphics.MainRendererKind())) graphics.InvalidateMainStateCache();
  }
  auto setEventQueue = FindExport<PluginSetEventQueueFunction>(module, kPluginSetEventQueueExport);
  if (setEventQueue != nullptr) {
    PluginEventQueue* queue = EnsurePluginEventQueue();
    setEventQueue(queue != nullptr ? static_cast<PluginEventQueueInterface*>(queue) : nullptr);
  }
  if (hasDevice && entries.onDeviceEvent != nullptr) {
    RenderThreadAccessScope scope;
    entries.onDeviceEvent(graphics.MainNativeDevice(), graphics.MainRendererKind(), kGraphicsDeviceCreated);
  }
}

void NotifyGraphicsDeviceEvent(void* nativeDevice, int32_t rendererKind, int32_t event) {
  if (event == kGraphicsDeviceCreated) gRememberedRendererKind = rendererKind;
  GetEngineEventList(kEventListGraphicsDeviceEvent).InvokeAllWith<void, int32_t>(event);
  std::vector<NativePluginRecord>& records = GetRecords();
  // Indexed and re-read each time: a plug-in registered from inside a callback is reached too.
  for (size_t i = 0; i < records.size(); ++i) {
    PluginOnDeviceEventFunction entry = records[i].onDeviceEvent;
    if (entry != nullptr) entry(nativeDevice, rendererKind, event);
  }
}

void RunPluginRenderEvent(int32_t eventId) {
  RenderDevice* device = GetShellGraphicsDevice().BackendDevice();
  if (device == nullptr) return;
  std::vector<NativePluginRecord>& records = GetRecords();
  for (size_t i = 0; i < records.size(); ++i) {
    PluginOnRenderEventFunction entry = records[i].onRenderEvent;
    if (entry == nullptr) continue;
    gServices->BeginPluginEvent(device);
    entry(eventId);
    gServices->EndPluginEvent(device);
  }
}

uint32_t GetNativePluginCount() { return static_cast<uint32_t>(GetRecords().size()); }

int32_t GetPluginAudioEffects(uint32_t index, void** descriptions) {
  std::vector<NativePluginRecord>& records = GetRecords();
  if (index >= records.size() || records[index].getAudioEffects == nullptr) return 0;
  return records[index].getAudioEffects(descriptions);
}

void PreloadListedPlugins() {
  for (const CoreString& name : gServices->GetListedPluginNames()) {
    OsLibraryHandle module = nullptr;
    const char* path = FindOrLoadNativePlugin(name.CStr(), &module);
    if (module != nullptr) {
      LogFormatted("plug-in '%s': loaded from %s\n", name.CStr(), path);
    } else {
      LogFormatted("plug-in '%s': not loaded (no library of that name in the plug-in folder)\n", name.CStr());
    }
    // The device was made before the plug-ins: callbacks a plug-in registered at its load hear the
    // device's creation now, with the kind of the device that runs.
    ShellGraphicsDevice& graphics = GetShellGraphicsDevice();
    NotifyGraphicsDeviceEvent(graphics.MainNativeDevice(), graphics.MainRendererKind(), kGraphicsDeviceCreated);
  }
}

int32_t GetRememberedRendererKind() { return gRememberedRendererKind; }
