// HaloRegistry: every halo of the scene (halo components and lights with their halo switch on),
// drawn by every camera that renders their layer as one triangle strip of camera-facing squares,
// faded out as the camera comes close. It lives from CreateCameraRegistry to DestroyCameraRegistry.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"

struct CullingOutput;
struct ShaderRenderState;

struct HaloRecord {
  Float3 position;
  uint32_t color;  // red in the lowest byte, then green, blue, alpha
  float size;      // half the width of the square
  int32_t id;      // unique among the live records, never 0
  uint32_t layerBit;
};

// One fill call's halos (in the geometry job data).
struct HaloJobBlock {
  HaloRecord halos[64];
  float depths[64];
  Float3 cameraPosition;
  int32_t count;
  uint8_t linearColor;
  uint8_t swapColor;
};

class HaloRegistry {
 public:
  HaloRegistry() { records_.tag = kMemoryTagDefault; }
  ~HaloRegistry() { records_.FreeStorage(); }
  HaloRegistry(const HaloRegistry&) = delete;
  HaloRegistry& operator=(const HaloRegistry&) = delete;

  // 0 (reported) without memory.
  int32_t AddHalo();
  void RemoveHalo(int32_t id);
  void UpdateHalo(int32_t id, const Float3& position, uint32_t color, float size, uint32_t layerBit);
  // Draws the halos for the camera registry's current camera; output may be null.
  void Render(const CullingOutput* output, ShaderRenderState& state, const Matrix44& viewMatrix);

  const DynamicArray<HaloRecord>& GetRecords() const { return records_; }

 private:
  HaloRecord* Find(int32_t id);
  DynamicArray<HaloRecord> records_;
};

// Null outside the camera registry's lifetime.
HaloRegistry* GetHaloRegistry();
void CreateHaloRegistry();
void DestroyHaloRegistry();
// The engine-owned halo material, kept for the whole run once a draw made it; null before.
class Material;
Material* GetHaloMaterial();

// The colour a halo at view depth depth (negative in front) is drawn with: unchanged from
// kSizeFromExtent sizes away, else faded towards 0 at one size.
uint32_t FadeHaloColor(uint32_t color, float depth, float size);
// Fill of one block: part->userData is its HaloJobBlock; 21 vertices per halo.
void RenderHalosJob(void* part);
