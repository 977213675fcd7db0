#include "tools/content/sample_trees.h"

#include <string>
#include <utility>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/creation/primitive_entities.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/tree_template_render_data.h"
#include "terrain/vegetation/vegetation_response.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/vulkan_programs.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_detail_levels.h"
#include "tools/content/sample_impostor_program.h"
#include "tools/content/sample_impostors.h"
#include "tools/content/sample_lit_program.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"
#include "tools/content/tree_shader_programs.h"

namespace {

using content_tools::Store;

// A prefab entity at the origin holding the box mesh with a switched-off renderer of the leaves'
// material (the trees planted from it are drawn, never the prefab); the renderer's id.
int64_t AddBoxPrefab(ObjectFileWriter& writer, const char* name, int64_t entityId, int64_t mesh, int64_t material,
                     bool bigEndian, int64_t moreComponent = 0) {
  std::vector<int64_t> components = {entityId + 2, entityId + 3};
  if (moreComponent != 0) components.push_back(moreComponent);
  AddSceneEntity(writer, name, entityId, {}, {}, components, bigEndian);
  AddMeshDrawing(writer, entityId, mesh, material, false, bigEndian);
  return entityId + 3;
}

// The sample impostor program's vertex stage with a fragment of its own: a leaf green that darkens
// a little from view to view, so that the card reads as foliage whichever view it shows.
std::string TreeCardProgram() {
  const std::string impostor = kSampleImpostorProgram;
  return impostor.substr(0, impostor.find("#ifdef FRAGMENT")) +
         "#ifdef FRAGMENT\n"
         "flat in vec4 v_View;\n"
         "out vec4 color;\n"
         "void main() { color = vec4(0.2, 0.5 - 0.2 * v_View.x, 0.15, 1.0); }\n"
         "#endif\n";
}

// A VegetationComponent in its stored form: its owner and the response asset its wind comes from.
struct VegetationComponentRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  ObjectReferenceRecord responseSource;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(owner, "owner");
    archive.Transfer(responseSource, "responseSource");
  }
};

// The trees' boxes: the texture, shaded by a fixed light from above. The tree renderer places every
// tree with its scale in the draw matrix, so the program reads no scale of its own.
constexpr const char* kTreeBoxProgram =
    SAMPLE_TEXTURED_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  float light = 0.55 + 0.45 * max(0.0, dot(normalize(v_Normal), normalize(vec3(0.3, 1.0, 0.2))));\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";

}  // namespace

bool AddSampleTreePrototypes(ObjectFileWriter& writer, int64_t firstId, int64_t leafTexture, bool bigEndian,
                             TreeTemplate (&prototypes)[kSampleTreePrototypes]) {
  const int64_t meshId = firstId, shaderId = firstId + 1, materialId = firstId + 2;
  const int64_t meshPrefab = firstId + 3, groupPrefab = firstId + 7, levelEntity = firstId + 10;
  const int64_t cardShader = firstId + 14, cardMaterial = firstId + 15, cardAsset = firstId + 16;
  const int64_t cardEntity = firstId + 17, vegetationId = firstId + 20, responseId = firstId + 21;
  writer.AddStored(StoreSampleMesh(0, meshId, bigEndian, "Sample Tree"));
  // The leaves' and the card's shaders declare the wind switch, which their materials store switched
  // on: the group trees' drawables then take their wind records' values.
  const std::vector<std::pair<const char*, float>> windOn = {{kVegetationWindSwitchProperty, 1.0f}};
  if (!StoreDependentMeshShader("Sample/TreeLeaves", kTreeBoxProgram, shaderId, writer,
                                kTreeBillboardShaderDependencyName, kTreeBillboardPassShaderName,
                                kVegetationWindSwitchProperty, &MakeSampleTreeBoxVulkanBlob,
                                EngineProgram::kSampleTreeBox)) {
    return false;
  }
  writer.AddStored(StoreMaterial("Sample Tree Leaves", materialId, shaderId, leafTexture, nullptr, windOn));

  // Prototype 0: the box itself.
  AddBoxPrefab(writer, "Tree Prefab", meshPrefab, meshId, materialId, bigEndian);

  // Prototype 1: a group of the box and, far off, the card.
  // Its first level answers the wind through a response asset of the default settings, so that the
  // group trees carry wind records.
  const int64_t levelRenderer =
      AddBoxPrefab(writer, "Tree Group Level", levelEntity, meshId, materialId, bigEndian, vegetationId);
  VegetationResponse response(kMemoryTagDefault, 0);
  response.SetName("Sample Tree Wind");
  writer.AddStored(content_tools::StoreWithLocalReferences(response, "VegetationResponse", kClassIdVegetationResponse,
                                                           responseId, bigEndian));
  VegetationComponentRecord vegetation;
  vegetation.owner = {0, levelEntity};
  vegetation.responseSource = {0, responseId};
  writer.AddStored(Store(vegetation, "VegetationComponent", kClassIdVegetationComponent, vegetationId, bigEndian));
  if (!StoreImpostorShader("Sample/TreeCard", TreeCardProgram().c_str(), cardShader, writer,
                           kVegetationWindSwitchProperty, &MakeSampleTreeCardVulkanBlob,
                           EngineProgram::kSampleTreeCard)) {
    return false;
  }
  writer.AddStored(StoreMaterial("Sample Tree Card", cardMaterial, cardShader, 0, nullptr, windOn));
  if (!StoreSampleImpostorAsset(writer, "Sample Tree Card", cardAsset, cardMaterial, bigEndian)) return false;
  AddSceneEntity(writer, "Tree Group Card", cardEntity, {}, {}, {cardEntity + 2}, bigEndian);
  ImpostorRendererRecord card;
  card.renderer.owner = {0, cardEntity};
  card.renderer.enabled = 0;
  card.renderer.materials.push_back({0, cardMaterial});
  card.asset = {0, cardAsset};
  writer.AddStored(Store(card, "ImpostorRenderer", kClassIdImpostorRenderer, cardEntity + 2, bigEndian));

  // The group itself is switched off too: only the tree renderer's own copies of it choose levels.
  AddSceneEntity(writer, "Tree Group Prefab", groupPrefab, {}, {}, {groupPrefab + 2}, bigEndian);
  DetailLevelGroupRecord group;
  group.owner = {0, groupPrefab};
  group.enabled = 0;
  group.levels.resize(2);
  group.levels[0].screenHeight = kSampleTreeMeshLevelHeight;
  group.levels[0].renderers.push_back({0, levelRenderer});
  group.levels[1].screenHeight = 0.0f;
  group.levels[1].renderers.push_back({0, cardEntity + 2});
  writer.AddStored(Store(group, "DetailLevelGroup", kClassIdDetailLevelGroup, groupPrefab + 2, bigEndian));

  prototypes[0] = TreeTemplate{};
  prototypes[0].prefab = static_cast<GlobalObjectId>(meshPrefab);
  prototypes[1] = TreeTemplate{};
  prototypes[1].prefab = static_cast<GlobalObjectId>(groupPrefab);
  return true;
}
