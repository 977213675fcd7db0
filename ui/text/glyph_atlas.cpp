// The dynamic glyph atlas of FontData: missing glyphs rendered with FreeType, packed first fit into
// square tiles laid out across the atlas texture, and uploaded; a full atlas grows and is rebuilt with
// the glyphs the request and the current frame need, after which every text mesh is refreshed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_selection.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "objects/interfaces/managed_method_call.h"
#include "render/textures/texture2d.h"
#include "graphics/device/texture_size_rules.h"
#include "ui/text/glyph_table.h"
#include "ui/text/rich_text.h"
#include "ui/text/text_format_stack.h"
#include "ui/text/text_mesh_hooks.h"

namespace {

// The largest atlas side, whatever the device allows.
constexpr int32_t kMaxAtlasSize = 4096;
// The renderer kind that re-creates the atlas texture on every reset, as OpenGL kinds do.
constexpr int32_t kRendererKindRecreatesAtlas = 16;
// The one-byte coverage format of the atlas.
constexpr int32_t kAtlasTextureFormat = 1;
// How much more room than the current density suggests a rebuilt atlas gets, for the packing's waste.
constexpr double kAtlasAreaSafetyFactor = 1.25;
// Below this the zero fill of a reset lives on the stack.
constexpr size_t kStackFillBytes = 2000;

TextMeshHook gTextMeshCacheClearHook = nullptr;
TextMeshHook gWorldTextRebuildHook = nullptr;
ManagedMethod* gAtlasRebuiltMethod = nullptr;
// EnsureGlyphs calls running, counting those the text refresh of a rebuild starts.
int32_t gAtlasRebuildNesting = 0;

int32_t CurrentFrame() {
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->frameCount : 0;
}

// floor(x + 1/2).
int32_t RoundHalfUp(double x) { return TruncateToInt32(std::floor(x + 0.5)); }

// Chooses the upload route. Through the image, texels reach the device with a later Apply;
// otherwise UploadAtlasRegion writes to the device directly.
bool UpdatesThroughImage() { return GetGraphicsCapabilities()->updatesTexturesThroughImage != 0; }

Texture2D* ResolveAtlasTexture(const FontAsset* owner) {
  if (owner == nullptr) return nullptr;
  const GlobalObjectId id = owner->GetAtlasTexture();
  return dynamic_cast<Texture2D*>(ResolveObjectReference(&id));
}

// width x height coverage bytes, rows pitch apart, to texel (x, y) of the atlas: into the texture's
// CPU image (uploaded later) or straight to the device.
void UploadAtlasRegion(Texture2D* texture, const uint8_t* bytes, int32_t pitch, int32_t x, int32_t y, int32_t width,
                       int32_t height) {
  if (texture == nullptr || width <= 0 || height <= 0) return;
  if (UpdatesThroughImage()) {
    ImageView view;
    if (!texture->GetWritableImage(view, 0, 0)) return;
    // The row copies below have no bounds check, so a region not wholly inside the image is
    // dropped.
    if (x < 0 || y < 0 || x + width > view.width || y + height > view.height) return;
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(view.Row(y + row) + x, bytes + static_cast<size_t>(row) * static_cast<size_t>(pitch),
                  static_cast<size_t>(width));
    }
    return;
  }
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  // This call is given pitch but not width, so rows must arrive without padding bytes; PlaceGlyph
  // repacks wider rows for that reason.
  device->UpdateTextureRegion(texture->textureId, 0, x, y, pitch, height, kAtlasTextureFormat, bytes, pitch * height,
                              texture->GetUploadColorSpace());
}

// Keeps the keys sorted and unique. A key already present answers true with inserted false, so its
// area is not counted twice; false means the array could not grow.
bool InsertKey(DynamicArray<GlyphRecord>& keys, const GlyphRecord& key, bool* inserted) {
  GlyphRecord* at = std::lower_bound(keys.begin(), keys.end(), key, GlyphRecordLess);
  *inserted = false;
  if (at != keys.end() && !GlyphRecordLess(key, *at)) return true;
  if (keys.Insert(static_cast<size_t>(at - keys.begin()), key) == nullptr) return false;
  *inserted = true;
  return true;
}

// EnsureGlyphs acts on the difference: a full atlas leads to a rebuild and another try, while a
// refusal ends the request, since a larger atlas would not cure a lack of memory.
enum class GlyphPlacement { kPlaced, kAtlasFull, kRefused };

// Candidate corners in x + y order, then x order.
bool CornerLess(const AtlasCorner& a, const AtlasCorner& b) {
  // Tiles fill outwards from their origin: (3, 1) with sum 4 comes before (0, 5) with sum 5, and
  // (1, 3) before (3, 1).
  if (a.x + a.y != b.x + b.y) return a.x + a.y < b.x + b.y;
  return a.x < b.x;
}

// Inserts a corner (an equal one is kept once), keeping the current candidate on the same corner.
void InsertCorner(FontData& font, AtlasCorner corner) {
  DynamicArray<AtlasCorner>& set = font.cornerCandidates;
  AtlasCorner* at = std::lower_bound(set.begin(), set.end(), corner, CornerLess);
  if (at != set.end() && at->x == corner.x && at->y == corner.y) return;
  const size_t position = static_cast<size_t>(at - set.begin());
  // Room was reserved before the placement began.
  set.Insert(position, corner);
  // In a fresh 256-texel tile a 10 x 20 cell uses up (0, 0). Then (10, 0) enters at position 0 and
  // (0, 20) at position 1, so the cursor ends at 2, past the end, and the next search starts again
  // from the first corner.
  if (position <= static_cast<size_t>(font.currentCandidate)) ++font.currentCandidate;
}

GlyphPlacement PlaceGlyph(FontData& font, uint32_t ch, int32_t size, float scale, int32_t style) {
  RenderedGlyph rendered{0, 0, 0, FloatRect{0, 0, 0, 0}, 0};
  // The base style takes part in rendering, but the record is filed under the requested style
  // alone, which is what EnsureGlyphs looks up.
  const uint8_t* bitmap = font.RenderGlyph(ch, size, scale, style | static_cast<int32_t>(font.baseStyle), &rendered);
  int32_t w = rendered.width;
  int32_t h = rendered.height;
  int32_t pitch = std::abs(rendered.pitch);
  float advance = rendered.advance;
  // The glyph has an area but no pixels. It is still placed, as an empty cell with zero advance,
  // so later requests find its record and do not render it again. A blank with no area keeps its
  // advance.
  if (bitmap == nullptr && w * h != 0) {
    w = 0;
    h = 0;
    advance = 0;
  }

  // Everything the placement may need is had first: a refusal changes nothing.
  const auto reserveMore = [](auto& array, size_t more) {
    const size_t needed = array.size + more;
    if (array.Capacity() >= needed) return true;
    return array.ReserveElements(std::max(needed, array.Capacity() * 2));
  };
  const size_t placedNeeded = font.placedRects.size + 1;
  const size_t placedGrown = std::max(placedNeeded, font.placedRects.Capacity() + font.placedRects.Capacity() / 2);
  // The packer's own room too, so that a refusal there is not taken for a full atlas.
  if (!reserveMore(font.glyphs, 1) || !reserveMore(font.glyphIndex, 1) || !reserveMore(font.cornerCandidates, 2) ||
      (font.placedRects.Capacity() < placedNeeded && !font.placedRects.ReserveElements(placedGrown))) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for a glyph of the font %s",
                  font.owner != nullptr ? font.owner->GetName() : "");
    return GlyphPlacement::kRefused;
  }

  uint8_t* turned = nullptr;
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  bool rotated = false;
  const bool needsCopy = bitmap != nullptr && (w > h || pitch > w);
  if (needsCopy) {
    turned = static_cast<uint8_t*>(ENGINE_ALLOCATE(bytes, kMemoryTagThreadTemp));
    if (turned == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not allocate a glyph bitmap of %d x %d", w, h);
      return GlyphPlacement::kRefused;
    }
  }
  if (w > h) {
    // Turned a quarter so that cells are taller than wide; texel (x, y) lands at (w-1-x) x h + (h-1-y).
    if (turned != nullptr) {
      // In a 3 x 2 bitmap texel (0, 0) goes to byte 2 * 2 + 1 = 5 and texel (2, 1) to byte 0. The
      // new rows are h bytes long, which is the width after the swap.
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          turned[static_cast<size_t>(w - 1 - x) * h + (h - 1 - y)] = bitmap[static_cast<size_t>(y) * pitch + x];
        }
      }
    }
    std::swap(w, h);
    pitch = w;
    rotated = true;
  } else if (pitch > w) {
    if (turned != nullptr) {
      for (int32_t y = 0; y < h; ++y) std::memcpy(turned + static_cast<size_t>(y) * w, bitmap + static_cast<size_t>(y) * pitch, w);
    }
    pitch = w;
  }
  const uint8_t* pixels = turned != nullptr ? turned : bitmap;

  FloatRect vertexRect = rendered.vertexRect;
  // Padding is counted in atlas texels, hence the division by scale. The signs fit a height that
  // runs down from y as a negative number: with p = 1, y = 10 and height -8 become 11 and -10, so
  // the lower edge moves from 2 to 1.
  const float p = static_cast<float>(font.glyphPadding) / scale;
  vertexRect.x -= p;
  vertexRect.y += p;
  vertexRect.width += 2 * p;
  vertexRect.height -= 2 * p;
  // With gap 1, padding 1 and width 10 the cell is 13 texels wide. The UV rectangle covers 12 of
  // them; the gap stays outside it and keeps neighbours apart.
  const int32_t cellW = font.glyphGap + 2 * font.glyphPadding + w;
  const int32_t cellH = font.glyphGap + 2 * font.glyphPadding + h;

  AtlasRect cell;
  if (!font.PackCell(cellW, cellH, &cell)) {
    FreeTagged(turned, kMemoryTagThreadTemp);
    return GlyphPlacement::kAtlasFull;
  }

  // Tiles are numbered along the atlas rows. Tile 5 of size 128 in an atlas 512 wide starts at
  // 640, giving x = 640 % 512 = 128 and tile row 640 / 512 = 1, so y = 128.
  const int64_t tileStart = static_cast<int64_t>(font.tileIndex) * font.tileSize;
  const int32_t x = cell.x + static_cast<int32_t>(tileStart % font.atlasWidth);
  const int32_t y = cell.y + font.tileSize * static_cast<int32_t>(tileStart / font.atlasWidth);
  if (pixels != nullptr) {
    UploadAtlasRegion(ResolveAtlasTexture(font.owner), pixels, pitch, x + font.glyphPadding, y + font.glyphPadding, w,
                      h);
  }
  const float atlasW = static_cast<float>(font.atlasWidth);
  const float atlasH = static_cast<float>(font.atlasHeight);
  const int32_t padded = 2 * font.glyphPadding;
  // V starts after the last padded row and its height is negative, so users of the rectangle must
  // keep the sign. The values are fractions of the current atlas size.
  const FloatRect uvRect{static_cast<float>(x) / atlasW, static_cast<float>(y + h + padded) / atlasH,
                         static_cast<float>(w + padded) / atlasW, -static_cast<float>(h + padded) / atlasH};
  font.AddGlyphRecord(uvRect, vertexRect, advance, ch, rotated, size, style, scale);
  FreeTagged(turned, kMemoryTagThreadTemp);
  return GlyphPlacement::kPlaced;
}

void FreeKeysAndStack(DynamicArray<GlyphRecord>& keys, TextFormatStack& stack) {
  keys.FreeStorage();
  stack.Destroy();
}

}  // namespace

void SetTextMeshCacheClearHook(TextMeshHook hook) { gTextMeshCacheClearHook = hook; }
void SetWorldTextRebuildHook(TextMeshHook hook) { gWorldTextRebuildHook = hook; }
void SetFontAtlasRebuiltMethod(ManagedMethod* method) { gAtlasRebuiltMethod = method; }
ManagedMethod* GetFontAtlasRebuiltMethod() { return gAtlasRebuiltMethod; }

// Entry point for callers outside the engine: the request step calls PlaceGlyph, whose answer tells a full atlas from
// a refused glyph.
bool FontData::RasterizeGlyphIntoAtlas(uint32_t ch, int32_t size, float scale, int32_t style) {
  return PlaceGlyph(*this, ch, size, scale, style) == GlyphPlacement::kPlaced;
}

// Finds a free corner in the current tile, or moves on to the next tile. The packer remembers the
// cells of one tile, so earlier tiles are not searched again until ResetAtlas starts over. False
// means that no remaining tile fits the cell or that the arrays could not grow.
bool FontData::PackCell(int32_t cellW, int32_t cellH, AtlasRect* placed) {
  const size_t placedNeeded = placedRects.size + 1;
  if ((placedRects.Capacity() < placedNeeded &&
       !placedRects.ReserveElements(std::max(placedNeeded, placedRects.Capacity() + placedRects.Capacity() / 2))) ||
      (cornerCandidates.Capacity() < cornerCandidates.size + 2 &&
       !cornerCandidates.ReserveElements(std::max(cornerCandidates.size + 2, cornerCandidates.Capacity() * 2)))) {
    ENGINE_REPORT(kReportMemoryError, "Could not grow the glyph packer of %s", owner != nullptr ? owner->GetName() : "");
    return false;
  }
  const int32_t side = std::max(tileSize, 1);
  const int32_t tileCount = (atlasHeight / side) * (atlasWidth / side);
  int32_t found = -1;
  for (;;) {
    // From the current candidate to the end, then once more from the first.
    const int32_t start = currentCandidate;
    // With the cursor at 3 among 5 corners, pass 0 tries 3 and 4 and pass 1 tries 0 to 4. From 0
    // the first pass has seen them all.
    for (int32_t pass = 0; pass < 2 && found < 0; ++pass) {
      if (pass == 1) {
        if (start == 0) break;
        currentCandidate = 0;
      }
      for (int32_t c = pass == 0 ? start : 0; c < static_cast<int32_t>(cornerCandidates.size); ++c) {
        const AtlasCorner corner = cornerCandidates[c];
        if (RectIsFree(AtlasRect{corner.x, corner.y, cellW, cellH})) {
          found = c;
          break;
        }
      }
    }
    if (found >= 0) break;
    if (tileIndex + 1 >= tileCount) return false;
    ++tileIndex;
    ResetPacker();
  }
  // The corner is a starting point: the cell slides left, then up, until it meets the tile's edge
  // or another cell. RectIsFree refuses negative coordinates, which ends both loops.
  AtlasRect cell{cornerCandidates[found].x, cornerCandidates[found].y, cellW, cellH};
  while (RectIsFree(AtlasRect{cell.x - 1, cell.y, cellW, cellH})) --cell.x;
  while (RectIsFree(AtlasRect{cell.x, cell.y - 1, cellW, cellH})) --cell.y;
  placedRects.PushBack(cell);
  // The successor of the used corner takes its place in the order.
  std::memmove(static_cast<void*>(cornerCandidates.data + found), cornerCandidates.data + found + 1,
               (cornerCandidates.size - found - 1) * sizeof(AtlasCorner));
  --cornerCandidates.size;
  currentCandidate = found;
  // One used corner gives way to at most two, right of the cell and below it. A corner on the
  // tile's edge is left out, as nothing could fit there.
  if (cell.x + cellW < tileSize) InsertCorner(*this, AtlasCorner{cell.x + cellW, cell.y});
  if (cell.y + cellH < tileSize) InsertCorner(*this, AtlasCorner{cell.x, cell.y + cellH});
  *placed = cell;
  return true;
}

// Coordinates are relative to the tile. The comparisons are strict, so touching cells do not
// collide: a cell at x = 0 of width 10 leaves x = 10 free.
bool FontData::RectIsFree(const AtlasRect& r) const {
  if (r.x < 0 || r.y < 0 || r.x + r.width > tileSize || r.y + r.height > tileSize) return false;
  for (const AtlasRect& placed : placedRects) {
    if (r.x < placed.x + placed.width && r.y < placed.y + placed.height && placed.x < r.x + r.width &&
        placed.y < r.y + r.height) {
      return false;
    }
  }
  return true;
}

void FontData::ResetPacker() {
  cornerCandidates.size = 0;
  placedRects.size = 0;
  // PackCell tries nothing but listed corners, so a new tile needs this first one.
  if (cornerCandidates.PushBack(AtlasCorner{0, 0}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not start the glyph packer of %s", owner != nullptr ? owner->GetName() : "");
  }
  currentCandidate = 0;
}

void FontData::GrowAtlas(int32_t glyphPixelSize) {
  // The shorter side doubles, height first when they are equal: 256 x 256 becomes 256 x 512, then
  // 512 x 512.
  if (atlasWidth < atlasHeight) {
    atlasWidth *= 2;
  } else {
    atlasHeight *= 2;
  }
  // A cell cannot span tiles, so the tile grows with the glyph size: 50 pixels ask for 200,
  // rounded up to 256, but no more than the atlas width. The clamp keeps the value positive and
  // within 32 bits.
  const int64_t wanted = std::clamp<int64_t>(4 * static_cast<int64_t>(glyphPixelSize), 1, int64_t{1} << 30);
  tileSize = std::max(tileSize, NextPowerOfTwo(static_cast<int32_t>(wanted)));
  tileSize = std::min(tileSize, atlasWidth);
}

// Empties the atlas: zero texels, no glyph records and a packer back at the first tile. Fonts that
// are not dynamic answer true untouched. After a reset glyphs must be placed again and text meshes
// refreshed, as their old coordinates are void.
bool FontData::ResetAtlas() {
  if (characterMapping != kCharacterMappingDynamic) return true;
  const int32_t maxSize = std::min(kMaxAtlasSize, GetGraphicsCapabilities()->maxTextureSize);
  if (atlasWidth > maxSize || atlasHeight > maxSize) {
    ENGINE_REPORT(kReportError, "The glyph atlas of the font %s cannot grow past %d texels",
                  owner != nullptr ? owner->GetName() : "", maxSize);
    // The sides return to the limit so that a later reset can pass this check. This call still
    // fails, which ends the growth loop in EnsureGlyphs.
    atlasWidth = maxSize;
    atlasHeight = maxSize;
    return false;
  }
  const size_t fillBytes = static_cast<size_t>(atlasWidth) * static_cast<size_t>(atlasHeight);
  uint8_t stackFill[kStackFillBytes];
  uint8_t* fill = stackFill;
  // A 32 x 32 atlas needs 1024 bytes and uses the stack; 64 x 64 needs 4096 and is allocated.
  if (fillBytes >= kStackFillBytes) {
    fill = static_cast<uint8_t*>(ENGINE_ALLOCATE(fillBytes, kMemoryTagThreadTemp));
    if (fill == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not clear the glyph atlas of %s", owner != nullptr ? owner->GetName() : "");
      return false;
    }
  }
  std::memset(fill, 0, fillBytes);
  glyphs.size = 0;
  if (glyphs.OwnsBuffer()) glyphs.FreeStorage();
  glyphs.data = nullptr;
  glyphs.capacity = 0;
  glyphIndex.size = 0;

  bool result = false;
  Texture2D* texture = ResolveAtlasTexture(owner);
  if (texture != nullptr) {
    const bool throughImage = UpdatesThroughImage();
    // The CPU image route keeps the image for later uploads; the device route needs it only once.
    texture->readable = throughImage;
    // Glyphs are drawn texel for texel: anisotropic taps, forced on by a quality setting, would blur them.
    texture->settings.anisoLevel = 0;
    RenderDevice* device = GetCurrentRenderDevice();
    const int32_t kind = device != nullptr ? device->GetRendererKind() : 0;
    bool created = true;
    // Other renderers reuse an uploaded texture of the right size. A new one is applied before the
    // fill, so that the device route has a texture to write into.
    if (kind == kRendererKindRecreatesAtlas || IsOpenGLRendererKind(kind) || texture->width != atlasWidth ||
        texture->height != atlasHeight || !texture->uploaded) {
      created = texture->InitTexture(atlasWidth, atlasHeight, kAtlasTextureFormat, 0, 1, -1, nullptr);
      if (created) texture->Apply(false, false);
    }
    if (created) {
      UploadAtlasRegion(texture, fill, atlasWidth, 0, 0, atlasWidth, atlasHeight);
      if (throughImage) texture->Apply(false, false);
      result = true;
    }
  }
  if (fill != stackFill) FreeTagged(fill, kMemoryTagThreadTemp);
  if (!result) return false;
  ResetPacker();
  tileIndex = 0;
  const int32_t fontSize = owner != nullptr ? owner->fontSize : 0;
  // A tile enlarged by GrowAtlas keeps its size here unless the texture limit is lower. Font size
  // 20 asks for 160, which rounds up to 256.
  tileSize = std::min(maxSize, std::max(tileSize, NextPowerOfTwo(8 * fontSize)));
  return true;
}

// Lists the distinct glyphs of the text, places those the atlas lacks, then publishes the result.
// A false answer can come after some glyphs were already placed.
bool FontData::EnsureGlyphs(const char16_t* text, int32_t count, int32_t size, float scale, int32_t style,
                            const DynamicArray<RichTextTag>* tags) {
  if (characterMapping != kCharacterMappingDynamic) return true;
  if (ResolveAtlasTexture(owner) == nullptr && !ResetAtlas()) return false;
  const int32_t fontSize = owner != nullptr ? owner->fontSize : 0;

  DynamicArray<GlyphRecord> keys;
  keys.tag = kMemoryTagThreadTemp;
  TextFormatStack stack;
  if (!keys.ReserveElements(static_cast<size_t>(std::max(count, 1))) || !stack.Construct(0xFFFFFFFFu, size, style)) {
    ENGINE_REPORT(kReportMemoryError, "Could not list the %d characters a text needs", count);
    FreeKeysAndStack(keys, stack);
    return false;
  }
  int32_t maxSize = 0;
  double requestedArea = 0;
  const auto addKey = [&](const GlyphRecord& key) {
    bool inserted = false;
    if (!InsertKey(keys, key, &inserted)) return false;
    if (inserted) {
      // Size squared is a rough area. The density computed for a rebuild uses the same measure, so
      // the two can be compared.
      requestedArea += static_cast<double>(key.size) * key.size;
      maxSize = std::max(maxSize, key.size);
    }
    return true;
  };
  size_t tagCursor = 0;
  for (int32_t i = 0; i < count;) {
    bool stackHeld = true;
    // Tags must be sorted by start, since the cursor just moves forward. In a text of 9 units, a
    // tag at 1 of length 3 takes i to 4 and changes the format for that character; a tag at 5 of
    // length 4 takes i to 9, the end.
    while (tags != nullptr && tagCursor < tags->size && (*tags)[tagCursor].start <= i) {
      i += (*tags)[tagCursor].length;
      stackHeld = stack.Apply((*tags)[tagCursor]) && stackHeld;
      ++tagCursor;
    }
    if (!stackHeld) {
      FreeKeysAndStack(keys, stack);
      return false;
    }
    if (i >= count) break;
    const TextFormat& format = stack.Top();
    GlyphRecord key;
    // Stored relative to firstCharacter: with 32, character 65 becomes 33. The placement loop adds
    // it back and cuts to 16 bits.
    key.index = MapGlyphCharacter(characterMapping, text[i]) - static_cast<uint32_t>(firstCharacter);
    key.size = NormalizeGlyphSize(format.size, fontSize);
    key.style = format.style;
    key.scale = scale;
    if (!addKey(key)) {
      ENGINE_REPORT(kReportMemoryError, "Could not list the characters a text needs");
      FreeKeysAndStack(keys, stack);
      return false;
    }
    ++i;
  }

  bool rebuilt = false;
  bool added = false;
  for (size_t k = 0; k < keys.size;) {
    const GlyphRecord key = keys[k];
    const uint32_t ch = static_cast<uint16_t>(key.index + static_cast<uint32_t>(firstCharacter));
    if (!IsRenderableCharacter(ch) || HasGlyph(ch, key.size, key.style, scale, nullptr)) {
      ++k;
      continue;
    }
    const GlyphPlacement placement = PlaceGlyph(*this, ch, key.size, scale, key.style);
    if (placement == GlyphPlacement::kPlaced) {
      added = true;
      ++k;
      continue;
    }
    if (placement == GlyphPlacement::kRefused) {
      FreeKeysAndStack(keys, stack);
      return false;
    }
    // The atlas is full.
    if (rebuilt) {
      // The estimated size was not enough, so each further attempt doubles a side until everything
      // fits or ResetAtlas refuses.
      GrowAtlas(RoundHalfUp(maxSize * scale));
    } else {
      double totalArea = 0;
      const int32_t frame = CurrentFrame();
      for (const GlyphRecord& glyph : glyphIndex) totalArea += static_cast<double>(glyph.size) * glyph.size;
      for (size_t g = 0; g < glyphIndex.size; ++g) {
        const GlyphRecord glyph = glyphIndex[g];
        // Glyphs used in this frame join the request, as text already laid out may need them;
        // older ones are dropped until asked for again.
        if (glyph.lastUseFrame != frame) continue;
        GlyphRecord used;
        used.index = glyph.index;
        used.size = glyph.size;
        used.style = glyph.style;
        used.scale = glyph.scale;
        if (!addKey(used)) {
          ENGINE_REPORT(kReportMemoryError, "Could not keep the glyphs of this frame in a rebuilt atlas");
          FreeKeysAndStack(keys, stack);
          return false;
        }
      }
      // Density is the glyph area per texel the old packing reached. With 40000 in a 256 x 256
      // atlas, a request of 10000 needs 20480 texels and the size stays; a request of 40000 needs
      // 81920, so the atlas grows to 256 x 512.
      const double density =
          totalArea > 0 ? totalArea / (static_cast<double>(atlasWidth) * static_cast<double>(atlasHeight)) : 2.0;
      const double neededTexels = std::floor(requestedArea / density * kAtlasAreaSafetyFactor + 0.5);
      // Converting a double beyond the 64-bit range is undefined, so a huge need becomes the
      // largest integer instead.
      const uint64_t needed = neededTexels > 1e18 ? UINT64_MAX : static_cast<uint64_t>(neededTexels);
      // Growth past the texture limit is refused by the reset below.
      while (static_cast<uint64_t>(atlasWidth) * static_cast<uint64_t>(atlasHeight) < needed &&
             atlasWidth <= kMaxAtlasSize && atlasHeight <= kMaxAtlasSize) {
        GrowAtlas(RoundHalfUp(maxSize * scale));
      }
    }
    if (!ResetAtlas()) {
      FreeKeysAndStack(keys, stack);
      return false;
    }
    rebuilt = true;
    // The reset wiped the glyphs placed so far, and added keys may have shifted positions, so
    // placement starts over.
    k = 0;
  }
  FreeKeysAndStack(keys, stack);

  // On the image route a single Apply sends the new glyphs together, before any mesh is refreshed.
  if (added && UpdatesThroughImage()) {
    if (Texture2D* texture = ResolveAtlasTexture(owner)) texture->Apply(false, false);
  }
  if (rebuilt) {
    // The refresh can lead back into EnsureGlyphs and even to another rebuild. The counter leaves
    // the script call to the outermost rebuild, after the meshes are refreshed.
    ++gAtlasRebuildNesting;
    RefreshAllTextMeshes();
    --gAtlasRebuildNesting;
    if (gAtlasRebuildNesting == 0) NotifyAtlasRebuilt();
  }
  return true;
}

void FontData::NotifyAtlasRebuilt() {
  ManagedMethod* method = GetFontAtlasRebuiltMethod();
  if (method == nullptr || owner == nullptr) return;
  ManagedObject* object = GetManagedAssetLookup().GetOrCreateScriptObject(owner);
  if (object == nullptr) return;
  ManagedMethodCall call;
  call.Construct(method, false);
  call.AddManagedObject(object);
  call.logExceptions = 0;
  ManagedObject* exception = nullptr;
  // A managed exception changes nothing here.
  call.Invoke(&exception);
}

void RefreshAllTextMeshes() {
  // The cache is cleared first, so that a mesh the world texts ask it for cannot carry coordinates
  // of the old atlas.
  if (gTextMeshCacheClearHook != nullptr) gTextMeshCacheClearHook();
  if (gWorldTextRebuildHook != nullptr) gWorldTextRebuildHook();
}

void RebuildAllFontAtlases() {
  DynamicArray<Object*> fonts;
  fonts.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(&FontAsset::typeInfo, fonts, 0);
  // Each atlas is reset before the single refresh at the end, so text is not laid out against a
  // font still waiting for its reset. A failed reset does not stop the others.
  for (Object* object : fonts) {
    FontAsset* font = AsFontAsset(object);
    if (font != nullptr && font->fontData != nullptr) font->fontData->ResetAtlas();
  }
  fonts.FreeStorage();
  RefreshAllTextMeshes();
}
