/*
 * Binds through a cached copy of the stage state, so that OpenGL is called just for what differs
 * from the table. The active unit is set first because a texture bind acts on whichever unit is
 * active.
 */
#include "graphics/gl/gl_texture_stages.h"

#include <algorithm>

#include "graphics/device/graphics_capabilities.h"
#include "graphics/gl/gl_api.h"

void BindTextureStage(GLApi& api, GLTextureStageTable& table, GLuint name, int32_t kind, int32_t stage,
                      int32_t samplerMode) {
  if (stage < 0 || stage >= kGLTextureStageCount) return;
  GLTextureStage& entry = table.stages[stage];
  // 1
  if (stage != table.activeStage) {
    api.SetActiveTextureUnit(stage);
    table.activeStage = stage;
  }
  // 2
  if (api.GetCapabilities().supportsCompute && samplerMode != entry.samplerMode) {
    // A mode outside 0 to 3, such as the initial 4, binds sampler 0, which leaves the texture's
    // own sampling parameters in force.
    GLuint sampler = 0;
    if (samplerMode >= 0 && samplerMode < kGLFixedSamplerModeCount) {
      GLuint& made = table.samplers[samplerMode];
      if (made == 0) {
        const int32_t filter = samplerMode == 1 || samplerMode == 3 ? 1 : 0;
        const int32_t wrap = samplerMode == 0 || samplerMode == 1 ? 1 : 0;
        made = api.CreateSampler(filter, wrap, 0);
      }
      sampler = made;
    }
    api.BindSampler(stage, sampler);
    entry.samplerMode = samplerMode;
  }
  // 3
  const bool wasInUse = stage < table.stagesInUse;
  table.stagesInUse = std::max(table.stagesInUse, stage + 1);
  // wasInUse was read before the count grew, so a stage at or beyond the old count is bound even
  // if its entry has this name.
  if (wasInUse && entry.texture == name) return;
  api.BindTexture(name, kind);
  entry.texture = name;
  entry.kind = kind;
}
