// The per-frame work of the navigation manager: frame-hook slot 48 applies carving results, keeps
// the link components' point links current, steps the crowd and writes the agents back to their
// transforms over parallel jobs; slot 53 brings the obstacles into the carver and the crowd and drives
// the carving.
#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "navigation/carving/obstacle_carver.h"
#include "navigation/core/navigation_mesh.h"
#include "navigation/crowd/crowd_simulation.h"
#include "navigation/navigation_agent.h"
#include "navigation/navigation_link_component.h"
#include "navigation/navigation_manager.h"
#include "navigation/navigation_obstacle.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

namespace {

// Remembers which link owner an agent was crossing for while UpdateLinks runs. The owner's id is
// kept rather than the polygon reference, because a link that is updated may come back under a
// different reference.
struct AgentLinkOwner {
  int32_t agentIndex;
  GlobalObjectId userId;
};

// Filled by SplitAgentJobRanges and read by the jobs. StepCrowd waits for the jobs before it
// returns, so the next step does not overwrite entries still in use. WriteBackJobCount never asks
// for more entries than there are here.
AgentJobRange gAgentJobRanges[kMaxWriteBackJobs];

// Each job takes the range at its own index and writes only to that range's part of the output
// arrays, so the jobs need no lock. The change flags are only recorded here; StepCrowd sends the
// notifications later.
void AgentTransformJob(void* userData, uint32_t index) {
  AgentJobRange& range = static_cast<AgentJobRange*>(userData)[index];
  for (int32_t i = 0; i < range.count; ++i) {
    range.flagsOut[i] = range.agents[i]->WriteBackTransform(range.timeStep, &range.transformsOut[i]);
  }
}

// Has to run before the links are updated, while the agents' references still lead to the links
// they are on. If memory runs out, the entries gathered so far stay in the list and are still
// used.
void CollectAgentPointLinks(const DynamicArray<NavigationAgent*>& agents, const NavigationMesh& mesh,
                            DynamicArray<AgentLinkOwner>& out) {
  for (size_t i = 0; i < agents.size; ++i) {
    const NavigationPolygonRef ref = agents.data[i]->GetTraversalLinkRef();
    if (ref == 0) continue;
    int32_t userId = 0;
    mesh.GetPointLinkUserId(ref, &userId);
    if (userId == 0) continue;
    if (out.PushBack(AgentLinkOwner{static_cast<int32_t>(i), static_cast<GlobalObjectId>(userId)}) == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not list the agents on point links");
      return;
    }
  }
}

// The second half of the hand-over, run after the links are updated: it looks up each owner by id
// and gives the agent the owner's current link reference.
void NotifyAgentsOfLinkOwners(const DynamicArray<AgentLinkOwner>& list, const DynamicArray<NavigationAgent*>& agents) {
  for (const AgentLinkOwner& entry : list) {
    // The id may no longer lead to an object, or may lead to one of another type, so both are
    // checked before the cast.
    Object* object = ResolveObjectReference(&entry.userId);
    if (object == nullptr || !IsA(object, &NavigationLinkComponent::typeInfo)) continue;
    const NavigationPolygonRef ref = static_cast<NavigationLinkComponent*>(object)->GetPointLinkRef();
    // An owner without a link leaves the agent's reference alone. The index is tested again
    // because the links were updated since it was taken.
    if (ref != 0 && static_cast<size_t>(entry.agentIndex) < agents.size) {
      agents.data[entry.agentIndex]->SetTraversalLinkRef(ref);
    }
  }
}

}  // namespace

// The result is at least 1, so SplitAgentJobRanges has a job to divide by. Fewer agents than
// kAgentsPerWriteBackJob give one job; exactly that many already give two, as far as the cap
// allows.
int32_t WriteBackJobCount(int32_t agentCount) {
  const int32_t jobs = agentCount / kAgentsPerWriteBackJob + 1;
  return jobs < kMaxWriteBackJobs ? jobs : kMaxWriteBackJobs;
}

// Spreads the agents so that the ranges differ by at most one. Ten agents over four jobs give 2,
// 2, 3 and 3: 10 / 4, 8 / 3, 6 / 2 and 3 / 1. The last job divides by 1 and so takes all that is
// left. The three arrays are cut at the same places and need agentCount entries each.
void SplitAgentJobRanges(int32_t agentCount, AgentJobRange* ranges, float timeStep, int32_t jobCount,
                         NavigationAgent* const* agents, TransformComponent** transforms, int32_t* flags) {
  int32_t left = agentCount;
  int32_t first = 0;
  for (int32_t k = 0; k < jobCount; ++k) {
    const int32_t count = left / (jobCount - k);
    ranges[k] = AgentJobRange{agents + first, transforms + first, flags + first, count, timeStep};
    first += count;
    left -= count;
  }
}

void UpdateNavigationAgentsHook() {
  if (NavigationManager* manager = GetNavigationManager()) manager->UpdateAgents();
}

void UpdateNavigationObstaclesHook() {
  NavigationManager* manager = GetNavigationManager();
  if (manager == nullptr) return;
  // Comes first because it adds obstacles to the carver and removes them, and the requests are
  // then gathered from that state.
  manager->SyncObstacles();
  manager->CarveObstacles();
}

void NavigationManager::CarveObstacles() {
  if (carver_ == nullptr) return;
  // Slot 48 applies what was left for it; should it not have run, the requests still go in before a
  // new gather would overwrite them.
  if (carver_->HasPendingRequests()) carver_->ApplyResults(*this);
  carver_->GatherRequests(*this);
  carver_->ScheduleJob(*this);
  // With the mode flag set, the results wait for UpdateAgents in slot 48. Otherwise they go into
  // the mesh within this call.
  if (!GetGlobalModeFlag()) carver_->ApplyResults(*this);
}

// The order is fixed: carved tiles first, then the owners of the links in use, the link update,
// the new references for the agents, and the crowd step last. The crowd thus moves over the
// current tiles and links.
void NavigationManager::UpdateAgents() {
  // Only query_ is tested; the code below counts on mesh_ being set whenever query_ is.
  if (query_ == nullptr) return;
  // The tiles carved since the last slot 53 go in before the agents move.
  if (carver_ != nullptr) carver_->ApplyResults(*this);
  DynamicArray<AgentLinkOwner> owners;
  owners.tag = kMemoryTagThreadTemp;
  CollectAgentPointLinks(agents_, *mesh_, owners);
  UpdateLinks();
  NotifyAgentsOfLinkOwners(owners, agents_);
  StepCrowd();
  owners.FreeStorage();
}

// While the mode flag is set, only links that changed are refreshed. Otherwise every link is
// updated on each call.
void NavigationManager::UpdateLinks() {
  const bool running = GetGlobalModeFlag();
  for (size_t i = 0; i < links_.size; ++i) {
    if (running) {
      links_.data[i]->UpdatePointLinkIfChanged();
    } else {
      links_.data[i]->UpdatePointLink();
    }
  }
}

// Compares what each obstacle should be with the two handles in its entry, where -1 means not
// registered. Only differences lead to an add or a remove, so it can run each frame.
void NavigationManager::SyncObstacles() {
  // A registered obstacle either carves (carving on and standing still) or is avoided by the crowd,
  // never both.
  for (ObstacleEntry& entry : obstacles_) {
    NavigationObstacle* obstacle = entry.obstacle;
    if (obstacle == nullptr) continue;
    // Goes before the two reads below so that they see this frame's state.
    obstacle->UpdateCarvingState();
    const bool carves = obstacle->GetCarving() && !obstacle->IsMoving();
    if (carver_ != nullptr) {
      if (carves && entry.carvingHandle == -1) {
        entry.carvingHandle = carver_->AddObstacle(obstacle);
      } else if (!carves && entry.carvingHandle != -1) {
        // The handle is passed by address and must come back as -1, or the next frame would try to
        // remove the obstacle once more. The same holds for the crowd handle below.
        carver_->RemoveObstacle(&entry.carvingHandle);
      }
    }
    if (crowd_ == nullptr) continue;
    if (carves) {
      if (entry.crowdHandle != -1) crowd_->RemoveObstacle(&entry.crowdHandle);
      continue;
    }
    if (entry.crowdHandle == -1 && !crowd_->AddObstacle(&entry.crowdHandle)) {
      // Resetting the handle makes the next frame try again.
      entry.crowdHandle = -1;
      continue;
    }
    const Float3 extents = obstacle->GetScaledExtents();
    const Float3 velocity = obstacle->GetVelocity();
    Float3 centre{}, a{}, b{}, c{};
    obstacle->GetWorldFrame(&centre, &a, &b, &c);
    // Motion and shape are sent on each call, not just after adding, because an avoided obstacle
    // may move, turn or change size between frames.
    crowd_->SetObstacleMotion(entry.crowdHandle, &centre.x, &velocity.x);
    if (obstacle->GetShapeKind() == 0) {
      crowd_->SetObstacleCylinder(entry.crowdHandle, &extents.x, &a.x, &b.x, &c.x);
    } else {
      crowd_->SetObstacleBox(entry.crowdHandle, &extents.x, &a.x, &b.x, &c.x);
    }
  }
}

void NavigationManager::StepCrowd() {
  // Cleared first so that it reads 0 whenever the step returns early and no jobs ran.
  lastWriteBackJobs_ = 0;
  const FrameClock* clock = GetFrameClock();
  const float dt = clock != nullptr ? clock->current.delta : kNoTimeStep;
  const int32_t n = static_cast<int32_t>(agents_.size);
  // A missing clock counts as no time step, so the crowd then stands still and no transform is
  // written.
  if (dt == kNoTimeStep || n == 0 || crowd_ == nullptr) return;
  crowd_->Update(dt);
  DynamicArray<TransformComponent*> transforms;
  DynamicArray<int32_t> flags;
  transforms.tag = kMemoryTagThreadTemp;
  flags.tag = kMemoryTagThreadTemp;
  // One slot per agent, sized before the jobs start, since the jobs write by index. If this fails
  // the crowd has already moved, but the transforms keep their old values for this frame.
  if (!ResizeArrayElements(transforms, agents_.size, kMemoryTagThreadTemp) ||
      !ResizeArrayElements(flags, agents_.size, kMemoryTagThreadTemp)) {
    ENGINE_REPORT(kReportMemoryError, "Could not write %d navigation agents back to their transforms", n);
    transforms.FreeStorage();
    flags.FreeStorage();
    return;
  }
  const int32_t jobs = WriteBackJobCount(n);
  SplitAgentJobRanges(n, gAgentJobRanges, dt, jobs, agents_.data, transforms.data, flags.data);
  JobHandle handle;
  ScheduleParallelJob(&handle, &AgentTransformJob, gAgentJobRanges, jobs, nullptr, 1);
  // The jobs write into the two local arrays, so they must be done before the flags are read and
  // the storage is freed.
  if (handle.group != nullptr) WaitForJob(&handle);
  lastWriteBackJobs_ = jobs;
  // The agents must not react to the changes they caused.
  SetClassTransformMessages(kClassIdNavigationAgent, false);
  // Notifications go out here, one after another, once all jobs are done. Flags of 0 mean that the
  // agent's transform did not change.
  for (int32_t i = 0; i < n; ++i) {
    if (flags.data[i] != 0 && transforms.data[i] != nullptr) {
      transforms.data[i]->NotifyChanged(static_cast<TransformChangeFlags>(flags.data[i]));
    }
  }
  // Must follow on every way out after the messages were switched off, or agents would miss later
  // moves made by others.
  SetClassTransformMessages(kClassIdNavigationAgent, true);
  transforms.FreeStorage();
  flags.FreeStorage();
}
