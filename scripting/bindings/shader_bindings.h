// The material and shader bindings' work beyond one engine call: materials bound to the managed
// objects scripts construct, the texture scale/offset pairs, the property blend, pass names and
// immediate passes, and the global values with their defaults for absent properties.
#pragma once

#include <cstdint>

#include "files/builtin_resource_registry.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "render/pipeline/shaders/global_shader_values.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/pipeline/shaders/shader_system.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "scripting/bindings/sheet_array_values.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "serialization/shader/shader.h"

// Binds the new material to the script's object; the engine exception when none could be made.
void BindNewMaterial(ManagedObject* self, Material* material);
// Materials are not compiled from source text here: reported, and the default shader's material bound.
void BindMaterialFromSourceText(ManagedObject* self);
Matrix44 MaterialMatrixOrIdentity(Material& material, int32_t id);
// Replaces the offset (or the scale) of the texture property and keeps the other pair.
void SetMaterialTexturePair(Material& material, int32_t id, const Float2& pair, bool offset);
// Every float and vector of the material becomes from × (1 − t) + to × t, t clamped to [0, 1].
void LerpMaterialProperties(Material& material, Material& from, Material& to, float t);
// Empty after an error report for an index outside the passes.
CoreString MaterialPassNameOrReport(Material& material, int32_t index);
// Applies the pass for immediate drawing with the global render state; false (reported for a bad
// index) when no pass was applied.
bool ApplyMaterialPassForScript(Material& material, int32_t index);
// The shader whose pass a script applied last (null for none).
Shader* GetLastImmediatePassShader();
// The vertex channels that pass asked for; 0 once its shader is gone.
uint32_t GetLastImmediatePassChannels();

// Turns a refused global value into the pending exception: a built-in index past the device's table
// is the argument's fault, a missing global state or device the engine's state.
void AcceptGlobalValueResult(GlobalShaderValueResult result, int32_t id);
float GlobalFloatOrZero(int32_t id);
ShaderVector GlobalVectorOrZero(int32_t id);
Matrix44 GlobalMatrixOrIdentity(int32_t id);

int32_t ShaderMaximumLod(Shader& shader);
void SetShaderMaximumLod(Shader& shader, int32_t lod);
int32_t ShaderRenderQueue(Shader& shader);
// The compiled data's flag word (the one kept after the level of detail); 0 without compiled data.
int32_t ShaderFlagsWord(Shader& shader);

// The keyword set of a managed array of names (null, and null elements, count as no names).
ShaderKeywordSet KeywordSetFromManagedNames(ManagedObject* names);
// A new variant list made and bound to the script's object; the engine exception when none can be.
void CreateShaderVariantSetForScript(ManagedObject* self);

// The global keyword set as scripts change and test it.
void SetGlobalKeywordForScript(const char* name, bool enabled);
bool IsGlobalKeywordEnabledForScript(const char* name);
// The material's sheet, built first (null when it has no values block).
const ShaderValueSheet* BuiltSheetOf(Material& material);
// The first count elements of the managed array (count within its length) as the material's array
// property of the category (floats, vectors or matrices).
void SetMaterialArray(Material& material, int32_t id, int32_t category, ManagedObject* values, int32_t count);
// The same from count elements at an address (null for none), and from a managed list's items
// (the argument exception pending when the object is no list).
void SetMaterialArrayElements(Material& material, int32_t id, int32_t category, const void* elements, int32_t count);
void SetMaterialArrayFromList(Material& material, int32_t id, int32_t category, ManagedObject* list);

// The global sheet (null before the graphics start).
const ShaderValueSheet* GlobalValueSheet();
// The managed array's elements (its length the count) as the global array value of the category;
// the pending engine-state exception before the graphics start.
void SetGlobalSheetArray(int32_t id, int32_t category, ManagedObject* values);
void SetGlobalSheetElements(int32_t id, int32_t category, const void* elements, int32_t count);
void SetGlobalSheetArrayFromList(int32_t id, int32_t category, ManagedObject* list);
// A device buffer handle (0 for none) as the global buffer value of the id; the pending
// engine-state exception before the graphics start.
void SetGlobalSheetBuffer(int32_t id, uint32_t handle);
// The pending exception when a list could not take the values.
void FillListOrRaise(bool filled);
