// The operations of NavigationAgent that script code calls: goals, routes, hand moves, rays on the
// mesh and the point links on the route. Almost all forward to the agent's crowd slot or to the
// manager's queries.
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_area_table.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_manager.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"

namespace {

// Follows the manager pointer unchecked, so callers test crowdHandle first; a held slot implies
// that a manager and a crowd existed when the agent joined.
CrowdSimulation* Crowd() { return GetNavigationManager()->GetCrowd(); }

Float3 ToFloat3(const float* p) { return {p[0], p[1], p[2]}; }

bool HasNonFinite(const Float3& v) { return !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z); }

}  // namespace

// Used where a call without a slot is a mistake of the caller. Plain state getters mostly test
// crowdHandle themselves and answer with a neutral value, without an error.
bool NavigationAgent::RequireCrowd(const char* operation) const {
  if (crowdHandle != -1) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()),
                  "%s needs the navigation agent to be active and on a navigation mesh.", operation);
  return false;
}

bool NavigationAgent::SetGoal(const Float3& position) {
  if (!RequireCrowd("SetGoal")) return false;
  return Crowd()->RequestDestinationByHandle(crowdHandle, &position.x);
}

Float3 NavigationAgent::GetGoal() const {
  if (crowdHandle == -1) return kNoHitPosition;
  Float3 out{};
  Crowd()->GetDestination(crowdHandle, &out.x);
  return out;
}

void NavigationAgent::ClearRoute() {
  if (RequireCrowd("ClearRoute")) Crowd()->ResetAgentRoute(crowdHandle);
}

// Sets the stopped state without resetting the route as ClearRoute does, so ContinueMoving has
// just this state to lift.
void NavigationAgent::Halt() {
  if (RequireCrowd("Halt")) Crowd()->SetAgentStopped(crowdHandle, true);
}

void NavigationAgent::ContinueMoving() {
  if (RequireCrowd("ContinueMoving")) Crowd()->SetAgentStopped(crowdHandle, false);
}

bool NavigationAgent::IsGoalPending() const {
  return crowdHandle != -1 && (Crowd()->GetAgent(crowdHandle).Flags & kAgentTargetPending) != 0;
}

bool NavigationAgent::HasRouteAhead() const { return crowdHandle != -1 && Crowd()->HasRouteAhead(crowdHandle); }

int32_t NavigationAgent::GetRouteStatus() const {
  if (crowdHandle == -1) return kNavigationPathInvalid;
  const uint8_t flags = Crowd()->GetAgent(crowdHandle).Route.Flags;
  // Bit 0 says that there is a route and bit 1 that it is partial. Flags 1 read as complete and 3
  // as partial, while 0 and 2 both read as invalid.
  return (flags & 1) != 0 ? ((flags & 2) != 0 ? kNavigationPathPartial : kNavigationPathComplete)
                          : kNavigationPathInvalid;
}

bool NavigationAgent::IsRouteStale() const { return crowdHandle != -1 && Crowd()->GetAgent(crowdHandle).Route.IsStale(); }

float NavigationAgent::GetRemainingDistance() {
  // The marker is a plain number to the caller; the script binding checks InCrowd and replaces it
  // with infinity.
  if (!RequireCrowd("GetRemainingDistance")) return kUnsetMarker;
  return Crowd()->GetRemainingDistance(crowdHandle);
}

Float3 NavigationAgent::GetObservedVelocity() const {
  if (crowdHandle == -1) return {0.0f, 0.0f, 0.0f};
  return ToFloat3(Crowd()->GetAgent(crowdHandle).ObservedVelocity);
}

Float3 NavigationAgent::GetDesiredVelocity() const {
  if (crowdHandle == -1) return kDefaultVector;
  return ToFloat3(Crowd()->GetAgent(crowdHandle).DesiredVelocity);
}

void NavigationAgent::SetVelocity(const Float3& velocity) {
  if (crowdHandle != -1) Crowd()->SetAgentVelocity(crowdHandle, &velocity.x);
}

Float3 NavigationAgent::GetNextWaypoint() const {
  // Answers the transform's own position, so code steering towards the waypoint sees no distance
  // left.
  if (crowdHandle == -1) {
    TransformComponent* transform = Transform();
    return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
  }
  Float3 out{};
  Crowd()->GetNextWaypoint(crowdHandle, &out.x);
  return out;
}

// In the crowd this is the raw route target, with no ground offset applied. Outside it the call
// ends at the transform's world position.
Float3 NavigationAgent::GetRouteEnd() const {
  if (crowdHandle == -1) return GetSimulatedTransformPosition();
  return ToFloat3(Crowd()->GetAgent(crowdHandle).Route.Target);
}

Float3 NavigationAgent::GetSimulatedTransformPosition() const {
  if (crowdHandle != -1) return TransformPositionFor(SimulatedPosition());
  TransformComponent* transform = Transform();
  return transform != nullptr ? transform->GetWorldPosition() : Float3{0.0f, 0.0f, 0.0f};
}

void NavigationAgent::SetSimulatedPosition(const Float3& position) {
  if (crowdHandle == -1) return;
  TransformComponent* transform = Transform();
  // Turns a wanted transform position into the ground point the crowd works with, hence the
  // positive offset, opposite to TransformPositionFor. With offset 1 and no rotation or scale, (5,
  // 3, 0) becomes (5, 2, 0).
  const Float3 q =
      transform != nullptr ? transform->ComputeWorldPositionPlacingLocalPoint(position, {0.0f, groundOffset_, 0.0f})
                           : position;
  Crowd()->MoveAgentAlongSurface(crowdHandle, &q.x);
  if ((motionFlags_ & kAgentDrivesPosition) != 0 && transform != nullptr) {
    // Reads the position back from the crowd instead of using q, because a move along the surface
    // can end somewhere else than asked.
    transform->SetWorldPositionFromOffset(SimulatedPosition(), {0.0f, -groundOffset_, 0.0f});
  }
}

void NavigationAgent::Displace(const Float3& offset) {
  if (!RequireCrowd("Displace")) return;
  const Float3 p = SimulatedPosition();
  // The offset is added to the simulated point itself, so the ground offset plays no part until
  // the transform is placed.
  const Float3 moved{p.x + offset.x, p.y + offset.y, p.z + offset.z};
  Crowd()->MoveAgentAlongSurface(crowdHandle, &moved.x);
  TransformComponent* transform = Transform();
  if ((motionFlags_ & kAgentDrivesPosition) != 0 && transform != nullptr) {
    transform->SetWorldPositionFromOffset(SimulatedPosition(), {0.0f, -groundOffset_, 0.0f});
  }
}

// Gives up the slot and joins anew, so the agent starts at the new place instead of sliding there
// over the surface. The route and the agent's own area costs go with the old slot. On false the
// transform has still been moved.
bool NavigationAgent::PlaceAt(const Float3& position) {
  // Released first, so that a change message from the move finds no slot to update. Joining has to
  // come last because it reads the base point from the moved transform.
  ReleaseCrowdAgent();
  if (TransformComponent* transform = Transform()) transform->SetWorldPosition(position);
  JoinCrowd();
  return crowdHandle != -1;
}

bool NavigationAgent::IsOnPointLink() const {
  return crowdHandle != -1 && Crowd()->GetAgent(crowdHandle).State == kAgentOnPointLink;
}

// Leaves the end points to the callers, which get them from different places: the running
// traversal or the route. On failure nothing is written to the record.
bool NavigationAgent::DescribePointLink(PointLinkInfo* out, NavigationPolygonRef ref) const {
  const NavigationMesh* mesh = GetNavigationManager()->GetMesh();
  const NavigationPointLink* link = mesh != nullptr ? mesh->GetPointLink(ref) : nullptr;
  if (link == nullptr) return false;
  out->valid = 1;
  out->active = link->Flags != 0 ? 1 : 0;
  out->userId = static_cast<GlobalObjectId>(link->UserId);
  out->tag = link->Tag;
  return true;
}

bool NavigationAgent::GetCurrentPointLinkInfo(PointLinkInfo* out) const {
  std::memset(out, 0, sizeof *out);
  if (!IsOnPointLink()) return false;
  CrowdSimulation* crowd = Crowd();
  const PointLinkTraversal& traversal = crowd->GetPointLinkTraversal(crowdHandle);
  if (!DescribePointLink(out, traversal.LinkRef)) return false;
  std::memcpy(out->start, traversal.LinkStart, sizeof out->start);
  std::memcpy(out->end, traversal.LinkEnd, sizeof out->end);
  return true;
}

bool NavigationAgent::GetNextPointLinkInfo(PointLinkInfo* out) const {
  std::memset(out, 0, sizeof *out);
  if (crowdHandle == -1) return false;
  const AgentRoute& route = Crowd()->GetAgent(crowdHandle).Route;
  if ((route.Flags & 1) == 0) return false;
  // Starts at 1 because the end points are looked up with the polygon before the link. In a route
  // of ground, ground, link, ground the loop stops at 2 and passes polygons 1 and 2.
  for (int32_t i = 1; i < route.Count; ++i) {
    if (!DescribePointLink(out, route.Polygons[i])) continue;
    // Not null here, since DescribePointLink has just found a link through the same mesh.
    const NavigationMesh* mesh = GetNavigationManager()->GetMesh();
    if (NavigationFailed(mesh->GetPointLinkEndPoints(route.Polygons[i - 1], route.Polygons[i], out->start, out->end))) {
      // DescribePointLink has already set valid to 1, so the record is wiped again; otherwise the
      // caller would see a valid link without end points.
      std::memset(out, 0, sizeof *out);
      return false;
    }
    return true;
  }
  return false;
}

void NavigationAgent::FinishPointLink() {
  if (RequireCrowd("FinishPointLink")) Crowd()->CompleteLinkTraversal(crowdHandle, true);
}

void NavigationAgent::SetCurrentPointLinkOpen(bool open) {
  // Closing needs a traversal; reopening acts on the remembered link, also after the traversal ended,
  // so that a link an agent closed is never left closed for good.
  NavigationManager* manager = GetNavigationManager();
  if (!open) {
    if (!IsOnPointLink()) return;
    // Kept in a member because the traversal, and with it this reference, may be over by the time
    // the link is reopened.
    heldLinkRef_ = Crowd()->GetPointLinkTraversal(crowdHandle).LinkRef;
    // Stays 0 if the lookup writes nothing, which leads to the branch below that switches the link
    // through the manager.
    int32_t userId = 0;
    manager->GetMesh()->GetPointLinkUserId(heldLinkRef_, &userId);
    heldLinkOwner_ = static_cast<GlobalObjectId>(userId);
  } else if (heldLinkRef_ == 0) {
    return;
  }
  Object* owner = heldLinkOwner_ != 0 ? ResolveObjectReference(&heldLinkOwner_) : nullptr;
  // A link that belongs to a component is switched through that component; otherwise the mesh link
  // is switched directly by its reference.
  if (owner != nullptr && IsA(owner, &NavigationLinkComponent::typeInfo)) {
    static_cast<NavigationLinkComponent*>(owner)->SetActivated(open);
  } else if (manager != nullptr) {
    manager->SetPointLinkActive(heldLinkRef_, open);
  }
  // Forgetting the link makes a second reopening return early at the test for a zero reference.
  if (open) {
    heldLinkOwner_ = 0;
    heldLinkRef_ = 0;
  }
}

int32_t NavigationAgent::PlanRouteTo(const Float3& target, NavigationPath& path) {
  // Tested before the crowd check, so a target with NaN or infinity returns 0 without a report and
  // leaves the path untouched.
  if (HasNonFinite(target)) return 0;
  if (!RequireCrowd("PlanRouteTo")) return 0;
  // Plans from the agent's place on its route and with its own filter, so its area mask and costs
  // count. The result goes to the path alone; following it takes a call to AssignRoute.
  const Float3 from = ToFloat3(Crowd()->GetAgent(crowdHandle).Route.Position);
  return GetNavigationManager()->PlanPath(path, from, target, Crowd()->GetAgentFilter(crowdHandle));
}

bool NavigationAgent::AssignRoute(const NavigationPath& path) {
  if (!RequireCrowd("AssignRoute")) return false;
  CrowdSimulation* crowd = Crowd();
  if (path.status != kNavigationPathInvalid && path.polygons.size != 0) {
    const int32_t count = static_cast<int32_t>(path.polygons.size);
    crowd->SetAgentPath(crowdHandle, &path.start.x, &path.end.x, path.polygons.data, count,
                        path.status == kNavigationPathPartial);
    const AgentRoute& route = crowd->GetAgent(crowdHandle).Route;
    // Compares the last polygon stored with the last one given, so a shortened route counts as
    // failure. If 10 polygons are given and the slot keeps 8, the eighth is checked against the
    // tenth.
    return route.Count > 0 && route.Polygons[route.Count - 1] == path.polygons.data[count - 1];
  }
  // An invalid or empty path clears the route the agent had, so false does not mean that nothing
  // changed.
  crowd->ResetAgentRoute(crowdHandle);
  return false;
}

int32_t NavigationAgent::CopyRoute(NavigationPath& path) const {
  if (crowdHandle == -1) {
    path.polygons.size = 0;
    path.status = kNavigationPathInvalid;
    return kNavigationPathInvalid;
  }
  const AgentRoute& route = Crowd()->GetAgent(crowdHandle).Route;
  const size_t count = route.Count > 0 ? static_cast<size_t>(route.Count) : 0;
  // Sizing the array can fail; the path is then emptied and marked invalid so that no half-copied
  // route is left behind.
  if (!path.SetPolygonCount(count)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy a route of %zu polygons", count);
    path.polygons.size = 0;
    path.status = kNavigationPathInvalid;
    return kNavigationPathInvalid;
  }
  // Skipped for an empty route because memcpy needs valid pointers even when it copies zero bytes.
  if (count != 0) std::memcpy(path.polygons.data, route.Polygons, count * sizeof(NavigationPolygonRef));
  path.start = ToFloat3(route.Position);
  path.end = ToFloat3(route.Target);
  path.status = GetRouteStatus();
  return path.status;
}

bool NavigationAgent::CastAlongMesh(const Float3& target, NavigationHit& hit) {
  // The hit is not written on this path, so callers fill it with failure values beforehand, as the
  // script bindings do.
  if (!RequireCrowd("CastAlongMesh")) return false;
  const Float3 from = ToFloat3(Crowd()->GetAgent(crowdHandle).Route.Position);
  return GetNavigationManager()->CastRay(hit, from, target, Crowd()->GetAgentFilter(crowdHandle));
}

bool NavigationAgent::FindNearestBoundary(NavigationHit& hit) {
  if (!RequireCrowd("FindNearestBoundary")) return false;
  const Float3 from = ToFloat3(Crowd()->GetAgent(crowdHandle).Route.Position);
  return GetNavigationManager()->FindNearestBoundaryEdge(hit, from, Crowd()->GetAgentFilter(crowdHandle));
}

int32_t NavigationAgent::GetCornerCount() const {
  return crowdHandle != -1 ? Crowd()->GetAgent(crowdHandle).CornerCount : 0;
}

uint32_t NavigationAgent::GetCurrentPolyFlags() const {
  if (crowdHandle == -1) return 0;
  const NavigationMesh* mesh = GetNavigationManager()->GetMesh();
  if (mesh == nullptr) return 0;
  // On a link the first route polygon does not describe where the agent is, so the link's own
  // flags are used.
  if (IsOnPointLink()) return mesh->GetPolygonFlags(Crowd()->GetPointLinkTraversal(crowdHandle).LinkRef);
  const AgentRoute& route = Crowd()->GetAgent(crowdHandle).Route;
  return route.Count > 0 ? mesh->GetPolygonFlags(route.Polygons[0]) : 0;
}

// Walks the corners the crowd steers by now and casts one ray per leg. True means that something
// stopped the walk; false means that the distance or the corners ran out first.
bool NavigationAgent::ProbeRoute(uint32_t areaMask, float maxDistance, NavigationHit& hit) {
  if (!RequireCrowd("ProbeRoute")) return false;
  CrowdSimulation* crowd = Crowd();
  const SimulatedAgent& agent = crowd->GetAgent(crowdHandle);
  const Float3 p = SimulatedPosition();
  // Describes the agent's own position at distance 0, for the outcomes that are settled before any
  // ray is cast.
  auto fill = [&](uint8_t isHit) {
    hit.position = p;
    hit.normal = kDefaultHitNormal;
    hit.distance = 0.0f;
    hit.mask = GetCurrentPolyFlags();
    hit.hit = isHit;
  };
  // The negated test also catches a NaN distance.
  if (agent.CornerCount == 0 || !(maxDistance > 0.0f)) {
    fill(0);
    return false;
  }
  PolygonFilter filter = crowd->GetAgentFilter(crowdHandle);
  // Combining the masks can only narrow what the agent may cross; bits its own filter lacks stay
  // off. The change is made to a local copy.
  filter.IncludeMask &= areaMask;
  const NavigationMesh* mesh = GetNavigationManager()->GetMesh();
  const uint32_t firstFlags = agent.Route.Count > 0 ? mesh->GetPolygonFlags(agent.Route.Polygons[0]) : 0;
  // If the mask rules out the polygon the agent stands on, the walk is blocked at once. An empty
  // route gives flags 0 and lands here too.
  if ((firstFlags & filter.IncludeMask) == 0) {
    fill(1);
    return true;
  }
  float travelled = 0.0f;
  Float3 s = ToFloat3(agent.Route.Position);
  for (int32_t i = 0; i < agent.CornerCount; ++i) {
    Float3 c = ToFloat3(agent.CornerPositions[i]);
    const float dx = c.x - s.x, dy = c.y - s.y, dz = c.z - s.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // True when this leg uses up the remaining distance. With a maximum of 5 and legs of 3 and 4,
    // the second leg has 2 left, so f is 0.5 and the ray stops at its middle.
    const bool spent = length >= maxDistance - travelled;
    // The length test keeps the division below from dividing by zero.
    if (spent && length > 0.0f) {
      const float f = (maxDistance - travelled) / length;
      c = {s.x + dx * f, s.y + dy * f, s.z + dz * f};
    }
    if (GetNavigationManager()->CastRay(hit, s, c, filter)) {
      // The ray measures from the start of its own leg, so the earlier legs are added: a hit 1
      // into the second leg after a first leg of 3 reports 4.
      hit.distance += travelled;
      return true;
    }
    if (spent) {
      hit.distance = maxDistance;
      return false;
    }
    travelled += length;
    s = c;
  }
  return false;
}

// The area is used as an array index in GetOwnAreaCost, so it must be checked first. A negative
// number converted to unsigned becomes huge and is rejected as well.
bool NavigationAgent::RequireArea(uint32_t area) const {
  if (area < kNavigationAreaCount) return true;
  ReportFormatted(kReportError, __FILE__, __LINE__, static_cast<int32_t>(GetObjectId()), "Area %u is outside 0 to 31.",
                  area);
  return false;
}

void NavigationAgent::SetOwnAreaCost(uint32_t area, float cost) {
  // The order of the tests means that an agent outside the crowd reports one error and not two.
  if (RequireCrowd("SetOwnAreaCost") && RequireArea(area)) {
    Crowd()->SetAgentAreaCost(crowdHandle, static_cast<int32_t>(area), cost);
  }
}

float NavigationAgent::GetOwnAreaCost(uint32_t area) {
  // The returned 0 stands for a failed check here, and the reported error is what tells it apart
  // from a stored cost.
  if (!RequireCrowd("GetOwnAreaCost") || !RequireArea(area)) return 0.0f;
  return Crowd()->GetAgentFilter(crowdHandle).AreaCost[area];
}
