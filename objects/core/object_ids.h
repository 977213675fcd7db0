// Identity of registered objects and the file-local form of a reference to one.
#pragma once

#include <cstdint>

// 0 names no object; positive ids name objects of serialised files; run-time objects count downward
// from -4 in steps of 2.
using GlobalObjectId = int32_t;

// A reference as serialised files store it: the index of the file in the referring file's list of
// external files (0: the file itself) and the object's id inside that file. Files hold the two fields
// one after the other (4 + 8 bytes); this in-memory record has padding and is never copied raw.
struct ObjectFileReference {
  int32_t fileIndex;
  int64_t localId;
};
