// The sample's legacy clip "Sway": two seconds, looping, sampled 30 times a second, turning its root
// up to 40 degrees either way about y and moving it up to 0.3 either way along x, both about the
// pose the playing entity starts in (so that playing it does not move the entity elsewhere).
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "foundation/math/vector_math.h"

constexpr ClassId kClassIdSampleClip = 74;
constexpr float kSampleClipSeconds = 2.0f;
constexpr float kSampleClipRate = 30.0f;
constexpr float kSampleClipDegrees = 40.0f;
constexpr float kSampleClipSwayX = 0.3f;

// The clip as an object of the scene file under localId, swaying about the position start and the
// turn of startDegrees about y; ok is false when it could not be built.
StoredObjectData StoreSampleClip(int64_t localId, Float3 start, double startDegrees, bool bigEndian, bool* ok);
