// The scene's wind zones as the modules that react to wind read them: each zone's entity (whose
// transform places and turns it), its kind, radius and strengths. The module that owns the zone
// components installs its list; until then the list is empty.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Entity;

constexpr int32_t kWindZoneDirectional = 0;
constexpr int32_t kWindZoneSpherical = 1;

struct WindZone {
  Entity* entity;
  int32_t kind;          // kWindZoneDirectional or kWindZoneSpherical
  float radius;          // of a spherical zone
  float mainStrength;
  float pulseMagnitude;  // how far the strength pulses around the main strength, as a fraction of it
  float pulseFrequency;
};

using WindZoneList = DynamicArray<WindZone*>;

// The installed list, or an empty one; never null.
const WindZoneList& GetWindZoneList();
// list null uninstalls; the list must outlive its installation.
void SetWindZoneList(const WindZoneList* list);
