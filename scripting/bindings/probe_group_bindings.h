// The probe group and detail-level bindings' work beyond one accessor call: the compare-and-mark
// store of a probe group's settings, the detail-level manager's fade duration and the forced mask.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "render/lighting/probes/probe_group.h"
#include "render/pipeline/detail/detail_level_group.h"

// Stores value and marks the grid for a rebuild, only when it differs from the stored one.
template <class T>
void StoreProbeGroupValue(ProbeGroup& group, T& field, const T& value) {
  if (field == value) return;
  field = value;
  group.dirty = 1;
}
void StoreProbeGroupValue(ProbeGroup& group, Float3& field, const Float3& value);

// The detail-level manager's cross-fade duration; 0 without a manager.
float DetailFadeDuration();
void SetDetailFadeDuration(float seconds);
bool SetDetailGroupFlag(DetailLevelGroup& group, bool value);
int32_t DetailGroupForcedMask(const DetailLevelGroup& group);
