// GraphicsConfig (class 30, global slot 6): the project's graphics configuration. Eight built-in
// shader slots (the shaders engine passes draw with when no user material is involved), shaders
// kept with the configuration, shader prewarm sets, the default material of reset renderers, and
// the rendering path and screen-shadow switch of each device tier. Its class callbacks start and
// stop the camera module.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/core/manager_object.h"

class Material;

constexpr ClassId kClassIdGraphicsConfig = 30;
constexpr int32_t kBuiltinShaderKindCount = 8;
constexpr int32_t kDeviceTierCount = 3;
constexpr MemoryTag kMemoryTagGraphicsConfigLists = 52;

// A shader slot: mode 0 switches it off (its users skip it); any other mode uses the shader.
struct BuiltinShaderSlot {
  GlobalObjectId shader = 0;
  int32_t mode = 1;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct DeviceTierRecord {
  int32_t renderingPath = 0;
  uint8_t screenShadows = 0;
  // Settings of the tier that the project file does not carry (not transferred): whether maps of
  // hard-shadow lights keep comparison sampling (1 high quality, 0 plain point sampling), and
  // whether directional lights may split their maps into cascades.
  uint8_t shadowQuality = 1;
  uint8_t cascadedShadows = 1;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// What a shader prewarm set does at engine start; the shader variant layer installs it. Until then
// nothing is prewarmed.
using ShaderPrewarmFunction = int32_t (*)(Object* prewarmSet);
void SetShaderPrewarmFunction(ShaderPrewarmFunction function);

class GraphicsConfig : public GlobalManager {
 public:
  GraphicsConfig(MemoryTag memoryTag, int32_t creationMode);
  ~GraphicsConfig() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 9;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Every slot back to mode 1 and every tier to {path 0, no screen shadows}; shaders, lists and the
  // default material stay.
  void ResetToDefaults() override;

  // The slot of kind 1 to 7; any other kind gives the slot of kind 0.
  BuiltinShaderSlot* GetBuiltinShaderSetting(int32_t kind);
  // Keeps an engine-owned material on the slot's shader; a shader whose active sub-shader has fewer
  // than requiredPassCount passes is reported and the material stays as it was.
  void EnsureBuiltinMaterial(BuiltinShaderSlot* slot, Material** material, int32_t requiredPassCount);
  GlobalObjectId GetDefaultMaterial(bool suppress) const { return suppress ? 0 : defaultMaterial; }
  // The material new sprite renderers start with (set by the content, not stored).
  GlobalObjectId GetDefaultSpriteMaterial() const { return defaultSpriteMaterial; }
  // The number of variants the sets drew.
  int32_t PrewarmShaderCollections();
  // Tiers outside 0..2 read tier 0's record.
  const DeviceTierRecord& GetTierRecord(int32_t tier) const;

  BuiltinShaderSlot builtinShaders[kBuiltinShaderKindCount];
  DynamicArray<GlobalObjectId> shaders;
  DynamicArray<GlobalObjectId> prewarmSets;
  GlobalObjectId defaultMaterial = 0;
  GlobalObjectId defaultSpriteMaterial = 0;
  DeviceTierRecord tiers[kDeviceTierCount];

  static TypeInfo typeInfo;
};

// The configuration of global slot 6, or null before the global managers are loaded.
GraphicsConfig* GetGraphicsConfig();
// The tier record of the device tier the capabilities report; the defaults without a configuration.
DeviceTierRecord GetCurrentTierRecord();
// The class with its callbacks (which create and destroy the camera registry); call before the core
// classes register.
bool DefineGraphicsConfigClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineGraphicsConfigClass();
