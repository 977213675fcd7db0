// The records of the sample scenes that the content tool writes: an entity (name, layer, active mark,
// its transform's local id) and a transform (rotation, position, scale, its entity's and its
// parent's local ids), in the stored order of their fields.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "serialization/archives/archive_flags.h"

struct Vector3Record {
  static constexpr const char* kTransferTypeName = "Vector3f";
  float x = 0, y = 0, z = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
  }
};

struct QuaternionRecord {
  static constexpr const char* kTransferTypeName = "Quaternionf";
  float x = 0, y = 0, z = 0, w = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
    archive.Transfer(w, "w");
  }
};

struct EntityRecord {
  CoreString name;
  uint32_t layer = 0;
  uint8_t active = 1;
  int64_t transformId = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, "name");
    archive.Transfer(layer, "layer");
    archive.Transfer(active, "active", kFieldBool);
    archive.Align();
    archive.Transfer(transformId, "transform");
  }
};

struct TransformRecord {
  QuaternionRecord rotation;
  Vector3Record position;
  Vector3Record scale;
  int64_t entityId = 0;
  int64_t parentId = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(rotation, "rotation");
    archive.Transfer(position, "position");
    archive.Transfer(scale, "scale");
    archive.Transfer(entityId, "entity");
    archive.Transfer(parentId, "parent");
  }
};
