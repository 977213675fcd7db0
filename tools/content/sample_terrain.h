// The sample terrain: an asset "Hills" of 129 x 129 samples (asymmetric hills round a flat square
// plateau in the middle), shown by an entity with a terrain component (material kind 1) and a
// terrain collider; optionally a ball (radius 0.5) above the plateau that falls onto it.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

constexpr int32_t kSampleTerrainResolution = 129;
// The terrain component's local id past the first id AddSampleTerrain is given.
constexpr int64_t kSampleTerrainComponentOffset = 3;
// The plateau: samples 56..72 on both axes, at this fraction of the terrain's height.
constexpr int32_t kSampleTerrainPlateauFirst = 56;
constexpr int32_t kSampleTerrainPlateauSamples = 17;
constexpr float kSampleTerrainPlateauHeight = 0.5f;

struct SampleTerrainPlacement {
  float origin[3];
  float size[3];  // world size along x, height, z
  bool withBall;
  bool withCollider = true;
  float patchErrorTolerance = -1.0f;  // below 0: the component's default
  int64_t customMaterial = 0;         // the local id of a custom material (material kind 3), or 0
  // Trees planted on the terrain, alternately of the two sample prototypes (sample_trees.h), each
  // treeHeight tall and 0.4 of that wide in world units.
  int32_t treeCount = 0;
  float treeHeight = 1.0f;
  // The distance beyond which mesh trees are drawn as billboards and the width of their cross-fade;
  // below 0: the component's default.
  float treeMeshDistance = -1.0f;
  float treeFadeWidth = -1.0f;
  // A spherical wind zone of this radius over the terrain's middle ("Hills Wind"), which sways the
  // trees it reaches; 0: none.
  float windZoneRadius = 0.0f;
  // One square patch of grass cover near the middle ("Hills Grass Blade" its texture).
  bool grassPatch = false;
  // The layers' surfaces: the grass layer's normal map ("Hills Grass Relief") leans every normal
  // away from the first-frame sun (kSampleReliefNormal), and the rock layer has a broad white
  // highlight (layer colour white, w 1, its texture's alpha 0).
  bool layerSurfaces = false;
  // Every height 0: the terrain is a flat ground at the placement's origin height.
  bool flatGround = false;
  // In place of the planted forest: the pair of mesh trees kSampleTreePair (treeCount is ignored).
  bool treePair = false;
  // False: the terrain component is stored disabled (not drawn); its collider stays.
  bool drawn = true;
  // In place of the grass and rock layers: the four layers of kSampleFourLayers over the regions of
  // kSampleFourLayerRegions (flat ground and a top view make them easy to read back).
  bool fourLayers = false;
  // The distance beyond which patches are drawn with the base-map material; below 0: the
  // component's default.
  float fullMaterialDistance = -1.0f;
};

// The pair of mesh trees (the sample's box prototype, a unit cube about its foot) at normalised
// (u, v) on the terrain, each scaled by scale in all three directions; on the flat first-frame
// ground they stand in front of the cubes, the first left of them, the second right of them.
struct SampleTreeSpot {
  float u, v, scale;
};
constexpr SampleTreeSpot kSampleTreePair[2] = {{0.3417f, 0.31f, 2.0f}, {0.6833f, 0.31f, 1.0f}};

// The relief's tangent-space normal (x along the terrain's x, y along its z, z up), which on flat
// ground faces away from the first-frame scene's sun.
constexpr float kSampleReliefNormal[3] = {-0.465f, 0.807f, 0.362f};
// The first-frame scene's terrain lies low in front of the cubes, with small trees, its mesh trees
// drawn as billboards from 7 units off (with a fade of 1), which puts its far half in billboards; the
// batch scene's stands beside the falling box, with the ball and trees of a man's height.
constexpr int32_t kSampleTerrainTrees = 2000;
constexpr SampleTerrainPlacement kFirstFrameSampleTerrain{
    {-6.0f, -1.2f, -3.0f}, {12.0f, 0.9f, 8.0f}, false, true, -1.0f, 0, kSampleTerrainTrees, 0.3f, 7.0f, 1.0f, 4.0f, true};
// The first-frame terrain as a flat ground (--terrain-flat): at the same height, reaching 2 units
// nearer the camera, so that it fills the picture's lower part.
constexpr SampleTerrainPlacement kFlatFirstFrameSampleTerrain{
    {-6.0f, -1.2f, -5.0f}, {12.0f, 0.9f, 10.0f}, false, true, -1.0f, 0, kSampleTerrainTrees, 0.3f, 7.0f, 1.0f, 4.0f, true,
    false, true};
constexpr SampleTerrainPlacement kBatchSampleTerrain{
    {20.0f, 0.0f, -16.0f}, {32.0f, 6.0f, 32.0f}, true, true, -1.0f, 0, kSampleTerrainTrees, 1.5f, -1.0f, -1.0f, 12.0f, true};

// Adds the asset, the terrain's entity and components (and the ball) from firstId on; the first id
// after them, or 0 when the asset could not be made.
int64_t AddSampleTerrain(ObjectFileWriter& writer, int64_t firstId, const SampleTerrainPlacement& placement,
                         bool bigEndian);

// The top view of the picture tests: the terrain (without collider) far from the cubes at
// kTopViewSampleTerrain, drawn with a copy of the height-grey shader as its custom material (height
// range the terrain's height) at the patch error tolerance given, and an orthographic camera
// straight down on it (drawn after the main camera, clearing to kTopViewClearColor) whose picture
// the terrain fills exactly: screen right is world +x, screen up world +z.
constexpr SampleTerrainPlacement kTopViewSampleTerrain{{100.0f, 0.0f, 100.0f}, {16.0f, 4.0f, 12.0f}, false};

// The four-layer terrain: each layer a texture (kLayerTextureSize square) of two colours in a
// checker of kSampleFourLayerCell texels (its alpha the sharpness of its highlight) tiled by its
// tile size and offset (world units), an optional normal map of one tangent-space normal
// (kSampleReliefNormal), and its layer colour (rgb) and w. Only layer 0's checker has two colours;
// the others repeat once over the terrain.
struct SampleFourLayer {
  uint8_t texel[4];
  uint8_t checker[3];
  float tileSize[2];
  float tileOffset[2];
  bool relief;
  float color[4];
};
constexpr int32_t kSampleFourLayerTextureSize = 16;
constexpr int32_t kSampleFourLayerCell = 8;
constexpr SampleFourLayer kSampleFourLayers[4] = {
    {{200, 60, 50, 255}, {120, 40, 90}, {4.0f, 3.0f}, {1.0f, 0.5f}, false, {0.0f, 0.0f, 0.0f, 0.0f}},
    {{60, 180, 70, 255}, {60, 180, 70}, {16.0f, 12.0f}, {0.0f, 0.0f}, true, {0.0f, 0.0f, 0.0f, 0.0f}},
    {{40, 70, 160, 0}, {40, 70, 160}, {16.0f, 12.0f}, {0.0f, 0.0f}, false, {1.0f, 0.5f, 0.0f, 0.3f}},
    {{150, 130, 40, 0}, {150, 130, 40}, {16.0f, 12.0f}, {0.0f, 0.0f}, false, {0.0f, 0.6f, 0.6f, 0.4f}}};
// Its alpha map: 4 columns along u by 2 rows along v, each region one set of weight bytes (layers
// 0 to 3: the map's red, green, blue and alpha); the lower row gives each layer a region alone,
// the upper blends them, the fourth weight among them.
constexpr int32_t kSampleFourLayerColumns = 4;
constexpr int32_t kSampleFourLayerRows = 2;
constexpr uint8_t kSampleFourLayerRegions[kSampleFourLayerRows][kSampleFourLayerColumns][4] = {
    {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}},
    {{128, 127, 0, 0}, {0, 128, 127, 0}, {0, 0, 128, 127}, {64, 64, 64, 63}}};
// The four-layer top view: the terrain flat at kTopViewSampleTerrain under the top view's camera,
// with the built-in splat shaders (material kind 1); with baseMapOnly every patch is drawn with the
// base-map material (and its surface map).
int64_t AddSampleFourLayerTopView(ObjectFileWriter& writer, int64_t firstId, bool baseMapOnly);
constexpr float kTopViewCameraHeight = 20.0f;
constexpr float kTopViewClearColor[3] = {1.0f, 0.0f, 1.0f};
int64_t AddSampleTerrainTopView(ObjectFileWriter& writer, int64_t firstId, float patchErrorTolerance);
