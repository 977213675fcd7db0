// The default shader, the immediate-drawing shader and the built-in materials, found through the
// built-in asset table and kept for the life of the process; the shaders that fell back to the
// default shader's data; and the queues of shaders whose sub-shaders must be checked again or that
// must use the default data, drained after a camera rendered.
#pragma once

#include <cstdint>

#include "render/textures/materials/builtin_material_names.h"

class Material;
class Shader;
class ShaderData;
class SubShader;
class ShaderPass;

// Cached once found; a null result is retried on the next call.
Shader* GetDefaultShader();
void LoadDefaultShader();
Shader* GetImmediateDrawShader();
// The default shader's compiled data, shared by every shader that fell back; null when none.
ShaderData* GetDefaultShaderData();

void CreateDefaultMaterial();
Material* GetDefaultMaterial();
Material* GetDefaultObjectMaterial();
Material* GetBuiltinPassMaterial();

// Whether the shader's compiled data is not the shared default data.
bool ShaderDiffersFromDefault(const Shader* shader);
// Leaves a shader that borrowed the default data without it (null returned), otherwise returns its
// own data; the shared data is never destroyed with a borrower.
ShaderData* DetachDefaultShaderData(Shader* shader);
// The first pass, over all sub-shaders, whose tag 0 has the built-in tag value text number
// tagValueIndex (A-Z case ignored); null and 0 when none.
ShaderPass* FindSpecialPass(const ShaderData* data, int32_t tagValueIndex, int32_t* passIndex);
// The first sub-shader whose tags map the name to the value; -1 when none.
int32_t FindSubShaderWithTag(const ShaderData* data, int32_t tagNameId, int32_t tagValueId);

void QueueShaderForRecheck(Shader* shader);
void QueueShaderForDefaultData(Shader* shader);
void ProcessPendingShaderChanges();
void FreePendingShaderLists();
// Shutdown: destroys the default data and forgets it.
void ReleaseDefaultShaderData();

// The material class's start and clean-up: the graphics-start callback and the loader services that
// queue shaders here; the clean-up forgets the three cached materials.
void InitializeMaterialClass();
void CleanupMaterialClass();
