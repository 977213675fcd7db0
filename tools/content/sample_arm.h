// The sample's skinned arm: the entity "Arm" with a skinned renderer drawing a bar that bends at
// the elbow, and a controller component (not bound to transforms) that plays the clip "Bend" on the
// arm skeleton through a one-state controller. Below Arm stand the bones' transforms UpperArm,
// Forearm and Hand, half a unit apart along x, as the skeleton asset's pose has them.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "tools/content/scene_records.h"

constexpr int32_t kSampleArmBoneCount = 3;
// The skeleton asset is built from transforms of these names and places (sample_skeleton.cpp).
// The skeleton's bone paths (the arm skeleton asset names its nodes by them: the paths below its top
// bone, the upper arm, whose own path is empty), the bones' names and their places along x in the
// arm's space.
constexpr const char* kSampleArmBonePaths[kSampleArmBoneCount] = {"", "Forearm", "Forearm/Hand"};
constexpr const char* kSampleArmBoneNames[kSampleArmBoneCount] = {"UpperArm", "Forearm", "Hand"};
constexpr float kSampleArmBoneOffsets[kSampleArmBoneCount] = {0.0f, 0.5f, 1.0f};
// The bone Bend turns: the forearm.
constexpr int32_t kSampleArmBentBone = 1;

// Adds the arm's entities, components, mesh, clip and controller with local ids from firstId on,
// the arm at position, following the skeleton asset under skeletonId and drawn with the material
// under materialId (0: none); returns the first id it left unused. False in *ok when an object could
// not be made.
int64_t AddSampleArm(ObjectFileWriter& writer, int64_t firstId, const Vector3Record& position, int64_t skeletonId,
                     int64_t materialId, bool bigEndian, bool* ok);
