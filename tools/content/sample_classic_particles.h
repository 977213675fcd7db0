// The sample's classic particle object: "Embers", a volume emitter with an affector that fades and
// slows its particles, standing beside the particle system of the sample scene.
#pragma once

#include <cstdint>

#include "tools/content/scene_records.h"

class ObjectFileWriter;

constexpr Vector3Record kBatchEmbersPosition{3.0f, 0.0f, 15.0f};

// The entity (firstId), its transform (firstId + 1), the emitter (firstId + 2) and the affector
// (firstId + 3). Ten particles a second for two seconds each: twenty live once it has run two seconds.
void AddSampleEmbers(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian);
