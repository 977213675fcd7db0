// Arbitrary bytes read as the track, elastic and axle joints and as each stored effect kind by the
// binary, byte-swapping and named readers, then limited as after a load: the settings are in range
// and finite whatever was read, and the limited component writes itself again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "physics2d/effects/contact_surfaces_2d.h"
#include "physics2d/effects/effect_component_2d.h"
#include "physics2d/effects/fluid_volume_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/joints/track_elastic_axle_joints_2d.h"
#include "physics2d/tests/module/physics2d_fuzz_start.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

constexpr float kMax = MaximumPhysicsValue.replacement;
// Also rejects NaN: both comparisons are false for it, so a value that passes is a real number
// within the bounds.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }
// The range for settings that may be negative, such as angles, speeds and strengths.
bool Signed(float value) { return InRange(value, -kMax, kMax); }
bool Finite(const Float2& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Limits each object that was read, then checks it, then writes it again. The order matters: raw
// bytes may hold any value, so the check is fair only after CheckConsistency.
template <class T, class Check>
void Read(const uint8_t* data, size_t size, const char* name, Check check) {
  ReadInEveryForm<T>(data, size, name, [&](T& object) {
    object.CheckConsistency();
    check(object);
    // A failure ends the process, which is how a fuzz target tells the fuzzer that this input is
    // worth keeping.
    if (!WritesBinaryAgain(object)) std::abort();
  });
}

// Shared by the joints below, which all have an anchor point on each of the two bodies. Only
// finiteness is asked of the points, not a range.
void CheckPoints(PointPairJointComponent2D& joint) {
  if (!Finite(joint.bodyPoint) || !Finite(joint.otherBodyPoint)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs above 65536 bytes are skipped to keep each run short.
  if (size > (1u << 16)) return 0;
  // Runs before any read, on every call; if the setup fails, no result would mean anything.
  if (!StartPhysics2DFuzzing()) std::abort();
  // The same bytes go to every kind in turn, so one input tests all of them.
  Read<TrackJointComponent2D>(data, size, "TrackJointComponent2D", [](TrackJointComponent2D& j) {
    CheckPoints(j);
    if (!Signed(j.trackAngle) || !Signed(j.motor.speed) || !InRange(j.motor.torqueLimit, 0.0f, kMax)) std::abort();
    // Besides each limit being in range, the pair must be ordered; equal limits are accepted.
    if (!Signed(j.range.lower) || !Signed(j.range.upper) || j.range.upper < j.range.lower) std::abort();
  });
  Read<ElasticJointComponent2D>(data, size, "ElasticJointComponent2D", [](ElasticJointComponent2D& j) {
    CheckPoints(j);
    // The distance has a lower bound of LinearTolerance and not 0, so an elastic joint never ends
    // up with no length.
    if (!InRange(j.distance, LinearTolerance, kMax) || !InRange(j.dampingRatio, 0.0f, UnitLimit)) std::abort();
    if (!InRange(j.frequency, 0.0f, kMax)) std::abort();
  });
  Read<AxleJointComponent2D>(data, size, "AxleJointComponent2D", [](AxleJointComponent2D& j) {
    CheckPoints(j);
    if (!Signed(j.suspension.angle) || !InRange(j.suspension.frequency, 0.0f, kMax)) std::abort();
    if (!InRange(j.suspension.dampingRatio, 0.0f, UnitLimit) || !Signed(j.motor.speed)) std::abort();
  });
  Read<SteadyForceComponent2D>(data, size, "SteadyForceComponent2D", [](SteadyForceComponent2D& e) {
    // Forces and torque need only be finite; unlike the other settings they are held to no range
    // here.
    if (!Finite(e.force) || !Finite(e.localForce) || !std::isfinite(e.torque)) std::abort();
  });
  Read<DirectionalFieldComponent2D>(data, size, "DirectionalFieldComponent2D", [](DirectionalFieldComponent2D& e) {
    if (!Signed(e.pushAngle) || !Signed(e.pushStrength) || !Signed(e.pushJitter)) std::abort();
    if (!InRange(e.linearDamping, 0.0f, kMax) || !InRange(e.spinDamping, 0.0f, kMax)) std::abort();
    if (e.pushPoint < 0 || e.pushPoint > 1) std::abort();
  });
  Read<RadialFieldComponent2D>(data, size, "RadialFieldComponent2D", [](RadialFieldComponent2D& e) {
    if (!Signed(e.pushStrength) || !Signed(e.pushJitter)) std::abort();
    // The factor must stay at or above its minimum, so 0 is not accepted even though it is finite.
    if (!InRange(e.distanceFactor, kMinimumDistanceFactor.replacement, kMax)) std::abort();
    // These are stored as plain integers, so arbitrary bytes can give any number; after limiting,
    // each must name an existing choice.
    if (e.source < 0 || e.source > 1 || e.pushPoint < 0 || e.pushPoint > 1 || e.falloff < 0 || e.falloff > 2) {
      std::abort();
    }
  });
  Read<FluidVolumeComponent2D>(data, size, "FluidVolumeComponent2D", [](FluidVolumeComponent2D& e) {
    if (!Signed(e.surfaceLevel) || !Signed(e.currentAngle) || !Signed(e.currentStrength)) std::abort();
    if (!InRange(e.density, 0.0f, kMax) || !InRange(e.linearDamping, 0.0f, kMax)) std::abort();
  });
  Read<OneWaySurfaceComponent2D>(data, size, "OneWaySurfaceComponent2D", [](OneWaySurfaceComponent2D& e) {
    // Each arc has its own upper limit and starts at 0, while the rotation may be negative.
    if (!InRange(e.topArc, 0.0f, kLargestTopArc) || !InRange(e.flankArc, 0.0f, kLargestFlankArc)) std::abort();
    if (!Signed(e.arcRotation)) std::abort();
  });
  Read<ConveyorSurfaceComponent2D>(data, size, "ConveyorSurfaceComponent2D", [](ConveyorSurfaceComponent2D& e) {
    if (!Signed(e.speed) || !Signed(e.speedJitter) || !InRange(e.pushScale, 0.0f, UnitLimit)) std::abort();
  });
  return 0;
}
