// Module interface slots: optional engine modules (animation, audio, physics, terrain, text, culling,
// VR and others) are reached through interface objects rather than direct calls, so that any of them
// may be absent from a build or not started yet. Each interface has one process-wide slot. The owning
// module publishes its object with the setter when it starts and destroys it and stores null when it
// stops; every caller fetches the object with the getter and treats null as "module absent", skipping
// the feature. The interface classes themselves, with their virtual operations, belong to the modules
// that define them; here they are only named.
//
// Slots are written on the main thread during start-up and shutdown (the VR slot when a VR session is
// set up or torn down) and read with plain loads, without a lock.
#pragma once

#include "foundation/memory/memory_manager.h"

// The interface list: X(Name, memory tag of the interface object). Each entry gives the class
// NameInterface, the getter GetNameInterface() and the setter SetNameInterface(object).
//   AnimationModule      animation module start; its stop calls the object's fourth operation with 0
//   AnimationClass       initializeClass / cleanupClass of the animation class (class id 111)
//   AudioModule          audio module start / stop
//   ClothModule          cloth module start / stop
//   MessageService       message-service module start, only when the build settings enable it
//   GiModule             global-illumination integration start / stop (a state object)
//   GiChangeListener     told by the GI module when its outputs changed (none publishes one yet)
//   GuiModule            start of the module that also creates its state object
//   ParticleModule       particle simulation module start / stop
//   Physics3DModule      3D physics module start / stop
//   Physics2DModule      2D physics module start / stop (a state object)
//   Physics3DAuxiliary   StartPhysics / StopPhysics of the 3D physics system (global allocation tag)
//   TerrainModule        terrain module start / stop (a state object)
//   TerrainColliderModule terrain-collider module start / stop
//   TextModule           font and text module start / stop
//   CullingModule        visibility-culling module start / stop
//   VehicleModule        vehicle module start / stop
//   VrModule             set-up and teardown of a VR session
#define ENGINE_MODULE_INTERFACES(X) \
  X(AnimationModule, 25)            \
  X(AnimationClass, 35)             \
  X(AudioModule, 26)                \
  X(ClothModule, 35)                \
  X(MessageService, 81)             \
  X(GiModule, 79)                   \
  X(GiChangeListener, 79)           \
  X(GuiModule, 93)                  \
  X(ParticleModule, 18)             \
  X(Physics3DModule, 35)            \
  X(Physics2DModule, 36)            \
  X(Physics3DAuxiliary, 8)          \
  X(TerrainModule, 62)              \
  X(TerrainColliderModule, 63)      \
  X(TextModule, 34)                 \
  X(CullingModule, 60)              \
  X(VehicleModule, 35)              \
  X(VrModule, 87)

#define ENGINE_DECLARE_MODULE_INTERFACE_CLASS(Name, tag) class Name##Interface;
ENGINE_MODULE_INTERFACES(ENGINE_DECLARE_MODULE_INTERFACE_CLASS)
#undef ENGINE_DECLARE_MODULE_INTERFACE_CLASS

// The memory tag each module allocates (and frees) its interface object under:
// kMemoryTagAnimationModuleInterface and so on.
#define ENGINE_DECLARE_MODULE_INTERFACE_TAG(Name, tag) constexpr MemoryTag kMemoryTag##Name##Interface = tag;
ENGINE_MODULE_INTERFACES(ENGINE_DECLARE_MODULE_INTERFACE_TAG)
#undef ENGINE_DECLARE_MODULE_INTERFACE_TAG

// Set by the animation module's start to its pose-skinning routine and cleared by its stop; mesh code
// calls it only while it is set.
using SkinningPoseFunction = void (*)(void* poseSkinningData);

// The raycast of the 3D physics module's auxiliary interface as lower layers reach it: whether a
// ray from origin along the unit direction hits a collider on the mask's layers within distance.
// Set by the physics system's start with its auxiliary interface and cleared by its stop; null
// means no physics module, and callers treat every ray as clear. Job threads may call it while the
// world is not being changed.
struct Float3;
using PhysicsRaycastFunction = bool (*)(const Float3& origin, const Float3& direction, float distance,
                                        uint32_t layerMask);

// The same module's ray query for callers that need what was hit (a camera's ray from a script):
// the entity of the nearest hit along the unit direction within distance on the mask's layers, or
// null. queryMode is the module's trigger mode (0 its default, 1 triggers ignored, 2 triggers hit).
// Set and cleared with the hook above; main thread only.
class Entity;
using PhysicsRaycastEntityFunction = Entity* (*)(const Float3& origin, const Float3& direction, float distance,
                                                 uint32_t layerMask, int32_t queryMode);

// One pointer per interface, all null at program start (constant-initialised, so static constructors
// may read the getters).
struct ModuleInterfaceSlots {
#define ENGINE_DECLARE_MODULE_INTERFACE_SLOT(Name, tag) Name##Interface* interface##Name = nullptr;
  ENGINE_MODULE_INTERFACES(ENGINE_DECLARE_MODULE_INTERFACE_SLOT)
#undef ENGINE_DECLARE_MODULE_INTERFACE_SLOT
  SkinningPoseFunction skinningPoseHook = nullptr;
  PhysicsRaycastFunction physicsRaycastHook = nullptr;
  PhysicsRaycastEntityFunction physicsRaycastEntityHook = nullptr;
};

extern ModuleInterfaceSlots gModuleInterfaceSlots;

#define ENGINE_DEFINE_MODULE_INTERFACE_ACCESSORS(Name, tag)                                        \
  inline Name##Interface* Get##Name##Interface() { return gModuleInterfaceSlots.interface##Name; } \
  inline void Set##Name##Interface(Name##Interface* object) { gModuleInterfaceSlots.interface##Name = object; }
ENGINE_MODULE_INTERFACES(ENGINE_DEFINE_MODULE_INTERFACE_ACCESSORS)
#undef ENGINE_DEFINE_MODULE_INTERFACE_ACCESSORS

inline SkinningPoseFunction GetSkinningPoseHook() { return gModuleInterfaceSlots.skinningPoseHook; }
inline void SetSkinningPoseHook(SkinningPoseFunction function) { gModuleInterfaceSlots.skinningPoseHook = function; }
inline PhysicsRaycastFunction GetPhysicsRaycastHook() { return gModuleInterfaceSlots.physicsRaycastHook; }
inline void SetPhysicsRaycastHook(PhysicsRaycastFunction function) { gModuleInterfaceSlots.physicsRaycastHook = function; }
inline PhysicsRaycastEntityFunction GetPhysicsRaycastEntityHook() { return gModuleInterfaceSlots.physicsRaycastEntityHook; }
inline void SetPhysicsRaycastEntityHook(PhysicsRaycastEntityFunction function) {
  gModuleInterfaceSlots.physicsRaycastEntityHook = function;
}
