// The second headset runtime for tests: the six entry points and the three interfaces over a
// headset scripted through one control export (recommended size, projection, poses, controllers,
// axis kinds, reduced size, initialisation errors); it records the submissions it is handed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vr/second_vr_runtime_interfaces.h"

// Keeps one scripted headset in a file-wide record that is rebuilt when the library loads and
// again on the control key reset. A caller asks sr_get_interface for a table by its version text
// and then calls through the table's function pointers, which read that record; the control export
// writes it, so a change shows at the next call. Submissions go the other way: Submit notes the
// latest one in the same record, and the control export or sr_shutdown reports it. Nothing here
// locks the record, so script and calls must not overlap across threads.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The member defaults double as the state after a reset, because Reset assigns a fresh Headset. A
// new scripted value needs its default here, or it would carry over from one test to the next.
struct Headset {
  uint32_t width = 320, height = 240;
  float tangents[2][4] = {{-1.0f, 1.0f, -0.75f, 0.75f}, {-1.0f, 1.0f, -0.75f, 0.75f}};  // left right top bottom
  float eyeOffset = 0.0f;
  SecondVrPose poses[kSecondVrMaxDevices] = {};
  int32_t deviceClass[kSecondVrMaxDevices] = {};
  int32_t role[kSecondVrMaxDevices] = {};
  int32_t axisKind[kSecondVrMaxDevices][5] = {};
  SecondVrControllerState states[kSecondVrMaxDevices] = {};
  bool reduced = false;
  int32_t initError = 0;
  bool compositorMissing = false;
  int32_t submits = 0;
  int32_t lastEye = -1;
  SecondVrBounds lastBounds = {};
  SecondVrTexture lastTexture = {};
  char model[128] = "second test headset";
};
Headset gHeadset;

void Identity(float (*m)[4]) {
  std::memset(m, 0, sizeof(float) * 12);
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

void Reset() {
  gHeadset = Headset();
  // A zeroed matrix is no valid transform, so every slot gets an identity, connected or not. Only
  // device 0 then starts out connected, with a valid pose and a result that counts as usable for
  // the head.
  for (SecondVrPose& pose : gHeadset.poses) Identity(pose.matrix);
  gHeadset.poses[0].connected = 1;
  gHeadset.poses[0].poseValid = 1;
  gHeadset.poses[0].trackingResult = 200;
}

void RecommendedSize(uint32_t* width, uint32_t* height) {
  *width = gHeadset.width;
  *height = gHeadset.height;
}
// Eye 1 reads the second row; every other value falls back to the first, so the index stays in
// range.
void ProjectionRaw(int32_t eye, float* left, float* right, float* top, float* bottom) {
  const float* t = gHeadset.tangents[eye == 1 ? 1 : 0];
  *left = t[0];
  *right = t[1];
  *top = t[2];
  *bottom = t[3];
}
void EyeToHead(float* out, int32_t eye) {
  float m[3][4];
  Identity(m);
  // The offset is the full distance between the eyes, split evenly along x: 0.064 gives -0.032 for
  // eye 0 and 0.032 for eye 1. The caller's buffer must hold 12 floats.
  m[0][3] = (eye == 0 ? -0.5f : 0.5f) * gHeadset.eyeOffset;
  std::memcpy(out, m, sizeof m);
}
// A program run cannot reach the control export: the output's adapter index may come with the process.
void AdapterIndex(int32_t* index) {
  const char* given = std::getenv("VR_TEST_SECOND_ADAPTER_INDEX");
  *index = given != nullptr ? std::atoi(given) : -1;
}
void ResetSeated() {}
// The comparison is unsigned, so a negative index cast to uint32_t fails too: -1 becomes
// 4294967295, far above 15.
bool Valid(uint32_t device) { return device < static_cast<uint32_t>(kSecondVrMaxDevices); }
int32_t Role(uint32_t device) { return Valid(device) ? gHeadset.role[device] : 0; }
int32_t DeviceClass(uint32_t device) { return Valid(device) ? gHeadset.deviceClass[device] : 0; }
bool Connected(uint32_t device) { return Valid(device) && gHeadset.poses[device].connected != 0; }
float FloatProperty(uint32_t, int32_t, int32_t* error) {
  if (error != nullptr) *error = 1;
  return 0.0f;
}
// Properties 3002 to 3006 map to axes 0 to 4, so 3004 reads axisKind[device][2]. Anything outside
// that range, or a bad device, answers 0 with the error still 0.
int32_t IntProperty(uint32_t device, int32_t property, int32_t* error) {
  if (error != nullptr) *error = 0;
  if (!Valid(device) || property < 3002 || property > 3006) return 0;
  return gHeadset.axisKind[device][property - 3002];
}
uint32_t StringProperty(uint32_t, int32_t property, char* buffer, uint32_t size, int32_t* error) {
  if (error != nullptr) *error = 0;
  if (buffer == nullptr || size == 0) return 0;
  // snprintf cuts the text to the buffer and terminates it, and the result counts what was stored
  // with its terminator. The default model gives 20 in a large buffer; a buffer of 8 bytes holds 7
  // characters and gives 8, not the size that would have been needed.
  std::snprintf(buffer, size, "%s", property == 1001 ? gHeadset.model : "second test text");
  return static_cast<uint32_t>(std::strlen(buffer) + 1);
}
SecondVrHiddenMesh HiddenMesh(int32_t eye) {
  // Static storage, because the returned mesh carries only a pointer that the caller reads after
  // this returns.
  static const float kTriangle[2][6] = {{0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.1f}, {1.0f, 0.0f, 0.9f, 0.0f, 1.0f, 0.1f}};
  return SecondVrHiddenMesh{kTriangle[eye == 1 ? 1 : 0], 1};
}
bool ControllerState(uint32_t device, SecondVrControllerState* out) {
  if (!Valid(device) || out == nullptr) return false;
  *out = gHeadset.states[device];
  return true;
}
int32_t AuxiliaryVersion() { return 1; }
int32_t TrackingSpace() { return 0; }
int32_t WaitGetPoses(SecondVrPose* render, uint32_t renderCount, SecondVrPose* game, uint32_t gameCount) {
  // At most 16 poses are copied; entries past that stay as the caller left them. A count of 0
  // never touches its pointer, so that array may be null. The call returns at once without waiting
  // for a frame.
  for (uint32_t i = 0; i < renderCount && i < static_cast<uint32_t>(kSecondVrMaxDevices); ++i) render[i] = gHeadset.poses[i];
  for (uint32_t i = 0; i < gameCount && i < static_cast<uint32_t>(kSecondVrMaxDevices); ++i) game[i] = gHeadset.poses[i];
  return 0;
}
int32_t Submit(int32_t eye, const SecondVrTexture* texture, const SecondVrBounds* bounds, int32_t) {
  ++gHeadset.submits;
  gHeadset.lastEye = eye;
  // A null texture or null bounds keeps the value of the earlier submission, while the count and
  // the eye still move on. Only the handle is noted, not the texture's contents.
  if (texture != nullptr) gHeadset.lastTexture = *texture;
  if (bounds != nullptr) gHeadset.lastBounds = *bounds;
  return 0;
}
bool FrameTiming(uint32_t* record, uint32_t) {
  // The caller must put the record's size in bytes, 176, into the first word before the call. That
  // is 44 words, so the highest one written here, 10, lies inside.
  if (record == nullptr || record[0] != kSecondVrFrameTimingSize) return false;
  record[2] = 7;
  record[3] = 11;
  const float interval = 0.011f;
  // The record is made of integers, so the float goes in by its bits; an assignment would convert
  // 0.011 to 0.
  std::memcpy(&record[10], &interval, sizeof interval);
  return true;
}
bool Reduced() { return gHeadset.reduced; }

// The initialisers go by position and must follow the member order of SecondVrSystem. Role and
// DeviceClass share a signature, so swapping them would still compile.
SecondVrSystem gSystem = {RecommendedSize, ProjectionRaw, EyeToHead,     AdapterIndex,   ResetSeated,
                          Role,            DeviceClass,   Connected,     FloatProperty,  IntProperty,
                          StringProperty,  HiddenMesh,    ControllerState};
SecondVrAuxiliary gAuxiliary = {AuxiliaryVersion};
SecondVrCompositor gCompositor = {TrackingSpace, WaitGetPoses, Submit, FrameTiming, Reduced};

__attribute__((constructor)) void Start() { Reset(); }

}  // namespace

EXPORT void sr_init(int32_t* error, int32_t) {
  if (error != nullptr) *error = gHeadset.initError;
}
// A program run cannot reach the control export: what the compositor was given is told at the end.
EXPORT void sr_shutdown() {
  std::fprintf(stderr, "second test runtime: %d submits, last eye %d, texture %p of interface %d\n", gHeadset.submits,
               gHeadset.lastEye, gHeadset.lastTexture.handle, gHeadset.lastTexture.graphicsApi);
}
EXPORT bool sr_is_installed() { return true; }
// The version must match exactly. Error 108 stands both for an unknown version and for a
// compositor the script has withheld. The tables are static, so the caller must not free them.
EXPORT void* sr_get_interface(const char* version, int32_t* error) {
  if (error != nullptr) *error = 0;
  if (version == nullptr) return nullptr;
  if (std::strcmp(version, kSecondVrSystemVersion) == 0) return &gSystem;
  if (std::strcmp(version, kSecondVrAuxiliaryVersion) == 0) return &gAuxiliary;
  if (std::strcmp(version, kSecondVrCompositorVersion) == 0 && !gHeadset.compositorMissing) return &gCompositor;
  if (error != nullptr) *error = 108;
  return nullptr;
}
EXPORT const char* sr_get_error_name(int32_t error) { return error == 108 ? "NoInterface" : "InitFailed"; }
EXPORT const char* sr_get_error_description(int32_t) { return "the test headset refused"; }

// key names a value; values holds count floats. Reads answer through the return value.
EXPORT int32_t sr_test_control(const char* key, const float* values, int32_t count) {
  if (key == nullptr) return 0;
  auto want = [&](int32_t n) { return values != nullptr && count >= n; };
  const int32_t device = want(1) ? static_cast<int32_t>(values[0]) : -1;
  if (std::strcmp(key, "reset") == 0) {
    Reset();
  } else if (std::strcmp(key, "size") == 0 && want(2)) {
    gHeadset.width = static_cast<uint32_t>(values[0]);
    gHeadset.height = static_cast<uint32_t>(values[1]);
  } else if (std::strcmp(key, "reduced") == 0 && want(1)) {
    gHeadset.reduced = values[0] != 0.0f;
  } else if (std::strcmp(key, "eyeOffset") == 0 && want(1)) {
    gHeadset.eyeOffset = values[0];
  } else if (std::strcmp(key, "controller") == 0 && want(3) && Valid(static_cast<uint32_t>(device))) {
    gHeadset.deviceClass[device] = 2;
    gHeadset.role[device] = static_cast<int32_t>(values[1]);
    // Both flags follow the one value, so an unplugged controller loses its valid pose too but
    // keeps its class and role.
    gHeadset.poses[device].connected = values[2] != 0.0f;
    gHeadset.poses[device].poseValid = values[2] != 0.0f;
  } else if (std::strcmp(key, "axisKinds") == 0 && want(6) && Valid(static_cast<uint32_t>(device))) {
    for (int i = 0; i < 5; ++i) gHeadset.axisKind[device][i] = static_cast<int32_t>(values[1 + i]);
  } else if (std::strcmp(key, "state") == 0 && want(13) && Valid(static_cast<uint32_t>(device))) {
    SecondVrControllerState& state = gHeadset.states[device];
    // The button masks travel as floats, which are exact only up to 24 significant bits; a single
    // high bit still passes unchanged.
    state.pressed = static_cast<uint64_t>(values[1]);
    state.touched = static_cast<uint64_t>(values[2]);
    for (int i = 0; i < 5; ++i) {
      // After device, pressed and touched come five x, y pairs, so axis 2 reads values 7 and 8,
      // and axis 4 ends at 12, hence the 13 values asked for.
      state.axes[i][0] = values[3 + 2 * i];
      state.axes[i][1] = values[4 + 2 * i];
    }
  } else if (std::strcmp(key, "headPosition") == 0 && want(3)) {
    for (int i = 0; i < 3; ++i) gHeadset.poses[0].matrix[i][3] = values[i];
  } else if (std::strcmp(key, "initError") == 0 && want(1)) {
    gHeadset.initError = static_cast<int32_t>(values[0]);
  } else if (std::strcmp(key, "compositorMissing") == 0 && want(1)) {
    gHeadset.compositorMissing = values[0] != 0.0f;
  } else if (std::strcmp(key, "submits") == 0) {
    return gHeadset.submits;
  } else if (std::strcmp(key, "lastEye") == 0) {
    return gHeadset.lastEye;
  } else if (std::strcmp(key, "lastBounds") == 0 && want(1)) {
    const float* b = &gHeadset.lastBounds.uMin;
    // The first value picks uMin, vMin, uMax or vMax as 0 to 3, and the answer comes in rounded
    // thousandths: 0.25 returns 250.
    return static_cast<int32_t>(b[device & 3] * 1000.0f + 0.5f);
  } else if (std::strcmp(key, "lastApi") == 0) {
    return gHeadset.lastTexture.graphicsApi;
  } else {
    return 0;
  }
  return 1;
}
