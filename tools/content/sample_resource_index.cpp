/*
 * Encodes references to other files as ordinary object ids in reserved ranges, and decodes them
 * while an object is being written. BuiltinReferenceId and SceneReferenceId make such ids; the two
 * Add functions install a registry that turns them into an external file index and a local id. The
 * resource index is filled first and stored second, and the order of the file's externals must
 * match the indices used here.
 */
#include "tools/content/sample_resource_index.h"

#include <cstring>

#include "app/modules/builtin_asset_rows.h"
#include "objects/core/load_activation_queue.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "render/textures/texture.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

namespace {

// Ids from this value up stand for the built-in resources file's object of local id (id - base);
// the index holds nothing else.
constexpr GlobalObjectId kBuiltinIdBase = 1 << 24;
// The built-in resources file is the first (and only) external of the file being written.
constexpr int32_t kBuiltinExternalIndex = 1;

// Ids from this value up stand for the first scene's object of local id (id - base); the scene is
// the second external of a file written with scene references.
constexpr GlobalObjectId kSceneIdBase = 1 << 25;
constexpr int32_t kSceneExternalIndex = 2;

class BuiltinReferenceRegistry final : public ObjectFileRegistryInterface {
 public:
  ObjectFileReference IdToFileReference(GlobalObjectId id) override {
    // An id below the base, 0 included, becomes {0, 0}; 16777216 + 5 becomes external 1, local id
    // 5.
    if (id < kBuiltinIdBase) return {0, 0};
    return {kBuiltinExternalIndex, static_cast<int64_t>(id - kBuiltinIdBase)};
  }
};

class SceneReferenceRegistry final : public ObjectFileRegistryInterface {
 public:
  ObjectFileReference IdToFileReference(GlobalObjectId id) override {
    // Tested first, because scene ids also lie above the built-in base: 33554432 + 7 must give {2,
    // 7}, while the next test would turn it into built-in local id 16777223.
    if (id >= kSceneIdBase) return {kSceneExternalIndex, static_cast<int64_t>(id - kSceneIdBase)};
    if (id >= kBuiltinIdBase) return {kBuiltinExternalIndex, static_cast<int64_t>(id - kBuiltinIdBase)};
    return {0, static_cast<int64_t>(id)};
  }
};

bool AddWithRegistry(ObjectFileRegistryInterface& registry, int64_t localId, Object& object,
                     ObjectFileWriter& writer) {
  // The registry is set for this one AddObject call and then cleared to null, not put back to an
  // earlier one, so these calls must not be nested.
  SetObjectFileRegistryInterface(&registry);
  const bool stored = writer.AddObject(localId, object);
  SetObjectFileRegistryInterface(nullptr);
  return stored;
}

GlobalObjectId BuiltinId(const char* name, ClassId classId) { return BuiltinReferenceId(name, classId); }

}  // namespace

GlobalObjectId BuiltinReferenceId(const char* name, ClassId classId) {
  const BuiltinAssetRow* rows = GetBuiltinAssetRows();
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    // Class and name must both match, as the font, its material and its atlas share one name.
    if (rows[i].classId == classId && std::strcmp(rows[i].name, name) == 0) return kBuiltinIdBase + rows[i].localId;
  }
  return 0;
}

bool AddWithBuiltinReferences(int64_t localId, Object& object, ObjectFileWriter& writer) {
  static BuiltinReferenceRegistry registry;
  return AddWithRegistry(registry, localId, object, writer);
}

GlobalObjectId SceneReferenceId(int64_t sceneLocalId) {
  return kSceneIdBase + static_cast<GlobalObjectId>(sceneLocalId);
}

bool AddWithSceneReferences(int64_t localId, Object& object, ObjectFileWriter& writer) {
  static SceneReferenceRegistry registry;
  return AddWithRegistry(registry, localId, object, writer);
}

bool FillSampleResourceIndex(ResourceIndex& index) {
  const GlobalObjectId font = BuiltinId(kBuiltinFontName, kClassIdFontAsset);
  const GlobalObjectId material = BuiltinId(kBuiltinFontName, kClassIdMaterial);
  const GlobalObjectId atlas = BuiltinId(kBuiltinFontName, kClassIdTexture2D);
  const GlobalObjectId shader = BuiltinId(kBuiltinFontShaderName, kClassIdShader);
  // Checked before the index is touched, so a missing row leaves it as it was; a failure further
  // down can leave it partly filled.
  if (font == 0 || material == 0 || atlas == 0 || shader == 0) return false;
  const int32_t fontNeeds[] = {material, atlas};
  const int32_t materialNeeds[] = {shader, atlas};
  return index.AddName("fonts/sans-regular", font) && index.AddName("fonts/sans-regular-material", material) &&
         index.AddName("fonts/sans-regular-atlas", atlas) && index.AddName("shaders/font-default", shader) &&
         index.SetDependencies(font, fontNeeds, 2) && index.SetDependencies(material, materialNeeds, 2);
}

bool StoreSampleResourceIndex(ResourceIndex& index, int64_t localId, ObjectFileWriter& writer,
                              ObjectFileWriteOptions& options) {
  const bool stored = AddWithBuiltinReferences(localId, index, writer);
  ExternalFileReference builtin;
  builtin.path = CoreString(kBuiltinResourcesName);
  // The references were written with index 1, so no other external may be listed before this one.
  // The entry is added even when storing failed.
  options.externals.push_back(builtin);
  return stored;
}
