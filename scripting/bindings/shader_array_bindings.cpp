// The global textures (GameEngine.Shader) as scripts set and read them by property id.
#include "render/pipeline/shaders/global_shader_values.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/texture.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting_bindings.gen.h"

void SetGlobalTextureForScript(int32_t id, const Texture* texture) {
  // A null texture is sent as id 0 with dimension 0; 0 is also the id that GlobalTextureOf answers
  // with null.
  const GlobalShaderValueResult result = SetGlobalShaderTextureId(
      id, texture != nullptr ? texture->textureId : 0, texture != nullptr ? texture->GetDimension() : 0);
  // Every refusal raises the same exception, whatever the result says.
  if (result != kGlobalShaderValueDone) {
    SetPendingBindingException(kBindingRaiseInvalidState, "%s",
                               "Global shader values cannot be used before the graphics start");
  }
}

// Reading is quieter than setting: without a global state it returns null and leaves no exception
// pending.
Object* GlobalTextureOf(int32_t id) {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return nullptr;
  const uint32_t texture = GetSheetTextureId(state->globalValues, id);
  return texture != 0 ? Texture::FindByTextureId(texture) : nullptr;
}
