// SplatDatabase: the base map (every layer texture sampled nearest-texel at its world tiling and
// blended by the alpha maps) and the surface map (the layers' surface colours blended the same way),
// both built on the CPU in 16.16 fixed point with power-of-two wrap masks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/math/gradient.h"
#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "terrain/data/splat_database.h"
#include "terrain/data/splat_database_internal.h"
#include "terrain/data/terrain_asset.h"

namespace {

constexpr int32_t kBaseMapFormat = 4;        // red, green, blue, alpha in memory
// Despite its name this is a format number, not a size: it is passed to GetTextureSizeGranularity
// in place of a texture format that is 0 or negative.
constexpr int32_t kUnsetFormatGranularity = 5;
constexpr MemoryTag kMemoryTagTerrainTextures = 50;
// Each level down holds a quarter of the texels: the level whose texel count matches the pixels a
// tile covers in the base map is log4 of their ratio.
const double kBaseMapMipLogDivisor = std::log(4.0);
// Selects two channels with eight spare bits above each, so that one multiplication weights both:
// 255 times 255 is 65025 and stays within a 16-bit lane.
constexpr uint32_t kLaneMask = 0x00ff00ffu;
// Weighted lanes of at most 255 per layer stay inside their 16 bits for this many layers.
constexpr int32_t kLayersPerSaturation = 256;

// A float to int32 by truncation; NaN gives 0 and values beyond the range take its ends (the
// plain conversion of either is undefined).
int32_t TruncToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The result is used as a divisor. Zero, negative, infinite and NaN sizes all take the default;
// NaN fails the first comparison.
float UsableTileSize(float size) { return size > 0.0f && std::isfinite(size) ? size : kSplatLayerDefaultTileSize; }

// How one layer is walked while the base map is written. Positions and steps are 16.16 fixed
// point: the upper 16 bits pick the texel, the lower 16 hold the fraction. The z position is
// carried from row to row, while x starts afresh from startX on each row. The defaults describe a
// single texel that is hit at every pixel.
struct BaseMapLayerSampler {
  uint32_t wrapMaskX = 0;
  uint32_t wrapMaskZ = 0;
  int32_t stepX = 0;
  int32_t stepZ = 0;
  uint32_t positionX = 0;
  uint32_t positionZ = 0;
  uint32_t startX = 0;
  int32_t rowStart = 0;
  int32_t rowLength = 1;
  DynamicArray<uint32_t> texels;
  // Filled only for the linear blend, as floats from 0 to 1 made from texels.
  DynamicArray<ColorRGBAf> texelsLinear;
};

// Clamps each 16-bit lane to a byte by itself: lanes of 300 and 100 become 255 and 100.
uint32_t SaturateLanes(uint32_t lanes) {
  return std::min<uint32_t>(lanes & 0xffffu, 255u) | std::min<uint32_t>(lanes >> 16, 255u) << 16;
}

// Row accumulators of the byte blend: red and blue lanes, green and alpha lanes.
void AddWeightedTexel(uint32_t texel, uint32_t weight, uint32_t& rb, uint32_t& ga) {
  // The shift divides by 256, not 255: a byte of 200 at weight 128 adds 100, while 255 at full
  // weight adds 254. The second mask removes the fraction bits that the upper lane shifts down
  // into the lower one.
  rb += (((texel & kLaneMask) * weight) >> 8) & kLaneMask;
  ga += ((((texel >> 8) & kLaneMask) * weight) >> 8) & kLaneMask;
}

// Puts green and alpha back between red and blue, which leaves red in the lowest byte.
uint32_t PackBlend(uint32_t rb, uint32_t ga) { return SaturateLanes(rb) | SaturateLanes(ga) << 8; }

// The map texture of id, reused when it already has the size, format 4 and mipmaps; else resized
// or created. Null (reported) when it cannot be had.
Texture2D* EnsureMapTexture(GlobalObjectId& id, int32_t size, bool lockedLookup, int32_t ownerId) {
  // An id that no longer resolves is treated like 0: a new texture is made and its id replaces the
  // old one.
  Texture2D* texture = id != 0 ? ResolveSplatTexture(id, lockedLookup) : nullptr;
  if (texture != nullptr) {
    if (texture->GetDataWidth() == size && texture->GetDataHeight() == size && texture->GetFormat() == kBaseMapFormat &&
        texture->HasMipMap()) {
      return texture;
    }
    if (!texture->Resize(size, size, kBaseMapFormat, true)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "The terrain's base map cannot be resized to %d", size);
      return nullptr;
    }
    return texture;
  }
  texture = AsSplatTexture(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagTerrainTextures, kCreateRegisterLocked));
  if (texture != nullptr) {
    texture->ResetToDefaults();
    texture->CompleteSetup(kSetupCreatedAtRunTime);
    if (!texture->InitTexture(size, size, kBaseMapFormat, kTextureCreateMipChain, 1, -1, nullptr)) {
      // A texture whose storage cannot be made is destroyed here, because its id has not been
      // handed out yet and no one else could free it.
      DestroyObjectNow(texture);
      texture = nullptr;
    }
  }
  if (texture == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "The terrain's base map (%d square) cannot be made", size);
    return nullptr;
  }
  texture->SetWrapMode(1);
  // Stored only once the texture is complete, so a failure leaves the caller's id as it was.
  id = texture->GetObjectId();
  return texture;
}

bool WritableLevel0(Texture2D& texture, ImageView& view) {
  return texture.GetWritableImage(view, 0, 0) && view.HasPixels();
}

void StoreRow(const ImageView& view, int32_t y, const uint32_t* words, int32_t count) {
  std::memcpy(view.Row(y), words, static_cast<size_t>(count) * 4);
}

// Prepares the sampler of one layer; false only when memory runs out.
bool PrepareSampler(SplatDatabase& database, const SplatLayer& layer, int32_t index, bool lockedLookup, Float3 terrainSize,
                    int32_t baseSize, BaseMapLayerSampler& sampler, bool& anySrgb) {
  sampler.texels.tag = sampler.texelsLinear.tag = kMemoryTagThreadTemp;
  Texture2D* texture = ResolveSplatTexture(layer.texture, lockedLookup);
  if (texture == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(database),
                    "The terrain's layer %d has no texture; it shows white in the base map", index);
    const uint32_t white = 0xffffffffu;
    // One texel is enough: with masks and steps left at 0, every position stays on texel 0 and the
    // layer blends as plain white.
    return ResizeArrayElements(sampler.texels, 1, kMemoryTagThreadTemp, &white);
  }
  // One layer with a nonzero colour space is enough to mark the whole base map.
  anySrgb |= texture->colorSpace != 0;
  const int32_t w = texture->GetDataWidth();
  const int32_t h = texture->GetDataHeight();
  const double tilesX = static_cast<double>(terrainSize.x) / UsableTileSize(layer.tileSize.x);
  const double tilesZ = static_cast<double>(terrainSize.z) / UsableTileSize(layer.tileSize.y);
  // Base-map pixels covered by one tile. A terrain 1000 wide with tiles of 10 has 100 tiles; at a
  // base size of 1024 each covers 10 pixels. The minimum of 1 keeps the division below from
  // dividing by zero.
  const int64_t perTileX = std::max(1, tilesX > 0.0 ? TruncToInt32(baseSize / tilesX) : baseSize);
  const int64_t perTileZ = std::max(1, tilesZ > 0.0 ? TruncToInt32(baseSize / tilesZ) : baseSize);
  const int64_t ratio = static_cast<int64_t>(w) * h / (perTileX * perTileZ);
  // With 10 by 10 pixels per tile and a 512 square texture the ratio is 2621, its base-4 logarithm
  // about 5.7, and level 5 with 16 by 16 texels is taken. A ratio under 1 means that the texture
  // is coarser than the map, so level 0 serves.
  int32_t mip = ratio >= 1 ? TruncToInt32(std::log(static_cast<double>(ratio)) / kBaseMapMipLogDivisor) : 0;
  // The wanted level may lie beyond the texture's chain; the smallest existing level is used then.
  mip = std::clamp(mip, 0, std::max(texture->GetMipCount() - 1, 0));
  const int32_t format = texture->GetFormat();
  const int32_t granularity = GetTextureSizeGranularity(format > 0 ? format : kUnsetFormatGranularity);
  const int32_t mipWidth = std::max(w >> mip, granularity);
  const int32_t mipHeight = std::max(h >> mip, granularity);
  const size_t count = static_cast<size_t>(mipWidth) * mipHeight;
  if (!ResizeArrayElements(sampler.texels, count, kMemoryTagThreadTemp)) return false;
  static_assert(sizeof(ColorRGBA32) == sizeof(uint32_t), "a texel is one word");
  // A whole level is converted as an image; a level padded up to the granularity is read as a region.
  auto* destination = reinterpret_cast<ColorRGBA32*>(sampler.texels.begin());
  // For example, 64 texels at level 5 are 2 wide; a granularity of 4 raises that to 4, so the
  // level is not whole and goes through the region read.
  const bool wholeLevel = std::max(w >> mip, 1) == mipWidth && std::max(h >> mip, 1) == mipHeight;
  const bool read = wholeLevel ? texture->GetImageRGBA32(mip, destination, static_cast<int64_t>(count))
                               : texture->GetPixelsRGBA32(0, 0, mipWidth, mipHeight, mip, destination, 0);
  if (!read) {
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(database),
                    "The texture of the terrain's layer %d cannot be read; it shows black in the base map", index);
    // An unreadable texture does not stop the build: its texels are zeroed so that no
    // uninitialised memory is blended, and the layer goes on as black.
    std::memset(sampler.texels.begin(), 0, count * 4);
  }
  if (database.baseMapAlphaFromLayerScalar && !TextureFormatHasAlpha(static_cast<TextureFormat>(format))) {
    // The layer's scalar stands in for the alpha that the format cannot hold, cut to a byte: 0.5
    // gives 127, and values outside 0 to 1 are clamped.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp(TruncToInt32(layer.scalar * 255.0), 0, 255)) << 24;
    for (uint32_t& texel : sampler.texels) texel = (texel & 0x00ffffffu) | alpha;
  }
  // Masking with size times 65536 minus 1 wraps a position while keeping its fraction. This works
  // only for power-of-two sizes: 16 texels give 0x000fffff.
  sampler.wrapMaskX = static_cast<uint32_t>(mipWidth) * 65536u - 1u;
  sampler.wrapMaskZ = static_cast<uint32_t>(mipHeight) * 65536u - 1u;
  // Texels to advance per base-map pixel: 100 tiles of 16 texels over 1024 pixels are 1.5625
  // texels, stored as 102400.
  sampler.stepX = TruncToInt32(65536.0 * tilesX * mipWidth / baseSize);
  sampler.stepZ = TruncToInt32(65536.0 * tilesZ * mipHeight / baseSize);
  // Tile count over terrain size is one over the tile size, so an offset of 5 with tiles of 10
  // moves 16 texels by 8. A negative offset becomes a large unsigned number, which the wrap mask
  // brings back into range.
  const double offsetX = terrainSize.x > 0.0f ? 65536.0 * mipWidth * tilesX * layer.tileOffset.x / terrainSize.x : 0.0;
  const double offsetZ = terrainSize.z > 0.0f ? 65536.0 * mipHeight * tilesZ * layer.tileOffset.y / terrainSize.z : 0.0;
  sampler.startX = static_cast<uint32_t>(TruncToInt32(offsetX));
  // The offset moves the texture the same way along z as along x, as the splat passes' scale-offset
  // (texture coordinate times scale plus offset) moves it on the near patches: our images keep
  // their first row at v 0, so a start below half a step would shift the far patches' texture
  // the other way.
  sampler.positionZ = (static_cast<uint32_t>(sampler.stepZ / 2) + static_cast<uint32_t>(TruncToInt32(offsetZ))) &
                      sampler.wrapMaskZ;
  sampler.rowLength = mipWidth;
  return true;
}

}  // namespace

// Builds both maps from the layers and the alpha maps. The validate flag does three things: it
// checks the textures first, selects the locked lookups, and skips RegisterBaseMaps at the end. A
// false return leaves baseMapStale and baseMapColorSpace as they were, so callers that test them
// will try again.
bool SplatDatabase::BuildBaseMap(bool validate) {
  if (validate && !ValidateTextures()) return false;
  const int32_t ownerId = SplatDatabaseOwnerId(*this);
  const int32_t baseSize = baseMapSize;
  // A quarter of the base size, but no finer than the alpha maps that drive it: base 1024 with
  // alpha 512 gives 256. The lower limit of 1 covers base sizes under 4 and a terrain without
  // alpha maps.
  const int32_t surfaceSize = std::max(1, std::min(alphaMapSize, baseSize / 4));
  if (baseSize <= 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "The terrain's base-map size %d is not positive", baseSize);
    return false;
  }
  if (GetLayerCount() > 0 && alphaMapSize <= 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "The terrain's alpha-map size %d is not positive",
                    alphaMapSize);
    return false;
  }
  Texture2D* base = EnsureMapTexture(baseMap, baseSize, validate, ownerId);
  if (base == nullptr) return false;
  Texture2D* surface = EnsureMapTexture(surfaceMap, surfaceSize, validate, ownerId);
  if (surface == nullptr) return false;
  ImageView baseView, surfaceView;
  if (!WritableLevel0(*base, baseView) || !WritableLevel0(*surface, surfaceView)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "The terrain's base map has no pixels to write");
    return false;
  }
  // Without an owner the size is zero, so all steps and offsets become 0 and each layer
  // contributes a single texel.
  const Float3 terrainSize = owner != nullptr ? owner->heightmap.GetSize() : Float3{0.0f, 0.0f, 0.0f};
  const int32_t layers = GetLayerCount();

  DynamicArray<BaseMapLayerSampler> samplers;
  DynamicArray<uint8_t> alpha;
  DynamicArray<uint32_t> rows;  // two accumulators per pixel, then the packed row
  DynamicArray<float> linearRow;
  DynamicArray<int32_t> columns;
  samplers.tag = alpha.tag = rows.tag = linearRow.tag = columns.tag = kMemoryTagThreadTemp;
  // The samplers' own arrays are freed before the array that holds them. Every exit from here on
  // has to pass through this function, directly or by way of outOfMemory.
  auto freeAll = [&] {
    for (BaseMapLayerSampler& sampler : samplers) {
      sampler.texels.FreeStorage();
      sampler.texelsLinear.FreeStorage();
    }
    DestroyArrayElements(samplers);
    alpha.FreeStorage();
    rows.FreeStorage();
    linearRow.FreeStorage();
    columns.FreeStorage();
  };
  auto outOfMemory = [&] {
    ReportFormatted(kReportError, __FILE__, __LINE__, ownerId, "No memory to build the terrain's base map");
    freeAll();
    return false;
  };

  if (!ResizeArrayElements(samplers, static_cast<size_t>(layers), kMemoryTagThreadTemp)) return outOfMemory();
  bool anySrgb = false;
  for (int32_t i = 0; i < layers; ++i) {
    if (!PrepareSampler(*this, splatLayers[i], i, validate, terrainSize, baseSize, samplers[i], anySrgb)) {
      return outOfMemory();
    }
  }
  base->SetColorSpaceFlagNoApply(anySrgb ? 1 : 0);
  // Both conditions are needed: without a marked layer, or with a setting other than 1, the
  // cheaper byte blend is used.
  const bool linear = anySrgb && GetColorSpaceSetting() == 1;
  float unitOfByte[256];
  for (int32_t b = 0; b < 256; ++b) unitOfByte[b] = static_cast<float>(b) / 255.0f;
  if (linear) {
    for (BaseMapLayerSampler& sampler : samplers) {
      if (!ResizeArrayElements(sampler.texelsLinear, sampler.texels.size, kMemoryTagThreadTemp)) return outOfMemory();
      for (size_t t = 0; t < sampler.texels.size; ++t) {
        const uint32_t texel = sampler.texels[t];
        sampler.texelsLinear[t] = {unitOfByte[texel & 0xff], unitOfByte[(texel >> 8) & 0xff],
                                   unitOfByte[(texel >> 16) & 0xff], unitOfByte[texel >> 24]};
      }
    }
  }
  if (layers > 0 && !GetAlphaMapBytes(alpha, validate)) return outOfMemory();
  const int32_t alphaSize = alphaMapSize;
  const int32_t widest = std::max(baseSize, surfaceSize);
  if (!ResizeArrayElements(rows, static_cast<size_t>(widest) * 3, kMemoryTagThreadTemp) ||
      !ResizeArrayElements(columns, static_cast<size_t>(widest), kMemoryTagThreadTemp) ||
      (linear && !ResizeArrayElements(linearRow, static_cast<size_t>(baseSize) * 4, kMemoryTagThreadTemp))) {
    return outOfMemory();
  }
  uint32_t* rb = rows.begin();
  uint32_t* ga = rb + widest;
  uint32_t* packed = ga + widest;

  // The alpha columns of a map of size pixels, and the per-row step, in 16.16.
  auto alphaColumns = [&](int32_t size) {
    // An alpha size of 512 over 1024 pixels gives a step of 32768, half a column, so the columns
    // run 0, 0, 1, 1. The step is rounded down, so the last index stays below alphaSize. The sum
    // is 64 bits wide because a size of 32768 would already overflow 32.
    const int64_t step = static_cast<int64_t>(alphaSize) * 65536 / size;
    int64_t position = 0;
    for (int32_t x = 0; x < size; ++x, position += step) columns[x] = static_cast<int32_t>(position >> 16);
    return step;
  };

  if (layers == 0) {
    // No layers: the base map becomes opaque white, and no alpha bytes are read.
    for (int32_t y = 0; y < baseSize; ++y) std::memset(baseView.Row(y), 0xff, static_cast<size_t>(baseSize) * 4);
  } else {
    const int64_t alphaStep = alphaColumns(baseSize);
    int64_t alphaRowPosition = 0;
    for (int32_t y = 0; y < baseSize; ++y, alphaRowPosition += alphaStep) {
      // The weights lie row by row, then column by column, with one byte per layer: at size 512
      // with 4 layers, row 3 starts at byte 6144.
      const uint8_t* alphaRow = alpha.begin() + static_cast<size_t>(alphaRowPosition >> 16) * alphaSize * layers;
      if (linear) {
        std::fill(linearRow.begin(), linearRow.end(), 0.0f);
      } else {
        std::fill(rb, rb + baseSize, 0u);
        std::fill(ga, ga + baseSize, 0u);
      }
      for (int32_t i = 0; i < layers; ++i) {
        BaseMapLayerSampler& sampler = samplers[i];
        // Begins half a step in, so that each pixel samples at its middle rather than at its left
        // edge.
        uint32_t positionX = (static_cast<uint32_t>(sampler.stepX / 2) + sampler.startX) & sampler.wrapMaskX;
        sampler.rowStart = static_cast<int32_t>(sampler.positionZ >> 16) * sampler.rowLength;
        const uint32_t stepX = static_cast<uint32_t>(sampler.stepX);
        const uint8_t* weights = alphaRow + i;
        if (linear) {
          const ColorRGBAf* texels = sampler.texelsLinear.begin() + sampler.rowStart;
          float* sums = linearRow.begin();
          for (int32_t x = 0; x < baseSize; ++x, sums += 4) {
            const float weight = unitOfByte[weights[static_cast<size_t>(columns[x]) * layers]];
            const ColorRGBAf& t = texels[positionX >> 16];
            // Squaring approximates the step from stored to linear values, and the square root
            // after the last layer undoes it. A texel of 255 at weight 128 over black gives 180
            // here, where the byte blend gives 127.
            sums[0] += weight * t.r * t.r;
            sums[1] += weight * t.g * t.g;
            sums[2] += weight * t.b * t.b;
            sums[3] += weight * t.a * t.a;
            positionX = (positionX + stepX) & sampler.wrapMaskX;
          }
        } else {
          const uint32_t* texels = sampler.texels.begin() + sampler.rowStart;
          for (int32_t x = 0; x < baseSize; ++x) {
            AddWeightedTexel(texels[positionX >> 16], weights[static_cast<size_t>(columns[x]) * layers], rb[x], ga[x]);
            positionX = (positionX + stepX) & sampler.wrapMaskX;
          }
          // A layer adds at most 254 to a lane. Starting from a clamped 255, 256 layers reach
          // 65279, still under 65536; going on without this clamp could carry into the
          // neighbouring lane.
          if ((i + 1) % kLayersPerSaturation == 0) {
            for (int32_t x = 0; x < baseSize; ++x) {
              rb[x] = SaturateLanes(rb[x]);
              ga[x] = SaturateLanes(ga[x]);
            }
          }
        }
        // Moved once per row and kept in the sampler, so the rows have to be written in order,
        // each exactly once.
        sampler.positionZ = (sampler.positionZ + static_cast<uint32_t>(sampler.stepZ)) & sampler.wrapMaskZ;
      }
      if (linear) {
        const float* sums = linearRow.begin();
        for (int32_t x = 0; x < baseSize; ++x, sums += 4) {
          uint32_t word = 0;
          for (int32_t c = 0; c < 4; ++c) {
            const float value = std::sqrt(sums[c]) * 255.0f;
            // Weights that add up to more than 1 can push the root past 255; such values are held
            // at 255 instead of spilling into the next channel.
            word |= static_cast<uint32_t>(value < 255.0f ? static_cast<int32_t>(value) : 255) << (8 * c);
          }
          packed[x] = word;
        }
      } else {
        for (int32_t x = 0; x < baseSize; ++x) packed[x] = PackBlend(rb[x], ga[x]);
      }
      StoreRow(baseView, y, packed, baseSize);
    }
  }

  // Surface map: each layer's surface colour as one word, blended by the alpha maps.
  DynamicArray<uint32_t> colours;
  colours.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(colours, static_cast<size_t>(layers), kMemoryTagThreadTemp)) {
    // This array is made after freeAll was written and is not covered by it, so it is freed
    // separately on both paths.
    colours.FreeStorage();
    return outOfMemory();
  }
  for (int32_t i = 0; i < layers; ++i) {
    const Float4& c = splatLayers[i].color;
    // With baseMapFromLayerW set, the colour's w goes into all three channels and the surface map
    // turns grey.
    const float r = baseMapFromLayerW ? c.w : c.x;
    const float g = baseMapFromLayerW ? c.w : c.y;
    const float b = baseMapFromLayerW ? c.w : c.z;
    // The opaque alpha is weighted like the other channels, so the map's alpha ends up following
    // the sum of the weights: 254 for one layer at full weight.
    colours[i] = QuantizeUnitFloat(r) | QuantizeUnitFloat(g) << 8 | QuantizeUnitFloat(b) << 16 | 0xff000000u;
  }
  // Overwrites the column table of the base map, which is no longer needed once its last row is
  // stored.
  const int64_t surfaceStep = alphaColumns(surfaceSize);
  int64_t surfaceRowPosition = 0;
  for (int32_t y = 0; y < surfaceSize; ++y, surfaceRowPosition += surfaceStep) {
    const uint8_t* alphaRow =
        layers > 0 ? alpha.begin() + static_cast<size_t>(surfaceRowPosition >> 16) * alphaSize * layers : nullptr;
    for (int32_t x = 0; x < surfaceSize; ++x) {
      uint32_t lanesRb = 0, lanesGa = 0;
      const uint8_t* weights = layers > 0 ? alphaRow + static_cast<size_t>(columns[x]) * layers : nullptr;
      for (int32_t i = 0; i < layers; ++i) {
        // The surface colours go through the byte blend even when the base map was blended
        // linearly. Without layers the lanes stay 0 and the pixel is written as zero.
        AddWeightedTexel(colours[i], weights[i], lanesRb, lanesGa);
        if ((i + 1) % kLayersPerSaturation == 0) {
          lanesRb = SaturateLanes(lanesRb);
          lanesGa = SaturateLanes(lanesGa);
        }
      }
      packed[x] = PackBlend(lanesRb, lanesGa);
    }
    StoreRow(surfaceView, y, packed, surfaceSize);
  }
  colours.FreeStorage();

  // Both calls have to follow the row loops, which wrote level 0 alone.
  base->Apply(true, false);
  surface->Apply(true, false);
  if (!validate) RegisterBaseMaps();
  freeAll();
  // Recorded only after success: GetBaseMap compares this setting to notice that the blend was
  // made for another colour space.
  baseMapColorSpace = GetColorSpaceSetting();
  baseMapStale = 0;
  return true;
}

// The size is stored before it is checked. For zero or a negative size BuildBaseMap reports an
// error and returns before it touches the existing textures.
void SplatDatabase::SetBaseMapSize(int32_t size) {
  baseMapSize = size;
  BuildBaseMap(false);
}

void SplatDatabase::RebuildBaseMapIfDirty() {
  // A successful build clears the flag; after a failed one the next call builds again.
  if (baseMapStale) BuildBaseMap(false);
}

Texture2D* SplatDatabase::GetBaseMap() {
  // The colour-space setting decides how the layers are blended, so a change calls for a full
  // rebuild inside this getter. The stale flag is not looked at here; RebuildBaseMapIfDirty
  // handles that.
  if (GetColorSpaceSetting() != baseMapColorSpace) BuildBaseMap(false);
  return ResolveSplatTexture(baseMap, false);
}

// Looks up the texture and nothing more: unlike GetBaseMap it does not rebuild after a
// colour-space change.
Texture2D* SplatDatabase::GetSurfaceMap() const { return ResolveSplatTexture(surfaceMap, false); }

void SplatDatabase::RegisterBaseMaps() {
  // The maps are registered when they are made; here they get their sampling.
  for (GlobalObjectId id : {baseMap, surfaceMap}) {
    if (Texture2D* texture = ResolveSplatTexture(id, false)) texture->SetWrapMode(1);
  }
}

// Both ids end at 0, so a second call does nothing and the next build makes new textures.
void SplatDatabase::DestroyBaseMaps() {
  // By id: at shutdown the textures may already be gone.
  for (GlobalObjectId* id : {&baseMap, &surfaceMap}) {
    if (*id == 0) continue;
    DestroyObjectNow(FindRegisteredObjectById(*id));
    *id = 0;
  }
}
