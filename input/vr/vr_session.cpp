/*
 * Connects the engine's VR device table to a second headset runtime loaded as a plugin library.
 * ProvideSecondRuntime registers the descriptor, StartSecondRuntime runs the runtime briefly to
 * learn its graphics adapter, and CreateVrSession builds the session in gSession, starts the
 * runtime for it and installs the callbacks. From then on render events fetch poses and submit eye
 * textures, while session events copy fetched poses into publishedPoses, which answers the node
 * queries. Render event 7 stops the runtime and has to come before event 12, which destroys the
 * session.
 */
#include "input/vr/vr_session.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/plugins/native_plugin_loader.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/quaternion.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_node_tracker.h"
#include "input/vr/vr_plugin_interface.h"

const char kSecondVrDeviceName[] = "second-headset";
const char kSecondVrRuntimeLibrary[] = "second_headset_runtime";

namespace {

constexpr char kFamily[] = "Second headset runtime";
constexpr char kFirstHandName[] = "Headset first hand";
constexpr char kSecondHandName[] = "Headset second hand";
constexpr float kDefaultHeadHeight = 1.6f;
constexpr float kDefaultEyeAngle = 45.0f;
constexpr float kTouchValue = 1.0f;
constexpr float kProjectionEpsilon = 1e-6f;
constexpr float kMirrorOrigin = 0.0f;
constexpr float kMirrorExtent = 1.0f;
constexpr float kMinDisplayFrequency = 1.0f;
constexpr float kDefaultDisplayFrequency = 90.0f;
constexpr uint32_t kUsableHeadResultA = 200;
constexpr uint32_t kUsableHeadResultB = 201;
constexpr int32_t kControllerClass = 2;
constexpr int32_t kDefaultRecommendedWidth = 1512;
constexpr int32_t kDefaultRecommendedHeight = 1680;
// Slots of the pose buffers.
constexpr int32_t kFirstHandSlot = 4;
constexpr int32_t kSecondHandSlot = 5;

VrSession* gSession = nullptr;
// Kept apart from the session because StartSecondRuntime can fill it before one exists. Callers of
// that function get this very pointer, which is valid only until FreeLuid runs.
uint32_t* gLuid = nullptr;
int32_t gTextureApi = 0;
VrDeviceDescriptor gDescriptor;

// A triangle list for one eye, owned here in tagged memory. It has two floats per vertex and one
// index per vertex, so indexCount is also the number of vertices.
struct HiddenMesh {
  int32_t indexCount;
  uint32_t* indices;
  float* vertices;
};
HiddenMesh gMeshes[2] = {};

bool NoAdapter(int32_t, uint32_t*) { return false; }
void NoPriority() {}
const VrSessionServices kDefaultServices = {NoAdapter, NoPriority};
const VrSessionServices* gServices = &kDefaultServices;

void Report(const char* text, uint32_t flags) { ReportMessage(text, 0, __FILE__, __LINE__, flags, 0, 0, 0); }

void ResetPoses(VrNodeRecord (&poses)[kSecondVrMaxDevices]) {
  std::memset(poses, 0, sizeof(poses));
  // Four zeros would be no rotation; with w at 1 an unwritten slot reads as unrotated at the
  // origin.
  for (VrNodeRecord& pose : poses) pose.rotation[3] = 1.0f;
}

void FreeMesh(HiddenMesh& mesh) {
  if (mesh.indices != nullptr) FreeTagged(mesh.indices, kMemoryTagVrDevice);
  if (mesh.vertices != nullptr) FreeTagged(mesh.vertices, kMemoryTagVrDevice);
  mesh = HiddenMesh{};
}

void FreeLuid() {
  if (gLuid != nullptr) FreeTagged(gLuid, kMemoryTagVrDevice);
  gLuid = nullptr;
}

// Fills the entry table once; a table already marked bound returns at once. The macro looks each
// entry up by its own name and goes on after a missing one, so one attempt reports all the gaps.
// Unless every entry was found, bound stays 0 and a later call tries again.
bool BindSecondRuntime(SecondVrRuntimeApi& api, const char* libraryName) {
  if (api.bound) return true;
  OsLibraryHandle module = nullptr;
  FindOrLoadNativePlugin(libraryName, &module);
  if (module == nullptr) return false;
  bool complete = true;
  char text[160];
#define ENGINE_SECOND_VR_BIND(position, name, result, parameters)                                  \
  api.name = reinterpret_cast<result(*) parameters>(OsFindLibrarySymbol(module, #name));         \
  if (api.name == nullptr) {                                                                       \
    complete = false;                                                                              \
    std::snprintf(text, sizeof text, "The second VR runtime lacks the entry point %s.", #name);   \
    Report(text, kReportError);                                                                    \
  }
  ENGINE_SECOND_VR_RUNTIME_ENTRIES(ENGINE_SECOND_VR_BIND)
#undef ENGINE_SECOND_VR_BIND
  api.bound = complete ? 1 : 0;
  return complete;
}

void ReportRuntimeError(SecondVrRuntimeApi& api, const char* what, int32_t error, uint32_t flags) {
  char text[512];
  const char* name = api.sr_get_error_name != nullptr ? api.sr_get_error_name(error) : nullptr;
  const char* description = api.sr_get_error_description != nullptr ? api.sr_get_error_description(error) : nullptr;
  std::snprintf(text, sizeof text, "%s: %s (%s).", what, name != nullptr ? name : "unknown",
                description != nullptr ? description : "no description");
  Report(text, flags);
}

// Starts the runtime and fetches its system interface, and both must succeed. After a failure
// sr_shutdown runs here, so callers have no start to undo. A set system pointer doubles as the
// mark of a running runtime and makes a repeated call return true without a second start.
bool InitSecondRuntime(SecondVrRuntimeApi& api) {
  if (api.system != nullptr) return true;
  int32_t error = 0;
  api.sr_init(&error, 1);
  if (error == 0) api.system = static_cast<SecondVrSystem*>(api.sr_get_interface(kSecondVrSystemVersion, &error));
  if (api.system != nullptr && error == 0) return true;
  ReportRuntimeError(api, "The second VR runtime did not start", error, kReportError);
  api.sr_shutdown();
  api.system = nullptr;
  return false;
}

template <typename Interface>
Interface* RequestInterface(SecondVrRuntimeApi& api, const char* version) {
  int32_t error = 0;
  void* found = api.sr_get_interface(version, &error);
  return found != nullptr && error == 0 ? static_cast<Interface*>(found) : nullptr;
}

// The runtime's 3x4 row-major matrix in the engine's frame (z negated on both sides).
Matrix44 EngineMatrix(const float (*m)[4]) {
  // The result is stored by columns, so the translation lands in m[12] to m[14]. Negating z on
  // both sides flips row 2 and column 2; their crossing, m[10], would be flipped twice, so the
  // loop leaves it out. A translation of (0.2, 1.6, -0.5) becomes (0.2, 1.6, 0.5).
  Matrix44 out;
  out.SetIdentity();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) out.m[column * 4 + row] = m[row][column];
  }
  for (int i = 0; i < 4; ++i) {
    if (i != 2) {
      out.m[2 * 4 + i] = -out.m[2 * 4 + i];
      out.m[i * 4 + 2] = -out.m[i * 4 + 2];
    }
  }
  return out;
}

void WritePose(VrNodeRecord& record, const char* name, const Matrix44& matrix) {
  std::memset(record.name, 0, sizeof(record.name));
  std::strncpy(record.name, name, sizeof(record.name) - 1);
  record.position[0] = matrix.m[12];
  record.position[1] = matrix.m[13];
  record.position[2] = matrix.m[14];
  Quat rotation;
  MatrixToQuaternion(matrix, rotation);
  record.rotation[0] = rotation.x;
  record.rotation[1] = rotation.y;
  record.rotation[2] = rotation.z;
  record.rotation[3] = rotation.w;
}

// Expects the axis fields at -1, because that is how the first trigger is told from a later one.
// Kinds 1, 3, 3, 0, 0 give padAxis 0, firstTriggerAxis 1 and secondTriggerAxis 2. Of several axes
// of kind 1 or 2 the last one wins.
void ClassifyControllerAxes(VrControllerAxisMap& map, int32_t device) {
  map.deviceIndex = device;
  for (int32_t i = 0; i < 5; ++i) {
    const int32_t kind = gSession->api.system->getIntProperty(static_cast<uint32_t>(device), 3002 + i, nullptr);
    if (kind == 1 || kind == 2) {
      map.padAxis = i;
    } else if (kind == 3) {
      if (map.firstTriggerAxis == -1) {
        map.firstTriggerAxis = i;
      } else {
        map.secondTriggerAxis = i;
      }
    }
  }
}

// Fetches two pose sets in one call: the first goes to mainPoses, published by event 2, the second
// to renderThreadPoses, published by event 5 under poseLock. A slot that no device writes this
// time keeps its last record. Needs both system and compositor, and does nothing without them.
void UpdatePoses() {
  VrSession& s = *gSession;
  SecondVrSystem* system = s.api.system;
  if (system == nullptr || s.api.compositor == nullptr) return;
  SecondVrPose renderPoses[kSecondVrMaxDevices] = {};
  SecondVrPose gamePoses[kSecondVrMaxDevices] = {};
  s.api.compositor->waitGetPoses(renderPoses, kSecondVrMaxDevices, gamePoses, kSecondVrMaxDevices);
  VrDeviceTable* table = s.table;
  // Both values start with all 64 bits set and stay so when the runtime gives no frame timing.
  table->queryValueA = 0xFFFFFFFFull | (0xFFFFFFFFull << 32);
  table->queryValueB = table->queryValueA;
  uint32_t timing[kSecondVrFrameTimingSize / 4] = {};
  timing[0] = kSecondVrFrameTimingSize;
  if (s.api.compositor->getFrameTiming(timing, 0)) {
    std::memcpy(&table->scriptFloatB, &timing[10], sizeof(float));
    table->queryValueA = timing[3];
    table->queryValueB = timing[2];
  }
  int32_t firstHand = -1;
  int32_t secondHand = -1;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const SecondVrPose* poses = pass == 0 ? renderPoses : gamePoses;
    VrNodeRecord* out = pass == 0 ? s.mainPoses : s.renderThreadPoses;
    auto write = [&](int32_t slot, const char* name, const Matrix44& matrix) {
      if (pass == 1) s.poseLock.Lock();
      WritePose(out[slot], name, matrix);
      if (pass == 1) s.poseLock.Unlock();
    };
    for (int32_t device = 0; device < kSecondVrMaxDevices; ++device) {
      const SecondVrPose& pose = poses[device];
      if (device == 0) {
        Matrix44 head;
        if (pose.connected) {
          const uint32_t result = static_cast<uint32_t>(pose.trackingResult);
          // A connected head with any other tracking result skips both eyes, so they keep their
          // last pose. A head that is not connected is instead placed unrotated at a height of
          // 1.6.
          if (result != kUsableHeadResultA && result != kUsableHeadResultB) continue;
          head = EngineMatrix(pose.matrix);
        } else {
          head.SetIdentity();
          head.m[13] = kDefaultHeadHeight;
        }
        for (int32_t eye = 0; eye < 2; ++eye) {
          float eyeToHead[3][4];
          system->getEyeToHead(&eyeToHead[0][0], eye);
          Matrix44 eyeMatrix;
          MultiplyMatrices44(head, EngineMatrix(eyeToHead), eyeMatrix);
          write(eye, GetVrNodeName(eye), eyeMatrix);
        }
        continue;
      }
      if (system->getDeviceClass(static_cast<uint32_t>(device)) != kControllerClass) continue;
      const int32_t role = system->getControllerRole(static_cast<uint32_t>(device));
      if (role != 1 && role != 2) continue;
      Matrix44 matrix;
      matrix.SetIdentity();
      if (pose.poseValid) matrix = EngineMatrix(pose.matrix);
      write(role == 1 ? kFirstHandSlot : kSecondHandSlot, GetVrNodeName(role == 1 ? 4 : 5), matrix);
      (role == 1 ? firstHand : secondHand) = device;
    }
  }
  for (int32_t hand = 0; hand < 2; ++hand) {
    VrControllerAxisMap& map = hand == 0 ? s.firstHandAxes : s.secondHandAxes;
    const int32_t index = hand == 0 ? firstHand : secondHand;
    // Axis properties are asked for only when a hand gets another device. The map goes back to -1
    // first, as ClassifyControllerAxes needs, and a lost hand stays at -1 and so drops out of
    // SessionControllerStates.
    if (index == map.deviceIndex) continue;
    map = VrControllerAxisMap{-1, -1, -1, -1};
    if (index >= 0) ClassifyControllerAxes(map, index);
  }
}

void UpdateRenderTargetSize() {
  VrSession& s = *gSession;
  uint32_t width = kDefaultRecommendedWidth;
  uint32_t height = kDefaultRecommendedHeight;
  if (s.api.system != nullptr) s.api.system->getRecommendedSize(&width, &height);
  // A recommended 1512 x 1680 becomes 756 x 840 here.
  if (s.api.compositor != nullptr && s.api.compositor->wantsReducedSize()) {
    width /= 2;
    height /= 2;
  }
  VrEyeTextureDesc& desc = s.table->eyeTextures;
  const VrEyeTextureDesc before = desc;
  desc.eyeWidth = static_cast<int32_t>(width);
  desc.eyeHeight = static_cast<int32_t>(height);
  desc.acceptedLayouts = 7;
  desc.texturesPerEye = 1;
  // Event 5 runs this every time, so a rebuild is requested only when a field really differs.
  const bool changed = before.eyeWidth != desc.eyeWidth || before.eyeHeight != desc.eyeHeight ||
                       before.acceptedLayouts != desc.acceptedLayouts || before.texturesPerEye != desc.texturesPerEye;
  VrPluginInterface* vr = FindVrPluginInterface();
  if (changed && vr != nullptr && vr->requestEyeTextureRebuild != nullptr) vr->requestEyeTextureRebuild();
}

// The raw tangents of both eyes (left, right, top, bottom) and their angles in degrees.
void GetEyeAngles(float angles[8], float tangents[8]) {
  SecondVrSystem* system = gSession != nullptr ? gSession->api.system : nullptr;
  for (int32_t eye = 0; eye < 2; ++eye) {
    float* t = tangents + eye * 4;
    if (system == nullptr) {
      t[0] = -1.0f;
      t[1] = 1.0f;
      t[2] = -1.0f;
      t[3] = 1.0f;
      for (int i = 0; i < 4; ++i) angles[eye * 4 + i] = kDefaultEyeAngle;
      continue;
    }
    system->getProjectionRaw(eye, &t[0], &t[1], &t[2], &t[3]);
    // The sign only tells the side, so it is dropped: tangents of -1 and 1 both give 45 degrees.
    for (int i = 0; i < 4; ++i) angles[eye * 4 + i] = static_cast<float>(std::atan(std::fabs(t[i])) * 180.0 / M_PI);
  }
}

void UpdateFieldOfView() {
  float angles[8];
  float tangents[8];
  GetEyeAngles(angles, tangents);
  float largest = 0.0f;
  // These are the top and bottom angles of both eyes; the largest is doubled so that a symmetric
  // view covers them all. Horizontally the left angle of eye 0 and the right angle of eye 1 are
  // added. With the 45 degree defaults both come to 90 degrees and the aspect, a ratio of
  // half-angle tangents, to 1.
  for (int i : {2, 3, 6, 7}) largest = std::fmax(largest, angles[i]);
  const float vertical = 2.0f * largest;
  const float horizontal = angles[0] + angles[5];
  const float toRadians = static_cast<float>(M_PI / 180.0);
  gSession->table->queryFloat = vertical;
  gSession->table->queryAspect = std::tan(horizontal * 0.5f * toRadians) / std::tan(vertical * 0.5f * toRadians);
}

void SubmitEyes() {
  VrSession& s = *gSession;
  if (s.api.compositor == nullptr) return;
  const float scale = s.appliedViewportScale;
  for (int32_t eye = 0; eye < 2; ++eye) {
    // With layout bit 2 the eyes share an image side by side: at scale 0.8, eye 0 spans 0 to 0.4
    // across and eye 1 spans 0.4 to 0.8. The vertical bounds run from scale down to 0. Bit 1 gives
    // each eye its own texture; otherwise both use that of eye 0.
    SecondVrBounds bounds = (s.textureLayout & 2) != 0
                                ? SecondVrBounds{eye * scale * 0.5f, scale, (eye + 1) * scale * 0.5f, 0.0f}
                                : SecondVrBounds{0.0f, scale, scale, 0.0f};
    void** place = (s.textureLayout & 1) != 0 ? s.eyeTextures[eye] : s.eyeTextures[0];
    SecondVrTexture texture{place != nullptr ? *place : nullptr, gTextureApi, 0};
    s.api.compositor->submit(eye, &texture, &bounds, 0);
  }
}

void ShutdownRuntime() {
  VrSession& s = *gSession;
  // The pointers are cleared before sr_shutdown, so callbacks that test system or compositor find
  // null instead of an interface of a stopped runtime. The session itself stays.
  s.table->nativeDevice = nullptr;
  s.api.system = nullptr;
  s.api.auxiliary = nullptr;
  s.api.compositor = nullptr;
  if (s.api.sr_shutdown != nullptr) s.api.sr_shutdown();
  FreeLuid();
  Report("The second VR runtime was shut down.", kReportLog);
}

void DestroySession() {
  if (gSession == nullptr) return;
  // Placement new built the session in tagged memory, so its destructor has to be called by hand
  // before the block is freed.
  gSession->~VrSession();
  FreeTagged(gSession, kMemoryTagVrDevice);
  gSession = nullptr;
  for (HiddenMesh& mesh : gMeshes) FreeMesh(mesh);
}

extern "C" void SessionEvent(int32_t code, intptr_t) {
  if (gSession == nullptr) return;
  VrSession& s = *gSession;
  switch (code) {
    case 2:
      // A scale set through SessionSetViewportScale waits in viewportScale until this event;
      // SubmitEyes reads only the applied one.
      s.appliedViewportScale = s.viewportScale;
      std::memcpy(s.publishedPoses, s.mainPoses, sizeof(s.publishedPoses));
      break;
    case 5:
      s.poseLock.Lock();
      std::memcpy(s.publishedPoses, s.renderThreadPoses, sizeof(s.publishedPoses));
      s.poseLock.Unlock();
      UpdateRenderTargetSize();
      break;
    case 11:
      if (s.api.compositor != nullptr && s.api.system != nullptr && s.api.compositor->getTrackingSpace() == 0) {
        s.api.system->resetSeatedZeroPose();
      }
      break;
    case 12:
      FreeLuid();
      DestroySession();
      break;
    default:
      break;
  }
}

extern "C" void SessionRenderEvent(int32_t code, intptr_t) {
  if (gSession == nullptr) return;
  // Submission needs layout bit 1 or 2, which SessionCreateTexture records and
  // SessionReleaseTexture clears.
  if (code == 2 && (gSession->textureLayout & 3) != 0) SubmitEyes();
  if (code == 3) UpdatePoses();
  if (code == 7) ShutdownRuntime();
}

extern "C" bool SessionNodePose(int32_t kind, VrNodeRecord* record) {
  if (gSession == nullptr || record == nullptr || kind < 0 || kind > 5) return false;
  *record = gSession->publishedPoses[kind];
  return true;
}

extern "C" void SessionRefreshInfo(VrDeviceTable* table) {
  if (gSession == nullptr || table == nullptr) return;
  VrSession& s = *gSession;
  SecondVrSystem* system = s.api.system;
  if (system != nullptr && system->isDeviceConnected(0)) {
    const int32_t properties[4] = {1000, 1001, 1003, 1002};
    for (int32_t i = 0; i < 4; ++i) {
      char buffer[128] = {};
      system->getStringProperty(0, properties[i], buffer, sizeof buffer, nullptr);
      buffer[sizeof buffer - 1] = '\0';
      s.headsetTexts[i] = buffer;
    }
    std::memset(table->model, 0, sizeof(table->model));
    // Entry 1, property 1001, becomes the model. A text as long as the field leaves no terminator,
    // so readers must bound their read by the field's size.
    std::strncpy(table->model, s.headsetTexts[1].CStr(), sizeof(table->model));
  }
  UpdateRenderTargetSize();
  UpdateFieldOfView();
  table->fixedMirrorRect[0] = table->fixedMirrorRect[1] = kMirrorOrigin;
  table->fixedMirrorRect[2] = table->fixedMirrorRect[3] = kMirrorExtent;
  // Starts as a failure, so the default of 90 is taken without a system, just as for a reported
  // error or a frequency of 1 or less.
  int32_t error = 1;
  const float frequency = system != nullptr ? system->getFloatProperty(0, 2002, &error) : 0.0f;
  table->scriptFloatA = error == 0 && frequency > kMinDisplayFrequency ? frequency : kDefaultDisplayFrequency;
}

extern "C" bool SessionCreateTexture(int32_t eye, int32_t, int32_t layout, void*, int32_t, int32_t, int32_t, int32_t,
                                     int32_t, void** outResource) {
  if (gSession == nullptr || eye < 0 || eye > 1) return false;
  // Keeps the address of the caller's resource slot, not the resource. SubmitEyes reads through it
  // at each submission, so the slot must stay valid until SessionReleaseTexture clears it.
  gSession->eyeTextures[eye] = outResource;
  gSession->textureLayout = layout;
  return false;
}
extern "C" bool SessionReleaseTexture(int32_t eye, int32_t) {
  if (gSession == nullptr || eye < 0 || eye > 1) return false;
  gSession->eyeTextures[eye] = nullptr;
  // Both eyes share the layout, so releasing either one stops submission for both until a texture
  // is created again.
  gSession->textureLayout = 0;
  return false;
}

extern "C" bool SessionProjection(int32_t eye, float nearPlane, float farPlane, float* out) {
  if (gSession == nullptr || gSession->api.system == nullptr || out == nullptr) return false;
  SecondVrSystem* system = gSession->api.system;
  float t[4];
  // An eye above 1 asks for one frustum around both eyes: left, top and bottom come from eye 0,
  // the right side from eye 1.
  if (eye > 1) {
    float other[4];
    system->getProjectionRaw(0, &t[0], &t[1], &t[2], &t[3]);
    system->getProjectionRaw(1, &other[0], &other[1], &other[2], &other[3]);
    t[1] = other[1];
  } else {
    system->getProjectionRaw(eye, &t[0], &t[1], &t[2], &t[3]);
  }
  // Four tangents near zero span no view volume, so the result is false and out stays untouched.
  bool allZero = true;
  for (float value : t) allZero = allZero && std::fabs(value) <= kProjectionEpsilon;
  if (allZero) return false;
  Matrix44 matrix;
  // A tangent times the near distance gives an edge of the near plane: -1 at a distance of 0.1
  // gives -0.1.
  matrix.SetFrustum(t[0] * nearPlane, t[1] * nearPlane, t[3] * nearPlane, t[2] * nearPlane, nearPlane, farPlane);
  std::memcpy(out, matrix.m, sizeof(matrix.m));
  return true;
}

// Lends the mesh out while gMeshes keeps ownership; the pointers hold until InitSession replaces
// the mesh or the session is destroyed. Without a mesh the outputs become null and 0 and the
// result is false.
extern "C" bool SessionHiddenAreaMesh(int32_t eye, const float** vertices, const uint32_t** indices, int32_t* count) {
  if (vertices == nullptr || indices == nullptr || count == nullptr) return false;
  const HiddenMesh& mesh = gMeshes[eye != 0 ? 1 : 0];
  *vertices = mesh.vertices;
  *indices = mesh.indices;
  *count = mesh.indexCount;
  return mesh.indexCount > 0;
}

extern "C" void SessionSetViewportScale(float scale) {
  if (gSession != nullptr) gSession->viewportScale = scale;
}

// Records are packed: if only the second hand is present it fills records[0], so readers must go
// by name, not position. The array needs room for two. Axes without a source keep the values the
// caller had in them.
extern "C" void SessionControllerStates(VrControllerRecord* records, int32_t) {
  if (gSession == nullptr || gSession->api.system == nullptr || records == nullptr) return;
  int32_t n = 0;
  float c = 0.0f;
  for (int32_t hand = 0; hand < 2; ++hand) {
    const VrControllerAxisMap& map = hand == 0 ? gSession->firstHandAxes : gSession->secondHandAxes;
    if (map.deviceIndex < 0) continue;
    VrControllerRecord& r = records[n++];
    std::memset(r.name, 0, sizeof(r.name));
    std::strncpy(r.name, hand == 0 ? kFirstHandName : kSecondHandName, sizeof(r.name) - 1);
    SecondVrControllerState state = {};
    gSession->api.system->getControllerState(static_cast<uint32_t>(map.deviceIndex), &state);
    if (map.padAxis >= 0) {
      r.axes[hand == 0 ? 0 : 3] = state.axes[map.padAxis][0];
      r.axes[hand == 0 ? 1 : 4] = state.axes[map.padAxis][1];
    }
    if (map.firstTriggerAxis >= 0) r.axes[hand == 0 ? 8 : 9] = state.axes[map.firstTriggerAxis][0];
    r.axes[hand == 0 ? 10 : 11] = map.secondTriggerAxis >= 0 ? state.axes[map.secondTriggerAxis][0]
                                                             : ((state.pressed >> 2) & 1u ? kTouchValue : 0.0f);
    r.buttons[hand == 0 ? 8 : 9] = (state.pressed >> 32) & 1u;
    r.buttons[hand == 0 ? 2 : 0] = (state.pressed >> 1) & 1u;
    r.buttons[hand == 0 ? 16 : 17] = (state.touched >> 32) & 1u;
    r.buttons[hand == 0 ? 14 : 15] = (state.touched >> 33) & 1u;
    c += (hand == 0 ? -1.0f : 1.0f) * state.axes[1][0];
  }
  // Axis 2 joins both hands, the first counted negative: 0.3 on the first and 0.8 on the second
  // give 0.5. It is written after the loop because each filled record gets the full sum.
  for (int32_t i = 0; i < n; ++i) records[i].axes[2] = c;
}

// Needs gSession with its table set and a filled gDescriptor, which names the library. The
// auxiliary interface may be absent, with a warning; the compositor may not, because poses and
// submission go through it.
bool InitSession() {
  VrSession& s = *gSession;
  if (!BindSecondRuntime(s.api, gDescriptor.runtimeLibrary)) return false;
  if (s.api.system != nullptr) return true;
  if (!InitSecondRuntime(s.api)) return false;
  s.api.auxiliary = RequestInterface<SecondVrAuxiliary>(s.api, kSecondVrAuxiliaryVersion);
  if (s.api.auxiliary == nullptr) {
    ReportRuntimeError(s.api, "The second VR runtime has no auxiliary interface", 0, kReportWarning);
  }
  s.api.compositor = RequestInterface<SecondVrCompositor>(s.api, kSecondVrCompositorVersion);
  if (s.api.compositor == nullptr) {
    ReportRuntimeError(s.api, "The second VR runtime has no compositor interface", 0, kReportError);
    return false;
  }
  Report("The second VR runtime is ready.", kReportLog);
  // One fetch now fills the published poses, so node queries have an answer before the first
  // event.
  UpdatePoses();
  std::memcpy(s.publishedPoses, s.mainPoses, sizeof(s.publishedPoses));
  for (int32_t eye = 0; eye < 2; ++eye) {
    FreeMesh(gMeshes[eye]);
    const SecondVrHiddenMesh mesh = s.api.system->getHiddenAreaMesh(eye);
    if (mesh.triangles == 0 || mesh.vertices == nullptr) continue;
    // Each triangle has three corners of two floats: 10 triangles take 240 bytes of vertices and
    // 120 bytes of indices. The corners are copied, so the mesh does not depend on the runtime's
    // memory later.
    const size_t count = static_cast<size_t>(mesh.triangles) * 3;
    auto* vertices = static_cast<float*>(AllocateTagged(count * 2 * sizeof(float), 16, kMemoryTagVrDevice,
                                                        kAllocateNoFailureReport, __FILE__, __LINE__));
    auto* indices = static_cast<uint32_t*>(AllocateTagged(count * sizeof(uint32_t), 16, kMemoryTagVrDevice,
                                                          kAllocateNoFailureReport, __FILE__, __LINE__));
    if (vertices == nullptr || indices == nullptr) {
      if (vertices != nullptr) FreeTagged(vertices, kMemoryTagVrDevice);
      if (indices != nullptr) FreeTagged(indices, kMemoryTagVrDevice);
      Report("No memory for a VR hidden-area mesh; the eye draws without one.", kReportError);
      continue;
    }
    std::memcpy(vertices, mesh.vertices, count * 2 * sizeof(float));
    for (size_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
    gMeshes[eye] = HiddenMesh{static_cast<int32_t>(count), indices, vertices};
  }
  return true;
}

extern "C" bool SessionDescriptorInitialise(VrDeviceTable* table) { return CreateVrSession(table); }
extern "C" bool SessionDescriptorPresent() { return IsSecondHeadsetPresent(); }
extern "C" const uint32_t* SessionDescriptorStart() { return StartSecondRuntime(); }

}  // namespace

// Here -1 means no device and no axis, so a new session reports no controllers until UpdatePoses
// finds a hand.
VrSession::VrSession() : firstHandAxes{-1, -1, -1, -1}, secondHandAxes{-1, -1, -1, -1} {
  ResetPoses(publishedPoses);
  ResetPoses(mainPoses);
  ResetPoses(renderThreadPoses);
}

// Only the pointer is kept, so the services must outlive their use; null brings the defaults back.
void SetVrSessionServices(const VrSessionServices* services) {
  gServices = services != nullptr ? services : &kDefaultServices;
}

VrSession* GetVrSession() { return gSession; }

// Has to run before StartSecondRuntime and CreateVrSession, which take the library name from the
// descriptor. The zero fill and the copies of one byte less keep the texts terminated. The
// returned name points into static storage, and comes back even when there is no plugin interface
// to register with.
const char* ProvideSecondRuntime() {
  std::memset(static_cast<void*>(&gDescriptor), 0, sizeof(gDescriptor));
  std::strncpy(gDescriptor.name, kSecondVrDeviceName, kVrNameCapacity - 1);
  std::strncpy(gDescriptor.familyName, kFamily, kVrNameCapacity - 1);
  std::strncpy(gDescriptor.runtimeLibrary, kSecondVrRuntimeLibrary, kVrNameCapacity - 1);
  gDescriptor.flagA = 1;
  gDescriptor.flagB = 1;
  gDescriptor.initialise = SessionDescriptorInitialise;
  gDescriptor.isPresent = SessionDescriptorPresent;
  gDescriptor.start = SessionDescriptorStart;
  if (VrPluginInterface* vr = FindVrPluginInterface()) vr->registerDescriptor(gDescriptor);
  return gDescriptor.name;
}

bool IsSecondHeadsetPresent() {
  return gSession != nullptr && gSession->api.system != nullptr && gSession->api.system->isDeviceConnected(0);
}

// Runs the runtime on a local table just long enough to ask for its output adapter; InitSession
// starts it again on the session's own table. The LUID is cached, so later calls return at once
// until FreeLuid. Null means that the runtime did not start, no adapter was found or memory ran
// out.
const uint32_t* StartSecondRuntime() {
  if (gLuid != nullptr) return gLuid;
  SecondVrRuntimeApi api = {};
  if (!BindSecondRuntime(api, gDescriptor.runtimeLibrary) || !InitSecondRuntime(api)) return nullptr;
  int32_t index = -1;
  api.system->getOutputAdapterIndex(&index);
  uint32_t luid[2] = {};
  if (index >= 0 && gServices->adapterLuid != nullptr && gServices->adapterLuid(index, luid)) {
    gLuid = static_cast<uint32_t*>(AllocateTagged(sizeof(luid), 16, kMemoryTagVrDevice, 0, __FILE__, __LINE__));
    if (gLuid != nullptr) {
      std::memcpy(gLuid, luid, sizeof(luid));
      LogFormatted("The second VR runtime renders on adapter %d (LUID %08x:%08x).\n", index, luid[1], luid[0]);
    }
  }
  api.sr_shutdown();
  return gLuid;
}

bool CreateVrSession(VrDeviceTable* table) {
  void* block = AllocateTagged(sizeof(VrSession), 16, kMemoryTagVrDevice, kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    Report("No memory for the second VR runtime's session.", kReportError);
    return false;
  }
  gSession = new (block) VrSession();
  // The table is linked before InitSession because UpdatePoses writes into it. InitSession can
  // fail only before that write, so on failure the table is still as the caller gave it.
  gSession->table = table;
  if (!InitSession()) {
    FreeLuid();
    DestroySession();
    return false;
  }
  table->mirrorBlitMode = 1;
  table->capabilityA = 1;
  table->submissionSyncMode = 2;
  table->gpuWaitMode = 2;
  table->createNodeTracker = 1;
  table->capabilityB = 1;
  table->capabilityC = 1;
  table->capabilityD = 1;
  table->useFixedMirrorRect = 1;
  table->scriptFloatB = 0.0f;
  table->event = SessionEvent;
  table->renderEvent = SessionRenderEvent;
  table->getNodePose = SessionNodePose;
  table->refreshInfo = SessionRefreshInfo;
  table->createTextureResource = SessionCreateTexture;
  table->releaseTextureResource = SessionReleaseTexture;
  table->projection = SessionProjection;
  table->getHiddenAreaMesh = SessionHiddenAreaMesh;
  table->setViewportScale = SessionSetViewportScale;
  table->getControllerStates = SessionControllerStates;
  table->nativeDevice = gSession->api.system;
  // The textures submitted are of the device's interface; it exists by now, not yet when the
  // descriptor was registered.
  RenderDevice* device = GetMainRenderDevice();
  const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
  // The OpenGL kinds submit as 1 and everything else as 0, also when there is no render device.
  gTextureApi = kind == kRendererOpenGLLegacy || kind == kRendererOpenGLEmbedded || kind == kRendererOpenGLCore ? 1 : 0;
  if (kind == kRendererDirect3D11 && gServices->raiseGpuThreadPriority != nullptr) gServices->raiseGpuThreadPriority();
  return true;
}
