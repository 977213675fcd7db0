// The first-frame scene's detail levels: cube A's detail-level group of two levels, cube A itself
// and then a flat box standing where cube A stands, with heights that make the main camera's
// distance pick the flat box.
#pragma once

#include <cstdint>

#include <vector>

#include "files/objectfiles/object_file_writer.h"
#include "serialization/archives/archive_flags.h"
#include "tools/content/scene_records.h"

// One level in the group's stored form: its screen height, its fade band and its renderers.
struct DetailLevelRecord {
  static constexpr const char* kTransferTypeName = "DetailLevel";
  float screenHeight = 0.0f;
  float fadeWidth = 0.0f;
  std::vector<ObjectReferenceRecord> renderers;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(screenHeight, "screenHeight");
    archive.Transfer(fadeWidth, "fadeWidth");
    TransferRecordList(renderers, "renderers", archive);
  }
};

// The group in its stored form (version 2): owner, reference point, size, fade mode, the timed
// switch, the levels and the enabled switch.
struct DetailLevelGroupRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  Vector3Record referencePoint;
  float size = 1.0f;
  int32_t fadeMode = 0;
  uint8_t animateFades = 0;
  std::vector<DetailLevelRecord> levels;
  uint8_t enabled = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(referencePoint, "referencePoint");
    archive.Transfer(size, "size");
    archive.Transfer(fadeMode, "fadeMode");
    archive.Transfer(animateFades, "animateFades", kFieldBool);
    archive.Align();
    TransferRecordList(levels, "levels", archive);
    archive.Transfer(enabled, "enabled", kFieldBool);
    archive.Align();
  }
};

// Screen heights of the two levels: cube A is seen at about an eighth of the screen's height, below
// the first and above the second.
constexpr float kSampleDetailNearHeight = 0.5f;
constexpr float kSampleDetailFarHeight = 0.02f;
// The flat box: the cube squashed to this height.
constexpr float kSampleFlatBoxHeight = 0.25f;
// Ids the sample takes from its first id on: the group, then the flat box's entity, transform,
// mesh holder and renderer.
constexpr int64_t kSampleDetailLevelIds = 5;

// The mesh holder (entityId + 2, holding mesh) and the mesh renderer (entityId + 3, drawing with
// material, switched on or off) of the entity.
void AddMeshDrawing(ObjectFileWriter& writer, int64_t entityId, int64_t mesh, int64_t material, bool enabled,
                    bool bigEndian);
// Stores the group under firstId, owned by cube A's entity (whose renderer is cubeAEntity + 3),
// and the flat box drawn with cubeMesh and material.
void AddSampleDetailLevels(ObjectFileWriter& writer, int64_t firstId, int64_t cubeAEntity, int64_t cubeMesh,
                           int64_t material, bool bigEndian);
