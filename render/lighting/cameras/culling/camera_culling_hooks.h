// What a camera's cull tells the rest of the engine: the pre-cull message and managed hook, the
// will-render message to a visible renderer's entity, and the visible renderers of each renderer
// kind to that kind's callbacks. Until the messaging and callback lists are wired in, the defaults
// send nothing and no kind has callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/matrix44.h"

class Camera;
class Renderable;

class CameraCullingHooks {
 public:
  virtual ~CameraCullingHooks() = default;
  // The pre-cull message to the camera's entity and the managed pre-cull hook.
  virtual void SendPreCull(Camera& camera) { (void)camera; }
  // Runs with the scene's rendering lock held.
  virtual void SendWillRender(Renderable& renderer, Camera& camera) {
    (void)renderer;
    (void)camera;
  }
  // Read once per cull, before the sort jobs start.
  virtual bool KindHasCallbacks(int32_t kind) {
    (void)kind;
    return false;
  }
  virtual void RunKindCallbacks(int32_t kind, Renderable* const* renderers, size_t count, Camera& camera,
                                const Matrix44& worldToCamera) {
    (void)kind;
    (void)renderers;
    (void)count;
    (void)camera;
    (void)worldToCamera;
  }
};

// The installed hooks, else the defaults.
CameraCullingHooks& GetCameraCullingHooks();
// Null puts the defaults back.
void SetCameraCullingHooks(CameraCullingHooks* hooks);
