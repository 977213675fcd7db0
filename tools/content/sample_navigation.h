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

// The agent "Walker" (radius 0.4, top speed 5, acceleration 20) at (1, 0, 1) and the plain transform
// "WalkerGoal" at (13, 0, 1), on the far side of the wall of the data folder scene's mesh; local ids
// from firstId on (five of them).
// A navigation agent of radius 0.4 on the entity ownerId under agentId, with the top speed and
// acceleration given and, above 0, the distance from its goal at which it stops.
void StoreSampleAgent(ObjectFileWriter& writer, int64_t ownerId, int64_t agentId, float topSpeed, float acceleration,
                      float arrivalDistance, bool bigEndian);

constexpr const char* kSampleWalkerName = "Walker";
constexpr const char* kSampleWalkerGoalName = "WalkerGoal";
void AddSampleWalker(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);

// The box obstacle "Crate" (extents 0.5, carving only when still) at (3.5, 0.5, 3.5), on Walker's
// straight line to the wall's corner, so that the mesh is carved around it; local ids from firstId on
// (three of them).
constexpr const char* kSampleCrateName = "Crate";
void AddSampleCrate(ObjectFileWriter& writer, int64_t firstId, bool bigEndian);
