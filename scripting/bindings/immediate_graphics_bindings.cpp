#include "scripting/bindings/immediate_graphics_bindings.h"

#include <vector>

#include "app/window/display_manager.h"
#include "graphics/device/device_types.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"

namespace {

struct MatrixGroup {
  Matrix44 world;
  Matrix44 view;
  Matrix44 projection;
};

// The block's stack; scripts push and pop on the main thread only.
std::vector<MatrixGroup>& MatrixStack() {
  static std::vector<MatrixGroup> stack;
  return stack;
}

}  // namespace

int32_t ImmediatePrimitiveOfMode(int32_t mode) {
  switch (mode) {
    case 4:
      return kTopologyTriangles;
    case 5:
      return kTopologyTriangleStrip;
    case 7:
      return kTopologyQuads;
    case 1:
      return kTopologyLines;
    default:
      return -1;
  }
}

void BeginScriptPrimitive(int32_t mode) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->ImmediateBegin(ImmediatePrimitiveOfMode(mode), nullptr);
}

void EndScriptPrimitive() {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->ImmediateEnd();
}

void AddScriptVertex(float x, float y, float z) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->ImmediateVertex(x, y, z);
}

void SetScriptVertexColor(const FloatColor& color) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->ImmediateColor(color.r, color.g, color.b, color.a);
}

void SetScriptTexCoord(int32_t unit, float x, float y, float z) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->ImmediateTexCoordUnit(unit, x, y, z);
}

void PushScriptMatrices() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // The stored matrices, not the getters' answers: the null device answers identities there.
  MatrixStack().push_back(
      {device->worldMatrix, device->builtins.matrices[kBuiltinMatrixView], device->projectionMatrix});
}

void PopScriptMatrices() {
  RenderDevice* device = GetCurrentRenderDevice();
  std::vector<MatrixGroup>& stack = MatrixStack();
  if (device == nullptr || stack.empty()) return;
  const MatrixGroup group = stack.back();
  stack.pop_back();
  device->SetProjectionMatrix(group.projection);
  device->SetViewMatrix(group.view);
  device->SetWorldMatrix(group.world);
}

void SetScriptViewMatrix(const Matrix44& matrix) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetViewMatrix(matrix);
}

void SetScriptWorldMatrix(const Matrix44& matrix) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetWorldMatrix(matrix);
}

void SetScriptProjectionMatrix(const Matrix44& matrix) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetProjectionMatrix(matrix);
}

Matrix44 GetScriptModelViewMatrix() {
  Matrix44 result;
  result.SetIdentity();
  if (RenderDevice* device = GetCurrentRenderDevice()) result = *device->GetWorldViewMatrix();
  return result;
}

int32_t GetScriptLightmapMode() {
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  return holder != nullptr ? holder->GetLightmapMode() : 1;
}

void SetScriptLightmapMode(int32_t mode) {
  if (LightingDataHolder* holder = GetActiveLightingDataHolder()) holder->SetLightmapMode(mode);
}

void SetScriptFullScreen(bool fullScreen) {
  DisplayManager* display = GetDisplayManager();
  if (display == nullptr) return;
  const bool now = display->pendingFullScreen >= 0 ? display->pendingFullScreen != 0 : display->IsFullScreen();
  if (now != fullScreen) display->RequestFullScreen(fullScreen);
}

void RequestScriptResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
  if (DisplayManager* display = GetDisplayManager()) display->RequestResolution(width, height, fullScreen, refreshRate);
}

bool IsScriptFullScreen() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr && display->IsFullScreen();
}

int32_t GetScriptScreenWidth() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->GetWidth() : 0;
}

int32_t GetScriptScreenHeight() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->GetHeight() : 0;
}
