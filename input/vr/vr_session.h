// The session over the second headset runtime: bound by plain name from the plug-in folder, it
// fills the device table with the runtime's capabilities and callbacks, keeps up to 16 tracked-device
// poses in three buffers (the main thread's, the render thread's under a lock, and the published
// ones that getNodePose answers), maps controller states onto the engine's records and submits the
// eye textures the engine made.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "input/vr/vr_device_layout.h"
#include "platform/dynamic_library/os_dynamic_library.h"
#include "platform/vr/second_vr_runtime_interfaces.h"

extern const char kSecondVrDeviceName[];
extern const char kSecondVrRuntimeLibrary[];

struct SecondVrRuntimeApi {
#define ENGINE_SECOND_VR_SLOT(position, name, result, parameters) result(*name) parameters;
  ENGINE_SECOND_VR_RUNTIME_ENTRIES(ENGINE_SECOND_VR_SLOT)
#undef ENGINE_SECOND_VR_SLOT
  SecondVrSystem* system;
  SecondVrAuxiliary* auxiliary;
  SecondVrCompositor* compositor;
  uint8_t bound;
};

// Which of a controller's five axes hold the pad and the triggers (-1: none).
struct VrControllerAxisMap {
  int32_t deviceIndex;
  int32_t padAxis;
  int32_t firstTriggerAxis;
  int32_t secondTriggerAxis;
};

struct VrSession {
  VrSession();
  VrControllerAxisMap firstHandAxes;
  VrControllerAxisMap secondHandAxes;
  VrDeviceTable* table = nullptr;
  SecondVrRuntimeApi api = {};
  int32_t textureLayout = 0;  // bit 0 one texture per eye, bit 1 both eyes side by side
  CoreString headsetTexts[4];
  void** eyeTextures[2] = {};
  float viewportScale = 1.0f;
  float appliedViewportScale = 1.0f;
  VrNodeRecord publishedPoses[kSecondVrMaxDevices];
  VrNodeRecord mainPoses[kSecondVrMaxDevices];
  VrNodeRecord renderThreadPoses[kSecondVrMaxDevices];
  Mutex poseLock;
};

// Registers the descriptor; its name. The renderer kind at registration picks the texture kind.
const char* ProvideSecondRuntime();
bool CreateVrSession(VrDeviceTable* table);
bool IsSecondHeadsetPresent();
const uint32_t* StartSecondRuntime();
// entry point for tests' checks: whether a session is open; game has no reader.
VrSession* GetVrSession();
// Where the adapter of an output index comes from (its LUID, false without one), and the step that
// raises the GPU thread's priority; both belong to a Direct3D 11 device and answer absent without one
// (a null entry is absent too).
struct VrSessionServices {
  bool (*adapterLuid)(int32_t index, uint32_t luid[2]);
  void (*raiseGpuThreadPriority)();
};
void SetVrSessionServices(const VrSessionServices* services);
