/*
 * Keeps a material's lasting description (shader id, saved values, keyword text, queue) and builds
 * from it the value block that drawing reads, with its sheet, keyword mask and state keys.
 * BuildProperties fills the sheet from the shader's defaults and lays the saved values over them.
 * The value setters build first, make the block private, write the sheet, and mark the state keys
 * stale when the shader's state depends on the property. AcquireProperties brings stale keys up to
 * date and hands out the block with a reference, so a block may be in use elsewhere and is
 * unshared before its values change. While a material's own shader cannot be found, the default
 * shader stands in, and EnsureBuilt looks for the own one again.
 */
#include "render/textures/materials/material.h"

#include <algorithm>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/memory/memory_manager.h"
#include "objects/core/core_classes.h"
#include "objects/core/load_activation_queue.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/builtin_materials.h"
#include "render/textures/texture.h"
#include "serialization/shader/shader.h"

TypeInfo Material::typeInfo;

namespace {
// The matrix an absent matrix property reads as.
constexpr float kIdentityMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// What an absent vector reads as, and the base value SetVectorComponent passes to the sheet.
constexpr ShaderVector kZeroVector{0.0f, 0.0f, 0.0f, 0.0f};

template <typename Map>
bool FindSaved(const Map& map, int32_t name) {
  return map.find(name) != map.end();
}

// Id 0 means no shader and is answered without a lookup. An id that leads to an object of another
// class also gives null.
Shader* ResolveShaderId(GlobalObjectId id) {
  if (id == 0) return nullptr;
  return dynamic_cast<Shader*>(ResolveObjectReference(&id));
}
}  // namespace

ShaderData* GetShaderDataOf(const Shader* shader) {
  // The render module's compiled shader is its parsed ShaderData.
  return shader != nullptr ? reinterpret_cast<ShaderData*>(shader->compiledState) : nullptr;
}

Material::Material(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}

Material::~Material() {
  // Gives up only this material's reference; whoever took one through AcquireProperties still
  // holds theirs.
  if (block != nullptr) block->Release();
  block = nullptr;
}

Object* Material::Create(MemoryTag memoryTag, int32_t creationMode) {
  return NewTagged<Material>(memoryTag, memoryTag, creationMode);
}

// The material comes back already built: ResetToDefaults builds it for the default shader, as no
// shader id is set yet, and CompleteSetup builds it again from the keyword text. Callers that then
// set another shader id must call BuildProperties themselves.
Material* Material::CreateRuntime() {
  Object* object = CreateObjectOfType(&typeInfo, 0, kMemoryTagMaterial, kCreateRegisterLocked);
  auto* material = dynamic_cast<Material*>(object);
  if (material == nullptr) return nullptr;
  material->ResetToDefaults();
  material->CompleteSetup(kSetupCreatedAtRunTime);
  return material;
}

void Material::ResetToDefaults() { ResetProperties(GetShader()); }

// Derives the block from the lasting fields: the mask from the keyword text, then an emptied
// sheet, then a full build. The argument has no effect here.
void Material::CompleteSetup(int32_t) {
  if (!EnsurePrivateBlock()) return;
  ShaderKeywordSet::FromText(keywordString, block->keywordMask);
  ClearSheet();
  BuildProperties();
}

bool Material::EnsureBlock() {
  if (block != nullptr) return true;
  block = NewTagged<MaterialValueBlock>(kMemoryTagMaterialBlock);
  return block != nullptr;
}

// Needs a block and changes it in place, so callers make it private first. With the built flag
// gone, the next EnsureBuilt fills the sheet again.
void Material::ClearSheet() {
  block->sheet.Clear(false);
  block->ClearPassCaches();
  block->flags &= ~MaterialValueBlock::kPropertiesBuilt;
}

// The lasting fields stay, so the next EnsureBuilt makes a new block from them.
void Material::ReleasePropertyBlock() {
  if (block == nullptr) return;
  block->flags &= ~MaterialValueBlock::kPropertiesBuilt;
  block->Release();
  block = nullptr;
}

// ---- shader ----

Shader* Material::GetShader() const { return ResolveShaderId(shaderId); }

// Null only when the default shader is missing as well. GetShaderDataOf accepts that null, so
// callers need to test only the data.
Shader* Material::GetShaderOrDefault() const {
  Shader* shader = GetShader();
  return shader != nullptr ? shader : GetDefaultShader();
}

// Saved values and keyword text survive the change: ResetForShader resets the queue and one tag
// override, then builds for the new shader.
void Material::SetShader(Shader* shader) {
  shaderId = GetGlobalObjectIdOf(shader);
  ResetForShader();
}

int32_t Material::GetRenderQueue() const {
  // Negative means "use the shader's queue", while 0 is a valid choice: with customRenderQueue at
  // 0 the result is 0, with -1 it is data->queue.
  if (customRenderQueue >= 0) return customRenderQueue;
  const ShaderData* data = GetShaderDataOf(GetShaderOrDefault());
  return data != nullptr ? data->queue : kDefaultRenderQueue;
}

// Counts the passes of the active sub-shader only, and those of the default shader while it stands
// in.
int32_t Material::GetPassCount() const {
  const ShaderData* data = GetShaderDataOf(GetShaderOrDefault());
  const SubShader* active = data != nullptr ? data->GetActiveSubShader() : nullptr;
  return active != nullptr ? active->passCount : 0;
}

CoreString Material::GetPassName(int32_t index) const {
  const ShaderData* data = GetShaderDataOf(GetShaderOrDefault());
  const SubShader* active = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (active == nullptr) {
    ENGINE_REPORT(kReportError, "Pass %d of material '%s' asked for, but it has no shader", index, GetName());
    return CoreString();
  }
  // Valid indices run from 0 to passCount - 1: with 3 passes, 2 is accepted and 3 is reported and
  // gives an empty name.
  if (index < 0 || index >= active->passCount) {
    ENGINE_REPORT(kReportError, "Pass index %d is out of range for material '%s', which has %d passes", index,
                  GetName(), active->passCount);
    return CoreString();
  }
  return active->passes[index]->name;
}

// The name must not be null and has to match exactly, case included. The first match wins; a name
// that is simply not found gives -1 without a report.
int32_t Material::FindPass(const char* name) const {
  const ShaderData* data = GetShaderDataOf(GetShaderOrDefault());
  const SubShader* active = data != nullptr ? data->GetActiveSubShader() : nullptr;
  if (active == nullptr) {
    ENGINE_REPORT(kReportError, "Pass '%s' of material '%s' looked for, but it has no shader", name, GetName());
    return -1;
  }
  const size_t length = std::strlen(name);
  for (int32_t i = 0; i < active->passCount; ++i) {
    const CoreString& passName = active->passes[i]->name;
    // Comparing the lengths first keeps memcmp within both strings and stops a prefix from
    // matching: "Base" does not find "BaseAdd".
    if (passName.Size() == length && std::memcmp(passName.CStr(), name, length) == 0) return i;
  }
  return -1;
}

// ---- tags ----

int32_t Material::GetTagId(int32_t nameId, bool currentSubShaderOnly) const {
  if (block != nullptr) {
    const int32_t value = block->FindTagOverride(nameId);
    // An override wins over the shader's tag; a negative value means there is none.
    if (value >= 0) return value;
  }
  // The default shader is not asked here, so a material without its own shader has no tags besides
  // its overrides.
  const ShaderData* data = GetShaderDataOf(GetShader());
  return data != nullptr ? data->FindTag(nameId, currentSubShaderOnly) : -1;
}

CoreString Material::GetTag(const char* name, bool currentSubShaderOnly, const char* defaultValue) const {
  const int32_t value = GetTagId(NameToIdMap::Lookup(name), currentSubShaderOnly);
  return value >= 0 ? NameToIdMap::GetName(value) : CoreString(defaultValue);
}

void Material::SetTag(const char* name, const char* value) {
  // A null or empty value becomes -1, which removes the override, so the shader's own tag shows
  // again.
  SetTagOverride(NameToIdMap::Lookup(name), value == nullptr || *value == 0 ? -1 : NameToIdMap::Lookup(value));
}

void Material::SetTagOverride(int32_t nameId, int32_t valueId) {
  if (!EnsurePrivateBlock()) return;
  block->SetTagOverride(nameId, valueId);
}

// ---- building ----

void Material::EnsureBuilt() {
  // The three cases that need a full build: no block yet, a sheet that was cleared, and a block
  // not yet tied to a shader.
  if (block == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0 || block->shaderObject == nullptr) {
    BuildProperties();
    return;
  }
  // Materials are set up on the main thread while a load integrates, before the shaders read with
  // them are registered: one whose shader came in the same file was built with the default shader
  // standing in, and is built again for its own shader once that is there. Only registered objects
  // are asked for, so a shader that is missing for good costs a lookup and loads nothing.
  if (shaderId != 0 && block->shaderObject == GetDefaultShader() &&
      (block->flags & MaterialValueBlock::kStateKeysStale) != 0) {
    Object* own = FindRegisteredObjectById(shaderId);
    // If the id belongs to the default shader itself, or to an object that is not a shader,
    // neither branch applies and the present build stays.
    if (own != nullptr && own != block->shaderObject && dynamic_cast<Shader*>(own) != nullptr) {
      BuildProperties();
    } else if (own == nullptr) {
      // Said once: the state keys are brought up to date next, and this is not looked at again.
      ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(),
                      "Material '%s': its shader is missing; the default shader draws it", GetName());
    }
  }
}

// Order matters: defaults first, saved values over them, state keys last, as they are computed
// from the finished sheet. Without compiled data or memory it returns early and leaves the built
// flag as it was, so an unbuilt material is tried again at the next EnsureBuilt.
void Material::BuildProperties() {
  Shader* shader = GetShaderOrDefault();
  ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || !EnsurePrivateBlock()) return;
  ShaderValueSheet& sheet = block->sheet;
  // Threads asking for the shared state meanwhile get none.
  block->flags |= MaterialValueBlock::kBeingRebuilt;
  if (data->defaultValues != nullptr) {
    if (!sheet.CopyFrom(*data->defaultValues)) {  // reported by the sheet; the block keeps its state
      // The flag has to come off on this path too, or threads asking for the shared state would go
      // on getting none.
      block->flags &= ~MaterialValueBlock::kBeingRebuilt;
      return;
    }
    // Gives each default that has no saved entry one of its own. Existing entries are kept, so
    // ApplyToSheet below still puts the material's values over the defaults.
    savedProperties.AddMissingFromSheet(sheet);
  } else {
    sheet.Clear(true);
  }
  savedProperties.ApplyToSheet(sheet);
  block->flags = (block->flags | MaterialValueBlock::kPropertiesBuilt) & ~MaterialValueBlock::kBeingRebuilt;
  block->shaderObject = shader;
  block->builderId = GetObjectId();
  // Needs the built flag set above; without it UpdateStateKeys leaves both keys at 0.
  UpdateStateKeys();
  // Built with the default shader standing in for its own (one read with it and set up after it, or
  // one that is missing): the render threads do not take this state until the main thread has
  // looked once more for the own shader (EnsureBuilt, then the state keys).
  if (shaderId != 0 && shader == GetDefaultShader() && shader->GetObjectId() != shaderId) {
    // Set after UpdateStateKeys, which clears this flag; set any earlier, it would be lost.
    block->flags |= MaterialValueBlock::kStateKeysStale;
  }
}

// Copy on write: other holders keep the old block unchanged while this material goes on with its
// own copy. True also when there is no block, so callers that need one use EnsurePrivateBlock.
// Pointers into the old block must be fetched again afterwards.
bool Material::UnshareProperties() {
  if (block == nullptr || !block->IsShared()) return true;
  auto* copy = NewTagged<MaterialValueBlock>(kMemoryTagMaterialBlock, *block);
  if (copy == nullptr) return false;  // reported by the allocator; the shared block stays as it is
  block->Release();
  block = copy;
  return true;
}

bool Material::EnsurePrivateBlock() { return EnsureBlock() && UnshareProperties(); }

// The caller owns the added reference and has to release it. Null means that no block could be
// made.
MaterialValueBlock* Material::AcquireProperties() {
  // Has to precede the key update: it searches for the material's own shader only while the stale
  // flag is set, and UpdateStateKeys clears that flag.
  EnsureBuilt();
  if (block == nullptr) return nullptr;
  if ((block->flags & MaterialValueBlock::kStateKeysStale) != 0) UpdateStateKeys();
  block->AddReference();
  return block;
}

void Material::ClearBuiltProperties() {
  if (block == nullptr || !UnshareProperties()) return;
  ClearSheet();
}

void Material::ResetProperties(Shader* shader) {
  if (!EnsurePrivateBlock()) return;
  ClearSheet();
  // The saved values go as well, so the build that follows starts from the shader's defaults
  // alone.
  savedProperties.Clear();
  block->shaderObject = shader;
  // With neither a shader nor a default one there is nothing to build from, and the block stays
  // empty and unbuilt.
  if (shader != nullptr || GetDefaultShader() != nullptr) ResetForShader();
}

void Material::ResetForShader() {
  customRenderQueue = -1;
  if (EnsurePrivateBlock()) {
    const int32_t name = NameToIdMap::Lookup(kMaterialResetTagName);
    if (name >= 0) block->SetTagOverride(name, -1);
    // The mask is read again from the keyword text, so keywords stay enabled across a shader
    // change.
    ShaderKeywordSet::FromText(keywordString, block->keywordMask);
  }
  BuildProperties();
}

// Computes the keys by which the material's render state is found again from the current sheet,
// the keyword mask and the global values. The keys are zeroed first, so a material that is not
// built or has no compiled data ends with 0 rather than with old keys.
void Material::UpdateStateKeys() {
  if (block == nullptr || !UnshareProperties()) return;
  block->flags &= ~MaterialValueBlock::kStateKeysStale;
  block->specialPassKey = 0;
  block->renderStateKey = 0;
  Shader* shader = GetShaderOrDefault();
  ShaderData* data = GetShaderDataOf(shader);
  // Non-null data also proves that shader is not null, which the lines below rely on.
  if (data == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0) return;
  ShaderRenderState* global = GetGlobalShaderRenderState();
  const ShaderValueSheet* globalValues = global != nullptr ? &global->globalValues : nullptr;
  auto* special = static_cast<ShaderPass*>(shader->taggedPass);
  if (special != nullptr) {
    block->specialPassKey =
        static_cast<int32_t>(special->ComputeParameterHash(block->keywordMask, &block->sheet, global, shader));
  }
  block->renderStateKey = static_cast<int32_t>(ComputeStateKey(data->statePropertyIds, &block->sheet, globalValues));
  // Uses the key just computed and the same values it was computed from, so the cached device
  // states belong to that key.
  data->CacheDeviceStates(block->renderStateKey, &block->sheet, globalValues);
}

// Only marks the keys: several setters in a row cost one recomputation, made in AcquireProperties.
// A property that is not among the listed ids leaves the keys alone.
void Material::InvalidateStateForProperty(int32_t name) {
  Shader* shader = GetShaderOrDefault();
  ShaderData* data = GetShaderDataOf(shader);
  if (data == nullptr || block == nullptr || (block->flags & MaterialValueBlock::kPropertiesBuilt) == 0) return;
  if (!UnshareProperties()) return;
  block->shaderObject = shader;
  const auto* special = static_cast<const ShaderPass*>(shader->taggedPass);
  const DynamicArray<int32_t>& used = special != nullptr ? special->statePropertyIds : data->statePropertyIds;
  for (int32_t id : used) {
    if (id == name) {
      block->flags |= MaterialValueBlock::kStateKeysStale;
      return;
    }
  }
}

// ---- copies and instances ----

Material* Material::CreateForShader(Shader* shader, uint32_t objectBits) {
  Material* material = CreateRuntime();
  if (material == nullptr) return nullptr;
  if (objectBits != 0) material->SetPerObjectBits(objectBits);
  // A null shader gives an empty name here; the build below then uses the default shader.
  material->SetName(shader != nullptr ? shader->GetName() : "");
  material->shaderId = GetGlobalObjectIdOf(shader);
  if (material->EnsurePrivateBlock()) material->block->shaderObject = material->GetShader();
  // CreateRuntime has already built the sheet for the default shader, so it is built again now
  // that the shader id is set.
  material->BuildProperties();
  return material;
}

Material* Material::CreateCopy(const Material& source, uint32_t objectBits) {
  Material* material = CreateRuntime();
  if (material == nullptr) return nullptr;
  if (objectBits != 0) material->SetPerObjectBits(objectBits);
  material->SetName(source.GetName());
  material->shaderId = source.shaderId;
  if (material->EnsurePrivateBlock()) material->block->shaderObject = material->GetShader();
  // The build inside CreateRuntime saved the default shader's values. Left in, they would count as
  // present, and MergeMissing would not bring in the source's values of the same names.
  material->savedProperties.Clear();
  material->savedProperties.MergeMissing(source.savedProperties);
  material->BuildProperties();
  // Comes after the build and only reads the source, although its parameter is not const.
  material->CopySettingsFrom(const_cast<Material&>(source));
  return material;
}

// Copies what is not a property value: keywords as text and as mask, the queue, the flags and the
// tag overrides. Text and mask travel together, because a later ResetForShader derives the mask
// from the text.
void Material::CopySettingsFrom(Material& other) {
  EnsureBuilt();
  keywordString = other.keywordString;
  customRenderQueue = other.customRenderQueue;
  flagsWord = other.flagsWord;
  // Another holder of this material's block must not see the mask and tags change.
  if (!EnsurePrivateBlock()) return;
  if (other.block != nullptr) {
    block->keywordMask = other.block->keywordMask;
    block->tagOverrides = other.block->tagOverrides;
  }
}

void Material::CopyPropertiesFrom(Material& other) {
  if (!EnsurePrivateBlock()) return;
  savedProperties = other.savedProperties;
  // The source is built first, as its sheet would otherwise be empty or out of date when copied.
  other.EnsureBuilt();
  if (other.block != nullptr && !block->sheet.CopyFrom(other.block->sheet)) return;
  // The cached passes belong to the values just replaced.
  block->ClearPassCaches();
  block->flags |= MaterialValueBlock::kPropertiesBuilt;
  CopySettingsFrom(other);
  block->shaderObject = GetShaderOrDefault();
  // The sheet and perhaps the keywords are new, so both keys must be computed again; the next
  // AcquireProperties does that.
  block->flags |= MaterialValueBlock::kStateKeysStale;
}

// The owner's id marks the instance, so asking again with the returned material gives the same
// one. For an owner with id 40, a shared "Stone" gives a copy named "Stone (Owned)" whose ownerId
// is 40; passing that copy in again returns it unchanged. Callers must keep the result, since
// passing "Stone" again makes another copy.
Material* Material::GetInstance(Material* material, Object* owner, bool allowed) {
  if (material == nullptr) material = GetDefaultObjectMaterial();
  if (material == nullptr) return nullptr;
  const GlobalObjectId ownerIdOf = GetGlobalObjectIdOf(owner);
  if (material->ownerId == ownerIdOf) return material;
  if (!allowed && !GetGlobalModeFlag()) {
    ENGINE_REPORT(kReportError, "Material '%s' is instanced for an object that may not instance materials",
                  material->GetName());
  }
  // Built before copying, so that the instance receives a finished sheet instead of an empty one.
  material->EnsureBuilt();
  Material* copy = material->CreateInstanceObject();
  if (copy == nullptr) return nullptr;
  CoreString name(material->GetName());
  name.Append(kMaterialInstanceSuffix);
  copy->SetName(name.CStr());
  copy->shaderId = material->shaderId;
  copy->ownerId = ownerIdOf;
  if (material->block != nullptr) {
    auto* privateCopy = NewTagged<MaterialValueBlock>(kMemoryTagMaterialBlock, *material->block);
    if (privateCopy != nullptr) {
      // The copy may already have a block from its creation; its reference is given up before the
      // pointer is overwritten.
      if (copy->block != nullptr) copy->block->Release();
      copy->block = privateCopy;
      // The copied block still carries the id of the material that built it.
      copy->block->builderId = copy->GetObjectId();
    }
  }
  copy->CopySettingsFrom(*material);
  // Comes after CopySettingsFrom, whose EnsureBuilt may add default values to the saved ones; the
  // assignment replaces them with exactly the source's.
  copy->savedProperties = material->savedProperties;
  return copy;
}

// Covers all live materials, since a material does not record whether its cached passes come from
// a shader that changed.
void Material::ResetAllPassCaches() {
  DynamicArray<Object*> materials;
  CollectObjectsOfClass(&typeInfo, materials, 0);
  for (Object* object : materials) {
    auto* material = static_cast<Material*>(object);
    if (material->block == nullptr) continue;
    // Without room for a private copy the shared block's caches go all the same: they are stale.
    material->UnshareProperties();
    material->block->ClearPassCaches();
  }
  materials.FreeStorage();
}

// ---- values ----

bool Material::PrepareToWrite() {
  EnsureBuilt();
  if (!EnsurePrivateBlock()) return false;
  block->ClearPassCaches();
  return true;
}

void Material::SetFloat(int32_t name, float value) {
  // Only names saved before this call keep the value; the build below may save the name with its
  // default, and that entry must keep the default.
  const bool saved = FindSaved(savedProperties.floats, name);
  if (!PrepareToWrite()) return;
  if (saved) savedProperties.floats[name] = value;
  block->sheet.SetFloat(name, value);
  InvalidateStateForProperty(name);
}

// As in SetFloat, whether the name is saved is asked before the build, which may add the name
// itself.
void Material::SetVector(int32_t name, const ShaderVector& value) {
  const bool saved = FindSaved(savedProperties.vectors, name);
  if (!PrepareToWrite()) return;
  if (saved) savedProperties.vectors[name] = value;
  block->sheet.SetVector(name, value);
  InvalidateStateForProperty(name);
}

void Material::SetVectorComponent(int32_t name, int32_t component, float value) {
  if (component < 0 || component > 3) return;
  const bool saved = FindSaved(savedProperties.vectors, name);
  if (!PrepareToWrite()) return;
  // Indexing from x counts on the vector's four floats lying one after another: component 0 is x
  // itself and 3 is the last, which is why the range is checked first.
  if (saved) (&savedProperties.vectors[name].x)[component] = value;
  block->sheet.SetVectorComponent(name, component, value, kZeroVector);
  InvalidateStateForProperty(name);
}

// Unlike floats, vectors and textures, a matrix gets no saved entry here; the value goes to the
// sheet alone. The same holds for the arrays and buffers below.
void Material::SetMatrix(int32_t name, const float* matrix) {
  if (!PrepareToWrite()) return;
  block->sheet.SetMatrix(name, matrix);
  InvalidateStateForProperty(name);
}

void Material::SetFloatArray(int32_t name, const float* values, int32_t count) {
  if (!PrepareToWrite()) return;
  // The 4 is the size of one element in bytes, with count in elements: 10 floats are 40 bytes.
  block->sheet.SetArray(name, kSheetFloat, values, 4, count);
  InvalidateStateForProperty(name);
}

void Material::SetVectorArray(int32_t name, const ShaderVector* values, int32_t count) {
  if (!PrepareToWrite()) return;
  // One element is four floats, 16 bytes.
  block->sheet.SetArray(name, kSheetVector, values, 16, count);
  InvalidateStateForProperty(name);
}

void Material::SetMatrixArray(int32_t name, const float* values, int32_t count) {
  if (!PrepareToWrite()) return;
  // One element is 16 floats, 64 bytes, so count is the number of matrices: 3 of them need 48
  // floats at values.
  block->sheet.SetArray(name, kSheetMatrix, values, 64, count);
  InvalidateStateForProperty(name);
}

void Material::SetTexture(int32_t name, const Texture* texture) {
  const bool saved = FindSaved(savedProperties.textures, name);
  if (!PrepareToWrite()) return;
  // The saved entry keeps the texture's id, which GetTexture resolves again on reading, and not
  // the pointer.
  if (saved) savedProperties.textures[name].texture = GetGlobalObjectIdOf(texture);
  if (GetShaderDataOf(GetShaderOrDefault()) != nullptr) block->sheet.SetTexture(name, texture);
  InvalidateStateForProperty(name);
}

// Changes only the scale and offset; the texture reference in the saved entry stays as it is.
void Material::SetTextureScaleOffset(int32_t name, float scaleX, float scaleY, float offsetX, float offsetY) {
  const bool saved = FindSaved(savedProperties.textures, name);
  if (!PrepareToWrite()) return;
  if (saved) {
    SavedTextureValue& entry = savedProperties.textures[name];
    entry.scaleX = scaleX;
    entry.scaleY = scaleY;
    entry.offsetX = offsetX;
    entry.offsetY = offsetY;
  }
  block->sheet.SetTextureDerivedVector(name, scaleX, scaleY, offsetX, offsetY);
  InvalidateStateForProperty(name);
}

void Material::SetTextureScaleOffsetComponent(int32_t name, int32_t component, float value) {
  if (component < 0 || component > 3) return;
  const bool saved = FindSaved(savedProperties.textures, name);
  if (!PrepareToWrite()) return;
  // Follows the order scaleX, scaleY, offsetX, offsetY, which must therefore lie together in
  // SavedTextureValue: component 2 is offsetX.
  if (saved) (&savedProperties.textures[name].scaleX)[component] = value;
  block->sheet.SetTextureScaleOffsetComponent(name, component, value);
  InvalidateStateForProperty(name);
}

void Material::SetBuffer(int32_t name, uint32_t handle) {
  if (!PrepareToWrite()) return;
  block->sheet.SetBuffer(name, handle);
  InvalidateStateForProperty(name);
}

// An absent property reads as 0, the same as one set to 0; HasProperty tells them apart.
float Material::GetFloat(int32_t name) {
  EnsureBuilt();
  if (block == nullptr) return 0.0f;
  const int32_t index = block->sheet.Find(kSheetFloat, name);
  return index >= 0 ? block->sheet.GetFloatAt(index) : 0.0f;
}

ShaderVector Material::GetVector(int32_t name) {
  EnsureBuilt();
  if (block == nullptr) return kZeroVector;
  const int32_t index = block->sheet.Find(kSheetVector, name);
  return index >= 0 ? block->sheet.GetVectorAt(index) : kZeroVector;
}

// The pointer leads to the sheet's value or to the shared identity matrix. Use it before the
// material is changed or built again, as either may move or replace the sheet.
const float* Material::GetMatrix(int32_t name) {
  EnsureBuilt();
  if (block == nullptr) return kIdentityMatrix;
  const int32_t index = block->sheet.Find(kSheetMatrix, name);
  return index >= 0 ? reinterpret_cast<const float*>(block->sheet.ValueAt(index)) : kIdentityMatrix;
}

// Reads the saved entry, not the sheet, so it needs no build and can be const.
const Texture* Material::GetTexture(int32_t name) const {
  auto saved = savedProperties.textures.find(name);
  return saved != savedProperties.textures.end() ? ResolveSavedTexture(saved->second.texture) : nullptr;
}

// Asks the sheet first, then the saved entry, which still answers when the sheet has no such
// texture. A name known to neither gets the default scale and an offset of 0.
ShaderVector Material::GetTextureScaleOffset(int32_t name) {
  EnsureBuilt();
  if (block != nullptr) {
    const int32_t index = block->sheet.Find(kSheetTexture, name);
    if (index >= 0) return TextureScaleOffsetAt(block->sheet, index);
  }
  auto saved = savedProperties.textures.find(name);
  if (saved != savedProperties.textures.end()) {
    return {saved->second.scaleX, saved->second.scaleY, saved->second.offsetX, saved->second.offsetY};
  }
  return {kTextureDefaultScale, kTextureDefaultScale, 0.0f, 0.0f};
}

bool Material::HasProperty(int32_t name) {
  EnsureBuilt();
  return block != nullptr && block->sheet.HasProperty(name);
}

// ---- keywords ----

void Material::RebuildKeywordString() {
  ShaderKeywordSet::ToText(block->keywordMask, keywordString);
  block->flags |= MaterialValueBlock::kStateKeysStale;
}

void Material::EnableKeyword(const char* name) {
  const int32_t number = InternName256(name);
  if (!EnsurePrivateBlock()) return;
  // A keyword that is already on changes nothing, which saves writing the text and recomputing the
  // keys.
  if (block->keywordMask.Has(number)) return;
  block->keywordMask.Set(number);
  RebuildKeywordString();
}

void Material::DisableKeyword(const char* name) {
  const int32_t number = InternName256(name);
  if (!EnsurePrivateBlock()) return;
  if (!block->keywordMask.Has(number)) return;
  block->keywordMask.Clear(number);
  RebuildKeywordString();
}

// Replaces the whole set: keywords missing from the mask are switched off.
void Material::SetKeywordMask(const ShaderKeywordSet& mask) {
  if (!EnsurePrivateBlock()) return;
  if (block->keywordMask == mask) return;
  block->keywordMask = mask;
  RebuildKeywordString();
}

// Goes through the same text form as saved keywords, so both are parsed by FromText.
// SetKeywordMask then writes keywordString from the mask, not from this text.
void Material::SetKeywords(const std::vector<CoreString>& names) {
  CoreString text;
  SortAndJoinNames(names, text);
  ShaderKeywordSet mask;
  ShaderKeywordSet::FromText(text, mask);
  SetKeywordMask(mask);
}

bool DefineMaterialClass() {
  // Ties the setup and clean-up in builtin_materials.cpp to the class, so the default material's
  // callback and the loader services come and go with it.
  return DefineCoreClass(kClassIdMaterial, {&Material::typeInfo, &Material::Create, static_cast<int32_t>(sizeof(Material)),
                                            &InitializeMaterialClass, nullptr, &CleanupMaterialClass});
}

void UndefineMaterialClass() { UndefineCoreClass(kClassIdMaterial); }
