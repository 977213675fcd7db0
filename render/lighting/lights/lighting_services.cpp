// The lighting services' registry entries: lights keep their halos in the halo registry and their
// flares in the flare registry.
#include "render/lighting/lights/lighting_services.h"

#include "render/lighting/flares/flare_registry.h"
#include "render/lighting/flares/halo_registry.h"

// The registry is looked up on each call, so a light may ask before it exists; the result 0 then
// has to be taken as no halo.
int32_t LightingServices::AddHalo() {
  HaloRegistry* registry = GetHaloRegistry();
  return registry != nullptr ? registry->AddHalo() : 0;
}

void LightingServices::UpdateHalo(int32_t handle, const Float3& position, const uint8_t color[4], float size,
                                  uint32_t layerMask) {
  HaloRegistry* registry = GetHaloRegistry();
  if (registry == nullptr) return;
  // The first component goes into the lowest byte: {255, 128, 0, 255} packs to 0xFF0080FF.
  // Widening each byte before its shift keeps the shift by 24 out of signed arithmetic.
  const uint32_t packed = uint32_t{color[0]} | uint32_t{color[1]} << 8 | uint32_t{color[2]} << 16 |
                          uint32_t{color[3]} << 24;
  registry->UpdateHalo(handle, position, packed, size, layerMask);
}

void LightingServices::RemoveHalo(int32_t handle) {
  if (HaloRegistry* registry = GetHaloRegistry()) registry->RemoveHalo(handle);
}

// The empty handle differs from the halo's: 0 may be a real flare, so one test for a missing
// handle cannot serve both.
int32_t LightingServices::AddFlare() {
  FlareRegistry* registry = FlareRegistry::Get();
  return registry != nullptr ? registry->AddFlare() : -1;
}

void LightingServices::UpdateFlare(int32_t handle, GlobalObjectId asset, const Float3& position, bool directional,
                                   float brightness, const FloatColor& color, float fadeSpeed, uint32_t layerMask,
                                   uint32_t ignoredLayers) {
  if (FlareRegistry* registry = FlareRegistry::Get()) {
    registry->UpdateFlare(handle, asset, position, directional, brightness, color, fadeSpeed, layerMask, ignoredLayers);
  }
}

// Without a registry there is no entry to remove, and the call does nothing.
void LightingServices::RemoveFlare(int32_t handle) {
  if (FlareRegistry* registry = FlareRegistry::Get()) registry->RemoveFlare(handle);
}
