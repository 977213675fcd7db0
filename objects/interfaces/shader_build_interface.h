// What the stored shader records need of the render module, reached through one interface object:
// the tag-name ids of its NameToIdMap, the running platform's program block, the default compiled
// state and the build of a CompiledShader. The render module installs its own when it starts; the
// default answers "absent": tag texts keep no ids, no compiled shader exists and none is built.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object_ids.h"

class CompiledShader;  // owned by the render module
class Object;
struct ShaderDescription;

class ShaderBuildInterface {
 public:
  virtual ~ShaderBuildInterface() = default;

  // NameToIdMap::Lookup and GetName for tag names and values; -1 and "" when absent.
  virtual int32_t LookUpTagName(const char* text);
  virtual const char* GetTagName(int32_t id);

  // The position of the running renderer's platform code in codes; 0 after an error report when
  // it is missing.
  virtual uint32_t SelectProgramPlatform(const uint32_t* codes, size_t count);

  // The default shader's compiled state (shared, never freed through a shader); null when none.
  virtual CompiledShader* GetDefaultCompiledState();
  // Sets the shader-LOD limit to its first value, once.
  virtual void InitializeShaderLodLimit();
  // A compiled shader built from the description; null when nothing can be built.
  virtual CompiledShader* BuildCompiledShader(ShaderDescription& description, DynamicArray<GlobalObjectId>& dependencies,
                                              bool keepDependencies, Object* shader);
  virtual int32_t GetSubShaderCount(CompiledShader* state);
  virtual void AttachCompiledShader(CompiledShader* state, Object* shader);
  // Releases and frees a compiled state the shader owned.
  virtual void ReleaseCompiledShader(CompiledShader* state);
  // The pass carrying the tag value number tagValue, and its index in its sub-shader; null when none.
  virtual void* FindPassByTagValue(CompiledShader* state, int32_t tagValue, int32_t* passIndex);
  // The immediate-drawing shader's cached pass is forgotten when it belongs to this shader.
  virtual void ForgetImmediateDrawingPass(GlobalObjectId shader);
  virtual void RefreshMaterialsForShaders();
  // GetDefaultShader's cache forgets the shader when it holds it.
  virtual void ForgetDefaultShader(Object* shader);
};

// The installed interface, or the default one; null restores the default.
ShaderBuildInterface& GetShaderBuildInterface();
void SetShaderBuildInterface(ShaderBuildInterface* shaderBuild);
