// What a cube map's sampling pass works on: the request its owner fills (the cube map's data, each
// item's input texture, the face buffers, the output format) and the transparency inputs the
// scheduler fills before every pass (each item's point state, found by the item's key among the
// systems, and the cube map's own per-sample bytes, which the shapes are stamped onto).
#pragma once
#include <atomic>
#include <cstdint>

#include "gi/data/gi_cube_map_request.h"

// The keyed table-3 statistic channel of a pass's time in microseconds.
constexpr int kGiCubeMapStatisticPass = 1;

struct GiCubeMapPass {
  CubeMapUpdateRequest request{};
  // One entry per item of the cube map's sample data; the request's transparency sources point here.
  const GiIwPointState** pointStates = nullptr;
  // One entry per item: how many texels its point state must hold (the largest texel index its
  // samples see through, plus one), so that the kernels never read past it.
  const int32_t* neededTexels = nullptr;
  int32_t itemCount = 0;
  // Passes that wrote the faces, counted on the worker; the owner reads them once it is idle.
  std::atomic<int32_t> passes{0};
  // Set by each pass that wrote the faces; the owner takes it to upload them.
  std::atomic<uint8_t> written{0};
};
