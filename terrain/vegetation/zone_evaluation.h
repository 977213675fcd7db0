// What zones do to vegetation: one zone's direction and strength at a bounds, its pulsed four-lane
// contribution, and the sums over the global zone list. Walkers start at the head's previous link
// and follow previous links, so zones are visited in the order they became active (a zone that
// becomes active again moves to the end). f64 steps rounded to f32 where stored; main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"

class ZoneComponent;
struct LazyListHead;

// The point of a bounds that zones sample: the centre raised by a fraction of the height.
Float3 ZoneSamplePoint(const AABB& bounds);
// Direction (x, y, z) and strength of the zone at bounds; false, out untouched, when a spherical
// zone does not reach the bounds.
bool EvaluateZone(const ZoneComponent& zone, const AABB& bounds, float out[4]);
// The zone's pulsed contribution at time: direction x strength x weight, then the auxiliary
// strength x weight; all zero when a spherical zone does not reach.
void EvaluatePulsedZone(const ZoneComponent& zone, float out[4], const AABB& bounds, float time);
// Sum of direction x strength over the listed zones whose mode is exactly mode and that reach.
Float3 SumZoneVectors(const AABB& bounds, int32_t mode);
// Sum of the pulsed contributions of every zone in list at the time since the level loaded.
void SumPulsedZoneVectors(const LazyListHead& list, float out[4], const AABB& bounds);
