// SplatDatabase: the alpha maps (four layer weights per texel of 32-bit textures), their float and
// byte reads and writes, the layer list and the resolution changes that keep them in step.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/math/unit_float.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/color_types.h"
#include "graphics/pixel_formats/image_view.h"
#include "render/textures/texture2d.h"
#include "terrain/data/splat_database_internal.h"
#include "terrain/data/terrain_asset.h"

namespace {

// SplatDatabase passes this format to both Resize and InitTexture, and FillTextureWithColor writes
// its four bytes in the same memory order, so the constant and that function must change together.
constexpr int32_t kAlphaMapFormat = 5;  // alpha, red, green, blue in memory
constexpr MemoryTag kMemoryTagTerrainTextures = 50;
const ColorRGBAf kFullWeightLayer0 = {1.0f, 0.0f, 0.0f, 0.0f};
const ColorRGBAf kNoWeight = {0.0f, 0.0f, 0.0f, 0.0f};

// The number of channels of map k that carry a layer. With 6 layers, map 0 gives 4, map 1 gives 6
// - 4 = 2, and map 2 gives 6 - 8 = -2, clamped to 0.
int32_t ChannelsOfTexture(int32_t layers, int32_t k) { return std::clamp(layers - 4 * k, 0, 4); }

// Runs visit(k, colours, pixels, layers, channels) for each alpha map over one scratch rect of
// colours shared by the maps. Returns false, running nothing, for an empty rect, a database without
// layers or a scratch that cannot be had.
template <typename Visit>
bool VisitAlphaRect(const SplatDatabase& database, int32_t width, int32_t height, Visit&& visit) {
  const int32_t layers = database.GetLayerCount();
  if (width <= 0 || height <= 0 || layers == 0) return false;
  // The cast comes first so that the product is computed in size_t and not in 32-bit int.
  const size_t pixels = static_cast<size_t>(width) * height;
  SplatScratch scratch(pixels * sizeof(ColorRGBAf), __FILE__, __LINE__);
  if (scratch.data == nullptr) return false;
  auto* colours = static_cast<ColorRGBAf*>(scratch.data);
  for (int32_t k = 0; k < database.GetAlphaMapCount(); ++k) {
    // The scratch is not cleared between maps, so each visitor has to overwrite or zero the
    // colours before using them.
    visit(k, colours, pixels, layers, ChannelsOfTexture(layers, k));
  }
  // True says that the visits ran, not that each map could be read or written.
  return true;
}

}  // namespace

// The type is checked before the static cast, so an id that names some other kind of object gives
// null, just like a missing one.
Texture2D* AsSplatTexture(Object* object) {
  return object != nullptr && IsA(object, &Texture2D::typeInfo) ? static_cast<Texture2D*>(object) : nullptr;
}

// Id 0 means no texture and skips the lookup. The unlocked path gets the address of the local
// copy, so the caller's id cannot change here.
Texture2D* ResolveSplatTexture(GlobalObjectId id, bool lockedLookup) {
  if (id == 0) return nullptr;
  return AsSplatTexture(lockedLookup ? ResolveObjectIdLocked(id, 1) : ResolveObjectReference(&id));
}

int32_t SplatDatabaseOwnerId(const SplatDatabase& database) {
  return database.owner != nullptr ? static_cast<int32_t>(database.owner->GetObjectId()) : 0;
}

// Small requests use the buffer inside the object and larger ones the heap. On a failed allocation
// data is null, which callers must test before use.
SplatScratch::SplatScratch(size_t bytes, const char* file, int line) : size(bytes) {
  if (bytes <= sizeof stack) {
    data = stack;
    return;
  }
  data = AllocateTagged(bytes, 16, kMemoryTagThreadTemp, 0, file, line);
  heap = data != nullptr;
}

SplatScratch::~SplatScratch() {
  if (heap) FreeTagged(data, kMemoryTagThreadTemp);
}

bool FillTextureWithColor(const ColorRGBAf& colour, Texture2D* texture) {
  ImageView view;
  // The order of the tests matters: the view is looked at only after GetWritableImage has filled
  // it.
  if (texture == nullptr || !texture->GetWritableImage(view, 0, 0) || !view.HasPixels()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, texture != nullptr ? static_cast<int32_t>(texture->GetObjectId()) : 0,
                    "The splat texture has no pixels to fill");
    return false;
  }
  const uint8_t word[4] = {QuantizeUnitFloat(colour.a), QuantizeUnitFloat(colour.r), QuantizeUnitFloat(colour.g),
                           QuantizeUnitFloat(colour.b)};
  // The step between texels comes from the image itself: 2048 row bytes over 512 texels give 4.
  // The inner guard prevents a division by zero for a view without width.
  const int32_t bytesPerPixel = std::max(1, view.rowBytes / std::max(view.width, 1));
  for (int32_t y = 0; y < view.height; ++y) {
    uint8_t* row = view.Row(y);
    for (int32_t x = 0; x < view.width; ++x) std::memcpy(row + static_cast<size_t>(x) * bytesPerPixel, word, 4);
  }
  texture->Apply(true, false);
  return true;
}

Texture2D* SplatDatabase::GetAlphaMapTexture(int32_t index) const {
  if (index < 0 || index >= GetAlphaMapCount()) return nullptr;
  return ResolveSplatTexture(alphaTextures[index], false);
}

// When VisitAlphaRect refuses (empty rect, no layers, no scratch memory), out is left as it was.
void SplatDatabase::ReadAlphaRect(int32_t x, int32_t y, int32_t width, int32_t height, float* out) {
  VisitAlphaRect(
      *this, width, height, [&](int32_t k, ColorRGBAf* colours, size_t pixels, int32_t layers, int32_t channels) {
        Texture2D* texture = GetAlphaMapTexture(k);
        if (texture == nullptr || !texture->GetPixels(x, y, width, height, 0, colours, 0)) {
          if (texture == nullptr) {
            ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                            "The terrain's alpha map %d is missing; its layers read as zero weight", k);
          }
          // The scratch may still hold the previous map's colours; without this clear they would
          // be read as this map's weights.
          std::memset(colours, 0, pixels * sizeof(ColorRGBAf));
        }
        for (size_t p = 0; p < pixels; ++p) {
          const float values[4] = {colours[p].r, colours[p].g, colours[p].b, colours[p].a};
          // Weights are interleaved by texel. With 6 layers, texel 2, map 1 and green (c = 1) go
          // to 2 * 6 + 4 + 1 = 17, the weight of layer 5.
          for (int32_t c = 0; c < channels; ++c) out[p * layers + 4 * k + c] = values[c];
        }
      });
}

void SplatDatabase::WriteAlphaRect(int32_t x, int32_t y, int32_t width, int32_t height, const float* in) {
  const bool wrote = VisitAlphaRect(
      *this, width, height, [&](int32_t k, ColorRGBAf* colours, size_t pixels, int32_t layers, int32_t channels) {
        // Channels beyond the last layer have no input and are written as zero: with 6 layers,
        // blue and alpha of map 1.
        std::memset(colours, 0, pixels * sizeof(ColorRGBAf));
        for (size_t p = 0; p < pixels; ++p) {
          float* values[4] = {&colours[p].r, &colours[p].g, &colours[p].b, &colours[p].a};
          for (int32_t c = 0; c < channels; ++c) *values[c] = in[p * layers + 4 * k + c];
        }
        Texture2D* texture = GetAlphaMapTexture(k);
        if (texture == nullptr) {
          ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                          "The terrain's alpha map %d is missing; its layers are not written", k);
          // This leaves just the visitor, so the remaining maps are still written.
          return;
        }
        texture->SetPixels(x, y, width, height, static_cast<int64_t>(pixels), colours, 0, 0);
        texture->Apply(true, false);
      });
  // The base map is only marked here, not rebuilt, so a series of writes does not pay for a
  // rebuild each time.
  if (wrote) baseMapStale = 1;
}

// Works in two passes: the first settles alphaMapSize against the real textures, the second reads
// them. Out must not be sized before the first pass ends, because that pass can change the size.
bool SplatDatabase::GetAlphaMapBytes(DynamicArray<uint8_t>& out, bool lockedLookup) {
  for (int32_t k = 0; k < GetAlphaMapCount(); ++k) {
    Texture2D* texture = ResolveSplatTexture(alphaTextures[k], lockedLookup);
    if (texture == nullptr) {
      ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                      "The terrain's alpha map %d is not a texture", k);
    } else if (texture->GetDataWidth() != alphaMapSize) {
      // Map 0 decides the size, and later maps are compared with the corrected value. If 512 is
      // stored and map 0 is 256 wide, the size becomes 256, and a map 1 of 512 is reported and
      // later read as zero weight.
      if (k == 0) {
        ReportFormatted(kReportWarning, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                        "The terrain's alpha maps are %d wide, not %d: the size follows the maps",
                        texture->GetDataWidth(), alphaMapSize);
        alphaMapSize = texture->GetDataWidth();
      } else {
        ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                        "The terrain's alpha map %d is %d wide where the others are %d", k, texture->GetDataWidth(),
                        alphaMapSize);
      }
    }
  }
  const int32_t layers = GetLayerCount();
  // A negative stored size counts as 0, which gives an empty result instead of a huge unsigned
  // product.
  const size_t pixels = static_cast<size_t>(std::max(alphaMapSize, 0)) * std::max(alphaMapSize, 0);
  if (!ResizeArrayElements(out, pixels * layers, kMemoryTagThreadTemp)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                    "No memory to read the terrain's alpha maps");
    return false;
  }
  // Nothing to read is a success with an empty array.
  if (pixels == 0 || layers == 0) return true;
  SplatScratch scratch(pixels * sizeof(ColorRGBA32), __FILE__, __LINE__);
  if (scratch.data == nullptr) return false;
  auto* texels = static_cast<ColorRGBA32*>(scratch.data);
  for (int32_t k = 0; k < GetAlphaMapCount(); ++k) {
    Texture2D* texture = ResolveSplatTexture(alphaTextures[k], lockedLookup);
    // Both sides must match because texels holds exactly alphaMapSize squared entries and the rows
    // are read as that square.
    const bool read = texture != nullptr && texture->GetDataWidth() == alphaMapSize &&
                      texture->GetDataHeight() == alphaMapSize &&
                      texture->GetPixelsRGBA32(0, 0, alphaMapSize, alphaMapSize, 0, texels, 0);
    if (!read) {
      ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                      "The terrain's alpha map %d cannot be read; its layers count as zero weight", k);
      std::memset(texels, 0, pixels * sizeof(ColorRGBA32));
    }
    const int32_t channels = ChannelsOfTexture(layers, k);
    // Map k fills bytes 4k onwards of each texel's group, and the pointer advances by the layer
    // count. With 6 layers, map 1 writes 2 bytes at offsets 4, 10, 16 and so on.
    uint8_t* destination = out.begin() + 4 * k;
    for (size_t p = 0; p < pixels; ++p, destination += layers) {
      std::memcpy(destination, &texels[p], static_cast<size_t>(channels));
    }
  }
  return true;
}

// Painted weights are discarded, not resampled. The size is stored first, so maps created later
// use it too.
void SplatDatabase::SetAlphaMapSize(int32_t size) {
  alphaMapSize = size;
  for (int32_t k = 0; k < GetAlphaMapCount(); ++k) {
    Texture2D* texture = GetAlphaMapTexture(k);
    if (texture == nullptr) continue;
    if (texture->Resize(size, size, kAlphaMapFormat, true)) {
      // Map 0 gets red = 1 and the others zero, so the weights of a texel still add up to one, all
      // on layer 0.
      FillTextureWithColor(k == 0 ? kFullWeightLayer0 : kNoWeight, texture);
    }
  }
  // Built last, so that it sees the maps after their reset.
  BuildBaseMap(false);
}

Texture2D* SplatDatabase::CreateAlphaMapTexture(const ColorRGBAf& colour) {
  auto* texture = AsSplatTexture(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagTerrainTextures, kCreateRegisterLocked));
  if (texture == nullptr) {
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                    "No memory for a terrain alpha map");
    return nullptr;
  }
  texture->ResetToDefaults();
  texture->CompleteSetup(kSetupCreatedAtRunTime);
  if (!texture->InitTexture(alphaMapSize, alphaMapSize, kAlphaMapFormat, kTextureCreateMipChain, 1, -1, nullptr)) {
    // The object is already registered at this point, so it is destroyed here; the caller receives
    // null and has no id to clean up.
    DestroyObjectNow(texture);
    return nullptr;
  }
  texture->SetWrapMode(1);
  FillTextureWithColor(colour, texture);
  char name[32];
  std::snprintf(name, sizeof name, "SplatAlpha %d", GetAlphaMapCount());
  texture->SetName(name);
  return texture;
}

void SplatDatabase::EnsureAlphaMapTextures() {
  // Four layers share a map, rounded up: 0 layers need 0 maps, 4 need 7 / 4 = 1, and 5 need 8 / 4
  // = 2.
  const size_t needed = (splatLayers.size + 3) / 4;
  if (alphaTextures.size < needed) {
    const GlobalObjectId none = 0;
    // New slots start as id 0, which resolves to null, so the loop below creates their textures.
    if (!ResizeArrayElements(alphaTextures, needed, alphaTextures.tag, &none)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                      "No memory for the terrain's alpha-map list");
      return;
    }
  }
  for (size_t k = 0; k < needed; ++k) {
    // Maps that resolve keep their weights; missing ones are replaced in their own slot, which
    // keeps the layer numbering of the others.
    if (GetAlphaMapTexture(static_cast<int32_t>(k)) != nullptr) continue;
    Texture2D* texture = CreateAlphaMapTexture(k == 0 ? kFullWeightLayer0 : kNoWeight);
    // After a failure the slot holds 0, so a later call tries again.
    alphaTextures[k] = texture != nullptr ? texture->GetObjectId() : 0;
    baseMapStale = 1;
  }
}

// Missing maps are added before the layer list is touched, so a failure there leaves the old
// layers in place. Maps appended before the failure stay in the list.
void SplatDatabase::SetSplatLayers(const SplatLayer* layers, size_t count) {
  const size_t needed = (count + 3) / 4;
  while (alphaTextures.size < needed) {
    Texture2D* texture = CreateAlphaMapTexture(alphaTextures.size == 0 ? kFullWeightLayer0 : kNoWeight);
    if (texture == nullptr || alphaTextures.PushBack(texture->GetObjectId()) == nullptr) {
      // A texture that did not get into the list would have no id stored here, so it is destroyed
      // at once.
      DestroyObjectNow(texture);
      ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                      "The terrain's layers are not replaced: no alpha map could be added");
      return;
    }
  }
  // Surplus maps are destroyed while their ids are still in the list. Going from 9 layers to 4
  // keeps map 0 and destroys maps 1 and 2.
  for (size_t k = needed; k < alphaTextures.size; ++k) DestroyObjectNow(FindRegisteredObjectById(alphaTextures[k]));
  if (alphaTextures.size > needed) alphaTextures.size = needed;
  if (!ResizeArrayElements(splatLayers, count, splatLayers.tag)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this), "No memory for the terrain's layers");
    return;
  }
  // The array was resized before this copy, so layers should not point into splatLayers itself.
  std::copy(layers, layers + count, splatLayers.begin());
  BuildBaseMap(false);
}

void SplatDatabase::AwakeFromLoad() {
  // Stored sizes come from files: a size no texture can have falls back to the default.
  for (int32_t* size : {&alphaMapSize, &baseMapSize}) {
    // Valid sizes run from 1 to kMaxTextureDimension inclusive; each of the two is checked and
    // replaced on its own.
    if (*size >= 1 && *size <= kMaxTextureDimension) continue;
    ReportFormatted(kReportError, __FILE__, __LINE__, SplatDatabaseOwnerId(*this),
                    "The terrain's stored map size %d is invalid; %d is used", *size, kSplatDefaultMapSize);
    *size = kSplatDefaultMapSize;
  }
  // Runs after the size check because new maps are created at alphaMapSize, and before the base
  // map, which is built from them.
  EnsureAlphaMapTextures();
  BuildBaseMap(false);
}

void SplatDatabase::SetBaseMapFromLayerW(bool value) {
  // Setting the same value again does not mark the base map stale. The cast makes any non-zero
  // stored byte count as true.
  if (static_cast<bool>(baseMapFromLayerW) == value) return;
  baseMapFromLayerW = value ? 1 : 0;
  baseMapStale = 1;
}

// Follows the same rule as SetBaseMapFromLayerW: a real change alone marks the base map stale.
void SplatDatabase::SetBaseMapAlphaFromLayerScalar(bool value) {
  if (static_cast<bool>(baseMapAlphaFromLayerScalar) == value) return;
  baseMapAlphaFromLayerScalar = value ? 1 : 0;
  baseMapStale = 1;
}

// Uses the locked lookup and stops at the first failure. Normal maps are not checked, a layer with
// texture id 0 fails, and a database without layers and maps passes.
bool SplatDatabase::ValidateTextures() const {
  for (const SplatLayer& layer : splatLayers) {
    if (ResolveSplatTexture(layer.texture, true) == nullptr) return false;
  }
  for (GlobalObjectId id : alphaTextures) {
    if (ResolveSplatTexture(id, true) == nullptr) return false;
  }
  return true;
}
