// The render-target set-ups the OpenGL tests bind most: one colour surface, nothing else; and the
// back buffer's colour and depth.
#pragma once

#include <cstring>

#include "graphics/device/device_types.h"

inline RenderTargetSetup ColorTargetSetup(RenderSurface* color) {
  RenderTargetSetup set;
  std::memset(&set, 0, sizeof(set));
  set.color[0] = color;
  set.colorCount = color != nullptr ? 1 : 0;
  set.cubeFace = -1;
  return set;
}

inline RenderTargetSetup BackBufferTargetSetup(RenderSurface* color, RenderSurface* depth) {
  RenderTargetSetup set = ColorTargetSetup(color);
  set.depth = depth;
  return set;
}
