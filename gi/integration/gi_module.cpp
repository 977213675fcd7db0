#include "gi/integration/gi_module.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "foundation/reporting/report.h"
#include "gi/data/cubemaps/cube_texel_kernels.h"
#include "gi/data/solve/gi_runtime_solve_kernels.h"
#include "gi/integration/debug/gi_debug_view.h"
#include "gi/integration/gi_engine_builders.h"
#include "gi/integration/gi_engine_manager.h"
#include "render/geometry/renderers/renderer_animation_bindings.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_engine_solvers.h"
#include "gi/runtime/scheduler/gi_executor_types.h"
#include "gi/integration/gi_gather_services.h"
#include "gi/integration/gi_integration_constants.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/scenes/scene_registry.h"
#include "objects/interfaces/module_interfaces.h"

namespace {

GiAllocatorBridge* gBridge = nullptr;
GiEngineManager* gGiManager = nullptr;
GiModuleObserver gObserver = nullptr;

void Tell(const char* event) {
  if (gObserver != nullptr) gObserver(event);
}

size_t BridgeAlignment(uint32_t alignment) { return alignment < 16 ? 16 : alignment; }

// The before-destroy-all-objects list holds a plain callback.
int32_t StopGiModuleCallback() {
  StopGiModule();
  return 0;
}

// The scene-loaded list passes the handle, the activation queue and the load mode.
void ReloadGiDataOfLoadedScene(int32_t sceneHandle, LoadActivationQueue*, int32_t) {
  if (gGiManager != nullptr) gGiManager->ReloadLightingDataForScene(sceneHandle);
}

}  // namespace

void* GiAllocatorBridge::Allocate(uint32_t size, uint32_t alignment, const char* file, int32_t line, const char*) {
  Tell("allocate");
  return AllocateTagged(size, BridgeAlignment(alignment), kGiObjectLabel, kAllocateNoFailureReport, file, line);
}

void GiAllocatorBridge::Free(void* block, uint32_t, const char*, int32_t, const char*) {
  if (block == nullptr) return;
  Tell("free");
  FreeTagged(block, kGiObjectLabel);
}

void* GiAllocatorBridge::Reallocate(void* block, uint32_t size, uint32_t alignment, const char* file, int32_t line,
                                    const char*) {
  // A reallocation of nothing is an allocation: its block comes back through Free like any other.
  if (block == nullptr) Tell("allocate");
  return ReallocateTagged(block, size, BridgeAlignment(alignment), kGiObjectLabel, kAllocateNoFailureReport, file,
                          line);
}

// Tests replace the observer here; `game` installs none.
void SetGiModuleObserver(GiModuleObserver observer) { gObserver = observer; }

namespace {
// The renderer property whose animated colour is the renderer's GI emission.
constexpr const char* kGiAnimatedEmissionProperty = "_GiEmissionColor";

void SetAnimatedGiEmission(Renderer& renderer, const float value[4]) {
  if (gGiManager != nullptr) gGiManager->SetRendererEmission(&renderer, value);
}
}  // namespace

void GiInstallModuleEngineServices() {
  GiEngineServices services = GiAbsentEngineServices();
  GiAddGatherServices(&services);
  GiAddEngineBuilders(&services);
  GiInstallEngineServices(&services);
}

int32_t StartGiModule() {
  if (gBridge != nullptr || gGiManager != nullptr) return 1;
  void* bridgeBlock =
      AllocateTagged(sizeof(GiAllocatorBridge), 16, kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
  gBridge = bridgeBlock != nullptr ? new (bridgeBlock) GiAllocatorBridge() : nullptr;
  GiSetAllocator(gBridge);
  GiInstallModuleEngineServices();
  // The systems' inputs are solved by the compact-weight solve into their output textures.
  GiInstallSolverServices(&GiEngineSolverServices());
  // Realtime cube maps are lit by the cube-map texel kernels.
  GiInstallCubeMapKernels();
  // Lightmap and cube-map systems are solved by the runtime's transfer kernels.
  GiInstallSystemSolveKernels(&GiRuntimeSystemSolveKernels());
  GiInstallCubeMapBoundKernels(&GiRuntimeCubeMapBoundKernels());
  void* managerBlock =
      AllocateTagged(sizeof(GiEngineManager), 16, kGiObjectLabel, kAllocateNoFailureReport, __FILE__, __LINE__);
  gGiManager = managerBlock != nullptr ? new (managerBlock) GiEngineManager() : nullptr;
  SetGiModuleInterface(gGiManager);
  AddCallbackOnce(GetEngineEventList(kEventListBeforeDestroyAllObjects), &StopGiModuleCallback);
  SetFrameHook(kSlotGlobalIllumination, &UpdateGiModuleFrame);
  SetAnimatedGiColorHook(&SetAnimatedGiEmission, ShaderPropertyName::IdFromString(kGiAnimatedEmissionProperty));
  // Added after the lighting data holder's own callbacks, so the reload reads the table they built.
  AddCallbackOnce(GetEngineEventList(kEventListSceneLoaded), &ReloadGiDataOfLoadedScene);
  if (gBridge == nullptr || gGiManager == nullptr) {
    ReportMessage("GI module: no memory for its manager", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
  } else {
    LogFormatted("GI module started\n");
  }
  // The debug view lives from here to the module's stop.
  GiDebugViewHolder::EnsureCreated(GetGiDebugViewHolder());
  return 1;
}

void StopGiModule() {
  // The view's texture goes before the manager that made it.
  GiDebugViewHolder::Destroy(GetGiDebugViewHolder());
  if (gBridge == nullptr && gGiManager == nullptr) return;
  SetGiModuleInterface(nullptr);
  SetAnimatedGiColorHook(nullptr, kShaderPropertyNone);
  GetEngineEventList(kEventListSceneLoaded).Remove(&ReloadGiDataOfLoadedScene);
  if (gGiManager != nullptr) {
    gGiManager->Destroy();
    LogFormatted("GI: %llu runtime updates, %u input batches, %u output changes, %u probe set solves\n",
                 static_cast<unsigned long long>(gGiManager->runtimeUpdateCount), gGiManager->inputBatchCount,
                 gGiManager->outputChangeCount, gGiManager->probeSetSolveCount);
    gGiManager->~GiEngineManager();
    FreeTagged(gGiManager, kGiObjectLabel);
    gGiManager = nullptr;
  }
  GiInstallEngineServices(nullptr);
  GiInstallSolverServices(nullptr);
  GiInstallCubeSamplingKernels(nullptr);
  GiInstallSystemSolveKernels(nullptr);
  GiInstallCubeMapBoundKernels(nullptr);
  GiSetAllocator(nullptr);
  Tell("uninstall");
  if (gBridge != nullptr) {
    gBridge->~GiAllocatorBridge();
    FreeTagged(gBridge, kGiObjectLabel);
    gBridge = nullptr;
    Tell("bridge freed");
  }
}

void UpdateGiModuleFrame() {
  if (gGiManager != nullptr) gGiManager->Update();
}

GiEngineManager* GetGiManager() { return gGiManager; }
bool IsGiModuleAvailable() { return gGiManager != nullptr; }
