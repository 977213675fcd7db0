// The sample's classic particle object: "Embers", a volume emitter with an affector that fades and
// slows its particles and a renderer that draws them as soft additive dots, standing beside the particle system of the sample scene.
#pragma once

#include <cstdint>

#include "tools/content/scene_records.h"

class ObjectFileWriter;

constexpr Vector3Record kBatchEmbersPosition{3.0f, 0.0f, 15.0f};

// The entity (firstId), its transform (firstId + 1), the emitter (firstId + 2), the affector
// (firstId + 3) and the renderer (firstId + 4) with its material, shader and dot texture (firstId + 5
// to + 7). Ten particles a second for two seconds each: twenty live once it has run two seconds.
// A scriptComponentId other than 0 joins the entity's components (the caller stores it).
void AddSampleEmbers(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, bool bigEndian,
                     int64_t scriptComponentId = 0);
