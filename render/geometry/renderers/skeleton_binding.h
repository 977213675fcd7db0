// What a skinned renderer needs of the animation module to follow an animated skeleton instead of
// its own bone list: the animator that drives its entity and the skeleton node of each bone name
// hash. The module installs an implementation when it starts; without one (null, the default) the
// renderer binds through its bone references only.
#pragma once

#include <cstdint>

class Component;
class Entity;

class SkeletonBindingServices {
 public:
  virtual ~SkeletonBindingServices() = default;
  // The animator of the entity or its nearest ancestor that has one; null when none.
  virtual Component* FindAnimator(Entity* entity) = 0;
  // One node index per hash into out; false when any node cannot be found.
  virtual bool FindSkeletonNodes(Component* animator, const uint32_t* hashes, int32_t count, uint16_t* out) = 0;
};

SkeletonBindingServices* GetSkeletonBindingServices();
void SetSkeletonBindingServices(SkeletonBindingServices* services);
