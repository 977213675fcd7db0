// Shader assembly: a shader's stored description becomes its parsed data. The default values come
// from the property descriptions; each stored sub-shader becomes a SubShader of passes: normal passes
// with their render state converted and their stage programs created, passes taken from another
// shader by name, and screen-capture passes. The fallback shader's sub-shaders follow, the
// dependencies are checked and the sub-shaders the device cannot run are removed. The shader build
// of the stored Shader asset reaches this through ShaderBuildInterface, which InstallShaderAssembly
// sets.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"

class Shader;
class ShaderData;
class ShaderPass;
class ShaderValueSheet;
class SubShader;
struct ShaderDescription;
struct ShaderPassDescription;
struct ShaderStateBlock;
struct SubShaderDescription;
struct UsedPropertySet;

// The tag rule of normal passes: a pass tagged with this name and value is left out unless the
// device keeps such passes.
constexpr const char* kSkippedPassTagName = "PassScope";  // 9 characters
constexpr const char* kSkippedPassTagValue = "EditorUI";  // 8 characters
// A pass whose two depth-bias values are both the unit value and which carries this tag draws
// without depth bias.
constexpr const char* kNoDepthBiasTagName = "DepthBias";
constexpr const char* kNoDepthBiasTagValue = "Off";
constexpr float kStateUnitValue = 1.0f;
// The tag a pass gets when its state asks for a default pass type: tag name id 0, value id 3.
constexpr int32_t kDefaultPassTypeTagName = 0;
constexpr int32_t kDefaultPassTypeTagValue = 3;
// Property ids from here on are built-in: a render state naming one does not record it.
constexpr int32_t kFirstBuiltinPropertyId = 0x40000000;

// Null when no sub-shader is left (logged in two lines unless the shader asks for quiet).
ShaderData* CreateShaderRuntimeData(const ShaderDescription& description, DynamicArray<int32_t>* shaderList,
                                    bool useList, Shader* shader);
ShaderData* AssembleShaderRuntimeData(const ShaderDescription& description, DynamicArray<int32_t>* shaderList,
                                      bool useList, Shader* shader);
// Null when a pass taken from another shader finds none.
SubShader* CreateSubShader(const SubShaderDescription& description, const DynamicArray<int32_t>* shaderList,
                           bool useList, Shader* shader);
// Null for a pass the tag rule leaves out.
ShaderPass* CreateNormalPass(const ShaderPassDescription& description, Shader* shader);
ShaderPass* CreateCapturePass(const ShaderPassDescription& description);
// "shader/name/Pass": the passes named Pass of shader "shader/name" are appended (one reference each).
void AppendUsedPasses(const CoreString& usePassName, DynamicArray<ShaderPass*>& passes,
                      const DynamicArray<int32_t>* shaderList, bool useList);
void ConvertPassState(ShaderPass& pass, const ShaderStateBlock& state, UsedPropertySet* statePropertySet);
// A sheet (memory tag 20, no references yet) of the declared defaults; null when memory runs out.
ShaderValueSheet* CreateDefaultValues(const ShaderDescription& description);

// Installs the shader build of this module as the stored shaders' ShaderBuildInterface.
void InstallShaderAssembly();
void RemoveShaderAssembly();
