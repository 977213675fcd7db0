/*
 * Builds a two-level detail group for cube A and the squashed box that stands in for it, as stored
 * records handed to an ObjectFileWriter. Records point at one another by local id, so the ids
 * counted up from firstId tie the group, the box and its parts together. AddMeshDrawing stores an
 * entity's mesh holder and renderer at fixed offsets, and the group's renderer references rely on
 * those offsets.
 */
#include "tools/content/sample_detail_levels.h"

#include <cmath>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/creation/primitive_entities.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"

namespace {

using content_tools::Store;

}  // namespace

void AddSampleDetailLevels(ObjectFileWriter& writer, int64_t firstId, int64_t cubeAEntity, int64_t cubeMesh,
                           int64_t material, bool bigEndian) {
  const int64_t groupId = firstId;
  const int64_t boxEntity = firstId + 1;
  DetailLevelGroupRecord group;
  group.owner = {0, cubeAEntity};
  group.levels.resize(2);
  group.levels[0].screenHeight = kSampleDetailNearHeight;
  group.levels[0].renderers.push_back({0, cubeAEntity + 3});
  group.levels[1].screenHeight = kSampleDetailFarHeight;
  // The +3 is the offset at which AddMeshDrawing stores the box's renderer further down; both must
  // change together.
  group.levels[1].renderers.push_back({0, boxEntity + 3});
  writer.AddStored(Store(group, "DetailLevelGroup", kClassIdDetailLevelGroup, groupId, bigEndian));

  // The flat box: cube A's pose, squashed along y.
  EntityRecord entity;
  entity.name = "Cube A Far";
  // With firstId 40 the box entity is 41 and lists 42, 43 and 44, the ids its transform, mesh
  // holder and renderer are stored under below.
  for (int64_t component = boxEntity + 1; component <= boxEntity + 3; ++component) {
    entity.components.push_back({0, component});
  }
  TransformRecord transform;
  transform.owner = {0, boxEntity};
  // A quaternion takes half the turn in radians, hence 360 and not 180: 90 degrees would give
  // 0.785, making y and w both about 0.707.
  const double half = kSampleCubeATurn * 3.14159265358979323846 / 360.0;
  transform.rotation = {0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
  transform.position = {kSampleCubeAX, 0.0f, 0.0f};
  transform.scale = {1.0f, kSampleFlatBoxHeight, 1.0f};
  writer.AddStored(Store(entity, "Entity", kClassIdEntity, boxEntity, bigEndian));
  writer.AddStored(Store(transform, "TransformComponent", kClassIdTransformComponent, boxEntity + 1, bigEndian));
  AddMeshDrawing(writer, boxEntity, cubeMesh, material, true, bigEndian);
}

void AddMeshDrawing(ObjectFileWriter& writer, int64_t entityId, int64_t mesh, int64_t material, bool enabled,
                    bool bigEndian) {
  MeshHolderRecord holder;
  holder.owner = {0, entityId};
  holder.mesh = {0, mesh};
  writer.AddStored(Store(holder, "MeshHolder", kClassIdMeshHolder, entityId + 2, bigEndian));
  MeshRendererRecord renderer;
  renderer.owner = {0, entityId};
  renderer.enabled = enabled ? 1 : 0;
  renderer.materials.push_back({0, material});
  writer.AddStored(Store(renderer, "MeshRenderComponent", kClassIdMeshRenderComponent, entityId + 3, bigEndian));
}
