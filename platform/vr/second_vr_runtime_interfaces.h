// The second headset runtime's interface: six plain entry points bound by name, through which it
// hands out a system, an auxiliary and a compositor interface as tables of C functions. Records keep
// the runtime's sizes: a tracked-device pose is 80 bytes, its matrix 3x4 row-major.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kSecondVrMaxDevices = 16;
constexpr int32_t kSecondVrFrameTimingSize = 176;
constexpr char kSecondVrSystemVersion[] = "second-vr-system-1";
constexpr char kSecondVrAuxiliaryVersion[] = "second-vr-auxiliary-1";
constexpr char kSecondVrCompositorVersion[] = "second-vr-compositor-1";

struct SecondVrPose {
  float matrix[3][4];
  float velocity[3];
  float angularVelocity[3];
  int32_t trackingResult;  // 200 and 201: usable for the head
  uint8_t poseValid;
  uint8_t connected;
  uint8_t reserved[2];
};
static_assert(offsetof(SecondVrPose, poseValid) == 76 && sizeof(SecondVrPose) == 80);

struct SecondVrControllerState {
  uint32_t packet;
  uint32_t reserved;
  uint64_t pressed;
  uint64_t touched;
  float axes[5][2];
};

struct SecondVrHiddenMesh {
  const float* vertices;  // 3 vertices of 2 floats per triangle
  uint32_t triangles;
};

struct SecondVrTexture {
  void* handle;
  int32_t graphicsApi;  // 1: an OpenGL texture name
  int32_t colourSpace;
};

struct SecondVrBounds {
  float uMin, vMin, uMax, vMax;
};

extern "C" {
struct SecondVrSystem {
  void (*getRecommendedSize)(uint32_t* width, uint32_t* height);
  void (*getProjectionRaw)(int32_t eye, float* left, float* right, float* top, float* bottom);
  void (*getEyeToHead)(float* out3x4, int32_t eye);
  void (*getOutputAdapterIndex)(int32_t* index);
  void (*resetSeatedZeroPose)();
  int32_t (*getControllerRole)(uint32_t device);
  int32_t (*getDeviceClass)(uint32_t device);
  bool (*isDeviceConnected)(uint32_t device);
  float (*getFloatProperty)(uint32_t device, int32_t property, int32_t* error);
  int32_t (*getIntProperty)(uint32_t device, int32_t property, int32_t* error);
  uint32_t (*getStringProperty)(uint32_t device, int32_t property, char* buffer, uint32_t size, int32_t* error);
  SecondVrHiddenMesh (*getHiddenAreaMesh)(int32_t eye);
  bool (*getControllerState)(uint32_t device, SecondVrControllerState* out);
};
struct SecondVrAuxiliary {
  int32_t (*version)();
};
struct SecondVrCompositor {
  int32_t (*getTrackingSpace)();
  int32_t (*waitGetPoses)(SecondVrPose* render, uint32_t renderCount, SecondVrPose* game, uint32_t gameCount);
  int32_t (*submit)(int32_t eye, const SecondVrTexture* texture, const SecondVrBounds* bounds, int32_t flags);
  bool (*getFrameTiming)(uint32_t* record, uint32_t framesAgo);
  bool (*wantsReducedSize)();
};
}

// clang-format off
#define ENGINE_SECOND_VR_RUNTIME_ENTRIES(X) \
  X(0, sr_init, void, (int32_t* error, int32_t applicationType)) \
  X(1, sr_shutdown, void, ()) \
  X(2, sr_is_installed, bool, ()) \
  X(3, sr_get_interface, void*, (const char* version, int32_t* error)) \
  X(4, sr_get_error_name, const char*, (int32_t error)) \
  X(5, sr_get_error_description, const char*, (int32_t error))
// clang-format on
