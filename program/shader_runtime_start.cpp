#include "program/shader_runtime_start.h"

#include "foundation/system/startup_callbacks.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/pipeline/shaders/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"

namespace {

// Early among the static-init callbacks: names that static initialisers asked for are answered
// before anything else starts.
constexpr int32_t kPropertyRegistryOrder = 10;

void StartPropertyRegistry(void*) { ShaderPropertyName::InitializeRegistry(); }
void StopPropertyRegistry(void*) { ShaderPropertyName::ReleaseRegistry(); }

const bool gPropertyRegistryRegistered =
    GetStartupCallbackTable().Register(kPropertyRegistryOrder, &StartPropertyRegistry, &StopPropertyRegistry, nullptr);

void CreateGlobalRenderStateOnGraphicsReady() { CreateGlobalShaderRenderState(); }

}  // namespace

bool StartShaderRuntime() {
  (void)gPropertyRegistryRegistered;
  if (!InitializeShaderSystem()) return false;
  AddCallbackOnce(GetEngineEventList(kEventListGraphicsReady), &CreateGlobalRenderStateOnGraphicsReady);
  return true;
}

void StopShaderRuntime() {
  DestroyGlobalShaderRenderState();
  ShutdownShaderSystem();
}
