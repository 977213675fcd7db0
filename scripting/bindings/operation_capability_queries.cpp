/*
 * Answers two support questions for scripts by combining a project setting with the graphics
 * capabilities record, reading both afresh on each call and caching nothing, so an answer follows
 * later changes.
 */
#include "scripting/bindings/operation_capability_queries.h"

#include "app/application_settings.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/textures/materials/builtin_materials.h"
#include "serialization/shader/shader.h"

namespace {
constexpr int32_t kBuiltinShaderFive = 5;
constexpr int32_t kRenderTextureFormatOfShaderFive = 13;
}  // namespace

bool IsScriptBuildFeatureSupported() {
  const ApplicationSettings* settings = GetApplicationSettings();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  return settings != nullptr && settings->graphicsJobs && caps->supportsCompute != 0 &&
         caps->supportsIndirectArguments != 0 && caps->maxRandomWriteTargets > 0;
}

bool IsScriptBuiltinShaderFiveSupported() {
  // The setting stores an object id, not a pointer, so the shader is resolved on each call. A
  // missing config, slot, id or object, or an object that is not a Shader, ends as a null shader
  // and the answer false.
  GraphicsConfig* config = GetGraphicsConfig();
  const BuiltinShaderSlot* slot = config != nullptr ? config->GetBuiltinShaderSetting(kBuiltinShaderFive) : nullptr;
  GlobalObjectId id = slot != nullptr ? slot->shader : 0;
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  const Shader* shader = object != nullptr && IsA(object, &Shader::typeInfo) ? static_cast<Shader*>(object) : nullptr;
  if (shader == nullptr || !ShaderDiffersFromDefault(shader)) return false;
  return GetGraphicsCapabilities()->renderTextureFormatSupported[kRenderTextureFormatOfShaderFive] != 0;
}
