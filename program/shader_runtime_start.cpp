#include "program/shader_runtime_start.h"

#include "foundation/system/startup_callbacks.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/pipeline/shaders/shader_property_lookup.h"
#include "render/pipeline/shaders/shader_assembly.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/textures/materials/builtin_materials.h"

namespace {

// Early among the static-init callbacks: names that static initialisers asked for are answered
// before anything else starts.
constexpr int32_t kPropertyRegistryOrder = 10;

void StartPropertyRegistry(void*) { ShaderPropertyName::InitializeRegistry(); }
void StopPropertyRegistry(void*) { ShaderPropertyName::ReleaseRegistry(); }

const bool gPropertyRegistryRegistered =
    GetStartupCallbackTable().Register(kPropertyRegistryOrder, &StartPropertyRegistry, &StopPropertyRegistry, nullptr);

// Graphics start: the render state, and the device's built-in time values from the frame clock.
void CreateGlobalRenderStateOnGraphicsReady() {
  CreateGlobalShaderRenderState();
  SetBuiltinTimeValues(-1.0f);
  LoadDefaultShader();
}

}  // namespace

bool StartShaderRuntime() {
  (void)gPropertyRegistryRegistered;
  if (!InitializeShaderSystem()) return false;
  // Stored shaders are built into parsed shaders by the assembly from here on.
  InstallShaderAssembly();
  AddCallbackOnce(GetEngineEventList(kEventListGraphicsReady), &CreateGlobalRenderStateOnGraphicsReady);
  // Shaders that pass preparation queued move to the default data once a frame.
  AddCallbackOnce(GetEngineEventList(kEventListRunFrame), &ProcessPendingShaderChanges);
  return true;
}

void StopShaderRuntime() {
  RemoveShaderAssembly();
  GetEngineEventList(kEventListRunFrame).Remove(&ProcessPendingShaderChanges);
  FreePendingShaderLists();
  DestroyGlobalShaderRenderState();
  ShutdownShaderSystem();
}
