// What a camera's cull tells the rest of the engine: the pre-cull message and managed hook, the
// will-render message to a visible renderer's entity, the visible lists to the culling-finished
// event list, and the visible renderers of each renderer kind to that kind's event list. The
// defaults do exactly that; tests install their own hooks to watch or change it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"
#include "objects/entities/component_messages.h"

class Camera;
class Renderable;
struct VisibleIndexList;

// Sent to the camera's entity before it is culled, and to a visible renderer's entity (with the
// camera as payload) before it is drawn. Numbered with the built-in messages when the object
// system starts; DefineCameraClass enters them into the list.
extern MessageDescriptor CameraPreCullMessage;
extern MessageDescriptor RendererWillRenderMessage;
// Sent to the camera's entity before and after its scene is drawn (not on quiet renders).
extern MessageDescriptor CameraPreRenderMessage;
extern MessageDescriptor CameraPostRenderMessage;
// Enters the camera messages into the built-in list once (again after the list was released).
void RegisterCameraCullingMessages();

class CameraCullingHooks {
 public:
  virtual ~CameraCullingHooks() = default;
  // The pre-cull message to the camera's entity and, with a script manager, the managed hook.
  virtual void SendPreCull(Camera& camera);
  // Runs with the scene's rendering lock held.
  virtual void SendWillRender(Renderable& renderer, Camera& camera);
  // The culling-finished event list with the five visible lists.
  virtual void CullingFinished(const VisibleIndexList* lists);
  // Read once per cull, before the sort jobs start.
  virtual bool KindHasCallbacks(int32_t kind);
  virtual void RunKindCallbacks(int32_t kind, Renderable* const* renderers, size_t count, Camera& camera,
                                const Matrix44& worldToCamera);
  // The culling kit's debug sink for the camera's query; none by default. With one, the query runs
  // as a single job.
  virtual void* KitDebugSink() { return nullptr; }
};

// The installed hooks, else the defaults.
CameraCullingHooks& GetCameraCullingHooks();
// Null puts the defaults back.
// Tests replace the hooks here to watch the cull; `game` culls through the defaults.
void SetCameraCullingHooks(CameraCullingHooks* hooks);
