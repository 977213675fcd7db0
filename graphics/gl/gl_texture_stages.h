// The device's texture-stage table (part of its state cache): per stage the bound texture, the
// sampler mode and the texture kind, the stages in use, the active stage and the four samplers of
// the fixed sampler modes, made on first use. BindTextureStage binds through it.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_types.h"

class GLApi;

constexpr int kGLTextureStageCount = 32;
constexpr int kGLFixedSamplerModeCount = 4;

struct GLTextureStage {
  GLuint texture = kInvalidGLName;
  int32_t samplerMode = 4;
  int32_t kind = 0;
};

struct GLTextureStageTable {
  GLTextureStage stages[kGLTextureStageCount];
  int32_t stagesInUse = 0;
  int32_t activeStage = 0;
  // 0 until made: modes 1 and 3 filter bilinearly, modes 0 and 1 clamp.
  GLuint samplers[kGLFixedSamplerModeCount] = {};
};

// Binds a texture on a stage: activates the stage, binds the sampler of the mode (with compute
// shaders) and the texture unless the stage already holds it.
void BindTextureStage(GLApi& api, GLTextureStageTable& table, GLuint name, int32_t kind, int32_t stage,
                      int32_t samplerMode);
