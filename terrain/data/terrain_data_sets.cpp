#include "objects/core/object_table.h"
#include "terrain/data/splat_database.h"
#include "terrain/data/tree_database.h"

SplatDatabase::SplatDatabase(TerrainAsset* ownerAsset) : owner(ownerAsset) { splatLayers.tag = alphaTextures.tag = 62; }

SplatDatabase::~SplatDatabase() {
  DestroyArrayElements(alphaTextures);
  DestroyArrayElements(splatLayers);
}

TreeDatabase::TreeDatabase(TerrainAsset* ownerAsset) : owner(ownerAsset) { prototypes.tag = instances.tag = 62; }

TreeDatabase::~TreeDatabase() {
  DestroyArrayElements(instances);
  DestroyArrayElements(prototypes);
}
