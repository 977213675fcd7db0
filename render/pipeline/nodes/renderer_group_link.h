// What a renderer asks of the detail-level group that lists it: the fields its scene entry takes
// and being dropped when it goes away. The group sits above the renderer, so the renderer holds it
// through this interface only.
#pragma once

#include <cstdint>

class Renderer;

class RendererGroupLink {
 public:
  virtual ~RendererGroupLink() = default;
  // The group's entry index and the levels (bit i for level i) that list the renderer.
  virtual void GetRendererLevelInfo(const Renderer& renderer, int32_t* groupIndex, uint32_t* levelMask) const = 0;
  virtual void RemoveRenderer(Renderer& renderer) = 0;
};
