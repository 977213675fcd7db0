// Native plug-ins: shared libraries a game ships in the plug-in folder of its data folder. A plug-in
// is looked up by its plain name, loaded from exactly the resolved absolute path, registered once
// (its optional exports bound, the interface table and the event queue handed over) and from then on
// told of graphics-device events and render events. Plug-ins stay loaded until the process ends.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "platform/dynamic_library/os_dynamic_library.h"

class RenderDevice;
struct PluginInterfaceTable;

// The plug-in folder inside the data folder.
constexpr char kPluginFolderName[] = "Plug";

// Export names; every export is optional and has C linkage.
constexpr char kPluginOnLoadExport[] = "PluginOnLoad";
constexpr char kPluginSetEventQueueExport[] = "PluginSetEventQueue";
constexpr char kPluginOnDeviceEventExport[] = "PluginOnDeviceEvent";
constexpr char kPluginOnRenderEventExport[] = "PluginOnRenderEvent";
constexpr char kPluginGetAudioEffectsExport[] = "PluginGetAudioEffects";

using PluginOnLoadFunction = void (*)(PluginInterfaceTable* interfaces);
using PluginSetEventQueueFunction = void (*)(void* eventQueue);
using PluginOnDeviceEventFunction = void (*)(void* nativeDevice, int rendererKind, int event);
using PluginOnRenderEventFunction = void (*)(int eventId);
using PluginGetAudioEffectsFunction = int (*)(void** descriptions);

enum GraphicsDeviceEvent : int32_t {
  kGraphicsDeviceCreated = 0,
  kGraphicsDeviceShutdown = 1,
  kGraphicsDeviceBeforeReset = 2,
  kGraphicsDeviceAfterReset = 3,
};

struct NativePluginRecord {
  OsLibraryHandle module;
  PluginOnDeviceEventFunction onDeviceEvent;
  PluginOnRenderEventFunction onRenderEvent;
  PluginGetAudioEffectsFunction getAudioEffects;
  PluginOnLoadFunction onLoad;
};

// What the loader asks of the rest of the engine. The defaults: the program's data folder, the
// alternate plug-in folder as the second place to look, the main thread owns the device, no plug-in event brackets on
// the device, and no listed plug-ins.
class NativePluginServices {
 public:
  virtual ~NativePluginServices();
  virtual CoreString GetDataFolder();
  // A path of the library name in the second place plug-ins lie, or the name itself; asked only
  // when the plug-in folder has no such file.
  virtual CoreString FindInManagedLibraryFolder(const CoreString& name);
  // Whether the calling thread owns the real device.
  virtual bool IsBackendDeviceThread();
  virtual void BeginPluginEvent(RenderDevice* device);
  virtual void EndPluginEvent(RenderDevice* device);
  // The plug-in names of the project's build settings, in order.
  virtual std::vector<CoreString> GetListedPluginNames();
  // Opens the library of a resolved absolute path (LoadNativeLibrary).
  virtual OsLibraryHandle OpenLibrary(const char* path);
};
// Installing null restores the defaults.
void SetNativePluginServices(NativePluginServices* services);
NativePluginServices& GetNativePluginServices();

// Resolves, loads and registers the plug-in of a plain file name (no folders; anything else is
// refused with a report). Returns the resolved path, or the name itself when it resolves nowhere; the
// text stays valid for the whole run. *module (when given) receives the loaded library, or null.
// A library is opened once: later look-ups of the name answer the module loaded then. Any thread.
const char* FindOrLoadNativePlugin(const char* name, OsLibraryHandle* module);
// The candidate in the plug-in folder (data folder/plug-in folder/name.so) when that file exists,
// else the name itself.
CoreString BuildNativePluginPath(const CoreString& name);
// Loads exactly the given absolute path; a failure is reported once, by the architecture check when
// the file is not an x86-64 library, else with the loader's message.
OsLibraryHandle LoadNativeLibrary(const char* path);
// Binds the optional exports and registers the plug-in once per library.
void RegisterNativePlugin(OsLibraryHandle module);
void AddNativePlugin(OsLibraryHandle module, const NativePluginRecord& entries);

void NotifyGraphicsDeviceEvent(void* nativeDevice, int32_t rendererKind, int32_t event);
void RunPluginRenderEvent(int32_t eventId);
uint32_t GetNativePluginCount();
int32_t GetPluginAudioEffects(uint32_t index, void** descriptions);
void PreloadListedPlugins();
// The renderer kind of the last device-created event (0 before any).
int32_t GetRememberedRendererKind();

// Around plug-in calls that may touch the device: a thread that does not own the real device takes
// it for the scope.
class RenderThreadAccessScope {
 public:
  RenderThreadAccessScope();
  ~RenderThreadAccessScope();
  RenderThreadAccessScope(const RenderThreadAccessScope&) = delete;
  RenderThreadAccessScope& operator=(const RenderThreadAccessScope&) = delete;

 private:
  bool acquired_ = false;
};
