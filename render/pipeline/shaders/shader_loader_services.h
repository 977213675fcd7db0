// What the shader runtime needs of the shader loader and the texture defaults, reached through one
// interface object: the default shader's parsed data, shaders found by name, the two queues of
// shaders to re-check or to replace by the default shader, and the default textures of each
// dimension. The loader installs its own; the default answers "absent": no default shader (a pass
// that falls back keeps null programs), no default texture, and the queues only record the object
// ids they are given. Shaders by name are looked up as stored shaders are: in the list when search
// is set, else among the built-in resources.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"
#include "graphics/device/programs/shader_value_sheet.h"

class Shader;
class ShaderData;

class ShaderLoaderServices {
 public:
  virtual ~ShaderLoaderServices() = default;

  // The default shader's parsed data; null when there is none.
  virtual ShaderData* GetDefaultShaderData();
  // True when a shader of that name is found (searching the list, loading as needed, when search is
  // set, otherwise the built-in resources by name); *data then receives its parsed data, or null
  // when it has none.
  virtual bool FindShaderByName(const CoreString& name, const DynamicArray<int32_t>* shaderList, bool search,
                                ShaderData** data);
  // Queues the shader's object id for the loader: its sub-shaders are pruned and selected again, or
  // its data is replaced by the default shader's.
  virtual void QueueShaderForRevalidation(Shader* shader);
  virtual void QueueShaderForDefaultReplacement(Shader* shader);
  virtual uint32_t GetDefaultTextureId(int32_t dimension);
  // No texture, the dimension asked for, no fallback.
  virtual ShaderTextureBinding GetDefaultTextureBinding(int32_t dimension);
};

// The installed interface, or the default one; null restores the default.
ShaderLoaderServices& GetShaderLoaderServices();
void SetShaderLoaderServices(ShaderLoaderServices* services);

// What the default interface's queues hold (taken out, oldest first).
std::vector<GlobalObjectId> TakeQueuedShadersForRevalidation();
std::vector<GlobalObjectId> TakeQueuedShadersForDefaultReplacement();

// A shader's name for messages ("" for none) and its object id (0 for none).
const char* ShaderNameForMessages(const Shader* shader);
GlobalObjectId ShaderObjectIdForMessages(const Shader* shader);
