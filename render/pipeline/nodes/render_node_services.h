// What renderers and node fills ask of the parts of the renderer that sit beside or above them: the
// scene's renderer set, the environment record and probe sampler, the probe-anchor and proxy-volume
// look-ups, the current camera, the render preset's switches and the detail-level groups. Each part
// installs its own answers; until then the defaults answer "absent": the set refuses additions
// (-1), there is no probe data, the look-ups find nothing (the reflection box is the world bounds,
// indices -1), there is no camera (identity matrix) and the optional-pass switch reads on. The
// detail-level answers come from the renderer's own group link (none: all zero).
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "objects/rendering/renderable.h"

class Object;
class Renderer;

// The scene's renderer set: entries of bounds, flags, layer and detail-level fields by index.
class SceneRendererSetInterface {
 public:
  virtual ~SceneRendererSetInterface() = default;
  // The entry index, or -1 when the set refuses the renderer.
  virtual int32_t AddRenderer(Renderer& renderer);
  // The removed drawable, null for a bad index.
  virtual Renderable* RemoveRenderer(int32_t index);
  virtual void QueueBoundsUpdate(int32_t index);
  // The fields of an entry that the renderer's refresh writes.
  virtual void SetEntryBounds(int32_t index, const AABB& bounds);
  // Clears the queued-for-bounds flag (bit 1) and sets bit 0 to the given value.
  virtual void SetEntryFlags(int32_t index, bool flagBit0);
  virtual void SetEntryFlagBit0(int32_t index, bool flagBit0);
  virtual void SetEntryLayer(int32_t index, int32_t layer);
  virtual void SetEntryDetailLevel(int32_t index, uint16_t first, uint16_t second, uint32_t mask);
  // The drawable is being destroyed: no entry that waits for its removal may point at it any more.
  virtual void ForgetDrawable(Renderable& drawable);
  // Precomputed visibility: a bound gate's open state (by its portal index in the data block), and
  // the data changing under the set.
  virtual void SetPortalOpen(int32_t, bool) {}
  virtual void InvalidateVisibilityData() {}
};
// The installed set, or the refusing default; null installs the default again.
SceneRendererSetInterface& GetSceneRendererSet();
void SetSceneRendererSet(SceneRendererSetInterface* set);

// The per-drawable environment record the probe sampler reads (filled from two per-scene slots).
struct ProbeEnvironment {
  const void* lightProbes;  // null: no probe data
  const void* reflectionProbes;
};

// The lighting parts of the camera loop and the scene.
class RenderNodeServices {
 public:
  virtual ~RenderNodeServices() = default;
  virtual void FillEnvironmentRecord(ProbeEnvironment* environment);
  // Samples at position starting from hint and writes the record (its hint included).
  virtual void SampleLightProbes(const ProbeEnvironment& environment, const Float3& position, int32_t hint,
                                 LightProbeSample* sample);
  // The reflection look-up box and the two reflection indices for the anchor (null for none).
  virtual void LookUpProbeAnchor(Object* anchor, const AABB& worldBounds, AABB* box, int16_t indices[2]);
  // The proxy volume of the owner entity, else of the override entity; -1 when none.
  virtual int16_t FindProxyVolume(Object* ownerEntity, GlobalObjectId overrideEntity);
  virtual Object* GetCurrentCamera();
  virtual Matrix44 GetCameraWorldToCameraMatrix(Object* camera);
  // The four boolean bytes of the current render preset; null without one.
  virtual const uint8_t* GetRenderPresetSwitches();
  // The detail-level fields of the renderer's group (0, 0, 0 without one).
  virtual void GetDetailLevelFields(Renderer& renderer, uint16_t* first, uint16_t* second, uint32_t* mask);
  // Asks the renderer's group to drop it.
  virtual void RemoveFromDetailLevelGroup(Renderer& renderer);
};
RenderNodeServices& GetRenderNodeServices();
void SetRenderNodeServices(RenderNodeServices* services);
