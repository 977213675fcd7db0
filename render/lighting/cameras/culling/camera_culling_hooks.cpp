/*
 * Turns the stages of a camera's cull into entity messages, managed hooks and engine event lists.
 * Callers get the current hooks object from GetCameraCullingHooks, which falls back to a static
 * default, and its virtual methods do the sending. The message descriptors are shared globals,
 * entered into the built-in list by RegisterCameraCullingMessages. KindHasCallbacks and
 * RunKindCallbacks map a renderer kind to an event list in the same way, so the first predicts
 * whether the second has anyone to call.
 */
#include "render/lighting/cameras/culling/camera_culling_hooks.h"

#include "objects/entities/builtin_message_entry.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_render_services.h"
#include "render/pipeline/culling/culling_records.h"

MessageDescriptor CameraPreCullMessage{"CameraPreCull", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor CameraPreRenderMessage{"CameraPreRender", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor CameraPostRenderMessage{"CameraPostRender", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
// The payload type has to agree with the one SendWillRender puts in its payload; the three
// messages above declare none.
MessageDescriptor RendererWillRenderMessage{"RendererWillRender", 0, kMessageIdNone, &Camera::typeInfo,
                                            kMessageDefaultHandled};

namespace {

CameraCullingHooks gDefaultHooks;
CameraCullingHooks* gHooks = nullptr;

}  // namespace

void RegisterCameraCullingMessages() {
  EnterBuiltinMessages(
      {&CameraPreCullMessage, &CameraPreRenderMessage, &CameraPostRenderMessage, &RendererWillRenderMessage});
}

void CameraCullingHooks::SendPreCull(Camera& camera) {
  camera.SendMessageToEntity(CameraPreCullMessage, kEmptyMessagePayload);
  CameraRenderServices& services = GetCameraRenderServices();
  if (services.HasScriptManager()) camera.InvokeManagedHook(kCameraManagedHookPreCull);
}

void CameraCullingHooks::SendWillRender(Renderable& renderer, Camera& camera) {
  // Drawables of other owners have no entity and get no message.
  Object* owner = renderer.GetProbeOwnerEntity();
  // The owner comes back as a plain Object, so this type check is what makes the static cast to
  // Entity below valid.
  if (owner == nullptr || !IsA(owner, &Entity::typeInfo)) return;
  // The camera travels as an address in an integer, so a receiver has to cast it back.
  const MessagePayload payload{&Camera::typeInfo, reinterpret_cast<intptr_t>(&camera), 0};
  SendMessageToEntity(static_cast<Entity*>(owner), RendererWillRenderMessage, payload);
}

void CameraCullingHooks::CullingFinished(const VisibleIndexList* lists) {
  GetEngineEventList(kEventListCameraCulling).InvokeAllWith<void, const VisibleIndexList*>(lists);
}

bool CameraCullingHooks::KindHasCallbacks(int32_t kind) {
  // The check has to come before the unsigned cast: kind -1 would wrap and pick the list just
  // before the first camera event.
  if (kind < 0 || kind >= static_cast<int32_t>(kCameraEventListCount)) return false;
  return GetEngineEventList(kEventListFirstCameraEvent + static_cast<uint32_t>(kind)).count != 0;
}

void CameraCullingHooks::RunKindCallbacks(int32_t kind, Renderable* const* renderers, size_t count, Camera& camera,
                                          const Matrix44& worldToCamera) {
  if (kind < 0 || kind >= static_cast<int32_t>(kCameraEventListCount)) return;
  GetEngineEventList(kEventListFirstCameraEvent + static_cast<uint32_t>(kind))
      .InvokeAllWith<void, Renderable**, int32_t, Object*, const Matrix44*>(
          const_cast<Renderable**>(renderers), static_cast<int32_t>(count), &camera, &worldToCamera);
}

CameraCullingHooks& GetCameraCullingHooks() { return gHooks != nullptr ? *gHooks : gDefaultHooks; }

// Only the pointer is kept, so installed hooks must stay alive until they are replaced or null is
// set.
void SetCameraCullingHooks(CameraCullingHooks* hooks) { gHooks = hooks; }
