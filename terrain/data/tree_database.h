// The trees of a terrain asset as far as they are stored: the prototypes (a model entity and how
// the wind bends it) and the placed instances (36 bytes each in the binary forms). The stored form
// sits inside the detail store's node, which reaches it through its tree-data pointer.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object_ids.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"
#include "terrain/rendering/tree_template_render_data.h"

class TerrainAsset;

constexpr float kTreeDefaultWindBend = 1.0f;
// Normalised coordinates are clamped to [0, kTreeNormalisedMax].
constexpr float kTreeNormalisedMax = 1.0f;
// A prefab scale within this distance of the unit scale counts as unscaled.
constexpr float kTreeScaleTolerance = 0.0001f;
// Fixed source lines of the database's reports.
constexpr int32_t kTreeReportLineInvalidPrototype = 333;
constexpr int32_t kTreeReportLineRefusedInstance = 355;
constexpr int32_t kTreeReportLineUnsupported = 457;

struct PlacedTree {
  static constexpr const char* kTransferTypeName = "PlacedTree";

  Float3 position{0.0f, 0.0f, 0.0f};
  float horizontalScale = 0.0f;
  float verticalScale = 0.0f;
  float rotation = 0.0f;
  Rgba8Color color{0, 0, 0, 0};
  Rgba8Color shadeColor{0, 0, 0, 0};
  int32_t prototype = 0;
  float cameraDistanceSq = 0.0f;  // run-time only

  template <class Archive>
  void Transfer(Archive& archive) {
    TransferFloatWords(&position.x, 3, "position", kTypeNameFloat3, archive, kFieldCompactValue);
    archive.Transfer(horizontalScale, "horizontalScale");
    archive.Transfer(verticalScale, "verticalScale");
    archive.Transfer(rotation, "rotation");
    TransferValueField(color, "color", archive);
    TransferValueField(shadeColor, "shadeColor", archive);
    archive.Transfer(prototype, "prototype");
  }
};

struct TreeTemplate {
  static constexpr const char* kTransferTypeName = "TreeTemplate";

  GlobalObjectId prefab = 0;
  float windBend = kTreeDefaultWindBend;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(prefab, "prefab", 0, "Ref<Entity>");
    archive.Transfer(windBend, "windBend");
  }
};

class TreeDatabase {
 public:
  explicit TreeDatabase(TerrainAsset* owner);
  ~TreeDatabase();
  TreeDatabase(const TreeDatabase&) = delete;
  TreeDatabase& operator=(const TreeDatabase&) = delete;

  // The stored fields, written into the node of whoever holds them (the detail store).
  template <class Archive>
  void TransferFields(Archive& archive) {
    TransferArrayField(instances, "treeInstances", archive);
    TransferArrayField(prototypes, "treePrototypes", archive);
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) {
      // Trees stored before prefab scales counted keep their unit scale.
      useUnitPrototypeScale = archive.IsStoredVersionAtMost(1) ? 1 : 0;
    }
  }

  // Clamps positions and removes instances of prototypes that do not exist, reporting each such
  // index once, ascending.
  void Validate();
  void ValidateAndNotify();
  // Every instance stands on the ground again.
  void SnapInstancesToGround();
  // False (reported) for a prototype that does not exist; else appended on the ground.
  bool AddInstance(const PlacedTree& instance);
  // Removes the instances within radius of (x, z) (normalised; on the circle counts as within) of
  // one prototype, or of every one for -1; the number removed. Nothing removed: nothing told.
  int32_t RemoveInstancesInCircle(float x, float z, float radius, int32_t prototype);
  // The index must be valid (callers from scripts check it first).
  void SetInstance(int32_t index, const PlacedTree& instance);
  bool IsInstanceIndexValid(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < instances.size; }
  // Every instance replaced by the list, then checked against the prototypes and the users told.
  // False (reported, nothing changed) when the memory cannot be had.
  bool SetInstances(const PlacedTree* list, size_t count);
  // False (reported, nothing changed) when the memory cannot be had.
  bool SetPrototypes(const TreeTemplate* list, size_t count);
  bool HasScaledPrefabWhileScaleIgnored() const;
  void ReportUnsupportedOperation(int32_t value) const;
  // One render record per prototype, prepared from its prefab; the previous records' material
  // copies are destroyed first.
  void RefreshPrototypeRenderData();
  // The same without telling the users (the owner's load tells them itself).
  void RebuildPrototypeRenderData();
  void DestroyPrototypeMaterials();

  TerrainAsset* owner;
  DynamicArray<TreeTemplate> prototypes;
  DynamicArray<PlacedTree> instances;
  DynamicArray<TreeTemplateRenderData> prototypeRenderData;
  uint8_t useUnitPrototypeScale = 0;
};
