// The sample's navigation data: a navigation mesh asset holding one 8 x 8 tile of 2 x 2 squares
// with its tree, the build settings the tile was made with, a height mesh that lifts one square onto
// a low platform, and a two-way point link between two corners.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

// The asset as an object of the scene file under localId (its tile stored in the file's byte order).
StoredObjectData StoreSampleNavigationAsset(int64_t localId, bool bigEndian);

// The data folder scene's navigation: the asset "SampleNavMesh" under assetLocalId, two 8 x 8 tiles
// (columns 0 and 1) of 4 x 4 squares of 2 m with their trees, tile 0 without the squares at x 6..8,
// z 0..6 (a wall), and after it the scene's navigation binding naming the asset.
constexpr const char* kSampleNavMeshName = "SampleNavMesh";
void AddSampleNavMeshScene(ObjectFileWriter& writer, int64_t assetLocalId, bool bigEndian);
