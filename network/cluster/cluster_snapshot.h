// The frame snapshot the cluster master sends every frame and each slave applies before its frame
// runs: the shared random state's four words, the input configuration's frame state, the frame
// clock's state and the tracker devices' values, in that order, in native byte order (every node
// runs the same build). No header and no length: the message carries the length. A slave must hold
// the same tracker devices, in the same order, as the master.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

// Writes the snapshot into bytes (emptied first); its length. Parts whose object does not exist are
// left out.
uint32_t WriteSettingsSnapshot(DynamicArray<uint8_t>& bytes);
// Reads a snapshot into the live objects; the end position. Nothing is checked beyond the buffer's
// bounds: the reading stops at the first part that is cut short (reported), and bytes after the last
// part are ignored.
uint32_t ReadSettingsSnapshot(const DynamicArray<uint8_t>& bytes);
