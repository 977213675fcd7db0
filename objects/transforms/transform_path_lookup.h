// Paths of transforms: slash-separated Entity names resolved below a transform (child/grandchild,
// ../sibling) or from the scene's active Entities (/root/child), the path of a transform relative to
// an ancestor, and the per-Entity step of the scene-root search. Lookups run on the main thread.
// The member operations (FindChildByPath, FindDescendantByName, BuildPath, SendMessageToSubtree)
// are declared with TransformComponent.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"

class Entity;
class TransformComponent;

// At most this many FindChildByPath calls nest (one per path segment); deeper lookups find nothing.
constexpr int32_t kMaxPathLookupNesting = 2000;

// A path starting with '/' matches only parentless transforms at its first segment. The effectively
// active Entities are searched, tagged ones first, each list in its order.
TransformComponent* FindTransformFromSceneRoots(const char* path);
// The entity's transform when its name is the path's first segment (and, with rootsOnly, the
// transform has no parent), resolved further with the rest of the path.
TransformComponent* MatchRootSegment(const char* path, Entity* entity, bool rootsOnly);
// A non-empty path gets '/' and the segment; an empty one becomes the segment.
// entry point for tests' checks of the path builder; game has no other caller.
void AppendPathSegment(CoreString& path, const char* segment);
// The depth of the FindChildByPath calls running now (0 outside any lookup).
// entry point for tests' checks: the path look-up's nesting depth; game has no reader.
int32_t GetPathLookupNesting();
