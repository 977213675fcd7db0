// Counts every call into the engine's allocator entry points (tagged, aligned, reallocating, default
// label and operator new), in any build and on any heaps, so that a test or benchmark can show that a
// code path allocates nothing. A program gets it with engine_count_allocations(target), which links
// this file and routes the entry points through it at link time.
#pragma once

#include <cstddef>

size_t GetEngineAllocationCount();
