// Arbitrary bytes read as a stored six-axis, hinge, fixed, twist-and-swing or spring joint (the first
// byte picks the class) by the binary, byte-swapping and named readers: whatever is read, every
// vector is finite, every clamped setting lies in its range and the twist pairs are ordered.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics/joints/fixed_joint.h"
#include "physics/joints/hinge_joint.h"
#include "physics/joints/six_axis_joint.h"
#include "physics/joints/spring_joint.h"
#include "physics/joints/twist_swing_joint.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// Infinities fail here as well as NaN.
bool Finite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A NaN fails both comparisons and so counts as out of range, which spares the callers a separate
// test.
bool Within(float value, float low, float high) { return value >= low && value <= high; }

// Break thresholds may be infinite, since that is the value for an unbreakable joint, so only NaN
// is refused. A broken rule ends in abort, which the fuzzer records as a crash together with its
// input.
void CheckBase(JointComponent& joint) {
  if (!Finite(joint.GetAnchor()) || !Finite(joint.GetAxis()) || !Finite(joint.GetOtherAnchor())) std::abort();
  if (std::isnan(joint.GetBreakForce()) || std::isnan(joint.GetBreakTorque())) std::abort();
}
// The limit's own value is left to the callers, because its rule depends on the joint.
void CheckBound(const LimitBound& bound) {
  if (!Within(bound.bounce, 0.0f, 1.0f) || !Within(bound.contactDistance, 0.0f, kSettingCeiling)) std::abort();
}
void Check(SixAxisJointComponent& joint) {
  CheckBase(joint);
  for (const LimitBound* bound : {&joint.GetLinearLimit(), &joint.GetTwistLowLimit(), &joint.GetTwistHighLimit(),
                                  &joint.GetSwing1Limit(), &joint.GetSwing2Limit()}) {
    CheckBound(*bound);
  }
  if (joint.GetTwistLowLimit().value > joint.GetTwistHighLimit().value) std::abort();
  const Quat& q = joint.GetTargetOrientation();
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) std::abort();
  if (!Within(joint.GetProjectionAngle(), 0.0f, kMaxProjectionAngle)) std::abort();
  // A stored motion is an arbitrary number until it is checked, so each of the three linear axes
  // must hold one from locked to free.
  for (int axis = 0; axis < 3; ++axis) {
    if (joint.GetLinearMotion(axis) < kAxisLocked || joint.GetLinearMotion(axis) > kAxisFree) std::abort();
  }
}
void Check(HingeJointComponent& joint) {
  CheckBase(joint);
  // Written as a negated <= so that a NaN on either end aborts too; min > max would let it pass.
  if (!(joint.GetRange().min <= joint.GetRange().max)) std::abort();
  if (!Within(joint.GetMotor().forceLimit, 0.0f, kSettingCeiling)) std::abort();
}
void Check(FixedJointComponent& joint) { CheckBase(joint); }
void Check(TwistSwingJointComponent& joint) {
  CheckBase(joint);
  if (joint.GetLowerTwistLimit().value > joint.GetUpperTwistLimit().value) std::abort();
  if (!Finite(joint.GetSwingAxis()) || std::isnan(joint.GetProjectionDistance())) std::abort();
  CheckBound(joint.GetSwing1Limit());
}
void Check(SpringJointComponent& joint) {
  CheckBase(joint);
  // The tolerance has a floor above zero, unlike the spring, which may be 0.
  if (!Within(joint.GetTolerance(), kMinTolerance, kSettingCeiling) || !Within(joint.GetSpring(), 0.0f, kSettingCeiling)) {
    std::abort();
  }
}

}  // namespace

// The position in the table ties the first byte to a class, so reordering the entries changes
// which joint a saved input exercises.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr FuzzKindReader kReaders[] = {
      FUZZ_READ_KIND(SixAxisJointComponent),
      FUZZ_READ_KIND(HingeJointComponent),
      FUZZ_READ_KIND(FixedJointComponent),
      FUZZ_READ_KIND(TwistSwingJointComponent),
      FUZZ_READ_KIND(SpringJointComponent),
  };
  return ReadPickedFuzzKind(data, size, kReaders);
}
