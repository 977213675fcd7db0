/*
 * Plugs animation into the engine's module registry and answers the calls other modules make
 * through the published interface object. Registration hands the registry callbacks for classes,
 * script bindings, start and stop. Start installs the binding, skeleton and skinning services,
 * then creates and publishes the interface, and only then has the property handlers of other
 * modules made. Stop takes the services and the interface away again. The interface methods take
 * plain components, check their type and forward to the controller, the binding registry or the
 * clip player synchronisation.
 */
#include "animation/module/animation_module.h"

#include <new>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/module/animation_script_bindings.h"
#include "animation/module/clip_player_sync.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/rig/humanoid_root_motion.h"
#include "animation/rig/skeleton_asset.h"
#include "animation/rig/skeleton_node_binding.h"
#include "animation/rig/skinning_pose_hook.h"
#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/animation/property_binding_registry.h"
#include "render/geometry/renderers/blend_shape_weight_binding.h"
#include "render/geometry/renderers/line_parameters_animation_binding.h"
#include "render/geometry/renderers/renderer_animation_bindings.h"
#include "render/lighting/lights/light_animation_binding.h"
#include "render/textures/sprites/sprite_animation_binding.h"
#include "render/textures/ui/layout_rect_animation_binding.h"

namespace {

ModuleSlot gAnimationSlot{"Animation"};
constexpr size_t kInterfaceAlignment = 16;

// Adapts the parameterless registration to the callback form the registry takes; the argument is
// ignored and the answer is a constant 0.
int32_t RegisterAnimationScriptBindingsEntry(void*) {
  RegisterAllAnimationScriptBindings();
  return 0;
}

}  // namespace

void RegisterAllAnimationScriptBindings() {
  RegisterAnimationScriptBindings();
  RegisterAnimationRuntimeBindings1();
  RegisterAnimationRuntimeBindings2();
  RegisterAnimationRuntimeBindings3();
  RegisterAnimationRuntimeBindings4();
  RegisterGraphNodeBindings();
  RegisterGraphDrivenComponentBindings();
  RegisterClipAssetBindings();
  RegisterAnimationRuntimeBindings5();
  RegisterClipOverrideBindings();
  RegisterAnimationRuntimeBindings6();
  RegisterAnimationRuntimeBindings7();
  RegisterAnimationRuntimeBindings8();
  RegisterAnimationRuntimeBindings9();
  RegisterAnimationRuntimeBindings10();
  RegisterAnimationRuntimeBindings11();
  RegisterAnimationRuntimeBindings12();
  RegisterAnimationRuntimeBindings13();
}

bool AnimationModuleInterface::MapBoneHashesToSkeleton(Component* controller, const uint32_t* hashes, int32_t count,
                                                       int16_t* nodeIndices) {
  // The type test has to come before the cast below: callers pass any Component, and static_cast
  // checks nothing at run time.
  if (controller == nullptr || !IsA(controller, &ControllerAnimationComponent::typeInfo)) return false;
  // The indices are the same 16 bits; a miss reads as -1 either way.
  return MapBoneHashes(static_cast<ControllerAnimationComponent*>(controller), hashes, count,
                       reinterpret_cast<uint16_t*>(nodeIndices));
}

void AnimationModuleInterface::RegisterBindingHandler(ClassId classId, int32_t handlerIndex,
                                                      AnimationBindingHandler* handler) {
  // Without a registry the handler is dropped silently, so a caller can't tell from this call
  // whether it was registered.
  if (BindingHandlerRegistry* registry = GetBindingHandlerRegistry()) {
    registry->RegisterHandler(classId, handlerIndex, handler);
  }
}

// The rig records the skinning reads while the component's rig is bound.
void* AnimationModuleInterface::GetSkinningSource(Component* controller) {
  if (controller == nullptr || !IsA(controller, &ControllerAnimationComponent::typeInfo)) return nullptr;
  auto* component = static_cast<ControllerAnimationComponent*>(controller);
  // The answer points into the component itself, not to a copy, so it must not be kept beyond the
  // component's life or past an unbinding of its rig.
  return component->rig.bound != 0 ? &component->rig : nullptr;
}

namespace {
// Null stands for both a missing component and one of another type, which lets the three clip
// state methods treat the two cases alike.
ClipPlayerComponent* AsClipPlayer(Component* player) {
  if (player == nullptr || !IsA(player, &ClipPlayerComponent::typeInfo)) return nullptr;
  return static_cast<ClipPlayerComponent*>(player);
}
}  // namespace

int32_t AnimationModuleInterface::GetClipStateCount(Component* player) {
  ClipPlayerComponent* clips = AsClipPlayer(player);
  ClipPlayerSyncInterface* sync = GetClipPlayerSyncInterface();
  // A missing synchronisation interface also gives 0, the same answer as for a player without
  // states.
  return clips != nullptr && sync != nullptr ? sync->GetStateCount(*clips) : 0;
}

void AnimationModuleInterface::CopyClipStates(Component* player, ClipStateSnapshot* out, int32_t count) {
  ClipPlayerComponent* clips = AsClipPlayer(player);
  ClipPlayerSyncInterface* sync = GetClipPlayerSyncInterface();
  if (clips != nullptr && sync != nullptr) sync->ReadStates(*clips, out, count);
}

void AnimationModuleInterface::SetClipStates(Component* player, const ClipStateSnapshot* states, int32_t count) {
  ClipPlayerComponent* clips = AsClipPlayer(player);
  ClipPlayerSyncInterface* sync = GetClipPlayerSyncInterface();
  if (clips != nullptr && sync != nullptr) sync->WriteStates(*clips, states, count);
}

void RegisterAnimationClasses() {
  RegisterClipPlayerClass();
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterSkeletonAssetClass();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

// Answers 0 even when the interface can't be allocated. In that case the services installed before
// the allocation stay in place, while the handlers of the other modules are not made.
int32_t StartAnimationModule(void*) {
  StartBindingResolution();
  InstallClipBindingSetBuilder(true);
  SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
  InstallSkeletonBindingServices(true);
  InstallSkinningPoseHook(true);
  InstallHumanoidRigSteps(true);
  void* memory = AllocateAligned(sizeof(AnimationModuleInterface), kMemoryTagAnimationModuleInterface,
                                 kInterfaceAlignment, __FILE__, __LINE__);
  // Publishing must precede the Create calls below, because the handlers they make depend on the
  // interface being there. After a failed allocation null is published, which is what other
  // modules test for.
  SetAnimationModuleInterface(memory != nullptr ? new (memory) AnimationModuleInterface() : nullptr);
  if (memory == nullptr) return 0;  // the allocator reported; animation stays unavailable
  // The other modules' classes started before the interface was there: their handlers are made now.
  CreateRendererAnimationBindings();
  CreateSpriteAnimationBinding();
  CreateLightAnimationBinding();
  CreateLayoutRectAnimationBinding();
  CreateLineParametersAnimationBinding();
  CreateBlendShapeWeightBinding();
  LogFormatted("animation module: started, %d binding handlers\n", GetAnimationPropertyBindingCount());
  return 0;
}

// Undoes the start roughly backwards: the rig and skinning hooks go first, then the interface, and
// binding resolution, which was started first, stops last.
int32_t StopAnimationModule(void*) {
  InstallSkinningPoseHook(false);
  InstallHumanoidRigSteps(false);
  InstallSkeletonBindingServices(false);
  SetControllerSubgraphNodes(nullptr);
  // The object is absent when its allocation failed at start. It was built by placement new in
  // tagged memory, so it is destroyed by an explicit destructor call and freed under the same tag,
  // not with delete.
  if (AnimationModuleInterface* object = GetAnimationModuleInterface()) {
    object->~AnimationModuleInterface();
    FreeTagged(object, kMemoryTagAnimationModuleInterface);
  }
  SetAnimationModuleInterface(nullptr);
  InstallClipBindingSetBuilder(false);
  StopBindingResolution();
  return 0;
}

void RegisterAnimationRuntimeModule() {
  // The script binding entry comes before start and stop in the argument list; start and stop
  // share one signature, so swapping them would still compile.
  RegisterModuleWithClasses(&RegisterAnimationClasses, gAnimationSlot,
                            &RegisterAnimationScriptBindingsEntry, &StartAnimationModule, &StopAnimationModule);
}
