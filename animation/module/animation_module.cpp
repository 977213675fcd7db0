#include "animation/module/animation_module.h"

#include <new>

#include "animation/bindings/binding_resolution.h"
#include "animation/bindings/clip_binding_set.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/controller_override_asset.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/nodes/controller_subgraph_node_classes.h"
#include "animation/rig/skeleton_asset.h"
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

}  // namespace

// The controller component with its skeleton data is not part of this program yet: no component has
// skeleton data, so every mapping is refused and no skinning source exists.
bool AnimationModuleInterface::MapBoneHashesToSkeleton(Component*, const uint32_t*, int32_t, int16_t*) {
  return false;
}

void AnimationModuleInterface::RegisterBindingHandler(ClassId classId, int32_t handlerIndex,
                                                      AnimationBindingHandler* handler) {
  if (BindingHandlerRegistry* registry = GetBindingHandlerRegistry()) {
    registry->RegisterHandler(classId, handlerIndex, handler);
  }
}

void* AnimationModuleInterface::GetSkinningSource(Component*) { return nullptr; }

void RegisterAnimationClasses() {
  RegisterClipPlayerClass();
  RegisterClipAssetClasses();
  RegisterStateMachineAssetClasses();
  RegisterSkeletonAssetClass();
  RegisterControllerOverrideAssetClass();
  RegisterControllerAnimationComponentClass();
}

int32_t StartAnimationModule(void*) {
  StartBindingResolution();
  InstallClipBindingSetBuilder(true);
  SetControllerSubgraphNodes(&GetControllerSubgraphNodeClasses());
  void* memory = AllocateAligned(sizeof(AnimationModuleInterface), kMemoryTagAnimationModuleInterface,
                                 kInterfaceAlignment, __FILE__, __LINE__);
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

int32_t StopAnimationModule(void*) {
  SetSkinningPoseHook(nullptr);
  SetControllerSubgraphNodes(nullptr);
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
  RegisterAnimationClasses();
  AddModuleClassRegistration(&RegisterAnimationClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The animation script functions are not part of this program yet: the binding entry keeps the
  // module's place.
  registry->scriptBinding.Add(&DoNothing, &gAnimationSlot);
  registry->moduleStart.Add(&StartAnimationModule, &gAnimationSlot);
  registry->moduleStop.Add(&StopAnimationModule, &gAnimationSlot);
}
