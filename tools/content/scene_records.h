// The records of the sample scenes that the content tool writes: an entity (name, layer, active mark,
// its transform's local id) and a transform (rotation, position, scale, its entity's and its
// parent's local ids), in the stored order of their fields.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "serialization/archives/archive_flags.h"

struct Vector3Record {
  static constexpr const char* kTransferTypeName = "float3";
  float x = 0, y = 0, z = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(z, "z");
  }
};

struct QuaternionRecord {
  static constexpr const char* kTransferTypeName = "quat";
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
    archive.Align();  // the writer does not pad after a string; the engine's Entity aligns here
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
    // The pose under the names and types the engine's transform reads.
    archive.Transfer(rotation, "localRotation");
    archive.Transfer(position, "localPosition");
    archive.Transfer(scale, "localScale");
    archive.Transfer(entityId, "entity");
    archive.Transfer(parentId, "parent");
  }
};
