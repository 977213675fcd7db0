// The shadow map of one light for one frame: whether the light casts a shadow at all, the casters
// gathered into a node queue, the map's size and render-target format, and the set-up job that
// computes the light's matrices (one for a spot light, six cube faces for a point light, up to four
// cascades in one atlas for a directional light). The record lives on the frame heap and is
// reference counted; it holds one reference on the light's render data.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/min_max_box.h"
#include "foundation/math/small_value_types.h"
#include "foundation/memory/ref_counted.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/pipeline/culling/camera_view_record.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/textures/cube_faces.h"

class GraphicsCapabilities;
class LightRenderData;
class Shader;
struct CullingOutput;

constexpr int32_t kMaxShadowCascades = 4;
// The render-target format that stands for none, and the ones shadow maps use.
constexpr int32_t kShadowFormatNone = 23;
constexpr int32_t kShadowFormatColor8 = 0;
constexpr int32_t kShadowFormatDepthTexture = 1;
constexpr int32_t kShadowFormatShadowMap = 3;
constexpr int32_t kPointShadowFormats[3] = {14, 12, 15};
// A device is large when its memory figure reaches this; large devices allow bigger maps.
constexpr float kLargeShadowDeviceMegabytes = 512.0f;
// Directional maps: the screen's larger side times this.
constexpr float kDirectionalShadowSizeFactor = 1.9f;
// Split entries past the cascade count continue the last one times this.
constexpr float kShadowSplitExtension = 1.0f;
// Point-light faces: field of view and far factor.
constexpr float kCubeFaceFieldOfView = 90.0f;
constexpr float kCubeFaceFarFactor = 1.0f;
// Cascade fitting: the eye is pulled back by the caster half diagonal times kCascadeEyeBack; the
// guard border is the size over the tile times kCascadeGuard plus kCascadeDepthGuard in depth; the
// near and far planes are the half depth times kCascadeNearFactor and kCascadeFarFactor.
constexpr float kCascadeEyeBack = 1.0f;
constexpr float kCascadeGuard = 2.0f;
constexpr float kCascadeDepthGuard = 0.0f;
constexpr float kCascadeNearFactor = 0.0f;
constexpr float kCascadeFarFactor = 2.0f;
constexpr float kCascadeEpsilon = 1e-5f;
constexpr float kCascadeFallbackNear = 0.1f;
constexpr float kCascadeFallbackFar = 10.0f;
// Maps clip space onto texture coordinates.
constexpr float kShadowScaleBias = 0.5f;

// What the device tells shadow maps.
struct ShadowDeviceLimits {
  uint8_t largeDevice;
  int32_t maxRenderTargetSize;
  int32_t maxCubeMapSize;
};
ShadowDeviceLimits GetShadowDeviceLimits();

// What the current render preset tells shadow maps (defaults when there is no preset table).
struct ShadowPresetValues {
  int32_t projectionMode;  // 1 stable fit, 0 close fit
  int32_t cascadeCount;
  int32_t shadowMode;
  float shadowDistance;
  float nearOffset;
  float twoCascadeSplit;
  Float3 fourCascadeSplits;
};
ShadowPresetValues GetShadowPresetValues();

struct ShadowCascadeRecord {
  uint8_t enabled;
  Matrix44 lightBasis;
  Matrix44 view;
  Matrix44 projection;
  Matrix44 viewProjection;
  Matrix44 worldToTexture;
  Float3 sphereCentre;
  float sphereRadius;
  float texelSizeX;
  float texelSizeY;
  float nearDistance;
  float farDistance;
  float projectionNear;
  float projectionFar;
};

struct ShadowCasterNode {
  uint32_t unused;
  const AABB* box;
  int32_t nodeIndex;
  uint32_t cascadeMask;
  int32_t firstItem;
  int32_t endItem;
};

struct ShadowCasterItem {
  int32_t submesh;
  int32_t subShaderIndex;
  Shader* shader;
  const void* material;  // the node material's render data
};

// The light's entry of the camera's light list as shadow preparation reads it.
struct ShadowLightEntry {
  LightRenderData* light;
  int32_t cullingRecordIndex;
  Float2 screenFractions[2];  // one per eye
};

class ShadowMapData final : public RefCounted {
 public:
  // On the frame heap; null (reported) when memory runs out.
  static ShadowMapData* Create(const CameraViewRecord& viewRecord, LightRenderData* light, const MinMaxBox* receiverBox);
  void Init(const ShadowPresetValues& preset, bool cascadesAllowed);
  void ReleaseReference() { Release(kMemoryTagFrame); }
  ~ShadowMapData() override;

  LightRenderData* light;
  const MinMaxBox* receiverBox;
  int32_t projectionMode;
  int32_t width;
  int32_t height;
  uint8_t cube;
  int32_t resolutionShift;
  int32_t customResolution;
  float nearOffset;
  int32_t format;
  Matrix44 storedProjection;
  Matrix44 storedCameraToWorld;
  MinMaxBox casterBounds;
  CameraViewRecord viewRecord;
  DynamicArray<ShadowCasterNode> casterNodes;
  DynamicArray<ShadowCasterItem> casterItems;
  int32_t lightType;
  float lightRange;
  float lightValues[3];  // shadow strength, bias and normal bias
  Float3 lightPosition;
  Float3 lightDirection;
  RenderNodeQueue casterQueue;
  int32_t casterNodeCount;
  Matrix44 worldToShadow[kMaxShadowCascades];
  JobHandle setupJob;
  ShadowCascadeRecord cascades[kMaxShadowCascades];
  Float4 splitSpheres[kMaxShadowCascades];
  float splitDistances[kMaxShadowCascades + 1];
  float splitFractions[kMaxShadowCascades + 1];
  int32_t gridColumns;
  int32_t gridRows;
  int32_t tileWidth;
  int32_t tileHeight;
  int32_t cascadesDone;
  int32_t cascadeCount;
  Matrix44 faceViews[kCubeFaceCount];
  Matrix44 faceProjections[kCubeFaceCount];
  Float3 faceDirections[kCubeFaceCount];
  Matrix44 spotView;
  Matrix44 spotProjection;
  uint8_t cascadesAllowed;
  uint8_t depthFlip;
  int32_t shadowMode;
  float shadowDistance;

 private:
  ShadowMapData(const CameraViewRecord& viewRecord, LightRenderData* light, const MinMaxBox* receiverBox);
};

// The map's size for the light type: a custom size (clamped to the limit before it is rounded up
// to a power of two) or the light's size on screen, shifted down by the resolution shift, limited
// by the device and at least 16 (32 for directional lights); 128 for other types.
int32_t ComputeShadowMapResolution(const CameraViewRecord& viewRecord, int32_t lightType, const Float2& screenFraction,
                                   int32_t shift, int32_t customResolution, const ShadowDeviceLimits& limits);
// Fractions f[0..count] and distances d[0..count] of the cascade splits between near and far.
void ComputeCascadeSplits(float* fractions, int32_t count, float nearDistance, float farDistance, float* distances,
                          const ShadowPresetValues& preset);

// The map's size, the cube byte and the render-target format of the record's light; false when a
// point light gets no shadow (no cube targets, or none of its formats).
bool ChooseShadowMapTarget(ShadowMapData& data, const Float2& fraction, const GraphicsCapabilities* caps,
                           const ShadowDeviceLimits& limits);
// The light's shadow map for this frame, or null when the light casts none: an empty receiver box,
// no caster, or (for a point light) a device without cube shadow support or a fitting format. The
// set-up job is scheduled into the record's setup handle.
ShadowMapData* PrepareShadowMap(CullingOutput& output, const ShadowLightEntry& entry, const MinMaxBox* receiverBox);
// The set-up job body (also callable directly).
void RunShadowSetupJob(void* shadowData);
// Cascade k of a directional light's shadow; false (with the identity/orthographic fallback) when
// nothing of the cascade can receive a shadow.
bool ComputeCascade(ShadowMapData& data, int32_t k, int32_t tileWidth, int32_t tileHeight, const MinMaxBox& casterBounds,
                    ShadowCascadeRecord& record);
// The kind callbacks of the renderer kinds among the light's casters, with the current camera and
// the light's world-to-local matrix.
void InvokeCasterKindCallbacks(const VisibleIndexList* lightLists, const RendererList* rendererLists,
                               const LightRenderData& light);
// The casters of the queue's nodes: items for each material slot with a shadow-caster pass.
void GatherShadowCasters(ShadowMapData& data);
