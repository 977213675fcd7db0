// Arbitrary bytes read as each of the six stored joint kinds by the binary, byte-swapping and named
// readers, then limited as after a load: the settings are in range and finite whatever was read, and
// the limited component writes itself again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

// NaN fails both comparisons and counts as out of range, so ranged values need no separate finite
// check.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }
bool Finite(const Float2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Limiting comes first, and the other checks go through here before they look at a field. Reading
// a field earlier would test the raw input instead.
void CheckBase(JointComponent2D& joint) {
  joint.ValidateSettings();
  // std::abort works in every build, while an assert would vanish under NDEBUG. Unlimited is a
  // valid setting here, so the upper bound is kNoLimit and not kMax.
  if (!InRange(joint.forceToBreak, 0.0f, kNoLimit) || !InRange(joint.torqueToBreak, 0.0f, kNoLimit)) std::abort();
}
void CheckPoints(PointPairJointComponent2D& joint) {
  CheckBase(joint);
  if (!Finite(joint.bodyPoint) || !Finite(joint.otherBodyPoint)) std::abort();
}
constexpr float kMax = MaximumPhysicsValue.replacement;

template <class T, class Check>
void Read(const uint8_t* data, size_t size, const char* name, Check check) {
  ReadInEveryForm<T>(data, size, name, [&](T& joint) {
    check(joint);
    // The check has already limited the joint, so this writes the corrected values and not the
    // ones that were read.
    if (!WritesBinaryAgain(joint)) std::abort();
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 65536 bytes are skipped, which bounds the work for one run.
  if (size > (1u << 16)) return 0;
  // A failed start must stop the run, or inputs would pass without being tested.
  if (!StartPhysics2DFuzzing()) std::abort();
  Read<SpanJointComponent2D>(data, size, "SpanJointComponent2D", [](SpanJointComponent2D& j) {
    CheckPoints(j);
    if (!InRange(j.span, LinearTolerance, kMax)) std::abort();
  });
  Read<SwivelJointComponent2D>(data, size, "SwivelJointComponent2D", [](SwivelJointComponent2D& j) {
    CheckPoints(j);
    if (!InRange(j.drive.speed, -kMax, kMax) || !InRange(j.drive.torqueLimit, 0.0f, kMax)) std::abort();
    // The order of the two ends is not checked: a reversed range is kept as stored and sorted only
    // when it is sent to the constraint.
    if (!InRange(j.turnRange.lowest, -kMax, kMax) || !InRange(j.turnRange.highest, -kMax, kMax)) std::abort();
  });
  Read<BrakeJointComponent2D>(data, size, "BrakeJointComponent2D", [](BrakeJointComponent2D& j) {
    CheckPoints(j);
    if (!InRange(j.forceCap, 0.0f, kMax) || !InRange(j.torqueCap, 0.0f, kMax)) std::abort();
  });
  Read<BondJointComponent2D>(data, size, "BondJointComponent2D", [](BondJointComponent2D& j) {
    CheckPoints(j);
    if (!InRange(j.springRate, 0.0f, kMax) || !InRange(j.springDamping, 0.0f, UnitLimit)) std::abort();
  });
  Read<OffsetJointComponent2D>(data, size, "OffsetJointComponent2D", [](OffsetJointComponent2D& j) {
    CheckBase(j);
    // The offsets have no range to test, only that they are finite.
    if (!InRange(j.catchUpFactor, 0.0f, UnitLimit) || !Finite(j.positionOffset) || !std::isfinite(j.angleOffset)) {
      std::abort();
    }
  });
  Read<DragJointComponent2D>(data, size, "DragJointComponent2D", [](DragJointComponent2D& j) {
    CheckBase(j);
    // The drag joint must end without an other body and with collision on, whatever the bytes
    // said.
    if (!Finite(j.goalPoint) || !Finite(j.bodyPoint) || j.otherBody != 0 || j.bodiesCollide != 1) std::abort();
    if (!InRange(j.springDamping, 0.0f, UnitLimit) || !InRange(j.forceCap, 0.0f, kMax)) std::abort();
  });
  return 0;
}
