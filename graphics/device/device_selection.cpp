/*
 * Turns the command line, the allowed list and the machine's state into one main render device,
 * and later tears that device down. Parsing fills the shared options; creation combines them with
 * the caller's flags, tries a forced kind, then the allowed list, then OpenGL core and the null
 * device. Each attempt goes either straight to a back-end factory or through the recording
 * creator, as the direct flag decides. Options must be parsed, and factories, creator and hooks
 * installed, before the main device is created, because they are read at that moment.
 */
#include "graphics/device/device_selection.h"

#include <cstdio>
#include <cstdlib>

#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/platform_services.h"
#include "foundation/system/startup_flags.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/texture_handle_map.h"
#include "objects/manifest/content_manifest.h"

namespace {
GraphicsOptions gOptions;
bool gGraphicsJobsOption = false;
bool gAllowAnyRendererOption = false;
// Static storage makes each slot null before any initialiser runs, so an unfilled kind is
// recognisable at any time.
BackendDeviceFactory gFactories[kRendererKindCount];
RecordingDeviceCreator gRecordingCreator = nullptr;

// The position is the renderer kind number, so an entry can be renamed but not moved: index 8 is
// "OpenGL 1" and index 21 is "Vulkan".
const char* const kRendererKindNames[kRendererKindCount] = {
    "unassigned 0",  "Direct3D 9",   "Direct3D 11",  "unassigned 3",  "null",          "unassigned 5",
    "unassigned 6",  "unassigned 7", "OpenGL 1",     "unassigned 9",  "unassigned 10", "OpenGL 2-4",
    "unassigned 12", "unassigned 13", "unassigned 14", "unassigned 15", "unassigned 16", "OpenGL core",
    "Direct3D 12",   "unassigned 19", "unassigned 20", "Vulkan",
};

RenderDevice* CreateNullBackend(int32_t, bool) { return CreateNullDevice(); }

int DefaultProcessorCount() { return GetProcessorCount(); }
bool DefaultInteractiveSession() { return IsInteractiveSession(); }

// Lends the manifest's own array instead of a copy, so the pointer holds only while that array is
// unchanged.
bool DefaultAllowedKinds(const int32_t** kinds, int32_t* count) {
  ContentManifest* manifest = GetContentManifest();
  if (manifest == nullptr) return false;
  DynamicArray<int32_t>& allowed = manifest->AllowedRendererKinds();
  *kinds = allowed.data;
  *count = static_cast<int32_t>(allowed.size);
  return true;
}

void DoNothing() {}
void IgnoreFlag(bool) {}
void ReportErrorDetail(const char* text) { ENGINE_ERROR("%s", text); }
void IgnoreFrameHook(int32_t, void (*)()) {}
void IgnoreDevice(RenderDevice*) {}

DeviceSelectionHooks DefaultHooks() {
  // The order must follow the fields of DeviceSelectionHooks. Several hooks share a signature, so
  // swapping two of them still compiles. Each field gets a function, which lets callers invoke
  // hooks without a null check.
  return {&DefaultProcessorCount, &DefaultInteractiveSession, &DefaultAllowedKinds, &DoNothing,
          &IgnoreFlag,           &ReportErrorDetail,         &IgnoreFrameHook,     &DoNothing,
          &DoNothing,            &DoNothing,                 &IgnoreDevice};
}
DeviceSelectionHooks gHooks = DefaultHooks();

bool IsValidKind(int32_t kind) { return kind >= 0 && kind < kRendererKindCount; }

uint32_t AddDirectFlag(int32_t kind, uint32_t flags) {
  return IsDirectOnlyRendererKind(kind) ? flags | kDeviceCreateDirect : flags;
}

bool IsKindAllowed(int32_t kind) {
  const int32_t* kinds = nullptr;
  int32_t count = 0;
  // Without the platform settings nothing is allowed: a forced kind cannot be checked.
  if (!gHooks.allowedKinds(&kinds, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    if (kinds[i] == kind) return true;
    // An entry for Direct3D 11 also admits Direct3D 12, but not the other way round.
    if (kind == kRendererDirect3D12 && kinds[i] == kRendererDirect3D11) return true;
  }
  return false;
}

void ReadOpenGLOptions(GraphicsOptions& options) {
  // Levels 5 to 12 force the core kind; the lowest level given wins.
  for (int level = 5; level <= 12; ++level) {
    char name[32];
    std::snprintf(name, sizeof name, "renderer-gl%d", level);
    // The two names without a number count as level 12, which is tested last, so "renderer-gl"
    // together with "renderer-gl7" gives level 7.
    if (HasCommandLineOption(name) ||
        (level == 12 && (HasCommandLineOption("renderer-gl-latest") || HasCommandLineOption("renderer-gl")))) {
      options.forcedKind = kRendererOpenGLCore;
      options.openGLLevel = level;
      break;
    }
  }
  if (HasCommandLineOption("renderer-gl1")) {
    options.forcedKind = kRendererOpenGLLegacy;
    options.openGLLevel = 1;
  }
  // With no break, the highest level given wins here, and it replaces what the steps above chose:
  // "renderer-gl2" with "renderer-gl4" gives level 4, and "renderer-gl3" with "renderer-gl6" gives
  // the embedded kind at level 3.
  for (int level = 2; level <= 4; ++level) {
    char name[32];
    std::snprintf(name, sizeof name, "renderer-gl%d", level);
    if (HasCommandLineOption(name) || (level == 4 && HasCommandLineOption("renderer-gles"))) {
      options.forcedKind = kRendererOpenGLEmbedded;
      options.openGLLevel = level;
    }
  }
}
}  // namespace

GraphicsOptions& GetGraphicsOptions() { return gOptions; }

void ParseGraphicsOptions() {
  // Filled as a local that starts from the defaults and is stored whole at the end, so a repeated
  // parse keeps nothing from the previous one.
  GraphicsOptions options;
  options.logExtensions = HasCommandLineOption(kOptionLogExtensions);
  // Only the first match counts: threading off beats record-only, which beats the render worker.
  if (HasCommandLineOption(kOptionThreadingOff)) {
    options.threadingMode = kThreadingDirect;
  } else if (HasCommandLineOption(kOptionRecordWithoutWorker)) {
    options.threadingMode = kThreadingRecordOnly;
  } else if (HasCommandLineOption(kOptionRenderWorker)) {
    options.threadingMode = kThreadingWorker;
  }
  // Each forcing option overrides the ones read before it.
  if (HasCommandLineOption(kOptionDirect3D9)) options.forcedKind = kRendererDirect3D9;
  // Read after Direct3D 9 and before the other kinds, which sets its rank. A later option replaces
  // the kind but not the level: "renderer-gl4" with "renderer-vulkan" forces Vulkan and leaves
  // openGLLevel at 4.
  ReadOpenGLOptions(options);
  if (HasCommandLineOption(kOptionDirect3D11)) options.forcedKind = kRendererDirect3D11;
  if (HasCommandLineOption(kOptionDirect3D12)) options.forcedKind = kRendererDirect3D12;
  options.backendOption = HasCommandLineOption(kOptionBackendOption);
  if (HasCommandLineOption(kOptionVulkan)) options.forcedKind = kRendererVulkan;
  if (HasCommandLineOption(kOptionAdapter)) {
    const CoreString value = GetCommandLineOptionValue(kOptionAdapter);
    // Text without a leading number converts to 0, not to the -1 that stands for an absent option.
    const int32_t adapter = static_cast<int32_t>(std::strtol(value.CStr(), nullptr, 10));
    options.direct3D11Adapter = adapter;
    options.direct3D12Adapter = adapter;
  }
  gGraphicsJobsOption = HasCommandLineOption(kOptionGraphicsJobs);
  gAllowAnyRendererOption = HasCommandLineOption(kOptionAllowAnyRenderer);
  gOptions = options;
}

// Automatic with 8 processors and an interactive run gives 0x1; with one processor it gives 0.
// Direct mode in the first case gives 0x5: the worker bit is set too, but CreateRenderDevice tests
// the direct bit first, so no recording device is made. The back-end option adds 0x2 to any of
// these.
uint32_t ComputeThreadingFlags(int32_t threadingMode, int processorCount, bool interactive, bool backendOption) {
  const bool threaded = processorCount > 1 && interactive;
  uint32_t flags = 0;
  switch (threadingMode) {
    case kThreadingWorker: flags = kDeviceCreateWorker; break;
    case kThreadingRecordOnly: flags = 0; break;
    case kThreadingDirect: flags = kDeviceCreateDirect | (threaded ? kDeviceCreateWorker : 0); break;
    default: flags = threaded ? kDeviceCreateWorker : 0; break;
  }
  return backendOption ? flags | kDeviceCreateBackendOption : flags;
}

// A number missing from the list counts as direct-only, including one out of range: 4 and 18 are
// direct-only, 2 and 21 are not.
bool IsDirectOnlyRendererKind(int32_t kind) {
  switch (kind) {
    case 1: case 2: case 8: case 11: case 12: case 13: case 14: case 16: case 17: case 20: case 21: return false;
    default: return true;
  }
}

const char* GetRendererKindName(int32_t kind) { return IsValidKind(kind) ? kRendererKindNames[kind] : "unknown"; }

void SetBackendDeviceFactory(int32_t kind, BackendDeviceFactory factory) {
  if (!IsValidKind(kind)) {
    ENGINE_ERROR("SetBackendDeviceFactory: renderer kind %d does not exist", kind);
    return;
  }
  gFactories[kind] = factory;
}

BackendDeviceFactory GetBackendDeviceFactory(int32_t kind) {
  if (!IsValidKind(kind)) return nullptr;
  // The built-in null factory is supplied on lookup rather than stored, so clearing the table
  // brings it back, while a factory registered for the null kind takes precedence.
  if (kind == kRendererNull && gFactories[kind] == nullptr) return &CreateNullBackend;
  return gFactories[kind];
}

// Tests replace the factories here and put them back; `game` keeps the start-up ones.
void ResetBackendDeviceFactories() {
  for (BackendDeviceFactory& factory : gFactories) factory = nullptr;
}

void SetRecordingDeviceCreator(RecordingDeviceCreator creator) { gRecordingCreator = creator; }

DeviceSelectionHooks& GetDeviceSelectionHooks() { return gHooks; }
void ResetDeviceSelectionHooks() { gHooks = DefaultHooks(); }

RenderDevice* CreateBackendDevice(int32_t kind, bool backendOption) {
  // A kind outside this set is refused even when its slot holds a factory, for example kind 3.
  const bool known = kind == kRendererDirect3D9 || kind == kRendererDirect3D11 ||
                     kind == kRendererDirect3D12 || kind == kRendererVulkan ||
                     kind == kRendererNull || IsOpenGLRendererKind(kind);
  if (!known) return nullptr;
  BackendDeviceFactory factory = GetBackendDeviceFactory(kind);
  if (factory == nullptr) {
    if (!IsOpenGLRendererKind(kind)) {
      LogFormatted("graphics device: no %s back-end in this build\n", GetRendererKindName(kind));
    }
    return nullptr;
  }
  return factory(kind, backendOption);
}

RenderDevice* CreateRenderDevice(int32_t kind, uint32_t flags) {
  // The direct bit is tested first and therefore overrides the worker bit and an installed
  // recording creator.
  if ((flags & kDeviceCreateDirect) != 0) return CreateBackendDevice(kind, (flags & kDeviceCreateBackendOption) != 0);
  if (gRecordingCreator != nullptr) {
    const bool worker = (flags & kDeviceCreateWorker) != 0;
    LogFormatted("graphics device: recording device for %s, render worker %s\n", GetRendererKindName(kind),
                 worker ? "on" : "off");
    // Set before the creator runs, so the state is already in place while the device is being
    // built: 1 with a worker, 2 for recording without one.
    SetDeviceThreadingState(worker ? 1 : 2);
    RenderDevice* device = gRecordingCreator(kind, flags);
    // A recording device that could not start its back-end.
    if (device == nullptr && (flags & (kDeviceCreateShareCurrent | kDeviceCreateNoRealDevice)) == 0) {
      // The next candidate may be created directly, a path that sets no state itself, so the 1 or
      // 2 from the failed attempt must not remain.
      SetDeviceThreadingState(0);
    }
    return device;
  }
  LogFormatted("graphics device: no recording device in this build; %s is created directly (render worker %s)\n",
               GetRendererKindName(kind), (flags & kDeviceCreateWorker) != 0 ? "asked for" : "not asked for");
  return CreateBackendDevice(kind, (flags & kDeviceCreateBackendOption) != 0);
}

RenderDevice* CreateDeviceFromAllowedList(uint32_t flags) {
  const int32_t* kinds = nullptr;
  int32_t count = 0;
  if (!gHooks.allowedKinds(&kinds, &count)) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    // List order is preference order, and the first device that can be created wins. The direct
    // flag is added per entry to the original flags, so a failed direct-only kind does not make
    // the entries after it direct.
    if (RenderDevice* device = CreateRenderDevice(kinds[i], AddDirectFlag(kinds[i], flags))) return device;
  }
  return nullptr;
}

RenderDevice* CreateMainRenderDevice(uint32_t flags) {
  if (gGraphicsJobsOption) gHooks.setGraphicsJobs(true);
  const bool share = (flags & kDeviceCreateShareCurrent) != 0;
  // A shared device joins an existing real device, so this preparation runs only for a main
  // device.
  if (!share) gHooks.beforeDeviceCreation();
  flags |= ComputeThreadingFlags(gOptions.threadingMode, gHooks.processorCount(), gHooks.interactiveSession(),
                                 gOptions.backendOption);
  RenderDevice* device = nullptr;
  const int32_t forced = gOptions.forcedKind;
  if (IsValidKind(forced)) {
    LogFormatted("graphics device: renderer kind %d (%s) forced\n", forced, GetRendererKindName(forced));
    // The null kind needs no entry in the allowed list.
    if (forced != kRendererNull && !IsKindAllowed(forced)) {
      ENGINE_ERROR("The renderer %s (kind %d) is not in the project's list of allowed graphics interfaces",
                   GetRendererKindName(forced), forced);
      // A forced kind that is not allowed ends creation here without trying the fall-backs. With
      // the allow-any option the error is still reported, but creation goes on.
      if (!gAllowAnyRendererOption) return nullptr;
    }
    // The added bit stays in flags, so after a failed direct-only kind the fall-backs are created
    // directly as well.
    flags = AddDirectFlag(forced, flags);
    device = CreateRenderDevice(forced, flags);
    if (device == nullptr) {
      LogFormatted("graphics device: %s (kind %d) could not be created; the allowed renderers are tried\n",
                   GetRendererKindName(forced), forced);
    }
  }
  // The last fall-backs of the platform this came from name Direct3D; here OpenGL and then the null
  // device take their places.
  if (device == nullptr) device = CreateDeviceFromAllowedList(flags);
  // This attempt and the next do not consult the allowed list.
  if (device == nullptr) device = CreateRenderDevice(kRendererOpenGLCore, flags);
  if (device == nullptr) device = CreateRenderDevice(kRendererNull, flags | kDeviceCreateDirect);
  if (device == nullptr) {
    gHooks.appendErrorDetail("No graphics device could be created");
    return nullptr;
  }
  if (!share) SetMainRenderDevice(device);
  LogFormatted("graphics device: created renderer kind %d (%s)\n", device->GetRendererKind(),
               GetRendererKindName(device->GetRendererKind()));
  const int colorSpace = GetColorSpaceSetting();
  if (colorSpace == 1) LogFormatted("graphics device: linear colour space\n");
  GetGraphicsCapabilities()->FinishAfterDeviceCreation();
  // What follows exists once, for the main device; a shared device leaves the registered device,
  // the maps and the frame hooks as they are.
  if (share) return device;
  // Failure here only adds to the error text; the device is still returned.
  if (!TextureHandleMap::Create()) {
    gHooks.appendErrorDetail("The texture handle map could not be created");
  }
  SurfaceTargetMap::Create();
  gHooks.createSurfaceMap();
  gHooks.activateBackBuffer();
  // DestroyMainRenderDevice does not remove these two hooks, so both have to cope with a missing
  // device.
  gHooks.installFrameHook(kDeviceFrameHookSlot, &RunDeviceFrameHook);
  gHooks.installFrameHook(kDynamicGeometryFrameHookSlot, &RunDynamicGeometryFrameHook);
  return device;
}

void DestroyMainRenderDevice() {
  RenderDevice* device = GetMainRenderDevice();
  // Runs before the null check, so the hook receives null when there is no main device.
  gHooks.destroyRecordingDevicePool(device);
  if (device == nullptr) return;
  // Both registrations are cleared before the deletion, so a lookup never returns a device that is
  // being destroyed. A different current device is left in place.
  if (GetCurrentRenderDevice() == device) SetCurrentRenderDevice(nullptr);
  SetMainRenderDevice(nullptr);
  DeleteTagged(device, kMemoryTagDeviceObject);
  GetGraphicsCapabilities()->ResetStrings();
  // The maps go after the device, so they still exist while its destructor runs.
  TextureHandleMap::Destroy();
  SurfaceTargetMap::Destroy();
  gHooks.destroySurfaceMap();
}

void RunDeviceFrameHook() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // The frame-end query answers true for a device that flushes on its own at the end of the frame.
  if (!device->ShouldFlushAtFrameEnd()) device->Flush();
}

void RunDynamicGeometryFrameHook() {
  // Advances even without a device, and before the recycling below, which must receive the new
  // frame number.
  AdvanceDynamicGeometryFrame();
  RenderDevice* device = GetMainRenderDevice();
  if (device != nullptr && device->dynamicVertexBuffer != nullptr) {
    device->RecycleDynamicVertexBuffer(static_cast<int32_t>(GetDynamicGeometryFrame()));
  }
}
