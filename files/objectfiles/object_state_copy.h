// Copying one object's serialised state into another of the same class: the source is written with
// the binary writer into memory and the bytes are read into the target, which then finishes its
// set-up. The in-memory write and read are also used on their own for snapshots of object state.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object.h"
#include "serialization/archives/archive_flags.h"

// Refused (reported, target untouched) when the classes differ or, for classes whose layout depends
// on the instance, when the two layouts differ. Fields a transfer skips for in-memory copies (a
// component's owner) keep the target's values.
void CopyObjectState(Object& source, Object& target);

// Empties buffer (freeing its storage) and fills it with the object's binary form. False (reported)
// when the writer could not finish or the written size disagrees with the writer's position.
bool WriteObjectToMemory(DynamicArray<uint8_t>& buffer, Object& object, ArchiveFlags archiveFlags);
// Reads the object from the buffer's bytes. False (reported) when the read ran beyond them; reading
// fewer bytes than the buffer holds is allowed.
bool ReadObjectFromMemory(Object& object, const DynamicArray<uint8_t>& buffer, ArchiveFlags archiveFlags);
