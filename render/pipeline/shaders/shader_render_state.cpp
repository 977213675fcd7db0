/*
 * Builds, copies and tears down the shader state around one file-local global pointer. Creation
 * fills the state completely before the pointer is set, so the getter returns either null or a
 * finished state, and repeated creation or destruction does nothing.
 */
#include "render/pipeline/shaders/shader_render_state.h"

#include <new>

#include "app/application_settings.h"
#include "foundation/reporting/report.h"

namespace {
ShaderRenderState* gGlobalState = nullptr;
}

void ShaderRenderState::Construct() {
  stateFlags = 0;
  keywords.ClearAll();
  globalValues.Construct(kMemoryTagShaderRuntime);
  passStencil = 1;
  graphicsJobs = 0;
  noStateCaching = 0;
}

// The plain fields are assigned before the sheet, so when the sheet's copy fails they already hold
// the source's values.
bool ShaderRenderState::CopyFrom(const ShaderRenderState& source) {
  stateFlags = source.stateFlags;
  keywords = source.keywords;
  passStencil = source.passStencil;
  graphicsJobs = source.graphicsJobs;
  noStateCaching = source.noStateCaching;
  return globalValues.CopyFrom(source.globalValues);
}

bool CreateGlobalShaderRenderState() {
  if (gGlobalState != nullptr) return true;
  void* memory = AllocateTagged(sizeof(ShaderRenderState), 16, kMemoryTagShaderRuntime, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The global shader render state cannot be made: out of memory");
    return false;
  }
  auto* state = new (memory) ShaderRenderState;
  state->Construct();
  const ApplicationSettings* settings = GetApplicationSettings();
  // Without application settings the byte stays 0.
  state->graphicsJobs = settings != nullptr && settings->graphicsJobs ? 1 : 0;
  gGlobalState = state;
  return true;
}

void DestroyGlobalShaderRenderState() {
  if (gGlobalState == nullptr) return;
  // The sheet's storage goes first, while the block that holds its pointers still exists.
  gGlobalState->DestroyStorage();
  FreeTagged(gGlobalState, kMemoryTagShaderRuntime);
  gGlobalState = nullptr;
}

ShaderRenderState* GetGlobalShaderRenderState() { return gGlobalState; }
