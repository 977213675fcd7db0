// The entry points a headset runtime library exports to the engine, written once in table order:
// the engine binds them by name into its table, and the test runtime defines them from the same list.
// X(position, name, result, parameters, required). Handles and buffers are pointer-sized; every entry
// has C linkage. Positions the engine does not call are still required of a runtime.
#pragma once

#include <cstdint>

extern "C" {
// The runtime's log lines by level (0 and 1 information, others errors); the text is the runtime's,
// never a format.
using VrRuntimeLogFunction = void (*)(uint8_t level, const char* text);
}

// clang-format off
#define ENGINE_VR_RUNTIME_ENTRIES(X) \
  X(0, vrrt_initialize, int32_t, (), 1) \
  X(1, vrrt_is_initialized, int32_t, (), 1) \
  X(2, vrrt_start_graphics, int32_t, (int32_t api, VrRuntimeLogFunction log), 1) \
  X(3, vrrt_shutdown, void, (), 1) \
  X(4, vrrt_entry_04, void, (), 1) \
  X(5, vrrt_entry_05, void, (), 1) \
  X(6, vrrt_get_native_device, void*, (), 1) \
  X(7, vrrt_get_adapter_luid, const uint32_t*, (), 1) \
  X(8, vrrt_get_audio_output_id, const uint8_t*, (), 1) \
  X(9, vrrt_get_audio_input_id, const uint8_t*, (), 1) \
  X(10, vrrt_begin_render_session, void, (), 1) \
  X(11, vrrt_end_render_session, void, (), 1) \
  X(12, vrrt_create_eye_texture, int32_t, (int32_t eye, int32_t ringIndex, void* device, int32_t height, int32_t width, int32_t format, uint8_t flag, void** outResource), 1) \
  X(13, vrrt_release_eye_texture, int32_t, (int32_t eye, int32_t ringIndex), 1) \
  X(14, vrrt_get_eye_texture_size, uint64_t, (), 1) \
  X(15, vrrt_get_eye_texture_mode, int32_t, (), 1) \
  X(16, vrrt_entry_16, void, (), 1) \
  X(17, vrrt_set_option, int32_t, (int32_t flag), 1) \
  X(18, vrrt_entry_18, void, (), 1) \
  X(19, vrrt_entry_19, void, (), 1) \
  X(20, vrrt_entry_20, void, (), 1) \
  X(21, vrrt_set_render_scale, int32_t, (float scale), 1) \
  X(22, vrrt_entry_22, void, (), 1) \
  X(23, vrrt_set_viewport_scale, int32_t, (float scale), 1) \
  X(24, vrrt_get_hidden_area_mesh, int32_t, (int32_t eye, const float** vertices, const uint32_t** indices, int32_t* indexCount, int32_t* vertexCount), 1) \
  X(25, vrrt_entry_25, void, (), 1) \
  X(26, vrrt_entry_26, void, (), 1) \
  X(27, vrrt_get_mirror_rect, int32_t, (int32_t zero, int32_t* rect), 1) \
  X(28, vrrt_begin_frame, void, (int32_t frameIndex), 1) \
  X(29, vrrt_render_event0, void, (int32_t value), 1) \
  X(30, vrrt_render_event1, void, (int32_t value), 1) \
  X(31, vrrt_render_event2, void, (int32_t value), 1) \
  X(32, vrrt_entry_32, void, (), 1) \
  X(33, vrrt_entry_33, void, (), 1) \
  X(34, vrrt_entry_34, void, (), 1) \
  X(35, vrrt_entry_35, void, (), 1) \
  X(36, vrrt_entry_36, void, (), 1) \
  X(37, vrrt_entry_37, void, (), 1) \
  X(38, vrrt_entry_38, void, (), 1) \
  X(39, vrrt_entry_39, void, (), 1) \
  X(40, vrrt_entry_40, void, (), 1) \
  X(41, vrrt_recenter, void, (int32_t zero), 1) \
  X(42, vrrt_get_status, int32_t, (int32_t code), 1) \
  X(43, vrrt_is_node_connected, int32_t, (int32_t node), 1) \
  X(44, vrrt_is_node_tracked, int32_t, (int32_t node), 1) \
  X(45, vrrt_get_node_pose, const float*, (float* out, int32_t node), 1) \
  X(46, vrrt_entry_46, void, (), 1) \
  X(47, vrrt_entry_47, void, (), 1) \
  X(48, vrrt_get_field_of_view, const float*, (float* out, int32_t zero), 1) \
  X(49, vrrt_get_model_name, const char*, (), 1) \
  X(50, vrrt_entry_50, void, (), 1) \
  X(51, vrrt_entry_51, void, (), 1) \
  X(52, vrrt_has_focus, int32_t, (), 1) \
  X(53, vrrt_is_quit_requested, int32_t, (), 1) \
  X(54, vrrt_entry_54, void, (), 1) \
  X(55, vrrt_needs_restart, int32_t, (), 1) \
  X(56, vrrt_get_input_state, const uint8_t*, (uint8_t* out, int32_t group), 1) \
  X(57, vrrt_entry_57, void, (), 1) \
  X(58, vrrt_set_overlay, void, (int32_t layer, void* texture, int32_t zeroA, int32_t zeroB, const float* pose, const float* size, int32_t zeroC), 0)
// clang-format on

constexpr int32_t kVrRuntimeEntryCount = 59;
constexpr int32_t kVrRuntimeRequiredCount = 58;
// The runtime's input state of one controller group.
constexpr int32_t kVrRuntimeInputStateSize = 48;
