// The managed classes of the evaluation nodes and of the state listeners' arguments, looked up in the engine assembly once it is loaded
// and forgotten before it is unloaded (a script class cache). Without a loaded assembly every entry
// is null.
#pragma once

#include "platform/script_runtime/script_runtime_entries.h"

struct AnimationRuntimeScriptClasses {
  ManagedClass* animationNode;
  ManagedClass* clipNode;
  ManagedClass* mixerNode;
  ManagedClass* layerMixerNode;
  ManagedClass* controllerNode;
  ManagedClass* motionOffsetNode;
  // The arguments of the state listeners' methods: the controller component that tells them, the
  // state record, and the controller node's handle that a method may take last.
  ManagedClass* controllerComponent;
  ManagedClass* stateInfo;
  ManagedClass* nodeHandle;
  // The element of a controller layer's clip lists.
  ManagedClass* clipInfo;
  // A controller parameter's description.
  ManagedClass* controllerParameter;
};

// Registers the cache on first use; builds it when the assembly is loaded and the cache is empty.
const AnimationRuntimeScriptClasses& GetAnimationRuntimeScriptClassCache();
