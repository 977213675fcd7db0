/*
 * Gives the splat database its owner and array memory tag, and destroys both arrays.
 */
#include "objects/core/object_table.h"
#include "terrain/data/splat_database.h"

SplatDatabase::SplatDatabase(TerrainAsset* ownerAsset) : owner(ownerAsset) { splatLayers.tag = alphaTextures.tag = 62; }

SplatDatabase::~SplatDatabase() {
  DestroyArrayElements(alphaTextures);
  DestroyArrayElements(splatLayers);
}

