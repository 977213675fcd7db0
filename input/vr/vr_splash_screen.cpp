/*
 * Shows a start-up image in front of the headset's viewer with a camera and a quad entity of its
 * own, then loads the first scene. The constructor makes both entities, the first Update draws the
 * image through Show, and later updates run Follow until the minimum time is over. The end takes
 * two updates: one destroys the quad, the next destroys the camera and loads the scene. Clock,
 * image, drawing and scene load go through the table behind gServices. Entities and material are
 * kept as pointer and object id, because something else may destroy them first.
 */
#include "input/vr/vr_splash_screen.h"

#include <cmath>
#include <new>

#include "app/application_settings.h"
#include "app/startup/engine_startup.h"
#include "foundation/math/quaternion.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/math/rotation.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "input/vr/vr_descriptor_registry.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/queries/entity_queries.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/splash/splash_logos.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"

namespace {

// Measured on the clock of the now service, from the first Update and not from construction.
constexpr float kDefaultMinDuration = 2.0f;
constexpr float kDefaultGrey = 0.2f;
// The lazy follow: speed grows with the angle below the threshold, at a fixed rate above it.
constexpr float kFollowGain = 0.05f;
constexpr float kFollowThresholdDegrees = 20.0f;
constexpr float kFollowFixedChange = 2.0f;
constexpr float kFollowMinSpeed = -1.0f;
constexpr float kFollowMaxSpeed = 4.0f;
constexpr float kFollowMaxFactor = 1.0f;
const Float3 kForward = {0.0f, 0.0f, 1.0f};

// Id 0 means that no image is set. An object of another type counts as no image too, so Show goes
// on to the built-in one.
Texture* ConfiguredImage() {
  const ApplicationSettings* settings = GetApplicationSettings();
  GlobalObjectId id = settings != nullptr ? settings->splash.vrSplashImage : 0;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<Texture*>(object) : nullptr;
}
// Answering false sends Show down the branch that centres the quad in front of the viewer.
bool NobodyPlaces(Texture*, Float3, Float2) { return false; }
bool ShowVrSplashFlag() {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings != nullptr && settings->splash.showVrSplash;
}
Texture* BuiltinDefaultImage() {
  return static_cast<Texture*>(FindBuiltinResource(&Texture2D::typeInfo, kVrDefaultSplashTextureName));
}

// A single slot: a second offer before the take replaces the first.
VrSplashFactoryFunction gOfferedFactory = nullptr;

// The entries are positional and must keep the field order of VrSplashServices.
const VrSplashServices kDefaultServices = {GetElapsedRealTime, ConfiguredImage, LoadFirstScene, NobodyPlaces,
                                             BuildVrSplashQuad, ShowVrSplashFlag};
// Never null, which is why the splash calls through it without a check.
const VrSplashServices* gServices = &kDefaultServices;

}  // namespace

// The table is kept by pointer, not copied, so it must outlive its use here. Null brings the
// defaults back.
void SetVrSplashServices(const VrSplashServices* services) { gServices = services != nullptr ? services : &kDefaultServices; }
const VrSplashServices& GetVrSplashServices() { return *gServices; }

void OfferVrSplashFactory(VrSplashFactoryFunction factory) { gOfferedFactory = factory; }
// Taking empties the slot, so one offer is used at most once and a second take answers null.
VrSplashFactoryFunction TakeOfferedVrSplashFactory() {
  const VrSplashFactoryFunction factory = gOfferedFactory;
  gOfferedFactory = nullptr;
  return factory;
}

// The object is built in place in a tagged block, so its owner has to run the destructor and free
// the block under the same tag instead of using delete.
VrSplashScreen* CreateDefaultVrSplash() {
  void* block = AllocateAligned(sizeof(VrSplashScreen), kMemoryTagVrDevice, alignof(VrSplashScreen), __FILE__, __LINE__);
  if (block == nullptr) return nullptr;
  return new (block) VrSplashScreen(GetDefaultVrSplashParameters());
}

VrSplashParameters GetDefaultVrSplashParameters() {
  return VrSplashParameters{1, kDefaultMinDuration, FloatColor{kDefaultGrey, kDefaultGrey, kDefaultGrey, 1.0f}, 1, 1.0f,
                            Float3{0.0f, 0.0f, 0.0f}};
}

// Draws the image as a new child entity of quadEntity, so destroying that entity's hierarchy
// removes the drawing as well. The material is a separate object which the caller receives and has
// to destroy.
Material* BuildVrSplashQuad(Entity* quadEntity, Texture* texture, Float3 localPosition, Float2 size) {
  TransformComponent* parent = quadEntity != nullptr ? GetTransformOfEntity(quadEntity) : nullptr;
  auto* mesh = static_cast<Mesh*>(FindBuiltinResource(&Mesh::typeInfo, kBuiltinQuadMeshName));
  Shader* shader = FindBuiltinShaderByName(kUnlitTextureShaderName);
  // A missing parent or texture is answered quietly; only missing built-in resources and failed
  // creation are reported.
  if (parent == nullptr || texture == nullptr) return nullptr;
  if (mesh == nullptr || shader == nullptr) {
    ReportMessage("The built-in quad mesh or unlit texture shader is missing; the VR splash shows no image.", 0,
                  __FILE__, __LINE__, kReportWarning, 0, 0, 0);
    return nullptr;
  }
  // Reports and yields the null material, so both failure exits below read the same.
  auto refuse = [] {
    ReportMessage("No memory for the VR splash quad; the splash shows no image.", 0, __FILE__, __LINE__, kReportError,
                  0, 0, 0);
    return static_cast<Material*>(nullptr);
  };
  Material* material = Material::CreateForShader(shader, kBuiltinMaterialObjectBits);
  if (material == nullptr) return refuse();
  material->SetTexture(ShaderPropertyName::IdFromString("_MainTex"), texture);
  Entity* quad = CreateEntityWithComponents(CoreString("VR splash quad"), "TransformComponent", "MeshHolder",
                                            "MeshRenderComponent", nullptr);
  auto* holder = quad != nullptr ? static_cast<MeshHolder*>(FindComponentOfType(quad, &MeshHolder::typeInfo)) : nullptr;
  auto* renderer = quad != nullptr ? static_cast<MeshRenderComponent*>(FindComponentOfType(quad, &MeshRenderComponent::typeInfo))
                                   : nullptr;
  TransformComponent* transform = quad != nullptr ? GetTransformOfEntity(quad) : nullptr;
  // Undoes a partial creation: the entity may exist without one of its components, and the
  // material made above has no other owner yet.
  if (holder == nullptr || renderer == nullptr || transform == nullptr) {
    if (quad != nullptr) DestroyEntityHierarchy(quad);
    DestroyObjectNow(material);
    return refuse();
  }
  holder->SetMeshObject(mesh);
  renderer->SetSingleMaterial();
  renderer->SetMaterialAt(material->GetObjectId(), 0);
  // The parent comes first, so that the local position and scale set next are relative to
  // quadEntity.
  transform->SetParent(parent, 0);
  transform->SetLocalPosition(localPosition);
  transform->SetLocalScale(Float3{size.x, size.y, 1.0f});
  return material;
}

// Fits the longer side to scale and keeps the image's proportions. At scale 1, 1920 x 1080 gives a
// = 0.5625 and a quad of 1 x 0.5625; 1080 x 1920 gives a = 1.78 and 0.5625 x 1. An empty image
// gives a square, which also avoids the division by zero.
Float2 VrSplashQuadSize(int32_t width, int32_t height, float scale) {
  if (width <= 0 || height <= 0) return Float2{scale, scale};
  const float a = static_cast<float>(height) / static_cast<float>(width);
  return a <= 1.0f ? Float2{scale, a * scale} : Float2{scale / a, scale};
}

VrSplashScreen::VrSplashScreen(const VrSplashParameters& parameters)
    : loadAsync_(parameters.loadAsync), minDuration_(parameters.minDuration), distance_(parameters.distance),
      followHead_(parameters.followHead == 1 ? 1 : 0) {
  cameraEntity_ = CreateEntityWithComponents(CoreString("VR splash camera"), "TransformComponent", "Camera", nullptr);
  // Without a camera no quad entity is made either, and the first Update answers false.
  if (cameraEntity_ == nullptr) return;
  cameraEntityId_ = cameraEntity_->GetObjectId();
  TransformComponent* cameraTransform = GetTransformOfEntity(cameraEntity_);
  if (cameraTransform != nullptr) cameraTransform->SetLocalPosition(parameters.cameraPosition);
  if (auto* camera = static_cast<Camera*>(FindComponentOfType(cameraEntity_, &Camera::typeInfo))) {
    camera->SetClearFlags(kCameraClearSolidColor);
    // A configured image gets a fully transparent black background; the parameters' colour is used
    // only when none is configured, even though Show then falls back to the built-in image.
    camera->SetBackgroundColor(gServices->splashImage() != nullptr ? FloatColor{0.0f, 0.0f, 0.0f, 0.0f}
                                                                   : parameters.background);
  }
  quadEntity_ = CreateEntityWithComponents(CoreString("VR splash"), "TransformComponent", nullptr);
  if (quadEntity_ != nullptr) quadEntityId_ = quadEntity_->GetObjectId();
  TransformComponent* quadTransform = quadEntity_ != nullptr ? GetTransformOfEntity(quadEntity_) : nullptr;
  // The quad entity starts at the camera's position; the first Follow moves it out in front.
  if (quadTransform != nullptr && cameraTransform != nullptr) quadTransform->SetWorldPosition(cameraTransform->GetWorldPosition());
}

// After a splash that ran to its end this finds null pointers and does nothing.
VrSplashScreen::~VrSplashScreen() { ForgetEntities(); }

// The lookup goes by id, so a pointer to an entity that is already gone is compared but never
// dereferenced. Both references are cleared in either case, which makes a second call harmless.
void VrSplashScreen::DestroyIfAlive(Entity*& entity, int32_t& id) {
  if (entity != nullptr && FindRegisteredObjectById(id) == entity) DestroyEntityHierarchy(entity);
  entity = nullptr;
  id = 0;
}

// The entity hierarchy goes before the material, because the renderer in it still refers to that
// material.
void VrSplashScreen::DestroyQuad() {
  DestroyIfAlive(quadEntity_, quadEntityId_);
  if (quadMaterial_ != nullptr && FindRegisteredObjectById(quadMaterialId_) == quadMaterial_) DestroyObjectNow(quadMaterial_);
  quadMaterial_ = nullptr;
  quadMaterialId_ = 0;
}

void VrSplashScreen::ForgetEntities() {
  DestroyQuad();
  DestroyIfAlive(cameraEntity_, cameraEntityId_);
}

void VrSplashScreen::Show(Texture* texture, float scale) {
  // The given image, else the configured one, else the engine's own; without any, no quad.
  if (texture == nullptr) texture = gServices->splashImage();
  if (texture == nullptr) texture = BuiltinDefaultImage();
  if (texture == nullptr || quadEntity_ == nullptr) return;
  // The size depends on the image's proportions, so it is worked out anew for the image chosen
  // above.
  quadSize_ = VrSplashQuadSize(texture->GetDataWidth(), texture->GetDataHeight(), scale);
  // For the runtime the image is shifted right by half its width: a 1 x 0.5625 quad at distance 1
  // gets the offset (0.5, 0, 1).
  const Float3 offset{quadSize_.x * 0.5f, 0.0f, distance_};
  if (gServices->placeSplash(texture, offset, quadSize_)) {
    // The runtime shows the image itself: the splash camera draws nothing.
    if (auto* camera = static_cast<Camera*>(FindComponentOfType(cameraEntity_, &Camera::typeInfo))) camera->SetEnabled(false);
    quadMaterial_ = gServices->buildQuad(quadEntity_, texture, offset, quadSize_);
  } else {
    quadMaterial_ = gServices->buildQuad(quadEntity_, texture, Float3{0.0f, 0.0f, distance_}, quadSize_);
  }
  // The id lets DestroyQuad tell later whether the material still exists.
  quadMaterialId_ = quadMaterial_ != nullptr ? quadMaterial_->GetObjectId() : 0;
  if (quadMaterial_ != nullptr) {
    LogFormatted("VR splash: quad %.3f x %.3f at %.3f showing a %d x %d image\n", quadSize_.x, quadSize_.y, distance_,
                 texture->GetDataWidth(), texture->GetDataHeight());
  }
}

// Steps the splash once. With a minimum of 2 and a first call at time 10, that call shows the
// image, the first call at 12 or later removes the quad, and the call after it loads the scene and
// answers false.
bool VrSplashScreen::Update(VrSplashUpdateFunction callback) {
  // A scene unload may have taken the entities.
  if (cameraEntity_ != nullptr && FindRegisteredObjectById(cameraEntityId_) != cameraEntity_) cameraEntity_ = nullptr;
  // A lost quad does not end the splash: Follow returns early and the timing goes on.
  if (quadEntity_ != nullptr && FindRegisteredObjectById(quadEntityId_) != quadEntity_) quadEntity_ = nullptr;
  // The camera carries the splash, so one that was never made or has been destroyed ends it here.
  if (cameraEntity_ == nullptr) return false;
  const double now = gServices->now();
  if (!started_) {
    Show(nullptr, 1.0f);
    // The time was read before Show, so the work of showing the image counts towards the minimum
    // duration.
    startTime_ = now;
    lastUpdateTime_ = now;
    started_ = 1;
    return true;
  }
  if (following_ && followHead_) Follow(callback);
  if (now >= startTime_ + minDuration_) {
    if (following_) {
      // Without a background load the scene is loaded below, once the quad is gone.
      DestroyQuad();
      following_ = 0;
      return true;
    }
    // The splash's entities go before the load, so they are not there when the first scene's
    // objects arrive.
    ForgetEntities();
    gServices->loadFirstScene();
    return false;
  }
  return cameraEntity_ != nullptr;
}

// Turns the quad part of the way towards the head's rotation, removes the roll and places the
// entity distance_ ahead of the head along the result.
void VrSplashScreen::Follow(VrSplashUpdateFunction callback) {
  TransformComponent* head = cameraEntity_ != nullptr ? GetTransformOfEntity(cameraEntity_) : nullptr;
  TransformComponent* quad = quadEntity_ != nullptr ? GetTransformOfEntity(quadEntity_) : nullptr;
  if (head == nullptr || quad == nullptr) return;
  const Quat headRotation = head->GetWorldRotation();
  const Float3 headPosition = head->GetWorldPosition();
  const double now = gServices->now();
  const float dt = static_cast<float>(now - lastUpdateTime_);
  lastUpdateTime_ = now;
  const Float3 previousOffset = quad->GetWorldPosition() - headPosition;
  Quat rotation;
  const bool first = !followStarted_;
  if (first) {
    // The first step has no motion to continue, so the quad takes the head's rotation at once.
    rotation = headRotation;
    followStarted_ = 1;
  } else {
    const Quat current = quad->GetWorldRotation();
    const Float3 a = QuaternionRotateVector(current, kForward);
    const Float3 b = QuaternionRotateVector(headRotation, kForward);
    float dot = a.x * b.x + a.y * b.y + a.z * b.z;
    // Rounding can push the product of two unit vectors just past 1, where acos gives NaN, and
    // that would stay in followSpeed_ and followFactor_ for good.
    dot = dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot);
    const float angle = static_cast<float>(std::acos(dot) * 180.0 / M_PI);
    // At 10 degrees the change is 10 * 0.05 = 0.5, at 40 degrees the fixed 2. It is integrated
    // twice, into the speed and then into the factor, so the motion starts gently: from rest at 40
    // degrees with dt 0.01 the speed becomes 0.02 and the factor 0.0002.
    const float change = angle < kFollowThresholdDegrees ? angle * kFollowGain : kFollowFixedChange;
    followSpeed_ += change * dt;
    followSpeed_ = followSpeed_ < kFollowMinSpeed ? kFollowMinSpeed : (followSpeed_ > kFollowMaxSpeed ? kFollowMaxSpeed : followSpeed_);
    followFactor_ += followSpeed_ * dt;
    if (followFactor_ > kFollowMaxFactor) followFactor_ = kFollowMaxFactor;
    if (followFactor_ < 0.0f) followFactor_ = followSpeed_ = 0.0f;
    // The factor is the share of the remaining turn taken in this call: 0 leaves the quad as it
    // is, 1 puts it on the head's rotation.
    rotation = QuaternionSlerp(current, headRotation, followFactor_);
  }
  // The quad never rolls.
  Float3 euler = QuaternionToEuler(rotation, kRotationOrderZXY);
  euler.z = 0.0f;
  rotation = EulerToQuaternion(euler, kRotationOrderZXY);
  const Float3 offset = QuaternionRotateVector(rotation, kForward) * distance_;
  quad->SetWorldPositionAndRotation(headPosition + offset, rotation);
  if (callback != nullptr) {
    // Both offsets are taken from the present head position, which therefore cancels out: the
    // result is the quad entity's own velocity in the world, including what it gains from a moving
    // head. The first step and a clock that has not advanced report zero, the latter to avoid
    // dividing by zero.
    const Float3 velocity = first || dt <= 0.0f ? Float3{0.0f, 0.0f, 0.0f} : (offset - previousOffset) * (1.0f / dt);
    callback(headRotation, offset, velocity);
  }
}
