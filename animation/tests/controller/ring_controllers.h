// Test helper: a controller of one machine whose states lead on to the next ones.
#pragma once

#include <cstdint>

#include "animation/clips/page_allocator.h"
#include "animation/controller/controller_blob_builder.h"

inline ControllerDefinition* BuildRing(PageAllocator& pages, uint32_t states, uint32_t transitionsPerState) {
  StateRingShape shape;
  shape.statesPerMachine = states;
  shape.transitionsPerState = transitionsPerState;
  return BuildStateRingController(shape, pages);
}
