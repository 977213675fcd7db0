// The sample's arm skeleton: a shoulder, an elbow and a wrist bone in a chain, built from their
// transform hierarchy and stored as a skeleton asset whose bone-name table holds the three paths.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleSkeleton = 90;

// The arm skeleton as an object of the scene file under localId; ok is false when it could not be
// built.
StoredObjectData StoreSampleArmSkeleton(int64_t localId, bool bigEndian, bool* ok);
