// The ring lock arithmetic of polled outputs: the writable region of byte offset and length within
// a ring of size bytes, split where it wraps.
#pragma once

#include <cstdint>

// offset is taken modulo size. first covers the part up to the ring's end, second (null, 0 when the
// region does not wrap) the rest from the ring's start. Null outputs or an empty ring: 37.
int32_t LockOutputRing(void* ring, uint32_t size, uint32_t offset, uint32_t length, void** first, void** second,
                       uint32_t* firstLength, uint32_t* secondLength);
