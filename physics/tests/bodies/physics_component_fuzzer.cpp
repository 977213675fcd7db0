// Arbitrary bytes read as a stored rigid body, box, sphere or capsule collider (the first byte picks
// the class) by the binary, byte-swapping and named readers: whatever is read, the body's mass stays
// within its bounds and its drags finite, the colliders' sizes finite and the capsule's direction an
// axis.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/bodies/rigid_body_component.h"
#include "physics/colliders/primitive_colliders.h"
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
  switch (data[0] % 4) {
    case 0:
      ReadAll<RigidBodyComponent>(body, length, "RigidBodyComponent");
      break;
    case 1:
      ReadAll<BoxCollision>(body, length, "BoxCollision");
      break;
    case 2:
      ReadAll<SphereCollision>(body, length, "SphereCollision");
      break;
    default:
      ReadAll<CapsuleCollision>(body, length, "CapsuleCollision");
      break;
  }
  return 0;
}
