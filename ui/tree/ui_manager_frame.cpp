// The UI manager's frame entries: driving the roots' rectangles, placing camera roots and starting
// their batch builds, the one-frame renderables of the cameras that see camera and world roots, and
// the overlay roots of each display drawn after that display's cameras.
#include "app/frame/frame_hooks.h"
#include "graphics/device/view/device_view.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/cameras/camera_render_support.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/textures/ui/layout_rect_component.h"
#include "ui/tree/ui_camera_renderables.h"
#include "ui/tree/ui_manager.h"
#include "ui/tree/ui_root.h"
#include "ui/tree/ui_root_drawing.h"

namespace {

constexpr int32_t kSlotDriveRectsEarly = 22;
constexpr int32_t kSlotDriveRectsLate = 66;
constexpr int32_t kSlotPreRender = 67;
// Extension hooks of slot 80 (3 runs before 2) and the per-display hook after a display's cameras.
constexpr int32_t kExtensionTargetCameras = 3;
constexpr int32_t kExtensionScreenCameras = 2;
constexpr int32_t kExtensionOverlays = 4;
// Values of the list parameter of AddRenderablesForCameraList.
constexpr int32_t kCameraListScreen = 1;
constexpr int32_t kCameraListTarget = 2;

UiManagedPreRenderCall gManagedPreRender = nullptr;

// The camera registry lists object ids, not pointers. An id that no longer resolves, or resolves
// to something other than a camera, gives null, and the caller passes over it.
Camera* ResolveListedCamera(GlobalObjectId id) {
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Camera::typeInfo) ? static_cast<Camera*>(object) : nullptr;
}

// Uses the effective render mode: a world root is seen by every camera, a camera root by the one
// camera it names, and an overlay root by none. AddRenderablesForCamera relies on that last case
// to leave overlays out.
bool SeesCamera(UiRoot* root, const Camera& camera) {
  const int32_t mode = root->GetRenderMode();
  if (mode == kUiRenderModeWorld) return true;
  return mode == kUiRenderModeCamera && root->GetCamera() == camera.GetObjectId();
}

// The extension hooks take no arguments, so these two functions bind the camera list each hook
// stands for.
void AddTargetCameraRenderables() { UiManager::AddRenderablesForCameraList(kCameraListTarget); }
void AddScreenCameraRenderables() { UiManager::AddRenderablesForCameraList(kCameraListScreen); }
void AddOnDemandRenderables(Camera* camera) {
  if (camera != nullptr) UiManager::AddRenderablesForCamera(*camera);
}

}  // namespace

void SetUiManagedPreRenderCall(UiManagedPreRenderCall call) { gManagedPreRender = call; }

void UiManager::DriveRootRects() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  // Walks by index and reads the size again on each pass, so the loop holds no iterator into the
  // list while the roots run their own code.
  for (size_t i = 0; i < manager->roots_.size; ++i) manager->roots_[i]->DriveRectTransform(false);
}

void UiManager::PlaceCameraRoots() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  for (size_t i = 0; i < manager->roots_.size; ++i) {
    UiRoot* root = manager->roots_[i];
    if (root->GetRenderMode() != kUiRenderModeCamera) continue;
    TransformChangeFlags flags = 0;
    // The rectangle is told of a change when the root reports that it was placed anew, with the
    // flags that call filled in. A root that stayed where it was causes no notification.
    if (root->PlaceBeforeCamera(flags)) {
      if (LayoutRectComponent* rect = root->GetRectTransform()) rect->NotifyChanged(flags);
    }
  }
}

void UiManager::UpdateRoots() {
  // Called before the manager is fetched and the roots are walked, so whatever the call changes in
  // the UI is still part of this frame's update.
  if (gManagedPreRender != nullptr) gManagedPreRender();
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  for (size_t i = 0; i < manager->roots_.size; ++i) manager->roots_[i]->UpdateForFrame(false);
}

void UiManager::RunPreRenderEntry() {
  // Placement comes first: UpdateRoots then works from this frame's position of each camera root
  // instead of the previous one.
  PlaceCameraRoots();
  UpdateRoots();
}

void UiManager::AddRenderablesForCameraList(int32_t list) {
  UiManager* manager = GetUiManager();
  CameraRegistry* registry = GetCameraRegistry();
  if (manager == nullptr || registry == nullptr) return;
  // Set once ahead of the walk, since the renderables of both camera lists are made in the same
  // draw mode. The overlay pass sets its own mode.
  SetUiDrawMode(kUiDrawModeCamera);
  // One counter is handed to every call of the walk, which goes root by root in drawing order and,
  // within a root, camera by camera. Starting it again inside either loop would break its run
  // across roots.
  int32_t counter = 0;
  const std::list<GlobalObjectId>& cameras =
      list == kCameraListTarget ? registry->offScreenCameras : registry->onScreenCameras;
  for (size_t i = 0; i < manager->roots_.size; ++i) {
    UiRoot* root = manager->roots_[i];
    // An overlay root is seen by no camera, so it is skipped before any camera id is resolved for
    // it.
    if (root->GetRenderMode() == kUiRenderModeScreenOverlay) continue;
    for (GlobalObjectId id : cameras) {
      Camera* camera = ResolveListedCamera(id);
      if (camera != nullptr && SeesCamera(root, *camera)) root->AddCameraRenderables(*camera, counter, false);
    }
  }
}

void UiManager::AddRenderablesForCamera(Camera& camera) {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  SetUiDrawMode(kUiDrawModeCamera);
  // Starts at zero for each on-demand camera, independently of the counters used for the camera
  // lists.
  int32_t counter = 0;
  for (size_t i = 0; i < manager->roots_.size; ++i) {
    UiRoot* root = manager->roots_[i];
    if (SeesCamera(root, camera)) root->AddCameraRenderables(camera, counter, true);
  }
}

void UiManager::DrawOverlayRoots(int32_t display) {
  UiManager* manager = GetUiManager();
  RenderDevice* device = GetMainRenderDevice();
  if (manager == nullptr || device == nullptr) return;
  // Both tests go through the top root. A root stored as camera mode whose camera is missing
  // reports overlay mode, so it is drawn here instead of disappearing.
  auto drawnHere = [display](const UiRoot* root) {
    return root->GetTargetDisplay() == display && root->GetRenderMode() == kUiRenderModeScreenOverlay;
  };
  // A display without overlay roots keeps the device state its cameras left.
  bool any = false;
  // Looks for a first match before anything is set, and stops there; the viewport, screen values
  // and draw mode below are changed once a root is known to need them.
  for (size_t i = 0; i < manager->roots_.size && !any; ++i) any = drawnHere(manager->roots_[i]);
  if (!any) return;
  const Float2 size = UiRoot::GetDisplaySize(display);
  RectInt viewport;
  RoundRectToPixels(viewport, {0, 0, size.x, size.y});
  // The cameras of this display may have left a smaller viewport; overlays cover the whole
  // display.
  device->SetViewport(viewport);
  int32_t index = -1;
  // The screen values come from the rounded viewport rather than the raw display size, so that
  // shaders see the same dimensions the device draws with. If the name is not known, the values
  // are left as they are and drawing goes on.
  if (FindBuiltinVectorName("_ScreenInfo", &index)) {
    const Float4 screen = ComputeCameraScreenValues(static_cast<float>(viewport.width),
                                                    static_cast<float>(viewport.height));
    float* slot = device->builtins.vectors[index];
    slot[0] = screen.x;
    slot[1] = screen.y;
    slot[2] = screen.z;
    slot[3] = screen.w;
  }
  SetUiDrawMode(kUiDrawModeOverlay);
  // List order is drawing order, so an overlay root with a higher sorting order is drawn later and
  // covers those before it.
  for (size_t i = 0; i < manager->roots_.size; ++i) {
    if (drawnHere(manager->roots_[i])) manager->roots_[i]->DrawOverlay();
  }
}

// Each entry made here has its counterpart in RemoveUiFrameEntries, so a new hook must be added to
// both. CreateUiManager calls this once per manager, which keeps the on-demand callback from being
// added again while it is still listed.
void InstallUiFrameEntries() {
  SetFrameHook(kSlotDriveRectsEarly, &UiManager::DriveRootRects);
  SetFrameHook(kSlotDriveRectsLate, &UiManager::DriveRootRects);
  SetFrameHook(kSlotPreRender, &UiManager::RunPreRenderEntry);
  FrameExtensionHooks& hooks = GetFrameExtensionHooks();
  hooks.plain[kExtensionTargetCameras] = &AddTargetCameraRenderables;
  hooks.plain[kExtensionScreenCameras] = &AddScreenCameraRenderables;
  hooks.perDisplay[kExtensionOverlays] = &UiManager::DrawOverlayRoots;
  GetEngineEventList(kEventListCameraRenderCanvases)
      .Add(ToCallbackFunction(&AddOnDemandRenderables), nullptr, nullptr);
  InstallUiCameraRenderables();
}

void RemoveUiFrameEntries() {
  for (int32_t slot : {kSlotDriveRectsEarly, kSlotDriveRectsLate, kSlotPreRender}) SetFrameHook(slot, nullptr);
  FrameExtensionHooks& hooks = GetFrameExtensionHooks();
  hooks.plain[kExtensionTargetCameras] = nullptr;
  hooks.plain[kExtensionScreenCameras] = nullptr;
  hooks.perDisplay[kExtensionOverlays] = nullptr;
  // The hooks above hold one function each and are simply cleared. This event is a list, so the
  // entry is taken out by the function it was added with.
  GetEngineEventList(kEventListCameraRenderCanvases).Remove(&AddOnDemandRenderables);
  RemoveUiCameraRenderables();
}
