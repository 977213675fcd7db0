// Material (class 21): binds a shader to property values and keywords. Renderers, command buffers,
// immediate drawing and scripts ask a material for its shader's passes, set or read its values and
// apply one of its passes before a draw. The saved values are the persistent form; the block's sheet
// is built from them and the shader in a fixed order: the shader's defaults, then the declared names
// not yet saved are saved, then the saved values are written over the defaults. Setters replace
// saved values only for names already saved; matrices, arrays and buffers live in the sheet only.
// A material without a shader (or whose shader is gone) uses the default shader.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "render/pipeline/shaders/saved_material_properties.h"
#include "render/textures/materials/material_value_block.h"

class Shader;
class ShaderData;
class ShaderPass;
class ShaderVariant;
class Texture;
struct ShaderRenderState;
struct UsedPropertySet;

constexpr MemoryTag kMemoryTagMaterial = 50;
constexpr int32_t kMaterialRuntimeMode = 4;
constexpr uint32_t kMaterialDefaultFlagsWord = 5;

class Material : public AssetObject {
 public:
  Material(MemoryTag memoryTag, int32_t creationMode);
  ~Material() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;

  // A new registered material, reset and activated; null when it could not be made.
  static Material* CreateRuntime();
  static Material* CreateForShader(Shader* shader, uint32_t objectBits = 0);
  static Material* CreateCopy(const Material& source, uint32_t objectBits = 0);
  // The material itself when it was made for this owner, otherwise a new copy for the owner. A null
  // material stands for the default object material.
  static Material* GetInstance(Material* material, Object* owner, bool allowed);

  // Shader.
  Shader* GetShader() const;
  Shader* GetShaderOrDefault() const;
  void SetShader(Shader* shader);
  GlobalObjectId GetShaderId() const { return shaderId; }
  int32_t GetRenderQueue() const;
  int32_t GetPassCount() const;
  CoreString GetPassName(int32_t index) const;
  int32_t FindPass(const char* name) const;

  // Tags (NameToIdMap ids).
  int32_t GetTagId(int32_t nameId, bool currentSubShaderOnly) const;
  CoreString GetTag(const char* name, bool currentSubShaderOnly, const char* defaultValue) const;
  void SetTag(const char* name, const char* value);
  void SetTagOverride(int32_t nameId, int32_t valueId);

  // Values (ShaderPropertyName ids).
  void SetFloat(int32_t name, float value);
  void SetVector(int32_t name, const ShaderVector& value);
  void SetVectorComponent(int32_t name, int32_t component, float value);
  void SetMatrix(int32_t name, const float* matrix);
  void SetFloatArray(int32_t name, const float* values, int32_t count);
  void SetVectorArray(int32_t name, const ShaderVector* values, int32_t count);
  void SetMatrixArray(int32_t name, const float* values, int32_t count);
  void SetTexture(int32_t name, const Texture* texture);
  void SetTextureScaleOffset(int32_t name, float scaleX, float scaleY, float offsetX, float offsetY);
  void SetTextureScaleOffsetComponent(int32_t name, int32_t component, float value);
  void SetBuffer(int32_t name, uint32_t handle);
  float GetFloat(int32_t name);
  ShaderVector GetVector(int32_t name);
  const float* GetMatrix(int32_t name);
  const Texture* GetTexture(int32_t name) const;
  ShaderVector GetTextureScaleOffset(int32_t name);
  bool HasProperty(int32_t name);

  // Keywords.
  void EnableKeyword(const char* name);
  void DisableKeyword(const char* name);
  void SetKeywordMask(const ShaderKeywordSet& mask);
  void SetKeywords(const std::vector<CoreString>& names);
  const CoreString& GetKeywordString() const { return keywordString; }

  // Building and copies.
  void BuildProperties();
  // Makes a shared block private; false (reported, the block left shared) when no copy can be had.
  bool UnshareProperties();
  // The built block with one more reference (state keys current); the caller releases it.
  MaterialValueBlock* AcquireProperties();
  // Entry point for callers outside the engine: nothing in game calls it.
  void ClearBuiltProperties();
  void ResetProperties(Shader* shader);
  void ResetForShader();
  void CopySettingsFrom(Material& other);
  void CopyPropertiesFrom(Material& other);
  void UpdateStateKeys();
  // Every live material: shared blocks made private, pass caches cleared (after shaders changed).
  static void ResetAllPassCaches();
  void ReleasePropertyBlock();

  // Pass application. subShaderIndex -1: the active sub-shader. Returns what the pass returned.
  const uint32_t* ApplyPass(int32_t passIndex, ShaderRenderState* renderState, int32_t subShaderIndex = -1,
                            bool allowCache = true);
  const uint32_t* ApplyPassObject(ShaderPass* pass, ShaderRenderState* renderState, Shader* shader, int32_t passIndex,
                                  bool allowCache = true);
  // For rendering code that holds a built block (AcquireProperties).
  static const uint32_t* ApplyPassCachedWithKeywords(MaterialValueBlock* block, ShaderRenderState* renderState,
                                                     Shader* shader, ShaderPass* pass, int32_t passIndex,
                                                     bool allowCache, ShaderVariant** variantsOut = nullptr);
  static const uint32_t* ApplyPassCached(MaterialValueBlock* block, ShaderRenderState* renderState, Shader* shader,
                                         ShaderPass* pass, int32_t passIndex, bool allowCache,
                                         ShaderVariant** variantsOut = nullptr);

  // State operations (material_state_operations.cpp).
  // CRC-32 over the shader id, the keyword set and the saved maps in id order: what terrain compares
  // to notice a change. Sheet-only values (matrices, arrays, buffers) take no part.
  uint32_t ComputeStateHash() const;
  // The keyword's registry number (registered when new) tested in the built keyword set; false,
  // reported, without a block.
  bool IsKeywordEnabled(const char* name);
  void GetEnabledKeywords(std::vector<CoreString>& out) const;
  // The built block with one more reference, null while it is unbuilt or being rebuilt (never
  // builds: for threads that must not).
  MaterialValueBlock* AcquireSharedState();
  // Drops the material's reference to its block (the last frees it) and forgets it.
  void ReleaseSharedState();
  // The same, after clearing the block's built flag for every other holder.
  void InvalidateSharedState();
  int64_t GetRuntimeMemorySize() const override;
  int32_t GetRenderValue() const { return renderValue; }
  void SetRenderValue(int32_t value);
  int32_t GetSettingsFlags() const { return settingsFlags; }
  void SetSettingsFlags(int32_t value);
  // The shader's id, then every saved texture's id in property-id order (zeros included).
  template <typename Collect>
  void CollectDependencies(Collect collect) const {
    collect(shaderId);
    for (const auto& entry : savedProperties.textures) collect(entry.second.texture);
  }

  // Reading for tests and the stored form.
  MaterialValueBlock* GetBlock() const { return block; }

 protected:
  // The new object of an instance, before GetInstance gives it the name, shader, owner and values of
  // this material. A generated material makes its own clone; every other material a runtime one.
  virtual Material* CreateInstanceObject() const { return CreateRuntime(); }

 public:

  GlobalObjectId shaderId = 0;
  int32_t customRenderQueue = -1;
  GlobalObjectId ownerId = 0;
  SavedMaterialProperties savedProperties;
  CoreString keywordString;
  uint32_t flagsWord = kMaterialDefaultFlagsWord;
  // Written by script bindings and terrain; not stored.
  int32_t renderValue = 0;
  int32_t settingsFlags = 0;

  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 6;

 private:
  // Creates the block when missing; false (reported) when memory runs out.
  bool EnsureBlock();
  // A block that this material alone holds, created or copied as needed; false when memory runs out.
  bool EnsurePrivateBlock();
  // Builds when the block lacks a built sheet or a shader.
  void EnsureBuilt();
  // The common head of every setter: build, private block, caches cleared.
  bool PrepareToWrite();
  void InvalidateStateForProperty(int32_t name);
  void RebuildKeywordString();
  void ClearSheet();

  MaterialValueBlock* block = nullptr;
};

// Whether the sorted id set (a pass's used properties) holds id: a binary search under the set's
// read lock, safe on worker threads while the main thread merges new ids in.
bool UsedPropertySetContains(UsedPropertySet& set, int32_t id);

// The compiled data of a shader, or null.
ShaderData* GetShaderDataOf(const Shader* shader);

// Supplies the class to the object model; call before the core classes register.
bool DefineMaterialClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineMaterialClass();
