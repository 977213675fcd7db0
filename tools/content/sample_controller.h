// The sample's controller: one layer over one state machine whose two states, Bob and Turn, each
// play one clip and lead to each other at the end of their clip, stored as a state-machine asset
// with the names of its states and layer and two clip references.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleController = 91;

// The controller as an object of the scene file under localId; ok is false when it could not be
// built.
StoredObjectData StoreSampleController(int64_t localId, bool bigEndian, bool* ok);
