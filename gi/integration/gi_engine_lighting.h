// The direct light of an engine system: the runtime's direct-light pass lights the sample points of
// the system's QXIW data (one run of points per element) with the lights of its light tables into
// a buffer of one four-float element per system element; before each transfer solve the lit pair
// input adds that light, times each element's albedo, to the element's emission. The worker writes
// the direct buffer and the lit pair; the main thread builds and frees them while the worker is idle.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"
#include "gi/runtime/scheduler/gi_solve_step.h"

struct GiEngineLighting {
  GiObjectLighting lighting{};
  GiLightSamplePoint* samples = nullptr;
  uint32_t* first = nullptr;    // Q + 1 entries
  uint32_t* direct = nullptr;   // an input lighting buffer: 8 header words, Q elements of four floats
  uint8_t* litPair = nullptr;   // the pair input's header, then Q elements of four halves
  int32_t elements = 0;

  // Builds every block from the system's QXIW object and the pair input's byte size; false (and
  // nothing held) for an object without points or elements, a pair size that is not the header
  // plus Q elements, or a refused allocation.
  bool Build(const GiIwObject* iwObject, int64_t pairBytes);
  void Release();
};

// lit = pair + direct x albedo per element (the word input's bytes are square roots of the albedo);
// the pair's header is copied, its alpha lanes kept. Nothing for a missing buffer or an element
// count that differs between them.
void GiComposeLitPair(const uint8_t* word, const uint8_t* pair, const uint32_t* direct, uint8_t* lit);
