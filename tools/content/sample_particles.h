// The sample particle system "Sparks": an entity at the origin turned -90 degrees about x (its +z
// up) whose particle effect component loops a 5-second cycle of 20 particles a second.
#pragma once

#include <cstdint>

class ObjectFileWriter;

// Adds the entity, its transform and the component with local ids firstId to firstId + 2.
void AddSampleSparks(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);
