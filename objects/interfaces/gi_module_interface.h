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

  // What scripts steer. The full-update flag: while set, each update rebuilds every system's inputs.
  virtual bool GetFullUpdate() const = 0;
  virtual void SetFullUpdate(bool on) = 0;
  // The systems of the renderer's grid cells that the rectangle (x, y, width, height in its unit
  // lightmap space) touches marked for an update; a renderer without a grid is marked whole.
  virtual void MarkRendererRegionDirty(int32_t instanceId, const float rectangle[4]) = 0;
  // The sky and environment handed over again at the next update, whatever they are.
  virtual void RefreshEnvironment() = 0;
  // Every system's runtime buffers freed and every system rebuilt; the debug view's selection cleared.
  virtual void ResetSystems() = 0;
  // A shape of the GI runtime under the caller's id: kind 0 a sphere (radius extent[0]) or 1 a box
  // (edge lengths extent[0..2]) in its own space, its transform to the world (16 floats, column
  // after column) and the level 0 to 1 of the light the surfaces inside it let through. From the
  // next update it is stamped onto every system's points and every cube map, after the shapes set
  // before it; the same id again replaces it. False when it cannot be sent. RemoveShape takes it away.
  virtual bool SetShape(int32_t id, int32_t kind, const float transform[16], float level, const float extent[3]) = 0;
  virtual bool RemoveShape(int32_t id) = 0;

  // The debug view that shows one system at a time and can cycle through them.
  virtual void ShowDebugView() = 0;
  virtual void PauseDebugView() = 0;
  virtual void HideDebugView() = 0;
  virtual bool IsDebugViewShown() = 0;
  virtual bool IsDebugViewPaused() = 0;
  virtual int32_t GetDebugViewKind() = 0;
  virtual void SetDebugViewKind(int32_t kind) = 0;
  // The selection moved by offset through the scene's systems, wrapping.
  virtual void SelectDebugViewRelative(int32_t offset) = 0;
  // The selection moved count systems on (back when negative), skipping systems of the current hash.
  virtual void StepDebugViewToNextSystem(int32_t count) = 0;
};

// Told once per frame in which GI outputs (textures or probes) changed.
class GiChangeListenerInterface {
 public:
  virtual ~GiChangeListenerInterface() = default;
  virtual void OnGiOutputsChanged() = 0;
  virtual bool WantsGiOutputs() = 0;
};
