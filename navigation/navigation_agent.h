// NavigationAgent (class 195): lets an entity walk on the navigation mesh. It keeps the agent's
// settings and, while it is live and a mesh is loaded, owns one agent slot of the crowd. Each frame
// the manager steps the crowd and has every registered agent write its simulated position and
// heading back to its transform (WriteBackTransform, on job workers); everything else runs on the
// main thread. The agent is "in the crowd" while crowdHandle is not -1.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "navigation/core/navigation_status.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/navigation_constants.h"
#include "navigation/navigation_query_results.h"
#include "objects/core/object_ids.h"
#include "navigation/navigation_component.h"
#include "objects/transforms/transform_change_tracking.h"

class TransformComponent;

constexpr ClassId kClassIdNavigationAgent = 195;
inline constexpr const char* kNavigationAgentTypeName = "NavigationAgent";

// The motion bits: the crowd drives the transform's position, its rotation.
inline constexpr uint8_t kAgentDrivesPosition = 0x01;
inline constexpr uint8_t kAgentDrivesRotation = 0x02;

// What script code learns of a point link on the agent's route; every field is 4 bytes wide.
struct PointLinkInfo {
  int32_t valid;
  int32_t active;
  GlobalObjectId userId;
  int32_t tag;
  float start[3];
  float end[3];
};
static_assert(sizeof(GlobalObjectId) == 4 && sizeof(PointLinkInfo) == 40, "script-visible layout");

// The heading step of TurnTowardsVelocity: from yaw towards the heading of velocity (vx, vz), at most
// turnRate (degrees per second) over dt, slower as the remaining angle shrinks. Below the turn
// threshold the yaw is kept.
float TurnYawTowards(float yaw, float vx, float vz, float turnRate, float dt);
// target - yaw reduced into (-pi, pi].
float SignedAngleDifference(float yaw, float target);

class NavigationAgent : public NavigationComponent {
 public:
  NavigationAgent(MemoryTag memoryTag, int32_t creationMode);
  ~NavigationAgent() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  // The agent's own fields, after the base's (the content tools write them behind their own base).
  template <class Archive>
  void TransferSettings(Archive& archive);

  void CompleteSetup(int32_t mode) override;
  void CheckConsistency() override;
  void ResetToDefaults() override;
  void InitializeAfterReset() override { FitToRendererBounds(); }
  void BecameActive() override;
  void BecameInactive() override;

  // Frame work and the manager's calls.
  void JoinCrowd();
  void JoinCrowdIfAbsent() {
    if (crowdHandle == -1) JoinCrowd();
  }
  void ReleaseCrowdAgent();
  // Job workers: reads the crowd, writes only this agent's transform and yaw. Bit 0 position, bit 1
  // rotation; the transform is handed back for the caller's notification.
  int32_t WriteBackTransform(float dt, TransformComponent** outTransform);
  NavigationPolygonRef GetTraversalLinkRef() const;
  void SetTraversalLinkRef(NavigationPolygonRef ref);
  void OnTransformChanged(TransformChangeFlags flags);
  AgentMotionParams BuildMotionParams() const;
  void FitToRendererBounds();

  // Registry bookkeeping of the manager.
  bool SharesEntityWithRegisteredObstacle() const;

  // Settings: each stores, clamps and pushes fresh parameters when in the crowd.
  void SetRadius(float value);
  void SetHeight(float value);
  void SetTopSpeed(float value);
  void SetTurnRate(float value);
  void SetAcceleration(float value);
  void SetArrivalDistance(float value);
  void SetPriority(int32_t value);
  void SetAreaMask(uint32_t value);
  void SetAvoidanceLevel(int32_t value);
  void SetLinkAutoCrossing(bool value);
  void SetArrivalHandling(bool value);
  void SetAutoReplan(bool value);
  void SetGroundOffset(float value);
  void SetDrivesRotation(bool on);
  void SetDrivesPosition(bool on);

  float GetRadius() const { return radius_; }
  float GetHeight() const { return height_; }
  float GetGroundOffset() const { return groundOffset_; }
  float GetTopSpeed() const { return topSpeed_; }
  float GetTurnRate() const { return turnRate_; }
  float GetYaw() const { return yaw_; }
  float GetAcceleration() const { return acceleration_; }
  float GetArrivalDistance() const { return arrivalDistance_; }
  int32_t GetPriority() const { return priority_; }
  int32_t GetAvoidanceLevel() const { return avoidanceLevel_; }
  uint32_t GetAreaMask() const { return areaMask_; }
  bool GetLinkAutoCrossing() const { return linkAutoCrossing_ != 0; }
  bool GetArrivalHandling() const { return arrivalHandling_ != 0; }
  bool GetAutoReplan() const { return autoReplan_ != 0; }
  uint8_t GetMotionFlags() const { return motionFlags_; }
  bool InCrowd() const { return crowdHandle != -1; }
  GlobalObjectId GetHeldLinkOwner() const { return heldLinkOwner_; }
  NavigationPolygonRef GetHeldLinkRef() const { return heldLinkRef_; }

  // Movement and queries of script code (navigation_agent_operations.cpp). Outside the crowd those
  // that need it report an error and return a neutral value.
  bool SetGoal(const Float3& position);
  Float3 GetGoal() const;
  void ClearRoute();
  void Halt();
  void ContinueMoving();
  bool IsGoalPending() const;
  bool HasRouteAhead() const;
  int32_t GetRouteStatus() const;
  bool IsRouteStale() const;
  float GetRemainingDistance();
  Float3 GetObservedVelocity() const;
  Float3 GetDesiredVelocity() const;
  void SetVelocity(const Float3& velocity);
  Float3 GetNextWaypoint() const;
  Float3 GetRouteEnd() const;
  Float3 GetSimulatedTransformPosition() const;
  void SetSimulatedPosition(const Float3& position);
  void Displace(const Float3& offset);
  bool PlaceAt(const Float3& position);
  bool IsOnPointLink() const;
  bool GetCurrentPointLinkInfo(PointLinkInfo* out) const;
  bool GetNextPointLinkInfo(PointLinkInfo* out) const;
  void FinishPointLink();
  void SetCurrentPointLinkOpen(bool open);
  int32_t PlanRouteTo(const Float3& target, NavigationPath& path);
  bool AssignRoute(const NavigationPath& path);
  int32_t CopyRoute(NavigationPath& path) const;
  bool CastAlongMesh(const Float3& target, NavigationHit& hit);
  bool FindNearestBoundary(NavigationHit& hit);
  bool ProbeRoute(uint32_t areaMask, float maxDistance, NavigationHit& hit);
  void SetOwnAreaCost(uint32_t area, float cost);
  float GetOwnAreaCost(uint32_t area);
  // The corners the crowd steers by now; 0 outside the crowd.
  int32_t GetCornerCount() const;
  // The flags of the traversal's point link when on one, else of the first route polygon.
  uint32_t GetCurrentPolyFlags() const;

  static void RegisterClass();
  static void RegisterNavigationAgentMessages();
  static TypeInfo typeInfo;

  // Agent slot in the crowd; -1 while not in it.
  int32_t crowdHandle = -1;

 private:
  void Validate();
  void PushParams();
  void SetAndPush(float* member, float value);
  // The transform position that puts the local point (0, -groundOffset, 0) on the simulated position.
  Float3 TransformPositionFor(const Float3& simulated) const;
  Float3 SimulatedPosition() const;
  Float3 BasePoint() const;
  bool RequireCrowd(const char* operation) const;
  bool RequireArea(uint32_t area) const;
  bool DescribePointLink(PointLinkInfo* out, NavigationPolygonRef ref) const;
  void TurnTowardsVelocity(TransformComponent* transform, float dt);
  void RestoreMembers();

  float radius_;
  float height_;
  float groundOffset_;
  float topSpeed_;
  float turnRate_;
  float yaw_;
  float acceleration_;
  float arrivalDistance_;
  GlobalObjectId heldLinkOwner_;
  NavigationPolygonRef heldLinkRef_;
  int32_t avoidanceLevel_;
  uint32_t areaMask_;
  int32_t priority_;
  uint8_t linkAutoCrossing_;
  uint8_t arrivalHandling_;
  uint8_t autoReplan_;
  uint8_t motionFlags_;
};
