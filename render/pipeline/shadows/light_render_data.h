// LightRenderData: what rendering reads of a light instead of the light component. A light owns one
// record and writes it only while it is the record's sole holder (it copies the record first when
// it is shared), so the visible-light lists of cameras, shadow jobs and the render worker may keep a
// counted reference to it for the rest of a frame and never see it change.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/memory/ref_counted.h"
#include "objects/core/object_ids.h"

class TransformComponent;
struct CommandBufferEventTable;

// Light types.
constexpr int32_t kLightTypeSpot = 0;
constexpr int32_t kLightTypeDirectional = 1;
constexpr int32_t kLightTypePoint = 2;
constexpr int32_t kLightTypeArea = 3;
// Baking modes: exactly one bit. A baked light still lights at run time only in the first mode.
constexpr int32_t kLightBakingRealtimeAndBaked = 1;
constexpr int32_t kLightBakingBakedOnly = 2;
constexpr int32_t kLightBakingRealtime = 4;
constexpr int32_t kLightCommandBufferEventCount = 4;

// The record's fixed numbers.
constexpr float kLightDefaultRange = 10.0f;  // also the cookie size and the upper bound of offset A and near
constexpr float kLightDefaultSpotAngle = 30.0f;
constexpr float kLightMaxSpotAngle = 179.0f;
constexpr float kLightMinSpotAngle = 1.0f;
constexpr float kLightMaxShadowOffsetB = 3.0f;
constexpr float kLightDefaultShadowOffsetA = 0.05f;
constexpr float kLightDefaultShadowOffsetB = 0.4f;
constexpr float kLightDefaultShadowNear = 0.2f;
// Lower bound of the shadow near distance: range x kNearFactor, or kNearCap when that exceeds kNearLimit.
constexpr double kLightShadowNearFactor = 0.001;
constexpr double kLightShadowNearLimit = 0.1;
constexpr float kLightShadowNearCap = 0.1f;
// Area lights reach as far as their intensity stays above this fraction.
constexpr double kLightAreaCutoff = 0.01;

struct LightShadowSettings {
  int32_t type;        // 0 none; 1 and 2 the two shadow kinds
  int32_t resolution;  // -1: the current render preset's
  int32_t customSize;  // passed unchanged to shadow rendering
  float strength;
  float offsetA;
  float offsetB;
  float nearPlane;

  void Init();
  // The stored compound of the light's shadow settings (defined with the light's stored form).
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// The spot value of point and directional parameter blocks: never above 0, so never a spot light.
constexpr float kLightNonSpotValue = -1.0f;

// The shader's sixteen values of one light, rewritten by FillParameterBlock at every
// precalculation: position (directional: forward, w 0), direction (non-spot: 1, 0, 0, 0), colour
// times intensity, range (area lights: their extent), K / range² (directional 0), the spot angle
// (non-spot: -1) and the type.
struct LightParameterBlock {
  Float4 position;
  Float4 direction;
  Float4 color;
  float range;
  float attenuation;
  float spotValue;
  int32_t type;
};
static_assert(sizeof(LightParameterBlock) == 64);

// Who makes, copies and releases the command buffers attached to a light. The defaults give every
// record its own table of kLightCommandBufferEventCount events.
class LightCommandBufferHooks {
 public:
  virtual ~LightCommandBufferHooks() = default;
  virtual CommandBufferEventTable* CreateTable(int32_t eventCount);
  // A table of fresh copies (count 1 each) of every command buffer of table.
  virtual CommandBufferEventTable* DuplicateTable(const CommandBufferEventTable* table);
  virtual void ReleaseAll(CommandBufferEventTable* table);
  virtual void DestroyTable(CommandBufferEventTable* table);
};
LightCommandBufferHooks& GetLightCommandBufferHooks();
// Null puts the defaults back.
// Tests replace the hooks here; `game` gives every light record its own table (the defaults).
void SetLightCommandBufferHooks(LightCommandBufferHooks* hooks);

class LightRenderData;
// The nearest a light's shadow projection may start: range x kLightShadowNearFactor, or
// kLightShadowNearCap when that exceeds kLightShadowNearLimit.
float ComputeShadowNearPlane(const LightRenderData& light);
// The level lights of level -1 take while no render preset table is loaded.
constexpr int32_t kLightFallbackShadowResolution = 1;

class LightRenderData final : public RefCounted {
 public:
  // A record with count 1 under tag (16-byte aligned); null, reported, when memory runs out.
  static LightRenderData* Create(MemoryTag tag);
  // A copy of every field with count 1. The copy takes over source's command buffers and source is
  // given duplicates, so that the owner keeps the very command buffers scripts hold.
  static LightRenderData* CreateCopy(LightRenderData& source, MemoryTag tag);
  ~LightRenderData() override;

  // Drops one reference; the last one frees the record under its own tag.
  void ReleaseReference() { Release(memoryTag); }

  // The defaults of a light's reset.
  void Reset();
  // The light's consistency rules; reports name the owner.
  void Validate();
  // The values derived from the settings.
  void Precalculate();
  // Light-to-world and world-to-light from the transform's position and rotation, without scale.
  void SetMatrices(const TransformComponent& transform);
  // The parameter block from the settings and matrices; a type outside 0..3 is reported and keeps
  // the position, direction, attenuation and spot rows.
  void FillParameterBlock();
  void ReleaseCommandBuffers();
  // The area extent for area lights, else the range.
  float GetRange() const { return type == kLightTypeArea ? areaRange : range; }
  // The shadow resolution level, the current render preset's when the light's is -1.
  int32_t GetShadowResolution() const;

  MemoryTag memoryTag;
  GlobalObjectId ownerId;
  GlobalObjectId entityId;  // the light's Entity, the context of what Validate reports; 0 for none
  FloatColor color;
  uint32_t cullingMask;
  int32_t type;
  float intensity;
  float range;
  float areaWidth;
  float areaHeight;
  float spotAngle;
  float cookieSize;
  float spotCotangent;        // cos / sin of half the spot angle
  float spotInverseCosine;    // 1 / cos of half the spot angle
  int32_t renderMode;
  int32_t bakingMode;
  uint8_t hasCookie;
  uint8_t haloEnabled;
  int32_t bakeIndex;
  GlobalObjectId cookie;
  LightShadowSettings shadows;
  LightParameterBlock parameters;
  FloatColor linearColor;
  float areaRange;
  CommandBufferEventTable* commandBuffers;
  Matrix44 lightToWorld;
  Matrix44 worldToLight;

 private:
  explicit LightRenderData(MemoryTag tag);
  LightRenderData(const LightRenderData& source, MemoryTag tag);
  void CopySettingsFrom(const LightRenderData& source);
};
