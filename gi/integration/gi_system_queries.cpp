/*
 * Answers size, texel and point queries about a system by its key, and assembles the answers into
 * a preview texture. BuildPreviewTexture first asks GetQueryImageDimensions for one system's image
 * size. It then fills a texel array from the system's output texture, from ReadQueryImage, or for
 * a tile grid from BuildPreviewMosaic, which reads the cells one after another through
 * ReadQueryImage. Albedo and emission are copied from the entry FindInputEntry returns, while
 * point colours are requested from the worker, so QueryPoints posts its request and synchronizes
 * before it reads the answer.
 */
#include "gi/integration/gi_system_queries.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/math/unit_float.h"
#include "foundation/reporting/report.h"
#include "foundation/text/guid_text.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/integration/gi_commands.h"
#include "gi/integration/gi_engine_manager.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_output_texture.h"
#include "gi/integration/gi_scene_description.h"
#include "gi/runtime/memory/gi_memory.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "graphics/pixel_formats/color_types.h"
#include "render/textures/texture2d.h"

// Near-square layout with room for every point: 10 points give width 3 and height 10 / 3 + 1 = 4.
// An exact square gets a spare row too, 9 points also giving 3 by 4. The minimum width of 1 keeps
// the division valid for zero points.
void GiPointImageSize(int32_t points, int32_t* width, int32_t* height) {
  const int32_t w = static_cast<int32_t>(std::sqrt(static_cast<double>(points)));
  *width = w > 1 ? w : 1;
  *height = points / *width + 1;
}

namespace {

int32_t MappedKind(int32_t kind) { return kind == kGiQueryDefault ? kGiQueryOutput0 : kind; }

// The largest preview, in texels: its RGBA8 bytes stay well inside a signed 32-bit size.
constexpr int64_t kGiMaxPreviewTexels = int64_t{1} << 28;

// The product is taken in 64 bits, so the limit is tested before anything is narrowed: 16384 by
// 16384 is exactly 2^28 texels and passes, one more column is refused.
bool ResizeTexels(DynamicArray<ColorRGBA32>& texels, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width * height > kGiMaxPreviewTexels) return false;
  texels.tag = kGiTemporaryLabel;
  const ColorRGBA32 zero{0, 0, 0, 0};
  return ResizeArrayElements(texels, static_cast<size_t>(width * height), kGiTemporaryLabel, &zero);
}

// Null for id 0, for an unresolved reference and for an object of another type; the type test must
// come before the downcast.
Texture2D* ResolveTexture(GlobalObjectId id) {
  Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
  return object != nullptr && IsA(object, &Texture2D::typeInfo) ? static_cast<Texture2D*>(object) : nullptr;
}

}  // namespace

GiHashKey GiEngineManager::GetDataKey(const GiHashKey& systemKey) const {
  auto mapped = systemKeyMap.find(systemKey);
  return mapped != systemKeyMap.end() ? mapped->second : GiHashKey{};
}

// -1 means an unknown system or one without point data, which keeps it distinct from a count of 0.
int32_t GiEngineManager::GetPointCount(const GiHashKey& systemKey) {
  if (systemKeyMap.count(systemKey) == 0) return -1;
  GiSystemData* entry = FindInputEntry(systemKey);
  if (entry == nullptr || entry->iwObject == nullptr) return -1;
  return GiIwGetPointCount(entry->iwObject);
}

bool GiEngineManager::GetQueryImageDimensions(const GiHashKey& systemKey, int32_t kind, int32_t* width,
                                              int32_t* height) {
  *width = *height = 0;
  switch (MappedKind(kind)) {
    case kGiQueryAlbedo:
    case kGiQueryEmission: {
      const GiSystemData* entry = FindInputEntry(systemKey);
      if (entry == nullptr || entry->sgObject == nullptr) return false;
      // Testing the unmapped kind is enough here, because the default kind maps to output 0 and
      // cannot reach this case.
      const uint8_t* image = kind == kGiQueryAlbedo ? entry->albedoImage : entry->emissionImage;
      return image != nullptr && entry->GetInputSize(width, height);
    }
    case kGiQueryOutput0:
    case kGiQueryOutput1: {
      // The output size comes from the system's data alone, so success here does not mean that an
      // output texture exists.
      const GiSystemData* entry = FindInputEntry(systemKey);
      if (entry == nullptr || entry->sgObject == nullptr) return false;
      *width = static_cast<int32_t>(entry->sgObject->width);
      *height = static_cast<int32_t>(entry->sgObject->height);
      return true;
    }
    case kGiQueryPoints: {
      const int32_t points = GetPointCount(systemKey);
      // Covers both -1 and an empty set; GiPointImageSize would otherwise turn 0 points into a 1
      // by 1 image.
      if (points <= 0) return false;
      GiPointImageSize(points, width, height);
      return true;
    }
    default: return false;
  }
}

// Serves albedo, emission and points only. The output kinds, and the default kind that stands for
// one, return false; BuildPreviewTexture reads those from the texture itself.
bool GiEngineManager::ReadQueryImage(const GiHashKey& systemKey, int32_t kind, ColorRGBA32* texels,
                                     int32_t texelCount) {
  if (texels == nullptr || texelCount < 0) return false;
  if (kind == kGiQueryAlbedo || kind == kGiQueryEmission) {
    const GiSystemData* entry = FindInputEntry(systemKey);
    if (entry == nullptr || entry->sgObject == nullptr) return false;
    const uint8_t* image = kind == kGiQueryAlbedo ? entry->albedoImage : entry->emissionImage;
    int32_t w = 0, h = 0;
    if (image == nullptr || !GiSgGetLevelSize(entry->sgObject, 1, &w, &h) || w < 0 || h < 0) return false;
    // The caller's buffer must hold the whole image.
    if (int64_t{w} * h > texelCount) return false;
    std::memcpy(texels, image, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    return true;
  }
  if (kind != kGiQueryPoints) return false;
  DynamicArray<GiQueryPointRecord> points;
  points.tag = kGiTemporaryLabel;
  if (!QueryPoints(systemKey, points)) {
    points.FreeStorage();
    return false;
  }
  // The point image usually has more texels than points, and the rest must not keep old contents:
  // 10 points in a 3 by 4 image leave two zero texels.
  std::memset(texels, 0, static_cast<size_t>(texelCount) * sizeof(ColorRGBA32));
  const size_t count = points.size < static_cast<size_t>(texelCount) ? points.size : static_cast<size_t>(texelCount);
  // Point i goes to texel i, row by row: at width 3, point 7 lands in column 1 of row 2.
  for (size_t i = 0; i < count; ++i) {
    const float* c = points[i].colour;
    texels[i] = ColorRGBA32{QuantizeUnitFloat(c[0]), QuantizeUnitFloat(c[1]), QuantizeUnitFloat(c[2]),
                            QuantizeUnitFloat(c[3])};
  }
  points.FreeStorage();
  return true;
}

// Appends to the caller's array, which the caller frees on failure too, since a failed append
// leaves the earlier records in it.
bool GiEngineManager::QueryPoints(const GiHashKey& systemKey, DynamicArray<GiQueryPointRecord>& points) {
  if (systemKeyMap.count(systemKey) == 0 || runtime == nullptr) return false;
  GiSystemData* entry = FindInputEntry(systemKey);
  if (entry == nullptr || entry->iwObject == nullptr) return false;
  // The worker answers into result; it stays null when the query was dropped or not answered.
  void* result = nullptr;
  if (!PostGiInstanceQuery(runtime->LightWorker(), systemKey, &result)) return false;
  // The worker was given the address of a local variable, so this wait must come before result is
  // read and before the function returns.
  runtime->Synchronize();
  if (result == nullptr) {
    const CoreString key = GuidToHexString(systemKey.bytes);
    ENGINE_REPORT(kReportWarning, "GI: the point query of system %s got no answer", key.CStr());
    return false;
  }
  const int32_t count = GiIwGetPointCount(entry->iwObject);
  bool complete = true;
  for (int32_t i = 0; i < count && complete; ++i) {
    GiIwPoint point{};
    // A point that cannot be read ends the list but still counts as success; only a failed append
    // makes the query fail. Leaving by break rather than return lets the answer block be freed
    // below.
    if (!GiIwGetPointLit(entry->iwObject, &point, i, static_cast<const uint8_t*>(result))) break;
    GiQueryPointRecord record;
    std::memcpy(record.colour, point.colour, sizeof point.colour);
    // Set after the copy so that the constant stands whatever the copy wrote.
    record.colour[3] = kGiPointColourAlpha;
    std::memcpy(record.position, point.position, sizeof record.position);
    std::memcpy(record.normal, point.normal, sizeof record.normal);
    complete = points.PushBack(record) != nullptr;
  }
  GiFree(result, __FILE__, __LINE__, "GI point query");
  return complete;
}

Texture2D* GiEngineManager::BuildPreviewTexture(const GiHashKey& systemKey, int32_t kind) {
  int32_t w = 0, h = 0;
  if (!GetQueryImageDimensions(systemKey, kind, &w, &h)) return nullptr;
  const GiSceneState scene = hooks_.readScene();
  if (scene.description == nullptr) return nullptr;
  const LightingDataTable& table = *scene.description;
  const Hash128 hash = GiHashOfKey(systemKey);
  const int32_t index = table.FindSystemIndex(hash);
  if (index < 0) return nullptr;
  const LightingSystem& system = table.systems[static_cast<size_t>(index)];
  int32_t columns = 1, rows = 1;
  const bool grid = table.GetTileGrid(hash, &columns, &rows) && columns > 0 && rows > 0;
  // Also discards unusable values from GetTileGrid; with 1 by 1 the output formula below reduces
  // to w by h.
  if (!grid) columns = rows = 1;

  const int32_t mapped = MappedKind(kind);
  DynamicArray<ColorRGBA32> texels;
  int64_t width = w, height = h;
  bool read = false;
  if (mapped == kGiQueryOutput0 || mapped == kGiQueryOutput1) {
    // The grid's systems share the texture: the block from the first system's place covers them all.
    Texture2D* texture = ResolveTexture(FindSystemOutputTexture(GetDataKey(systemKey), mapped == kGiQueryOutput0 ? 0 : 1));
    // Neighbouring systems share one border line of texels in the output: three columns of width
    // 32 cover 31 * 3 + 1 = 94 texels, not 96.
    width = int64_t{w - 1} * columns + 1, height = int64_t{h - 1} * rows + 1;
    read = texture != nullptr && ResizeTexels(texels, width, height) &&
           texture->GetPixelsRGBA32(system.carried[0], system.carried[1], int32_t(width), int32_t(height), 0,
                                    texels.begin(), 0);
  } else if (grid) {
    // Input and point images share no border, so whole cells lie side by side: three of width 32
    // make 96.
    width = int64_t{w} * columns, height = int64_t{h} * rows;
    read = ResizeTexels(texels, width, height) && BuildPreviewMosaic(table, index, columns, rows, kind, w, h, texels);
  } else {
    // ResizeTexels runs first and bounds the size, so the 32-bit product w * h cannot overflow.
    read = ResizeTexels(texels, width, height) && ReadQueryImage(systemKey, kind, texels.begin(), w * h);
  }
  if (!read) {
    texels.FreeStorage();
    return nullptr;
  }
  char name[64];
  std::snprintf(name, sizeof name, "GI preview %d %lldx%lld", mapped, static_cast<long long>(width),
                static_cast<long long>(height));
  Texture2D* texture = CreateGiOutputTexture(int32_t(width), int32_t(height), mapped, name);
  if (texture != nullptr) {
    texture->SetPixelsRGBA32Block(0, 0, int32_t(width), int32_t(height), 0, texels.begin());
    texture->Apply(false, false);
  }
  texels.FreeStorage();
  return texture;
}

// Expects a mosaic already sized to w * columns by h * rows. The grid's systems are consecutive
// records from firstSystem on, and one that is missing or unreadable fails the whole mosaic.
bool GiEngineManager::BuildPreviewMosaic(const LightingDataTable& table, int32_t firstSystem, int32_t columns,
                                         int32_t rows, int32_t kind, int32_t w, int32_t h,
                                         DynamicArray<ColorRGBA32>& mosaic) {
  const LightingEntry* first = table.GetSystemFirstEntry(firstSystem);
  if (first == nullptr) return false;
  DynamicArray<ColorRGBA32> cell;
  if (!ResizeTexels(cell, w, h)) return false;
  const int64_t mosaicWidth = int64_t{w} * columns;
  bool complete = true;
  for (int64_t j = 0; j < int64_t{columns} * rows && complete; ++j) {
    const int64_t at = firstSystem + j;
    complete = at < static_cast<int64_t>(table.systems.size);
    const LightingSystem* system = complete ? &table.systems[static_cast<size_t>(at)] : nullptr;
    float scaleOffset[4] = {};
    // The order matters: system is null once complete is false, and the positive scales tested
    // last are the divisors below.
    complete = complete && ReadQueryImage(GiSystemRuntimeKey(*system), kind, cell.begin(), w * h) &&
               table.GetTileScaleOffset(first->objectId, system->hash, scaleOffset) && scaleOffset[0] > 0.0f &&
               scaleOffset[1] > 0.0f;
    if (!complete) break;
    // The cell comes from the tile's placement, not its list position: scale 0.25 with offset 0.5
    // gives column 2. Rounding absorbs float error in the quotient.
    const long column = std::lround(scaleOffset[2] / scaleOffset[0]), row = std::lround(scaleOffset[3] / scaleOffset[1]);
    // A cell outside the grid would make the copy write outside the mosaic.
    complete = column >= 0 && column < columns && row >= 0 && row < rows;
    for (int32_t y = 0; y < h && complete; ++y) {
      // With w 32, h 16 and 3 columns, the cell at column 2, row 1 starts at texel 16 * 96 + 64 =
      // 1600.
      std::memcpy(mosaic.begin() + (int64_t{row} * h + y) * mosaicWidth + int64_t{column} * w,
                  cell.begin() + int64_t{y} * w, static_cast<size_t>(w) * sizeof(ColorRGBA32));
    }
  }
  cell.FreeStorage();
  return complete;
}
