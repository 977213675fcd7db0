// Packing textures into one atlas texture. The atlas size starts from the total texel area rounded
// to powers of two and grows until a binary-tree packing takes every texture, shrinking the
// textures as a last resort. Block-compressed inputs of one family are copied block for block into a
// compressed atlas (DXT1 blocks widened when DXT5 ones are present); anything else is blitted into
// an uncompressed atlas.
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/math/small_value_types.h"

class Texture2D;

// Leftover space up to max(kAtlasFitEpsilon, padding x kAtlasPaddingFactor) is absorbed into a
// placement instead of split off; with block alignment a leftover below kAtlasBlockLeftover in both
// directions is too.
constexpr float kAtlasFitEpsilon = 1e-3f;
constexpr float kAtlasPaddingFactor = 2.0f;
constexpr float kAtlasBlockLeftover = 4.0f;
// Shrink rounds after which packing gives up.
constexpr int32_t kAtlasMaxShrinkRounds = 100;

struct AtlasNode {
  AtlasNode* children[2] = {nullptr, nullptr};
  float x = 0, y = 0, width = 0, height = 0;
  uint8_t used = 0;
  uint32_t flags = 0;
};

// The nodes of one packing attempt; a node's address stays valid while the tree lives.
struct AtlasTree {
  std::deque<AtlasNode> nodes;
  AtlasNode* NewNode() { return &nodes.emplace_back(); }
};

// The leaf that takes a width x height rectangle (plus padding), splitting leaves as needed; null
// when none does. With alignToBlocks splits fall on multiples of 4.
AtlasNode* InsertAtlasRect(AtlasTree& tree, AtlasNode* node, float width, float height, float paddingX,
                           float paddingY, bool alignToBlocks);

// Packs textures (null entries get (0, 0, 0, 0); repeated ones share a placement) into atlas and
// writes each one's rectangle in atlas units (the atlas is 1 x 1). maxSize is also limited by the
// device. With apply the atlas is then uploaded (ApplyTextureChanges). False when the textures do
// not fit within the shrink limit (silently) or the atlas cannot be made (reported).
bool PackTextures(Texture2D& atlas, Texture2D* const* textures, int32_t count, int32_t padding, int32_t maxSize,
                  FloatRect* outRects, bool apply, bool makeNoLongerReadable);
// The same for distinct non-null textures; keepMipmaps asks for a mip chain in any case.
bool PackTexturesIntoAtlas(Texture2D& atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                           FloatRect* outRects, int32_t padding, bool keepMipmaps);
// Rebuilds the mip chain of an uncompressed texture, optionally drops its CPU readability, and uploads it.
void ApplyTextureChanges(Texture2D& texture, bool makeNoLongerReadable);
