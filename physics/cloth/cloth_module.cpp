/*
 * Once a frame the hook has the cloth renderers skinned, steps the cloth scene by a smoothed time,
 * waits for the step while helping with jobs, has the cloths write back, and then finishes the
 * renderers. The scene pointer, the smoothed time, the completion task and the renderer list are
 * shared at file level. The scene is made when GetClothScene is first asked for it, and the step
 * releases it through the module interface once it holds no cloth.
 */
#include "physics/cloth/cloth_module.h"

#include "physics_bindings.gen.h"

#include <atomic>
#include <new>
#include <thread>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "app/modules/module_registry.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/interfaces/global_slots.h"
#include "physics/cloth/cloth_component.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_kit_callbacks.h"
#include "platform/physics_sdk/px_cloth.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_scene.h"
#include "render/geometry/renderers/skin_dispatch.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

ModuleSlot gClothSlot{"Cloth"};

// Marks the step's end; the main thread helps with jobs until it is set.
class ClothCompletionTask : public PxLightCpuTask {
 public:
  // The release store pairs with the acquire load in StepClothScene, so what the step wrote before
  // this is visible to the waiting thread.
  void run() override { done.store(true, std::memory_order_release); }
  const char* getName() const override { return "cloth step done"; }
  std::atomic<bool> done{false};
  PxScene* scene = nullptr;
};

PxScene* gClothScene = nullptr;
// Zero means that there is no average yet: the next frame time is then taken whole.
float gSmoothedStepTime = 0.0f;
ClothCompletionTask gCompletion;
// Filled while skinning and handed to FinishClothRenderers later in the same frame.
DynamicArray<SkinnedRenderer*> gClothRenderers;

class ClothModuleOperations final : public ClothModuleInterface {
 public:
  // A failed creation leaves the pointer null, so the next call tries again. Gravity is read from
  // the physics system here because SetGravity drops its value while there is no scene.
  void* GetClothScene() override {
    if (gClothScene != nullptr) return gClothScene;
    PxPhysics* physics = GetPhysicsSdk();
    if (physics == nullptr) return nullptr;
    PxSceneDesc description(physics->getTolerancesScale());
    description.cpuDispatcher = GetPhysicsCpuDispatcher();
    if (description.filterShader == nullptr) description.filterShader = &PhysicsFilterShader;
    gClothScene = physics->createScene(description);
    if (gClothScene == nullptr) return nullptr;
    const Physics3DSystem* system = GetPhysics3DSystem();
    const Float3 gravity = system != nullptr ? system->GetGravity() : Float3{0.0f, kDefaultGravityY, 0.0f};
    gClothScene->setGravity(PxVec3(gravity.x, gravity.y, gravity.z));
    return gClothScene;
  }
  void SetGravity(const Float3& gravity) override {
    if (gClothScene != nullptr) gClothScene->setGravity(PxVec3(gravity.x, gravity.y, gravity.z));
  }
  void UpdateFromSkin(Component* cloth, void* vertices, void* normals, int32_t, uint32_t stride,
                      bool writeBack) override {
    // The interface passes a plain Component, so the type is tested before the downcast.
    if (cloth == nullptr || !IsA(cloth, &ClothComponent::typeInfo)) return;
    auto* component = static_cast<ClothComponent*>(cloth);
    component->UpdateFromSkin(vertices, normals, stride);
    if (writeBack) component->WriteBack();
  }
  void EnableCloth() override {
    if (PxPhysics* physics = GetPhysicsSdk()) PxRegisterCloth(*physics);
    SetFrameHook(kClothFrameHookSlot, &ClothFrameHook);
  }
  // Drops the pointer without releasing the scene; the next GetClothScene makes another.
  void ForgetClothScene() override { gClothScene = nullptr; }
  void ReleaseClothScene() override {
    if (gClothScene == nullptr) return;
    gClothScene->fetchResults(false);
    // A step still running ends before its scene goes.
    if (gClothScene->isSimulating()) gClothScene->fetchResults(true);
    gClothScene->release();
    gClothScene = nullptr;
  }
};

}  // namespace

PxScene* GetClothSceneIfMade() { return gClothScene; }
float GetSmoothedClothStepTime() { return gSmoothedStepTime; }

void StepClothScene(float frameTime) {
  // With an average of 0.020 and a frame of 0.030 the result is 0.020 * 0.9 + 0.030 * 0.1 = 0.021.
  // It runs before the scene test, so the average keeps following the frames while no cloth
  // exists.
  gSmoothedStepTime =
      gSmoothedStepTime == 0.0f ? frameTime : gSmoothedStepTime * kClothTimeKeep + frameTime * kClothTimeTake;
  if (gClothScene == nullptr) return;
  gClothRenderers.tag = kMemoryTagPhysics;
  SkinClothRenderers(gClothRenderers, false);
  const uint32_t count = gClothScene->getNbActors(PxActorTypeFlag::eCLOTH);
  if (count == 0) {
    if (ClothModuleInterface* module = GetClothModuleInterface()) module->ReleaseClothScene();
    return;
  }
  // The raw frame time decides whether to step, though the step itself uses the average: a frame
  // of zero length does not step even while the average is well above zero.
  if (GetGlobalModeFlag() && frameTime > kMinClothStepTime) {
    // Must be cleared before simulate, or the wait below would see the last step's mark. Relaxed
    // order is enough, as the task has not been handed over yet.
    gCompletion.done.store(false, std::memory_order_relaxed);
    gCompletion.scene = gClothScene;
    // This gives the task one reference held by this function. The task runs when that one and the
    // scene's own are both dropped, hence removeReference on either outcome of simulate.
    gCompletion.setContinuation(*gClothScene->getTaskManager(), nullptr);
    if (gClothScene->simulate(gSmoothedStepTime, &gCompletion)) {
      gCompletion.removeReference();
      while (!gCompletion.done.load(std::memory_order_acquire)) {
        if (!HelpRunOneJob()) std::this_thread::yield();
      }
    } else {
      gCompletion.removeReference();
    }
  }
  // The completion mark tells that the step's tasks have ended; fetching is what makes the results
  // readable and ends the step.
  gClothScene->fetchResults(true);
  // Up to 16 cloths are listed on the stack; a frame with 17 takes its list from temporary memory.
  constexpr uint32_t kStackCloths = 16;
  PxCloth* stackCloths[kStackCloths];
  PxCloth** cloths = stackCloths;
  if (count > kStackCloths) {
    cloths = static_cast<PxCloth**>(AllocateTagged(count * sizeof(PxCloth*), 16, kMemoryTagThreadTemp, 0, __FILE__,
                                                   __LINE__));
    if (cloths == nullptr) {
      // The step has been fetched by now, so a failure here costs this frame's write-back and
      // leaves the scene ready for the next one.
      ENGINE_REPORT(kReportMemoryError, "No memory to list the %u cloths of the frame", count);
      return;
    }
  }
  const uint32_t listed = gClothScene->getActors(PxActorTypeFlag::eCLOTH, cloths, count);
  for (uint32_t i = 0; i < listed; ++i) {
    if (cloths[i]->userData != nullptr) static_cast<ClothComponent*>(cloths[i]->userData)->WriteBack();
  }
  if (cloths != stackCloths) FreeTagged(cloths, kMemoryTagThreadTemp);
}

void ClothFrameHook() {
  RenderDevice* device = GetCurrentRenderDevice();
  if (!IsRenderingEnabled() || device == nullptr || !device->IsDeviceReady()) return;
  const FrameClock* clock = GetFrameClock();
  // Without a clock the time is 0, so the cloths are skinned and written back without a step.
  StepClothScene(clock != nullptr ? clock->current.delta : 0.0f);
  FinishClothRenderers(gClothRenderers);
}

void RegisterClothClasses() { ClothComponent::RegisterClass(); }

int32_t BindClothScripts(void*) {
  RegisterPhysicsClothBindings();
  return 0;
}

// A second start finds the interface and changes nothing. If the allocation fails the interface
// stays null and the start still returns 0.
int32_t StartClothModule(void*) {
  if (GetClothModuleInterface() != nullptr) return 0;
  void* block = AllocateAligned(sizeof(ClothModuleOperations), kMemoryTagClothModuleInterface, 16, __FILE__, __LINE__);
  SetClothModuleInterface(block != nullptr ? new (block) ClothModuleOperations() : nullptr);
  // Physics may have started before the cloth module did.
  if (GetPhysicsSdk() != nullptr && GetClothModuleInterface() != nullptr) GetClothModuleInterface()->EnableCloth();
  return 0;
}

int32_t StopClothModule(void*) {
  if (ClothModuleInterface* object = GetClothModuleInterface()) {
    // The scene goes first, while the object that releases it still exists.
    object->ReleaseClothScene();
    object->~ClothModuleInterface();
    FreeTagged(object, kMemoryTagClothModuleInterface);
  }
  SetClothModuleInterface(nullptr);
  SetFrameHook(kClothFrameHookSlot, nullptr);
  gClothRenderers.FreeStorage();
  gClothRenderers.size = gClothRenderers.capacity = 0;
  gSmoothedStepTime = 0.0f;
  return 0;
}

void RegisterClothSimulationModule() {
  RegisterModuleWithClasses(&RegisterClothClasses, gClothSlot, &BindClothScripts, &StartClothModule, &StopClothModule);
}
