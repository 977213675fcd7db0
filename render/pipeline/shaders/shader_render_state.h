// ShaderRenderState: the engine-wide shader state every pass application reads: state flags, the
// globally enabled keywords, the sheet of global shader values, the pass-stencil byte and the
// graphics-jobs byte. One global instance lives from the second start-up phase to shutdown; code
// that needs private changes works on a scratch copy (Construct, CopyFrom, DestroyStorage).
#pragma once

#include <cstdint>

#include "graphics/device/programs/shader_value_sheet.h"
#include "serialization/shader/keyword_names.h"

constexpr MemoryTag kMemoryTagShaderRuntime = 20;

struct ShaderRenderState {
  uint32_t stateFlags;
  ShaderKeywordSet keywords;
  ShaderValueSheet globalValues;
  uint8_t passStencil;   // 1: passes set their own stencil state; 0: only the reference value
  uint8_t graphicsJobs;  // 1: splittable render work is divided among the job workers
  uint8_t noStateCaching;  // non-zero: materials neither record nor replay their passes' device calls

  void Construct();
  // False (this state unchanged but for flags and keywords) when the sheet cannot be copied.
  bool CopyFrom(const ShaderRenderState& source);
  void DestroyStorage() { globalValues.DestroyStorage(); }
};

// The global instance: made (graphics-jobs byte from the application settings) in the second
// start-up phase, destroyed at shutdown. Null outside that span.
bool CreateGlobalShaderRenderState();
void DestroyGlobalShaderRenderState();
ShaderRenderState* GetGlobalShaderRenderState();
