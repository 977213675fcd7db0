/*
 * Works in place on the emitter's particle array, treating each position as the end of the step
 * and finding its start from the velocity. Step does its ray and reflection in world space and
 * writes the results back in the emitter's own space, which it learns from the frame state.
 * Particles that bounce and survive widen the shared bounds; spent ones leave the array, so its
 * order is not kept.
 */
#include "particles/classic/classic_particle_collider.h"

#include <cmath>

#include "foundation/math/matrix44.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_collision_events.h"
#include "physics/queries/particle_collision.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo ClassicParticleCollider::typeInfo;

ClassicParticleCollider::ClassicParticleCollider(MemoryTag memoryTag, int32_t creationMode)
    : Component(memoryTag, creationMode) {
  ResetToDefaults();
}

void ClassicParticleCollider::ResetToDefaults() {
  Component::ResetToDefaults();
  killBelowSpeed = 0.0f;
  bounce = kClassicDefaultBounce;
  lifeLossPerHit = 0.0f;
  // Every bit set: the ray may hit any layer until a mask is set or loaded.
  layerMask = 0xFFFFFFFFu;
  sendMessages = 0;
}

void ClassicParticleCollider::Step(ClassicParticleArray& particles, ClassicParticleFrameState& frame, float dt) {
  Physics3DAuxiliaryInterface* physics = GetPhysics3DAuxiliaryInterface();
  if (physics == nullptr) return;  // without 3D physics no particle collides
  const float kill2 = killBelowSpeed * killBelowSpeed;
  Entity* self = GetOwner();
  // Local simulation: particles go to world space by the pose without scale and back by its inverse.
  const bool local = frame.worldSimulation == 0;
  // Stays the identity for world simulation, and for a local emitter whose owner or transform is
  // missing.
  Matrix44 toWorld;
  toWorld.SetIdentity();
  if (local && self != nullptr) {
    if (const auto* transform = static_cast<const TransformComponent*>(GetEntityTransform(self))) {
      toWorld = transform->GetLocalToWorldMatrixNoScale();
    }
  }
  auto vectorToWorld = [&](const Float3& v) { return local ? toWorld.MultiplyVector3(v) : v; };
  auto pointToWorld = [&](const Float3& p) { return local ? toWorld.MultiplyPoint3(p) : p; };
  auto vectorToLocal = [&](const Float3& v) {
    if (!local) return v;
    // The transposed rotation.
    return Float3{toWorld.m[0] * v.x + toWorld.m[1] * v.y + toWorld.m[2] * v.z,
                  toWorld.m[4] * v.x + toWorld.m[5] * v.y + toWorld.m[6] * v.z,
                  toWorld.m[8] * v.x + toWorld.m[9] * v.y + toWorld.m[10] * v.z};
  };
  // Takes the translation off before turning back. The transposed rotation undoes toWorld only
  // because that matrix carries no scale.
  auto pointToLocal = [&](const Float3& p) {
    return local ? vectorToLocal(p - Float3{toWorld.m[12], toWorld.m[13], toWorld.m[14]}) : p;
  };

  size_t i = 0;
  while (i < particles.size) {
    ClassicParticle& particle = particles[i];
    const Float3 d = vectorToWorld(particle.velocity * dt);
    const Float3 p = pointToWorld(particle.position);
    const float length = d.Magnitude();
    if (!(length >= kClassicEpsilon)) {  // resting (or not a number): no ray
      ++i;
      continue;
    }
    SceneQueryHit hit{};
    // The ray starts where the step began and runs half a particle size past its end, so a
    // particle whose edge touches a surface counts as a hit.
    if (!physics->CastRay(p - d, d * (1.0f / length), length + 0.5f * particle.size, layerMask, 0, hit)) {
      ++i;
      continue;
    }
    const float radius = particle.size * kColliderRadiusFactor;
    const Float3 vb = vectorToWorld(particle.velocity) * bounce;
    // Mirrors the scaled velocity about the surface. With velocity (3, -4, 0), bounce 0.5 and
    // normal (0, 1, 0), vb is (1.5, -2, 0) and the result (1.5, 2, 0).
    const Float3 reflected = vb - hit.normal * (2.0f * Dot(hit.normal, vb));
    particle.velocity = vectorToLocal(reflected);
    // Set off the surface along the normal, so the particle does not rest inside what it hit.
    particle.position = pointToLocal(hit.point + hit.normal * radius);
    if (sendMessages != 0 && self != nullptr) {
      Entity* other = physics->GetHitEntity(hit);
      ::SendMessageToEntity(self, ParticleCollisionMessage,
                          MessagePayload{&Entity::typeInfo, reinterpret_cast<intptr_t>(other), 0});
      // The owner is told even when the hit has no entity, with a null payload; the other side
      // only if there is one.
      if (other != nullptr) {
        ::SendMessageToEntity(other, ParticleCollisionMessage,
                            MessagePayload{&Entity::typeInfo, reinterpret_cast<intptr_t>(self), 0});
      }
    }
    particle.lifeLeft -= lifeLossPerHit;
    // The speed test uses the speed after the bounce: (1.5, 2, 0) has square 6.25, so a limit of 2
    // keeps it and a limit of 3 removes it.
    if (particle.lifeLeft <= 0.0f || Dot(reflected, reflected) < kill2) {
      // The last particle fills the gap and i stays, so the moved one gets its own test next.
      particle = particles[particles.size - 1];
      --particles.size;
      continue;
    }
    frame.bounds.Encapsulate(particle.position);
    ++i;
  }
}

template <class Archive>
void ClassicParticleCollider::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.Transfer(bounce, "bounce");
  archive.Transfer(lifeLossPerHit, "lifeLossPerHit");
  // The mask goes through a temporary wrapper and is copied back, which is what brings a loaded
  // value into the field.
  BitMask32 mask{layerMask};
  TransferValueField(mask, "layerMask", archive);
  layerMask = mask.bits;
  archive.Transfer(sendMessages, "sendMessages", kFieldBool);
  archive.Align();
  archive.Transfer(killBelowSpeed, "killBelowSpeed");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ClassicParticleCollider)
ENGINE_INSTANTIATE_TRANSFERS(ClassicParticleCollider);

void ClassicParticleCollider::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // Registers at most once: a known class id, a finalized registry or none at all ends the call.
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdClassicParticleCollider) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<ClassicParticleCollider>(kClassIdClassicParticleCollider, "ClassicParticleCollider",
                                                             &Component::typeInfo, &typeInfo));
}
