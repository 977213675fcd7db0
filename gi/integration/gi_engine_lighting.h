// The direct light of an engine system: the runtime's direct-light pass lights the sample points of
// the system's QXIW data (one run of points per element) with the lights of its light tables into
// a buffer of one four-float element per system element; before each transfer solve the lit pair
// input adds that light, times each element's albedo, to the element's emission. The worker writes
// the direct buffer and the lit pair; the main thread builds and frees them while the worker is idle.
// The direct buffer and the group light are the system's output-set buffers (the engine builds
// them, the system owns them); after each solve the group light takes the mean direct light of each
// group's points and its reduced texels, which is what the point query reads.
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
  uint8_t* groupLight = nullptr;  // the group output texel buffer of the QXIW object, or null
  uint32_t* pointGroups = nullptr;  // per point: its group (g2 or above: none)
  float* groupWeights = nullptr;    // per group: 1 / its point count (0 without points)
  const void* iwBlob = nullptr;
  int32_t elements = 0;
  int32_t points = 0;
  int32_t groups = 0;

  // Builds every block from the system's QXIW object and the pair input's byte size over the
  // caller's element light (a texel buffer of four floats with the object's Q texels) and group
  // light (null: none); false (and nothing held) for an object without points or elements, a pair
  // size that is not the header plus Q elements, an element light of another size or a refused
  // allocation. The two buffers stay the caller's.
  bool Build(const GiIwObject* iwObject, int64_t pairBytes, uint8_t* elementLight, uint8_t* groupOutput);
  // Group texel g = the mean direct light of group g's points, then the reduced texels. Nothing
  // without a group light.
  void UpdateGroupLight();
  void Release();
};

// lit = pair + direct x albedo per element (the word input's bytes are square roots of the albedo);
// the pair's header is copied, its alpha lanes kept. Nothing for a missing buffer or an element
// count that differs between them.
void GiComposeLitPair(const uint8_t* word, const uint8_t* pair, const uint32_t* direct, uint8_t* lit);
