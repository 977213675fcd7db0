// What render and scene code reach of the global-illumination module through its interface slot
// (GetGiModuleInterface), and the change listener another module may publish for it. Callers test the
// getters for null: the module may be absent or stopped.
#pragma once

#include <cstdint>

class Object;

class GiModuleInterface {
 public:
  virtual ~GiModuleInterface() = default;
  virtual void SetRendererEmission(Object* renderer, const float colour[4]) = 0;
  virtual void MarkRendererDirty(int32_t instanceId) = 0;
  virtual void ReloadLightingData(const char* path) = 0;
  virtual void OnRendererLightingChanged(Object* renderer) = 0;
  virtual void MarkAllSystemsDirty() = 0;
  virtual void ReloadLightingDataForScene(int32_t sceneHandle) = 0;
};

// Told once per frame in which GI outputs (textures or probes) changed.
class GiChangeListenerInterface {
 public:
  virtual ~GiChangeListenerInterface() = default;
  virtual void OnGiOutputsChanged() = 0;
  virtual bool WantsGiOutputs() = 0;
};
