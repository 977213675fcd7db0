// The binary contract between the engine and every VR runtime back-end, built in or from a native
// plug-in: the device descriptor a back-end registers and the device table its initialise function
// fills. Texts and scalars keep their order and sizes; every function pointer and the native device
// pointer is 8 bytes at an 8-aligned offset, which rounds the descriptor up to a multiple of 8.
// Callbacks are plain C functions; a null callback means the runtime does not offer the feature.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kVrNameCapacity = 64;

struct VrDeviceTable;

// Eye texture set-up the runtime asks for (32 bytes, inside the device table).
struct VrEyeTextureDesc {
  int32_t acceptedLayouts;     // bit 1 two textures, 2 one double-wide texture, 4 one texture array
  int32_t intermediateCopy;    // non-zero: render into engine textures and copy
  int32_t eyeWidth;
  int32_t eyeHeight;
  int32_t texturesPerEye;      // 0 or less: no eye textures
  uint8_t flipMirror;
  uint8_t linearColour;
  uint8_t reserved0[2];
  int32_t renderTargetFormat;
  uint8_t depthSelection;
  uint8_t reserved1[3];
};
static_assert(sizeof(VrEyeTextureDesc) == 32);
static_assert(offsetof(VrEyeTextureDesc, texturesPerEye) == 16);
static_assert(offsetof(VrEyeTextureDesc, depthSelection) == 28);

extern "C" {
using VrInitialiseFunction = bool (*)(VrDeviceTable* table);
using VrIsPresentFunction = bool (*)();
using VrStartFunction = const uint32_t* (*)();  // the adapter LUID (low word, high word) or null
using VrAudioIdFunction = const uint8_t* (*)();  // a 16-byte id or null
constexpr size_t kVrAudioIdSize = 16;
}

struct VrDeviceDescriptor {
  char name[kVrNameCapacity];
  char familyName[kVrNameCapacity];
  char runtimeLibrary[kVrNameCapacity];
  char pluginLibrary[kVrNameCapacity];
  uint32_t reserved0;
  uint8_t flagA;  // every built-in except the first kind
  uint8_t flagB;  // the runtime descriptors
  uint8_t flagC;  // the first built-in kind: eye rendering selects the device's own stereo target
  uint8_t reserved1;
  VrInitialiseFunction initialise;
  VrIsPresentFunction isPresent;
  VrStartFunction start;
  VrAudioIdFunction audioOutputId;
  VrAudioIdFunction audioInputId;
  uint8_t reserved2[368];
};
static_assert(offsetof(VrDeviceDescriptor, familyName) == 64);
static_assert(offsetof(VrDeviceDescriptor, runtimeLibrary) == 128);
static_assert(offsetof(VrDeviceDescriptor, pluginLibrary) == 192);
static_assert(offsetof(VrDeviceDescriptor, flagA) == 260);
static_assert(offsetof(VrDeviceDescriptor, flagC) == 262);
static_assert(offsetof(VrDeviceDescriptor, initialise) == 264);
static_assert(offsetof(VrDeviceDescriptor, isPresent) == 272);
static_assert(offsetof(VrDeviceDescriptor, start) == 280);
static_assert(offsetof(VrDeviceDescriptor, audioOutputId) == 288);
static_assert(offsetof(VrDeviceDescriptor, audioInputId) == 296);
static_assert(sizeof(VrDeviceDescriptor) == 672);

// One tracked node as the runtime reports it (92 bytes).
struct VrNodeRecord {
  char name[64];
  float position[3];
  float rotation[4];  // x, y, z, w
};
static_assert(sizeof(VrNodeRecord) == 92);

constexpr int32_t kVrControllerAxisCount = 28;
constexpr int32_t kVrControllerButtonCount = 20;
constexpr float kVrAxisNotReported = 255.0f;      // this and above: the axis was not reported
constexpr uint8_t kVrButtonNotReported = 0xFF;    // otherwise 0 released, non-zero pressed

// One controller as the runtime reports it (196 bytes); an empty name ends the records.
struct VrControllerRecord {
  char name[64];
  float axes[kVrControllerAxisCount];
  uint8_t buttons[kVrControllerButtonCount];
};
static_assert(offsetof(VrControllerRecord, buttons) == 176);
static_assert(sizeof(VrControllerRecord) == 196);

extern "C" {
using VrEventFunction = void (*)(int32_t code, intptr_t value);
using VrGetNodePoseFunction = bool (*)(int32_t index, VrNodeRecord* record);
using VrRefreshInfoFunction = void (*)(VrDeviceTable* table);
using VrCreateTextureResourceFunction = bool (*)(int32_t eye, int32_t ringIndex, int32_t layout, void* device,
                                                 int32_t width, int32_t height, int32_t format, int32_t flag,
                                                 int32_t reserved, void** outResource);
using VrReleaseTextureResourceFunction = bool (*)(int32_t eye, int32_t ringIndex);
using VrProjectionFunction = bool (*)(int32_t eye, float nearPlane, float farPlane, float* outMatrix);
using VrQueryFunction = bool (*)();
using VrNotifyFunction = void (*)();
using VrHiddenAreaMeshFunction = bool (*)(int32_t eye, const float** vertices, const uint32_t** indices,
                                          int32_t* indexCount);
using VrSetViewportScaleFunction = void (*)(float scale);
using VrBeginEyeFunction = void (*)(int32_t eye);
using VrCameraTrackedFunction = void (*)(int32_t transformId, const float* position, const float* rotation);
using VrShowOverlayFunction = bool (*)(void* texture, const float* position, const float* size);
using VrGetControllerStatesFunction = void (*)(VrControllerRecord* records, int32_t count);
}

struct VrDeviceTable {
  char model[64];              // cleared when the headset disappears, refreshed by refreshInfo
  float queryFloat;            // the vertical field of view in degrees, as the runtime reports it
  float queryAspect;           // the aspect of the runtime's field of view
  float fixedEyeViewport[4];   // x, y, width, height; used with useFixedEyeViewport
  float fixedMirrorRect[4];    // x, y, width, height; used with useFixedMirrorRect
  float scriptFloatA;
  VrEyeTextureDesc eyeTextures;
  int32_t mirrorBlitMode;      // 0: no mirror
  uint8_t capabilityA;
  uint8_t reserved1[3];
  int32_t submissionSyncMode;  // 0 none, 1 wait at frame start, 2 wait one frame later
  int32_t gpuWaitMode;         // 1 full wait on render event 2 and flush on 3, 2 flush on 3
  uint8_t capabilityInverted;  // reported inverted
  uint8_t flipEyeOffset;
  uint8_t createNodeTracker;
  uint8_t capabilityB;
  uint8_t capabilityC;
  uint8_t capabilityD;
  uint8_t useFixedEyeViewport;
  uint8_t useFixedMirrorRect;
  uint8_t pauseWhenAsked;      // pause when the headset asks, even when running in the background
  uint8_t reserved2[3];
  float scriptFloatB;
  uint32_t reserved3;
  uint64_t queryValueA;
  uint64_t queryValueB;
  void* nativeDevice;
  VrEventFunction event;              // main thread
  VrEventFunction renderEvent;        // render thread
  VrGetNodePoseFunction getNodePose;
  VrRefreshInfoFunction refreshInfo;
  VrCreateTextureResourceFunction createTextureResource;
  VrReleaseTextureResourceFunction releaseTextureResource;
  VrProjectionFunction projection;
  VrQueryFunction shouldPause;
  VrQueryFunction quitRequested;
  VrNotifyFunction idleWhilePaused;
  VrHiddenAreaMeshFunction getHiddenAreaMesh;
  VrSetViewportScaleFunction setViewportScale;
  VrBeginEyeFunction beginEye;
  VrCameraTrackedFunction cameraTracked;
  VrNotifyFunction trackingReset;
  VrShowOverlayFunction showOverlay;
  VrNotifyFunction hideOverlay;
  VrGetControllerStatesFunction getControllerStates;
  VrQueryFunction needsRestart;
};
static_assert(offsetof(VrDeviceTable, queryFloat) == 64);
static_assert(offsetof(VrDeviceTable, fixedEyeViewport) == 72);
static_assert(offsetof(VrDeviceTable, fixedMirrorRect) == 88);
static_assert(offsetof(VrDeviceTable, scriptFloatA) == 104);
static_assert(offsetof(VrDeviceTable, eyeTextures) == 108);
static_assert(offsetof(VrDeviceTable, mirrorBlitMode) == 140);
static_assert(offsetof(VrDeviceTable, capabilityA) == 144);
static_assert(offsetof(VrDeviceTable, submissionSyncMode) == 148);
static_assert(offsetof(VrDeviceTable, gpuWaitMode) == 152);
static_assert(offsetof(VrDeviceTable, capabilityInverted) == 156);
static_assert(offsetof(VrDeviceTable, createNodeTracker) == 158);
static_assert(offsetof(VrDeviceTable, pauseWhenAsked) == 164);
static_assert(offsetof(VrDeviceTable, scriptFloatB) == 168);
static_assert(offsetof(VrDeviceTable, queryValueA) == 176);
static_assert(offsetof(VrDeviceTable, queryValueB) == 184);
static_assert(offsetof(VrDeviceTable, nativeDevice) == 192);
static_assert(offsetof(VrDeviceTable, event) % 8 == 0);
static_assert(offsetof(VrDeviceTable, needsRestart) == 344);
static_assert(sizeof(VrDeviceTable) == 352);
