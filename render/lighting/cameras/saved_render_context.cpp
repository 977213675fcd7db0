/*
 * Lets a nested render borrow the device: Capture copies the state into a plain struct and Restore
 * writes it back. Both ask for the current or main device afresh and do nothing without one, so
 * the same device has to be in place for both. The camera and the target are kept as bare pointers
 * and must outlive the pair. DeviceFrameScope works independently of that pair: its End closes a
 * frame only if its own Begin opened it, so a scope inside an open frame leaves that frame alone.
 */
#include "render/lighting/cameras/saved_render_context.h"

#include <cstring>

#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_services.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/targets/render_target.h"

// A face looking along +X has +Z to its right... as the cube-map convention of the graphics
// interfaces lays the faces out: the view looks along -back.
const CubeFace kCubeFaceTable[6] = {
    {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},  // +X
    {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},    // -X
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},    // +Y
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},    // -Y
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},   // +Z
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},   // -Z
};

// Right, up and back become rows 0 to 2, so multiplying a world direction gives its coordinates in
// the face's view: for face 0, (1, 0, 0) becomes (0, 0, -1), straight ahead. The translation stays
// zero. The index is not checked and must be 0 to 5.
Matrix44 CubeFaceViewMatrix(int32_t face) {
  const CubeFace& f = kCubeFaceTable[face];
  Matrix44 m;
  m.SetIdentity();
  const Float3 rows[3] = {f.right, f.up, f.back};
  for (int32_t row = 0; row < 3; ++row) {
    m.Get(row, 0) = rows[row].x;
    m.Get(row, 1) = rows[row].y;
    m.Get(row, 2) = rows[row].z;
  }
  return m;
}

namespace {

struct DepthBindingIds {
  int32_t depth = ShaderPropertyName::IdFromString("_DepthTexture");
  int32_t depthNormals = ShaderPropertyName::IdFromString("_DepthNormalsTexture");
};
// The names are looked up on the first call rather than during static initialisation, and the ids
// are then kept.
const DepthBindingIds& Ids() {
  static const DepthBindingIds ids;
  return ids;
}

ShaderTextureValue EmptyBinding() {
  ShaderTextureValue value{};
  value.binding.samplerId = 1;
  value.derived[0] = value.derived[1] = value.derived[2] = -1;
  return value;
}

// Copies the entry as raw bytes. Without an entry, out is left untouched, which is why Capture
// keeps the result as a flag beside the value.
bool ReadBinding(const ShaderValueSheet& sheet, int32_t name, ShaderTextureValue& out) {
  const int32_t index = sheet.Find(kSheetTexture, name);
  if (index < 0) return false;
  std::memcpy(&out, sheet.ValueAt(index), sizeof out);
  return true;
}

void WriteBinding(ShaderValueSheet& sheet, int32_t name, bool had, const ShaderTextureValue& value) {
  // A binding the render added where none was goes back to empty.
  if (had) {
    sheet.SetTextureValueRaw(name, value);
  } else if (sheet.Find(kSheetTexture, name) >= 0) {
    ShaderTextureValue empty = EmptyBinding();
    sheet.SetTextureValueRaw(name, empty);
  }
}

}  // namespace

void SavedRenderContext::Construct() {
  words[0] = words[1] = 0;
  viewport = {};
  camera = nullptr;
  activeTarget = nullptr;
  deviceStateFlag = 0;
  world = view = projection = Matrix44{};
  depthTexture = depthNormalsTexture = EmptyBinding();
  hasDepthTexture = hasDepthNormalsTexture = 0;
}

void SavedRenderContext::Capture(ShaderRenderState& renderState) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  device->GetViewport(&viewport);
  activeTarget = GetActiveRenderTarget(*device, 0);
  camera = GetCameraServices().GetCurrentCamera();
  deviceStateFlag = device->GetUserStateFlag() ? 1 : 0;
  world = *device->GetWorldMatrix();
  view = *device->GetViewMatrix();
  projection = *device->GetProjectionMatrix();
  hasDepthTexture = ReadBinding(renderState.globalValues, Ids().depth, depthTexture) ? 1 : 0;
  hasDepthNormalsTexture = ReadBinding(renderState.globalValues, Ids().depthNormals, depthNormalsTexture) ? 1 : 0;
}

// The order matters: the camera's matrix setup runs first and the target is bound next, so the
// saved viewport and matrices written after them are the ones that stay. The frustum planes are
// updated once the matrices are back.
void SavedRenderContext::Restore(ShaderRenderState& renderState) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  GetCameraServices().SetCurrentCamera(camera);
  if (camera != nullptr) {
    const CameraViewSummary record = camera->GetViewRecord();
    camera->SetupRenderMatrices(renderState, record, 0);
  }
  RenderTarget::SetActive(activeTarget, 0, -1, 0, 0);
  device->SetUserStateFlag(deviceStateFlag != 0);
  device->SetViewport(viewport);
  device->SetProjectionMatrix(projection);
  device->SetViewMatrix(view);
  device->SetWorldMatrix(world);
  UpdateDeviceFrustumPlanes(*device);
  WriteBinding(renderState.globalValues, Ids().depth, hasDepthTexture != 0, depthTexture);
  WriteBinding(renderState.globalValues, Ids().depthNormals, hasDepthNormalsTexture != 0, depthNormalsTexture);
}

void DeviceFrameScope::Begin() {
  canRender = 1;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) {
    canRender = 0;
    return;
  }
  if (!device->inFrame) {
    device->BeginFrame();
    // A device that is not ready still leaves beganFrame at 1, so End has to be called even when
    // canRender is 0.
    canRender = device->IsDeviceReady() ? 1 : 0;
    beganFrame = 1;
  }
}

void DeviceFrameScope::End() {
  if (beganFrame == 0) return;
  if (RenderDevice* device = GetCurrentOrMainRenderDevice()) device->EndFrame();
  beganFrame = 0;
}
