/*
 * Answers the render side's questions about managed camera hooks from the common managed types
 * table, through one static service object that is installed and uninstalled here.
 */
#include "scripting/camera_script_hooks.h"

#include "render/lighting/cameras/camera_render_services.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/manager/script_manager_base.h"

namespace {

class ScriptCameraRenderServices final : public CameraRenderServices {
 public:
  bool HasScriptManager() override { return GetScriptManager() != nullptr; }
  ManagedMethodRef GetManagedHookMethod(int32_t hook) override {
    const CommonManagedTypes* types = FindCommonManagedTypes();
    // The table is only looked at, never built from here; without one, each hook is empty.
    if (types == nullptr) return ManagedMethodRef{};
    switch (hook) {
      case kCameraManagedHookPreCull:
        return types->cameraPreCullMethod;
      case kCameraManagedHookPreRender:
        return types->cameraCulledMethod;
      case kCameraManagedHookPostRender:
        return types->cameraRenderedMethod;
      default:
        return ManagedMethodRef{};
    }
  }
};

ScriptCameraRenderServices gServices;

}  // namespace

void InstallCameraScriptHooks() { SetCameraRenderServices(&gServices); }

void UninstallCameraScriptHooks() {
  // Resets the services only while this object is the installed one, so a replacement set by other
  // code stays.
  if (&GetCameraRenderServices() == &gServices) SetCameraRenderServices(nullptr);
}
