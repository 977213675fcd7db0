// Test support: the bytes each memory tag holds through the engine allocator's tagged entry points,
// and a switch that makes those entry points refuse one tag. The test build hands every block to
// the C library (so the sanitizers see it), which keeps no per-tag totals and never fails; the
// program that links this routes AllocateTagged, AllocateAligned and FreeTagged through it at link
// time (culling_tag_totals in culling/CMakeLists.txt).
#pragma once

#include <cstddef>

#include "foundation/memory/memory_manager.h"

size_t GetTagTotal(MemoryTag tag);
// While set, allocations of this tag report an out-of-memory error and answer null; -1 clears it.
void SetFailingTag(MemoryTag tag);
