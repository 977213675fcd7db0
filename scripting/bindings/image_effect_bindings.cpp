/*
 * Makes a material for a shader and draws a source target into a destination through every pass of
 * a material. The draw needs the global render state.
 */
#include "scripting/bindings/image_effect_bindings.h"

#include "foundation/reporting/report.h"
#include "render/lighting/cameras/effects/material_blits.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/materials/material.h"

Material* CreateMaterialForScript(Shader& shader) { return Material::CreateForShader(&shader); }

bool BlitImageForScript(Material& material, RenderTarget* source, RenderTarget* destination) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  // Checked before the state is dereferenced below; the report names the material, so the failing
  // effect can be found.
  if (state == nullptr) {
    ENGINE_ERROR("A script's blit through the material '%s' has no render state to draw with", material.GetName());
    return false;
  }
  // Every pass, the source as the material's main texture, the plain copy's scale and offset.
  return BlitWithMaterialObject(*state, source, destination, material, -1, 0, -1, kBlitDefaultScale,
                                kBlitDefaultOffset);
}
