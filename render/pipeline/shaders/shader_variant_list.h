// ShaderVariantList (class 200): the light modes and keyword sets a game will draw each listed shader
// with, so that their program variants can be prepared ahead of time by drawing one invisible
// triangle with each (warm-up) instead of stalling the frame that first needs them. Also the warm-up
// of every keyword variant of every loaded shader. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "objects/core/asset_object.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/transfers/record_array.h"

class Shader;
class ShaderPass;
class ShaderData;
struct ShaderRenderState;

constexpr ClassId kClassIdShaderVariantList = 200;
// Light modes 0 to 12 can be listed.
constexpr int32_t kShaderVariantLightModeCount = 13;

struct ShaderVariantEntry {
  ShaderKeywordSet keywords;
  int32_t lightMode = 0;

  // By light mode (signed), then keyword word 7 down to 0 (unsigned).
  static bool Less(const ShaderVariantEntry& a, const ShaderVariantEntry& b);
  bool operator==(const ShaderVariantEntry&) const = default;
};

// What the stored form holds per entry and per shader: the keywords as their names.
struct StoredShaderVariant {
  CoreString keywords;
  int32_t lightMode = 0;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct StoredShaderVariants {
  RecordArray<StoredShaderVariant> variants{kMemoryTagDefault};
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
struct StoredShaderVariantPair {
  GlobalObjectId first = 0;
  StoredShaderVariants second;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

class ShaderVariantList : public AssetObject {
 public:
  ShaderVariantList(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // False for a null shader or a light mode outside 0 to 12; Add: false when the entry is there.
  bool Add(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords);
  bool Remove(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords);
  bool Contains(Shader* shader, int32_t lightMode, const ShaderKeywordSet& keywords) const;
  void Clear();
  int32_t GetVariantCount() const;
  // Draws every listed variant once; nothing until the list changes again, on the null device, or
  // when the device cannot render. The number of variants drawn.
  int32_t WarmUp();
  bool IsWarmedUp() const { return warmedUp != 0; }

  // By shader id, each list sorted and free of duplicates.
  std::map<GlobalObjectId, std::vector<ShaderVariantEntry>> shaders;
  uint8_t warmedUp = 0;

  static TypeInfo typeInfo;

 private:
  std::vector<ShaderVariantEntry>& GetOrAddShader(GlobalObjectId id);
  void ToStored(RecordArray<StoredShaderVariantPair>& stored) const;
  void FromStored(const RecordArray<StoredShaderVariantPair>& stored);
};

// The keyword set of names (a script's array of names, converted by its binding): each trimmed of
// spaces and tabs, empty ones skipped.
ShaderKeywordSet ShaderKeywordSetFromNames(const char* const* names, int32_t count);
// The first pass of a light mode in the sub-shaders within the global level of detail, and its
// sub-shader's index; null and -1 when none (light modes above 12 find none).
ShaderPass* FindPassOfLightMode(const ShaderData& data, int32_t lightMode, int32_t* subShaderIndex);
// Draws every keyword variant of every loaded shader's normal passes once (a pass or program shared
// by several is drawn once); returns the number of variants drawn.
int32_t WarmupAllShaders();

// Installs WarmUp as the graphics configuration's prewarm of its listed sets.
bool DefineShaderVariantListClass();
