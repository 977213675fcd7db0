/*
 * Connects a headset runtime library to the engine's VR device table. A provider registers a
 * descriptor; initialising it allocates the single backend record, binds the library's functions,
 * starts the runtime and fills the table with callbacks. Those callbacks translate events, poses,
 * sizes and controller bits between the two sides, and they share the record through one global
 * pointer, which they check before use. Event 12 or a failed start unbinds the library and frees
 * the record.
 */
#include "input/vr/signature_checked_vr_backend.h"
#include "input/vr/vr_splash_screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_eye_texture_set.h"
#include "input/vr/vr_node_tracker.h"
#include "input/vr/vr_plugin_interface.h"
#include "render/textures/texture.h"

const char kSignatureCheckedVrDeviceName[] = "signed-headset";
const char kSignatureCheckedRuntimeLibrary[] = "headset_runtime";

namespace {

constexpr char kFamily[] = "Signed headset runtime";
constexpr char kTrackedDeviceNodeName[] = "tracked-device";
constexpr char kRemoteName[] = "Headset remote";
constexpr char kFirstHandName[] = "Headset first hand";
constexpr char kSecondHandName[] = "Headset second hand";
constexpr float kTouchValue = 1.0f;
constexpr float kDefaultOverlayDistance = 1.0f;
constexpr int32_t kOverlayShown = 0x40000001;
constexpr int32_t kOverlayHidden = 0x40000000;
constexpr int32_t kStatusHeadsetPresent = 9;
constexpr int32_t kOpenGlCode = 2;

SignatureCheckedVrBackend* gBackend = nullptr;
// Besides being registered, this record supplies the library name for binding. The provider fills
// it, and the functions that bind fall back to the constant name while the field is still empty.
VrDeviceDescriptor gDescriptor;

float ClampRender(float scale) { return ClampVrRenderScale(scale); }
// Keeps the viewport scale between the minimum render scale and 1, so a request for 1.4 is sent as
// 1.
float ClampViewport(float scale) { return scale < kVrMinRenderScale ? kVrMinRenderScale : (scale > 1.0f ? 1.0f : scale); }

// Why a runtime's hidden-area mesh cannot be drawn, or null when it can.
const char* CheckHiddenAreaMesh(const float* vertices, const uint32_t* indices, int32_t indexCount, int32_t vertexCount) {
  if (vertexCount < 0) return "it reports no vertex count";
  if (indexCount < 0) return "its index count is negative";
  // A mesh with no indices passes even with null lists, since nothing would be read from them.
  if (indexCount > 0 && (vertices == nullptr || indices == nullptr)) return "it has no vertex or index list";
  for (int32_t i = 0; i < indexCount; ++i) {
    // With four vertices, indices 0 to 3 pass and 4 is refused. The cast keeps its value because a
    // negative count has already returned.
    if (indices[i] >= static_cast<uint32_t>(vertexCount)) return "an index lies past its vertex count";
  }
  return nullptr;
}

void FreeBackend() {
  if (gBackend == nullptr) return;
  // The bound functions are stored inside the block, so unbinding comes before the free. Clearing
  // the pointer afterwards turns later callbacks away and makes a second call harmless.
  UnbindRuntime(gBackend->api);
  FreeTagged(gBackend, kMemoryTagVrDevice);
  gBackend = nullptr;
}

// Refreshes the table's field of view and aspect from the runtime's two angles. The runtime
// function is optional; when it is absent or returns null, the table keeps its previous values.
void UpdateFieldOfView() {
  if (gBackend == nullptr || gBackend->api.vrrt_get_field_of_view == nullptr) return;
  float buffer[4] = {};
  const float* f = gBackend->api.vrrt_get_field_of_view(buffer, 0);
  if (f == nullptr) return;
  const float h = f[2];
  const float v = f[3];
  // Turns the vertical angle from radians into degrees: half of pi / 2, times 360, over pi, gives
  // 90. The aspect is the ratio of the half-angle tangents, so equal angles give 1.
  gBackend->table->queryFloat = static_cast<float>((v * 0.5) * 360.0 / M_PI);
  gBackend->table->queryAspect = std::tan(h * 0.5f) / std::tan(v * 0.5f);
}

// Second half of a render scale change: sends the stored scales when the next frame begins through
// event 0. It reads the backend unchecked, so callers must have made sure that there is one.
void ApplyPendingScales() {
  if (!gBackend->scalesPending) return;
  gBackend->api.vrrt_set_render_scale(ClampRender(gBackend->renderScale));
  gBackend->api.vrrt_set_viewport_scale(ClampViewport(gBackend->viewportScale));
  gBackend->scalesPending = 0;
}

// Sets the viewport scale to 1 at once and leaves the stored one for the next event 0. With a
// stored viewport scale of 0.5, the runtime gets 1 now and 0.5 again when ApplyPendingScales runs.
void SetRenderScale(float scale) {
  gBackend->renderScale = scale;
  gBackend->api.vrrt_set_viewport_scale(1.0f);
  gBackend->api.vrrt_set_render_scale(ClampRender(scale));
  gBackend->scalesPending = 1;
}

extern "C" void BackendEvent(int32_t code, intptr_t value) {
  if (gBackend == nullptr) return;
  const VrRuntimeApi& api = gBackend->api;
  switch (code) {
    case 0:
      // Waiting scales go out before the frame begins. Code 2 also begins a frame, but neither
      // sends scales nor refreshes the field of view.
      ApplyPendingScales();
      api.vrrt_begin_frame(static_cast<int32_t>(value));
      if (gBackend->openGlMode) UpdateFieldOfView();
      break;
    case 2:
      api.vrrt_begin_frame(static_cast<int32_t>(value));
      break;
    case 9: {
      // The scale travels as the bit pattern of a float in the low 32 bits of the value, so it is
      // copied bit for bit; a numeric conversion would give a different number.
      const uint32_t bits = static_cast<uint32_t>(value);
      float scale;
      std::memcpy(&scale, &bits, sizeof scale);
      SetRenderScale(scale);
      break;
    }
    case 11:
      api.vrrt_recenter(0);
      break;
    case 12:
      // Shutdown needs the library still bound, so it comes before the free. The local reference
      // points into the freed record afterwards and must not be used again.
      api.vrrt_shutdown();
      FreeBackend();
      break;
    default:
      break;
  }
}

extern "C" void BackendRenderEvent(int32_t code, intptr_t value) {
  if (gBackend == nullptr) return;
  const VrRuntimeApi& api = gBackend->api;
  const int32_t v = static_cast<int32_t>(value);
  switch (code) {
    case 0: api.vrrt_render_event0(v); break;
    case 1: api.vrrt_render_event1(v); break;
    case 2: api.vrrt_render_event2(v); break;
    case 4: api.vrrt_begin_render_session(); break;
    case 5: api.vrrt_end_render_session(); break;
    case 6:
      // Code 6 covers both session calls: a nonzero value ends the session as code 5 does, and
      // zero begins it as code 4 does.
      if (v != 0) {
        api.vrrt_end_render_session();
      } else {
        api.vrrt_begin_render_session();
      }
      break;
    default: break;
  }
}

// Fills a record with the pose of one node, converted to the engine's axes. Kinds 0 and 1 count as
// tracked and connected without asking the runtime; kinds 2 to 4 are asked about. Any other kind
// returns false and leaves the record untouched.
extern "C" bool BackendNodePose(int32_t kind, VrNodeRecord* record) {
  if (gBackend == nullptr || record == nullptr) return false;
  const VrRuntimeApi& api = gBackend->api;
  int32_t node = kind;
  bool tracked = true;
  bool connected = true;
  const char* name = nullptr;
  if (kind == 0 || kind == 1) {
    name = GetVrNodeName(kind);
  } else if (kind >= 2 && kind <= 4) {
    // The runtime numbers these nodes one higher, so kind 2 asks for node 3 and kind 4 for node 5.
    node = kind + 1;
    tracked = api.vrrt_is_node_tracked(node) != 0;
    connected = api.vrrt_is_node_connected(node) != 0;
    name = kind == 2 ? GetVrNodeName(4) : (kind == 3 ? GetVrNodeName(5) : kTrackedDeviceNodeName);
  } else {
    return false;
  }
  // The layout is a rotation as x, y, z, w followed by a position. The start values are no
  // rotation at the origin, which is what the record gets when the runtime returns null.
  float buffer[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  const float* pose = api.vrrt_get_node_pose(buffer, node);
  if (pose == nullptr) pose = buffer;
  std::memset(record->name, 0, sizeof(record->name));
  std::strncpy(record->name, name, sizeof(record->name) - 1);
  record->position[0] = tracked ? pose[4] : 0.0f;
  record->position[1] = tracked ? pose[5] : 0.0f;
  // The two sides have opposite z directions: position (1, 2, 3) becomes (1, 2, -3), and the
  // rotation changes the sign of x and y to match. Position depends on tracking and rotation on
  // connection, so a connected but untracked node still turns while it stays at the origin.
  record->position[2] = tracked ? -pose[6] : 0.0f;
  record->rotation[0] = connected ? -pose[0] : 0.0f;
  record->rotation[1] = connected ? -pose[1] : 0.0f;
  record->rotation[2] = connected ? pose[2] : 0.0f;
  record->rotation[3] = connected ? pose[3] : 1.0f;
  return true;
}

extern "C" void BackendRefreshInfo(VrDeviceTable* table) {
  if (gBackend == nullptr || table == nullptr) return;
  const VrRuntimeApi& api = gBackend->api;
  // The model text fills the whole field when it is that long.
  std::memset(table->model, 0, sizeof(table->model));
  if (const char* model = api.vrrt_get_model_name()) {
    std::memcpy(table->model, model, strnlen(model, sizeof(table->model)));
  }
  UpdateFieldOfView();
  // Both sizes come in one word, width in the low half and height in the high half:
  // 0x0000064000000500 is 1280 wide and 1600 high.
  const uint64_t size = api.vrrt_get_eye_texture_size();
  table->eyeTextures.eyeWidth = static_cast<int32_t>(size & 0xFFFFFFFFu);
  table->eyeTextures.eyeHeight = static_cast<int32_t>(size >> 32);
  table->eyeTextures.acceptedLayouts = 1;
  table->eyeTextures.texturesPerEye = api.vrrt_get_eye_texture_mode();
  int32_t rect[4] = {};
  const float width = static_cast<float>(table->eyeTextures.eyeWidth);
  const float height = static_cast<float>(table->eyeTextures.eyeHeight);
  // The size test keeps the divisions below from dividing by zero. If the runtime gives no
  // rectangle, the table's mirror fields stay as they were.
  if (api.vrrt_get_mirror_rect != nullptr && api.vrrt_get_mirror_rect(0, rect) != 0 && width > 0.0f && height > 0.0f) {
    table->useFixedMirrorRect = 1;
    table->fixedMirrorRect[0] = static_cast<float>(rect[0]) / width;
    // Converts pixels to fractions and measures y from the opposite edge. In a texture 1000 high,
    // a rectangle at 100 with height 600 gives (1000 - 600 - 100) / 1000 = 0.3.
    table->fixedMirrorRect[1] = (height - static_cast<float>(rect[3]) - static_cast<float>(rect[1])) / height;
    table->fixedMirrorRect[2] = static_cast<float>(rect[2]) / width;
    table->fixedMirrorRect[3] = static_cast<float>(rect[3]) / height;
  }
}

extern "C" bool BackendCreateTexture(int32_t eye, int32_t ringIndex, int32_t, void* device, int32_t width,
                                     int32_t height, int32_t format, int32_t flag, int32_t, void** outResource) {
  // Height goes before width in this call, the reverse of the order in which they arrive here.
  return gBackend != nullptr &&
         gBackend->api.vrrt_create_eye_texture(eye, ringIndex, device, height, width, format,
                                               static_cast<uint8_t>(flag), outResource) != 0;
}
extern "C" bool BackendReleaseTexture(int32_t eye, int32_t ringIndex) {
  return gBackend != nullptr && gBackend->api.vrrt_release_eye_texture(eye, ringIndex) != 0;
}
// Any focus answer other than 1 pauses, and so does having no backend; the two queries below
// answer false in that case.
extern "C" bool BackendShouldPause() { return gBackend == nullptr || gBackend->api.vrrt_has_focus() != 1; }
extern "C" bool BackendQuitRequested() { return gBackend != nullptr && gBackend->api.vrrt_is_quit_requested() != 0; }
extern "C" bool BackendNeedsRestart() { return gBackend != nullptr && gBackend->api.vrrt_needs_restart() != 0; }
// Hands out the runtime's own mesh lists for one eye after checking them. On every false return
// after a refusal or a missing argument, the outputs that were given hold null and zero, so a
// caller cannot pick up unchecked pointers.
extern "C" bool BackendHiddenAreaMesh(int32_t eye, const float** vertices, const uint32_t** indices, int32_t* count) {
  if (vertices != nullptr) *vertices = nullptr;
  if (indices != nullptr) *indices = nullptr;
  if (count != nullptr) *count = 0;
  if (gBackend == nullptr || gBackend->api.vrrt_get_hidden_area_mesh == nullptr || vertices == nullptr ||
      indices == nullptr || count == nullptr) {
    return false;
  }
  // Starts at -1 so that a runtime that never writes the count is refused by the check.
  int32_t vertexCount = -1;
  if (gBackend->api.vrrt_get_hidden_area_mesh(eye, vertices, indices, count, &vertexCount) == 0) return false;
  // The mesh is the runtime's: every index it draws must name one of the vertices it reports.
  const char* refusal = CheckHiddenAreaMesh(*vertices, *indices, *count, vertexCount);
  // Remembers for each eye that a refusal was reported. A bad mesh asked for repeatedly gives one
  // warning, and a good one resets the flag so that a later failure is reported again.
  uint8_t& reported = gBackend->meshRefused[eye != 0 ? 1 : 0];
  if (refusal == nullptr) {
    reported = 0;
    return true;
  }
  if (reported == 0) {
    char text[192];
    std::snprintf(text, sizeof text, "The headset runtime's hidden-area mesh of eye %d is refused: %s; the eye draws without it.",
                  eye, refusal);
    ReportMessage(text, 0, __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    reported = 1;
  }
  *vertices = nullptr;
  *indices = nullptr;
  *count = 0;
  return false;
}
extern "C" void BackendSetViewportScale(float scale) {
  if (gBackend == nullptr) return;
  // The value is stored as requested and clamped only when sent, so ApplyPendingScales later
  // starts from the same request. The render scale goes out before it here, as it does there.
  gBackend->viewportScale = scale;
  gBackend->api.vrrt_set_render_scale(ClampRender(gBackend->renderScale));
  gBackend->api.vrrt_set_viewport_scale(ClampViewport(scale));
}
extern "C" bool BackendShowOverlay(void* texture, const float* position, const float* size) {
  if (gBackend == nullptr || gBackend->api.vrrt_set_overlay == nullptr || position == nullptr || size == nullptr) {
    return false;
  }
  void* native = texture != nullptr ? static_cast<Texture*>(texture)->GetNativeTexturePointer() : nullptr;
  // The overlay faces straight ahead with no rotation, and z changes sign as it does for node
  // poses.
  const float pose[7] = {0.0f, 0.0f, 0.0f, 1.0f, position[0], position[1], -position[2]};
  const float extent[3] = {size[0], size[1], size[2]};
  gBackend->api.vrrt_set_overlay(kOverlayShown, native, 0, 0, pose, extent, 0);
  return true;
}
extern "C" void BackendHideOverlay() {
  if (gBackend == nullptr || gBackend->api.vrrt_set_overlay == nullptr) return;
  const float pose[7] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, kDefaultOverlayDistance};
  const float extent[3] = {0.0f, 0.0f, 0.0f};
  gBackend->api.vrrt_set_overlay(kOverlayHidden, nullptr, 0, 0, pose, extent, 0);
}

// The runtime's input state of one controller group.
struct InputState {
  uint32_t presence, buttons, touches, proximity;
  float triggers[4];  // first index, second index, first hand, second hand
  float sticks[4];    // first x, y, second x, y
};
// The runtime's bytes are copied straight over this struct, so the sizes must agree: four 4-byte
// words and eight 4-byte floats make 48.
static_assert(sizeof(InputState) == kVrRuntimeInputStateSize);

// Reads one controller group. Null from the runtime gives false and leaves the state unchanged;
// the caller must have checked the backend.
bool ReadInput(int32_t group, InputState* state) {
  uint8_t buffer[kVrRuntimeInputStateSize] = {};
  const uint8_t* bytes = gBackend->api.vrrt_get_input_state(buffer, group);
  if (bytes == nullptr) return false;
  std::memcpy(state, bytes, sizeof(*state));
  return true;
}
bool Bit(uint32_t word, int32_t bit) { return ((word >> bit) & 1u) != 0; }
void Name(VrControllerRecord& record, const char* name) {
  std::memset(record.name, 0, sizeof(record.name));
  std::strncpy(record.name, name, sizeof(record.name) - 1);
}

// Writes the connected controllers one after another without gaps, at most three: the remote, then
// the first and second hand. If only the second hand is present, it takes record 0. The count
// argument is not read, so the array needs room for three, and fields not assigned here keep the
// caller's values.
extern "C" void BackendControllerStates(VrControllerRecord* records, int32_t) {
  if (gBackend == nullptr || records == nullptr) return;
  int32_t n = 0;
  InputState s{};
  if (ReadInput(4, &s) && Bit(s.presence, 2)) {
    VrControllerRecord& r = records[n++];
    Name(r, kRemoteName);
    r.buttons[0] = Bit(s.buttons, 20);
    r.buttons[1] = Bit(s.buttons, 21);
    // Two opposite buttons form one axis. If both are down, the positive one wins, because it is
    // tested first.
    r.axes[5] = Bit(s.buttons, 19) ? 1.0f : (Bit(s.buttons, 18) ? -1.0f : 0.0f);
    r.axes[6] = Bit(s.buttons, 16) ? 1.0f : (Bit(s.buttons, 17) ? -1.0f : 0.0f);
  }
  if (!ReadInput(3, &s)) return;
  VrControllerRecord* first = nullptr;
  VrControllerRecord* second = nullptr;
  if (Bit(s.presence, 0)) {
    VrControllerRecord& r = records[n++];
    first = &r;
    Name(r, kFirstHandName);
    r.axes[0] = s.sticks[0];
    r.axes[1] = s.sticks[1];
    // Axis 2 is shared by both triggers: the first hand pulls it negative and the second positive.
    // Axes 8 and 9 carry each trigger alone.
    r.axes[2] = -s.triggers[0];
    r.axes[8] = s.triggers[0];
    r.axes[10] = s.triggers[2];
    r.axes[12] = Bit(s.proximity, 0) ? kTouchValue : 0.0f;
    r.axes[14] = Bit(s.proximity, 1) ? kTouchValue : 0.0f;
    // Each pair is a record button and the runtime bit that feeds it, so {2, 8} sets button 2 from
    // bit 8. The touch pairs below work alike but read the touch word.
    const int32_t buttons[4][2] = {{2, 8}, {3, 9}, {8, 10}, {7, 20}};
    for (const auto& b : buttons) r.buttons[b[0]] = Bit(s.buttons, b[1]);
    const int32_t touches[5][2] = {{12, 8}, {13, 9}, {14, 12}, {16, 10}, {18, 11}};
    for (const auto& t : touches) r.buttons[t[0]] = Bit(s.touches, t[1]);
  }
  if (Bit(s.presence, 1)) {
    VrControllerRecord& r = records[n++];
    second = &r;
    Name(r, kSecondHandName);
    r.axes[3] = s.sticks[2];
    r.axes[4] = s.sticks[3];
    r.axes[2] = s.triggers[1];
    r.axes[9] = s.triggers[1];
    r.axes[11] = s.triggers[3];
    r.axes[13] = Bit(s.proximity, 2) ? kTouchValue : 0.0f;
    r.axes[15] = Bit(s.proximity, 3) ? kTouchValue : 0.0f;
    const int32_t buttons[3][2] = {{0, 0}, {1, 1}, {9, 2}};
    for (const auto& b : buttons) r.buttons[b[0]] = Bit(s.buttons, b[1]);
    const int32_t touches[5][2] = {{10, 0}, {11, 1}, {15, 4}, {17, 2}, {19, 3}};
    for (const auto& t : touches) r.buttons[t[0]] = Bit(s.touches, t[1]);
  }
  if (first != nullptr && second != nullptr) {
    // With both hands present, each record shows the combined axis: triggers at 0.75 and 0.25 give
    // -0.75 + 0.25 = -0.5 in both.
    const float sum = first->axes[2] + second->axes[2];
    first->axes[2] = second->axes[2] = sum;
  }
}

// Binds the library, starts its graphics side and then fills the table. Each failing step returns
// before the table is touched, and the caller frees the backend.
bool StartBackend() {
  const int32_t code = GetRuntimeGraphicsApiCode(gBackend->rendererKind);
  // Only the legacy and embedded OpenGL renderers share this code; the core renderer has code 1
  // and leaves the mode off.
  gBackend->openGlMode = code == kOpenGlCode ? 1 : 0;
  if (!BindRuntime(gBackend->api, gDescriptor.runtimeLibrary)) return false;
  VrRuntimeApi& api = gBackend->api;
  if (gBackend->openGlMode) api.vrrt_initialize();
  // Code 0 means that the renderer has no counterpart in the runtime, so graphics are not started.
  if (code == 0) return false;
  if (api.vrrt_start_graphics(code, LogRuntimeMessage) != 1) return false;
  if (api.vrrt_set_render_scale(ClampRender(gBackend->renderScale)) != 1) return false;
  if (api.vrrt_set_viewport_scale(ClampViewport(gBackend->viewportScale)) != 1) return false;
  if (api.vrrt_set_option(code != 1 ? 1 : 0) != 1) return false;
  // From here on nothing can fail, so the callbacks appear in the table only for a runtime that
  // has accepted every step above.
  VrDeviceTable* table = gBackend->table;
  table->capabilityA = 1;
  table->submissionSyncMode = 2;
  table->gpuWaitMode = 1;
  table->createNodeTracker = 1;
  table->capabilityB = 1;
  table->capabilityC = 1;
  table->capabilityD = 1;
  table->mirrorBlitMode = gBackend->openGlMode ? 0 : 1;
  table->nativeDevice = api.vrrt_get_native_device();
  table->event = BackendEvent;
  table->renderEvent = BackendRenderEvent;
  table->getNodePose = BackendNodePose;
  table->refreshInfo = BackendRefreshInfo;
  table->createTextureResource = BackendCreateTexture;
  table->releaseTextureResource = BackendReleaseTexture;
  table->shouldPause = BackendShouldPause;
  table->quitRequested = BackendQuitRequested;
  table->getHiddenAreaMesh = BackendHiddenAreaMesh;
  table->setViewportScale = BackendSetViewportScale;
  table->showOverlay = BackendShowOverlay;
  table->hideOverlay = BackendHideOverlay;
  table->getControllerStates = BackendControllerStates;
  table->needsRestart = BackendNeedsRestart;
  // The runtime's splash is the default one.
  OfferVrSplashFactory(CreateDefaultVrSplash);
  // Frame 0 begins before the first field-of-view query, so the table has its values before any
  // event arrives.
  api.vrrt_begin_frame(0);
  UpdateFieldOfView();
  return true;
}

extern "C" bool BackendDescriptorInitialise(VrDeviceTable* table) { return CreateSignatureCheckedBackend(table); }
extern "C" bool BackendDescriptorPresent() { return IsSignatureCheckedHeadsetPresent(); }
extern "C" const uint32_t* BackendDescriptorStart() { return StartSignatureCheckedRuntime(); }
extern "C" const uint8_t* BackendDescriptorAudioOutput() {
  return gBackend != nullptr && gBackend->api.vrrt_get_audio_output_id != nullptr ? gBackend->api.vrrt_get_audio_output_id()
                                                                                  : nullptr;
}
extern "C" const uint8_t* BackendDescriptorAudioInput() {
  return gBackend != nullptr && gBackend->api.vrrt_get_audio_input_id != nullptr ? gBackend->api.vrrt_get_audio_input_id()
                                                                                 : nullptr;
}

}  // namespace

int32_t GetRuntimeGraphicsApiCode(int32_t kind) {
  switch (kind) {
    case kRendererDirect3D9: return 3;
    case kRendererDirect3D11: return 5;
    case kRendererOpenGLLegacy:
    case kRendererOpenGLEmbedded: return 2;
    case kRendererOpenGLCore: return 1;
    case kRendererDirect3D12: return 6;
    default: return 0;
  }
}

void LogRuntimeMessage(uint8_t level, const char* text) {
  // Levels 0 and 1 go to standard output and higher ones to standard error. The flush below gets
  // the line out even if the process ends abruptly afterwards.
  std::FILE* stream = level <= 1 ? stdout : stderr;
  std::fprintf(stream, "VR runtime: %s\n", text != nullptr ? text : "");
  std::fflush(stream);
}

SignatureCheckedVrBackend* GetSignatureCheckedBackend() { return gBackend; }

// Clears and refills the one global descriptor, so calling it again gives the same result. The
// returned name points into that descriptor and stays valid for the whole run.
const char* ProvideSignatureCheckedRuntime() {
  std::memset(static_cast<void*>(&gDescriptor), 0, sizeof(gDescriptor));
  std::strncpy(gDescriptor.name, kSignatureCheckedVrDeviceName, kVrNameCapacity - 1);
  std::strncpy(gDescriptor.familyName, kFamily, kVrNameCapacity - 1);
  std::strncpy(gDescriptor.runtimeLibrary, kSignatureCheckedRuntimeLibrary, kVrNameCapacity - 1);
  gDescriptor.flagA = 1;
  gDescriptor.flagB = 1;
  gDescriptor.initialise = BackendDescriptorInitialise;
  gDescriptor.isPresent = BackendDescriptorPresent;
  gDescriptor.start = BackendDescriptorStart;
  gDescriptor.audioOutputId = BackendDescriptorAudioOutput;
  gDescriptor.audioInputId = BackendDescriptorAudioInput;
  if (VrPluginInterface* vr = FindVrPluginInterface()) vr->registerDescriptor(gDescriptor);
  return gDescriptor.name;
}

const uint32_t* StartSignatureCheckedRuntime() {
  // This binding is separate from the backend's, so the adapter can be asked for before a backend
  // exists. It is static because the returned pointer comes from the library, which stays bound
  // until the next call.
  static VrRuntimeApi probe;
  UnbindRuntime(probe);
  if (!BindRuntime(probe, gDescriptor.runtimeLibrary[0] != '\0' ? gDescriptor.runtimeLibrary
                                                                 : kSignatureCheckedRuntimeLibrary)) {
    return nullptr;
  }
  if (probe.vrrt_get_adapter_luid == nullptr || probe.vrrt_initialize() == 0) return nullptr;
  return probe.vrrt_get_adapter_luid();
}

// Creates the backend if there is none and starts the runtime on it. An existing backend keeps the
// table, renderer kind and scales it was created with and is only started again.
bool CreateSignatureCheckedBackend(VrDeviceTable* table) {
  RenderDevice* device = GetMainRenderDevice();
  const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
  if (gBackend == nullptr) {
    void* block = AllocateTagged(sizeof(SignatureCheckedVrBackend), 16, kMemoryTagVrDevice, kAllocateNoFailureReport,
                                 __FILE__, __LINE__);
    if (block == nullptr) return false;
    // Zero bytes leave no function bound, no scales waiting and no refusal reported, so only the
    // values that differ from zero are set below.
    std::memset(block, 0, sizeof(SignatureCheckedVrBackend));
    gBackend = static_cast<SignatureCheckedVrBackend*>(block);
    gBackend->table = table;
    gBackend->rendererKind = kind;
    gBackend->renderScale = 1.0f;
    gBackend->viewportScale = 1.0f;
  }
  if (gDescriptor.runtimeLibrary[0] == '\0') {
    std::strncpy(gDescriptor.runtimeLibrary, kSignatureCheckedRuntimeLibrary, kVrNameCapacity - 1);
  }
  if (!StartBackend()) {
    FreeBackend();
    return false;
  }
  return true;
}

// Without a backend the answer is no, and in OpenGL mode it is yes without asking. Otherwise an
// initialised runtime is asked for its headset status, while one not yet initialised is
// initialised here and its success is the answer, so this query can change the runtime's state.
bool IsSignatureCheckedHeadsetPresent() {
  if (gBackend == nullptr) return false;
  if (gBackend->openGlMode) return true;
  const VrRuntimeApi& api = gBackend->api;
  if (api.vrrt_is_initialized() == 1) return api.vrrt_get_status(kStatusHeadsetPresent) == 1;
  return api.vrrt_initialize() == 1;
}
