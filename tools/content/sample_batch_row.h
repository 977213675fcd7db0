// The batch scene's row of pebbles: fifty small boxes of one mesh and one material in the main
// camera's view beyond the cubes, each on an entity of its own, which the renderer draws as dynamic batches
// (each pebble moved to its place by the batch's transform).
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr int32_t kSampleBatchRowCount = 50;
// Ids each pebble takes: its entity, transform, mesh holder and mesh renderer.
constexpr int64_t kSampleBatchRowIdsEach = 4;

// Stores the pebbles from firstId on, drawn with mesh and material.
void AddSampleBatchRow(ObjectFileWriter& writer, int64_t firstId, int64_t mesh, int64_t material, bool bigEndian);
