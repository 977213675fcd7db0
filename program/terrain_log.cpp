/*
 * Writes to the log what the terrain renderers did for each camera and how high the ball lies
 * above the ground. LogTerrains picks the frames, resolves each terrain's asset and hands it to
 * LogPatches, which goes through the terrain's camera entries and calls the patch, tree and
 * ground-cover loggers; LogBall then runs over the same list of terrains. The counts are read from
 * the renderers' state as their last pass or cull left it, so nothing is drawn or culled here.
 */
#include "program/terrain_log.h"

#include <set>
#include <string>

#include "foundation/reporting/report.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "objects/transforms/transform.h"
#include "program/detail_level_log.h"
#include "program/logged_objects.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/detail_renderer.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/trees/tree_instance_set.h"
#include "terrain/rendering/trees/tree_renderer.h"

namespace {

constexpr char kBallName[] = "Terrain Ball";

// The camera's last tree pass (batches, mesh trees, billboards) and its last cull's group drawables
// with the wind records refreshed for them.
void LogTreeLines(const Entity* eye, const TerrainAsset& asset, const TreeRenderer& trees) {
  const char* name = eye != nullptr ? eye->GetName() : "(camera)";
  LogFormatted("terrain: %s draws the trees of %s as %d batches, %d mesh trees and %d billboards\n", name,
               asset.GetName(), trees.lastPass.batches, trees.lastPass.meshTrees, trees.lastPass.billboards);
  // Without an instance set there are no cull or wind counts to read, so only the first line is
  // logged.
  if (trees.instances == nullptr) return;
  LogFormatted("terrain: %s sees %d group tree drawables of %s and refreshed %d of %zu wind records, %d of them "
               "with simulated wind\n",
               name, trees.instances->visibleGroupDrawables, asset.GetName(), trees.instances->windRefreshes,
               trees.instances->windRecords.size, trees.instances->windSimulations);
}

// The ground-cover block meshes the camera's last pass drew, with their vertices.
void LogDetailLine(const Entity* eye, const TerrainAsset& asset, const DetailRenderer& cover) {
  int32_t meshes = 0;
  uint64_t vertices = 0;
  for (const auto& cache : cover.meshCaches) {
    for (const auto& [key, entry] : cache) {
      // An entry may be in the cache without being visible or without a mesh; only those with both
      // count. Two visible meshes of 120 and 80 vertices log as 2 meshes (200 vertices).
      if (entry.visible == 0 || entry.mesh == nullptr) continue;
      ++meshes;
      vertices += entry.mesh->GetVertexCount();
    }
  }
  LogFormatted("terrain: %s draws %d ground-cover meshes of %s (%llu vertices)\n", eye != nullptr ? eye->GetName() : "(camera)",
               meshes, asset.GetName(), static_cast<unsigned long long>(vertices));
}

// The patches the camera drew and their levels.
void LogPatchLine(const PatchRenderer& patches, const Entity* eye, const TerrainAsset& asset) {
  int32_t drawn = 0;
  // The set sorts the levels and drops repeats: three drawn patches at levels 2, 0 and 2 log as 3
  // patches at levels 0, 2.
  std::set<int32_t> levels;
  for (const PatchNode& node : patches.nodes) {
    if (node.state != kPatchNodeDrawn) continue;
    ++drawn;
    levels.insert(node.patchLevel);
  }
  std::string list;
  for (int32_t level : levels) list += (list.empty() ? "" : ", ") + std::to_string(level);
  LogFormatted("terrain: %s draws %d patches of %s at levels %s\n", eye != nullptr ? eye->GetName() : "(camera)", drawn,
               asset.GetName(), list.empty() ? "none" : list.c_str());
}

// withPatches: the patch line before each camera's tree lines (a camera's group trees take part
// from its second cull on, so the tree lines come once more after it).
void LogPatches(const TerrainComponent& terrain, const TerrainAsset& asset, bool withPatches) {
  for (const TerrainCameraEntry& entry : terrain.cameraEntries) {
    if (entry.camera == nullptr || entry.patchRenderer == nullptr) continue;
    const Entity* eye = entry.camera->GetOwner();
    if (withPatches) LogPatchLine(*entry.patchRenderer, eye, asset);
    // The cast gives null for a renderer that is missing or of another type, and the camera then
    // gets no tree line. The ground cover below works the same way.
    const auto* trees = dynamic_cast<const TreeRenderer*>(entry.treeRenderer);
    if (trees != nullptr && trees->placement.database != nullptr) LogTreeLines(eye, asset, *trees);
    const auto* cover = dynamic_cast<const DetailRenderer*>(entry.detailRenderer);
    if (cover != nullptr && asset.detailDatabase.kinds.size != 0) LogDetailLine(eye, asset, *cover);
  }
}

// The ball over the first terrain whose rectangle holds it.
void LogBall(const std::vector<Object*>& terrains) {
  static LoggedObjects transforms(&TransformComponent::typeInfo);
  TerrainModuleInterface* module = GetTerrainModuleInterface();
  if (module == nullptr) return;
  for (Object* object : transforms.Get()) {
    auto* transform = static_cast<TransformComponent*>(object);
    const Entity* entity = transform->GetOwner();
    if (entity == nullptr || std::string(entity->GetName()) != kBallName) continue;
    const Float3 ball = transform->GetWorldPosition();
    for (Object* terrainObject : terrains) {
      auto* terrain = static_cast<TerrainComponent*>(terrainObject);
      TerrainAsset* asset = terrain->ResolveAsset();
      float ground = 0.0f;
      // Terrains without an asset, or that give no height under the ball, are passed over. A ball
      // at y 2.5 over ground at 2.0 logs as 0.500 above.
      if (asset == nullptr || !module->HeightAtPoint(asset, GetComponentWorldPosition(*terrain), ball, &ground)) continue;
      LogFormatted("terrain: the ball rests at y %.3f, %.3f above %s at %.3f\n", static_cast<double>(ball.y),
                   static_cast<double>(ball.y - ground), asset->GetName(), static_cast<double>(ground));
      // The first match ends the search, so overlapping terrains or a second entity of that name
      // add no further line.
      return;
    }
  }
}

}  // namespace

void LogTerrains(uint64_t frame) {
  static LoggedObjects logged(&TerrainComponent::typeInfo);
  static std::set<GlobalObjectId> named;
  const bool patches = frame == 1;
  const bool ball = frame % kDetailLevelLogInterval == 0;
  // Frames 0 to 3 go through the loop in any case, later ones only on a multiple of the interval.
  // Frame 0 counts as a multiple, so it logs the ball and the trees but not the patches.
  if (!patches && !ball && frame > 3) return;
  const std::vector<Object*>& terrains = logged.Get();
  for (Object* object : terrains) {
    auto* terrain = static_cast<TerrainComponent*>(object);
    const TerrainAsset* asset = terrain->ResolveAsset();
    if (asset == nullptr) continue;
    // The insert reports whether the id is new, so terrains that share an asset name it once.
    if (named.insert(asset->GetObjectId()).second) {
      const Heightmap& map = asset->heightmap;
      LogFormatted("terrain: asset %s with %d x %d samples and %d levels\n", asset->GetName(), map.GetResolutionX(),
                   map.GetResolutionZ(), map.GetLevels());
    }
    // The tree lines again every logging interval: the wind records' refreshes as the zones pulse.
    if (patches || frame == 2 || ball) LogPatches(*terrain, *asset, patches);
  }
  if (ball) LogBall(terrains);
}
