// Arbitrary bytes read as a stored 2D rigid body (class 50) by the binary, byte-swapping and named
// readers, then limited as after a load: the settings are in range whatever was read, and the
// limited component describes and writes itself again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/streams/memory_block_source.h"

namespace {

void Check(RigidBodyComponent2D& body) {
  body.ClampSettings();
  if (!(body.mass >= MinimumShapeSize.replacement && body.mass <= MaximumPhysicsValue.replacement)) std::abort();
  if (!(body.velocityDrag >= 0.0f && body.velocityDrag <= MaximumPhysicsValue.replacement)) std::abort();
  if (!(body.spinDrag >= 0.0f && body.spinDrag <= MaximumPhysicsValue.replacement)) std::abort();
  if (!(body.gravityMultiplier >= MinimumPhysicsValue.replacement &&
        body.gravityMultiplier <= MaximumPhysicsValue.replacement)) {
    std::abort();
  }
  if (body.poseSmoothing < 0 || body.poseSmoothing > 2 || body.restPolicy < 0 || body.restPolicy > 2) std::abort();
  if (body.sweepMode < 0 || body.sweepMode > 1 || body.bodyKind < 0 || body.bodyKind > 3) std::abort();
  if ((body.freezeFlags & ~kFreezeAll2D) != 0) std::abort();
  if (!WritesBinaryAgain(body)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  if (!StartPhysics2DFuzzing()) std::abort();
  ReadInEveryForm<RigidBodyComponent2D>(data, size, kRigidBodyComponent2DTypeName,
                                        [](RigidBodyComponent2D& body) { Check(body); });
  return 0;
}
