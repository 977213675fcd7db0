// What a skinned renderer needs of the animation module to follow an animated skeleton instead of
// its own bone list: the animator that drives its entity, the skeleton node of each bone name hash,
// and the animator's evaluation fence (so that skinning matrices are computed after the pose). The
// module installs an implementation when it starts; without one (null, the default) the renderer binds
// through its bone references only. The pose itself comes through the module's pose hook
// (GetSkinningPoseHook), called with a SkeletonPoseRequest.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/matrix44.h"

class Component;
class Entity;
class MeshSharedData;
class Object;

class SkeletonBindingServices {
 public:
  virtual ~SkeletonBindingServices() = default;
  // The animator of the entity or its nearest ancestor that has one; null when none.
  virtual Component* FindAnimationController(Entity* entity) = 0;
  // One node index per hash into out; false when any node cannot be found.
  virtual bool FindSkeletonNodes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out) = 0;
  // The handle that whoever waits for the animator's evaluation waits on; null when it has none.
  virtual JobHandle* GetEvaluationFence(Component* animator);
};

SkeletonBindingServices* GetSkeletonBindingServices();
void SetSkeletonBindingServices(SkeletonBindingServices* services);

// The argument of the pose hook: one matrix per bone into output, the bones' world matrices when
// worldOnly is set, else the skinning matrices (pose relative to the root node times the bind poses
// of sharedData). From the frame ring; sharedData holds one reference or is null.
struct SkeletonPoseRequest {
  Component* animator;
  const uint16_t* boneIndexMap;
  int32_t rootNodeIndex;
  int32_t boneCount;
  MeshSharedData* sharedData;
  uint8_t worldOnly;
  Matrix44* output;
};

// A request from the frame ring with one reference taken on sharedData (when given); null when
// memory runs out. FreeSkeletonPoseRequest drops both.
SkeletonPoseRequest* AllocateSkeletonPoseRequest();
void FreeSkeletonPoseRequest(SkeletonPoseRequest* request);
// The job function that runs the installed pose hook on a request and frees it; without a hook the
// output is left as it is.
void RunSkeletonPoseRequest(void* request);
