// The sample controllers' compiled clips, sampled 30 times a second over two seconds and
// looping: "Bob" lifts its root 1 in y and lowers it again, "Turn" turns it once about y. Both start
// from the pose of the entity they are made for, so the entity bobs and turns where it stands.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "foundation/math/vector_math.h"

constexpr float kSampleBobHeight = 1.0f;
constexpr float kSampleControllerClipSeconds = 2.0f;

// The clips as objects of the scene file under localId; ok is false when they could not be built.
// Bob holds x and z at start and moves y from start.y up by the height and back.
StoredObjectData StoreSampleBobClip(int64_t localId, Float3 start, bool bigEndian, bool* ok);
// Turn goes once around y, from startDegrees about y.
StoredObjectData StoreSampleTurnClip(int64_t localId, double startDegrees, bool bigEndian, bool* ok);

// "Bend" turns the node at bonePath (below the animated root) about z by kSampleBendDegrees times
// the sine of the clip's phase: up to +45, back through 0 to -45 and back to 0 over the two seconds.
constexpr double kSampleBendDegrees = 45.0;
StoredObjectData StoreSampleBendClip(int64_t localId, const char* bonePath, bool bigEndian, bool* ok);
