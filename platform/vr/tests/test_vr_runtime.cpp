// A headset runtime of our own for tests: every entry point of the runtime table, over a headset
// the tests script through one control export (eye size, field of view, poses, controllers, focus,
// quit). Built in variants that leave out the optional entry or one required entry. Each load counts
// itself in the process environment, so a test sees whether the library ever ran.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/vr/vr_runtime_entries.h"

// Serves the runtime's entry points from one file-wide headset record, which vrrt_test_control
// writes and the other exports read or count into. A load first runs CountLoad, which raises the
// counter and gives every node a usable orientation; the host then initialises, starts graphics
// with its log function and asks for poses, input and meshes. Several results point straight into
// this library's memory, so they last only while it stays loaded.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One triangle in the outer corner of each eye, then room for the meshes a test scripts.
constexpr int32_t kHiddenVertexCapacity = 6;
constexpr int32_t kHiddenIndexCapacity = 12;
const float kHiddenVertices[2][kHiddenVertexCapacity * 2] = {
    {0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.1f, 0.2f, 0.0f, 0.0f, 0.2f, 0.2f, 0.2f},
    {1.0f, 0.0f, 0.9f, 0.0f, 1.0f, 0.1f, 0.8f, 0.0f, 1.0f, 0.2f, 0.8f, 0.2f}};
// The default is the first triangle of the eye's vertex table; a script changes only the counts
// and the indices, never the vertices.
struct HiddenMesh {
  int32_t vertexCount = 3;
  int32_t indexCount = 3;
  uint32_t indices[kHiddenIndexCapacity] = {0, 1, 2};
};

// The zeroed orientations are not usable as they stand: w must be set to 1 after each
// construction, which CountLoad and the reset key both do.
struct Headset {
  int32_t initialised = 0;
  HiddenMesh hiddenMesh[2];
  int32_t graphicsApi = 0;
  int32_t eyeWidth = 320;
  int32_t eyeHeight = 240;
  float fov[4] = {0.0f, 0.0f, 1.0f, 0.75f};  // horizontal and vertical angles in radians at 2 and 3
  float pose[6][7] = {};                      // orientation x, y, z, w; position x, y, z
  int32_t connected[6] = {1, 1, 1, 1, 0, 0};
  uint8_t input[5][kVrRuntimeInputStateSize] = {};
  int32_t focus = 1;
  int32_t quit = 0;
  int32_t restart = 0;
  float renderScale = 1.0f;
  float viewportScale = 1.0f;
  int32_t frames = 0;
  int32_t renderEvents[3] = {};
  char model[128] = "test headset";
  VrRuntimeLogFunction log = nullptr;
};
Headset gHeadset;

// Runs as the library is loaded, before any entry is called. The count lives in the environment
// because the library's own variables start afresh after an unload, so a second load in the same
// process gives 2.
__attribute__((constructor)) void CountLoad() {
  const char* before = std::getenv("VR_TEST_RUNTIME_LOADS");
  char text[16];
  std::snprintf(text, sizeof text, "%d", (before != nullptr ? std::atoi(before) : 0) + 1);
  setenv("VR_TEST_RUNTIME_LOADS", text, 1);
  for (auto& node : gHeadset.pose) node[3] = 1.0f;
  // A program run cannot reach the control export: the eyes' distance may come with the process.
  if (const char* separation = std::getenv("VR_TEST_HEADSET_EYE_SEPARATION")) {
    // Nodes 0 and 1 each take half the distance along x: 0.064 puts them at -0.032 and 0.032.
    const float half = static_cast<float>(std::atof(separation)) * 0.5f;
    gHeadset.pose[0][4] = -half;
    gHeadset.pose[1][4] = half;
  }
}

}  // namespace

// key names a value of the headset; values holds count floats (or the text for "model").
EXPORT int32_t vrrt_test_control(const char* key, const float* values, int32_t count, const char* text) {
  if (key == nullptr) return 0;
  auto want = [&](int32_t n) { return values != nullptr && count >= n; };
  if (std::strcmp(key, "eyeSize") == 0 && want(2)) {
    gHeadset.eyeWidth = static_cast<int32_t>(values[0]);
    gHeadset.eyeHeight = static_cast<int32_t>(values[1]);
  } else if (std::strcmp(key, "fieldOfView") == 0 && want(2)) {
    gHeadset.fov[2] = values[0];
    gHeadset.fov[3] = values[1];
  } else if (std::strcmp(key, "pose") == 0 && want(8)) {
    const int32_t node = static_cast<int32_t>(values[0]);
    if (node < 0 || node >= 6) return 0;
    // Seven floats follow the node number, in the stored order: orientation x, y, z, w, then
    // position.
    std::memcpy(gHeadset.pose[node], values + 1, sizeof(gHeadset.pose[node]));
  } else if (std::strcmp(key, "connected") == 0 && want(2)) {
    const int32_t node = static_cast<int32_t>(values[0]);
    if (node < 0 || node >= 6) return 0;
    gHeadset.connected[node] = values[1] != 0.0f;
  } else if (std::strcmp(key, "input") == 0 && want(3)) {
    const int32_t group = static_cast<int32_t>(values[0]);
    const int32_t offset = static_cast<int32_t>(values[1]);
    // After group and offset, each float stands for one byte. At offset 44 four bytes just fit,
    // since 44 + 4 is 48, and a fifth is refused. Each value must lie within 0 to 255 for the
    // conversion to be defined.
    if (group < 0 || group >= 5 || offset < 0 || offset + (count - 2) > kVrRuntimeInputStateSize) return 0;
    for (int32_t i = 2; i < count; ++i) gHeadset.input[group][offset + i - 2] = static_cast<uint8_t>(values[i]);
  } else if (std::strcmp(key, "hiddenMesh") == 0 && want(2)) {
    // eye, vertex count (negative: none reported), then the indices as they stand.
    const int32_t eye = static_cast<int32_t>(values[0]);
    const int32_t vertexCount = static_cast<int32_t>(values[1]);
    // Only the counts are bounded, to stay within the index array and the vertex table. The index
    // values are not compared with the vertex count, so a script can hand out a mesh whose indices
    // point past it. With no indices after the first two values the mesh is empty.
    if (eye < 0 || eye > 1 || count - 2 > kHiddenIndexCapacity || vertexCount > kHiddenVertexCapacity) return 0;
    HiddenMesh& mesh = gHeadset.hiddenMesh[eye];
    mesh.vertexCount = vertexCount;
    mesh.indexCount = count - 2;
    for (int32_t i = 2; i < count; ++i) mesh.indices[i - 2] = static_cast<uint32_t>(values[i]);
  } else if (std::strcmp(key, "focus") == 0 && want(1)) {
    gHeadset.focus = values[0] != 0.0f;
  } else if (std::strcmp(key, "quit") == 0 && want(1)) {
    gHeadset.quit = values[0] != 0.0f;
  } else if (std::strcmp(key, "restart") == 0 && want(1)) {
    gHeadset.restart = values[0] != 0.0f;
  } else if (std::strcmp(key, "model") == 0 && text != nullptr) {
    std::snprintf(gHeadset.model, sizeof gHeadset.model, "%s", text);
  } else if (std::strcmp(key, "frames") == 0) {
    return gHeadset.frames;
  } else if (std::strcmp(key, "graphicsApi") == 0) {
    return gHeadset.graphicsApi;
  } else if (std::strcmp(key, "renderScale") == 0) {
    // Scales are read back in rounded thousandths, as the result is an integer: 0.75 returns 750.
    return static_cast<int32_t>(gHeadset.renderScale * 1000.0f + 0.5f);
  } else if (std::strcmp(key, "viewportScale") == 0) {
    return static_cast<int32_t>(gHeadset.viewportScale * 1000.0f + 0.5f);
  } else if (std::strcmp(key, "reset") == 0) {
    // This also forgets the initialisation, the log function, the frame count and any eye distance
    // taken from the environment. The load counter is kept, as it lives outside the record.
    gHeadset = Headset();
    for (auto& node : gHeadset.pose) node[3] = 1.0f;
  } else {
    return 0;
  }
  return 1;
}

// The definitions from here on are written by hand and the table's macro is not expanded, so the
// compiler does not compare the two. C linkage leaves parameter types out of the symbol, so a
// signature changed in the table must be changed here as well.
EXPORT int32_t vrrt_initialize() {
  gHeadset.initialised = 1;
  return 1;
}
EXPORT int32_t vrrt_is_initialized() { return gHeadset.initialised; }
EXPORT int32_t vrrt_start_graphics(int32_t api, VrRuntimeLogFunction log) {
  gHeadset.graphicsApi = api;
  gHeadset.log = log;
  // The host's function is called before this returns, even when api is 0, so it must be ready by
  // then. The text holds format marks on purpose to be printed as they are; a host using it as a
  // format would read arguments that do not exist.
  if (log != nullptr) log(1, "test headset: graphics started (%s %n stay text)");
  return api != 0 ? 1 : 0;
}
EXPORT void vrrt_shutdown() { gHeadset.initialised = 0; }
EXPORT void* vrrt_get_native_device() { return &gHeadset; }
EXPORT const uint32_t* vrrt_get_adapter_luid() {
  static const uint32_t kLuid[2] = {0x1234, 0};
  return kLuid;
}
EXPORT const uint8_t* vrrt_get_audio_output_id() { return nullptr; }
EXPORT const uint8_t* vrrt_get_audio_input_id() { return nullptr; }
EXPORT void vrrt_begin_render_session() {}
EXPORT void vrrt_end_render_session() {}
// No texture is ever made: the result is 0 and the resource is set to null, so the caller does not
// keep an old pointer.
EXPORT int32_t vrrt_create_eye_texture(int32_t, int32_t, void*, int32_t, int32_t, int32_t, uint8_t, void** outResource) {
  if (outResource != nullptr) *outResource = nullptr;
  return 0;
}
EXPORT int32_t vrrt_release_eye_texture(int32_t, int32_t) { return 0; }
EXPORT uint64_t vrrt_get_eye_texture_size() {
  // Width fills the low 32 bits and height the high ones: 320 by 240 gives 0xF000000140. The step
  // through uint32_t keeps a negative width from spreading its sign into the height.
  return static_cast<uint64_t>(static_cast<uint32_t>(gHeadset.eyeWidth)) |
         (static_cast<uint64_t>(static_cast<uint32_t>(gHeadset.eyeHeight)) << 32);
}
// A ring of one texture per eye.
EXPORT int32_t vrrt_get_eye_texture_mode() { return 1; }
EXPORT int32_t vrrt_set_option(int32_t) { return 1; }
// The scale is stored without a range check and leaves the reported eye size unchanged.
EXPORT int32_t vrrt_set_render_scale(float scale) {
  gHeadset.renderScale = scale;
  return 1;
}
EXPORT int32_t vrrt_set_viewport_scale(float scale) {
  gHeadset.viewportScale = scale;
  return 1;
}
EXPORT int32_t vrrt_get_hidden_area_mesh(int32_t eye, const float** vertices, const uint32_t** indices,
                                         int32_t* indexCount, int32_t* vertexCount) {
  if (eye < 0 || eye > 1 || vertices == nullptr || indices == nullptr || indexCount == nullptr) return 0;
  // A reference, not a copy: the indices handed out point into the headset record, so a later
  // hiddenMesh or reset changes them under the caller.
  const HiddenMesh& mesh = gHeadset.hiddenMesh[eye];
  *vertices = kHiddenVertices[eye];
  *indices = mesh.indices;
  *indexCount = mesh.indexCount;
  // A negative count stands for a runtime that reports none.
  if (vertexCount != nullptr && mesh.vertexCount >= 0) *vertexCount = mesh.vertexCount;
  return 1;
}
EXPORT int32_t vrrt_get_mirror_rect(int32_t, int32_t* rect) {
  if (rect == nullptr) return 0;
  // The whole eye, as x, y, width and height: 0, 0, 320, 240 by default.
  rect[0] = rect[1] = 0;
  rect[2] = gHeadset.eyeWidth;
  rect[3] = gHeadset.eyeHeight;
  return 1;
}
EXPORT void vrrt_begin_frame(int32_t) { ++gHeadset.frames; }
EXPORT void vrrt_render_event0(int32_t) { ++gHeadset.renderEvents[0]; }
EXPORT void vrrt_render_event1(int32_t) { ++gHeadset.renderEvents[1]; }
EXPORT void vrrt_render_event2(int32_t) { ++gHeadset.renderEvents[2]; }
EXPORT void vrrt_recenter(int32_t) {}
// Only code 9 is ever answered with 1, and only between vrrt_initialize and vrrt_shutdown.
EXPORT int32_t vrrt_get_status(int32_t code) { return code == 9 && gHeadset.initialised ? 1 : 0; }
// The range is tested before the array is read, so any node number may be asked.
EXPORT int32_t vrrt_is_node_connected(int32_t node) { return node >= 0 && node < 6 && gHeadset.connected[node]; }
EXPORT int32_t vrrt_is_node_tracked(int32_t node) { return vrrt_is_node_connected(node); }
// Fills the caller's seven floats and returns the same pointer, or null when it refuses. The
// connected flag is not consulted, so a disconnected node still gives its last scripted pose.
EXPORT const float* vrrt_get_node_pose(float* out, int32_t node) {
  if (out == nullptr || node < 0 || node >= 6) return nullptr;
  std::memcpy(out, gHeadset.pose[node], sizeof(gHeadset.pose[node]));
  return out;
}
EXPORT const float* vrrt_get_field_of_view(float* out, int32_t) {
  if (out == nullptr) return nullptr;
  std::memcpy(out, gHeadset.fov, sizeof(gHeadset.fov));
  return out;
}
EXPORT const char* vrrt_get_model_name() { return gHeadset.model; }
EXPORT int32_t vrrt_has_focus() { return gHeadset.focus; }
EXPORT int32_t vrrt_is_quit_requested() { return gHeadset.quit; }
EXPORT int32_t vrrt_needs_restart() { return gHeadset.restart; }
// The caller's buffer must hold all 48 bytes, as the full group is copied whatever the script set.
EXPORT const uint8_t* vrrt_get_input_state(uint8_t* out, int32_t group) {
  if (out == nullptr || group < 0 || group >= 5) return nullptr;
  std::memcpy(out, gHeadset.input[group], kVrRuntimeInputStateSize);
  return out;
}
#ifndef VR_TEST_RUNTIME_WITHOUT_OPTIONAL
// The one entry the table marks as not required. In the variant without it the symbol is absent,
// so a lookup by name finds nothing.
EXPORT void vrrt_set_overlay(int32_t, void*, int32_t, int32_t, const float*, const float*, int32_t) {}
#endif

// The entries the engine does not call.
#define UNUSED_ENTRY(name) \
  EXPORT void name() {}
// Empty bodies suffice, as these symbols only need to be found by name; dropping one makes the
// library lack a required entry, which the last of them does in its own variant.
UNUSED_ENTRY(vrrt_entry_04)
UNUSED_ENTRY(vrrt_entry_05)
UNUSED_ENTRY(vrrt_entry_16)
UNUSED_ENTRY(vrrt_entry_18)
UNUSED_ENTRY(vrrt_entry_19)
UNUSED_ENTRY(vrrt_entry_20)
UNUSED_ENTRY(vrrt_entry_22)
UNUSED_ENTRY(vrrt_entry_25)
UNUSED_ENTRY(vrrt_entry_26)
UNUSED_ENTRY(vrrt_entry_32)
UNUSED_ENTRY(vrrt_entry_33)
UNUSED_ENTRY(vrrt_entry_34)
UNUSED_ENTRY(vrrt_entry_35)
UNUSED_ENTRY(vrrt_entry_36)
UNUSED_ENTRY(vrrt_entry_37)
UNUSED_ENTRY(vrrt_entry_38)
UNUSED_ENTRY(vrrt_entry_39)
UNUSED_ENTRY(vrrt_entry_40)
UNUSED_ENTRY(vrrt_entry_46)
UNUSED_ENTRY(vrrt_entry_47)
UNUSED_ENTRY(vrrt_entry_50)
UNUSED_ENTRY(vrrt_entry_51)
UNUSED_ENTRY(vrrt_entry_54)
#ifndef VR_TEST_RUNTIME_WITHOUT_REQUIRED
UNUSED_ENTRY(vrrt_entry_57)
#endif
