#include "animation/nodes/animation_script_classes.h"

#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/script_runtime_api.h"

namespace {

constexpr const char* kNodeNamespace = "GameEngine.Animation";

AnimationRuntimeScriptClasses gClasses{};
bool gRegistered = false;
bool gBuilt = false;

void BuildClasses() {
  const auto find = [](const char* name) { return FindManagedClassOrReport(kEngineAssemblyName, kNodeNamespace, name); };
  gClasses.animationNode = find("AnimationNode");
  gClasses.clipNode = find("ClipNode");
  gClasses.mixerNode = find("MixerNode");
  gClasses.layerMixerNode = find("LayerMixerNode");
  gClasses.controllerNode = find("ControllerNode");
  gClasses.motionOffsetNode = find("MotionOffsetNode");
  gClasses.controllerComponent = find("ControllerAnimationComponent");
  gClasses.stateInfo = find("StateInfo");
  gClasses.nodeHandle = find("GraphNodeHandle");
  gClasses.clipInfo = find("ClipInfo");
  gClasses.controllerParameter = find("ControllerParameter");
  gBuilt = true;
}

void FreeClasses() {
  gClasses = AnimationRuntimeScriptClasses{};
  gBuilt = false;
}

}  // namespace

const AnimationRuntimeScriptClasses& GetAnimationRuntimeScriptClassCache() {
  if (!gRegistered) {
    gRegistered = true;
    RegisterScriptClassCache(&BuildClasses, &FreeClasses);
  }
  if (!gBuilt && IsScriptRuntimeLoaded()) BuildClasses();
  return gClasses;
}
