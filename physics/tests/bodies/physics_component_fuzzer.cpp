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

template <class T>
void ReadNamed(const uint8_t* data, size_t size, const char* className) {
  static LayoutTree* tree = [className] {
    auto* built = new LayoutTree();
    T model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(built, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, className);
    return built;
  }();
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(data), size);
  MemoryBlockSource source(bytes);
  T object(kMemoryTagDefault, 0);
  NamedFieldReader reader;
  reader.Setup(tree->Root(), 0, static_cast<uint32_t>(size), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(size));
  ReadObjectNamed(object, reader, className);
  reader.reader.Detach();
  Check(object);
}

template <class T>
void ReadAll(const uint8_t* data, size_t size, const char* className) {
  {
    T object(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<BinaryReader>(object, data, size);
    Check(object);
  }
  {
    T object(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<SwappedBinaryReader>(object, data, size);
    Check(object);
  }
  ReadNamed<T>(data, size, className);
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
