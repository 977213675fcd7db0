/*
 * Connects camera rendering to the GI debug view and can save the view's preview texture as a
 * picture. StartGiDebugView installs the services object, reads the dump path and, when asked,
 * queues a callback for the scene-loaded event. That callback shows the view and logs its state,
 * while each camera update notifies the view and then offers its texture to the dump.
 * StopGiDebugView undoes the event and services registrations.
 */
#include "program/gi_debug_view_start.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/system/command_line.h"
#include "foundation/reporting/report.h"
#include "gi/integration/debug/gi_debug_view.h"
#include "gi/integration/debug/gi_debug_view_operations.h"
#include "gi/integration/gi_integration_constants.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/scenes/scene_registry.h"
#include "program/frame_capture.h"
#include "render/lighting/lights/lighting_services.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture2d.h"

namespace {

// -gi-debug-view-dump: where each new preview texture is written, rows from the last (as frame
// captures are), for the picture tests to compare the preview with.
std::string gDumpPath;
// The texture last offered for dumping, compared by address only and not owned. The same texture
// is therefore not written again on later camera updates, even if its pixels have changed.
const Texture2D* gDumped = nullptr;

void DumpTextureIfNew(const Texture2D* texture) {
  if (gDumpPath.empty() || texture == nullptr || texture == gDumped) return;
  // Set before the read, so a texture that cannot be read is reported once and not at every camera
  // update.
  gDumped = texture;
  const int32_t width = texture->GetDataWidth(), height = texture->GetDataHeight();
  std::vector<ColorRGBA32> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  // The empty test comes first, so a texture with a zero dimension goes to the error branch
  // without a read.
  if (pixels.empty() || !const_cast<Texture2D*>(texture)->GetPixelsRGBA32(0, 0, width, height, 0, pixels.data(), 0)) {
    ENGINE_ERROR("The GI debug view's texture could not be read");
    return;
  }
  if (WriteBottomUpPixelsAsPpm(gDumpPath.c_str(), reinterpret_cast<const uint32_t*>(pixels.data()), width, height)) {
    LogFormatted("GI debug view: texture %dx%d written to %s\n", width, height, gDumpPath.c_str());
  }
}

class GameLightingServices final : public LightingServices {
 public:
  bool HasGiGlobalObject() override { return ::HasGiGlobalObject(); }
  void UpdateGiForCamera(Camera& camera) override {
    (void)camera;
    GiDebugView* view = GetGiGlobalObject();
    if (view == nullptr) return;
    // The view is notified before its texture is looked at, so the dump sees the texture this call
    // leaves in place.
    view->OnCameraRendered();
    DumpTextureIfNew(view->texture);
  }
};

// The single value of the option, or empty.
std::string OptionValue(const char* option) {
  std::string value;
  DynamicArray<CoreString> values;
  // A missing option and one given several values both leave the result empty.
  if (GetCommandLineOptionValues(option, values) && values.size == 1) value = values.data[0].CStr();
  FreeCommandLineValues(values);
  return value;
}

GameLightingServices gServices;

void ShowGiDebugViewAfterLoad(int32_t, LoadActivationQueue*, int32_t) {
  // Removing itself first makes this a one-time action: later scene loads leave the view alone.
  GetEngineEventList(kEventListSceneLoaded).Remove(&ShowGiDebugViewAfterLoad);
  GiDebugViewShow();
  const std::string kind = OptionValue("gi-debug-view-kind");
  // Text that does not start with a number parses as 0, so "abc" selects kind 0 and "3" selects
  // kind 3.
  if (!kind.empty()) GiDebugViewSetViewKind(static_cast<int32_t>(std::strtol(kind.c_str(), nullptr, 10)));
  GiDebugView* view = GetGiGlobalObject();
  if (view == nullptr) {
    LogFormatted("GI debug view: none to show\n");
    return;
  }
  DynamicArray<GiDebugCandidate> candidates;
  candidates.tag = kGiTemporaryLabel;
  view->CollectCandidates(candidates);
  LogFormatted("GI debug view: shown, %u candidates, object %d selected, kind %d, next every %.1f s\n",
               static_cast<unsigned>(candidates.size), view->targetId, view->viewKind, view->interval);
  candidates.FreeStorage();
}

}  // namespace

void StartGiDebugView(bool show) {
  SetLightingServices(&gServices);
  gDumpPath = OptionValue("gi-debug-view-dump");
  if (show) AddCallbackOnce(GetEngineEventList(kEventListSceneLoaded), &ShowGiDebugViewAfterLoad);
}

void StopGiDebugView() {
  GetEngineEventList(kEventListSceneLoaded).Remove(&ShowGiDebugViewAfterLoad);
  SetLightingServices(nullptr);
  gDumped = nullptr;
}
