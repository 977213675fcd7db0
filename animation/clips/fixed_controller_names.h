// What a clip asks of binding resolution: the index of a fixed controller parameter name, and the
// codes transform bindings carry. Until binding resolution installs its table, no name is fixed.
#pragma once

#include <cstdint>

#include "objects/core/core_classes.h"

// Names with an index above this were added after the first set of controller parameters.
constexpr int32_t kLastBasicControllerNameIndex = 13;
// The handler index of bindings to a fixed controller parameter (the attribute hash is its index).
constexpr uint8_t kFixedControllerParameterHandler = 8;
// Transform bindings: the transform component's class id and the channel in the attribute hash.
constexpr ClassId kClassIdTransformForBindings = kClassIdTransformComponent;
constexpr uint32_t kTransformChannelPosition = 1;
constexpr uint32_t kTransformChannelRotation = 2;
constexpr uint32_t kTransformChannelScale = 3;
constexpr uint32_t kTransformChannelEuler = 4;

// The index of the fixed controller name whose CRC-32 is nameHash, or -1.
using FixedControllerNameLookup = int32_t (*)(uint32_t nameHash);
void SetFixedControllerNameLookup(FixedControllerNameLookup lookup);
int32_t FindFixedControllerNameIndex(uint32_t nameHash);
