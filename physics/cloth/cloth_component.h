// ClothComponent (class 183): simulates the mesh of the skinned renderer on its object as a kit
// cloth in the cloth scene. At creation the renderer's mesh becomes the cloth's particles (equal
// positions welded into one) and fabric; every frame the skinned positions drive the particles
// through motion constraints (how far each may leave its skinned place), separation constraints
// (keeping them off the body), the target pose and extra accelerations, and after the cloth step
// the simulated positions and recomputed normals are written back into the renderer's output. The
// fade blends between the skinned (0) and simulated (1) positions. Main thread only; the kit cloth
// is touched only between cloth steps.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "objects/entities/enableable_component.h"
#include "objects/updates/ordered_update_registries.h"
#include "physics/system/physics_constants.h"

class Mesh;
class PxCloth;
class PxScene;
class SkinnedRenderer;
class TransformComponent;

constexpr ClassId kClassIdClothComponent = 183;
constexpr float kClothDefaultScale = 0.5f;
constexpr float kClothDefaultSolverFrequency = 120.0f;
constexpr float kClothDefaultSleepThreshold = 0.1f;
constexpr float kClothDefaultFadeTime = 0.5f;
constexpr float kMinClothScale = 1e-5f;
constexpr float kUnlimitedDistance = kLargestFloat;
constexpr float kClothNormalEpsilon = 1e-12f;
constexpr float kVirtualWeight = 1.0f / 3.0f;

// One per particle: how far it may leave its skinned place, and how far the collision sphere of
// its separation constraint sits behind the skinned surface.
struct ClothCoefficient {
  static constexpr const char* kTransferTypeName = "ClothConstrainCoefficients";
  float maxDistance;
  float collisionSphereDistance;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(maxDistance, "maxDistance");
    archive.Transfer(collisionSphereDistance, "collisionSphereDistance");
  }
};

// Two sphere colliders: the same one twice is one sphere; two different ones also join as a capsule.
struct ClothSpherePair {
  static constexpr const char* kTransferTypeName = "ClothSphereColliderPair";
  GlobalObjectId first;
  GlobalObjectId second;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ClothCollisionSphereRecord {
  float x, y, z, radius;
};

class ClothComponent : public EnableableComponent {
 public:
  ClothComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ClothComponent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;
  void LateFrameUpdate() override;
  // One frame of the late pass with the frame time and the frame clock's rate.
  void StepFrame(float frameTime, float rate);
  void BecameActive() override;
  void BecameInactive() override;

  // Settings: stored and, with a kit cloth, applied at once; out-of-range values are reported and
  // clamped.
  void SetBendingStiffness(float value);
  void SetStretchingStiffness(float value);
  void SetDamping(float value);
  void SetGravityEnabled(bool enabled);
  void SetExternalAcceleration(const Float3& value);
  void SetNoiseAcceleration(const Float3& value);
  void SetInheritedVelocityScale(float value);
  void SetInheritedAccelerationScale(float value);
  void SetFriction(float value);
  void SetCollisionMassScale(float value);
  void SetSweptContacts(bool enabled);
  void SetVirtualParticlesEnabled(bool enabled);
  void SetSolverFrequency(float value);
  void SetSleepThreshold(float value);
  float GetBendingStiffness() const { return bendingStiffness_; }
  float GetStretchingStiffness() const { return stretchingStiffness_; }
  float GetDamping() const { return damping_; }
  float GetFriction() const { return friction_; }
  float GetSolverFrequency() const { return solverFrequency_; }
  float GetSleepThreshold() const { return sleepThreshold_; }
  float GetCollisionMassScale() const { return collisionMassScale_; }

  void GetCoefficients(DynamicArray<ClothCoefficient>& out) const;
  // Replaces the coefficients (a count other than the particle count is refused while the cloth
  // exists); the cloth is made again with them.
  bool SetCoefficients(const ClothCoefficient* coefficients, size_t count);
  void SetCapsuleColliders(const GlobalObjectId* capsules, size_t count);
  void SetSphereColliders(const ClothSpherePair* pairs, size_t count);
  const DynamicArray<GlobalObjectId>& GetUniqueSpheres() const { return uniqueSpheres_; }
  const DynamicArray<GlobalObjectId>& GetCapsuleColliders() const { return capsuleColliders_; }
  const DynamicArray<ClothSpherePair>& GetSphereColliders() const { return sphereColliders_; }
  bool GetGravityEnabled() const { return useGravity_; }
  bool GetSweptContacts() const { return useContinuousCollision_; }
  bool GetVirtualParticlesEnabled() const { return useVirtualParticles_; }
  const DynamicArray<Float3>& GetParticleNormals() const { return particleNormals_; }

  void SetEnabledFading(bool enable, float time);
  float GetFade() const { return fade_; }
  void RequestSleep(bool on);
  void ResetGlobalPose();
  // The enabled switch: the base operation, then a sleep request (off) or its withdrawal and a fresh
  // fade-in (on).
  void SetEnabled(bool on);

  void CreateKitCloth();
  void DestroyKitCloth();
  void UpdateFromSkin(void* vertices, void* normals, uint32_t stride);
  void WriteBack();

  PxCloth* GetKitCloth() const { return kitCloth_; }
  uint32_t GetParticleCount() const { return particleCount_; }
  const DynamicArray<Float3>& GetParticlePositions() const { return particlePositions_; }
  void GetBounds(Float3& centre, Float3& extents) const {
    centre = boundsCentre_;
    extents = boundsExtents_;
  }

  static void RegisterClass();
  static TypeInfo typeInfo;

 private:
  SkinnedRenderer* FindRenderer() const;
  TransformComponent* RendererTransform() const;
  void ApplySettings();
  void ApplyVirtualParticles();
  void SetupColliders();
  void GatherCollisionSpheres();
  void ComputeNormals();
  void RefreshBounds();
  bool FindOrAppendSphere(GlobalObjectId sphere, uint32_t& index);
  void ReportClamped(const char* setting, float value, float clamped) const;

  float bendingStiffness_ = 0.0f;
  float stretchingStiffness_ = 1.0f;
  bool useTethers_ = true;
  bool useGravity_ = true;
  float damping_ = 0.0f;
  Float3 externalAcceleration_{0.0f, 0.0f, 0.0f};
  Float3 randomAcceleration_{0.0f, 0.0f, 0.0f};
  float worldVelocityScale_ = kClothDefaultScale;
  float worldAccelerationScale_ = 1.0f;
  float friction_ = kClothDefaultScale;
  float collisionMassScale_ = 0.0f;
  bool useContinuousCollision_ = true;
  bool useVirtualParticles_ = true;
  Float3 boundsCentre_{0.0f, 0.0f, 0.0f};
  Float3 boundsExtents_{0.0f, 0.0f, 0.0f};
  float solverFrequency_ = kClothDefaultSolverFrequency;
  float sleepThreshold_ = kClothDefaultSleepThreshold;
  DynamicArray<ClothCoefficient> coefficients_;
  DynamicArray<GlobalObjectId> capsuleColliders_;
  DynamicArray<ClothSpherePair> sphereColliders_;
  DynamicArray<GlobalObjectId> uniqueSpheres_;
  DynamicArray<ClothCollisionSphereRecord> collisionSpheres_;
  PxCloth* kitCloth_ = nullptr;
  PxScene* clothScene_ = nullptr;
  GlobalObjectId mesh_ = 0;
  uint32_t particleCount_ = 0;
  uint32_t mappedVertexCount_ = 0;
  uint32_t coefficientVertexCount_ = 0;
  DynamicArray<uint16_t> weldMap_;
  DynamicArray<uint16_t> triangleIndices_;
  DynamicArray<Float3> particlePositions_;
  DynamicArray<Float3> particleNormals_;
  uint8_t* vertexOutput_ = nullptr;
  uint8_t* normalOutput_ = nullptr;
  uint32_t outputStride_ = 0;
  float fade_ = 0.0f;
  float fadeTarget_ = 0.0f;
  float fadeTime_ = 0.0f;
  uint32_t sleepRequests_ = 0;
  bool putToSleepByUs_ = false;
  bool wakeNeeded_ = false;
  bool fullResetNeeded_ = true;
  bool hasPinnedParticles_ = false;
  Float3 lastWorldPosition_{0.0f, 0.0f, 0.0f};
  OrderedListNode lateNode_;
};
