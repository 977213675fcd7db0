/*
 * Runs a simulated cloth on the mesh of the skinned renderer that sits on the same object.
 * CreateKitCloth welds the mesh into particles and builds the kit cloth, and the setters store a
 * value and pass it on if that cloth exists. In a frame, UpdateFromSkin takes the skinned vertices
 * as targets and limits and remembers their buffers, and WriteBack later overwrites those buffers
 * with the simulated result. StepFrame feeds in accelerations and moves the fade between skin and
 * simulation. The weld map, which turns a mesh vertex into its particle, ties these steps
 * together, so its size must match the mapped vertex count.
 */
#include "physics/cloth/cloth_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/shared_random_state.h"
#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/meshes/mesh_cooking.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/stored_form_checks.h"
#include "platform/physics_sdk/px_cloth.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/skinned_renderer.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ClothComponent::typeInfo;

namespace {

constexpr char kSphereReferenceType[] = "Ref<SphereCollision>";

template <class T>
bool Resize(DynamicArray<T>& array, size_t count) {
  return ResizeArrayElements(array, count, kMemoryTagPhysics);
}

// Gives null for id 0, for an id that no longer resolves and for an object of another type, so
// stale or mixed-up references in the collider lists are simply skipped.
template <class T>
T* Resolve(GlobalObjectId reference) {
  Object* object = reference != 0 ? ResolveObjectReference(&reference) : nullptr;
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}

// Copies bytes instead of casting the pointer, because an address inside an interleaved vertex
// buffer need not be aligned for a Float3.
Float3 ReadFloat3(const uint8_t* at) {
  Float3 value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

float Length(const Float3& v) { return v.Magnitude(); }

}  // namespace

template <class Archive>
void ClothSpherePair::Transfer(Archive& archive) {
  archive.TransferReference(first, "first", 0, kSphereReferenceType);
  archive.TransferReference(second, "second", 0, kSphereReferenceType);
}

// Each array is given the component's memory tag before its first use. The late-update node needs
// its owner set here, ahead of any BecameActive that links it.
ClothComponent::ClothComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  coefficients_.tag = capsuleColliders_.tag = sphereColliders_.tag = uniqueSpheres_.tag = memoryTag;
  collisionSpheres_.tag = weldMap_.tag = triangleIndices_.tag = memoryTag;
  particlePositions_.tag = particleNormals_.tag = memoryTag;
  lateNode_.owner = this;
}

// Repeats the unlinking and destroying of CleanupBeforeDestroy for a component that is deleted
// without it. A second run does no harm, since DestroyKitCloth clears the pointer after releasing
// the cloth.
ClothComponent::~ClothComponent() {
  OrderedListRegistry::Unlink(&lateNode_);
  DestroyKitCloth();
  coefficients_.FreeStorage();
  capsuleColliders_.FreeStorage();
  sphereColliders_.FreeStorage();
  uniqueSpheres_.FreeStorage();
  collisionSpheres_.FreeStorage();
  weldMap_.FreeStorage();
  triangleIndices_.FreeStorage();
  particlePositions_.FreeStorage();
  particleNormals_.FreeStorage();
}

// The base cleanup runs last, because DestroyKitCloth still looks up the renderer through the
// owner in order to clear its link to this cloth.
void ClothComponent::CleanupBeforeDestroy() {
  OrderedListRegistry::Unlink(&lateNode_);
  DestroyKitCloth();
  EnableableComponent::CleanupBeforeDestroy();
}

SkinnedRenderer* ClothComponent::FindRenderer() const {
  Entity* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  return static_cast<SkinnedRenderer*>(FindComponentOfType(owner, &SkinnedRenderer::typeInfo));
}

// This transform is the frame of the simulation: poses, collision spheres and the movement between
// frames are all taken from it. It is null without an owner or a skinned renderer, and callers
// must check for that.
TransformComponent* ClothComponent::RendererTransform() const {
  SkinnedRenderer* renderer = FindRenderer();
  Entity* owner = renderer != nullptr ? renderer->GetOwner() : nullptr;
  return owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
}

void ClothComponent::ReportClamped(const char* setting, float value, float clamped) const {
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "The cloth of '%s' takes a %s of %g, not %g", GetName(), setting, static_cast<double>(clamped),
                  static_cast<double>(value));
}

// ---- Settings -------------------------------------------------------------------------------------

void ClothComponent::SetBendingStiffness(float value) {
  // NaN and both infinities become 0, so an infinite value does not end up at the upper limit. NaN
  // differs from every number, so the comparison below reports it too. The other clamping setters
  // follow the same pattern.
  const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  if (clamped != value) ReportClamped("bending stiffness", value, clamped);
  bendingStiffness_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setStretchConfig(PxClothFabricPhaseType::eBENDING, PxClothStretchConfig{clamped});
}

void ClothComponent::SetStretchingStiffness(float value) {
  float clamped = std::isfinite(value) ? std::min(value, 1.0f) : 0.0f;
  if (!(clamped > 0.0f)) clamped = 0.0f;
  if (clamped != value || value <= 0.0f) ReportClamped("stretching stiffness (above 0)", value, clamped);
  stretchingStiffness_ = clamped;
  if (kitCloth_ == nullptr) return;
  // The vertical and horizontal phases share one stiffness; the bending phase has its own setter.
  kitCloth_->setStretchConfig(PxClothFabricPhaseType::eVERTICAL, PxClothStretchConfig{clamped});
  kitCloth_->setStretchConfig(PxClothFabricPhaseType::eHORIZONTAL, PxClothStretchConfig{clamped});
}

void ClothComponent::SetDamping(float value) {
  const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  if (clamped != value) ReportClamped("damping", value, clamped);
  damping_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setDampingCoefficient(PxVec3(clamped, clamped, clamped));
}

void ClothComponent::SetGravityEnabled(bool enabled) {
  useGravity_ = enabled;
  // The kit's flag switches gravity off, hence the negation.
  if (kitCloth_ != nullptr) kitCloth_->setActorFlag(PxActorFlag::eDISABLE_GRAVITY, !enabled);
}

void ClothComponent::SetExternalAcceleration(const Float3& value) {
  // Setting the same value again must not wake the cloth, or a caller that sets it every frame
  // would keep it from ever sleeping. The value reaches the kit in StepFrame, which adds the noise
  // first.
  if (value.x == externalAcceleration_.x && value.y == externalAcceleration_.y && value.z == externalAcceleration_.z) {
    return;
  }
  externalAcceleration_ = value;
  wakeNeeded_ = true;
}

void ClothComponent::SetNoiseAcceleration(const Float3& value) {
  if (value.x == randomAcceleration_.x && value.y == randomAcceleration_.y && value.z == randomAcceleration_.z) return;
  randomAcceleration_ = value;
  wakeNeeded_ = true;
}

// This scale never goes to the kit. StepFrame uses it for the drag that it works out from the
// object's movement, so a change only needs a wake-up.
void ClothComponent::SetInheritedVelocityScale(float value) {
  if (value == worldVelocityScale_) return;
  worldVelocityScale_ = value;
  wakeNeeded_ = true;
}

// Unlike the velocity scale, this one is handed to the kit, which applies it to the inertia of the
// moving frame by itself.
void ClothComponent::SetInheritedAccelerationScale(float value) {
  worldAccelerationScale_ = value;
  if (kitCloth_ != nullptr) kitCloth_->setInertiaScale(value);
}

void ClothComponent::SetFriction(float value) {
  const float clamped = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
  if (clamped != value) ReportClamped("friction", value, clamped);
  friction_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setFrictionCoefficient(clamped);
}

void ClothComponent::SetCollisionMassScale(float value) {
  const float clamped = std::isfinite(value) ? std::max(value, 0.0f) : 0.0f;
  if (clamped != value) ReportClamped("collision mass scale", value, clamped);
  collisionMassScale_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setCollisionMassScale(clamped);
}

void ClothComponent::SetSweptContacts(bool enabled) {
  useContinuousCollision_ = enabled;
  if (kitCloth_ != nullptr) kitCloth_->setClothFlag(PxClothFlag::eSWEPT_CONTACT, enabled);
}

void ClothComponent::SetVirtualParticlesEnabled(bool enabled) {
  useVirtualParticles_ = enabled;
  ApplyVirtualParticles();
}

void ClothComponent::SetSolverFrequency(float value) {
  // The lower limit is 1 rather than 0, so the solver is never asked for zero steps a second; a
  // value that is not finite also gives 1.
  const float clamped = std::isfinite(value) ? std::max(value, 1.0f) : 1.0f;
  if (clamped != value) ReportClamped("solver frequency", value, clamped);
  solverFrequency_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setSolverFrequency(clamped);
}

void ClothComponent::SetSleepThreshold(float value) {
  const float clamped = std::isfinite(value) ? std::max(value, 0.0f) : 0.0f;
  if (clamped != value) ReportClamped("sleep threshold", value, clamped);
  sleepThreshold_ = clamped;
  if (kitCloth_ != nullptr) kitCloth_->setSleepLinearVelocity(clamped);
}

// Adds one virtual particle in the middle of each triangle, so that collisions are also felt
// between the real particles. It reads triangleIndices_, so it has to run after CreateKitCloth has
// filtered the triangles.
void ClothComponent::ApplyVirtualParticles() {
  if (kitCloth_ == nullptr) return;
  const PxVec3 weights(kVirtualWeight, kVirtualWeight, kVirtualWeight);
  const uint32_t triangles = static_cast<uint32_t>(triangleIndices_.size / 3);
  if (!useVirtualParticles_ || triangles == 0) {
    // A count of zero removes any virtual particles set earlier.
    kitCloth_->setVirtualParticles(0, nullptr, 1, &weights);
    return;
  }
  DynamicArray<uint32_t> indices;
  indices.tag = kMemoryTagThreadTemp;
  if (!Resize(indices, static_cast<size_t>(triangles) * 4)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the virtual particles of the cloth of '%s'", GetName());
    return;
  }
  // Each virtual particle takes four numbers: the three corners and an index into the weight
  // table. That table has a single entry, so the index is 0. If triangle 2 has corners 7, 8 and 9,
  // entries 8 to 11 become 7, 8, 9, 0.
  for (uint32_t t = 0; t < triangles; ++t) {
    for (uint32_t k = 0; k < 3; ++k) indices[4 * t + k] = triangleIndices_[3 * t + k];
    indices[4 * t + 3] = 0;
  }
  kitCloth_->setVirtualParticles(triangles, indices.data, 1, &weights);
  indices.FreeStorage();
}

// Sends the stored fields through their own setters, so a new kit cloth gets the same limits and
// conversions as a later change. CreateKitCloth calls it last, since the tethers depend on
// hasPinnedParticles_ and the virtual particles on the triangle list.
void ClothComponent::ApplySettings() {
  if (kitCloth_ == nullptr) return;
  SetBendingStiffness(bendingStiffness_);
  SetStretchingStiffness(stretchingStiffness_);
  // A tether holds a free particle near a pinned one, so tethers get stiffness 1 only when at
  // least one particle is pinned, and 0 otherwise.
  kitCloth_->setTetherConfig(PxClothTetherConfig{useTethers_ && hasPinnedParticles_ ? 1.0f : 0.0f, 1.0f});
  SetGravityEnabled(useGravity_);
  SetDamping(damping_);
  SetInheritedAccelerationScale(worldAccelerationScale_);
  SetFriction(friction_);
  SetCollisionMassScale(collisionMassScale_);
  SetSweptContacts(useContinuousCollision_);
  SetVirtualParticlesEnabled(useVirtualParticles_);
  SetSolverFrequency(solverFrequency_);
  SetSleepThreshold(sleepThreshold_);
}

// The list has one entry per welded particle once a cloth has been built, not one per mesh vertex.
// The memory is taken under out.tag, so the caller sets the tag first.
void ClothComponent::GetCoefficients(DynamicArray<ClothCoefficient>& out) const {
  if (!ResizeArrayElements(out, coefficients_.size, out.tag)) return;
  if (coefficients_.size > 0) std::memcpy(out.data, coefficients_.data, coefficients_.size * sizeof(ClothCoefficient));
}

bool ClothComponent::SetCoefficients(const ClothCoefficient* coefficients, size_t count) {
  // The count is checked only against a living cloth. Without one any count is accepted, and
  // CreateKitCloth later cuts the list or fills it up with unlimited entries.
  if (kitCloth_ != nullptr && count != particleCount_) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The cloth of '%s' has %u particles; %zu coefficients do not fit", GetName(), particleCount_,
                    count);
    return false;
  }
  if (!Resize(coefficients_, count)) return false;
  if (count > 0) std::memcpy(coefficients_.data, coefficients, count * sizeof(ClothCoefficient));
  // Which particles are pinned is fixed when the kit cloth is made, through their inverse weights,
  // so new coefficients need a full rebuild and not just an update.
  if (kitCloth_ != nullptr) {
    DestroyKitCloth();
    CreateKitCloth();
  }
  return true;
}

// Ids are stored without being resolved. SetupColliders skips those that lead to no capsule, and a
// count of 0 empties the list.
void ClothComponent::SetCapsuleColliders(const GlobalObjectId* capsules, size_t count) {
  if (!Resize(capsuleColliders_, count)) return;
  if (count > 0) std::memcpy(capsuleColliders_.data, capsules, count * sizeof(GlobalObjectId));
  if (kitCloth_ != nullptr) SetupColliders();
}

void ClothComponent::SetSphereColliders(const ClothSpherePair* pairs, size_t count) {
  if (!Resize(sphereColliders_, count)) return;
  if (count > 0) std::memcpy(sphereColliders_.data, pairs, count * sizeof(ClothSpherePair));
  if (kitCloth_ != nullptr) SetupColliders();
}

// ---- Enabling, fading and sleep --------------------------------------------------------------------

void ClothComponent::SetEnabledFading(bool enable, float time) {
  // SetEnabled starts its own fade with the default time, so it must come before the two
  // assignments that replace the target and time. Fading out only lowers the target to 0; the
  // component stays enabled.
  if (enable && !GetEnabled()) SetEnabled(true);
  fadeTarget_ = enable ? 1.0f : 0.0f;
  fadeTime_ = time;
}

// Requests are counted, so two sleepers need two withdrawals before the cloth may wake. A surplus
// withdrawal is ignored, which keeps the count from dropping below 0.
void ClothComponent::RequestSleep(bool on) {
  if (on) {
    ++sleepRequests_;
  } else if (sleepRequests_ > 0) {
    --sleepRequests_;
  }
  if (kitCloth_ == nullptr) return;
  if (sleepRequests_ > 0) {
    // A cloth that had already fallen asleep by itself is not marked as put to sleep by a request,
    // so withdrawing the request leaves it asleep.
    if (!kitCloth_->isSleeping()) {
      kitCloth_->putToSleep();
      putToSleepByUs_ = true;
    }
  } else if (putToSleepByUs_) {
    // Only the last withdrawn request wakes a cloth that a request put to sleep.
    putToSleepByUs_ = false;
    kitCloth_->wakeUp();
  }
}

// Jumps to the renderer's present pose without the kit turning the move into inertia. The last
// position is updated as well, or the next StepFrame would read the jump as a very fast movement
// and add a huge drag.
void ClothComponent::ResetGlobalPose() {
  TransformComponent* transform = RendererTransform();
  if (transform == nullptr) return;
  Float3 position;
  Quat rotation;
  transform->GetWorldPositionAndRotation(&position, &rotation);
  if (kitCloth_ != nullptr) kitCloth_->setGlobalPose(ToPxTransform(position, rotation));
  lastWorldPosition_ = position;
}

void ClothComponent::SetEnabled(bool on) {
  if (on == GetEnabled()) return;
  EnableableComponent::SetEnabled(on);
  // Disabling counts as one sleep request and enabling withdraws it. The kit cloth is kept while
  // disabled, so CreateKitCloth below does nothing if one is still there.
  RequestSleep(!on);
  if (!on) return;
  // The cloth starts on the skin and fades into the simulation. The full reset makes the next
  // UpdateFromSkin put every particle on the skinned mesh, so that no pose from before the pause
  // shows.
  fade_ = 0.0f;
  fadeTarget_ = 1.0f;
  fadeTime_ = kClothDefaultFadeTime;
  fullResetNeeded_ = true;
  CreateKitCloth();
}

void ClothComponent::BecameActive() {
  if (GetLateUpdateRegistry() != nullptr) GetLateUpdateRegistry()->Link(&lateNode_, kEngineComponentOrderKey);
}

void ClothComponent::BecameInactive() { OrderedListRegistry::Unlink(&lateNode_); }

// Brings the cloth into line with the loaded state: destroyed if the object is inactive or the
// component disabled, woken if it already exists, and otherwise built.
void ClothComponent::CompleteSetup(int32_t mode) {
  EnableableComponent::CompleteSetup(mode);
  ApplySettings();
  Entity* owner = GetOwner();
  if (owner == nullptr || !owner->IsEffectivelyActive() || !GetEnabled()) {
    DestroyKitCloth();
  } else if (kitCloth_ != nullptr) {
    wakeNeeded_ = true;
  } else {
    // An enabled cloth that was never faded shows its simulation (fade 0 would show only the skin).
    if (fade_ == 0.0f && fadeTarget_ == 0.0f) fade_ = fadeTarget_ = 1.0f;
    CreateKitCloth();
  }
  // The count restarts here. A disabled component begins with one request, which the withdrawal in
  // a later SetEnabled(true) brings back to 0.
  sleepRequests_ = 0;
  if (!GetEnabled()) RequestSleep(true);
}

void ClothComponent::LateFrameUpdate() {
  const FrameClock* clock = GetFrameClock();
  // Without a clock both values are 0, so there is no drag and a timed fade stands still.
  StepFrame(clock != nullptr ? clock->current.delta : 0.0f, clock != nullptr ? clock->current.rate : 0.0f);
}

void ClothComponent::StepFrame(float frameTime, float rate) {
  TransformComponent* transform = RendererTransform();
  if (kitCloth_ != nullptr && transform != nullptr) {
    SharedRandomState& random = GetSharedRandomState();
    Float3 noise;
    // The three draws come from a shared random state, so their order z, y, x decides which axis
    // gets which number; changing it changes the outcome for the same state.
    noise.z = random.DrawSigned(randomAcceleration_.z);
    noise.y = random.DrawSigned(randomAcceleration_.y);
    noise.x = random.DrawSigned(randomAcceleration_.x);
    Float3 acceleration = externalAcceleration_ + noise;
    const Float3 position = transform->GetWorldPosition();
    if (hasPinnedParticles_) {
      // The air the moving object pushes through drags the free particles back.
      const Float3 v = (lastWorldPosition_ - position) * rate;
      // The drag grows with the square of the speed and points against the movement. Moving 0.1
      // along x at a rate of 50 gives v = -5, and with a scale of 0.5 the added x is -5 * (5 *
      // 0.5) = -12.5.
      acceleration = acceleration + v * (Length(v) * worldVelocityScale_);
    }
    // Stored even when nothing is pinned, so a later frame measures just one frame of movement.
    lastWorldPosition_ = position;
    kitCloth_->setExternalAcceleration(ToPxVec3(acceleration));
  }
  if (fade_ != fadeTarget_) {
    // A fade time of 0 jumps to the target and avoids the division. Otherwise, with a time of 0.5
    // and a frame of 0.1, the step is 0.2, and a fade of 0.9 ends at exactly 1 because of the min.
    // The test for inequality above relies on that exact landing.
    if (fadeTime_ == 0.0f) {
      fade_ = fadeTarget_;
    } else {
      const float step = frameTime / fadeTime_;
      fade_ = fade_ < fadeTarget_ ? std::min(fade_ + step, fadeTarget_) : std::max(fade_ - step, fadeTarget_);
    }
  }
  // A pending wake-up must not undo a sleep request. The flag may still be cleared, since
  // withdrawing the last request wakes the cloth anyway.
  if (kitCloth_ != nullptr && wakeNeeded_ && !putToSleepByUs_) kitCloth_->wakeUp();
  wakeNeeded_ = false;
}

// ---- The kit cloth ------------------------------------------------------------------------------

void ClothComponent::CreateKitCloth() {
  if (kitCloth_ != nullptr) return;
  // With no kit cloth left to release, this call clears an old link from the renderer and sets
  // both counts to 0, so a build that fails early leaves no counts from the one before.
  DestroyKitCloth();
  SkinnedRenderer* renderer = FindRenderer();
  if (renderer == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The cloth of '%s' needs a skinned renderer on its object", GetName());
    return;
  }
  // The link is set before the checks that can fail, so it stays on the renderer even when no
  // cloth gets built.
  renderer->cloth = this;
  Mesh* mesh = renderer->GetMesh();
  TransformComponent* transform = RendererTransform();
  if (mesh == nullptr || transform == nullptr) return;
  if (Length(transform->GetApproximateWorldScale()) < kMinClothScale) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The cloth of '%s' is scaled to nothing and is not simulated", GetName());
    return;
  }
  lastWorldPosition_ = transform->GetWorldPosition();
  // While mesh_ is 0 there is no earlier mesh to compare with, so coefficients that were loaded or
  // set before the first build are kept.
  const GlobalObjectId meshId = mesh->GetObjectId();
  // The coefficients belong to the mesh they were made for (the mapped count is 0 after any
  // destruction, so it cannot tell).
  if (mesh_ != 0 && (mesh_ != meshId || mesh->GetVertexCount() != coefficientVertexCount_)) coefficients_.size = 0;
  mesh_ = meshId;
  if (!ExtractMeshForPhysics(*mesh, particlePositions_, triangleIndices_, weldMap_)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "The cloth of '%s' cannot be made from mesh '%s'", GetName(), mesh->GetName());
    return;
  }
  // Mesh vertices that share a place become one particle, so there can be fewer particles than
  // vertices: a cube drawn with 24 vertices can weld to 8. Coefficients are counted per particle,
  // skinned input and output per vertex.
  particleCount_ = static_cast<uint32_t>(particlePositions_.size);
  mappedVertexCount_ = static_cast<uint32_t>(weldMap_.size);
  coefficientVertexCount_ = mappedVertexCount_;
  // Degenerate triangles go: the last takes each one's place, and that place is tested again.
  for (size_t t = 0; t + 2 < triangleIndices_.size;) {
    const uint16_t a = triangleIndices_[t];
    const uint16_t b = triangleIndices_[t + 1];
    const uint16_t c = triangleIndices_[t + 2];
    if (a != b && b != c && a != c) {
      t += 3;
      continue;
    }
    // Welding can give a triangle the same corner twice, and such a triangle has no area. With
    // three triangles and a bad one at t = 3, last is 6: indices 6 to 8 move to 3 to 5, the size
    // becomes 6 and t stays 3. A bad last triangle is copied onto itself and cut off, so the loop
    // ends.
    const size_t last = triangleIndices_.size - 3;
    for (size_t k = 0; k < 3; ++k) triangleIndices_[t + k] = triangleIndices_[last + k];
    triangleIndices_.size -= 3;
  }
  ComputeNormals();
  ClothModuleInterface* module = GetClothModuleInterface();
  PxPhysics* physics = GetPhysicsSdk();
  clothScene_ = module != nullptr ? static_cast<PxScene*>(module->GetClothScene()) : nullptr;
  if (clothScene_ == nullptr || physics == nullptr) return;
  const Quat rotation = transform->GetWorldRotation();
  // Turned by the inverse rotation, so the fabric gets the direction of gravity in the renderer's
  // frame.
  const Float3 gravity = QuaternionRotateVector(QuaternionConjugate(rotation), ToFloat3(clothScene_->getGravity()));
  const size_t previous = coefficients_.size;
  DynamicArray<PxClothParticle> particles;
  particles.tag = kMemoryTagThreadTemp;
  if (!Resize(coefficients_, particleCount_) || !Resize(particles, particleCount_)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the particles of the cloth of '%s'", GetName());
    particles.FreeStorage();
    return;
  }
  // Particles without a coefficient are left unlimited. If the list was emptied for a new mesh,
  // previous is 0 and every particle becomes free; if it was too long, Resize has cut it and this
  // loop does nothing.
  for (size_t i = previous; i < particleCount_; ++i) coefficients_[i] = ClothCoefficient{kLargestFloat, kLargestFloat};
  const Matrix33 scale = transform->GetWorldRotationScaleMatrix();
  bool anyFree = false;
  hasPinnedParticles_ = false;
  for (uint32_t i = 0; i < particleCount_; ++i) {
    // A maximum distance of 0 or less pins a particle to the skin. It gets inverse weight 0, which
    // the solver treats as infinite mass.
    const bool free = coefficients_[i].maxDistance > 0.0f;
    particles[i] = PxClothParticle{ToPxVec3(scale.MultiplyVector3(particlePositions_[i])), free ? 1.0f : 0.0f};
    anyFree = anyFree || free;
    hasPinnedParticles_ = hasPinnedParticles_ || !free;
  }
  // With nothing free to move, the skinned mesh is already the right result. mesh_ and the mapped
  // count stay set, so UpdateFromSkin does not try to build again every frame for the same mesh.
  if (!anyFree) {
    LogFormatted("cloth: every particle of the cloth of '%s' is pinned to the skin; no cloth is simulated\n",
                 GetName());
    particles.FreeStorage();
    return;
  }
  PxClothMeshDesc description;
  description.points = PxBoundedData{sizeof(PxClothParticle), particles.data, particleCount_};
  description.triangles = PxBoundedData{3 * sizeof(uint16_t), triangleIndices_.data,
                                        static_cast<uint32_t>(triangleIndices_.size / 3)};
  description.flags = PxMeshFlag::e16_BIT_INDICES;
  PxClothFabric* fabric = PxClothFabricCreate(*physics, description, ToPxVec3(gravity), true);
  if (fabric == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No cloth fabric could be made for the cloth of '%s'", GetName());
    particles.FreeStorage();
    return;
  }
  kitCloth_ = physics->createCloth(PxTransform(), *fabric, particles.data, 0);
  // The cloth holds its own reference to the fabric, so this one is dropped at once, also when no
  // cloth was made.
  fabric->release();
  particles.FreeStorage();
  if (kitCloth_ == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No kit cloth could be made for the cloth of '%s'", GetName());
    return;
  }
  SetupColliders();
  kitCloth_->userData = this;
  clothScene_->addActor(*kitCloth_);
  // Buffers remembered from an earlier cloth may be gone. With a null output WriteBack does
  // nothing until UpdateFromSkin supplies new ones.
  vertexOutput_ = normalOutput_ = nullptr;
  outputStride_ = 0;
  RefreshBounds();
  ApplySettings();
}

void ClothComponent::DestroyKitCloth() {
  if (kitCloth_ != nullptr) {
    kitCloth_->release();
    kitCloth_ = nullptr;
  }
  if (SkinnedRenderer* renderer = FindRenderer()) {
    // The renderer may by now belong to another cloth, whose link must stay.
    if (renderer->cloth == this) renderer->cloth = nullptr;
  }
  // A mapped count of 0 no longer matches a mesh that has vertices, which makes the next
  // UpdateFromSkin rebuild the cloth.
  particleCount_ = 0;
  mappedVertexCount_ = 0;
}

void ClothComponent::RefreshBounds() {
  if (kitCloth_ == nullptr) return;
  PxVec3 low;
  PxVec3 high;
  // A factor of 1 asks for the bounds without any added margin.
  kitCloth_->getWorldBounds(1.0f, low, high);
  boundsCentre_ = ToFloat3((low + high) * 0.5f);
  boundsExtents_ = ToFloat3((high - low) * 0.5f);
}

void ClothComponent::ComputeNormals() {
  if (!Resize(particleNormals_, particlePositions_.size)) return;
  for (Float3& normal : particleNormals_) normal = Float3{0.0f, 0.0f, 0.0f};
  for (size_t t = 0; t + 2 < triangleIndices_.size; t += 3) {
    const uint16_t a = triangleIndices_[t];
    const uint16_t b = triangleIndices_[t + 1];
    const uint16_t c = triangleIndices_[t + 2];
    // The cross product is left unnormalised, so its length is twice the triangle's area and large
    // faces weigh more. A right triangle with legs of 2 adds a vector of length 4, one with legs
    // of 1 a vector of length 1.
    const Float3 face = Cross(particlePositions_[b] - particlePositions_[a], particlePositions_[c] - particlePositions_[a]);
    for (uint16_t corner : {a, b, c}) particleNormals_[corner] = particleNormals_[corner] + face;
  }
  for (Float3& normal : particleNormals_) {
    const float length = Length(normal);
    // Particles in no triangle, or whose faces cancel out, get a zero normal instead of a division
    // by almost nothing.
    normal = length > kClothNormalEpsilon ? normal * (1.0f / length) : Float3{0.0f, 0.0f, 0.0f};
  }
}

// Gives every sphere one index however many pairs use it. The pairs (A, B) and (B, C) yield the
// spheres A, B, C and the capsules 0-1 and 1-2. A false result means that the index was not set.
bool ClothComponent::FindOrAppendSphere(GlobalObjectId sphere, uint32_t& index) {
  if (Resolve<SphereCollision>(sphere) == nullptr) return false;
  for (size_t i = 0; i < uniqueSpheres_.size; ++i) {
    if (uniqueSpheres_[i] == sphere) {
      index = static_cast<uint32_t>(i);
      return true;
    }
  }
  if (!uniqueSpheres_.ReserveElements(uniqueSpheres_.size + 1)) return false;
  index = static_cast<uint32_t>(uniqueSpheres_.size);
  uniqueSpheres_.data[uniqueSpheres_.size++] = sphere;
  return true;
}

// Rebuilds the kit's collision shapes after a list has changed. The kit describes a capsule as two
// indices into the sphere list, so the old capsules are removed before that list is replaced.
void ClothComponent::SetupColliders() {
  uniqueSpheres_.size = 0;
  if (kitCloth_ != nullptr) kitCloth_->removeCollisionCapsules();
  DynamicArray<uint32_t> capsules;
  capsules.tag = kMemoryTagThreadTemp;
  for (const ClothSpherePair& pair : sphereColliders_) {
    uint32_t first = 0;
    uint32_t second = 0;
    const bool hasFirst = FindOrAppendSphere(pair.first, first);
    const bool hasSecond = FindOrAppendSphere(pair.second, second);
    // A pair with only one usable sphere, or the same sphere twice, makes no capsule, but its
    // sphere is already in the list and still collides on its own.
    if (hasFirst && hasSecond && first != second && capsules.ReserveElements(capsules.size + 2)) {
      capsules.data[capsules.size++] = first;
      capsules.data[capsules.size++] = second;
    }
  }
  // The end spheres of the capsule colliders follow all unique spheres. With 3 unique spheres the
  // first capsule joins 3 and 4, the second 5 and 6. GatherCollisionSpheres has to append in this
  // same order.
  uint32_t next = static_cast<uint32_t>(uniqueSpheres_.size);
  for (GlobalObjectId capsule : capsuleColliders_) {
    if (Resolve<CapsuleCollision>(capsule) == nullptr || !capsules.ReserveElements(capsules.size + 2)) continue;
    capsules.data[capsules.size++] = next++;
    capsules.data[capsules.size++] = next++;
  }
  GatherCollisionSpheres();
  if (kitCloth_ != nullptr) {
    kitCloth_->setCollisionSpheres(reinterpret_cast<const PxClothCollisionSphere*>(collisionSpheres_.data),
                                   static_cast<uint32_t>(collisionSpheres_.size));
    for (size_t i = 0; i + 1 < capsules.size; i += 2) kitCloth_->addCollisionCapsule(capsules[i], capsules[i + 1]);
  }
  capsules.FreeStorage();
}

void ClothComponent::GatherCollisionSpheres() {
  collisionSpheres_.size = 0;
  TransformComponent* transform = RendererTransform();
  if (transform == nullptr) return;
  Float3 origin;
  Quat rotation;
  transform->GetWorldPositionAndRotation(&origin, &rotation);
  const Quat inverse = QuaternionConjugate(rotation);
  auto append = [&](const Float3& world, float radius) {
    if (!collisionSpheres_.ReserveElements(collisionSpheres_.size + 1)) return;
    // Collision spheres are given in the renderer's frame, with its position and rotation removed
    // but not its scale, so radii and distances keep their world size.
    const Float3 local = QuaternionRotateVector(inverse, world - origin);
    collisionSpheres_.data[collisionSpheres_.size++] = ClothCollisionSphereRecord{local.x, local.y, local.z, radius};
  };
  for (GlobalObjectId reference : uniqueSpheres_) {
    if (const SphereCollision* sphere = Resolve<SphereCollision>(reference)) {
      append(sphere->GetWorldCenter(), sphere->ComputeScaledRadius());
    }
  }
  for (GlobalObjectId reference : capsuleColliders_) {
    const CapsuleCollision* capsule = Resolve<CapsuleCollision>(reference);
    const TransformComponent* capsuleTransform = capsule != nullptr ? capsule->GetTransform() : nullptr;
    if (capsuleTransform == nullptr) continue;
    float radius = 0.0f;
    float halfHeight = 0.0f;
    capsule->ComputeScaledSize(radius, halfHeight);
    const Quat turn = capsuleTransform->GetWorldRotation() * CapsuleCollision::DirectionRotation(capsule->GetDirection());
    // The half height lies along x until the turn brings it to the capsule's own direction. With a
    // centre at y = 1 and a turned axis of (0, 0.5, 0), the two spheres sit at y = 0.5 and y =
    // 1.5.
    const Float3 axis = QuaternionRotateVector(turn, Float3{halfHeight, 0.0f, 0.0f});
    const Float3 centre = capsule->GetWorldCenter();
    append(centre - axis, radius);
    append(centre + axis, radius);
  }
}

// Expects positions and normals as Float3 values, each stride bytes apart, one per mesh vertex.
// Both buffers are kept as the output of WriteBack, so they have to stay valid until it has run.
void ClothComponent::UpdateFromSkin(void* vertices, void* normals, uint32_t stride) {
  SkinnedRenderer* renderer = FindRenderer();
  Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
  // Catches a mesh that was swapped or has changed its vertex count, and also a build that failed
  // before the counts were set.
  if (mesh == nullptr || mesh->GetObjectId() != mesh_ || mesh->GetVertexCount() != mappedVertexCount_) {
    DestroyKitCloth();
    CreateKitCloth();
  }
  TransformComponent* transform = RendererTransform();
  if (kitCloth_ == nullptr || transform == nullptr || vertices == nullptr || weldMap_.size != mappedVertexCount_) return;
  const auto* skinned = static_cast<const uint8_t*>(vertices);
  Float3 position;
  Quat rotation;
  transform->GetWorldPositionAndRotation(&position, &rotation);
  const PxTransform target = ToPxTransform(position, rotation);
  kitCloth_->setTargetPose(target);
  // Puts each particle on its skinned vertex. Current and previous positions are the same, which
  // leaves no velocity, and setting the global pose and clearing the interpolation removes the
  // movement of the frame itself.
  if (fullResetNeeded_ || !GetGlobalModeFlag()) {
    PxClothParticleData* data = kitCloth_->lockParticleData();
    for (uint32_t i = 0; i < mappedVertexCount_; ++i) {
      data->particles[weldMap_[i]].pos = ToPxVec3(ReadFloat3(skinned + static_cast<size_t>(i) * stride));
    }
    data->unlock();
    kitCloth_->setParticles(data->particles, data->particles);
    kitCloth_->setGlobalPose(target);
    kitCloth_->clearInterpolation();
    fullResetNeeded_ = false;
  }
  const Float3 scale = transform->GetApproximateWorldScale();
  // The coefficient distances are in mesh units and one radius cannot follow three axes, so the
  // mean is used. A scale of (1, 2, 3) gives 2, and a maximum distance of 0.5 becomes 1.
  const float averageScale = (scale.x + scale.y + scale.z) / 3.0f;
  DynamicArray<PxClothParticleMotionConstraint> constraints;
  constraints.tag = kMemoryTagThreadTemp;
  if (!Resize(constraints, particleCount_)) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                    "No memory for the constraints of the cloth of '%s'", GetName());
    return;
  }
  bool needed = false;
  for (uint32_t i = 0; i < mappedVertexCount_; ++i) {
    const uint16_t particle = weldMap_[i];
    float radius = coefficients_[particle].maxDistance;
    // Unlimited distances are not scaled, since multiplying so large a number could overflow.
    // Vertices welded together write the same particle, and the last one stays.
    if (radius < kUnlimitedDistance) {
      radius *= averageScale;
      needed = true;
    }
    constraints[particle] = {ToPxVec3(ReadFloat3(skinned + static_cast<size_t>(i) * stride)), radius};
  }
  // While the fade is below 1 the constraints are set even if every distance is unlimited, because
  // WriteBack reads the skinned positions for its blend from them. Otherwise null removes them and
  // saves the solver the work.
  kitCloth_->setMotionConstraints(needed || fade_ < 1.0f ? constraints.data : nullptr);
  if (normals != nullptr) {
    const auto* skinnedNormals = static_cast<const uint8_t*>(normals);
    // Caps the radius at the size of the mesh, since doubling an unlimited distance would give a
    // sphere of endless size.
    const float limit = Length(mesh->GetLocalBounds().extent);
    needed = false;
    for (uint32_t i = 0; i < mappedVertexCount_; ++i) {
      const uint16_t particle = weldMap_[i];
      const ClothCoefficient& coefficient = coefficients_[particle];
      float r = std::min(2.0f * coefficient.maxDistance, limit);
      // The particle must stay outside a sphere placed behind the skin along the normal. With a
      // maximum distance of 0.1, a collision distance of 0.05 and scale 1, r is 0.2 and d is 0.25,
      // so the sphere's surface lies 0.05 below the skin.
      const float d = coefficient.collisionSphereDistance + r;
      const Float3 at = ReadFloat3(skinned + static_cast<size_t>(i) * stride);
      const Float3 normal = ReadFloat3(skinnedNormals + static_cast<size_t>(i) * stride);
      if (d < kUnlimitedDistance) {
        r *= averageScale;
        needed = true;
      }
      constraints[particle] = {ToPxVec3(at - normal * d), r};
    }
    kitCloth_->setSeparationConstraints(needed ? constraints.data : nullptr);
  }
  constraints.FreeStorage();
  vertexOutput_ = static_cast<uint8_t*>(vertices);
  normalOutput_ = static_cast<uint8_t*>(normals);
  outputStride_ = stride;
  // The colliders move, so their spheres are measured anew on each call. The capsules keep the
  // index pairs from SetupColliders.
  GatherCollisionSpheres();
  if (collisionSpheres_.size > 0) {
    kitCloth_->setCollisionSpheres(reinterpret_cast<const PxClothCollisionSphere*>(collisionSpheres_.data),
                                   static_cast<uint32_t>(collisionSpheres_.size));
  }
}

// Expects an UpdateFromSkin before it, which supplies the buffers. It does nothing while disabled,
// so the plain skinned vertices then stay in place.
void ClothComponent::WriteBack() {
  if (vertexOutput_ == nullptr || !GetEnabled() || kitCloth_ == nullptr || weldMap_.size != mappedVertexCount_) return;
  PxClothParticleData* data = kitCloth_->lockParticleData();
  const PxClothParticleMotionConstraint* motion = kitCloth_->getMotionConstraints();
  const bool blend = fade_ < 1.0f && motion != nullptr;
  for (uint32_t i = 0; i < mappedVertexCount_; ++i) {
    const uint16_t particle = weldMap_[i];
    Float3 position = ToFloat3(data->particles[particle].pos);
    // At a fade of 0.25, a simulated 2 and a skinned 4 give 0.5 + 3 = 3.5. The simulated value is
    // read from the kit each time, so a particle shared by several vertices is not blended twice.
    if (blend) position = position * fade_ + ToFloat3(motion[particle].pos) * (1.0f - fade_);
    particlePositions_[particle] = position;
    std::memcpy(vertexOutput_ + static_cast<size_t>(i) * outputStride_, &position, sizeof position);
  }
  if (normalOutput_ != nullptr) {
    // Normals are worked out from the blended positions just stored in particlePositions_, so this
    // has to follow the loop above. Vertices welded into one particle get the same normal, which
    // smooths the seams.
    ComputeNormals();
    for (uint32_t i = 0; i < mappedVertexCount_ && particleNormals_.size == particlePositions_.size; ++i) {
      std::memcpy(normalOutput_ + static_cast<size_t>(i) * outputStride_, &particleNormals_[weldMap_[i]],
                  sizeof(Float3));
    }
  }
  data->unlock();
  RefreshBounds();
  // The renderer draws the simulated vertices: its bounds follow them (in the frame they are in).
  SkinnedRenderer* renderer = FindRenderer();
  if (renderer != nullptr && particlePositions_.size > 0) {
    // Starting from the first particle instead of zero keeps the origin out of the box when the
    // cloth lies away from it.
    Float3 low = particlePositions_[0];
    Float3 high = low;
    for (const Float3& p : particlePositions_) {
      low = Float3{std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
      high = Float3{std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    AABB box{};
    box.center = (low + high) * 0.5f;
    box.extent = (high - low) * 0.5f;
    renderer->SetLocalBounds(box);
  }
}

// ---- Stored form ----------------------------------------------------------------------------------

template <class Archive>
void ClothComponent::Transfer(Archive& archive) {
  // Reading and writing share this body, so the order of the calls is the stored layout; moving
  // one would break data that is already stored.
  EnableableComponent::Transfer(archive);
  archive.Transfer(stretchingStiffness_, "stretchingStiffness");
  archive.Transfer(bendingStiffness_, "bendingStiffness");
  archive.Transfer(useTethers_, "useTethers", kFieldBool);
  archive.Transfer(useGravity_, "useGravity", kFieldBool);
  // The flags before this point are narrower than the floats that follow, so the position is
  // brought back to alignment first.
  archive.Align();
  archive.Transfer(damping_, "damping");
  TransferFloatWords(&externalAcceleration_.x, 3, "externalAcceleration", kTypeNameFloat3, archive);
  TransferFloatWords(&randomAcceleration_.x, 3, "randomAcceleration", kTypeNameFloat3, archive);
  archive.Transfer(worldVelocityScale_, "worldVelocityScale");
  archive.Transfer(worldAccelerationScale_, "worldAccelerationScale");
  archive.Transfer(friction_, "friction");
  archive.Transfer(collisionMassScale_, "collisionMassScale");
  archive.Transfer(useContinuousCollision_, "useContinuousCollision", kFieldBool);
  archive.Transfer(useVirtualParticles_, "useVirtualParticles", kFieldBool);
  archive.Align();
  archive.Transfer(solverFrequency_, "solverFrequency");
  archive.Transfer(sleepThreshold_, "sleepThreshold");
  TransferArrayField(coefficients_, "coefficients", archive);
  archive.Align();
  TransferReferenceArrayField(capsuleColliders_, "capsuleColliders", archive);
  TransferArrayField(sphereColliders_, "sphereColliders", archive);
  // Loading writes the fields directly and bypasses the setters, so their limits are applied again
  // here. On writing, the fields are left untouched.
  if constexpr (IsReadingArchiveKind(Archive::kKind)) {
    // Stored settings keep the setters' ranges; what is not a number takes its default.
    stretchingStiffness_ = StoredInRange(stretchingStiffness_, 1.0f, 0.0f, 1.0f);
    bendingStiffness_ = StoredInRange(bendingStiffness_, 0.0f, 0.0f, 1.0f);
    damping_ = StoredInRange(damping_, 0.0f, 0.0f, 1.0f);
    friction_ = StoredInRange(friction_, kClothDefaultScale, 0.0f, 1.0f);
    collisionMassScale_ = StoredInRange(collisionMassScale_, 0.0f, 0.0f, kSettingCeiling);
    solverFrequency_ = StoredInRange(solverFrequency_, kClothDefaultSolverFrequency, 1.0f, kSettingCeiling);
    sleepThreshold_ = StoredInRange(sleepThreshold_, kClothDefaultSleepThreshold, 0.0f, kSettingCeiling);
    worldVelocityScale_ = StoredInRange(worldVelocityScale_, kClothDefaultScale, kSettingFloor, kSettingCeiling);
    worldAccelerationScale_ = StoredInRange(worldAccelerationScale_, 1.0f, kSettingFloor, kSettingCeiling);
    externalAcceleration_ = StoredFinite(externalAcceleration_);
    randomAcceleration_ = StoredFinite(randomAcceleration_);
    // NaN becomes the unlimited value. Left as it is, it would fail the test for a distance above
    // 0 in CreateKitCloth and pin the particle.
    for (ClothCoefficient& coefficient : coefficients_) {
      if (std::isnan(coefficient.maxDistance)) coefficient.maxDistance = kLargestFloat;
      if (std::isnan(coefficient.collisionSphereDistance)) coefficient.collisionSphereDistance = kLargestFloat;
    }
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ClothComponent, "ClothComponent")
ENGINE_INSTANTIATE_TRANSFERS(ClothComponent);

void ClothComponent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call finds the class id already taken and does nothing, and once the registry is
  // finalized no class is added.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdClothComponent) != nullptr) return;
  RegisterType(MakeTypeRegistration<ClothComponent>(kClassIdClothComponent, "ClothComponent",
                                                    &EnableableComponent::typeInfo, &typeInfo));
}
