// The sample's legacy clip "Sway": two seconds, looping, sampled 30 times a second, turning its root
// up to 40 degrees either way about y and moving it up to 0.3 either way along x.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleClip = 74;
constexpr float kSampleClipSeconds = 2.0f;
constexpr float kSampleClipRate = 30.0f;
constexpr float kSampleClipDegrees = 40.0f;
constexpr float kSampleClipSwayX = 0.3f;

// The clip as an object of the scene file under localId; ok is false when it could not be built.
StoredObjectData StoreSampleClip(int64_t localId, bool bigEndian, bool* ok);
