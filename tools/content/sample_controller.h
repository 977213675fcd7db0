// The sample's controller: one layer over one state machine whose two states, Bob and Turn, each
// play one clip and lead to each other at the end of their clip, stored as a state-machine asset
// with the names of its states and layer and two clip references.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr ClassId kClassIdSampleController = 91;

// The controller as an object of the scene file under localId, playing the clips of the same file
// under bobClipId and turnClipId (0: no clip); ok is false when it could not be built.
StoredObjectData StoreSampleController(int64_t localId, int64_t bobClipId, int64_t turnClipId, bool bigEndian,
                                       bool* ok);

// The arm's controller: one layer over a machine of the one state Bend, playing the clip under
// bendClipId.
StoredObjectData StoreSampleArmController(int64_t localId, int64_t bendClipId, bool bigEndian, bool* ok);
