// Arbitrary bytes read as a stored rigid body, box, sphere, capsule, mesh or terrain collider or
// cloth (the first byte picks the class) by the binary, byte-swapping and named readers: whatever is
// read, the body's mass stays within its bounds and its drags finite, the colliders' sizes finite,
// the capsule's direction an axis, the mesh collider's skin width within its clamp and the cloth's
// settings within the ranges of their setters.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/bodies/rigid_body_component.h"
#include "physics/cloth/cloth_component.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/terrain/terrain_collision.h"
#include "physics/system/physics_constants.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

bool Finite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Check(RigidBodyComponent& body) {
  const float mass = body.GetMass();
  if (!(mass >= kMinMass && mass <= kMaxMass)) std::abort();
  if (!std::isfinite(body.GetLinearDamping()) || !std::isfinite(body.GetAngularDamping())) std::abort();
  if (body.GetPoseSmoothing() > kBodyExtrapolate) std::abort();
}
void Check(BoxCollision& box) {
  if (!Finite(box.GetSize()) || !Finite(box.GetCenter())) std::abort();
}
void Check(SphereCollision& sphere) {
  if (!std::isfinite(sphere.GetRadius()) || !Finite(sphere.GetCenter())) std::abort();
}
void Check(CapsuleCollision& capsule) {
  if (capsule.GetDirection() < 0 || capsule.GetDirection() > 2) std::abort();
  if (!std::isfinite(capsule.GetRadius()) || !std::isfinite(capsule.GetHeight())) std::abort();
}

void Check(MeshCollision& collider) {
  if (!(collider.GetSkinWidth() >= kMinSkinWidth && collider.GetSkinWidth() <= kSettingCeiling)) std::abort();
}
void Check(TerrainCollision& collider) {
  if (collider.GetTriggerFlag()) std::abort();
}
bool Within(float value, float low, float high) { return value >= low && value <= high; }
void Check(ClothComponent& cloth) {
  if (!Within(cloth.GetStretchingStiffness(), 0.0f, 1.0f) || !Within(cloth.GetBendingStiffness(), 0.0f, 1.0f) ||
      !Within(cloth.GetDamping(), 0.0f, 1.0f) || !Within(cloth.GetFriction(), 0.0f, 1.0f) ||
      !(cloth.GetSolverFrequency() >= 1.0f) || !(cloth.GetSleepThreshold() >= 0.0f) ||
      !(cloth.GetCollisionMassScale() >= 0.0f)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr FuzzKindReader kReaders[] = {
      FUZZ_READ_KIND(RigidBodyComponent),
      FUZZ_READ_KIND(BoxCollision),
      FUZZ_READ_KIND(SphereCollision),
      FUZZ_READ_KIND(CapsuleCollision),
      FUZZ_READ_KIND(MeshCollision),
      FUZZ_READ_KIND(TerrainCollision),
      FUZZ_READ_KIND(ClothComponent),
  };
  return ReadPickedFuzzKind(data, size, kReaders);
}
