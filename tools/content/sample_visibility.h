// The first-frame scene's baked visibility: a data asset whose block (from the kit's block writer)
// splits the world between the cubes into two cells, the camera's holding cube A and the other cube
// B, joined by one connection gated by the portal of a gate entity; and the scene's visibility
// settings listing both cube renderers and the gate. The gate can be stored closed.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// Where the cells meet: the plane x = this. The camera (at x = 0) and cube A lie below it, cube B
// above; the near plane of the camera stays below it too.
constexpr float kSampleVisibilitySplitX = 0.45f;
constexpr uint32_t kSampleVisibilityKey[4] = {0x5CE4E001u, 1, 2, 3};

struct SampleVisibilityIds {
  int64_t cubeARenderer;
  int64_t cubeBRenderer;
  // A third static object, in no cell (it stands outside the baked world): the shadow variant's
  // box (0: none).
  int64_t backBoxRenderer = 0;
  // The data begins past the camera (z above kSampleVisibilityOutsideZ), so the camera's query
  // finds it outside and its cull falls back to the planes.
  bool cameraOutside = false;
};

// The shadow variant's static box: its centre and half size (a unit cube). It stands behind and
// below both cubes, past the baked world's floor and far side, in the camera's view and well within
// its shadow distance, so the planes keep it as a caster. Seen from the sun it lies beyond every
// surface the camera sees, all of which are within the baked world, so the kit finds no receiver
// its shadow could fall on.
constexpr float kSampleBackBoxCentre[3] = {-6.0f, -9.0f, 16.0f};
constexpr float kSampleBackBoxHalfSize = 0.5f;
constexpr float kSampleVisibilityOutsideZ = -5.0f;

// Writes the gate entity, its gate, the asset and the settings from first on; the next free id.
int64_t AddSampleVisibility(ObjectFileWriter& writer, int64_t first, const SampleVisibilityIds& ids, bool gateClosed,
                            bool bigEndian);
