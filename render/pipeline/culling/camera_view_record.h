// The camera view record: the per-camera block of view values filled when a camera is culled and
// read by the render paths, the shadow code and the sky for the rest of the frame. The block of
// values is trivially copyable, so the render loop copies it with one memcpy; the trailing
// parameters pointer is set by whoever owns the copy. What the fill reads of a camera goes through
// CameraViewSource, which the camera object implements.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/math/matrix44.h"
#include "foundation/math/plane.h"
#include "foundation/math/small_value_types.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/pipeline/culling/culling_records.h"

class Shader;

// The camera's view as the culling and render code read it.
class CameraViewSource {
 public:
  virtual ~CameraViewSource() = default;
  // The rectangle in pixels, clipped to the target or not.
  virtual FloatRect ComputePixelRect(bool clipToTarget) = 0;
  virtual Matrix44 GetCameraToWorldMatrix() = 0;
  virtual Matrix44 GetWorldToCameraMatrix() = 0;
  virtual Matrix44 GetWorldToClipMatrix() = 0;
  // The custom culling matrix, or the world-to-clip matrix.
  virtual Matrix44 GetCullingMatrix() = 0;
  virtual Matrix44 GetStereoWorldToClipMatrix(int32_t eye) = 0;
  virtual uint32_t GetCullingMask() = 0;
  virtual float GetNear() = 0;
  virtual float GetFar() = 0;
  // With a custom projection matrix, the distances that matrix implies.
  virtual float GetEffectiveNear() = 0;
  virtual float GetEffectiveFar() = 0;
  virtual float GetFieldOfView() = 0;  // vertical, degrees
  virtual float GetAspect() = 0;
  virtual bool IsOrthographic() = 0;
  virtual float GetOrthographicSize() = 0;
  // min(the current preset's shadow distance, far).
  virtual float GetShadowDistance() = 0;
  // The current preset's shadow projection mode (0 or 1).
  virtual int32_t GetShadowProjectionMode() = 0;
  // The six planes of the matrix with the far plane at farDistance; returns the far plane's distance
  // term at the camera position before the distance is added.
  virtual float ComputeFrustumPlanes(const Matrix44& viewProjection, float farDistance, Plane planes[6]) = 0;
  virtual void GetLayerCullDistances(float distances[kLayerCount]) = 0;
  virtual bool UsesSphericalCulling() = 0;
  virtual Shader* GetReplacementShader() = 0;
  virtual int32_t GetReplacementTagId() = 0;
};

// The replacement pair of a cull request; a null shader takes the camera's own.
struct ReplacementShaderRecord {
  Shader* shader;
  int32_t tagId;
};

struct ShadowSphereValues {
  Float3 center;
  float radius;
  float radiusSquared;
  uint8_t used;
};

// Fields 1 to 27 of the record, copied as plain bytes.
struct CameraViewBlock {
  Matrix44 cameraToWorld;
  Matrix44 inverseShadowViewProjection;
  Matrix44 shadowViewProjection;
  Matrix44 worldToClip;
  Matrix44 stereoWorldToClip[2];
  Matrix44 projection;
  Matrix44 cullingMatrix;
  uint32_t cullingMask;
  Float3 position;
  Float3 forward;
  float pixelWidth;
  float pixelHeight;
  uint8_t stereo;
  uint8_t orthographic;
  float orthographicSize;
  float unclippedPixelHeight;
  float farPlaneOffset;
  Plane frustumPlanes[6];
  Plane shadowFrustumPlanes[6];
  ShadowSphereValues shadowSphere;
  float shadowDistance;
  float effectiveNear;
  float effectiveFar;
  float cameraNear;
  float cameraFar;
  float fieldOfView;
  float aspect;
  float shadowDistanceOverFar;
  float layerCullDistances[kLayerCount];
  uint8_t sphericalCulling;
  Shader* replacementShader;
  int32_t replacementTagId;
};
static_assert(std::is_trivially_copyable_v<CameraViewBlock>);

struct CameraViewRecord {
  CameraViewBlock view;
  const CullingParameters* parameters;

  void CopyFrom(const CameraViewRecord& other) {
    view = other.view;
    parameters = other.parameters;
  }
};
static_assert(std::is_trivially_copyable_v<CameraViewRecord>);

// Below this length the forward direction falls back to kFallbackForward.
constexpr float kForwardLengthEpsilon = 1e-5f;
constexpr Float3 kFallbackForward{0.0f, 0.0f, 1.0f};
// The tolerance of IsStandardPerspective, relative to each near-far edge's squared length.
constexpr float kStandardPerspectiveTolerance = 1e-4f;
// ComputeShadowSphereOffset: the orthographic value, and clamp(1 - fov / c1, 0, 1) x c2.
constexpr float kOrthographicShadowSphereOffset = 0.5f;
constexpr float kShadowSphereFovDivisor = 180.0f;
constexpr float kShadowSphereOffsetScale = 0.5f;
constexpr float kInitialShadowSphereRadius = 1.0f;

void FillCameraViewRecord(CameraViewSource& camera, const ReplacementShaderRecord* replacement,
                          const CullingParameters& parameters, CameraViewRecord* record);
// Whether the inverse view-projection is a standard perspective around the position: each far
// corner lies where the ray from the position through its near corner reaches farOverNear times as
// far.
bool IsStandardPerspective(const Matrix44& inverseViewProjection, const Float3& position, float farOverNear);
// False (outputs untouched) unless the preset's shadow projection mode is 1.
bool ComputeShadowSphere(Float3* centre, CameraViewSource& camera, float* radius);
// {centre, used} as four 32-bit values, and the camera's shadow distance in both outputs before the
// radius is computed.
void GetShadowSphere(CameraViewSource& camera, float sphere[4], float* distance, float* radius);
float ComputeShadowSphereOffset(bool orthographic, float fieldOfView);
// Whether a box can receive shadows in the view: inside the shadow sphere's reach, or not behind the
// far plane at the shadow distance.
bool IsWithinShadowDistance(const CameraViewRecord& viewRecord, const AABB& box);
