// The transfers of ScenePreloadTable: the asset part, the preload references as one array of
// references, then the names as one list of strings.
#include "objects/scenes/scene_preload_table.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {
constexpr char kPreloadReferencesFieldName[] = "preloadObjects";
constexpr char kPreloadNamesFieldName[] = "names";
}  // namespace

template <class Archive>
void ScenePreloadTable::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  TransferReferenceArrayField(preloadReferences_, kPreloadReferencesFieldName, archive);
  TransferArrayField(names_, kPreloadNamesFieldName, archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ScenePreloadTable)
ENGINE_INSTANTIATE_TRANSFERS(ScenePreloadTable);
