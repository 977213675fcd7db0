// What a camera asks of the parts of the renderer that are built beside it: its target texture's
// render target, the camera registry, the records it owns (render loop, light shadow table,
// command-buffer event table, one-frame renderer list), image-effect chains and the end of a
// render. Each part installs its side; until then the defaults answer "absent": no record is made
// (the camera holds null and stays valid), except the render loop, which every camera gets. Registry calls go to the camera registry while it
// exists, and do nothing otherwise. Target textures resolve by
// default to the render target the id names (with its surfaces), or to none.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/core/object_ids.h"

class Camera;
class RenderTarget;
class RenderSurface;
struct CameraRenderLoop;
struct LightShadowTable;
struct TemporaryRendererList;
struct CommandBufferEventTable;
struct ImageEffectEntry;
struct ImageEffectChain;

// The command-buffer events a camera offers.
constexpr int32_t kCameraCommandBufferEventCount = 23;

// A render texture as a camera draws into it.
struct CameraTargetTexture {
  RenderTarget* target = nullptr;  // owns the surfaces
  RenderSurface* colorSurface = nullptr;
  RenderSurface* depthSurface = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

class CameraServices {
 public:
  virtual ~CameraServices() = default;

  // The render texture the id names; false when it names none (a camera then draws to a display).
  virtual bool ResolveTargetTexture(GlobalObjectId id, CameraTargetTexture* out);
  // The render texture lets its surfaces go (unbinding them first when they are current); the
  // registry then runs every camera's surface release check.
  virtual void ReleaseTargetSurfaces(GlobalObjectId id);

  virtual void AddCamera(Camera& camera);
  virtual void RemoveCamera(Camera& camera);
  virtual Camera* GetCurrentCamera();
  virtual void SetCurrentCamera(Camera* camera);

  virtual CameraRenderLoop* CreateRenderLoop(Camera& camera);
  virtual void DestroyRenderLoop(CameraRenderLoop* loop);
  virtual LightShadowTable* CreateLightShadowTable();
  virtual void DestroyLightShadowTable(LightShadowTable* table);
  virtual CommandBufferEventTable* CreateCommandBufferEvents(int32_t eventCount);
  virtual void DestroyCommandBufferEvents(CommandBufferEventTable* table);
  virtual void ReleaseAllCommandBuffers(CommandBufferEventTable* table);
  // After a render: the use of the prepared command buffers of the lights with shadow records and of
  // the camera's own table ends; the temporary targets of the light shadow table go back to the pool.
  virtual void EndCommandBufferUse(Camera& camera);
  virtual void ReleaseLightShadowTargets(LightShadowTable* table);
  // Made with the camera's memory tag; null when none can be made.
  virtual TemporaryRendererList* CreateTemporaryRendererList(MemoryTag tag);
  virtual void DestroyTemporaryRendererList(TemporaryRendererList* list, MemoryTag tag);
  // Destroys the one-frame renderers of the list from index on.
  virtual void TruncateTemporaryRenderers(TemporaryRendererList* list, int32_t index);

  virtual void AddImageEffect(CameraRenderLoop* loop, const ImageEffectEntry& entry);
  // The chain of a render loop; null (no effects) by default.
  virtual ImageEffectChain* GetImageEffectChain(CameraRenderLoop* loop);
  // Whether the device wants every clear to take colour, depth and stencil; false by default.
  virtual bool DeviceWantsFullClears();
  // Whether the device wants blit destinations bound; false by default.
  virtual bool DeviceBindsBlitTargets();
  // The device's single-pass stereo mode; 2 by default.
  virtual int32_t SinglePassStereoMode();
  virtual void RemoveImageEffect(CameraRenderLoop* loop, const ImageEffectEntry& entry);

  // The end of a render with no cull results, and the level-of-detail groups dropping the records
  // they keep for the camera (both at pre-destroy); the previous world-to-clip store (activation).
  virtual void EndRender(Camera& camera);
  virtual void DropDetailRecords(Camera& camera);
  virtual void StorePreviousWorldToClip(Camera& camera);
};

// The installed services, else the defaults.
CameraServices& GetCameraServices();
// Null puts the defaults back.
// Tests replace the services here; `game` runs the base services (registry, loops, tables).
void SetCameraServices(CameraServices* services);
