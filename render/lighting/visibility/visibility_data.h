// Precomputed visibility (occlusion) data as the engine holds it: the asset with the culling kit's
// data block and one record per scene (VisibilityDataAsset, class 363), the per-scene manager that
// ties a scene to that asset and lists its renderers and gates in the block's order
// (SceneVisibilitySettings, class 29, the object of global slot 24), the gate whose open state
// feeds visibility queries (VisibilityGate, class 41) and a box that only carries data
// (VisibilityVolume, class 192). The scene renderer set binds the data when it rebuilds.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/asset_object.h"
#include "objects/core/manager_object.h"
#include "objects/entities/component.h"

constexpr ClassId kClassIdVisibilityDataAsset = 363;
constexpr ClassId kClassIdSceneVisibilitySettings = 29;
constexpr ClassId kClassIdVisibilityGate = 41;
constexpr ClassId kClassIdVisibilityVolume = 192;
constexpr MemoryTag kMemoryTagVisibilityData = 68;
constexpr int32_t kVisibilityGateUnbound = -1;

// A scene's 16-byte identifier as four words; two keys match when all four are equal.
struct SceneVisibilityKey {
  uint32_t words[4];

  bool operator==(const SceneVisibilityKey& other) const {
    return words[0] == other.words[0] && words[1] == other.words[1] && words[2] == other.words[2] &&
           words[3] == other.words[3];
  }
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// One scene's place in the data block's renderer and gate tables (32 bytes stored).
struct VisibilitySceneRecord {
  int32_t rendererStart;
  int32_t rendererCount;
  int32_t gateStart;
  int32_t gateCount;
  SceneVisibilityKey key;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
static_assert(sizeof(VisibilitySceneRecord) == 32);

class VisibilityDataAsset : public AssetObject {
 public:
  VisibilityDataAsset(MemoryTag memoryTag, int32_t creationMode);
  ~VisibilityDataAsset() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void CleanupBeforeDestroy() override;

  // The first record of the key, or null.
  const VisibilitySceneRecord* FindSceneRecord(const SceneVisibilityKey& key) const;
  // The size of the renderer table the records describe.
  int32_t GetTotalRendererCount() const;
  // Gives the data block back to the culling kit; nothing without one.
  void ReleaseDataBlock();
  void* GetDataBlock() const { return dataBlock_; }
  // Hands bytes to the culling kit as this asset's block (after releasing the current one); an
  // empty range or no kit leaves the asset without a block.
  void LoadDataBlock(const uint8_t* bytes, size_t count);

  DynamicArray<VisibilitySceneRecord> records;

 private:
  void* dataBlock_ = nullptr;
};

class SceneVisibilitySettings : public PerSceneManager {
 public:
  SceneVisibilitySettings(MemoryTag memoryTag, int32_t creationMode);
  ~SceneVisibilitySettings() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 2;

  void CompleteSetup(int32_t mode) override;
  void CleanupBeforeDestroy() override;

  GlobalObjectId asset = 0;
  DynamicArray<GlobalObjectId> renderers;
  DynamicArray<GlobalObjectId> gates;
  SceneVisibilityKey key{};
};

class VisibilityGate : public Component {
 public:
  VisibilityGate(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  void ResetToDefaults() override;
  void CompleteSetup(int32_t mode) override;
  void Deactivate(int32_t mode) override;
  // The byte while the owner is active; open for a gate without an owner or with an inactive one.
  bool IsOpen() const;
  // Stores the byte; a bound gate pushes its effective state to the scene.
  void SetOpen(bool open);
  // Activation pushes the effective state, deactivation pushes open.
  void PushState(bool active);

  Float3 centre{0.0f, 0.0f, 0.0f};
  Float3 size{1.0f, 1.0f, 1.0f};
  int32_t gateHandle = kVisibilityGateUnbound;
  uint8_t open = 1;
};

class VisibilityVolume : public Component {
 public:
  VisibilityVolume(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = 2;

  void ResetToDefaults() override;

  Float3 size;
  Float3 centre;
  uint8_t flag = 1;
};

// The visibility classes: the three core ones are defined before the core classes register, the
// per-scene manager joins the further classes.
bool DefineVisibilityClasses();
// Tests replace the class table here between cases; `game` keeps the classes defined for the run.
void UndefineVisibilityClasses();
void RegisterSceneVisibilitySettingsClass();
// Copies one scene's renderer ids into a table of the asset's total renderer count at its record's
// place: at most the record's count and the list's size, and only a range inside the table (else
// reported, nothing copied).
void CopySceneVisibilityRenderers(const SceneVisibilitySettings& scene, const VisibilityDataAsset& asset,
                                  DynamicArray<GlobalObjectId>& ids);
// The scene's key from its 16-byte id.
SceneVisibilityKey MakeSceneVisibilityKey(const uint8_t (&sceneId)[16]);
