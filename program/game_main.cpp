#include "program/game_main.h"

#include <dirent.h>

#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "animation/graphs/graph_driven_component.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "app/frame_clock.h"
#include "app/content/scene_unloading.h"
#include "app/content/streamed_archive_load.h"
#include "app/application_settings.h"
#include "app/clipboard/clipboard_text.h"
#include "app/diagnostics/crash_reporter.h"
#include "app/diagnostics/error_detail.h"
#include "app/dialogs/configuration_dialog_model.h"
#include "app/dialogs/configuration_dialog.h"
#include "app/frame/frame_hooks.h"
#include "app/input/cursor_manager.h"
#include "app/input/input_config.h"
#include "app/diagnostics/command_line_split.h"
#include "app/input/joystick_name_registry.h"
#include "app/input/raw_input_manager.h"
#include "app/input/scripted_input.h"
#include "app/input/window_input.h"
#include "app/loop/main_loop.h"
#include "app/loop/quit_shutdown.h"
#include "app/loop/shell_state.h"
#include "app/modules/module_registry.h"
#include "network/telemetry/session_tracker.h"
#include "network/telemetry/telemetry_core.h"
#include "network/web/web_proxy.h"
#include "app/plugins/native_plugin_loader.h"
#include "app/preferences.h"
#include "app/single_instance_guard.h"
#include "render/textures/splash/splash_screen.h"
#include "app/startup/data_folder.h"
#include "app/startup/engine_startup.h"
#include "app/startup/startup_options.h"
#include "app/window/display_manager.h"
#include "app/window/monitor_table.h"
#include "app/modules/module_registry.h"
#include "files/archives/pack_mount_handler.h"
#include "files/content_cache.h"
#include "files/memory/memory_file_store.h"
#include "files/textures/texture_upload_queue.h"
#include "foundation/files/file_system.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "foundation/system/registry_preference_store.h"
#include "foundation/system/startup_flags.h"
#include "foundation/threads/thread.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/null_device_record.h"
#include "graphics/device/quality_preset_query.h"
#include "graphics/device/render_device.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/shell_device_layer.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "input/vr/vr_device_manager.h"
#include "program/game_modules.h"
#include "program/vr_graphics_hooks.h"
#include "platform/window/os_display.h"
#include "platform/window/os_window.h"
#include "app/modules/module_registry.h"
#include "terrain/vegetation/vegetation_response.h"
#include "terrain/vegetation/vegetation_response_manager.h"
#include "program/backend_devices.h"
#include "program/clip_player_log.h"
#include "program/navigation_log.h"
#include "program/network_session_start.h"
#include "program/cluster_log.h"
#include "program/particle_count_log.h"
#include "program/reflection_probe_log.h"
#include "program/detail_level_log.h"
#include "program/gi_debug_view_start.h"
#include "program/primitive_creation_start.h"
#include "program/screenshot_start.h"
#include "program/visibility_kit_log.h"
#include "program/dynamic_batch_log.h"
#include "program/impostor_log.h"
#include "program/compute_kernel_run.h"
#include "program/terrain_log.h"
#include "program/skinning_log.h"
#include "program/controller_component_log.h"
#include "program/builtin_font_log.h"
#include "program/ui_sample.h"
#include "program/frame_capture.h"
#include "program/audio_start.h"
#include "program/script_runtime_start.h"
#include "program/shader_runtime_start.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/culling/camera_detail_levels.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_asset_holder.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/immediate/screen_element.h"
#include "render/pipeline/shaders/screen_copies.h"
#include "render/pipeline/culling/sphere_visibility_group.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "render/pipeline/sky/camera_sky_component.h"
#include "render/pipeline/sky/sky_geometry.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/lighting/renderables/one_frame_renderables.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/decals/decal_projector.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/light_halo.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/listed_component.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/probe_group.h"
#include "render/lighting/probes/probe_render_hooks.h"
#include "render/lighting/visibility/visibility_data.h"
#include "render/lighting/zone_component.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/pipeline/compute/compute_program.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture2d.h"
#include "graphics/pixel_formats/half_float_conversion.h"
#include "render/textures/sprites/sprite.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "render/geometry/renderers/streak_renderer.h"
#include "render/textures/splash/splash_logos.h"
#include "render/textures/ui/layout_rect_component.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/cameras/camera_frame_steps.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/lighting/settings/render_preset_display.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/generated/generated_material.h"
#include "render/textures/generated/generator_loading_step.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "render/textures/materials/material.h"
#include "render/pipeline/instancing/instanced_mesh_request.h"
#include "render/pipeline/instancing/instancing_support.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "render/textures/texture_classes.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_module.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "graphics/d3d11/d3d11_display_outputs.h"
#include "graphics/d3d11/d3d11_swap_chain.h"
#include "graphics/d3d12/d3d12_screen_mode.h"
#include "graphics/vulkan/vulkan_main_render_device.h"

namespace {


// What the display manager takes from other subsystems: the render preset's counts for each screen
// mode; every other service keeps its default.
// The screen-mode and swap-chain calls of the back-ends with a swap chain, by renderer kind.
bool SetBackendScreenMode(int32_t kind, OsWindow window, int32_t renderWidth, int32_t renderHeight, int32_t width,
                          int32_t height, int32_t refreshRate, bool exclusive, bool stereo, int32_t vsyncCount,
                          int32_t samples, int32_t results[4]) {
  if (kind != kRendererVulkan && kind != kRendererDirect3D11 && kind != kRendererDirect3D9 &&
      kind != kRendererDirect3D12) {
    return false;
  }
  // The swap chain is made (or the device reset) on this thread: the render worker hands the device
  // over meanwhile.
  RenderDevice* device = GetMainRenderDevice();
  if (device != nullptr) device->AcquireThreadOwnership();
  bool done = false;
  if (kind == kRendererDirect3D11) {
    done = SetD3D11ScreenMode(window, renderWidth, renderHeight, width, height, refreshRate, exclusive, stereo,
                              vsyncCount, samples, results);
  } else if (kind == kRendererDirect3D12) {
    done = SetD3D12ScreenMode(window, renderWidth, renderHeight, width, height, refreshRate, exclusive, stereo,
                              static_cast<uint32_t>(vsyncCount < 0 ? 0 : vsyncCount), samples, &results[0],
                              &results[1], &results[2], &results[3]);
  } else if (kind == kRendererDirect3D9) {
    done = SetD3D9ScreenMode(window, renderWidth, renderHeight, width, height, refreshRate, exclusive, vsyncCount,
                             samples, results);
  } else {
    done = SetVulkanScreenMode(kind, window, renderWidth, renderHeight, width, height, refreshRate, exclusive, stereo,
                               vsyncCount, samples, results);
  }
  if (device != nullptr) device->ReleaseThreadOwnership();
  return done;
}

// On-screen cameras that follow their viewport's shape take the new size's aspect.
void ResetCameraAspectsForNewSize(int32_t, int32_t, bool, const int32_t*) {
  if (CameraRegistry* cameras = GetCameraRegistry()) cameras->OnDisplayChanged();
}

bool ResizeBackendSwapChain(int32_t width, int32_t height) {
  RenderDevice* device = GetMainRenderDevice();
  if (device == nullptr) return false;
  const int32_t kind = device->GetRendererKind();
  if (kind != kRendererVulkan && kind != kRendererDirect3D11 && kind != kRendererDirect3D12) return false;
  device->AcquireThreadOwnership();
  const bool done = kind == kRendererDirect3D11   ? ResizeD3D11SwapChain(width, height)
                    : kind == kRendererDirect3D12 ? ResizeD3D12WindowBuffers(width, height)
                                                  : UpdateVulkanWindow(width, height);
  device->ReleaseThreadOwnership();
  return done;
}

// An additional display's output, made on this thread as the swap chain is; the renderers without
// outputs of their own report that they cannot show pictures there.
bool ActivateBackendDisplayOutput(int32_t displayIndex) {
  RenderDevice* device = GetMainRenderDevice();
  const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
  if (kind != kRendererDirect3D11 && kind != kRendererDirect3D12) return ReportDisplayActivationUnsupported();
  device->AcquireThreadOwnership();
  const bool opened = kind == kRendererDirect3D11 ? OpenD3D11DisplayOutput(displayIndex)
                                                  : OpenD3D12DisplayWindow(displayIndex);
  device->ReleaseThreadOwnership();
  return opened;
}

bool EnterDisplayManagerMultiDisplayMode() {
  DisplayManager* display = GetDisplayManager();
  return display != nullptr && display->EnterMultiDisplayMode();
}

OsWindow GetShellMainWindow() { return GetShellState().mainWindow; }

bool MoveDisplayWindow(OsWindow window, int32_t x, int32_t y, int32_t width, int32_t height, bool resize) {
  if (window == 0) return false;
  if (!resize) {
    int32_t left = 0, top = 0;
    if (!GetOsWindowRect(window, &left, &top, &width, &height)) return false;
  }
  return MoveResizeOsWindow(window, x, y, width, height);
}

void MarkDisplayWindowFullScreen(OsWindow window) { SetOsWindowStyle(window, kOsStyleFullScreen); }

const DisplayActivationServices kGameDisplayActivationServices = {
    &EnterDisplayManagerMultiDisplayMode, &GetShellMainWindow, &ActivateBackendDisplayOutput, &MoveDisplayWindow,
    &MarkDisplayWindowFullScreen};

// The back-ends' swap chains and screen modes take their counts from the current quality preset.
const QualityPresetQuery kGameQualityPresetQuery = {&GetCurrentPresetAntiAliasing, &RenderPresetForDisplay};

const DisplayManagerServices kGameDisplayServices = [] {
  DisplayManagerServices services{};
  services.backend.renderPreset = &RenderPresetForDisplay;
  services.backend.setScreenMode = &SetBackendScreenMode;
  services.resizeSwapChain = &ResizeBackendSwapChain;
  services.resolutionChanged = &ResetCameraAspectsForNewSize;
  return services;
}();

// The keys InitializeScreen reads; the command-line overrides are written under them.
constexpr const char* kScreenWidthKey = kScreenWidthPreferenceKey;
constexpr const char* kScreenHeightKey = kScreenHeightPreferenceKey;
constexpr const char* kQualityPresetKey = kQualityPresetPreference;
constexpr const char* kFullScreenModeKey = kScreenFullScreenPreferenceKey;
constexpr const char* kInitialWindowTitle = "game";

void ReleaseCrashReporter(CrashReporterHandle* handle) {
  if (handle == nullptr) return;
  handle->Release();
  std::free(handle);
}

// The threads of the process by ascending id, which is the order they were started in.
void LogRunningThreads() {
  std::vector<std::pair<long, std::string>> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
      char name[64] = "";
      if (FILE* file = std::fopen(path.c_str(), "r")) {
        if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
        std::fclose(file);
      }
      name[std::strcspn(name, "\n")] = '\0';
      threads.emplace_back(std::strtol(entry->d_name, nullptr, 10), name);
    }
    closedir(tasks);
  }
  std::sort(threads.begin(), threads.end());
  // Workers of one pool share a name ("Job.Worker x15"); a driver's workers numbered one by one
  // ("llvmpipe-0", "llvmpipe-1", ...) count as one pool too, so that the line stays short.
  auto poolName = [](const std::string& name) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    return end > 1 && end < name.size() && name[end - 1] == '-' ? name.substr(0, end - 1) : name;
  };
  std::string list;
  for (size_t i = 1; i < threads.size();) {  // the first is the main thread
    const std::string pool = poolName(threads[i].second);
    size_t same = i + 1;
    while (same < threads.size() && poolName(threads[same].second) == pool) ++same;
    if (!list.empty()) list += ", ";
    list += same - i > 1 ? pool + " x" + std::to_string(same - i) : threads[i].second;
    i = same;
  }
  LogFormatted("threads started: %s\n", list.c_str());
}

void WriteCommandLineOverrides(const StartupOptions& options) {
  if (options.startWidth > 0) WritePreferenceInt(kScreenWidthKey, options.startWidth);
  if (options.startHeight > 0) WritePreferenceInt(kScreenHeightKey, options.startHeight);
  if (options.startQuality >= 0) WritePreferenceInt(kQualityPresetKey, options.startQuality);
  if (options.startFullScreen >= 0) WritePreferenceInt(kFullScreenModeKey, options.startFullScreen);
}

// The largest client size the screen holds: the primary monitor's (and never more than X carries).
void ClampToScreen(int32_t* width, int32_t* height) {
  int32_t maxWidth = kOsWindowMaxSide, maxHeight = kOsWindowMaxSide;
  if (const MonitorRecord* monitor = GetMonitorInfoByIndex(GetPrimaryMonitorIndex())) {
    if (monitor->width > 0) maxWidth = std::min(maxWidth, monitor->width);
    if (monitor->height > 0) maxHeight = std::min(maxHeight, monitor->height);
  }
  *width = std::clamp(*width, 1, maxWidth);
  *height = std::clamp(*height, 1, maxHeight);
}

OsWindow CreateMainWindow(const StartupOptions& options) {
  ApplicationSettings* settings = GetApplicationSettings();
  int32_t width = settings != nullptr ? settings->startWidth : 1024;
  int32_t height = settings != nullptr ? settings->startHeight : 768;
  if (options.startWidth > 0) width = options.startWidth;
  if (options.startHeight > 0) height = options.startHeight;
  OsWindow parent = 0;
  if (HasCommandLineOption(kParentWindowOption)) {
    const CoreString value = GetCommandLineOptionValue(kParentWindowOption);
    if (strcasecmp(value.CStr(), kNoParentWindowValue) == 0) {
      width = height = kUnparentedWindowSide;
    } else {
      // The base comes from the prefix: 0x hexadecimal, a leading 0 octal, else decimal.
      parent = static_cast<OsWindow>(std::strtoull(value.CStr(), nullptr, 0));
      if (parent == 0) {
        ReportMessage("The parent-window option does not name a window", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
        FatalError("The main window cannot be created");
      }
      int32_t x = 0, y = 0;
      if (!GetOsWindowRect(parent, &x, &y, &width, &height)) {
        AppendErrorDetail("The parent window 0x%llx does not exist", static_cast<unsigned long long>(parent));
        FatalError("The main window cannot be created");
      }
    }
    // An embedded or parentless window takes its host's size and never shows the dialog.
    ClampToScreen(&width, &height);
    WritePreferenceInt(kScreenWidthKey, width);
    WritePreferenceInt(kScreenHeightKey, height);
    WritePreferenceInt(kFullScreenModeKey, 0);
    if (settings != nullptr) settings->configDialogMode = 0;
  }
  ClampToScreen(&width, &height);
  const char* title = settings != nullptr && !settings->productName.Empty() ? settings->productName.CStr()
                                                                           : kInitialWindowTitle;
  OsWindow window = CreateOsWindow(0, 0, width, height, 0, parent, title);
  if (window == 0) FatalError("The main window cannot be created");
  if (options.borderless) SetOsWindowStyle(window, 0);
  int32_t x = 0, y = 0, realWidth = 0, realHeight = 0;
  if (GetOsWindowRect(window, &x, &y, &realWidth, &realHeight)) {
    LogFormatted("main window: %d x %d%s%s\n", realWidth, realHeight, parent != 0 ? ", embedded" : "",
                 options.hideWindow ? ", hidden" : "");
  }
  return window;
}

bool DisplaySizeFromManager(int32_t* width, int32_t* height) {
  DisplayManager* display = GetDisplayManager();
  if (display == nullptr) return false;
  *width = display->GetWidth();
  *height = display->GetHeight();
  return true;
}

// What the display manager's window rules need of the command line and the settings.
void ApplyWindowOptions(const StartupOptions& options) {
  auto* desktop = dynamic_cast<DesktopDisplayManager*>(GetDisplayManager());
  if (desktop == nullptr) return;
  const ApplicationSettings* settings = GetApplicationSettings();
  WindowOptions& window = desktop->screen.options;
  window.batchMode = options.batchMode;
  window.windowless = options.batchMode || options.hideWindow;
  window.secondWindowless = HasCommandLineOption("hide-window");
  if (options.displayGiven) window.monitorOption = options.displayIndex;
  if (settings != nullptr) {
    window.resizableWindow = settings->resizableWindow;
    window.keepFullScreenOnDeactivate = settings->keepFullScreenOnDeactivate;
  }
}

// The window goes to the top-left corner of the display the player chose (else the -display one).
void PlaceMainWindowOnDisplay(OsWindow window, const StartupOptions& options) {
  int32_t display = options.displayIndex;
  ReadPreferenceInt(options.displayIndex, kDisplayIndexPreference, display);
  const MonitorRecord* monitor = GetMonitorInfoByIndex(display);
  if (monitor == nullptr || window == 0 || GetOsWindowParent(window) != 0) return;
  int32_t x = 0, y = 0, width = 0, height = 0;
  if (GetOsWindowRect(window, &x, &y, &width, &height)) MoveResizeOsWindow(window, monitor->left, monitor->top, width, height);
}

// The dialog lists the render presets and starts on the one in force.
class PresetDialogServices : public ConfigurationDialogServices {
 public:
  std::vector<CoreString> GetQualityPresetNames() override {
    std::vector<CoreString> names;
    if (const RenderPresetTable* presets = GetRenderPresetTable()) {
      for (const RenderPreset& preset : presets->presets) names.push_back(preset.name);
    }
    return names;
  }
  int32_t GetCurrentQualityPreset() override {
    const RenderPresetTable* presets = GetRenderPresetTable();
    return presets != nullptr ? presets->GetCurrentIndex() : 0;
  }
};

// The preset saved by an earlier run (or the one the command line names, which is saved in turn),
// with its texture and detail values pushed once and the display left as it is.
void SelectRenderPreset(const StartupOptions& options) {
  RenderPresetTable* presets = GetRenderPresetTable();
  if (presets == nullptr) return;
  if (options.batchMode && options.startQuality >= 0) {
    presets->SetCurrent(options.startQuality, false);
  } else {
    presets->RestoreSavedSelection();
  }
  presets->Apply(-1, false);
  const RenderPreset* current = presets->GetCurrent();
  LogFormatted("render preset: %d (%s) of %d\n", presets->GetCurrentIndex(),
               current != nullptr ? current->name.CStr() : "", presets->GetCount());
}

// The frame slots that render the cameras: 81 outside batch mode (the off-screen cameras, then each
// active display's), 82 in batch mode (every camera, without displays).
constexpr int32_t kRenderFrameSlot = 81;
constexpr int32_t kBatchRenderSlot = 82;
constexpr int32_t kEndFrameDeviceCheckSlot = 85;
// The command-line option that writes the null device's record of a batch run.
constexpr const char* kDeviceRecordOption = "device-record";

// The cameras rendered per frame go to the log when their number changes.
void LogRenderedCameras() {
  static int32_t previous = -1;
  const int32_t count = TakeRenderedCameraCount();
  if (count == previous) return;
  previous = count;
  LogFormatted("frame %llu: %d cameras rendered\n", static_cast<unsigned long long>(GetRunFrameCount() + 1), count);
}

// The frame slot that presents the frame, and the present it wraps.
constexpr int32_t kPresentSlot = 97;
FrameHook gPresentHook = nullptr;
// The frame whose draws the device is counting (from the start of its rendering to its present), and
// the one counted last, whose figures are logged once the next frame starts.
uint64_t gCountingFrame = 0;
uint64_t gCountedFrame = 0;
// A recording device keeps each counted frame's figures as its replay reaches the frame's end; the
// frames whose figures the replay has not kept yet wait here, oldest first, and are logged once it
// has, without the recording thread ever waiting for the replay. Past this many the oldest is waited
// for (a worker keeps up within a frame or two: each frame's start waits for the present before).
constexpr int32_t kMaxPendingCountedFrames = 3;
uint64_t gPendingCountedFrames[kMaxPendingCountedFrames] = {};
int32_t gPendingCountedFrameCount = 0;

void LogDrawCallsOfFrame(uint64_t frame, uint32_t draws) {
  static int64_t previous = -1;
  if (static_cast<int64_t>(draws) == previous) return;
  previous = draws;
  LogFormatted("frame %llu: %u draw calls\n", static_cast<unsigned long long>(frame), draws);
}

// The draw calls of the frames counted last go to the log when their number changes. A recording
// device gives the figures its replay kept for each frame; another device has them at hand.
void LogFrameDrawCalls(RenderDevice* device) {
  if (auto* recording = dynamic_cast<ThreadedRenderDevice*>(device); recording != nullptr) {
    while (gPendingCountedFrameCount > 0) {
      FrameStatistics figures;
      bool found = recording->FindFinishedFrameStatistics(gPendingCountedFrames[0], figures);
      // A frame counted the waiting way comes after these: they are waited for before it.
      if (!found && gPendingCountedFrameCount < kMaxPendingCountedFrames && gCountedFrame == 0) break;
      if (!found) {
        // The fetch returns once the replay has passed every record before it.
        recording->FetchFrameStatistics();
        found = recording->FindFinishedFrameStatistics(gPendingCountedFrames[0], figures);
      }
      if (found) LogDrawCallsOfFrame(gPendingCountedFrames[0], figures.drawCalls);
      std::copy(gPendingCountedFrames + 1, gPendingCountedFrames + gPendingCountedFrameCount, gPendingCountedFrames);
      --gPendingCountedFrameCount;
    }
  }
  if (gCountedFrame == 0) return;
  device->FetchFrameStatistics();
  LogDrawCallsOfFrame(gCountedFrame, device->currentStatistics.drawCalls);
  gCountedFrame = 0;
}

// The device counts the frame's draws from the start of its rendering.
void StartFrameStatistics(RenderDevice* device) {
  if (gCountingFrame != 0) return;
  LogFrameDrawCalls(device);
  device->ResetFrameStatistics();
  device->BeginFrameStatistics();
  gCountingFrame = GetRunFrameCount() + 1;
}

// The count ends before the present: the picture a device draws into its window's buffer there is
// its own work, which a device that renders into the window directly does not have.
void EndFrameStatisticsAndPresent() {
  RenderDevice* device = GetMainRenderDevice();
  if (device != nullptr && gCountingFrame != 0) {
    device->EndFrameStatistics();
    auto* recording = dynamic_cast<ThreadedRenderDevice*>(device);
    if (recording != nullptr && gPendingCountedFrameCount < kMaxPendingCountedFrames &&
        recording->KeepFrameStatistics(gCountingFrame)) {
      gPendingCountedFrames[gPendingCountedFrameCount++] = gCountingFrame;
    } else {
      gCountedFrame = gCountingFrame;
    }
    gCountingFrame = 0;
  }
  if (gPresentHook != nullptr) gPresentHook();
}

// The splash screen's frames may be read back as they are handed to presentation.
class GameSplashServices final : public SplashServices {
 public:
  void PreparePresent(RenderDevice* device) override {
    CaptureSplashFrameIfAsked(++frames_);
    SplashServices::PreparePresent(device);
  }
  // The background quad is its tint over the built-in white texture (none before it is made).
  TextureId GetWhiteTexture() override {
    const Texture2D* white = ::GetWhiteTexture();
    return white != nullptr ? white->GetUnscaledTextureId() : 0;
  }
  // The cursor layer's software cursor, drawn at the input manager's mouse position while the
  // display manager shows the cursor.
  bool GetSoftwareCursor(TextureId* texture, float* width, float* height, float* hotspotX,
                         float* hotspotY) override {
    const auto* image = dynamic_cast<const Texture*>(GetSoftwareCursorTexture());
    if (image == nullptr) return false;
    *texture = image->GetUnscaledTextureId();
    *width = static_cast<float>(image->GetDataWidth());
    *height = static_cast<float>(image->GetDataHeight());
    GetCursorHotspot(*hotspotX, *hotspotY);
    return true;
  }
  bool IsCursorVisible() override {
    const DisplayManager* display = GetDisplayManager();
    return display != nullptr && display->IsCursorVisible();
  }
  void GetMousePosition(float* x, float* y) override {
    const InputConfig* input = GetInputConfig();
    *x = input != nullptr ? input->mousePosition.x : 0.0f;
    *y = input != nullptr ? input->mousePosition.y : 0.0f;
  }

 private:
  uint64_t frames_ = 0;
};
GameSplashServices gSplashServices;

void RenderFrame(bool finishNow) {
  RenderDevice* device = GetMainRenderDevice();
  CameraRegistry* registry = GetCameraRegistry();
  if (device == nullptr || registry == nullptr) return;
  // A lost device is reset once it can be; until then the frame is skipped and the loop waits.
  if (!device->IsDeviceReady() && !device->ResetDeviceIfNeeded()) {
    SleepSeconds(0.1);
    return;
  }
  StartFrameStatistics(device);
  RefreshUiSample();
  registry->RenderOffscreenCameras();
  LogReflectionProbeCaptures(GetRunFrameCount() + 1);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  if (!device->inFrame) device->BeginFrame();
  RunSceneComputeKernels(GetRunFrameCount() + 1);
  ArmShadowMapCaptureIfAsked(GetRunFrameCount() + 1);
  DisplayManager* display = GetDisplayManager();
  const int32_t displays = std::max(GetMonitorCount(), 1);
  for (int32_t i = 0; i < displays; ++i) {
    if (i != 0 && !IsDisplayActive(i)) continue;
    if (display != nullptr) display->SetRenderDisplay(i);
    registry->RenderCamerasOfDisplay(i, nullptr);
    CallExtensionHook4(i);
    CallExtensionHook5(i);
    if (i == 0) DrawSoftwareCursor(&gSplashServices);
  }
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  CaptureFrameIfAsked(GetRunFrameCount() + 1);
  // Without the end-of-frame device check the frame ends here.
  if (finishNow || GetFrameHook(kEndFrameDeviceCheckSlot) == nullptr) device->EndFrame();
  if (display != nullptr) display->SetRenderDisplay(0);
  LogRenderedCameras();
  LogClipPlayers(GetRunFrameCount() + 1);
  LogNavigationAgents(GetRunFrameCount() + 1);
  LogDetailLevelGroups(GetRunFrameCount() + 1);
  LogVisibilityKit(GetRunFrameCount() + 1);
  LogImpostors(GetRunFrameCount() + 1);
  LogDynamicBatching(GetRunFrameCount() + 1);
  LogTerrains(GetRunFrameCount() + 1);
  LogControllerComponents(GetRunFrameCount() + 1);
  LogSkinningPoses(GetRunFrameCount() + 1);
  LogFirstListenerPose();
  LogFirstEmitter();
}

// What the device is, the version text of its interface and how the frame reaches it.
void LogGraphicsDevice(RenderDevice* device) {
  const GraphicsCapabilities* capabilities = GetGraphicsCapabilities();
  const char* threading = "direct (no recording device)";
  if (dynamic_cast<ThreadedRenderDevice*>(device) != nullptr) {
    threading = GetDeviceThreadingState() == 1 ? "recording device with render worker" : "recording device, no worker";
  }
  LogFormatted("graphics: %s, renderer '%s', version '%s', threading: %s\n",
               GetRendererKindName(device->GetRendererKind()),
               capabilities != nullptr ? capabilities->rendererName.CStr() : "",
               capabilities != nullptr ? capabilities->apiVersion.CStr() : "", threading);
}

void RenderFrameHook() {
  if (!IsRenderingEnabled() || IsCommandLineModeFlagSet()) return;
  RenderFrame(false);
  RequestResolutionIfAsked(GetRunFrameCount() + 1);
}

// The frame a batch run with a frame limit ends on (0: no limit).
uint64_t gLastBatchFrame = 0;

void BatchRenderFrameHook() {
  if (!IsRenderingEnabled() || !IsCommandLineModeFlagSet()) return;
  RenderDevice* device = GetMainRenderDevice();
  CameraRegistry* registry = GetCameraRegistry();
  if (device == nullptr) return;
  if (!device->inFrame) device->BeginFrame();
  if (registry != nullptr) registry->RenderAllCameras();
  device->EndFrame();
  LogRenderedCameras();
  LogClipPlayers(GetRunFrameCount() + 1);
  LogNavigationAgents(GetRunFrameCount() + 1);
  LogDynamicBatching(GetRunFrameCount() + 1);
  LogTerrains(GetRunFrameCount() + 1);
  LogVisibilityKit(GetRunFrameCount() + 1);
  LogControllerComponents(GetRunFrameCount() + 1);
  LogSkinningPoses(GetRunFrameCount() + 1);
  // The last frame of a limited run logs the particle counts as the run ends.
  const uint64_t frame = GetRunFrameCount() + 1;
  LogParticleCounts(frame, frame == gLastBatchFrame);
  LogClusterFrame();
  LogFirstListenerPose();
  LogFirstEmitter();
}

// The default shader's data belongs to no shader object (its own shader keeps it as the default):
// once the scene's objects are gone it goes, with the programs it made, before the device does.
int32_t ReleaseDefaultShaderAfterObjects() {
  ReleaseDefaultShaderData();
  // The pool's copy targets went with the objects; the sky's buffers go before the device.
  ResetScreenCopies();
  ReleaseSkyBuffers();
  return 0;
}

// A paused game still shows its cameras' view: the paused-frame list renders and presents them.
int32_t RepaintPausedFrame() {
  if (GetShellState().batchMode != 0) return 0;
  RenderFrame(true);
  const int32_t frameIndex = static_cast<int32_t>(GetPresentedFrameCount());
  if (RenderDevice* device = GetMainRenderDevice()) device->PresentFrame(&frameIndex);
  return 0;
}

GameStartedCallback gStartedCallback = nullptr;


}  // namespace

void SetGameStartedCallback(GameStartedCallback callback) { gStartedCallback = callback; }

int GameMain(int argc, char** argv) {
  StoreCommandLine(argc, argv);
  // Every module takes its place in the registry (the list and what each brings: game_modules.cpp).
  InstallGameModules();
  if (HasCommandLineOption(kHelpOption) || HasCommandLineOption("-help")) {
    PrintCommandLineHelp(stdout);
    return 0;
  }
  // Numbers are written and read with a full stop, whatever the user's locale says.
  const char* current = std::setlocale(LC_ALL, nullptr);
  std::string savedLocale = current != nullptr ? current : "C";
  std::setlocale(LC_NUMERIC, "C");

  // A pack mounted at start-up is served by the pack mount handler; memory files by the in-memory store.
  // The per-user preferences (the system report's sent flag) live in the file registry of the user's
  // configuration folder.
  static RegistryPreferenceStore preferenceStore;
  SetUserPreferenceStore(&preferenceStore);
  SetPackFileHandlerFactory(CreatePackMountHandler);
  SetMemoryFileHandlerFactory(CreateMemoryFileStore);
  SetMemoryFileRoot(kMemoryFileRootText);
  InstallBackendDevices();
  // The VR module's object is the device manager.
  InstallVrModuleServices();
  // The second runtime's session finds its DXGI adapter through the Direct3D 11 layer.
  InstallVrGraphicsHooks();

  InitializeMainThreadServices();
  LogCommandLine();
  // Runs that nobody watches must not wait for a player.
  SetErrorDialogsSuppressed(HasCommandLineOption(kBatchModeOption) || HasCommandLineOption(kUnattendedOption));

  StartupOptions& options = GetStartupOptions();
  if (!ParseWindowOptions(&options)) {
    // The first instance is brought forward, so that starting the program again shows it.
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    const bool activated = guard != nullptr && guard->ActivateOtherInstance();
    LogFormatted("another instance is running%s; this one ends\n", activated ? " and was brought forward" : "");
    ShutdownPlatform();
    std::setlocale(LC_ALL, savedLocale.c_str());
    return 0;
  }
  ShellState& shell = GetShellState();
  shell.batchMode = options.batchMode ? 1 : 0;
  // The TLS library's locks exist before the web modules make their first transfer.
  InstallCryptoLocks();

  const CoreString dataFolder = GetDataFolderPath();
  const CoreString logPath = DetermineLogFilePath(dataFolder);
  if (IsLowIntegrityProcess()) LogFormatted("the process runs at the low integrity level\n");
  if (dataFolder.Empty()) {
    const CoreString program = GetProgramName();
    AppendErrorDetail("%s: no folder '%s%s', '%s' or '%s' with the game's data was found beside the program",
                      program.CStr(), program.CStr(), kDataFolderSuffix, kFirstFallbackDataFolder,
                      kSecondFallbackDataFolder);
    char message[512];
    std::snprintf(message, sizeof message, "The data folder for %s is missing", program.CStr());
    FatalError(message);
  }
  LogFormatted("data folder: %s\n", dataFolder.CStr());
  CrashReporterHandle* crashReporter = InstallCrashReporter(logPath.Empty() ? nullptr : logPath.CStr());
  if (!StartScriptRuntime(dataFolder)) FatalError("The managed runtime failed to load");

  // The project's tags, layers and sort layers load into global slot 2 with the other managers.
  RegisterTagAndLayerRegistryClass();
  // The texture classes join the core class registration; cursors and the upload queue use their services.
  DefineTextureClasses();
  InstallTextureServices();
  DefineCameraClass();
  DefineLightClass();
  // Lens flares (assets, components, the camera switch) and halos (components, the switch); their
  // registries are the flare registry, made on first use, and the camera registry's halo registry.
  DefineFlareAssetClass();
  DefineFlareComponentClasses();
  DefineHaloClasses();
  LogFormatted("flares and halos: flare assets, flare components, camera flare switches and halos registered\n");
  // Decal projectors: the camera registry files them by queue; cameras add their nodes.
  DefineDecalProjectorClass();
  // Baked probes and the per-scene lighting data, which follows scene loads and unloads.
  DefineProbeSetDataClass();
  DefineLightingDataHolderClass();
  SubscribeLightingDataSceneCallbacks();
  DefineProbeGroupClass();
  DefineCubeProbeClass();
  // GPU compute kernels, and the image engine's half-float tables (built once, kept for the run).
  DefineComputeProgramClass();
  InitHalfTables();
  // Precomputed visibility: the data classes (the culling kit's module registers the per-scene
  // settings); the listed component and the zones.
  DefineVisibilityClasses();
  DefineListedComponentClass();
  DefineZoneComponentClass();
  // Vegetation responses to zones: the response asset, and the manager that start-up makes and frame
  // hook 49 runs.
  DefineVegetationResponseClass();
  RegisterVegetationResponseCallbacks();
  LogFormatted("vegetation responses: response assets registered, the response manager runs in frame hook 49\n");
  if (!CreateProbeGroupManager()) FatalError("The probe group manager could not be made");
  DefineSpriteClass();
  DefineLayoutRectComponentClass();
  // The splash and loading screens draw the built-in logos through the render code.
  InstallSplashLogoDrawing();
  DefineSceneRenderSettingsClass();
  // Cameras draw their sky component's (or the scene's) sky, and the screen elements of their layer.
  DefineCameraSkyComponentClass();
  DefineScreenElementClasses();
  InstallScreenCopyHooks();
  // Forward passes are lit: per-object light sets, the pass light set-up, the scene's ambient.
  static ForwardLightingHooks forwardLightingHooks;
  SetRenderLoopHooks(&forwardLightingHooks);
  // Renderers anchored to an entity with a cube probe are lit by that probe alone.
  static ProbeNodeServices probeNodeServices;
  SetRenderNodeServices(&probeNodeServices);
  // The session manager and the synchronised components.
  DefineNetworkClasses();
  // The graphics configuration's class callbacks start and stop the camera registry.
  DefineGraphicsConfigClass();
  // Variant lists the configuration names are warmed up once the device exists.
  DefineShaderVariantListClass();
  DefineRenderPresetTableClass();
  InstallRenderPresetUploadBudget();
  SetFrameHook(kCameraHistoryFrameHookSlot, &StoreCameraHistoryAtEndOfFrame);
  DefineMaterialClass();
  // Generator packages, generated materials and their textures. The generator worker starts with
  // the object system (the generated material's class set-up) and renders on its own thread.
  DefineGeneratedTextureClasses();
  LogFormatted("generated textures: packages, materials and textures registered\n");
  DefineRendererClass();
  DefineMeshClass();
  DefineMeshHolderClass();
  DefineMeshRenderComponentClass();
  DefineSkinnedRendererClass();
  DefineSpriteRenderComponentClass();
  DefineStreakRendererClass();
  DefineLineStripRendererClass();
  // Detail-level groups gather renderers by level; impostor assets and renderers stand in for far
  // objects (their nodes draw nothing until impostor drawing lands).
  DefineDetailLevelGroupClass();
  DefineImpostorAssetClass();
  DefineImpostorRendererClass();
  // Holders name their entity's card for its impostor renderer; registered with every class
  // registration, after the renderer's.
  AddModuleClassRegistration(&RegisterImpostorAssetHolderClass);
  DefineGraphDrivenComponentClass();
  // Full-screen drawing and cameras without a target measure the display through its manager.
  SetDisplaySizeSource(&DisplaySizeFromManager);
  // Draws find their vertex declarations and default streams in the layout cache.
  InstallVertexLayoutHooks();
  ResolvePredefinedVertexLayouts();
  if (!StartShaderRuntime()) FatalError("The shader runtime could not start");
  if (!StartRenderTargetPool()) FatalError("The engine could not start");
  SetGlobalDisplayManagerServices(&kGameDisplayServices);
  SetQualityPresetQuery(&kGameQualityPresetQuery);
  // The shell makes, uses and drops the main device through the device layer.
  SetShellGraphicsDevice(&GetDeviceLayerShellDevice());
  SetDisplayActivationServices(kGameDisplayActivationServices);
  // Instanced drawing follows the capabilities the device announces when it is made.
  RegisterInstancingSupportCallback();
  // The GI module starts with the engine's modules; its stop runs before every object is destroyed.
  AddCallbackOnce(GetEngineEventList(kEventListEngineStartup), &StartGiModule);
  if (!InitializeEngine(dataFolder)) FatalError("The engine could not start");
  if (HasCommandLineOption("gi-synchronous") && GetGiManager() != nullptr) {
    GetGiManager()->synchronousUpdate = true;
    LogFormatted("GI: synchronous updates\n");
  }
  // Cameras draw the GI debug view after their scene; -gi-debug-view shows it from the first scene.
  StartGiDebugView(HasCommandLineOption("gi-debug-view"));
  CacheInstancingSupport();
  // Renderers join the scene from the frame hook that prepares rendering.
  InstallRendererFrameHook();
  // The scene's renderer set takes the registrations, and its frame hooks (19, 86) the visibility
  // notifications and the one-frame renderers.
  CreateSceneRendererSet();
  InstallSceneRendererSetFrameHooks();
  // Detail-level groups register with the global manager (id 0), which the presets feed and each
  // camera asks for its levels.
  if (!StartDetailLevels()) FatalError("The detail-level manager could not be made");
  LogFormatted("detail levels: global manager %d\n", GetDetailLevelManager()->id);
  // Scripts' sphere groups are tested in every camera's cull.
  CreateSphereVisibilityGroups();
  InstallSkinFrameHook();
  // Evaluation graphs advance and are walked in their frame slots.
  GraphStageScheduler::Get();
  // Archive downloads stream into loads of this list (pruned in frame slot 17); the content cache
  // scans its store on its own thread, so start-up does not wait for it.
  CreateStreamedArchiveLoadList();
  // A single-mode scene load destroys every entity that is neither kept nor loaded from a file.
  InstallSceneUnloadingForSingleLoads();
  GetContentCache();
  // Every enabled camera is culled and rendered each frame.
  InstallFrameCameraSteps();
  InstallShadowCasterLog();
  // One-frame draws (scripts' meshes and instanced draws, the canvas's lists) come from their pools
  // and join the cameras' one-frame lists.
  if (!CreateOneFrameRenderablePools()) FatalError("The pools of the one-frame draws could not be made");
  InstallOneFrameRenderableServices();
  // Scripts' ready-made shapes, built from the mesh, material and physics services above.
  InstallPrimitiveCreationServices();
  // Scripts' screenshot requests are taken at the end of the frame that follows them.
  InstallScreenshotCapture();
  SetFrameHook(kRenderFrameSlot, &RenderFrameHook);
  gPresentHook = GetFrameHook(kPresentSlot);
  SetFrameHook(kPresentSlot, &EndFrameStatisticsAndPresent);
  SetFrameHook(kBatchRenderSlot, &BatchRenderFrameHook);
  ChooseAudioOutput(options.batchMode);
  GetEngineEventList(kEventListRunFrame).Add(&RepaintPausedFrame);
  GetEngineEventList(kEventListAfterDestroyAllObjects).Add(&ReleaseDefaultShaderAfterObjects);

  ApplicationSettings* settings = GetApplicationSettings();
  if (settings != nullptr && settings->singleInstance) {
    SingleInstanceGuard* guard = GetSingleInstanceGuard();
    if (guard != nullptr && guard->IsAnotherInstanceRunning()) {
      ShowErrorMessage("The program is already running");
      guard->ActivateOtherInstance();
      // The engine's threads already run: they are stopped before the platform goes away.
      RequestQuit(true);
      RemoveCryptoLocks();
      ReleaseDataFolderPath();
      ShutdownPlatform();
      std::setlocale(LC_ALL, savedLocale.c_str());
      return 1;
    }
  }
  ApplyDisplayModeOption();
  ApplyWindowOptions(options);

  // Joysticks the VR runtime and other feeds announce by name are numbered from here to shutdown.
  CreateJoystickNameRegistry();
  if (options.batchMode) {
    LogFormatted("batch mode: null graphics device, no window\n");
    if (HasCommandLineOption(kDeviceRecordOption)) {
      const CoreString path = GetCommandLineOptionValue(kDeviceRecordOption);
      if (OpenNullDeviceRecord(path.CStr())) LogFormatted("device record: %s\n", path.CStr());
    }
  } else {
    shell.mainWindow = CreateMainWindow(options);
    if (shell.mainWindow != 0) {
      if (DisplayManager* display = GetDisplayManager()) display->AttachWindow(shell.mainWindow);
      // The configuration dialog captures joystick axes through it.
      CreateRawInputManager(shell.mainWindow);
      AttachWindowInput(shell.mainWindow);
    }
  }
  if (!StartGraphics(0)) FatalError("The engine could not start");
  // The audio manager came with the global managers and started the engine.
  StartAudio();
  // The configuration's shader prewarm sets, once the device exists and before the first frame.
  if (GraphicsConfig* graphics = GetGraphicsConfig()) {
    const int32_t drawn = graphics->PrewarmShaderCollections();
    LogFormatted("shader warm-up: %d variants drawn from %zu prewarm sets\n", drawn, graphics->prewarmSets.size);
  }
  LoadScriptAssemblies();
  if (RenderDevice* device = GetMainRenderDevice()) {
    LogFormatted("graphics: renderer kind %d%s\n", device->GetRendererKind(), options.batchMode ? ", no window" : "");
    LogGraphicsDevice(device);
  }
  ReadFrameRequestOptions();
  // The project's listed plug-ins, from the data folder's plug-in folder, now that a device exists.
  PreloadListedPlugins();

  CreateTextureUploadQueue();
  bool cancelled = false;
  SplashScreen* splashScreen = nullptr;
  if (!options.batchMode) {
    PresetDialogServices dialogServices;
    cancelled = !ShowConfigurationDialog(&dialogServices);
    // Cancel ends the program: no overrides are stored and no scene is loaded.
    if (cancelled) LogFormatted("start-up: the configuration dialog was cancelled; the program ends\n");
  }
  if (!cancelled) {
    if (!options.batchMode) {
      PlaceMainWindowOnDisplay(shell.mainWindow, options);
      WriteCommandLineOverrides(options);
      if (HasRawInputManager()) {
        AttachRawInputManager(shell.mainWindow);
      } else {
        CreateRawInputManager(shell.mainWindow);
      }
      if (!InitializeScreen()) FatalError("The screen could not be set up");
    }
    SelectRenderPreset(options);
    const bool splash = !options.batchMode && settings != nullptr && settings->splash.showSplash;
    // The session tracker exists before the first scene load, which may start a session.
    if (GetSessionTracker() != nullptr) LogFormatted("telemetry: session tracker ready\n");
    // The telemetry core follows the tracker's sessions; without usage reporting it stays idle.
    if (GetTelemetryCore() != nullptr) LogFormatted("telemetry: core idle\n");
    // A game without its first scene would run an empty world: that is a failed start.
    if (!StartRuntime()) FatalError("The first scene could not be loaded");
    InstallNetworkSession();
    StartNetworkSessionIfAsked();
    CreatePrimitivesIfAsked();
    AttachUiSample();
    if (splash) {
      splashScreen = new SplashScreen(&settings->splash, &gSplashServices);
      splashScreen->Start();
      shell.splash = splashScreen;
      shell.splashActive = 1;
    } else {
      shell.splashActive = 0;
      SendApplicationStateMessages();
    }
    if (!options.batchMode) {
      if (DisplayManager* display = GetDisplayManager()) display->SetCursorLockAllowed(true);
    }
  }
  shell.started = 1;

  const StartupCounts& counts = GetStartupCounts();
  LogFormatted("start-up done: %d global managers loaded, %d slots of classes not in this build\n",
               counts.managersLoaded, counts.managersAbsent);
  LogRunningThreads();
  LogBuiltinFont();
  // -generated-textures-wait: every frame's generator step waits for the work in flight.
  if (GetGeneratorWorkerManager() != nullptr) {
    const bool wait = HasCommandLineOption("generated-textures-wait");
    ThreadedGeneratorWorkerManager::SetWaitEachFrame(wait);
    // From here on background loads run the worker's main-thread step while it is busy and finish
    // only once it is idle. The start-up scene is not held back: its first frames show what the
    // generated textures keep until their images arrive.
    InstallGeneratorLoadingStep();
    LogFormatted("generator worker: running%s; background loads wait for it\n",
                 wait ? ", frames wait for generated textures" : "");
  } else {
    LogFormatted("generator worker: not running; generated materials show stored images\n");
  }
  InstallQuitSignalHandlers();
  SetQuitAfterFrames(options.quitAfterFrames);
  LoadScriptedInputFromCommandLine();
  gLastBatchFrame = options.quitAfterFrames;
  // -capture-frame-rate N: every frame advances the game time by 1 / N s, whatever the wall clock.
  if (HasCommandLineOption("capture-frame-rate")) {
    const long value = std::strtol(GetCommandLineOptionValue("capture-frame-rate").CStr(), nullptr, 10);
    FrameClock* clock = GetFrameClock();
    if (clock != nullptr && value > 0 && value <= 1000) clock->SetCaptureFrameRate(static_cast<int32_t>(value));
  }
  if (!options.batchMode) {
    if (!options.hideWindow) ShowOsWindow(shell.mainWindow, true);
    // A window that was just shown counts as active until the server says otherwise: without a
    // window manager no focus event may ever come. A hidden window never gets the focus, so it
    // stays active the same way and runs its frames.
    shell.windowActive = 1;
  }
  if (!cancelled && gStartedCallback != nullptr) gStartedCallback();
  if (!cancelled) MainLoop();
  RemoveQuitSignalHandlers();
  LogFormatted("main loop ended after %llu frames\n", static_cast<unsigned long long>(GetRunFrameCount()));
  // A screenshot still being written finishes while the file system is there.
  StopScreenshotCapture();

  DestroyTelemetryCore();
  DestroySessionTracker();
  StopGiDebugView();
  ShutdownAfterLoop();
  StopAudio();
  DestroyStreamedArchiveLoadList();
  FindContentCache()->Shutdown();
  GetEngineEventList(kEventListRunFrame).Remove(ToCallbackFunction(&RepaintPausedFrame));
  GetEngineEventList(kEventListAfterDestroyAllObjects).Remove(ToCallbackFunction(&ReleaseDefaultShaderAfterObjects));
  UninstallShadowCasterLog();
  UninstallFrameCameraSteps();
  DestroySphereVisibilityGroups();
  DestroySceneRendererSet();
  StopDetailLevels();
  UninstallOneFrameRenderableServices();
  DestroyOneFrameRenderablePools();
  UninstallPrimitiveCreationServices();
  ForgetBuiltinBlitMaterials();
  GraphStageScheduler::DestroyInstance();
  UnregisterInstancingSupportCallback();
  // The renderers are gone: the pool of the instanced draws and the probe groups' manager with them.
  DestroyInstancedMeshPool();
  DestroyProbeGroupManager();
  StopRenderTargetPool();
  StopShaderRuntime();
  StopScriptRuntime();
  DestroyTextureUploadQueue();
  shell.splash = nullptr;
  delete splashScreen;
  if (shell.mainWindow != 0) {
    DetachWindowInput(shell.mainWindow);
    DestroyRawInputManager();
    DestroyOsWindow(shell.mainWindow);
    shell.mainWindow = 0;
  }
  DestroyJoystickNameRegistry();
  if (!options.batchMode) {
    // The clipboard's own window goes with the connection.
    ShutdownClipboard();
    CloseOsDisplay();
  }
  LogFormatted("shutdown: engine, devices and threads stopped in order\n");
  CloseNullDeviceRecord();
  // After the web modules' last transfer.
  RemoveCryptoLocks();
  std::setlocale(LC_ALL, savedLocale.c_str());
  ReleaseDataFolderPath();
  ShutdownPlatform();
  LogFormatted("memory manager torn down; the bootstrap heap serves from here on\n");
  ShutdownLogStreams();
  ReleaseCrashReporter(crashReporter);
  return 0;
}
