// Arbitrary bytes read as a stored circle, box and capsule collider (classes 58, 61, 70) by the
// binary, byte-swapping and named readers, then repaired as after a load: whatever was read, the
// repaired settings are finite and in range, and the component writes itself again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/physics2d_constants.h"
#include "serialization/streams/memory_block_source.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Kind>
void CheckBase(Kind& collider) {
  collider.ValidateSettings();
  if (!std::isfinite(collider.offset.x) || !std::isfinite(collider.offset.y)) std::abort();
  if (!(collider.density >= 0.0f && collider.density <= MaximumPhysicsValue.replacement)) std::abort();
  if (!WritesBinaryAgain(collider)) std::abort();
}

bool SizeRepaired(const Float2& size) {
  return std::isfinite(size.x) && std::isfinite(size.y) && static_cast<double>(size.x) > 0.0 &&
         static_cast<double>(size.y) > 0.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartPhysics2DFuzzing()) std::abort();
  ReadInEveryForm<CircleCollision2D>(data, size, "CircleCollision2D", [](CircleCollision2D& circle) {
    CheckBase(circle);
    if (!(circle.radius >= MinimumShapeSize.replacement && circle.radius <= MaximumPhysicsValue.replacement)) {
      std::abort();
    }
  });
  ReadInEveryForm<BoxCollision2D>(data, size, "BoxCollision2D", [](BoxCollision2D& box) {
    CheckBase(box);
    if (!SizeRepaired(box.size)) std::abort();
  });
  ReadInEveryForm<CapsuleCollision2D>(data, size, "CapsuleCollision2D", [](CapsuleCollision2D& capsule) {
    CheckBase(capsule);
    if (!SizeRepaired(capsule.size) || (capsule.direction != 0 && capsule.direction != 1)) std::abort();
  });
  return 0;
}
