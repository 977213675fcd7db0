// The texture distant trees are drawn from: every tree prototype rendered once, side by side in one
// render texture 256 texels high, as seen from the viewing camera's tilt and turn. It renders again
// only when the camera has turned far enough (or the texture lost its surfaces); moving does not
// count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/matrix44.h"

class Camera;
class RenderTarget;
class TreeDatabase;

constexpr int32_t kTreeAtlasHeight = 256;
constexpr int32_t kTreeAtlasMaxWidth = 2048;
// The camera turns this far (radians, about either axis) before the atlas renders again.
constexpr float kTreeAtlasRerenderAngle = 0.0175f;

// One prototype's place in the atlas, in texture coordinates.
struct TreeAtlasRect {
  float u;
  float v;
  float width;
  float height;
};

// The atlas width for prototypes of the given billboard aspects (the power of two nearest to the sum
// of the shares, a tie to the larger, at most maxWidth) and each prototype's rectangle with one texel
// of padding on either side. False (rects empty, reported) when the memory cannot be had.
bool ComputeTreeAtlasLayout(const float* aspects, size_t count, int32_t maxWidth, int32_t& width,
                            DynamicArray<TreeAtlasRect>& rects);

// A run-time render texture for the atlas; null (reported) when it cannot be had.
RenderTarget* CreateAtlasRenderTexture(int32_t width, int32_t height, int32_t depthMode);

class TreeBillboardAtlas {
 public:
  explicit TreeBillboardAtlas(TreeDatabase* trees);
  ~TreeBillboardAtlas();
  TreeBillboardAtlas(const TreeBillboardAtlas&) = delete;
  TreeBillboardAtlas& operator=(const TreeBillboardAtlas&) = delete;

  // Renders the atlas again when the camera has turned past the threshold since the last render, or
  // the texture has no surfaces; true when it rendered.
  bool Update(Camera& viewer);
  // outTilt = 1 - cos of the tilt the atlas was rendered at; outBlend how much of the billboard's
  // top view shows.
  void GetFadeFactors(float& outTilt, float& outBlend) const;

  TreeDatabase* treeDatabase;
  DynamicArray<TreeAtlasRect> rects;
  Camera* camera = nullptr;
  RenderTarget* texture = nullptr;
  float renderedAngleX;
  float renderedAngleY;
  int32_t height = kTreeAtlasHeight;
  int32_t maxWidth = kTreeAtlasMaxWidth;
  int32_t width = 0;
  Matrix44 cameraToWorld;

 private:
  void RenderPrototype(size_t index);
};
