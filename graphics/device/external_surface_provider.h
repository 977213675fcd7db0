// An optional process-wide provider of render-surface storage: surfaces whose flags carry
// kRenderSurfaceExternal are first offered to it when their storage is made, and given back to it
// when their last reference goes. Without a provider every surface gets storage of its own.
#pragma once

#include <cstdint>

class RenderSurface;

// The surface is shared with the provider.
constexpr uint32_t kRenderSurfaceExternal = 0x400;

struct ExternalSurfaceProvider {
  // True when the provider gave the surface its storage.
  bool (*create)(RenderSurface* surface);
  void (*release)(RenderSurface* surface);
};

// Null when none is set.
const ExternalSurfaceProvider* GetExternalSurfaceProvider();
void SetExternalSurfaceProvider(const ExternalSurfaceProvider* provider);
