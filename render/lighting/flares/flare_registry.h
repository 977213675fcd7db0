// FlareRegistry: the process-wide registry of lens flares. Every active flare component and every
// light with a flare owns one slot; every camera with an active flare switch owns one fade list
// with one fade value per slot. Drawing a camera's flares first advances its fades on the job
// system (a flare fades in while it is on screen and nothing hides it), then builds the quads of
// all visible flares in one device geometry job and draws them in runs that share a texture.
//
// The camera map is keyed by the camera's object id, not its address: a camera destroyed while its
// switch stays active must not hand its fades to a new camera at the same address.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/object_ids.h"

class Camera;
class FlareAsset;
class Material;

struct FlareRecord {
  FloatColor color;
  Float3 location;  // world position, or for a directional flare the world direction it lies in
  GlobalObjectId flare;
  uint32_t layerBit;
  uint32_t ignoreMask;
  float brightness;
  float fadeSpeed;
  uint8_t directional;
  uint8_t inUse;
};

// One fade job: up to kFlaresPerFadeJob flares of one camera (in the frame heap).
struct FlareFadeBatch {
  const FlareRecord* slots[10];
  float* fades[10];
  Float3 viewportPoints[10];
  int32_t count;
  float farDistance;
  Float3 cameraPosition;
};

class FlareRegistry {
 public:
  FlareRegistry();
  ~FlareRegistry();
  FlareRegistry(const FlareRegistry&) = delete;
  FlareRegistry& operator=(const FlareRegistry&) = delete;

  // Made on first call; freed at program exit.
  static FlareRegistry* Get();

  // The lowest free slot, else a new one; -1 (reported) without memory.
  int32_t AddFlare();
  void RemoveFlare(int32_t index);
  void UpdateFlare(int32_t index, GlobalObjectId flare, const Float3& location, bool directional, float brightness,
                   const FloatColor& color, float fadeSpeed, uint32_t layerBit, uint32_t ignoreMask);
  void AddCamera(Camera* camera);
  void RemoveCamera(Camera* camera);
  // Advances the fades of the camera registry's current camera.
  void UpdateFades();
  // Draws the current camera's flares with the given world-to-camera matrix.
  void Render(const Matrix44& viewMatrix);

  int32_t GetSlotCount() const { return static_cast<int32_t>(slots_.size); }
  const FlareRecord& GetSlot(int32_t index) const { return slots_.data[index]; }
  // The camera's fade list; null when it has none.
  const DynamicArray<float>* GetFades(const Camera* camera) const;
  DynamicArray<float>* GetFades(const Camera* camera);
  size_t GetCameraCount() const { return cameras_.size(); }
  // The engine-owned flare material once a draw made it; null before.
  Material* GetMaterial() const;

 private:
  DynamicArray<FlareRecord> slots_;
  std::map<GlobalObjectId, DynamicArray<float>> cameras_;
  GlobalObjectId material_ = 0;
};

// The fade job of one batch (frees the batch when done).
void FlareFadeJob(void* batch);
