// What lights and the light gathering ask of other parts of the renderer: the halo and flare
// registries, the halo and flare values of the scene render settings, the shadow region of a view,
// the global-illumination object a camera updates after its scene, and a VR runtime's depth-pass
// notification. The defaults reach the halo and flare registries and answer "absent" for what is
// not built yet: no shadow candidates, no GI object and no VR runtime; the halo and flare values
// are the active scene settings'.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"

class Camera;

// The halo and flare values of the active scene's render settings; their defaults without one.
float GetSceneHaloStrength();
float GetSceneFlareStrength();
float GetSceneFlareFadeSpeed();

class LightingServices {
 public:
  virtual ~LightingServices() = default;

  // Halo registry: 0 is no entry (also while the registry does not exist).
  virtual int32_t AddHalo();
  virtual void UpdateHalo(int32_t handle, const Float3& position, const uint8_t color[4], float size,
                          uint32_t layerMask);
  virtual void RemoveHalo(int32_t handle);

  // Flare registry: -1 is no entry.
  virtual int32_t AddFlare();
  virtual void UpdateFlare(int32_t handle, GlobalObjectId asset, const Float3& position, bool directional,
                           float brightness, const FloatColor& color, float fadeSpeed, uint32_t layerMask,
                           uint32_t ignoredLayers);
  virtual void RemoveFlare(int32_t handle);

  // The scene render settings' values for halos and flares (the active scene's, else the defaults).
  virtual float GetHaloStrength() { return GetSceneHaloStrength(); }
  virtual float GetFlareBrightness() { return GetSceneFlareStrength(); }
  virtual float GetFlareFadeSpeed() { return GetSceneFlareFadeSpeed(); }

  // The shadow region of the view being culled. Without shadow rendering no light can be shown to
  // reach it, so no local light is a shadow candidate.
  virtual bool HasShadowRegion() { return false; }
  virtual bool UsesShadowCullingSphere() { return false; }
  virtual Float4 GetShadowCullingSphere() { return {0, 0, 0, 0}; }
  virtual bool IntersectsShadowRegion(const AABB& bounds) {
    (void)bounds;
    return false;
  }

  // The global-illumination object, updated after a camera's scene when the camera is active or forced.
  virtual bool HasGiGlobalObject() { return false; }
  virtual void UpdateGiForCamera(Camera& camera) { (void)camera; }
  // A VR runtime's notification before a camera's depth-texture pass.
  virtual void OnVrDepthPass(Camera& camera) { (void)camera; }
};

LightingServices& GetLightingServices();
// Null puts the defaults back.
void SetLightingServices(LightingServices* services);
