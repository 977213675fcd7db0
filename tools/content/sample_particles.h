// The sample particle system "Sparks": an entity at the origin turned -90 degrees about x (its +z
// up) whose particle effect component loops a 5-second cycle of 20 particles a second from a narrow
// upward cone, drawn by its particle renderer as soft additive dots.
#pragma once

#include <cstdint>

class ObjectFileWriter;

// Adds the entity, its transform, the component and its renderer with its material, shader and
// texture, with local ids firstId to firstId + 6.
void AddSampleSparks(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);
