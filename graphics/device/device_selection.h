// Device selection and creation: which graphics interface the program renders through (the command
// line's forced kind and threading mode, the project's allowed list, the fall-backs), the creation of
// the main device and its destruction after the main loop. Back-end devices come from a factory
// table by renderer kind that each back-end fills when it is linked in; a recording device comes from
// a creator the threaded device installs. What selection needs of the layers above it (the allowed
// list, the graphics-jobs setting, the fatal-error text, the frame-hook table, render targets) it
// reaches through DeviceSelectionHooks, whose defaults answer "absent".
#pragma once

#include <cstdint>

#include "app/window/renderer_kinds.h"
#include "graphics/device/graphics_capabilities.h"

class RenderDevice;

// Renderer kinds are those of graphics_capabilities.h; kind numbers 0 to 21 have names.
constexpr int32_t kRendererKindCount = 22;

// Device creation flags.
constexpr uint32_t kDeviceCreateWorker = 0x1;         // a recording device replays on a render worker
constexpr uint32_t kDeviceCreateBackendOption = 0x2;  // handed to the back-end's creation
constexpr uint32_t kDeviceCreateDirect = 0x4;         // the back-end device itself, no recording device
constexpr uint32_t kDeviceCreateNoRealDevice = 0x8;   // a recording device without any real device
constexpr uint32_t kDeviceCreateNoWorker = 0x10;      // no worker even with kDeviceCreateWorker
constexpr uint32_t kDeviceCreateShareCurrent = 0x20;  // a second recording device on the current real device

// Threading modes of the command line; any other value means automatic.
constexpr int32_t kThreadingDirect = 0;
constexpr int32_t kThreadingWorker = 1;
constexpr int32_t kThreadingRecordOnly = 2;
constexpr int32_t kThreadingAutomatic = -1;

// The graphics options of the command line.
struct GraphicsOptions {
  int32_t threadingMode = kThreadingAutomatic;
  int32_t forcedKind = -1;  // -1: none
  int32_t openGLLevel = 0;
  bool backendOption = false;
  int32_t direct3D11Adapter = -1;  // what the Direct3D 11 back-end reads
  int32_t direct3D12Adapter = -1;  // what the Direct3D 12 back-end reads
  // The back-ends' start-up logs list every extension the driver offers only when asked: the lists
  // run to hundreds of names.
  bool logExtensions = false;
};
GraphicsOptions& GetGraphicsOptions();

// The command-line names (each given after the option prefix), in the order they are read.
constexpr const char* kOptionThreadingOff = "graphics-threading-off";
constexpr const char* kOptionRecordWithoutWorker = "graphics-record-only";
constexpr const char* kOptionRenderWorker = "graphics-render-worker";
constexpr const char* kOptionDirect3D9 = "renderer-d3d9";
constexpr const char* kOptionDirect3D11 = "renderer-d3d11";
constexpr const char* kOptionDirect3D12 = "renderer-d3d12";
constexpr const char* kOptionVulkan = "renderer-vulkan";
constexpr const char* kOptionBackendOption = "graphics-backend-option";
constexpr const char* kOptionAdapter = "graphics-adapter";
constexpr const char* kOptionGraphicsJobs = "graphics-jobs";
constexpr const char* kOptionAllowAnyRenderer = "renderer-allow-any";
constexpr const char* kOptionLogExtensions = "log-graphics-extensions";
// The software adapter in place of a hardware one, for both DXGI back-ends.
constexpr const char* kOptionWarp = "force-d3d11-warp";
// OpenGL: "renderer-gl<level>" for levels 1 to 12, with two more names for level 12
// ("renderer-gl-latest", "renderer-gl") and one more for level 4 ("renderer-gles").

// Reads the options into GetGraphicsOptions(). Called once during start-up.
void ParseGraphicsOptions();

// The flags the threading mode asks for: automatic means a worker when there is more than one
// processor and the run is interactive, otherwise a recording device without one.
uint32_t ComputeThreadingFlags(int32_t threadingMode, int processorCount, bool interactive, bool backendOption);
// Null, Direct3D 12 and unassigned kind numbers are always created without a recording device.
bool IsDirectOnlyRendererKind(int32_t kind);
const char* GetRendererKindName(int32_t kind);

// The factory of each renderer kind's back-end device (kinds 0 to 21). The null kind is filled from
// the start; the other back-ends fill their slots when they are linked in, and an empty slot answers
// null (with a log line for the Direct3D and Vulkan kinds).
using BackendDeviceFactory = RenderDevice* (*)(int32_t kind, bool backendOption);
void SetBackendDeviceFactory(int32_t kind, BackendDeviceFactory factory);
BackendDeviceFactory GetBackendDeviceFactory(int32_t kind);
// Puts every slot back to its start (tests).
void ResetBackendDeviceFactories();

// The recording device's creator (the threaded device installs it): the recording device for the
// kind and flags, or null. Until it is installed, recording requests create the back-end directly.
using RecordingDeviceCreator = RenderDevice* (*)(int32_t kind, uint32_t flags);
void SetRecordingDeviceCreator(RecordingDeviceCreator creator);

struct DeviceSelectionHooks {
  int (*processorCount)();
  bool (*interactiveSession)();
  // The project's allowed renderer kinds; false when the platform-settings manager is not loaded.
  bool (*allowedKinds)(const int32_t** kinds, int32_t* count);
  void (*beforeDeviceCreation)();
  void (*setGraphicsJobs)(bool enabled);
  // The text the fatal-error dialog shows.
  void (*appendErrorDetail)(const char* text);
  void (*installFrameHook)(int32_t slot, void (*hook)());
  void (*createSurfaceMap)();
  void (*destroySurfaceMap)();
  // Makes the back buffer the active render target.
  void (*activateBackBuffer)();
  // Releases the pooled per-job recording devices.
  void (*destroyRecordingDevicePool)(RenderDevice* mainDevice);
};
// Defaults: the foundation's processor count and session flags, the allowed list of the platform
// settings in global slot 10, and nothing for the rest (the error detail is reported).
DeviceSelectionHooks& GetDeviceSelectionHooks();
// Tests replace the hooks here and put the defaults back; `game` keeps the defaults for the run.
void ResetDeviceSelectionHooks();

constexpr int32_t kDeviceFrameHookSlot = 60;
// An end-of-frame slot the shell leaves empty, before presentation.
constexpr int32_t kDynamicGeometryFrameHookSlot = 96;

RenderDevice* CreateBackendDevice(int32_t kind, bool backendOption);
RenderDevice* CreateRenderDevice(int32_t kind, uint32_t flags);
RenderDevice* CreateDeviceFromAllowedList(uint32_t flags);
// The main device (see the algorithm in the source); null on failure, which start-up treats as
// fatal. With kDeviceCreateShareCurrent the new device is only returned, nothing is registered.
RenderDevice* CreateMainRenderDevice(uint32_t flags);
// Destroys the main device and what was created with it; nothing when there is none.
void DestroyMainRenderDevice();
// The per-frame device hook: flushes the current device unless it answers that it flushes at the
// end of the frame itself.
void RunDeviceFrameHook();
// The per-frame step of dynamic geometry: the next dynamic-geometry frame, whose number the main
// device's dynamic vertex buffer recycles its records and buffers for.
void RunDynamicGeometryFrameHook();
