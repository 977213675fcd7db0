#include "render/lighting/cameras/culling/camera_culling_hooks.h"

namespace {
CameraCullingHooks gDefaultHooks;
CameraCullingHooks* gHooks = nullptr;
}  // namespace

CameraCullingHooks& GetCameraCullingHooks() { return gHooks != nullptr ? *gHooks : gDefaultHooks; }

void SetCameraCullingHooks(CameraCullingHooks* hooks) { gHooks = hooks; }
