// CameraRegistry: every active camera, in two lists sorted by depth (cameras that draw into a render
// texture, and cameras that draw to a display), the camera being rendered, and the frame's camera
// walks: the off-screen cameras, then the on-screen cameras of each active display. The lists hold
// object ids, never pointers: a camera that has gone is skipped. While a walk runs, adds and
// removals are queued and applied when it ends, removals first.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "objects/core/object_ids.h"

class Camera;
class Object;

// The per-camera steps of a walk. Culling and camera rendering are built beside the registry; the
// defaults do nothing.
class CameraRenderSteps {
 public:
  virtual ~CameraRenderSteps() = default;
  virtual void Cull(Camera& camera, uint32_t cullFlags);
  virtual void Render(Camera& camera, uint32_t renderFlags);
  virtual void RenderStereo(Camera& camera, uint32_t renderFlags, uint32_t cullFlags);
  // The walk is done with the camera (rendered or not): what its cull made may go.
  virtual void EndCamera(Camera& camera);
};
CameraRenderSteps& GetCameraRenderSteps();
// Null puts the defaults back.
void SetCameraRenderSteps(CameraRenderSteps* steps);

// A script component that takes the after-render call: linked at the front of the registry's list.
struct AfterRenderScriptLink {
  AfterRenderScriptLink* next = nullptr;
  AfterRenderScriptLink* previous = nullptr;
  void (*call)(AfterRenderScriptLink* link) = nullptr;
  bool IsLinked() const { return next != nullptr; }
};

// Render flags of every camera render of the walks.
constexpr uint32_t kCameraWalkRenderFlags = 4;

class CameraRegistry {
 public:
  CameraRegistry();
  ~CameraRegistry();
  CameraRegistry(const CameraRegistry&) = delete;
  CameraRegistry& operator=(const CameraRegistry&) = delete;

  void AddCamera(Camera& camera);
  void RemoveCamera(Camera* camera);
  void ProcessPendingChanges();
  void SetCurrentCamera(Camera* camera);
  Camera* GetCurrentCamera() const;

  void RenderOffscreenCameras();
  // displayCallback, when given, runs after each camera of the display.
  void RenderCamerasOfDisplay(int32_t display, void (*displayCallback)());
  // The off-screen cameras, then every display the monitor table counts as active.
  void RenderAllCameras();
  void StorePreviousWorldToClipForAll();
  bool AnyCameraRequestsHistory() const;
  void ClearTemporaryRenderers();
  // Before a render outside the walk: the particle updates completed, the probe groups, then the
  // scene's pending renderer bounds.
  void PrepareSceneForRendering();
  void OnDisplayChanged();
  void OnSurfaceReleased(const void* surface, GlobalObjectId renderTexture);
  void OnTargetTextureDestroyed(GlobalObjectId renderTexture);
  // Entry point for callers outside the engine: nothing in game calls it.
  void SuspendStereoCameras(bool clearFirst);
  void ResumeStereoCameras() { stereoCamerasSuspended = false; }
  void LinkAfterRenderScript(AfterRenderScriptLink* link);
  static void UnlinkAfterRenderScript(AfterRenderScriptLink* link);
  void RunAfterRenderScripts();
  void SetProjectorQueue(const void* projector, int32_t value);
  void RemoveProjector(const void* projector);
  int32_t GetCameraCount() const { return static_cast<int32_t>(onScreenCameras.size() + offScreenCameras.size()); }
  bool IsBusy() const { return busy; }

  GlobalObjectId currentCamera = 0;
  std::list<GlobalObjectId> onScreenCameras;
  std::list<GlobalObjectId> offScreenCameras;
  std::list<GlobalObjectId> pendingAdds;
  std::list<GlobalObjectId> pendingRemovals;
  bool busy = false;
  bool stereoCamerasSuspended = false;
  bool clearScreenPending = false;
  std::multimap<const void*, int32_t> projectorQueues;
  AfterRenderScriptLink afterRenderScripts;  // sentinel of a ring

 private:
  void RenderCameraSteps(Camera* camera);
  template <class Visit>
  void ForEachCamera(const std::list<GlobalObjectId>& list, Visit visit) const;
};

// Null before CreateCameraRegistry and after DestroyCameraRegistry.
CameraRegistry* GetCameraRegistry();
void CreateCameraRegistry();
void DestroyCameraRegistry();
// The camera an id names while it lives (from the live-object table, else loaded); null otherwise.
Camera* ResolveCamera(GlobalObjectId id);
// The end-of-frame hook (its frame slot, after the frame's rendering): the previous world-to-clip
// matrices while any camera asks for history.
constexpr int32_t kCameraHistoryFrameHookSlot = 86;
void StoreCameraHistoryAtEndOfFrame();
