// For the module tests: while set, tagged allocations of one memory tag answer null (the program
// routes AllocateTagged through here at link time).
#pragma once

#include "foundation/memory/memory_manager.h"

// -1 refuses nothing.
void RefuseAllocationsOfTag(MemoryTag tag);
