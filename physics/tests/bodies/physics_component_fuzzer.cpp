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

// Each stored kind read in every form; the checks are this file's overloads.
template <class T>
void ReadAll(const uint8_t* data, size_t size, const char* className) {
  ReadInEveryForm<T>(data, size, className, [](T& object) { Check(object); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  if (!StartQuietObjectSystemOnce([] {})) std::abort();
  const uint8_t* body = data + 1;
  const size_t length = size - 1;
  switch (data[0] % 7) {
    case 0:
      ReadAll<RigidBodyComponent>(body, length, "RigidBodyComponent");
      break;
    case 1:
      ReadAll<BoxCollision>(body, length, "BoxCollision");
      break;
    case 2:
      ReadAll<SphereCollision>(body, length, "SphereCollision");
      break;
    case 3:
      ReadAll<CapsuleCollision>(body, length, "CapsuleCollision");
      break;
    case 4:
      ReadAll<MeshCollision>(body, length, "MeshCollision");
      break;
    case 5:
      ReadAll<TerrainCollision>(body, length, "TerrainCollision");
      break;
    default:
      ReadAll<ClothComponent>(body, length, "ClothComponent");
      break;
  }
  return 0;
}
