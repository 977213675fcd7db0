/*
 * Puts the impostor sample into an object file as one linked set: a shader, a material on it, an
 * asset on the material, and for each card an entity with a renderer that points back to the
 * shared material and asset. The links are plain ids worked out from the first id, so the id
 * arithmetic has to stay in step with the layout the header gives.
 */
#include "tools/content/sample_impostors.h"

#include <cmath>

#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_impostor_program.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"
#include "tools/content/vulkan_programs.h"

namespace {

using content_tools::Store;
using content_tools::StoreWithLocalReferences;

}  // namespace

bool StoreSampleImpostorAsset(ObjectFileWriter& writer, const char* name, int64_t assetId, int64_t materialId,
                               bool bigEndian) {
  ImpostorAsset asset(kMemoryTagDefault, 0);
  asset.SetName(name);
  asset.SetWidth(kSampleImpostorWidth);
  asset.SetHeight(kSampleImpostorHeight);
  asset.SetBottom(kSampleImpostorBottom);
  // Four views in a 2 x 2 atlas, the first at the lower left, row by row.
  const Float4 views[kSampleImpostorViews] = {
      {0.0f, 0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}};
  // The card's outline in card units: x across its width about the foot, y up its height.
  const Float2 corners[4] = {{-0.5f, 0.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {-0.5f, 1.0f}};
  // Two triangles sharing the diagonal from corner 0 to corner 2, both counter-clockwise with x
  // right and y up.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  // Nothing reaches the writer until all three have succeeded, so a false return here leaves it
  // unchanged.
  if (!asset.SetViewRectangles(views, kSampleImpostorViews) || !asset.SetVertices(corners, 4) ||
      !asset.SetIndices(indices, 6)) {
    return false;
  }
  // The material's local id stands in for a global one, which goes with storing the asset through
  // StoreWithLocalReferences below.
  asset.SetMaterial(static_cast<GlobalObjectId>(materialId));
  writer.AddStored(StoreWithLocalReferences(asset, "ImpostorAsset", kClassIdImpostorAsset, assetId, bigEndian));
  return true;
}

bool AddSampleImpostor(ObjectFileWriter& writer, int64_t firstId, bool bigEndian) {
  // The shader clamps its view index to the last slot, so views beyond its array would never show.
  static_assert(kSampleImpostorViews <= kSampleImpostorMaxViews);
  const int64_t shaderId = firstId, materialId = firstId + 1, assetId = firstId + 2;
  if (!StoreImpostorShader("Sample/Impostor", kSampleImpostorProgram, shaderId, writer, nullptr,
                           &MakeSampleImpostorVulkanBlob, EngineProgram::kSampleImpostor)) {
    return false;
  }
  writer.AddStored(StoreMaterial("Impostor Card", materialId, shaderId, 0));

  // The material is already in the writer, so failing here leaves a partial set.
  if (!StoreSampleImpostorAsset(writer, "Impostor Card", assetId, materialId, bigEndian)) return false;

  for (const SampleImpostorCard& card : kSampleImpostorCardList) {
    // The loop variable must stay a reference into the list, as its address gives the card's
    // index. With firstId 100 the entities are 103 and 106, the renderers 105 and 108.
    const int64_t entityId = firstId + 3 + 3 * (&card - kSampleImpostorCardList);
    const int64_t rendererId = entityId + 2;
    // Half the turn in radians, as a quaternion needs: 90 degrees gives pi / 4, so y and w are
    // both about 0.707.
    const double half = card.turnDegrees * 3.14159265358979323846 / 360.0;
    const QuaternionRecord turn{0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))};
    AddSceneEntity(writer, card.name, entityId, {card.foot[0], card.foot[1], card.foot[2]}, turn, {rendererId},
                   bigEndian);
    ImpostorRendererRecord renderer;
    renderer.renderer.owner = {0, entityId};
    renderer.renderer.materials.push_back({0, materialId});
    renderer.asset = {0, assetId};
    writer.AddStored(Store(renderer, "ImpostorRenderer", kClassIdImpostorRenderer, rendererId, bigEndian));
  }
  return true;
}
