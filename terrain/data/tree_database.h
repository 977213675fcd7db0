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

class TerrainAsset;

constexpr float kTreeDefaultWindBend = 1.0f;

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

  TerrainAsset* owner;
  DynamicArray<TreeTemplate> prototypes;
  DynamicArray<PlacedTree> instances;
  uint8_t useUnitPrototypeScale = 0;
};
