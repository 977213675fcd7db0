/*
 * Carries scripts' immediate drawing, matrix, lightmap and display calls to the current render
 * device, the active lighting data holder and the display manager. The target is looked up at the
 * time of the call; when it is absent, setters do nothing and getters answer a fallback. Vertices,
 * colours and texture coordinates belong between BeginScriptPrimitive and EndScriptPrimitive.
 * Saved matrices live on one shared stack, which ResetScriptDeviceState also uses for a moment,
 * and the pixel-matrix loaders all end in LoadScriptPixelRect.
 */
#include "scripting/bindings/immediate_graphics_bindings.h"

#include <vector>

#include "app/window/display_manager.h"
#include "graphics/device/device_types.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "objects/core/object_table.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"

namespace {

// The per-eye matrices a stereo device keeps beside its own, by their slot in its table: the
// projection (in the device's form), the view and the combined matrix.
constexpr int32_t kStackedStereoSlotCount = 3;
// The view's place among the three saved slots; the pop needs it to send the view through its
// setter.
constexpr int32_t kStereoViewSlot = 1;

// One pushed state. The eye matrices are filled only when stereo is true and must not be read
// otherwise. They are indexed by eye, then slot, the reverse of the device's table.
struct MatrixGroup {
  Matrix44 world;
  Matrix44 view;
  Matrix44 projection;
  bool stereo;
  Matrix44 eyes[kStereoEyeCount][kStackedStereoSlotCount];
};

// The block's stack; scripts push and pop on the main thread only.
std::vector<MatrixGroup>& MatrixStack() {
  // Built at the first use and shared by all later calls, so entries last until they are popped.
  static std::vector<MatrixGroup> stack;
  return stack;
}

}  // namespace

// Only the modes 1, 4, 5 and 7 have a topology; any other number, 0 or 6 for example, gives -1.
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
  // The mode is translated here, so the device receives a topology number, or -1 for a mode
  // without one.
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

// Without a device nothing is pushed. The pop does nothing in that case either, so a pair made
// while there is no device stays balanced.
void PushScriptMatrices() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // The stored matrices, not the getters' answers: the null device answers identities there.
  MatrixGroup group;
  group.world = device->worldMatrix;
  group.view = device->builtins.matrices[kBuiltinMatrixView];
  group.projection = device->projectionMatrix;
  group.stereo = device->stereoMode != 0;
  if (group.stereo) {
    for (int32_t eye = 0; eye < kStereoEyeCount; ++eye) {
      for (int32_t slot = 0; slot < kStackedStereoSlotCount; ++slot) {
        // The indices swap places here: slot first in the device, eye first in the group. The pop
        // swaps them back.
        group.eyes[eye][slot] = device->stereoMatrices[slot][eye];
      }
    }
  }
  MatrixStack().push_back(group);
}

// Popping an empty stack is a no-op. Without a device the top entry stays where it is, since the
// return comes before the stack is changed.
void PopScriptMatrices() {
  RenderDevice* device = GetCurrentRenderDevice();
  std::vector<MatrixGroup>& stack = MatrixStack();
  if (device == nullptr || stack.empty()) return;
  // Taken as a copy, because a reference would dangle once the entry is popped.
  const MatrixGroup group = stack.back();
  stack.pop_back();
  device->SetProjectionMatrix(group.projection);
  device->SetViewMatrix(group.view);
  device->SetWorldMatrix(group.world);
  // What counts is whether the device was in stereo at the push, for only then were the eye
  // matrices saved.
  if (!group.stereo) return;
  // The saved projection is in the device's form already: it goes back as it is (its setter would
  // convert it again); the view through its setter, which derives the combined matrix again.
  for (int32_t eye = 0; eye < kStereoEyeCount; ++eye) {
    for (int32_t slot = 0; slot < kStackedStereoSlotCount; ++slot) {
      device->stereoMatrices[slot][eye] = group.eyes[eye][slot];
    }
    // Comes after the loop has put all three slots back, so the combined matrix is derived from
    // the restored projection and not from the one being replaced.
    device->SetStereoMatrix(eye, kStereoView, group.eyes[eye][kStereoViewSlot]);
  }
}

void SetScriptViewMatrix(const Matrix44& matrix) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetViewMatrix(matrix);
}

void SetScriptWorldMatrix(const Matrix44& matrix) {
  if (RenderDevice* device = GetCurrentRenderDevice()) device->SetWorldMatrix(matrix);
}

void SetScriptProjectionMatrix(const Matrix44& matrix) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  device->SetProjectionMatrix(matrix);
  // The combined view and projection matrix is brought up to date at once, so that what is drawn
  // next uses the new projection.
  device->UpdateViewProjectionMatrix();
}

// Answers the product of world and view, or the identity without a device.
Matrix44 GetScriptModelViewMatrix() {
  Matrix44 result;
  result.SetIdentity();
  // The matrix is copied out of the device, so later changes there do not reach the value a script
  // holds.
  if (RenderDevice* device = GetCurrentRenderDevice()) result = *device->GetWorldViewMatrix();
  return result;
}

// Replaces both view and projection, so that coordinates are pixels of the rectangle. Scripts that
// want their old matrices back must push before and pop after.
void LoadScriptPixelRect(const FloatRect& rect) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  SetRectOrthoMatrices(rect, *device, true);
  if (device->stereoMode == 0) return;
  // A stereo device draws each eye with its own matrices: both get the same rectangle.
  Matrix44 projection;
  // The eyes do not pick up the device's own matrices, so the same projection is built again for
  // them, to go through the per-eye setter.
  BuildRectOrthoMatrix(rect, projection);
  Matrix44 identity;
  identity.SetIdentity();
  for (int32_t eye = 0; eye < kStereoEyeCount; ++eye) {
    device->SetStereoMatrix(eye, kStereoProjection, projection);
    device->SetStereoMatrix(eye, kStereoView, identity);
  }
}

// The display manager's size wins; the active target's size is used only where there is no display
// manager. A display of 1920 by 1080 gives the rectangle 0, 0, 1920, 1080.
void LoadScriptScreenPixelMatrix() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  const DisplayManager* display = GetDisplayManager();
  const int32_t width = display != nullptr ? display->GetWidth() : device->GetActiveTargetWidth();
  const int32_t height = display != nullptr ? display->GetHeight() : device->GetActiveTargetHeight();
  LoadScriptPixelRect(FloatRect{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
}

void LoadScriptCameraPixelMatrix() {
  const CameraRegistry* cameras = GetCameraRegistry();
  const Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
  // Without a current camera the matrices stay as they are; there is no fallback to the screen's
  // size.
  if (camera == nullptr || GetCurrentRenderDevice() == nullptr) return;
  LoadScriptPixelRect(camera->ComputePixelRect());
}

// Resets only the view; the world and projection matrices keep their values.
void LoadScriptIdentityView() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  Matrix44 identity;
  identity.SetIdentity();
  device->SetViewMatrix(identity);
  if (device->stereoMode == 0) return;
  // Each eye's combined matrix follows its view.
  for (int32_t eye = 0; eye < kStereoEyeCount; ++eye) device->SetStereoMatrix(eye, kStereoView, identity);
}

// Works on a copy and changes nothing on the device. Without a device the matrix comes back
// unconverted.
Matrix44 GetScriptDeviceProjectionMatrix(const Matrix44& matrix, bool renderIntoTexture) {
  Matrix44 result = matrix;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return result;
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const bool upright = caps->renderTargets.noRenderTargetFlip != 0;
  // The flip is asked for only when drawing into a texture on a device that needs it: with
  // noRenderTargetFlip 0 the last argument follows renderIntoTexture, otherwise it is false.
  device->CalculateDeviceProjectionMatrix(result, caps->glClipDepth != 0, renderIntoTexture && !upright);
  return result;
}

// Invalidating the state may not cost the script its matrices, so they are pushed before and
// popped after. The order matters, and the stack ends at the depth it had.
void ResetScriptDeviceState() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  PushScriptMatrices();
  device->InvalidateState();
  PopScriptMatrices();
}

// 1 stands in for the mode when no lighting data is active.
int32_t GetScriptLightmapMode() {
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  return holder != nullptr ? holder->GetLightmapMode() : 1;
}

void SetScriptLightmapMode(int32_t mode) {
  if (LightingDataHolder* holder = GetActiveLightingDataHolder()) holder->SetLightmapMode(mode);
}

// An id of 0 means that no data is set, so it is not looked up and gives null. The id is held in a
// local because the resolver takes its address.
Object* GetScriptLightingData() {
  const LightingDataHolder* holder = GetActiveLightingDataHolder();
  GlobalObjectId id = holder != nullptr ? holder->GetProbeDataId() : 0;
  return id != 0 ? ResolveObjectReference(&id) : nullptr;
}

void ResetScriptLightmapSettings() {
  LightingDataHolder* holder = GetActiveLightingDataHolder();
  if (holder == nullptr) return;
  holder->ResetToDefaults();
  // Runs after the defaults are in, so the setup is completed from them and not from the old
  // values.
  holder->CompleteSetup(0);
}

void SetScriptFullScreen(bool fullScreen) {
  DisplayManager* display = GetDisplayManager();
  if (display == nullptr) return;
  // A negative pendingFullScreen means that no change is waiting, so the display's present state
  // counts; otherwise 0 is windowed and a positive value full screen. In a windowed display with 1
  // waiting, asking for full screen again does nothing, while asking for windowed makes a new
  // request.
  const bool now = display->pendingFullScreen >= 0 ? display->pendingFullScreen != 0 : display->IsFullScreen();
  if (now != fullScreen) display->RequestFullScreen(fullScreen);
}

void RequestScriptResolution(int32_t width, int32_t height, bool fullScreen, int32_t refreshRate) {
  if (DisplayManager* display = GetDisplayManager()) display->RequestResolution(width, height, fullScreen, refreshRate);
}

// Reads the present state and ignores a waiting request, so the answer can lag behind
// SetScriptFullScreen.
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

// All three numbers are 0 without a display manager.
ResolutionRecord GetScriptCurrentResolution() {
  DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->GetCurrentResolution() : ResolutionRecord{0, 0, 0};
}

int32_t GetScriptPendingRefreshRate() {
  DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->GetPendingOrCurrentRefresh() : 0;
}

// The argument is a mask, not a bit number: 4 tests the third bit. A mask of several bits answers
// true as soon as one of them is set.
bool GetScriptDisplayOption(uint32_t bit) {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr && (display->flags & bit) != 0;
}

void SetScriptDisplayOption(uint32_t bit, bool value) {
  DisplayManager* display = GetDisplayManager();
  // Sets or clears just the bits of the mask; the other options in the word are kept.
  if (display != nullptr) display->flags = value ? display->flags | bit : display->flags & ~bit;
}

// Without a display manager the answer is the never-sleep value and not 0.
int32_t GetScriptSleepTimeout() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->GetSleepTimeout() : kSleepNever;
}

void SetScriptSleepTimeout(int32_t value) {
  if (DisplayManager* display = GetDisplayManager()) display->SetSleepTimeout(value);
}

// The word is stored and read back unchanged by this getter and its setter, and reads 0 without a
// display manager.
int32_t GetScriptDisplayWord() {
  const DisplayManager* display = GetDisplayManager();
  return display != nullptr ? display->scriptWord : 0;
}

void SetScriptDisplayWord(int32_t value) {
  if (DisplayManager* display = GetDisplayManager()) display->scriptWord = value;
}
