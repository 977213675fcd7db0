// One clip put straight onto an entity at a time, without a graph: through the entity's controller
// animation component when it has one that can play the clip, else by evaluating the clip's curves
// on the transforms and properties they name below the entity. Main thread.
#pragma once

#include <cstdint>

class ClipAsset;
class Entity;

// time is wrapped over the clip's range by wrapMode for the curves; the component gets it as given.
// Curves without keys, with a key time that is not finite, or whose target does not bind are
// skipped. The transform changes are announced once at the end.
void SampleClipOnEntity(Entity* entity, ClipAsset* clip, float time, int32_t wrapMode);
