// The rendering side of the headset device: its eye textures, the per-eye camera set-up and matrices,
// the mirror into the window and the frame protocol with the runtime.
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/external_surface_provider.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_surface.h"
#include "graphics/device/surface_target_map.h"
#include "graphics/device/view/device_view.h"
#include "input/vr/vr_descriptor_registry.h"
#include "input/vr/vr_device.h"
#include "input/vr/vr_eye_texture_set.h"
#include "input/vr/vr_node_tracker.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/target_clears.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/texture_copy.h"

namespace {

// The device kinds whose runtime-made eye resources the runtime releases itself: Direct3D 11 and 12.
constexpr int32_t kRendererKindD3D11 = 2;
constexpr int32_t kRendererKindD3D12 = 18;
// The codes handed to IssueVrEvent and compared in OnRenderEvent. Their numbers are part of the
// contract with the runtime, whose renderEvent callback receives them unchanged.
constexpr int32_t kVrRenderEventLateUpdate = 0;
constexpr int32_t kVrRenderEventEndEyes = 1;
constexpr int32_t kVrRenderEventFinishFrame = 2;
constexpr int32_t kVrRenderEventSubmitFrame = 3;

// The device the services name. Code that may run on a render thread prefers
// GetCurrentRenderDevice and falls back to this one.
RenderDevice* Device() { return GetVrDeviceServices().renderDevice(); }

// The device whose eye textures the back-end's shared surfaces are offered to.
std::atomic<VrDevice*> gEyeSurfaceOwner{nullptr};
bool OfferSurface(RenderSurface* surface) {
  // One load serves both the test and the call, so a change of owner between the two cannot turn
  // the pointer null.
  VrDevice* owner = gEyeSurfaceOwner.load();
  return owner != nullptr && owner->OfferEyeSurface(surface);
}
void ReleaseSurface(RenderSurface* surface) {
  if (VrDevice* owner = gEyeSurfaceOwner.load()) owner->ReleaseEyeSurface(surface);
}
const ExternalSurfaceProvider kEyeSurfaceProvider = {OfferSurface, ReleaseSurface};

// The owner is stored before the provider goes in, and the provider is taken out before the owner
// is cleared, so a call through the provider finds an owner. Null undoes only this file's own
// provider.
void ProvideEyeSurfaces(VrDevice* owner) {
  const ExternalSurfaceProvider* current = GetExternalSurfaceProvider();
  if (owner != nullptr) {
    // Another provider of shared storage keeps its place.
    if (current != nullptr && current != &kEyeSurfaceProvider) return;
    gEyeSurfaceOwner.store(owner);
    SetExternalSurfaceProvider(&kEyeSurfaceProvider);
  } else if (current == &kEyeSurfaceProvider) {
    SetExternalSurfaceProvider(nullptr);
    gEyeSurfaceOwner.store(nullptr);
  }
}

// The camera's own world-to-camera matrix from its transform, whatever eye was set on it last.
Matrix44 CameraViewOfTransform(Camera& camera) {
  // Without a transform the camera's stored matrix has to do, even though it may be that of an
  // eye.
  TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
  if (transform == nullptr) return camera.GetWorldToCameraMatrix();
  Matrix44 view = transform->GetWorldToLocalMatrixNoScale();
  // Cameras look down -z.
  view.m[2] = -view.m[2];
  // Elements 2, 6, 10 and 14 are the matrix's z row, so negating all four mirrors depth: a point 5
  // units ahead of the transform ends at z = -5.
  view.m[6] = -view.m[6];
  view.m[10] = -view.m[10];
  view.m[14] = -view.m[14];
  return view;
}

}  // namespace

// CreateEyeTextures turns this value into a layout: 0 gives two textures, 1 one double-wide
// texture and 2 a texture array. Stereo path 2 without instancing support falls back to 0.
int32_t VrDevice::StereoLayoutValue() const {
  const VrDeviceServices& services = GetVrDeviceServices();
  const int32_t path = services.stereoPath();
  if (path == 1) return services.singlePassStereoValue();
  if (path == 2) return services.instancedStereo() ? 2 : 0;
  return 0;
}

// A runtime that wants no eye textures counts as success, since LateUpdate deactivates the device
// on false. An existing set is kept and only its targets are created, so a changed layout, sample
// count or colour space takes effect only after DestroyEyeTextures.
bool VrDevice::CreateEyeTextures() {
  if (table_.eyeTextures.texturesPerEye <= 0) return true;
  const VrDeviceServices& services = GetVrDeviceServices();
  const int32_t v = StereoLayoutValue();
  const bool linear = services.linearColourSpace();
  VrEyeTextureSetup setup;
  setup.engineLayout = v == 0 ? kVrLayoutTwoTextures : (v == 1 ? kVrLayoutDoubleWide : (v == 2 ? kVrLayoutArray : (linear ? 1 : 0)));
  setup.msaa = services.eyeTextureSamples();
  setup.linearColour = linear;
  if (eyeTextures_ == nullptr) {
    // The allocator is told not to report a failure itself, so the null case is reported here and
    // leaves eyeTextures_ null.
    eyeTextures_ = static_cast<VrEyeTextureSet*>(AllocateTagged(sizeof(VrEyeTextureSet), alignof(VrEyeTextureSet),
                                                                kMemoryTagVrDevice, kAllocateNoFailureReport,
                                                                __FILE__, __LINE__));
    if (eyeTextures_ == nullptr) {
      ReportMessage("No memory for the VR eye textures.", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
      return false;
    }
    new (eyeTextures_) VrEyeTextureSet(table_.eyeTextures, setup);
    // The provider has to be in place before Create, so that surfaces made for the new targets can
    // be offered to the runtime.
    ProvideEyeSurfaces(this);
    // If either size is missing, both are replaced, with half the screen's width for each eye: a
    // 1920 x 1080 window gives 960 x 1080.
    if (eyeTextures_->eyeWidth == 0 || eyeTextures_->eyeHeight == 0) {
      int32_t width = 0;
      int32_t height = 0;
      services.screenSize(&width, &height);
      eyeTextures_->eyeWidth = width / 2;
      eyeTextures_->eyeHeight = height;
    }
  }
  const bool made = eyeTextures_->Create(renderScale_);
  // The fence follows the creation work and is waited for even after a failure, so none of that
  // work is outstanding when the caller goes on.
  if (RenderDevice* device = Device()) device->WaitForFence(device->InsertFence());
  if (made) {
    LogFormatted("VR eye textures: %d per eye, %d x %d, layout %d%s\n", eyeTextures_->entryCount,
                 eyeTextures_->GetTextureWidth(), eyeTextures_->GetTextureHeight(), eyeTextures_->engineLayout,
                 eyeTextures_->usesIntermediate ? ", copied into the runtime's ring" : "");
  }
  return made;
}

// The targets go first and the fence lets their release run through, while the set and the
// provider still stand: ReleaseEyeTextureResource needs eyeTextures_ to find a record. Only then
// are leftover records released, the provider withdrawn and the set freed.
void VrDevice::DestroyEyeTextures() {
  if (eyeTextures_ == nullptr) return;
  if (eyeTextures_->DestroyTargets()) {
    if (RenderDevice* device = Device()) device->WaitForFence(device->InsertFence());
  }
  // Records whose surfaces were not given back yet: the runtime lets go of them all the same, so
  // that it keeps no place that goes with the ring.
  for (int32_t ring = 0; eyeTextures_->entries != nullptr && ring < eyeTextures_->entryCount; ++ring) {
    for (int32_t eye = 0; eye < 2; ++eye) {
      VrEyeTextureEntry& entry = eyeTextures_->entries[ring];
      if (entry.recorded[eye] == 0) continue;
      // The release may clear the record's native resource, so it gets a copy; the entry itself is
      // found again by id and its recorded mark is cleared there.
      VrEyeTextureRecord record = entry.records[eye];
      ReleaseEyeTextureResource(Device(), &record);
    }
  }
  if (gEyeSurfaceOwner.load() == this) ProvideEyeSurfaces(nullptr);
  eyeTextures_->~VrEyeTextureSet();
  FreeTagged(eyeTextures_, kMemoryTagVrDevice);
  eyeTextures_ = nullptr;
}

namespace {
// The screen's size stands in for eye textures the device does not have.
int32_t ScreenDimension(bool wantWidth) {
  // The zeros stand if the service writes nothing, and a caller then sees an empty size.
  int32_t width = 0;
  int32_t height = 0;
  GetVrDeviceServices().screenSize(&width, &height);
  return wantWidth ? width : height;
}
}  // namespace

int32_t VrDevice::GetEyeTextureWidth() {
  return eyeTextures_ != nullptr ? eyeTextures_->GetTextureWidth() : ScreenDimension(true);
}

int32_t VrDevice::GetEyeTextureHeight() {
  return eyeTextures_ != nullptr ? eyeTextures_->GetTextureHeight() : ScreenDimension(false);
}

// Only single-pass stereo with layout value 1, where both eyes share one double-wide target, has a
// part per eye. At full viewport scale eye 1 gets x 0.5 and width 0.5. In the other modes the
// result is false and out is left untouched.
bool VrDevice::GetEyeViewport(int32_t eye, FloatRect* out) {
  const VrDeviceServices& services = GetVrDeviceServices();
  if (services.stereoPath() != 1 || services.singlePassStereoValue() != 1) return false;
  *out = FloatRect{static_cast<float>(eye) * 0.5f * viewportScale_, 0.0f, 0.5f * viewportScale_, viewportScale_};
  return true;
}

void VrDevice::BeginStereoCamera(Camera&, bool combined) { BeginStereoCamera(combined ? 1 : 0); }

// Points the camera at one eye. The device learns the eye first, then the camera gets the eye's
// target, or the device its own stereo target, and last the viewport is set. currentEye_ stays set
// until EndEyes, and DrawHiddenAreaMesh depends on it.
void VrDevice::BeginEye(Camera& camera, int32_t eye, int32_t flags) {
  currentEye_ = eye;
  RenderDevice* device = Device();
  if (device != nullptr) device->SetStereoEye(eye);
  const VrEyeTextureEntry* entry = eyeTextures_ != nullptr ? eyeTextures_->renderEntry : nullptr;
  const int32_t layout = entry != nullptr ? entry->layout : 0;
  if (entry != nullptr && layout != 0) {
    // With two textures each eye has its own target; in the other layouts both eyes share the
    // first one, and the viewport or the array slice tells them apart.
    RenderTarget* target = layout == kVrLayoutTwoTextures ? entry->targets[eye == 1 ? 1 : 0] : entry->targets[0];
    // The eye renders into its target as into a target texture of the camera, its image effects
    // included; EndEyes gives the camera its own target back.
    if (!eyeTargetSaved_) {
      // Saved only once per pair of eyes. When the second eye begins, the setting already names
      // the first eye's target, and saving again would lose the camera's own.
      savedTargetTexture_ = camera.settings.targetTexture;
      eyeTargetSaved_ = true;
    }
    camera.settings.targetTexture = target->GetObjectId();
    camera.activeRenderTarget = target;
    camera.BindTargetSurfaces();
  } else if (descriptor_->flagC != 0 && device != nullptr) {
    device->SetStereoTargetEye(eye);
  }
  FloatRect rect = camera.GetNormalizedViewportRect();
  const float s = viewportScale_;
  if (layout == kVrLayoutDoubleWide) {
    // With flags 1 the camera's rectangle spans the whole double-wide target, whichever eye is
    // given. Otherwise it is squeezed into the eye's half: at scale 1 the rectangle 0, 0, 1, 1
    // becomes 0.5, 0, 0.5, 1 for eye 1.
    const float c = flags == 1 ? 1.0f : 0.5f;
    const float d = flags == 1 ? 0.0f : static_cast<float>(eye) * 0.5f;
    rect = FloatRect{d + s * c * rect.x, rect.y * s, s * c * rect.width, rect.height * s};
  } else if (table_.useFixedEyeViewport != 0) {
    // The runtime's rectangle replaces the camera's altogether. The viewport scale shrinks its
    // size but leaves its corner where the runtime put it.
    rect = FloatRect{table_.fixedEyeViewport[0], table_.fixedEyeViewport[1], table_.fixedEyeViewport[2] * s,
                     table_.fixedEyeViewport[3] * s};
  } else {
    rect = FloatRect{rect.x * s, rect.y * s, rect.width * s, rect.height * s};
  }
  camera.SetNormalizedViewportRect(rect);
}

void VrDevice::DrawHiddenAreaMesh() {
  if (!active_ || currentEye_ < 0) return;
  // The runtime is told of the eye before the mesh is looked for, so it gets this call even if it
  // offers no mesh or no device is found.
  if (table_.beginEye != nullptr) table_.beginEye(currentEye_);
  RenderDevice* device = GetCurrentRenderDevice() != nullptr ? GetCurrentRenderDevice() : Device();
  if (table_.getHiddenAreaMesh == nullptr || device == nullptr) return;
  const int32_t stereoMode = device->stereoMode;
  if (stereoMode == 0) {
    DrawEyeMask(*device, currentEye_);
    return;
  }
  // One target holds both eyes: each eye's mask into its own part of it.
  device->stereoMode = 0;
  // Stereo mode is off while the masks are drawn, so each draw reaches one eye instead of being
  // spread over both. The mode and the viewport are put back after the loop, so nothing may return
  // from inside it.
  RenderTarget* target = GetActiveRenderTarget(*device, 0);
  RectInt previous{};
  device->GetViewport(&previous);
  for (int32_t eye = 0; eye < 2; ++eye) {
    FloatRect rect{};
    if (target != nullptr && GetEyeViewport(eye, &rect)) {
      // The fractions become pixels of the shared target: at scale 1 a 2000 x 1000 target gives
      // eye 1 the rectangle 1000, 0, 1000, 1000. Where GetEyeViewport says no, the viewport stays
      // as it was.
      const auto w = static_cast<float>(target->width);
      const auto h = static_cast<float>(target->height);
      device->SetViewport(RectInt{static_cast<int32_t>(rect.x * w), static_cast<int32_t>(rect.y * h),
                                  static_cast<int32_t>(rect.width * w), static_cast<int32_t>(rect.height * h)});
    }
    // In this mode the eyes are slices of one array target, so the eye number selects the slice to
    // draw into.
    if (stereoMode == 2 && target != nullptr) RenderTarget::SetActive(target, 0, -1, eye, 0);
    DrawEyeMask(*device, eye);
  }
  device->SetViewport(previous);
  device->stereoMode = stereoMode;
}

// The caller must have checked that getHiddenAreaMesh is set. The mesh has two floats per vertex
// and three indices per triangle. Because the mask leaves the nearest depth behind, later geometry
// fails the depth test there and its pixels are not shaded.
void VrDevice::DrawEyeMask(RenderDevice& device, int32_t eye) {
  const float* vertices = nullptr;
  const uint32_t* indices = nullptr;
  int32_t count = 0;
  if (!table_.getHiddenAreaMesh(eye, &vertices, &indices, &count) || vertices == nullptr || indices == nullptr ||
      count < 3) {
    return;
  }
  // The clear quads' colour-and-depth pass writes black and the nearest depth wherever it draws.
  ShaderData* data = GetShaderDataOf(GetImmediateDrawShader());
  const SubShader* subShader = data != nullptr ? data->GetActiveSubShader() : nullptr;
  // The pass is picked by using the clear flags as an index, which holds only while the shader has
  // exactly the expected number of passes; with another count no mask is drawn.
  if (subShader == nullptr || subShader->passes.size != kClearQuadPassCount) return;
  const int32_t passIndex = static_cast<int32_t>(kClearColor | kClearDepth);
  DeviceMatrixScope matrices;
  // The unit projection replaces the device's matrices, so they are saved here and must be
  // restored after the draw, or the scene that follows would use the wrong ones.
  matrices.Save(device);
  SetUnitOrthoMatrices(kClearQuadNear, kClearQuadFar, device);
  const uint32_t* passState = subShader->passes[passIndex]->Apply(0, nullptr, GetGlobalShaderRenderState(), nullptr,
                                                                  passIndex, nullptr, nullptr);
  device.ImmediateBegin(kTopologyTriangles, reinterpret_cast<const int32_t*>(passState));
  device.ImmediateColor(0.0f, 0.0f, 0.0f, 1.0f);
  // An incomplete last triangle is dropped: 10 indices draw 9.
  const int32_t used = count - count % 3;
  for (int32_t i = 0; i < used; ++i) {
    const uint32_t at = indices[i];
    device.ImmediateVertex(vertices[at * 2], vertices[at * 2 + 1], kScreenQuadDepth);
  }
  device.ImmediateEnd();
  matrices.Restore();
}

void VrDevice::EndEyes(Camera& camera, int32_t value) {
  // With -1 there is no current eye, and DrawHiddenAreaMesh returns at once until the next
  // BeginEye.
  currentEye_ = -1;
  // The camera gets its own target texture back before the device is tested, so it is restored
  // even when no device is there.
  if (eyeTargetSaved_) {
    camera.settings.targetTexture = savedTargetTexture_;
    eyeTargetSaved_ = false;
  }
  RenderDevice* device = Device();
  if (device == nullptr) return;
  device->SetStereoEye(0);
  device->IssueVrEvent(kVrRenderEventEndEyes, value);
}

// A camera that rendered a single eye has its picture copied from the first target to the second,
// so both eyes show the same image. EndEyes follows even if the copy material is missing. The
// mirror comes last, when the eyes' content is complete.
void VrDevice::FinishStereoCamera(Camera& camera) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  const VrEyeTextureEntry* entry = eyeTextures_ != nullptr ? eyeTextures_->renderEntry : nullptr;
  if (camera.settings.stereoSingleEye && entry != nullptr && entry->targets[1] != nullptr && state != nullptr) {
    if (Material* copy = GetBuiltinBlitMaterialA()) {
      BlitWithMaterialObject(*state, entry->targets[0], entry->targets[1], *copy, -1, 0, -1, kBlitDefaultScale,
                             kBlitDefaultOffset);
    }
    EndEyes(camera, 1);
  }
  if (showDeviceView_ && table_.mirrorBlitMode != 0) DrawMirror();
}

// Modes as used here: 2 shows the second eye, 3 both eyes side by side, and others the first
// target. A mirror source set on the device takes the place of the eye textures and is drawn as a
// single picture.
void VrDevice::DrawMirror() {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  Material* copy = GetBuiltinBlitMaterialA();
  if (state == nullptr || copy == nullptr) return;
  const VrEyeTextureEntry* entry = eyeTextures_ != nullptr ? eyeTextures_->renderEntry : nullptr;
  const int32_t mode = mirrorSource_ != nullptr ? 1 : table_.mirrorBlitMode;
  RenderTarget* left = mirrorSource_ != nullptr ? mirrorSource_ : (entry != nullptr ? entry->targets[0] : nullptr);
  if (left == nullptr) return;
  // When there is no mirror source, left came from entry, so the test above has already ruled out
  // a null entry.
  const bool doubleWide = mirrorSource_ == nullptr && entry->layout == kVrLayoutDoubleWide;
  const bool twoTextures = mirrorSource_ == nullptr && entry->layout == kVrLayoutTwoTextures;
  const FloatRect given = table_.useFixedMirrorRect != 0
                              ? FloatRect{table_.fixedMirrorRect[0], table_.fixedMirrorRect[1],
                                          table_.fixedMirrorRect[2], table_.fixedMirrorRect[3]}
                              : FloatRect{0.0f, 0.0f, 1.0f, 1.0f};
  int32_t width = 0;
  int32_t height = 0;
  GetVrDeviceServices().screenSize(&width, &height);
  // The fitting below divides by the window's height and needs the set's eye size, so without an
  // eye texture set nothing is drawn, not even a mirror source.
  if (width <= 0 || height <= 0 || eyeTextures_ == nullptr) return;
  // Both eyes side by side from separate textures: two draws, each into its half of the window.
  const bool halves = twoTextures && mode == 3 && entry->targets[1] != nullptr;
  const int32_t drawWidth = halves ? width / 2 : width;
  // Fit the source to the destination's aspect by cropping it, centred.
  FloatRect source = given;
  // Both eyes in one draw make the source twice as wide; in separate halves each draw has one eye
  // against half the window.
  const float eyesAcross = mode == 3 && !halves ? 2.0f : 1.0f;
  const float destinationAspect = static_cast<float>(drawWidth) / static_cast<float>(height);
  // r is the source's aspect over the destination's. A square eye in a 1920 x 1080 window gives
  // 0.5625, so only 0.5625 of its height is shown, starting at 0.21875. Two square eyes across
  // give 1.125, so the width shrinks to about 0.889, starting at about 0.056.
  const float r = (source.width * eyesAcross * static_cast<float>(eyeTextures_->eyeWidth) /
                   (source.height * static_cast<float>(eyeTextures_->eyeHeight))) / destinationAspect;
  if (r > 1.0f) {
    // The corner moves by half of what is cut, so it has to be worked out before the width
    // changes.
    source.x += (source.width - source.width / r) * 0.5f;
    source.width /= r;
  } else {
    source.y += (source.height - source.height * r) * 0.5f;
    source.height *= r;
  }
  const float s = viewportScale_;
  Float2 scale{source.width * s, source.height * s};
  Float2 offset{source.x * s, source.y * s};
  if (table_.eyeTextures.flipMirror != 0) {
    // Starting at the far edge and stepping backwards covers the same span upside down: offset
    // 0.21875 with scale 0.5625 becomes offset 0.78125 with scale -0.5625.
    offset.y += scale.y;
    scale.y = -scale.y;
  }
  RenderTarget* drawn = left;
  if (doubleWide && mode != 3) {
    // One eye of a double-wide texture spans half of its width, so both values are halved, and the
    // second eye starts at 0.5.
    scale.x *= 0.5f;
    offset.x = offset.x * 0.5f + (mode == 2 ? 0.5f : 0.0f);
  } else if (twoTextures && mode == 2) {
    drawn = entry->targets[1];
  }
  // The blit draws into what is bound: the window's back buffer, whatever the eyes left bound.
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  if (!halves) {
    BlitWithMaterialObject(*state, drawn, nullptr, *copy, -1, 0, -1, scale, offset);
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice() != nullptr ? GetCurrentRenderDevice() : Device();
  if (device == nullptr) return;
  RectInt previous{};
  device->GetViewport(&previous);
  for (int32_t eye = 0; eye < 2; ++eye) {
    // The second half takes what the division left over, so no column stays uncovered: a window
    // 1921 wide is split into 960 and 961.
    device->SetViewport(RectInt{eye * drawWidth, 0, eye == 0 ? drawWidth : width - drawWidth, height});
    BlitWithMaterialObject(*state, entry->targets[eye], nullptr, *copy, -1, 0, -1, scale, offset);
  }
  device->SetViewport(previous);
}

// Needed only when the engine renders into its own intermediate textures; otherwise the eyes went
// straight into the runtime's. The pair of layouts decides how the eyes are carried over.
void VrDevice::CopyIntoRing() {
  if (eyeTextures_ == nullptr || !eyeTextures_->usesIntermediate || eyeTextures_->copyTarget == nullptr) return;
  const VrEyeTextureEntry& from = eyeTextures_->intermediate;
  const VrEyeTextureEntry& to = *eyeTextures_->copyTarget;
  const int32_t l = from.layout;
  const int32_t r = to.layout;
  if (from.targets[0] == nullptr || to.targets[0] == nullptr) return;
  const int32_t w = eyeTextures_->GetTextureWidth();
  const int32_t h = eyeTextures_->GetTextureHeight();
  // Either both sides are double-wide or neither is, so no eye has to be cut out of a wider
  // picture and whole textures or array slices can be copied.
  if ((l == kVrLayoutDoubleWide) == (r == kVrLayoutDoubleWide)) {
    if (l == kVrLayoutTwoTextures && r == kVrLayoutTwoTextures) {
      for (int32_t eye = 0; eye < 2; ++eye) CopyTexture(from.targets[eye], to.targets[eye]);
    } else if (l == kVrLayoutArray && r == kVrLayoutArray) {
      // An array holds the eyes as slices 0 and 1, so each slice is copied on its own; in the
      // mixed cases below, the slice number matches the index of the separate texture.
      for (int32_t slice = 0; slice < 2; ++slice) CopyTextureElement(from.targets[0], slice, 0, to.targets[0], slice, 0);
    } else if (l == kVrLayoutArray && r == kVrLayoutTwoTextures) {
      for (int32_t eye = 0; eye < 2; ++eye) CopyTextureElement(from.targets[0], eye, 0, to.targets[eye], 0, 0);
    } else if (l == kVrLayoutTwoTextures && r == kVrLayoutArray) {
      for (int32_t eye = 0; eye < 2; ++eye) CopyTextureElement(from.targets[eye], 0, 0, to.targets[0], eye, 0);
    } else {
      CopyTexture(from.targets[0], to.targets[0]);
    }
    return;
  }
  const int32_t half = from.targets[0]->width / 2;
  // Each eye's half of the double-wide source goes into the slice of the same number: in a source
  // 2000 wide, eye 1 is read from x = 1000.
  if (l == kVrLayoutDoubleWide && r == kVrLayoutArray) {
    for (int32_t eye = 0; eye < 2; ++eye) {
      CopyTextureRegion(from.targets[0], 0, 0, eye * half, 0, w, h, to.targets[0], eye, 0, 0, 0);
    }
    return;
  }
  ShaderRenderState* state = GetGlobalShaderRenderState();
  Material* copy = GetBuiltinBlitMaterialA();
  if (state == nullptr || copy == nullptr) return;
  if (l == kVrLayoutDoubleWide && r == kVrLayoutTwoTextures) {
    for (int32_t eye = 0; eye < 2; ++eye) {
      const Float2 scale{0.5f, 1.0f};
      const Float2 offset{static_cast<float>(eye) * 0.5f * viewportScale_, 0.0f};
      BlitWithMaterialObject(*state, from.targets[0], to.targets[eye], *copy, -1, 0, -1, scale, offset);
    }
    return;
  }
  // Separate eyes into one double-wide target: each eye into its half.
  for (int32_t eye = 0; eye < 2; ++eye) {
    RenderTarget* source = from.targets[l == kVrLayoutTwoTextures ? eye : 0];
    if (source == nullptr) continue;
    CopyTextureRegion(source, l == kVrLayoutArray ? eye : 0, 0, 0, 0, w, h, to.targets[0], 0, 0, eye * half, 0);
  }
}

// With a node tracker the tracked pose decides, and eye is a node kind: 0 to 5 are taken as given,
// anything else, such as -1, means the centre eye. Without a tracker the eyes are derived from the
// camera's transform and its separation.
Matrix44 VrDevice::GetEyeViewMatrix(Camera& camera, int32_t eye) {
  if (nodeTracker_ != nullptr) {
    TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
    const int32_t kind = eye >= 0 && eye <= 5 ? eye : kVrNodeKindCentreEye;
    return nodeTracker_->GetNodeViewMatrix(GetVrNodeName(kind), transform != nullptr ? transform->GetObjectId() : 0);
  }
  Matrix44 view = CameraViewOfTransform(camera);
  if (eye == 0 || eye == 1) {
    // The factor is -1 for eye 0 and +1 for eye 1. A separation of 0.064 gives eye 0 a shift of
    // -0.032; subtracting it moves the world 0.032 to the right, as seen from an eye that far to
    // the left.
    float shift = camera.settings.stereoSeparation * static_cast<float>(eye * 2 - 1) * 0.5f;
    if (table_.flipEyeOffset != 0) shift = -shift;
    view.m[12] -= shift;
  }
  return view;
}

Matrix44 VrDevice::GetEyeProjectionMatrix(Camera& camera, int32_t eye) {
  Matrix44 out;
  // The runtime's projection wins if it reports success. On failure the camera's own perspective
  // overwrites whatever the callback left in the matrix.
  if (table_.projection != nullptr && table_.projection(eye, camera.GetNearClip(), camera.GetFarClip(), out.m)) return out;
  out.SetPerspective(camera.GetFieldOfView(), camera.GetAspect(), camera.GetNearClip(), camera.GetFarClip());
  return out;
}

void VrDevice::GetCullingMatrices(Camera& camera, Matrix44* view, Matrix44* projection, float* outSeparation) {
  *view = GetEyeViewMatrix(camera, kVrNodeKindCentreEye);
  // The tracker's measured separation goes before the camera's setting. The output pointer may be
  // null, and GetCombinedCullingMatrices makes use of that.
  const float separation = nodeTracker_ != nullptr ? nodeTracker_->GetEyeSeparation() : camera.settings.stereoSeparation;
  if (outSeparation != nullptr) *outSeparation = separation;
  const float halfAngle = camera.GetFieldOfView() * 0.5f * 3.14159265358979f / 180.0f;
  const float back = separation * 0.5f / std::tan(halfAngle);
  Float3 o{back, back, back};
  TransformComponent* transform = GetTransformOfEntity(camera.GetOwner());
  if (transform != nullptr && transform->GetParent() != nullptr) {
    const Float3 scale = transform->GetApproximateWorldScale();
    o = Float3{o.x * scale.x, o.y * scale.y, o.z * scale.z};
  }
  view->m[12] -= o.x * view->m[2];
  view->m[13] -= o.y * view->m[6];
  view->m[14] -= o.z * view->m[10];
  const float length = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
  Matrix44 eyeProjection;
  if (table_.projection == nullptr ||
      !table_.projection(kVrNodeKindCentreEye, camera.GetNearClip() + length, camera.GetFarClip() + length, eyeProjection.m)) {
    eyeProjection.SetPerspective(camera.GetFieldOfView(), camera.GetAspect(), camera.GetNearClip() + length,
                                 camera.GetFarClip() + length);
  }
  *projection = eyeProjection;
}

void VrDevice::GetCombinedCullingMatrices(Camera& camera, Matrix44* view, Matrix44* projection) {
  GetCullingMatrices(camera, view, projection, nullptr);
}

// Opens the frame for the headset: pending waits and rebuilds are settled first, then the textures
// for this frame are selected, and last the cameras are updated. An inactive device still has its
// cameras updated.
void VrDevice::LateUpdate() {
  RenderDevice* device = Device();
  // After the mirror changed, the window is cleared once, so nothing of the old picture stays
  // around the new one. This runs even for an inactive device.
  if (mirrorChanged_ && device != nullptr) {
    static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
    device->Clear(kClearColor | kClearDepth | kClearStencil, kBlack, 1.0f, 0);
    mirrorChanged_ = false;
  }
  if (!active_ || device == nullptr) {
    UpdateHeadsetCameras();
    return;
  }
  device->IssueVrEvent(kVrRenderEventLateUpdate, frameIndex_);
  // The fence was inserted by the previous SubmitFrame, so waiting for it here lets the processor
  // run at most about one frame ahead of that work.
  if (table_.submissionSyncMode == 2 && fencePending_) {
    device->WaitForFence(pendingFence_);
    fencePending_ = false;
  }
  SendEvent(kVrEventLateUpdate, frameIndex_);
  // While the device is suspended in the background the request stays set and is met later. The
  // old set has to go first, because CreateEyeTextures would keep using it.
  if (rebuildEyeTextures_ && !backgroundSuspended_) {
    DestroyEyeTextures();
    rebuildEyeTextures_ = false;
    if (!CreateEyeTextures()) {
      // The rebuild flag is already cleared, so a failed creation is not repeated every frame; the
      // device is switched off instead and this frame gets no closing event.
      Deactivate();
      return;
    }
  }
  // The selection follows the rebuild, so it works on the set that the cameras and eyes will use
  // in this frame.
  if (eyeTextures_ != nullptr) eyeTextures_->SelectFrame(frameIndex_);
  UpdateHeadsetCameras();
  SendEvent(kVrEventLateUpdateDone, 0);
}

void VrDevice::FinishFrame() {
  RenderDevice* device = Device();
  if (!active_ || device == nullptr) return;
  // The copy is queued before the event that closes the frame, so the runtime's textures are
  // filled when its render event arrives.
  CopyIntoRing();
  device->IssueVrEvent(kVrRenderEventFinishFrame, frameIndex_);
  // Mode 1 waits at once for everything queued so far; mode 2 leaves a fence in SubmitFrame for
  // the next LateUpdate instead.
  if (table_.submissionSyncMode == 1) device->WaitForFence(device->InsertFence());
  SendEvent(kVrEventFinishFrame, frameIndex_);
}

void VrDevice::SubmitFrame() {
  RenderDevice* device = Device();
  if (!active_ || device == nullptr) return;
  device->IssueVrEvent(kVrRenderEventSubmitFrame, frameIndex_);
  SendEvent(kVrEventSubmitFrame, frameIndex_);
  if (table_.submissionSyncMode == 2) {
    pendingFence_ = device->InsertFence();
    fencePending_ = true;
  }
  // Raised last, so the events from LateUpdate to SubmitFrame carry the same frame number.
  frameIndex_ += 1;
}

// Ties a surface to its eye and ring place by texture id and offers that place to the runtime.
// False means the surface is no eye texture, or the runtime has no callback or declined.
bool VrDevice::CreateEyeTextureResource(RenderDevice*, const VrEyeTextureRecord& record, bool* outFlag,
                                        void** outResource) {
  if (eyeTextures_ == nullptr) return false;
  int32_t eye = 0;
  int32_t ring = 0;
  VrEyeTextureEntry* entry = eyeTextures_->FindByTextureId(record.id, &eye, &ring);
  if (entry == nullptr) return false;
  // The record is kept before the runtime is asked and stays marked even if the answer is no, so
  // ReleaseEyeTextureResource will find it either way.
  entry->records[eye] = record;
  entry->recorded[eye] = 1;
  if (outFlag != nullptr) *outFlag = table_.eyeTextures.texturesPerEye == 0;
  if (table_.createTextureResource == nullptr) return false;
  // Without a place from the caller, the runtime's resource is written into the stored record,
  // where it may replace the native handle put there.
  void** place = outResource != nullptr ? outResource : &entry->records[eye].nativeResource;
  return table_.createTextureResource(eye, ring, eyeTextures_->entries[0].layout, table_.nativeDevice, record.width,
                                      record.height, record.format, (record.flags & 2u) != 0 ? 1 : 0, 0, place);
}

// Finds the place by texture id among the recorded eyes of the ring. The result is false on each
// path; a caller can see a release only in the record it passed.
bool VrDevice::ReleaseEyeTextureResource(RenderDevice* device, VrEyeTextureRecord* record) {
  if (eyeTextures_ == nullptr || record == nullptr) return false;
  for (int32_t ring = 0; ring < eyeTextures_->entryCount; ++ring) {
    VrEyeTextureEntry& entry = eyeTextures_->entries[ring];
    for (int32_t eye = 0; eye < 2; ++eye) {
      if (entry.recorded[eye] == 0 || entry.records[eye].id != record->id) continue;
      // Cleared before the runtime is called, so a second release of the same id no longer matches
      // and the runtime is not asked twice.
      entry.recorded[eye] = 0;
      const bool released = table_.releaseTextureResource != nullptr && table_.releaseTextureResource(eye, ring);
      const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
      // On these device kinds the runtime has already let go of the resource, so the caller's
      // pointer is cleared to keep it from being released again.
      if (released && (kind == kRendererKindD3D11 || kind == kRendererKindD3D12)) record->nativeResource = nullptr;
      return false;
    }
  }
  return false;
}

// Reached through the surface provider for surfaces in general, so anything but a colour surface
// whose texture id belongs to the eye texture set is turned down.
bool VrDevice::OfferEyeSurface(RenderSurface* surface) {
  if (surface == nullptr || surface->color == 0 || eyeTextures_ == nullptr) return false;
  int32_t eye = 0;
  int32_t ring = 0;
  VrEyeTextureEntry* entry = eyeTextures_->FindByTextureId(surface->textureId, &eye, &ring);
  // The main thread may still be filling later entries (their target slots are atomic).
  const RenderTarget* target =
      entry != nullptr ? std::atomic_ref<RenderTarget*>(entry->targets[eye]).load(std::memory_order_acquire) : nullptr;
  // The id may be known before its target is stored; the format below is read from the target, so
  // the surface is not taken without one.
  if (target == nullptr) return false;
  RenderDevice* device = GetCurrentRenderDevice() != nullptr ? GetCurrentRenderDevice() : Device();
  // The back-end's handle is known before its storage: the runtime keeps the place it stands in.
  const VrEyeTextureRecord record{static_cast<uint32_t>(surface->textureId), surface->width, surface->height, target->format,
                                  surface->flags,
                                  device != nullptr ? device->GetNativeTexture(surface->textureId) : nullptr};
  return CreateEyeTextureResource(device, record, nullptr, nullptr);
}

void VrDevice::ReleaseEyeSurface(RenderSurface* surface) {
  if (surface == nullptr || surface->color == 0) return;
  RenderDevice* device = GetCurrentRenderDevice() != nullptr ? GetCurrentRenderDevice() : Device();
  // The release looks a record up by its id alone, so the format and the native resource can stay
  // empty.
  VrEyeTextureRecord record{static_cast<uint32_t>(surface->textureId), surface->width, surface->height, 0, surface->flags, nullptr};
  ReleaseEyeTextureResource(device, &record);
}

// Runs on the render side for each issued code. The finish or flush comes before the callback, so
// the runtime finds the eyes' work already handed to the graphics processor. Without a device the
// runtime still gets its event.
void VrDevice::OnRenderEvent(int32_t code, int32_t value) {
  // The thread's own device: behind a render worker, the back-end the worker drives.
  RenderDevice* device = GetCurrentRenderDevice() != nullptr ? GetCurrentRenderDevice() : Device();
  if (device != nullptr) {
    // Opens a bracket that EndDirectAccess closes after the callback, so the runtime may use the
    // native device in between; a return added here would leave it open.
    device->BeginDirectAccess();
    // Every back-end finishes and flushes its own way (Direct3D 11 through an event query).
    if (code == kVrRenderEventFinishFrame && table_.gpuWaitMode == 1) device->FinishGpuWork();
    if (code == kVrRenderEventSubmitFrame && (table_.gpuWaitMode == 1 || table_.gpuWaitMode == 2)) device->Flush();
  }
  if (table_.renderEvent != nullptr) table_.renderEvent(code, value);
  if (device != nullptr) device->EndDirectAccess();
}
