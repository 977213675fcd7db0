// The first-frame scene's detail levels: cube A's detail-level group of two levels, cube A itself
// and then a flat box standing where cube A stands, with heights that make the main camera's
// distance pick the flat box.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// Screen heights of the two levels: cube A is seen at about an eighth of the screen's height, below
// the first and above the second.
constexpr float kSampleDetailNearHeight = 0.5f;
constexpr float kSampleDetailFarHeight = 0.02f;
// The flat box: the cube squashed to this height.
constexpr float kSampleFlatBoxHeight = 0.25f;
// Ids the sample takes from its first id on: the group, then the flat box's entity, transform,
// mesh holder and renderer.
constexpr int64_t kSampleDetailLevelIds = 5;

// Stores the group under firstId, owned by cube A's entity (whose renderer is cubeAEntity + 3),
// and the flat box drawn with cubeMesh and material.
void AddSampleDetailLevels(ObjectFileWriter& writer, int64_t firstId, int64_t cubeAEntity, int64_t cubeMesh,
                           int64_t material, bool bigEndian);
