// Bone transforms of an animated hierarchy: the quiet local pose setter through which skeleton
// poses are put back onto transforms without change messages, and the removal of the bone
// transforms of an entity animated by a controller component (the skeleton then plays in its pose
// only) and their restoration from the skeleton's pose.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/vector_math.h"

class Entity;
struct TransformHierarchy;

// Sets the node's local position, rotation (normalised, the identity when too short) and scale
// without messages; marks the subtree's position systems, its rotation systems when rotation or
// scale changed and its scale systems when scale changed. False, marking nothing, when nothing
// changed (compared after storing).
bool SetLocalTRSQuiet(TransformHierarchy* hierarchy, int32_t node, const Float4& position, const Quat& rotation,
                      const Float4& scale);

// With the entity's controller component bound to transforms and a skeleton asset: skinned meshes
// below the skeleton root move to their root bone and drop their bones, every bone goes directly
// under the root (keeping its world placement), the component unbinds, and every transform that
// carries nothing but itself goes unless it is exposed by name (its last path component) or is
// the parent of a kept one. The component is then no longer bound to transforms. Nothing happens
// otherwise (a second call does nothing).
void RemoveBoneTransforms(Entity* entity, const char* const* exposedNames, size_t exposedCount);
// The reverse, with the component not bound to transforms: a transform per skeleton node below the
// root (found by name, else made), under its parent node's transform, in the skeleton's pose; the
// skinned meshes get their root bone and bones back by their hashes. Bound to transforms again.
void RestoreBoneTransforms(Entity* entity);
