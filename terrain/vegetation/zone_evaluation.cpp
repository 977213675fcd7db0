/*
 * Computes how zones act on a bounds, in a plain and a pulsed form. Both take the direction from
 * the zone's axis or from its position, use the same falloff and walk the list in the same order.
 * The plain form uses the falloff only to decide reach, while the pulsed form also weights by it.
 * No state is kept between calls: results depend on the zones, their transforms, the bounds and
 * the time.
 */
#include "terrain/vegetation/zone_evaluation.h"

#include <cmath>

#include "app/frame_clock.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/zone_component.h"
#include "terrain/vegetation/response_arithmetic.h"
#include "terrain/vegetation/vegetation_constants.h"

namespace {

float F(double value) { return RoundToFloat(value); }

// Null when the zone has no owner; ZonePosition then falls back to the origin and DirectionalAxis
// to the unrotated local forward.
const TransformComponent* TransformOf(const ZoneComponent& zone) {
  return zone.GetOwner() != nullptr ? GetTransformOfEntity(zone.GetOwner()) : nullptr;
}

Float3 ZonePosition(const ZoneComponent& zone) {
  const TransformComponent* transform = TransformOf(zone);
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

void DirectionalAxis(const ZoneComponent& zone, float d[3]) {
  const TransformComponent* transform = TransformOf(zone);
  const Float3 axis = transform != nullptr ? transform->RotateDirectionToWorld(kZoneLocalForward) : kZoneLocalForward;
  d[0] = axis.x;
  d[1] = axis.y;
  d[2] = axis.z;
  NormalizeRounded(d);
}

// The falloff of a spherical zone at bounds: not above 0 when it does not reach.
float Falloff(const ZoneComponent& zone, const Float3& position, const AABB& bounds) {
  const float radiusSquared = F(double{zone.radius} * zone.radius);
  // A zero radius reaches nothing (the quotient would be infinite or undefined).
  if (!(radiusSquared > 0.0f)) return 0.0f;
  const float q = SqrDistancePointAABB(position, bounds);
  // Falls linearly with the squared distance. With radius 10, a squared distance of 25 gives 0.75,
  // and 100 gives 0, which callers treat as out of reach.
  return F(kResponseUnitWide - double{q} / radiusSquared);
}

// The unit direction from the zone to the sample point; zero when they coincide (no direction).
void AwayDirection(const Float3& position, const Float3& point, float d[3]) {
  d[0] = F(double{point.x} - position.x);
  d[1] = F(double{point.y} - position.y);
  d[2] = F(double{point.z} - position.z);
  NormalizeRounded(d);
}

template <class Visit>
void ForEachZoneInOrder(const LazyListHead& list, Visit visit) {
  // The list is circular and its head carries no zone, so the walk ends on returning to it. The
  // link is read after the visit, so visit must not unlink the node.
  const LazyListNode* head = list.head;
  if (head == nullptr) return;
  for (const LazyListNode* node = head->previous; node != nullptr && node != head; node = node->previous) {
    // The cast needs the list node to sit at the very start of ZoneListNode.
    const ZoneComponent* zone = reinterpret_cast<const ZoneListNode*>(node)->owner;
    if (zone != nullptr) visit(*zone);
  }
}

}  // namespace

Float3 ZoneSamplePoint(const AABB& bounds) {
  const float top = F(double{bounds.center.y} + bounds.extent.y);
  const float bottom = F(double{bounds.center.y} - bounds.extent.y);
  // With centre height 10 and extent 4, top is 14 and bottom 6, so the point lies at 10 plus 8
  // times the fraction.
  return {bounds.center.x, F(bounds.center.y + (double{top} - bottom) * kZoneSampleHeightFraction), bounds.center.z};
}

bool EvaluateZone(const ZoneComponent& zone, const AABB& bounds, float out[4]) {
  float d[3];
  if (zone.mode == kZoneModeDirectional) {
    DirectionalAxis(zone, d);
  } else {
    const Float3 position = ZonePosition(zone);
    // Reach is measured to the box, but the direction below goes to the sample point.
    if (!(Falloff(zone, position, bounds) > 0.0f)) return false;
    AwayDirection(position, ZoneSamplePoint(bounds), d);
  }
  out[0] = d[0];
  out[1] = d[1];
  out[2] = d[2];
  // The strength is not reduced by distance: a zone that barely reaches counts in full.
  out[3] = zone.strength;
  return true;
}

void EvaluatePulsedZone(const ZoneComponent& zone, float out[4], const AABB& bounds, float time) {
  const Float3 point = ZoneSamplePoint(bounds);
  const float timePhase = F(zone.pulseRate * (double{time} * kZonePulseTimeScale));
  // x and z share one scale, so places with the same x + z pulse together.
  const float x = F(timePhase + point.x * kZonePulseSpatialScale + point.z * kZonePulseSpatialScale);
  const float a = F(std::cos(double{F(x * kZonePulseHarmonicA)}));
  const float b = F(std::cos(double{x}));
  const float c = F(std::cos(double{F(x * kZonePulseHarmonicB)}));
  const float wave = F((double{a} + b + c) * kZonePulseGain);
  // The pulse swings around the unit, so an amplitude of 0 leaves a steady weight of 1.
  const float pulse = F(double{wave} * zone.pulseAmplitude + kResponseUnitWide);
  float d[3];
  float weight = pulse;
  if (zone.mode == kZoneModeDirectional) {
    DirectionalAxis(zone, d);
  } else {
    const Float3 position = ZonePosition(zone);
    const float falloff = Falloff(zone, position, bounds);
    if (!(falloff > 0.0f)) {
      // Zeros are written, not skipped, because SumPulsedZoneVectors adds the result without a
      // test.
      out[0] = out[1] = out[2] = out[3] = 0.0f;
      return;
    }
    // A falloff of 0.75 and a pulse of 1.2 give a weight of 0.9.
    weight = F(double{falloff} * pulse);
    AwayDirection(position, point, d);
  }
  for (int i = 0; i < 3; ++i) out[i] = F(double{zone.strength} * d[i] * weight);
  out[3] = F(double{zone.auxiliaryStrength} * weight);
}

Float3 SumZoneVectors(const AABB& bounds, int32_t mode) {
  Float3 sum{0.0f, 0.0f, 0.0f};
  ForEachZoneInOrder(GetZoneList(), [&](const ZoneComponent& zone) {
    float v[4];
    // The mode is tested first, and v is read only after EvaluateZone has filled it.
    if (zone.mode != mode || !EvaluateZone(zone, bounds, v)) return;
    // Rounding follows each product and each addition, so the visiting order can affect the last
    // bits of the sum.
    sum.x = F(double{sum.x} + F(double{v[0]} * v[3]));
    sum.y = F(double{sum.y} + F(double{v[1]} * v[3]));
    sum.z = F(double{sum.z} + F(double{v[2]} * v[3]));
  });
  return sum;
}

void SumPulsedZoneVectors(const LazyListHead& list, float out[4], const AABB& bounds) {
  const FrameClock* clock = GetFrameClock();
  // Read once, so the zones in one sum pulse at the same time; without a clock the time is 0.
  const float time = clock != nullptr ? F(clock->GetTimeSinceLevelLoad()) : 0.0f;
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  ForEachZoneInOrder(list, [&](const ZoneComponent& zone) {
    float v[4];
    EvaluatePulsedZone(zone, v, bounds, time);
    for (int i = 0; i < 4; ++i) out[i] = F(double{out[i]} + v[i]);
  });
}
