// The animation module: registers the animation classes and its module callbacks, and while started
// publishes the AnimationModuleInterface through which other modules reach animation without linking
// to it (they test the getter for null). Start also installs the controllers' clip-set builder, the
// fixed controller names and the skinning hook, and has the property bindings of the other modules
// made again, since their classes start before the interface exists. Main thread only.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"
#include "objects/interfaces/module_interfaces.h"

class Component;
struct ClipStateSnapshot;

class AnimationModuleInterface {
 public:
  // Node index per bone hash (16-bit, in order), stopping after the first miss (its entry -1). False
  // when the component has no skeleton data, or on a miss (reported).
  // Entry point of the interface for modules above animation; skinned renderers, below it, bind their bones through
  // the skeleton-binding services the module's start installs.
  virtual bool MapBoneHashesToSkeleton(Component* controller, const uint32_t* hashes, int32_t count,
                                       int16_t* nodeIndices);
  virtual void RegisterBindingHandler(ClassId classId, int32_t handlerIndex, AnimationBindingHandler* handler);
  // The component's skinning source data, null when it has none.
  // Entry point of the interface for modules above animation; skinned renderers, below it, read the rig through the
  // skinning hook the module's start installs.
  virtual void* GetSkinningSource(Component* controller);
  // The clip states of a clip player as network synchronisation exchanges them (0 and nothing done
  // for any other component): their count, a copy of at most count of them, and the written states.
  virtual int32_t GetClipStateCount(Component* player);
  virtual void CopyClipStates(Component* player, ClipStateSnapshot* out, int32_t count);
  virtual void SetClipStates(Component* player, const ClipStateSnapshot* states, int32_t count);
  virtual ~AnimationModuleInterface() = default;
};

// Takes the animation module's place in the module registry (installed by the program).
void RegisterAnimationRuntimeModule();
// The animation classes, in registration order (run with every class registration).
void RegisterAnimationClasses();
int32_t StartAnimationModule(void* slot);
int32_t StopAnimationModule(void* slot);
