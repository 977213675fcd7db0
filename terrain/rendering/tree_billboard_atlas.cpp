/*
 * Draws the tree prototypes side by side into one texture, as seen from the viewer's current
 * angles, for use as billboards. The constructor divides the width among the prototypes by aspect
 * and makes the texture and a disabled camera. Update redraws when the viewer has turned far
 * enough or the surfaces are gone, calling RenderPrototype for one strip after another. Strips and
 * prototypes share one index, so the order of the database must not change during the atlas's
 * life. GetFadeFactors reads the angle stored by the last redraw, so it has meaning only after
 * Update has drawn once.
 */
#include "terrain/rendering/tree_billboard_atlas.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/delta_angle.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/rotation.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/camera_registry.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/tree_database.h"

namespace {

constexpr MemoryTag kAtlasTextureTag = 50;
constexpr uint32_t kAtlasObjectBits = 61;
constexpr const char* kAtlasTextureName = "TreeBillboardAtlas";
constexpr const char* kAtlasCameraName = "TreeAtlasCamera";  // 15 characters
// A negative bias makes sampling choose a more detailed mip level than it otherwise would.
constexpr float kAtlasMipBias = -0.5f;
constexpr float kAtlasGrey = 0.5f;
constexpr int32_t kAtlasClearSolid = 2;
constexpr int32_t kAtlasClearDepth = 4;
constexpr float kRadiansToDegrees = 57.29577951f;
// A camera looks down its local +z (its world-to-camera matrix turns z over), so the atlas camera
// stands back from the tree along its local -z. Placed on the other side it would face away, the
// tree behind its near plane: a device that clips depth to [0, 1] draws nothing into the atlas.
constexpr Float3 kAtlasViewDirection{0.0f, 0.0f, 1.0f};
// Multiplies the sum of radius and billboardHalfHeight: 3 and 5 put the camera 16 units from the
// point it looks at.
constexpr float kAtlasCameraDistanceFactor = 2.0f;
// Fade factors: tilts in degrees.
constexpr float kFadeWrapDegrees = 180.0f;
constexpr float kFadeLowerDegrees = 5.0f;
constexpr float kFadeStartDegrees = 5.0f;
constexpr float kFadeRangeDegrees = 45.0f;
constexpr float kFadeLowValue = 0.25f;
constexpr float kFadeMinimum = 0.001f;
constexpr float kSmoothA = 3.0f;
constexpr float kSmoothB = 2.0f;
// The tree shaders scale by the instance scale; the atlas shows every prototype at its own size,
// whatever instance was drawn last.
constexpr const char* kAtlasInstanceScaleName = "_TreeInstanceScale";
constexpr ShaderVector kAtlasInstanceScale{1.0f, 1.0f, 1.0f, 1.0f};
// The draw colour of every atlas draw (the colour of meshes without a colour channel).
constexpr float kAtlasDrawColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// min(aspect, 1); a flat or empty prototype's aspect (infinite, NaN, negative) stays defined.
float ShareAspect(float aspect) { return aspect >= 0.0f ? std::min(aspect, 1.0f) : 0.0f; }

// Ties go up: 300 gives 256, while 384 lies midway and gives 512. Comparing with value / 2 keeps
// the loop from overflowing, but upper needs value to stay below 2^30, which the caller's limit of
// 1.0e9 ensures.
int32_t NearestPowerOfTwo(int32_t value) {
  if (value <= 1) return 1;
  int32_t lower = 1;
  while (lower <= value / 2) lower *= 2;
  if (lower == value) return value;
  const int32_t upper = lower * 2;
  return upper - value <= value - lower ? upper : lower;
}

}  // namespace

// Gives each prototype a share of the width in proportion to its capped aspect plus one pixel of
// padding. If the height were 256, aspects 0.5 and 1 would total 129 + 257 = 386, rounded to a
// width of 512. Without memory it returns false with no rectangles and a width of 1. A count of
// zero also gives width 1, and nothing is divided by the zero total.
bool ComputeTreeAtlasLayout(const float* aspects, size_t count, int32_t maxWidth, int32_t& width,
                            DynamicArray<TreeAtlasRect>& rects) {
  rects.size = 0;
  width = 1;
  if (!rects.ReserveElements(count)) {
    ENGINE_ERROR("No memory for %zu tree atlas rectangles", count);
    return false;
  }
  float total = 0.0f;
  for (size_t i = 0; i < count; ++i) total += kTreeAtlasHeight * ShareAspect(aspects[i]) + 1.0f;
  // The float is limited before the cast, since converting a value too large for int32_t is
  // undefined. maxWidth is applied after the rounding, so the width is a power of two only if the
  // rounded value fits or maxWidth is one itself.
  width = std::min(NearestPowerOfTwo(static_cast<int32_t>(std::min(total + 0.5f, 1.0e9f))), maxWidth);
  const float texel = 1.0f / static_cast<float>(width);
  float u = 0.0f;
  for (size_t i = 0; i < count; ++i) {
    // Shares are fractions of the whole width and not pixel counts, so the strips still fit after
    // the width was rounded or cut to maxWidth.
    const float share = kTreeAtlasHeight * ShareAspect(aspects[i]) / total;
    // The rectangle starts one texel into its share and is two texels narrower, which leaves a
    // texel free on both sides so that neighbouring strips do not touch.
    rects.PushBack({u + texel, 0.0f, share - 2.0f * texel, 1.0f});
    u += share;
  }
  return true;
}

// Only describes the texture; Update calls Create when the surfaces are missing. The defaults go
// in first so that the settings after them are kept. The caller must destroy the result, and gets
// null on failure.
RenderTarget* CreateAtlasRenderTexture(int32_t width, int32_t height, int32_t depthMode) {
  Object* object = CreateObjectOfType(&RenderTarget::typeInfo, 0, kAtlasTextureTag, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_ERROR("The tree billboard atlas texture could not be had");
    return nullptr;
  }
  auto* target = static_cast<RenderTarget*>(object);
  target->ResetToDefaults();
  target->SetPerObjectBits(kAtlasObjectBits);
  target->SetName(kAtlasTextureName);
  target->SetWidth(width);
  target->SetHeight(height);
  target->SetFormat(0);
  target->SetDepthMode(depthMode);
  target->SetMipMaps(true);
  target->SetMipBias(kAtlasMipBias);
  target->SetColorSpaceConversion(false);
  target->CompleteSetup(0);
  return target;
}

// The starting angles mark that nothing has been drawn yet, which makes the first Update render.
// Failures are reported but do not stop construction: without a camera or texture Update returns
// false, and without rectangles it draws no prototype.
TreeBillboardAtlas::TreeBillboardAtlas(TreeDatabase* trees)
    : treeDatabase(trees), renderedAngleX(kPatchErrorNotComputed), renderedAngleY(kPatchErrorNotComputed) {
  rects.tag = 62;
  cameraToWorld.SetIdentity();
  const size_t count = trees != nullptr ? trees->prototypeRenderData.size : 0;
  DynamicArray<float> aspects;
  aspects.tag = kMemoryTagThreadTemp;
  if (ResizeArrayElements(aspects, count, kMemoryTagThreadTemp)) {
    for (size_t i = 0; i < count; ++i) aspects[i] = trees->prototypeRenderData[i].billboardAspect;
    ComputeTreeAtlasLayout(aspects.data, count, maxWidth, width, rects);
  } else {
    ENGINE_ERROR("No memory to lay out the tree billboard atlas");
  }
  aspects.FreeStorage();
  texture = CreateAtlasRenderTexture(width, height, 1);
  Entity* entity = CreateEntityWithFlags(CoreString(kAtlasCameraName), true, kAtlasObjectBits, "TransformComponent",
                                         "Camera", nullptr);
  camera = entity != nullptr ? static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo)) : nullptr;
  if (camera == nullptr) {
    ENGINE_ERROR("The tree billboard atlas camera could not be made");
    return;
  }
  camera->SetTargetTexture(texture);
  camera->SetClearFlags(kAtlasClearSolid);
  // Alpha 0 marks the texels that no tree covers.
  camera->SetBackgroundColor({kAtlasGrey, kAtlasGrey, kAtlasGrey, 0.0f});
  camera->SetOrthographic(true);
  // The mask selects no layer because the camera has no scene objects to find: RenderPrototype
  // issues the mesh draws directly.
  camera->SetCullingMask(0);
  // It renders only when the atlas asks it to.
  camera->SetEnabled(false);
}

// The camera goes first, through its owning entity, because it still has the texture as its
// target.
TreeBillboardAtlas::~TreeBillboardAtlas() {
  if (camera != nullptr) {
    Entity* entity = camera->GetOwner();
    if (entity != nullptr) DestroyObject(entity, false);
  }
  if (texture != nullptr) DestroyObjectNow(texture);
  rects.FreeStorage();
}

// Returns true only when the atlas was redrawn. Both the pitch and the yaw must be within the
// threshold to keep the old picture; roll is not compared. A viewer without a transform counts as
// unrotated.
bool TreeBillboardAtlas::Update(Camera& viewer) {
  const TransformComponent* transform = GetTransformOfEntity(viewer.GetOwner());
  const Float3 angles = QuaternionToEuler(transform != nullptr ? transform->GetWorldRotation() : kQuatIdentity,
                                          kRotationOrderZXY);
  const bool surfaces = texture != nullptr && texture->IsCreated();
  if (surfaces && renderedAngleX != kPatchErrorNotComputed &&
      std::fabs(DeltaAngle(renderedAngleX, angles.x)) < kTreeAtlasRerenderAngle &&
      std::fabs(DeltaAngle(renderedAngleY, angles.y)) < kTreeAtlasRerenderAngle) {
    return false;
  }
  if (camera == nullptr || texture == nullptr) return false;
  if (!surfaces && !texture->Create()) return false;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device != nullptr && !device->inFrame) device->BeginFrame();
  // Stored only after the checks that can fail, so a failed Create does not pass for a finished
  // drawing and the next call tries again.
  renderedAngleX = angles.x;
  renderedAngleY = angles.y;
  // The stored angles are in radians and the setter takes degrees. Roll is left at zero, so the
  // trees stay upright in the atlas when the viewer tilts sideways.
  if (TransformComponent* own = GetTransformOfEntity(camera->GetOwner())) {
    own->SetLocalEulerAngles({angles.x * kRadiansToDegrees, angles.y * kRadiansToDegrees, 0.0f}, kRotationOrderZXY);
  }
  // Taken after the turn but before RenderPrototype moves the camera, so its rotation holds for
  // the whole atlas while its position belongs to no strip of this redraw.
  cameraToWorld = camera->GetCameraToWorldMatrix();
  // RenderPrototype leaves a single strip as the viewport and other clear flags behind. Both are
  // reset here, or the clear would not cover the whole texture with the background.
  camera->SetNormalizedViewportRect({0.0f, 0.0f, 1.0f, 1.0f});
  camera->SetClearFlags(kAtlasClearSolid);
  CameraRegistry* registry = GetCameraRegistry();
  Camera* previous = registry != nullptr ? registry->GetCurrentCamera() : nullptr;
  if (registry != nullptr) registry->SetCurrentCamera(camera);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state != nullptr) camera->ApplyMatricesForViewport(*state, kRenderFlagApplyTarget);
  camera->Clear(false);
  SceneRenderSettings::ApplyActive();
  // The rectangles were laid out in the constructor, so a prototype added later has no strip, and
  // a removed one must not be read. A null database leaves no rectangles, which ends the loop
  // before the pointer is used.
  for (size_t i = 0; i < rects.size && i < treeDatabase->prototypeRenderData.size; ++i) RenderPrototype(i);
  // Puts the interrupted camera back, with its matrices and render target, so that drawing after
  // Update does not land in the atlas.
  if (registry != nullptr) registry->SetCurrentCamera(previous);
  if (previous != nullptr && state != nullptr) previous->ApplyMatricesForViewport(*state, kRenderFlagApplyTarget);
  return true;
}

// Needs the camera already turned by Update and only adds position, viewport and projection. A
// prototype without billboard materials or a valid mesh is skipped, and its strip keeps the
// background.
void TreeBillboardAtlas::RenderPrototype(size_t index) {
  const TreeTemplateRenderData& record = treeDatabase->prototypeRenderData[index];
  GlobalObjectId meshId = record.meshId;
  Object* meshObject = meshId != 0 ? ResolveObjectReference(&meshId) : nullptr;
  if (record.billboardMaterials.size == 0 || meshObject == nullptr || !IsA(meshObject, &Mesh::typeInfo)) return;
  Mesh& mesh = *static_cast<Mesh*>(meshObject);
  TransformComponent* transform = GetTransformOfEntity(camera->GetOwner());
  if (transform != nullptr) {
    const Quat rotation = transform->GetWorldRotation();
    const Float3 view = QuaternionRotateVector(rotation, kAtlasViewDirection);
    // The camera backs away from a point on the tree's vertical axis, and the mesh is drawn at the
    // origin. With billboardTop 10 and billboardHalfHeight 5 that point is at height 7.5. The
    // orthographic size below also takes half of billboardHalfHeight, so the two halvings belong
    // together.
    const float distance = (record.billboardRadius + record.billboardHalfHeight) * kAtlasCameraDistanceFactor;
    transform->SetWorldPosition({-view.x * distance, record.billboardTop - record.billboardHalfHeight * 0.5f - view.y * distance,
                                 -view.z * distance});
  }
  const TreeAtlasRect& rect = rects[index];
  camera->SetClearFlags(kAtlasClearDepth);
  camera->SetNormalizedViewportRect({rect.u, rect.v, rect.width, rect.height});
  // Uses the same cap as the layout, so the projection keeps the proportions of the strip. The
  // larger extent sets the size, which leaves room for wide trees whose aspect was capped: radius
  // 8 and billboardHalfHeight 5 give 4.
  camera->SetAspect(ShareAspect(record.billboardAspect));
  camera->SetOrthographicSize(std::max(record.billboardRadius, record.billboardHalfHeight) * 0.5f);
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  // Must follow the position, viewport, aspect and size changes, because it hands the resulting
  // matrices to the state the passes are applied with.
  camera->ApplyMatricesForViewport(*state, kRenderFlagApplyTarget);
  // Looked up again when the name registry starts anew: ids asked for before it runs are -1.
  static thread_local RegistryKeptValue<int32_t> instanceScaleIdKept;
  const int32_t instanceScaleId =
      instanceScaleIdKept.Get([] { return ShaderPropertyName::IdFromString(kAtlasInstanceScaleName); });
  SetGlobalShaderVector(instanceScaleId, kAtlasInstanceScale);
  RenderDevice* device = GetCurrentRenderDevice();
  Matrix44 identity;
  identity.SetIdentity();
  // The material's index is also passed to the mesh draw, so a missing material is skipped without
  // shifting the ones after it.
  for (size_t j = 0; j < record.billboardMaterials.size; ++j) {
    GlobalObjectId id = record.billboardMaterials[j];
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    if (object == nullptr) continue;
    auto* material = static_cast<Material*>(object);
    for (int32_t pass = 0; pass < material->GetPassCount(); ++pass) {
      const uint32_t* applied = material->ApplyPass(pass, state);
      if (applied == nullptr) continue;
      if (device != nullptr) {
        device->ImmediateColor(kAtlasDrawColor[0], kAtlasDrawColor[1], kAtlasDrawColor[2], kAtlasDrawColor[3]);
      }
      DrawMeshWithMatrix(*applied, mesh, identity, static_cast<int32_t>(j), 0);
    }
  }
}

// Derives both factors from the pitch of the last redraw. 350 degrees wraps to -10, giving a tilt
// of 1 - cos(10°), about 0.015. For the blend, t is (10 - 5) / 45 = 0.111, s is about 0.034, and
// the result is about 0.276.
void TreeBillboardAtlas::GetFadeFactors(float& outTilt, float& outBlend) const {
  float a = renderedAngleX * kRadiansToDegrees;
  if (a > kFadeWrapDegrees) a -= 360.0f;
  outTilt = 1.0f - std::cos(a / kRadiansToDegrees);
  const float magnitude = std::fabs(a);
  float blend = 0.0f;
  // Below 5 degrees the blend stays at the minimum of 0.001. At 5 degrees it jumps to 0.25, then
  // rises along a smooth curve to 1 at 50 degrees and stays there.
  if (magnitude >= kFadeLowerDegrees) {
    const float t = std::clamp((magnitude - kFadeStartDegrees) / kFadeRangeDegrees, 0.0f, 1.0f);
    const float s = kSmoothA * t * t - kSmoothB * t * t * t;
    blend = (1.0f - s) * kFadeLowValue + s;
  }
  outBlend = blend > kFadeMinimum ? blend : kFadeMinimum;
}
