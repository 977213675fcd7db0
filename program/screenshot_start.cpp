#include "program/screenshot_start.h"

#include <cstring>

#include "app/frame/frame_hooks.h"
#include "app/loop/main_loop.h"
#include "app/window/display_manager.h"
#include "foundation/math/matrix44.h"
#include "graphics/device/render_device.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device_registry.h"
#include "objects/capture/capture_device.h"
#include "objects/capture/screenshot_capture.h"
#include "objects/core/object.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"

namespace {

// The main render device's back buffer, and its draw-state flag that the frame turns off and on
// around the user-interface pass.
class MainDeviceCapture final : public CaptureRenderDevice {
 public:
  bool ReadBackPixels(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels) override {
    RenderDevice* device = GetMainRenderDevice();
    if (device == nullptr || width <= 0 || height <= 0) return false;
    // A device without a picture (the null device) reads nothing: the shot is black, not stale memory.
    std::memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return device->ReadPixelsRGBA32(x, y, width, height, reinterpret_cast<uint32_t*>(pixels));
  }
  bool GetStateFlag() const override {
    RenderDevice* device = GetMainRenderDevice();
    return device != nullptr && device->userStateFlag;
  }
  void SetStateFlag(bool value) override {
    if (RenderDevice* device = GetMainRenderDevice()) device->userStateFlag = value;
  }
};

Camera* AsCamera(Object* object) {
  return object != nullptr && IsA(object, &Camera::typeInfo) ? static_cast<Camera*>(object) : nullptr;
}

// The display manager's screen and the camera registry's display cameras. Textures keep their
// sampling: an enlarged shot is drawn with the frame's own mip bias.
class GameScreenshotEnvironment final : public ScreenshotEnvironment {
 public:
  bool GetDisplaySize(float& width, float& height) override {
    DisplayManager* display = GetDisplayManager();
    if (display == nullptr) return ScreenshotEnvironment::GetDisplaySize(width, height);
    width = static_cast<float>(display->GetWidth());
    height = static_cast<float>(display->GetHeight());
    return width > 0 && height > 0;
  }
  void CollectCameraIds(DynamicArray<GlobalObjectId>& ids) override {
    if (CameraRegistry* registry = GetCameraRegistry()) {
      for (GlobalObjectId id : registry->onScreenCameras) ids.PushBack(id);
    }
  }
  ViewportRect GetCameraViewport(Object* object) override {
    Camera* camera = AsCamera(object);
    if (camera == nullptr) return ScreenshotEnvironment::GetCameraViewport(object);
    const FloatRect& rect = camera->GetNormalizedViewportRect();
    return {rect.x, rect.y, rect.width, rect.height};
  }
  void SetCameraViewport(Object* object, const ViewportRect& viewport) override {
    if (Camera* camera = AsCamera(object)) {
      camera->SetNormalizedViewportRect(FloatRect{viewport.x, viewport.y, viewport.width, viewport.height});
    }
  }
  // Back to the camera's own projection.
  void MarkCameraMatricesDirty(Object* object) override {
    if (Camera* camera = AsCamera(object)) camera->ResetProjectionMatrix();
  }
  void ComputeCameraPixelRect(Object* object, float& width, float& height) override {
    Camera* camera = AsCamera(object);
    if (camera == nullptr) return ScreenshotEnvironment::ComputeCameraPixelRect(object, width, height);
    const FloatRect rect = camera->ComputePixelRect();
    width = rect.width;
    height = rect.height;
  }
  void GetCameraProjection(Object* object, float matrix[16]) override {
    Camera* camera = AsCamera(object);
    if (camera == nullptr) return ScreenshotEnvironment::GetCameraProjection(object, matrix);
    std::memcpy(matrix, camera->GetProjectionMatrix().m, sizeof(float) * 16);
  }
  void SetCameraCustomProjection(Object* object, const float matrix[16]) override {
    Camera* camera = AsCamera(object);
    if (camera == nullptr) return;
    Matrix44 projection;
    std::memcpy(projection.m, matrix, sizeof(float) * 16);
    camera->SetProjectionMatrix(projection);
  }
  bool IsCameraOrthographic(Object* object) override {
    Camera* camera = AsCamera(object);
    return camera != nullptr && camera->IsOrthographic();
  }
  // One tile of an enlarged shot: the display's cameras in a device frame of their own.
  void RenderCamerasOfDisplay(int32_t display) override {
    RenderDevice* device = GetMainRenderDevice();
    CameraRegistry* registry = GetCameraRegistry();
    if (device == nullptr || registry == nullptr) return;
    const bool began = !device->inFrame;
    if (began) device->BeginFrame();
    registry->RenderCamerasOfDisplay(display, nullptr);
    if (began) device->EndFrame();
  }
  // The user interface draws over the cameras as in the frame's render slot.
  void RunUserInterfacePostRender() override {
    CallExtensionHook4(0);
    CallExtensionHook5(0);
  }
};

MainDeviceCapture gCaptureDevice;
GameScreenshotEnvironment gEnvironment;

// The screen can be read once the frame has rendered through a device onto a display of some size;
// a batch run draws no screen, and its request waits (said once).
void TakeScreenshotHook() {
  if (!HasPendingScreenshot()) return;
  float width = 0, height = 0;
  if (GetMainRenderDevice() == nullptr || !gEnvironment.GetDisplaySize(width, height)) {
    static bool told = false;
    if (!told) LogFormatted("screenshot for %s waits: no screen is drawn\n", GetPendingScreenshotPath());
    told = true;
    return;
  }
  // The log names the frame, so that a run can read the same frame back beside the file.
  LogFormatted("frame %llu: screenshot taken for %s\n", static_cast<unsigned long long>(GetRunFrameCount() + 1),
               GetPendingScreenshotPath());
  TakePendingScreenshot();
}

}  // namespace

void InstallScreenshotCapture() {
  SetCurrentCaptureDevice(&gCaptureDevice);
  SetScreenshotEnvironment(&gEnvironment);
  SetFrameHook(kScreenshotFrameSlot, &TakeScreenshotHook);
}

void StopScreenshotCapture() {
  if (GetFrameHook(kScreenshotFrameSlot) == &TakeScreenshotHook) SetFrameHook(kScreenshotFrameSlot, nullptr);
  WaitForScreenshotWriter();
  SetScreenshotEnvironment(nullptr);
  SetCurrentCaptureDevice(nullptr);
}
