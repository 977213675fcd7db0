// The sample scene's sound emitter: an entity in front of the listener camera whose emitter loops
// the chime in 3D (logarithmic rolloff from a minimum distance of 1), with the chime's sound asset
// beside it in the scene.
#pragma once

#include <cstdint>

class ObjectFileWriter;

// How far in front of the listener the emitter stands unless the tool is told otherwise.
constexpr float kSampleEmitterDistance = 4.0f;

// Adds the entity, its transform, the emitter and the chime's asset with local ids from firstId on
// (four ids), at distance in front of the listener at listenerZ on the z axis. With a sound asset's
// local id the emitter plays that asset instead, and no chime is written.
void AddSampleChimeEmitter(ObjectFileWriter& writer, int64_t firstId, float listenerZ, float distance, bool bigEndian,
                           int64_t soundAssetId = 0);
