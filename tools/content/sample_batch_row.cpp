#include "tools/content/sample_batch_row.h"

#include <string>

#include "objects/core/core_classes.h"
#include "tools/content/sample_detail_levels.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"

namespace {

// The row runs across the main camera's view beyond the cubes, past the reach of the local lights:
// lit by the sun alone, a pebble is drawn in one pass, which dynamic batching takes.
constexpr float kRowFirstX = -1.225f;
constexpr float kRowSpacing = 0.05f;
constexpr float kRowY = 0.5f;
constexpr float kRowZ = 7.0f;
constexpr float kPebbleSize = 0.03f;

}  // namespace

void AddSampleBatchRow(ObjectFileWriter& writer, int64_t firstId, int64_t mesh, int64_t material, bool bigEndian) {
  for (int32_t i = 0; i < kSampleBatchRowCount; ++i) {
    const int64_t entityId = firstId + kSampleBatchRowIdsEach * i;
    EntityRecord entity;
    entity.name = ("Pebble " + std::to_string(i)).c_str();
    for (int64_t component = entityId + 1; component < entityId + kSampleBatchRowIdsEach; ++component) {
      entity.components.push_back({0, component});
    }
    TransformRecord transform;
    transform.owner = {0, entityId};
    transform.position = {kRowFirstX + kRowSpacing * static_cast<float>(i), kRowY, kRowZ};
    transform.scale = {kPebbleSize, kPebbleSize, kPebbleSize};
    writer.AddStored(content_tools::Store(entity, "Entity", kClassIdEntity, entityId, bigEndian));
    writer.AddStored(
        content_tools::Store(transform, "TransformComponent", kClassIdTransformComponent, entityId + 1, bigEndian));
    AddMeshDrawing(writer, entityId, mesh, material, true, bigEndian);
  }
}
