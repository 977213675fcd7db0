/*
 * Files cameras by id into an on-screen or an off-screen list and drives the per-frame walks over
 * them. AddCamera picks the list and the position, and the walks turn an id back into a camera
 * just before using it. A walk raises busy, which makes AddCamera and RemoveCamera queue their
 * work; lowering busy and calling ProcessPendingChanges then replays the queues. The drawing
 * itself goes through the replaceable CameraRenderSteps object. CreateCameraRegistry builds the
 * single global instance and connects it to render targets, the target pool, halos and decal
 * projectors; the hook functions tolerate its absence.
 */
#include "render/lighting/cameras/camera_registry.h"

#include "render/lighting/probes/cube_probe_manager.h"
#include "render/lighting/probes/probe_group.h"
#include "render/pipeline/nodes/scene_renderer_set.h"

#include <vector>

#include "app/window/monitor_table.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/particle_module_interface.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/decals/decal_projector.h"
#include "render/lighting/flares/halo_registry.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

namespace {

CameraRegistry* gRegistry = nullptr;
CameraRenderSteps gAbsentSteps;
// Starts at the do-nothing object and returns to it on null, so callers of GetCameraRenderSteps
// need no null test. The pointer does not own installed steps, so they must stay alive until they
// are replaced.
CameraRenderSteps* gSteps = &gAbsentSteps;

void EraseId(std::list<GlobalObjectId>& list, GlobalObjectId id) { list.remove(id); }

// A nonzero id is not enough: the texture must also resolve. A camera whose target id no longer
// leads to a texture is therefore filed as an on-screen camera.
bool HasTargetTexture(const Camera& camera) {
  CameraTargetTexture target;
  return camera.settings.targetTexture != 0 &&
         GetCameraServices().ResolveTargetTexture(camera.settings.targetTexture, &target);
}

// What render targets and their pool ask of the registry: the current camera's pixel rectangle, and
// the cameras' part when a surface or a target goes away.
bool CurrentCameraPixelRect(RectInt* out) {
  Camera* camera = gRegistry != nullptr ? gRegistry->GetCurrentCamera() : nullptr;
  if (camera == nullptr) return false;
  *out = camera->ComputePixelRectForTarget();
  return true;
}
bool CurrentCameraPixelSize(int32_t* width, int32_t* height) {
  RectInt rect;
  if (!CurrentCameraPixelRect(&rect)) return false;
  *width = rect.width;
  *height = rect.height;
  return true;
}
// Passes 0 as the texture id because here the surface alone identifies what is going away.
void SurfaceGoingAway(RenderSurface* surface) {
  if (gRegistry != nullptr) gRegistry->OnSurfaceReleased(surface, 0);
}
void TargetGoingAway(RenderTarget* target) {
  if (gRegistry != nullptr && target != nullptr) gRegistry->OnTargetTextureDestroyed(target->GetObjectId());
}

// Display 0 always counts as active.
bool DisplayIsActive(int32_t display) { return display == 0 || IsDisplayActive(display); }

}  // namespace

void CameraRenderSteps::Cull(Camera&, uint32_t) {}
void CameraRenderSteps::Render(Camera&, uint32_t) {}
void CameraRenderSteps::RenderStereo(Camera&, uint32_t, uint32_t) {}
void CameraRenderSteps::EndCamera(Camera&) {}
CameraRenderSteps& GetCameraRenderSteps() { return *gSteps; }
void SetCameraRenderSteps(CameraRenderSteps* steps) { gSteps = steps != nullptr ? steps : &gAbsentSteps; }

// The id is a by-value copy, so passing its address to ResolveObjectReference cannot change the
// caller's id or a list element. The type test must precede the cast, since an id may name an
// object that is not a camera.
Camera* ResolveCamera(GlobalObjectId id) {
  if (id == 0) return nullptr;
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Camera::typeInfo) ? static_cast<Camera*>(object) : nullptr;
}

// An empty ring is a sentinel that points at itself both ways, which lets linking and unlinking
// work without tests for the ends.
CameraRegistry::CameraRegistry() { afterRenderScripts.next = afterRenderScripts.previous = &afterRenderScripts; }

CameraRegistry::~CameraRegistry() {
  // Linked script components keep empty links.
  AfterRenderScriptLink* link = afterRenderScripts.next;
  while (link != &afterRenderScripts) {
    // The successor has to be read before the links are cleared, or the walk would lose its way.
    AfterRenderScriptLink* next = link->next;
    link->next = link->previous = nullptr;
    link = next;
  }
}

// Walks a copy of the list: a visit may move cameras between the lists.
template <class Visit>
void CameraRegistry::ForEachCamera(const std::list<GlobalObjectId>& list, Visit visit) const {
  // Ids are copied but resolved one at a time, so a camera destroyed by an earlier visit is
  // skipped instead of being reached through a stale pointer.
  const std::vector<GlobalObjectId> ids(list.begin(), list.end());
  for (GlobalObjectId id : ids) {
    if (Camera* camera = ResolveCamera(id)) visit(*camera);
  }
}

// Adding a camera that is already listed moves it, because its id is erased everywhere before the
// insert. List and position are chosen from the target and depth at this moment; a later change of
// either is picked up here when the camera is added again.
void CameraRegistry::AddCamera(Camera& camera) {
  const GlobalObjectId id = camera.GetObjectId();
  if (busy) {
    // The newest request wins: this cancels a queued removal, just as RemoveCamera cancels a
    // queued add, so an id does not wait in both queues. Repeated adds are harmless, since the
    // replay erases the id before inserting it.
    EraseId(pendingRemovals, id);
    pendingAdds.push_back(id);
    return;
  }
  EraseId(pendingAdds, id);
  EraseId(pendingRemovals, id);
  EraseId(onScreenCameras, id);
  EraseId(offScreenCameras, id);
  std::list<GlobalObjectId>& list = HasTargetTexture(camera) ? offScreenCameras : onScreenCameras;
  const double depth = camera.GetDepth();
  auto at = list.begin();
  for (; at != list.end(); ++at) {
    const Camera* other = ResolveCamera(*at);
    // The strict comparison keeps cameras of equal depth in the order they were added. With depths
    // 0, 1, 2 in the list, a new camera of depth 1 stops at the 2 and lands after the existing 1.
    // Ids that do not resolve are passed over.
    if (other != nullptr && static_cast<double>(other->GetDepth()) > depth) break;
  }
  list.insert(at, id);
}

// A null camera becomes id 0, which AddCamera does not file for a live camera, so erasing it
// changes neither camera list.
void CameraRegistry::RemoveCamera(Camera* camera) {
  const GlobalObjectId id = camera != nullptr ? camera->GetObjectId() : 0;
  EraseId(pendingAdds, id);
  EraseId(pendingRemovals, id);
  if (busy) {
    pendingRemovals.push_back(id);
  } else {
    EraseId(onScreenCameras, id);
    EraseId(offScreenCameras, id);
  }
  // If the removed camera was current, the front of the on-screen list takes over, or 0 when that
  // list is empty. The test for 0 keeps a null camera from replacing an unset current camera.
  if (id != 0 && id == currentCamera) currentCamera = onScreenCameras.empty() ? 0 : onScreenCameras.front();
}

// Call this with busy already false; otherwise RemoveCamera and AddCamera would put the requests
// straight back into the queues.
void CameraRegistry::ProcessPendingChanges() {
  std::list<GlobalObjectId> removals;
  // Swapping into a local list is required because RemoveCamera erases from pendingRemovals, which
  // would destroy the node under the loop. The adds below are swapped out for the same reason.
  removals.swap(pendingRemovals);
  for (GlobalObjectId id : removals) {
    if (Camera* camera = ResolveCamera(id)) {
      RemoveCamera(camera);
    } else {
      // A camera that has gone leaves no id behind.
      EraseId(onScreenCameras, id);
      EraseId(offScreenCameras, id);
    }
  }
  std::list<GlobalObjectId> adds;
  adds.swap(pendingAdds);
  for (GlobalObjectId id : adds) {
    if (Camera* camera = ResolveCamera(id)) AddCamera(*camera);
  }
}

void CameraRegistry::SetCurrentCamera(Camera* camera) { currentCamera = camera != nullptr ? camera->GetObjectId() : 0; }

Camera* CameraRegistry::GetCurrentCamera() const { return ResolveCamera(currentCamera); }

// Cull, then (while the camera still reports itself enabled) velocity, render and the one-frame
// renderers; the culling steps may disable it.
void CameraRegistry::RenderCameraSteps(Camera* camera) {
  // A disabled camera returns before Cull, so it gets no EndCamera either. Once Cull has run, both
  // ways out call EndCamera, which lets the steps release what culling made.
  if (camera == nullptr || !camera->GetEnabled()) return;
  CameraRenderSteps& steps = GetCameraRenderSteps();
  steps.Cull(*camera, 0);
  if (!camera->GetEnabled()) {
    steps.EndCamera(*camera);
    return;
  }
  camera->UpdateVelocity();
  steps.Render(*camera, kCameraWalkRenderFlags);
  camera->ClearTemporaryRenderers(0);
  steps.EndCamera(*camera);
}

void CameraRegistry::RenderOffscreenCameras() {
  busy = true;
  // Adds and removals only queue while busy, so the list does not change under the walk.
  for (GlobalObjectId id : offScreenCameras) {
    currentCamera = id;
    RenderCameraSteps(ResolveCamera(id));
  }
  // Real-time probes capture after the off-screen cameras and before any display's cameras.
  if (CubeProbeManager* probes = GetCubeProbeManager()) probes->Update();
  // busy must drop before the replay. It stays set through the probe update, so cameras added or
  // removed by that update are queued too.
  busy = false;
  ProcessPendingChanges();
}

void CameraRegistry::RenderCamerasOfDisplay(int32_t display, void (*displayCallback)()) {
  // The clear is a one-shot request from SuspendStereoCameras. It is used up by the first display
  // rendered afterwards, even when there is no device to clear.
  if (clearScreenPending) {
    if (RenderDevice* device = GetCurrentOrMainRenderDevice()) {
      const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      device->Clear(7, black, 1.0f, 0);
    }
    clearScreenPending = false;
  }
  busy = true;
  for (GlobalObjectId id : onScreenCameras) {
    Camera* camera = ResolveCamera(id);
    if (camera == nullptr || camera->GetTargetDisplay() != display) continue;
    if (!DisplayIsActive(display)) continue;
    if (stereoCamerasSuspended && camera->RendersToStereoDisplay()) continue;
    currentCamera = id;
    // RenderStereo replaces the whole RenderCameraSteps sequence for this camera. Without the
    // global mode flag, a stereo camera takes the ordinary path.
    if (camera->GetEnabled() && camera->RendersToStereoDisplay() && GetGlobalModeFlag()) {
      GetCameraRenderSteps().RenderStereo(*camera, kCameraWalkRenderFlags, 0);
    } else {
      RenderCameraSteps(camera);
    }
    // Renderers removed while the camera rendered under the scene's lock leave the set now.
    if (SceneRendererSet* scene = GetSceneRendererSetInstance()) scene->ApplyPendingRemovals();
    if (displayCallback != nullptr) displayCallback();
  }
  busy = false;
  ProcessPendingChanges();
}

void CameraRegistry::RenderAllCameras() {
  RenderOffscreenCameras();
  const int32_t displays = GetMonitorCount();
  // Display 0 is visited even if the monitor count is 0. A count of 3 visits 0, 1 and 2, and
  // DisplayIsActive drops the inactive ones.
  for (int32_t display = 0; display < (displays > 1 ? displays : 1); ++display) {
    if (DisplayIsActive(display)) RenderCamerasOfDisplay(display, nullptr);
  }
}

void CameraRegistry::StorePreviousWorldToClipForAll() {
  ForEachCamera(onScreenCameras, [](Camera& camera) { camera.StorePreviousWorldToClip(); });
  ForEachCamera(offScreenCameras, [](Camera& camera) { camera.StorePreviousWorldToClip(); });
}

bool CameraRegistry::AnyCameraRequestsHistory() const {
  bool any = false;
  auto asks = [&any](Camera& camera) {
    // The walk cannot stop early, but once any is true the short circuit skips the remaining
    // camera queries. Disabled cameras do not count as asking.
    any = any || (camera.GetEnabled() && (camera.GetAuxiliaryTextureFlags() & kCameraFrameHistory) != 0);
  };
  ForEachCamera(onScreenCameras, asks);
  ForEachCamera(offScreenCameras, asks);
  return any;
}

void CameraRegistry::PrepareSceneForRendering() {
  CompleteParticleUpdates();
  if (ProbeGroupManager* probes = GetProbeGroupManager()) probes->Update();
  if (SceneRendererSet* scene = GetSceneRendererSetInstance()) scene->UpdateDirtyBounds();
}

void CameraRegistry::ClearTemporaryRenderers() {
  ForEachCamera(offScreenCameras, [](Camera& camera) { camera.ClearTemporaryRenderers(0); });
  ForEachCamera(onScreenCameras, [](Camera& camera) { camera.ClearTemporaryRenderers(0); });
}

void CameraRegistry::OnDisplayChanged() {
  ForEachCamera(onScreenCameras, [](Camera& camera) {
    // An aspect that was set explicitly is kept; only an implicit one is reset for the new
    // display.
    if (camera.settings.implicitAspect != 0) camera.ResetAspect();
  });
}

void CameraRegistry::OnSurfaceReleased(const void* surface, GlobalObjectId renderTexture) {
  auto release = [&](Camera& camera) {
    camera.OnSurfaceReleased(static_cast<const RenderSurface*>(surface), renderTexture);
  };
  ForEachCamera(offScreenCameras, release);
  ForEachCamera(onScreenCameras, release);
}

void CameraRegistry::OnTargetTextureDestroyed(GlobalObjectId renderTexture) {
  ForEachCamera(offScreenCameras, [&](Camera& camera) { camera.OnTargetTextureDestroyed(renderTexture); });
}

void CameraRegistry::SuspendStereoCameras(bool clearFirst) {
  stereoCamerasSuspended = true;
  // Assigning instead of or-ing means that a second call with false cancels a clear still waiting
  // from the first.
  clearScreenPending = clearFirst;
}

void CameraRegistry::LinkAfterRenderScript(AfterRenderScriptLink* link) {
  if (link == nullptr) return;
  // Unlinking first makes a repeated link a move to the front; inserting a node that is still in a
  // ring would corrupt its old neighbours.
  UnlinkAfterRenderScript(link);
  link->next = afterRenderScripts.next;
  link->previous = &afterRenderScripts;
  afterRenderScripts.next->previous = link;
  afterRenderScripts.next = link;
}

// Touches just the node and its neighbours, so it works for whichever ring holds the link. The
// null links left behind make a second call do nothing.
void CameraRegistry::UnlinkAfterRenderScript(AfterRenderScriptLink* link) {
  if (link == nullptr || !link->IsLinked()) return;
  link->previous->next = link->next;
  link->next->previous = link->previous;
  link->next = link->previous = nullptr;
}

void CameraRegistry::RunAfterRenderScripts() {
  if (afterRenderScripts.next == &afterRenderScripts) return;
  // Every link moves to a private ring first; each is put back before its call, so a call may
  // unlink itself or others from either ring without disturbing the walk.
  AfterRenderScriptLink pending;
  pending.next = afterRenderScripts.next;
  pending.previous = afterRenderScripts.previous;
  pending.next->previous = &pending;
  pending.previous->next = &pending;
  afterRenderScripts.next = afterRenderScripts.previous = &afterRenderScripts;
  while (pending.next != &pending) {
    // Taking from the back while relinking at the front preserves the order. If A was linked
    // before B, the ring reads B, A; A is relinked and called, then B goes in front of it, giving
    // B, A again. A script first linked during a call joins the registry's ring and waits for the
    // next run.
    AfterRenderScriptLink* link = pending.previous;  // the earliest linked
    UnlinkAfterRenderScript(link);
    LinkAfterRenderScript(link);
    if (link->call != nullptr) link->call(link);
  }
}

void CameraRegistry::SetProjectorQueue(const void* projector, int32_t value) { projectorQueues.emplace(projector, value); }

// Erasing by key drops every value stored for the projector, and does nothing if there is none.
void CameraRegistry::RemoveProjector(const void* projector) { projectorQueues.erase(projector); }

CameraRegistry* GetCameraRegistry() { return gRegistry; }

void CreateCameraRegistry() {
  // A repeated call keeps the existing registry and its cameras.
  if (gRegistry != nullptr) return;
  gRegistry = new CameraRegistry();
  CreateHaloRegistry();
  // A camera's node extraction asks the registry's projectors for their nodes.
  InstallDecalProjectorNodes(true);
  RenderTargetViewServices& targets = GetRenderTargetViewServices();
  targets.currentCameraPixelRect = &CurrentCameraPixelRect;
  targets.surfaceGoingAway = &SurfaceGoingAway;
  targets.targetGoingAway = &TargetGoingAway;
  SetPoolCameraPixelSize(&CurrentCameraPixelSize);
}

void DestroyCameraRegistry() {
  if (gRegistry == nullptr) return;
  SetPoolCameraPixelSize(nullptr);
  DestroyHaloRegistry();
  InstallDecalProjectorNodes(false);
  // The hooks answer "absent" without a registry; the view services keep them harmlessly.
  delete gRegistry;
  gRegistry = nullptr;
}

void StoreCameraHistoryAtEndOfFrame() {
  CameraRegistry* registry = GetCameraRegistry();
  // One enabled camera asking for history is enough to store the matrices of all listed cameras,
  // including those that did not ask.
  if (registry != nullptr && registry->AnyCameraRequestsHistory()) registry->StorePreviousWorldToClipForAll();
}
