// The default shader, the immediate-drawing shader and the built-in materials, found through the
// built-in asset table and kept for the life of the process; the shaders that fell back to the
// default shader's data; and the queues of shaders whose sub-shaders must be checked again or that
// must use the default data, drained after a camera rendered.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "render/textures/materials/builtin_material_names.h"

class Material;
class Object;
struct TypeInfo;
class Shader;
class ShaderData;
class SubShader;
class ShaderPass;
class ShaderValueSheet;

// Cached once found; a null result is retried on the next call.
Shader* GetDefaultShader();
void LoadDefaultShader();
Shader* GetImmediateDrawShader();
// The default shader's compiled data, shared by every shader that fell back; null when none.
ShaderData* GetDefaultShaderData();

// The built-in resource of the name and type (the resource registry's, else the built-in asset
// table's, which lists each under its exact class); null when neither has one of that type.
Object* FindBuiltinResource(const TypeInfo* type, const char* name);
// The built-in shader of the name (the resource registry's, else the built-in asset table's); null
// when neither has it.
Shader* FindBuiltinShaderByName(const char* shaderName);
// A new material for the built-in shader of that name (the default shader when the built-in
// resources have none), with the built-in materials' object bits; null when memory runs out.
Material* MakeBuiltinMaterial(const char* shaderName);
void CreateDefaultMaterial();
Material* GetDefaultMaterial();
Material* GetDefaultObjectMaterial();
Material* GetBuiltinPassMaterial();

// Whether the shader's compiled data is not the shared default data.
bool ShaderDiffersFromDefault(const Shader* shader);
// Leaves a shader that borrowed the default data without it (null returned), otherwise returns its
// own data; the shared data is never destroyed with a borrower.
// Entry point for callers outside the engine: nothing in game takes a shader's data back.
ShaderData* DetachDefaultShaderData(Shader* shader);
// The first pass, over all sub-shaders, whose tag 0 has the built-in tag value text number
// tagValueIndex (A-Z case ignored); null and 0 when none.
ShaderPass* FindSpecialPass(const ShaderData* data, int32_t tagValueIndex, int32_t* passIndex);
// The first sub-shader whose tags map the name to the value; -1 when none.
int32_t FindSubShaderWithTag(const ShaderData* data, int32_t tagNameId, int32_t tagValueId);

// The active sub-shader's index, -1 without compiled data.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t GetActiveSubShaderIndex(const Shader* shader);
// The special pass a sub-shader uses: its own cast-shadow pass, else the shader's special pass when
// it is one of the sub-shader's passes; null and 0 when the sub-shader has none.
// Entry point for callers outside the engine: nothing in game calls it.
ShaderPass* GetSpecialPassForSubShader(const Shader* shader, int32_t subShaderIndex, int32_t* passIndex);
// A new sheet (memory tag 20) copying the shader's declared defaults under the tag given; null when
// the shader has none or memory runs out.
// Entry point for tests' checks: a copy of a shader's default values; game has no reader.
ShaderValueSheet* CopyShaderDefaultValues(const Shader* shader, MemoryTag memoryTag);
// The shader a named dependency of the shader designates, found by name in the resource registry,
// else among the program's built-in shaders; null when none.
Shader* FindShaderDependency(const Shader* shader, const char* name);

// The highest sub-shader level any shader may choose. Changing it lets every live shader choose its
// active sub-shader again; the same value changes nothing.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t GetGlobalMaximumShaderLevel();
void SetGlobalMaximumShaderLevel(int32_t level);
// The shader's own limit (-1: the global one); a changed value chooses again.
// Entry point for callers outside the engine: nothing in game calls it.
void SetMaximumShaderLevel(Shader* shader, int32_t level);

void QueueShaderForRecheck(Shader* shader);
void QueueShaderForDefaultData(Shader* shader);
void ProcessPendingShaderChanges();
// The camera loop's hook, called once a camera has rendered: what passes queued while it drew is
// handled before the next camera draws.
void ProcessPendingShadersAfterCamera();
void FreePendingShaderLists();
// Shutdown: destroys the default data and forgets it.
void ReleaseDefaultShaderData();
// Whether data is the default shader's data that ReleaseDefaultShaderData freed: shaders that stood
// in with it still point at it and must not release it again.
bool IsReleasedDefaultShaderData(const ShaderData* data);

// The material class's start and clean-up: the graphics-start callback and the loader services that
// queue shaders here; the clean-up forgets the three cached materials.
void InitializeMaterialClass();
void CleanupMaterialClass();
