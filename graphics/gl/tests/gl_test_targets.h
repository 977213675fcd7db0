// The render-target set-up the OpenGL tests bind most: one colour surface, nothing else.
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
