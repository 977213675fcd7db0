/*
 * Turns a list of textures into one atlas plus a normalized rectangle for each input. PackTextures
 * drops nulls and duplicates and hands the rest to PackTexturesIntoAtlas, which measures them,
 * places them largest first through InsertAtlasRect, and only then creates the atlas and copies
 * pixels. Layout and copying share PackedTexture, whose node points into the AtlasTree of the last
 * attempt, so that tree must outlive the copies. The compression mode settled while measuring
 * decides split alignment, atlas format and copy routine; a shrink round resets it.
 */
#include "render/textures/atlas/texture_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/textures/texture2d.h"

namespace {

int32_t NextPowerOfTwo(int64_t value) {
  int64_t p = 1;
  while (p < value && p < (int64_t{1} << 30)) p <<= 1;
  return static_cast<int32_t>(p);
}

// Drops the fraction, then rounds up to a multiple of 4 so that the second child starts on a block
// edge: 66 becomes 68, 64 stays 64.
float AlignedSplit(float size, bool align) {
  if (!align) return size;
  const int32_t whole = static_cast<int32_t>(size);
  return static_cast<float>((whole + 3) & ~3);
}

struct PackedTexture {
  Texture2D* texture;
  int32_t width, height;  // after the halving to the size limit
  TextureFormat format;
  bool hasMips;
  AtlasNode* node = nullptr;
};

// Bytes of levels 0 .. level - 1 of a width x height image.
size_t LevelOffset(int32_t width, int32_t height, TextureFormat format, int32_t level) {
  size_t offset = 0;
  for (int32_t l = 0; l < level; ++l) offset += CalculateMipLevelSize(width, height, format, l);
  return offset;
}

// Copies whole 4 x 4 blocks level by level without decoding them. It relies on packed.width and
// packed.height still being the measured size, which holds because any halving or shrinking
// switches the packer to BlitTexture.
void CopyCompressedTexture(Texture2D& atlas, const PackedTexture& packed, int32_t atlasWidth, int32_t atlasHeight) {
  Texture2D& texture = *packed.texture;
  const TextureFormat atlasFormat = atlas.GetFormat();
  const int32_t blockBytes = atlasFormat == kPixelFormatDXT1 ? 8 : 16;
  if (texture.imageData == nullptr || !texture.imageData->HasPixels()) {
    ENGINE_TEXTURE_ERROR(&texture, "The texture '%s' has no pixel data to copy into the atlas", texture.GetName());
    return;
  }
  const TextureImageData& source = *texture.imageData;
  TextureImageData& destination = *atlas.imageData;
  const int32_t levels = std::min(atlas.GetMipCount(), texture.GetMipCount());
  int32_t x = static_cast<int32_t>(packed.node->x), y = static_cast<int32_t>(packed.node->y);
  int32_t nodeWidth = static_cast<int32_t>(packed.node->width), nodeHeight = static_cast<int32_t>(packed.node->height);
  int32_t w = packed.width, h = packed.height, levelWidth = atlasWidth, levelHeight = atlasHeight;
  // A placement at x = 8 is copied at 8 and 4 at most and stops at 2, which lies inside a block;
  // the atlas levels after that keep their zero bytes here.
  for (int32_t level = 0; level < levels; ++level) {
    // Blocks stay whole only while the placement is block-aligned and at least a block large.
    if (x % 4 != 0 || y % 4 != 0 || nodeWidth < 4 || nodeHeight < 4) break;
    const size_t sourceOffset = LevelOffset(source.width, source.height, source.format, level);
    const size_t sourceBytes = CalculateMipLevelSize(source.width, source.height, source.format, level);
    const size_t levelOffset = LevelOffset(destination.width, destination.height, atlasFormat, level);
    const size_t levelBytes = CalculateMipLevelSize(destination.width, destination.height, atlasFormat, level);
    // Pitch and start count blocks, not texels: in a 256 wide DXT1 level a row of blocks takes 64
    // x 8 = 512 bytes, so a placement at (8, 4) begins at 1 x 512 + 2 x 8 = 528.
    const size_t rowPitch = static_cast<size_t>((levelWidth + 3) / 4) * blockBytes;
    const size_t blockRows = static_cast<size_t>((h + 3) / 4), blockColumns = static_cast<size_t>((w + 3) / 4);
    const size_t start = static_cast<size_t>(y / 4) * rowPitch + static_cast<size_t>(x / 4) * blockBytes;
    const bool inside = sourceOffset + sourceBytes <= source.GetPixelByteCount() &&
                        static_cast<size_t>(x / 4) + blockColumns <= static_cast<size_t>((levelWidth + 3) / 4) &&
                        static_cast<size_t>(y / 4) + blockRows <= static_cast<size_t>((levelHeight + 3) / 4) &&
                        levelOffset + levelBytes <= destination.GetPixelByteCount();
    if (!inside) break;
    const uint8_t* from = source.pixels.data + sourceOffset;
    uint8_t* to = destination.pixels.data + levelOffset + start;
    // DXT1 blocks take 8 bytes and DXT5 blocks 16, so a DXT1 source must be widened to land on a
    // DXT5 atlas's block grid. The reverse does not arise, as one DXT5 input makes the atlas DXT5.
    if (source.format == atlasFormat) {
      CopyCompressedRows(atlasFormat, from, w, h, to, levelWidth, levelHeight, false);
    } else if (source.format == kPixelFormatDXT1 && atlasFormat == kPixelFormatDXT5) {
      ExpandDXT1ToDXT5Blocks(from, w, h, to, levelWidth);
    }
    x /= 2;
    y /= 2;
    nodeWidth /= 2;
    nodeHeight /= 2;
    levelWidth = std::max(levelWidth / 2, 4);
    levelHeight = std::max(levelHeight / 2, 4);
    w = std::max(w / 2, 4);
    h = std::max(h / 2, 4);
  }
}

void BlitTexture(Texture2D& atlas, const PackedTexture& packed, int32_t padding, ImageView& scratch) {
  Texture2D& texture = *packed.texture;
  int32_t copyWidth = static_cast<int32_t>(packed.node->width) - padding;
  int32_t copyHeight = static_cast<int32_t>(packed.node->height) - padding;
  if (copyWidth < 2) copyWidth = 1;
  if (copyHeight < 2) copyHeight = 1;
  int32_t w = packed.width, h = packed.height;
  // A node may be larger than needed because leftover space is absorbed into it; this limit keeps
  // the image at its packed size, matching the rectangle reported to the caller.
  copyWidth = std::min(copyWidth, w);
  copyHeight = std::min(copyHeight, h);
  int32_t x = static_cast<int32_t>(packed.node->x), y = static_cast<int32_t>(packed.node->y);
  const int32_t levels = std::min(atlas.GetMipCount(), texture.GetMipCount());
  for (int32_t level = 0; level < levels; ++level) {
    ImageView atlasLevel;
    if (!atlas.GetWritableImage(atlasLevel, 0, level)) break;
    ImageView target = atlasLevel.GetSubRect(x, y, copyWidth, copyHeight);
    ImageView source;
    const bool own = texture.imageData != nullptr && texture.imageData->GetImage(source, 0, level);
    if (!own) {
      // Block data and textures without CPU pixels are read as 32-bit pixels at the wanted size.
      if (!scratch.Reallocate(w, h, kPixelFormatRGBA32, false) || !texture.ExtractImage(scratch, 2, true, 0)) break;
      source = scratch;
    }
    // Mode 0 is used only when the sizes already agree. They differ, for instance, when the packer
    // reduced a texture but its own full-size level is the source.
    if (target.HasPixels()) target.BlitFrom(source, source.width == copyWidth && source.height == copyHeight ? 0 : 2);
    const auto half = [](int32_t v) { return std::max(v / 2, 1); };
    x = half(x);
    y = half(y);
    copyWidth = half(copyWidth);
    copyHeight = half(copyHeight);
    w = half(w);
    h = half(h);
  }
}

}  // namespace

AtlasNode* InsertAtlasRect(AtlasTree& tree, AtlasNode* node, float w, float h, float padX, float padY, bool align) {
  // Iterative descent: inner nodes try their first child, then the second.
  std::vector<AtlasNode*> pending = {node};
  while (!pending.empty()) {
    AtlasNode* n = pending.back();
    pending.pop_back();
    if (n->children[0] != nullptr) {
      pending.push_back(n->children[1]);
      pending.push_back(n->children[0]);
      continue;
    }
    if (n->used) continue;
    if (w > n->width - padX + 0.5f || h > n->height - padY + 0.5f) continue;
    for (;;) {
      const float leftW = n->width - w, leftH = n->height - h;
      const bool fits = leftW <= std::max(kAtlasFitEpsilon, padX * kAtlasPaddingFactor) &&
                        leftH <= std::max(kAtlasFitEpsilon, padY * kAtlasPaddingFactor);
      if (fits || (align && leftW < kAtlasBlockLeftover && leftH < kAtlasBlockLeftover)) {
        n->used = 1;
        return n;
      }
      AtlasNode* first = tree.NewNode();
      AtlasNode* second = tree.NewNode();
      // The direction with more leftover is cut first, which keeps the larger remainder in one
      // piece. Placing 100 x 60 in 256 x 128 without padding cuts the width at 100 (156 left
      // against 68), then cuts the 100 x 128 child at height 60, and the third pass finds an exact
      // fit.
      if (leftW > leftH) {
        const float d = AlignedSplit(w + padX, align);
        *first = {{nullptr, nullptr}, n->x, n->y, d, n->height, 0, n->flags};
        *second = {{nullptr, nullptr}, n->x + d, n->y, n->width - d, n->height, 0, n->flags};
      } else {
        const float e = AlignedSplit(h + padY, align);
        *first = {{nullptr, nullptr}, n->x, n->y, n->width, e, 0, n->flags};
        *second = {{nullptr, nullptr}, n->x, n->y + e, n->width, n->height - e, 0, n->flags};
      }
      n->children[0] = first;
      n->children[1] = second;
      // Insertion continues in the first child, as a fresh leaf.
      n = first;
      if (w > n->width - padX + 0.5f || h > n->height - padY + 0.5f) break;
    }
    // A first child that cannot take it fails this leaf; the search goes on with the remaining nodes.
  }
  return nullptr;
}

bool PackTexturesIntoAtlas(Texture2D& atlas, int32_t maxSize, int32_t count, Texture2D* const* textures,
                           FloatRect* outRects, int32_t padding, bool keepMipmaps) {
  maxSize = std::max(maxSize, 8);
  std::vector<PackedTexture> packed;
  packed.reserve(static_cast<size_t>(std::max(count, 0)));
  bool allKeepable = true, anyMips = false, anyWithoutMips = false;
  // 1 while every texture so far is DXT1, 2 once DXT5 has joined, 0 when blocks cannot be copied
  // as they are. Zero is final: the later tests only raise 1 to 2.
  int32_t compressedMode = 1;
  for (int32_t i = 0; i < count; ++i) {
    Texture2D* texture = textures[i];
    int32_t w = texture->GetDataWidth(), h = texture->GetDataHeight();
    bool halved = false;
    // Each side is halved on its own, so 4096 x 1024 under a limit of 2048 becomes 2048 x 1024 and
    // loses its proportions.
    while (w > maxSize && w >= 5) {
      w /= 2;
      halved = true;
    }
    while (h > maxSize && h >= 5) {
      h /= 2;
      halved = true;
    }
    if (halved) compressedMode = 0;
    const TextureFormat f = texture->GetFormat();
    if (f != kPixelFormatARGB4444 && f != kPixelFormatRGBA4444) allKeepable = false;
    if (f != kPixelFormatDXT1 && f != kPixelFormatDXT5) compressedMode = 0;
    if (f == kPixelFormatDXT5 && compressedMode == 1) compressedMode = 2;
    const bool mips = texture->HasMipMap();
    (mips ? anyMips : anyWithoutMips) = true;
    packed.push_back({texture, w, h, f, mips});
  }
  // A compressed atlas gets no mip rebuild in ApplyTextureChanges, so levels missing from some
  // inputs would stay zero; mixed inputs therefore use an uncompressed atlas.
  if (anyMips && anyWithoutMips) compressedMode = 0;

  // Indices are sorted instead of packed itself, which keeps packed[i] in step with outRects[i].
  // Large textures go first, while big free areas remain; equal areas keep their input order, and
  // the 64-bit product avoids overflow.
  std::vector<size_t> order(packed.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return int64_t{packed[a].width} * packed[a].height > int64_t{packed[b].width} * packed[b].height;
  });

  int64_t total = 0;
  for (const PackedTexture& p : packed) total += int64_t{p.width} * p.height;
  // Three 256 x 256 textures total 196608 texels: the root is 443, giving width 512, and 196608 /
  // 512 = 384 gives height 512.
  int32_t atlasWidth = std::min(maxSize, NextPowerOfTwo(static_cast<int64_t>(std::sqrt(static_cast<double>(total)))));
  int32_t atlasHeight = std::min(maxSize, NextPowerOfTwo(total / atlasWidth));

  AtlasTree tree;
  int32_t shrinks = 0;
  for (;;) {
    // Destroys the nodes of the previous attempt. The old p.node values dangle until reassigned
    // below, and only a fully successful round leaves the loop to use them.
    tree.nodes.clear();
    AtlasNode* root = tree.NewNode();
    root->width = static_cast<float>(atlasWidth);
    root->height = static_cast<float>(atlasHeight);
    bool all = true;
    for (size_t index : order) {
      PackedTexture& p = packed[index];
      p.node = InsertAtlasRect(tree, root, static_cast<float>(p.width), static_cast<float>(p.height),
                               static_cast<float>(padding), static_cast<float>(padding), compressedMode != 0);
      if (p.node == nullptr) {
        all = false;
        break;
      }
    }
    if (all) break;
    if (atlasWidth < maxSize) {
      // Growth alternates: 512 x 512 goes to 512 x 1024, then 1024 x 1024. Once one side reaches
      // the limit only the other grows.
      if (atlasHeight == maxSize || atlasWidth < atlasHeight) {
        atlasWidth = std::min(atlasWidth * 2, maxSize);
      } else {
        atlasHeight = std::min(atlasHeight * 2, maxSize);
      }
    } else if (atlasHeight < maxSize) {
      atlasHeight = std::min(atlasHeight * 2, maxSize);
    } else {
      // Both sides are already at the limit, so the textures give way: 100 becomes 75, then 56.
      // Those with a side under 5 keep their size.
      for (PackedTexture& p : packed) {
        if (p.width >= 5 && p.height >= 5) {
          p.width = p.width * 3 / 4;
          p.height = p.height * 3 / 4;
        }
      }
      // Resized images no longer match their stored blocks, so from here on alignment is off and
      // the result is blitted.
      compressedMode = 0;
      if (++shrinks == kAtlasMaxShrinkRounds) return false;
    }
  }

  const float fw = static_cast<float>(atlasWidth), fh = static_cast<float>(atlasHeight);
  for (size_t i = 0; i < packed.size(); ++i) {
    const PackedTexture& p = packed[i];
    const float x = p.node->x, y = p.node->y;
    // Padding is left out of the rectangle. A 128 x 64 texture at (256, 128) in a 512 x 256 atlas
    // gets (0.5, 0.5, 0.25, 0.25).
    outRects[i] = {x / fw, y / fh, (x + p.width) / fw - x / fw, (y + p.height) / fh - y / fh};
  }

  TextureFormat atlasFormat = kPixelFormatARGB32;
  if (compressedMode == 1) {
    atlasFormat = kPixelFormatDXT1;
  } else if (compressedMode == 2) {
    atlasFormat = kPixelFormatDXT5;
  } else if (allKeepable) {
    const GraphicsCapabilities& caps = *GetGraphicsCapabilities();
    if (caps.textureFormatSupported[kPixelFormatARGB4444]) {
      atlasFormat = kPixelFormatARGB4444;
    } else if (caps.textureFormatSupported[kPixelFormatRGBA4444]) {
      atlasFormat = kPixelFormatRGBA4444;
    }
  }
  const bool mips = anyMips || keepMipmaps;
  if (!atlas.InitTexture(atlasWidth, atlasHeight, atlasFormat, mips ? kTextureCreateMipChain : 0, 1, -1, nullptr)) {
    ENGINE_TEXTURE_ERROR(&atlas, "The texture atlas '%s' (%dx%d, format %d) could not be created", atlas.GetName(),
                         atlasWidth, atlasHeight, atlasFormat);
    return false;
  }
  if (!atlas.UnshareImageData() || atlas.imageData == nullptr) {
    ENGINE_TEXTURE_ERROR(&atlas, "The texture atlas '%s' has no pixels to pack into", atlas.GetName());
    return false;
  }
  // Padding, unused leaves and skipped mip levels are not written by the copies, so they must
  // start as zero.
  std::memset(atlas.imageData->pixels.data, 0, atlas.imageData->GetPixelByteCount());

  if (compressedMode != 0) {
    for (size_t index : order) CopyCompressedTexture(atlas, packed[index], atlasWidth, atlasHeight);
  } else {
    ImageView scratch;
    for (size_t index : order) BlitTexture(atlas, packed[index], padding, scratch);
    scratch.Free();
  }
  return true;
}

bool PackTextures(Texture2D& atlas, Texture2D* const* textures, int32_t count, int32_t padding, int32_t maxSize,
                  FloatRect* outRects, bool apply, bool makeNoLongerReadable) {
  maxSize = std::min(maxSize, GetGraphicsCapabilities()->maxTextureSize);
  std::vector<Texture2D*> distinct;
  std::vector<int32_t> map(static_cast<size_t>(std::max(count, 0)), -1);
  for (int32_t i = 0; i < count; ++i) {
    outRects[i] = {0, 0, 0, 0};
    if (textures[i] == nullptr) continue;
    auto found = std::find(distinct.begin(), distinct.end(), textures[i]);
    if (found == distinct.end()) found = distinct.insert(distinct.end(), textures[i]);
    map[static_cast<size_t>(i)] = static_cast<int32_t>(found - distinct.begin());
  }
  if (!distinct.empty()) {
    std::vector<FloatRect> rects(distinct.size());
    if (!PackTexturesIntoAtlas(atlas, maxSize, static_cast<int32_t>(distinct.size()), distinct.data(), rects.data(),
                               padding, false)) {
      // outRects is still all zeros here, since results went to the local rects first.
      return false;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (map[static_cast<size_t>(i)] >= 0) outRects[i] = rects[static_cast<size_t>(map[static_cast<size_t>(i)])];
    }
  }
  if (apply) ApplyTextureChanges(atlas, makeNoLongerReadable);
  return true;
}

void ApplyTextureChanges(Texture2D& texture, bool makeNoLongerReadable) {
  // Compressed levels are left as the block copy wrote them; other formats get their lower levels
  // rebuilt, replacing what BlitTexture put there.
  if (!IsCompressedTextureFormat(texture.GetFormat())) texture.RebuildMipMap();
  if (makeNoLongerReadable) {
    texture.readable = false;
    texture.noLongerReadable = true;
  }
  texture.UploadToDevice();
}
