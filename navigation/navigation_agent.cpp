/*
 * Holds the settings of one crowd agent and ties its crowd slot to the transform of its entity.
 * Activation registers the agent with the manager and then tries to take a slot; most setters
 * store a value, clamp it and push a fresh parameter set, which does nothing while no slot is
 * held. Each frame the simulated position and velocity flow from the slot to the transform without
 * notification, and transform change messages flow the other way through OnTransformChanged. Most
 * paths branch on crowdHandle, so it has to return to -1 whenever the slot is given up.
 */
#include "navigation/navigation_agent.h"

#include <cmath>

#include "foundation/math/rotation.h"
#include "foundation/math/small_value_types.h"
#include "foundation/reporting/report.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_obstacle.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo NavigationAgent::typeInfo;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

const char* const kAgentNoMeshWarning = "A navigation agent cannot join the crowd: no navigation mesh is loaded.";
const char* const kAgentJoinFailedWarning =
    "A navigation agent could not join the crowd: no navigation surface near it, or no room for more agents.";

// The cast relies on the handler being registered under this class's typeInfo. The payload value
// carries the change bits.
void HandleAgentTransformChanged(Object* receiver, int32_t, const MessagePayload& payload) {
  static_cast<NavigationAgent*>(receiver)->OnTransformChanged(static_cast<TransformChangeFlags>(payload.value));
}

// NaN fails the comparison and so becomes 0, just as negative values do.
float Positive(float value) { return value > 0.0f ? value : 0.0f; }
// NaN also ends at the minimum here, because the test asks for "greater" and not for "less".
float AtLeastMinimum(float value) { return value > kMinimumSize ? value : kMinimumSize; }

}  // namespace

float SignedAngleDifference(float yaw, float target) {
  const float raw = target - yaw;
  // Removing whole turns leaves a value from 0 up to 2 pi, and the next line moves the upper half
  // below zero. From yaw 3.0 to target -3.0, raw is -6.0 and the floor is -1, so d is about 0.28:
  // the short way across the seam.
  float d = raw - std::floor(raw / kTwoPi) * kTwoPi;
  if (d > kPi) d -= kTwoPi;
  return d;
}

float TurnYawTowards(float yaw, float vx, float vz, float turnRate, float dt) {
  const float speedSq = vx * vx + vz * vz;
  // The negated test also keeps the yaw when the velocity is NaN. A nearly still agent has no
  // usable heading and would otherwise jitter.
  if (!(speedSq > kTurnThresholdSq)) return yaw;
  // With x as the first argument the angle is measured from +z towards +x, so velocity (1, 0)
  // gives pi / 2. This matches the rotation about y that TurnTowardsVelocity builds.
  const float d = SignedAngleDifference(yaw, std::atan2(vx, vz));
  const float magnitude = std::fabs(d);
  float rate = turnRate * kTurnRateFactor;
  // The cap shrinks with the angle left, so the turn eases out. At speed 3 with 0.5 rad left it is
  // (3 + 1) * 0.5 = 2 rad per second.
  const float slowed = (std::sqrt(speedSq) + 1.0f) * magnitude;
  if (slowed < rate) rate = slowed;
  float step = rate * dt;
  // Keeps a long frame from overshooting: a rate of 2 over 0.5 s would be 1.0 rad, but with 0.5
  // rad left the step becomes 0.5.
  if (magnitude < step) step = magnitude;
  // The result is not wrapped and may leave the range of one turn; SignedAngleDifference removes
  // whole turns on the next call.
  return yaw + (d < 0.0f ? -step : step);
}

NavigationAgent::NavigationAgent(MemoryTag memoryTag, int32_t creationMode)
    : NavigationComponent(memoryTag, creationMode) {
  RestoreMembers();
}

NavigationAgent::~NavigationAgent() {
  // A registry must never keep a destroyed agent.
  if (crowdHandle != -1 || registryIndex != -1) BecameInactive();
}

// Leaves crowdHandle and the registry index alone, so a reset does not drop a held slot. Nothing
// is pushed either: a held slot keeps its old parameters until the next PushParams.
void NavigationAgent::RestoreMembers() {
  radius_ = kDefaultAgentRadius;
  height_ = kDefaultAgentHeight;
  groundOffset_ = 0.0f;
  topSpeed_ = kDefaultTopSpeed;
  turnRate_ = kDefaultTurnRate;
  // Marks the heading as unknown; the next turn then reads it from the transform.
  yaw_ = kUnsetMarker;
  acceleration_ = kDefaultAcceleration;
  arrivalDistance_ = 0.0f;
  heldLinkOwner_ = 0;
  heldLinkRef_ = 0;
  avoidanceLevel_ = 4;
  areaMask_ = 0xFFFFFFFFu;
  priority_ = 50;
  linkAutoCrossing_ = 1;
  arrivalHandling_ = 1;
  autoReplan_ = 1;
  motionFlags_ = kAgentDrivesPosition | kAgentDrivesRotation;
}

void NavigationAgent::ResetToDefaults() {
  EnableableComponent::ResetToDefaults();
  RestoreMembers();
}

void NavigationAgent::RegisterClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call finds the id already present and returns, so the class is not registered
  // twice.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdNavigationAgent) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<NavigationAgent>(kClassIdNavigationAgent, kNavigationAgentTypeName,
                                                                         &EnableableComponent::typeInfo, &typeInfo);
  // This hook installs the transform handler, without which OnTransformChanged would not receive
  // transform messages.
  registration.initializeClass = &RegisterNavigationAgentMessages;
  RegisterType(registration);
}

void NavigationAgent::RegisterNavigationAgentMessages() {
  GetMessageRegistry().RegisterHandler(&typeInfo, TransformChangedMessage, &HandleAgentTransformChanged, nullptr);
}

template <class Archive>
void NavigationAgent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  TransferSettings(archive);
}

// Binary archives depend on the order of these calls, so moving a line changes the stored layout.
// The yaw, the motion bits and the held link are left out because they are run-time state.
template <class Archive>
void NavigationAgent::TransferSettings(Archive& archive) {
  archive.Transfer(radius_, "radius");
  archive.Transfer(topSpeed_, "topSpeed");
  archive.Transfer(acceleration_, "acceleration");
  archive.Transfer(priority_, "priority");
  archive.Transfer(turnRate_, "turnRate");
  archive.Transfer(arrivalDistance_, "arrivalDistance");
  archive.Transfer(linkAutoCrossing_, "linkAutoCrossing");
  archive.Transfer(arrivalHandling_, "arrivalHandling");
  archive.Transfer(autoReplan_, "autoReplan");
  // Three single-byte fields come just before, so padding is needed to bring the next four-byte
  // field back to its boundary.
  archive.Align();
  archive.Transfer(height_, "height");
  archive.Transfer(groundOffset_, "groundOffset");
  archive.Transfer(areaMask_, "areaMask");
  // The local carries the value both ways: a writing archive reads it, and a reading archive
  // changes it before it is stored back.
  int32_t level = avoidanceLevel_;
  archive.Transfer(level, "avoidanceLevel");
  avoidanceLevel_ = level;
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(NavigationAgent, kNavigationAgentTypeName)
ENGINE_INSTANTIATE_TRANSFERS(NavigationAgent);
// The template body lives in this source file, so other files can link only to the archive types
// instantiated here.
template void NavigationAgent::TransferSettings(BinaryWriter&);
template void NavigationAgent::TransferSettings(LayoutTreeBuilder&);

// --- Life ------------------------------------------------------------------------------------------

void NavigationAgent::CompleteSetup(int32_t mode) {
  // Activation can already join the crowd with values that Validate has not clamped yet. The push
  // at the end replaces them with the clamped ones.
  UpdateActiveState(mode);
  Validate();
  PushParams();
}

void NavigationAgent::CheckConsistency() {
  EnableableComponent::CheckConsistency();
  Validate();
}

// Brings the numeric settings into range before they reach the crowd; a priority of 120 becomes
// 99, for example. The upper priority bound also matters to the subtraction in BuildMotionParams.
void NavigationAgent::Validate() {
  priority_ = priority_ < 0 ? 0 : (priority_ > 99 ? 99 : priority_);
  topSpeed_ = !(topSpeed_ > 0.0f) ? 0.0f : (topSpeed_ > kTopSpeedLimit ? kTopSpeedLimit : topSpeed_);
  arrivalDistance_ = Positive(arrivalDistance_);
  acceleration_ = Positive(acceleration_);
  turnRate_ = Positive(turnRate_);
  height_ = AtLeastMinimum(height_);
  radius_ = AtLeastMinimum(radius_);
}

void NavigationAgent::BecameActive() {
  // Registration does not depend on joining. If JoinCrowd fails, for instance with no mesh loaded,
  // the agent stays registered and JoinCrowdIfAbsent can try again later.
  if (NavigationManager* manager = GetNavigationManager()) manager->RegisterAgent(this, &registryIndex);
  JoinCrowd();
}

void NavigationAgent::BecameInactive() {
  ReleaseCrowdAgent();
  if (NavigationManager* manager = GetNavigationManager()) manager->UnregisterAgent(&registryIndex);
}

void NavigationAgent::ReleaseCrowdAgent() {
  NavigationManager* manager = GetNavigationManager();
  if (crowdHandle == -1) return;
  // The crowd may already be gone at this point; then there is no slot to remove and forgetting
  // the handle is enough.
  if (manager != nullptr && manager->GetCrowd() != nullptr) {
    manager->GetCrowd()->RemoveAgent(&crowdHandle);
  }
  crowdHandle = -1;
}

bool NavigationAgent::SharesEntityWithRegisteredObstacle() const {
  return SharesEntityWithRegistered(&NavigationObstacle::typeInfo);
}

// Gives the world point where the agent touches the ground. With offset 1 and an unrotated,
// unscaled transform at (5, 3, 0) it is (5, 2, 0).
Float3 NavigationAgent::BasePoint() const {
  TransformComponent* transform = Transform();
  if (transform == nullptr) return {0.0f, 0.0f, 0.0f};
  return transform->TransformPointToWorld({0.0f, -groundOffset_, 0.0f});
}

// Checks nothing, so the caller must know that crowdHandle is not -1.
Float3 NavigationAgent::SimulatedPosition() const {
  const NavigationManager* manager = GetNavigationManager();
  const float* p = manager->GetCrowd()->GetAgent(crowdHandle).Position;
  return {p[0], p[1], p[2]};
}

// The inverse of BasePoint: simulated point (5, 2, 0) with offset 1 gives (5, 3, 0). If the two
// disagreed, the transform would drift as positions pass back and forth.
Float3 NavigationAgent::TransformPositionFor(const Float3& simulated) const {
  TransformComponent* transform = Transform();
  if (transform == nullptr) return simulated;
  return transform->ComputeWorldPositionPlacingLocalPoint(simulated, {0.0f, -groundOffset_, 0.0f});
}

AgentMotionParams NavigationAgent::BuildMotionParams() const {
  Float3 s{1.0f, 1.0f, 1.0f};
  if (TransformComponent* transform = Transform()) s = transform->GetApproximateWorldScale();
  // The crowd takes a single radius, so the wider horizontal axis decides, and the absolute value
  // handles mirrored scales. Scale (2, 1, -3) with radius 0.5 gives 1.5.
  const float horizontal = std::fabs(s.x) > std::fabs(s.z) ? std::fabs(s.x) : std::fabs(s.z);
  AgentMotionParams params{};
  // Clamped again after scaling, because a zero scale would undo the minimum that Validate set on
  // the member.
  params.Radius = AtLeastMinimum(radius_ * horizontal);
  params.Height = AtLeastMinimum(height_ * std::fabs(s.y));
  params.MaxAcceleration = acceleration_;
  params.MaxSpeed = topSpeed_;
  params.StoppingDistance = arrivalDistance_;
  params.AreaMask = areaMask_;
  // The crowd's scale runs the other way: 0 becomes 99 and 50 becomes 49. Without the clamp in
  // Validate, 100 would give -1 and wrap to 255 in the byte.
  params.Priority = static_cast<uint8_t>(99 - priority_);
  params.PresetIndex = static_cast<uint8_t>(avoidanceLevel_);
  params.UpdateFlags = static_cast<uint8_t>((avoidanceLevel_ != 0 ? kAgentUpdateAvoidance : 0) |
                                            (linkAutoCrossing_ != 0 ? kAgentUpdatePointLinks : 0) |
                                            (arrivalHandling_ != 0 ? kAgentUpdateArrival : 0) |
                                            (autoReplan_ != 0 ? kAgentUpdateReplan : 0));
  return params;
}

void NavigationAgent::PushParams() {
  // Nothing is lost by returning here, since JoinCrowd builds its parameters from the same
  // members.
  if (crowdHandle == -1) return;
  NavigationManager* manager = GetNavigationManager();
  if (manager == nullptr || manager->GetCrowd() == nullptr) return;
  manager->GetCrowd()->SetAgentParams(crowdHandle, BuildMotionParams());
}

// Call this with no slot held, because AddAgent writes a new handle over crowdHandle;
// JoinCrowdIfAbsent makes that check.
void NavigationAgent::JoinCrowd() {
  // A disabled agent is an expected state, so this return gives no warning, unlike the failures
  // below.
  if (!GetGlobalModeFlag() || !GetEnabled()) return;
  NavigationManager* manager = GetNavigationManager();
  if (manager == nullptr || manager->GetMesh() == nullptr || manager->GetCrowd() == nullptr) {
    ReportMessage(kAgentNoMeshWarning, 0, __FILE__, __LINE__, kReportWarning, GetObjectId(), 0, 0);
    return;
  }
  const Float3 base = BasePoint();
  CrowdSimulation* crowd = manager->GetCrowd();
  // The address of x stands for three consecutive floats, so Float3 must keep x, y and z adjacent.
  if (!crowd->AddAgent(&crowdHandle, &base.x, BuildMotionParams())) {
    crowdHandle = -1;
    ReportMessage(kAgentJoinFailedWarning, 0, __FILE__, __LINE__, kReportWarning, GetObjectId(), 0, 0);
    return;
  }
  yaw_ = kUnsetMarker;
  float costs[kNavigationAreaCount];
  const NavigationAreaTable* table = GetNavigationAreaTable();
  // A new slot starts from the shared table, or from cost 1 for each area without one. Costs set
  // earlier through SetOwnAreaCost therefore do not survive leaving and rejoining.
  for (uint32_t i = 0; i < kNavigationAreaCount; ++i) costs[i] = table != nullptr ? table->GetCost(i) : 1.0f;
  crowd->SetAgentAreaCosts(crowdHandle, costs, static_cast<int32_t>(kNavigationAreaCount));
}

// --- Frame work ------------------------------------------------------------------------------------

int32_t NavigationAgent::WriteBackTransform(float dt, TransformComponent** outTransform) {
  TransformComponent* transform = Transform();
  *outTransform = transform;
  // The transform is handed out even when the result is 0, so the caller must go by the result
  // bits and not by the pointer.
  if (crowdHandle == -1 || transform == nullptr) return 0;
  int32_t result = 0;
  if ((motionFlags_ & kAgentDrivesPosition) != 0) {
    // Notifying here would run message handlers on a job worker. The returned bits tell the caller
    // what changed instead; with both motion bits set the result is 3.
    transform->SetWorldPositionWithoutNotify(TransformPositionFor(SimulatedPosition()));
    result |= 1;
  }
  if ((motionFlags_ & kAgentDrivesRotation) != 0) {
    TurnTowardsVelocity(transform, dt);
    result |= 2;
  }
  return result;
}

void NavigationAgent::TurnTowardsVelocity(TransformComponent* transform, float dt) {
  // The heading is read from the transform once and then carried in yaw_, until something sets the
  // marker again.
  if (yaw_ == kUnsetMarker) yaw_ = QuaternionToEuler(transform->GetWorldRotation(), kRotationOrderZXY).y;
  const float* v = GetNavigationManager()->GetCrowd()->GetAgent(crowdHandle).Velocity;
  yaw_ = TurnYawTowards(yaw_, v[0], v[2], turnRate_, dt);
  // A quaternion about y holds half the angle: yaw pi / 2 gives about (0, 0.707, 0, 0.707). Any
  // pitch or roll the transform had is dropped.
  transform->SetWorldRotationWithoutNotify({0.0f, std::sin(yaw_ * 0.5f), 0.0f, std::cos(yaw_ * 0.5f)});
}

NavigationPolygonRef NavigationAgent::GetTraversalLinkRef() const {
  if (crowdHandle == -1) return 0;
  return GetNavigationManager()->GetCrowd()->GetPointLinkTraversal(crowdHandle).LinkRef;
}

void NavigationAgent::SetTraversalLinkRef(NavigationPolygonRef ref) {
  if (crowdHandle != -1) GetNavigationManager()->GetCrowd()->SetPointLinkTraversalRef(crowdHandle, ref);
}

void NavigationAgent::OnTransformChanged(TransformChangeFlags flags) {
  if (crowdHandle == -1) return;
  // While the crowd does not drive the position, the transform may move on its own without
  // dragging the simulated agent along.
  if ((flags & kTransformChangedPosition) != 0 && (motionFlags_ & kAgentDrivesPosition) != 0) {
    const Float3 base = BasePoint();
    GetNavigationManager()->GetCrowd()->SetAgentPosition(crowdHandle, &base.x);
  }
  // Without this the next write-back would continue from the old heading and overwrite the
  // rotation just set.
  if ((flags & kTransformChangedRotation) != 0 && (motionFlags_ & kAgentDrivesRotation) != 0) yaw_ = kUnsetMarker;
  // Scale is part of the radius and height that BuildMotionParams computes, so the slot needs new
  // parameters although no setting changed.
  if ((flags & kTransformChangedScale) != 0) {
    Validate();
    PushParams();
  }
}

void NavigationAgent::FitToRendererBounds() {
  AABB bounds{};
  Entity* owner = GetOwner();
  if (owner != nullptr && GetRendererWorldAABB(owner, &bounds)) {
    const Float3& c = bounds.center;
    const Float3& e = bounds.extent;
    SetRadius(c.x + e.x > c.z + e.z ? c.x + e.x : c.z + e.z);
    SetHeight((c.y + e.y) * kHeightFitScale);
    SetGroundOffset(c.y + e.y);
    return;
  }
  // Without an owner or renderer bounds the size falls back to the defaults.
  SetRadius(kDefaultAgentRadius);
  SetHeight(kDefaultAgentHeight);
  SetGroundOffset(0.0f);
}

// --- Settings --------------------------------------------------------------------------------------

void NavigationAgent::SetAndPush(float* member, float value) {
  *member = value;
  // Clamping comes between the store and the push, so the crowd gets the corrected value:
  // SetRadius with NaN ends up pushing the minimum size.
  Validate();
  PushParams();
}

void NavigationAgent::SetRadius(float value) { SetAndPush(&radius_, value); }
void NavigationAgent::SetHeight(float value) { SetAndPush(&height_, value); }
void NavigationAgent::SetTopSpeed(float value) { SetAndPush(&topSpeed_, value); }
void NavigationAgent::SetTurnRate(float value) { SetAndPush(&turnRate_, value); }
void NavigationAgent::SetAcceleration(float value) { SetAndPush(&acceleration_, value); }
void NavigationAgent::SetArrivalDistance(float value) { SetAndPush(&arrivalDistance_, value); }

void NavigationAgent::SetPriority(int32_t value) {
  priority_ = value;
  Validate();
  PushParams();
}

void NavigationAgent::SetAreaMask(uint32_t value) {
  areaMask_ = value;
  Validate();
  PushParams();
}

// Level 0 also clears the avoidance bit in BuildMotionParams; other levels set it.
void NavigationAgent::SetAvoidanceLevel(int32_t value) {
  avoidanceLevel_ = value;
  Validate();
  PushParams();
}

void NavigationAgent::SetLinkAutoCrossing(bool value) {
  linkAutoCrossing_ = value ? 1 : 0;
  Validate();
  PushParams();
}

void NavigationAgent::SetArrivalHandling(bool value) {
  arrivalHandling_ = value ? 1 : 0;
  Validate();
  PushParams();
}

void NavigationAgent::SetAutoReplan(bool value) {
  autoReplan_ = value ? 1 : 0;
  Validate();
  PushParams();
}

void NavigationAgent::SetGroundOffset(float value) {
  // Stored before the transform moves, so that a change message caused by the move already finds
  // the new offset in BasePoint.
  groundOffset_ = value;
  if (crowdHandle == -1 || (motionFlags_ & kAgentDrivesPosition) == 0) return;
  if (TransformComponent* transform = Transform()) {
    // Moves the transform and not the agent. The offset is not among the motion parameters, so
    // nothing is pushed.
    transform->SetWorldPositionFromOffset(SimulatedPosition(), {0.0f, -value, 0.0f});
  }
}

void NavigationAgent::SetDrivesRotation(bool on) {
  // Returning when nothing changes keeps the current yaw_, so repeated calls do not disturb a turn
  // in progress.
  if (((motionFlags_ & kAgentDrivesRotation) != 0) == on) return;
  motionFlags_ = static_cast<uint8_t>(on ? motionFlags_ | kAgentDrivesRotation : motionFlags_ & ~kAgentDrivesRotation);
  // The transform may have been rotated while the crowd was not driving it, so the heading must be
  // read again.
  if (on) yaw_ = kUnsetMarker;
}

// Needs no cached state: once switched on, the next write-back puts the transform at the simulated
// position, wherever it was moved meanwhile.
void NavigationAgent::SetDrivesPosition(bool on) {
  motionFlags_ = static_cast<uint8_t>(on ? motionFlags_ | kAgentDrivesPosition : motionFlags_ & ~kAgentDrivesPosition);
}
