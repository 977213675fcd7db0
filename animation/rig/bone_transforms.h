// Bone transforms of an animated hierarchy: the quiet local pose setter through which skeleton
// poses are put back onto transforms without change messages.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"

struct TransformHierarchy;

// Sets the node's local position, rotation (normalised, the identity when too short) and scale
// without messages; marks the subtree's position systems, its rotation systems when rotation or
// scale changed and its scale systems when scale changed. False, marking nothing, when nothing
// changed (compared after storing).
bool SetLocalTRSQuiet(TransformHierarchy* hierarchy, int32_t node, const Float4& position, const Quat& rotation,
                      const Float4& scale);
