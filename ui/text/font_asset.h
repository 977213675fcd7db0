// FontAsset (class 128, under AssetObject): the asset text is drawn with. It names its material and
// its glyph atlas texture and owns one FontData, which holds the glyph table, kerning, metrics and,
// for a dynamic font (character mapping -2), the font file's bytes, the family names to search, the
// fallback fonts, the FreeType faces opened for it and the state of the glyph atlas. Covers the
// records, construction, activation, the atlas texture lookup and the stored form (version 5, with
// the upgrades of versions 1 to 4).
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/core_string.h"
#include "objects/core/asset_object.h"
#include "objects/core/object_ids.h"
#include "ui/text/freetype_types.h"
#include "ui/text/rich_text.h"

class FaceCache;
class FontAsset;

constexpr ClassId kClassIdFontAsset = 128;
constexpr int16_t kFontAssetTransferVersion = 5;
constexpr int16_t kGlyphRecordTransferVersion = 2;
constexpr int32_t kCharacterMappingDynamic = -2;
constexpr int32_t kCharacterMappingUpperCase = 1;
constexpr int32_t kCharacterMappingLowerCase = 2;
// What both lineSpacing and pixelScale start as.
constexpr float kFontDefaultScale = 1.0f;
// Given to a dynamic font that names no family.
constexpr const char* kDefaultFontFamily = "Arimo";
// The largest font size: script-made fonts and glyph requests are capped at it.
constexpr int32_t kMaxFontSize = 500;
// A legacy grid font has at most one cell per 16-bit character.
constexpr int64_t kMaxGridCells = 65536;

// The glyph record's stored type name and the field name a former layout gave its advance.
constexpr const char* kTypeNameGlyphRecord = "GlyphRecord";
constexpr const char* kGlyphRecordFormerAdvanceField = "width";

struct GlyphRecord {
  uint32_t index = 0xFFFFFFFFu;  // character code - firstCharacter; all ones: not set
  FloatRect uvRect{0, 0, 0, 0};
  FloatRect vertexRect{0, 0, 0, 0};
  float advance = 0;
  int32_t size = 0;  // 0: the font's size
  int32_t style = 0;
  float scale = 1;
  int32_t lastUseFrame = 0;
  bool rotated = false;

  static constexpr int16_t kTransferVersion = kGlyphRecordTransferVersion;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// By index (unsigned), size, style, then scale. Inline: every glyph lookup's binary search calls it.
inline bool GlyphRecordLess(const GlyphRecord& a, const GlyphRecord& b) {
  if (a.index != b.index) return a.index < b.index;
  if (a.size != b.size) return a.size < b.size;
  if (a.style != b.style) return a.style < b.style;
  return a.scale < b.scale;
}

struct KerningPair {
  uint16_t first = 0;
  uint16_t second = 0;
  float amount = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// The atlas packer's records (filled by the glyph atlas).
struct AtlasRect {
  int32_t x, y, width, height;
};
struct AtlasCorner {
  int32_t x, y;
};

// One glyph as FreeType rendered it: the coverage bitmap's size and row pitch, the quad relative to
// the pen on the baseline and the advance, both divided by the render scale.
struct RenderedGlyph {
  int32_t width;
  int32_t height;
  int32_t pitch;
  FloatRect vertexRect;
  float advance;
};

class FontData {
 public:
  FontData(MemoryTag ownerTag, FontAsset* owner);
  ~FontData();
  FontData(const FontData&) = delete;
  FontData& operator=(const FontData&) = delete;

  void ResetSettings();
  // After load or creation: legacy grid units converted, the glyph index rebuilt, a dynamic font's
  // faces opened and its atlas emptied, text meshes refreshed unless the mode's lowest bit says not.
  void Activate(int32_t mode);

  // The glyph table. ch is a character code, size a pixel size (0: the font's size), style the style
  // bits; a non-null warning word is OR-ed with 1 when the font cannot serve the size and with 2 when
  // it cannot serve the style (static fonts only). Lookups binary-search glyphIndex.
  // The found glyph's rectangles and orientation; all zero when there is none.
  void GetGlyphRects(uint32_t ch, int32_t size, int32_t style, float scale, FloatRect* vertexRect, FloatRect* uvRect,
                     bool* rotated, int32_t* warning);
  // Whether the glyph is there; a found glyph is stamped with the current frame (which keeps it
  // through an atlas rebuild in that frame).
  bool HasGlyph(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning);
  bool HasCharacter(uint32_t ch, int32_t size, int32_t style);
  // The glyph's advance x advanceScale; 0 when there is none.
  float GetGlyphAdvance(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning);
  static bool IsRenderableCharacter(uint32_t ch) { return ch >= 32; }
  // The indexed glyph of the normalised key, or null: what the three lookups above read.
  GlyphRecord* FindGlyph(uint32_t ch, int32_t size, int32_t style, float scale, int32_t* warning);
  // The index of the first character whose advance takes the sum past width; count when all fit, -1
  // when a character before that has no glyph.
  int32_t GetCharacterIndexAtWidth(const char16_t* text, int32_t count, float width, int32_t size, int32_t style);
  // Appends a glyph and indexes it (an equal key already indexed stays); false (reported, nothing
  // changed) when there is no room.
  bool AddGlyphRecord(const FloatRect& uvRect, const FloatRect& vertexRect, float advance, uint32_t ch, bool rotated,
                      int32_t size, int32_t style, float scale);
  void RebuildGlyphIndex();

  // The dynamic glyph atlas; for any other character mapping EnsureGlyphs and ResetAtlas answer true.
  // Renders and packs every glyph of text (tags: the rich-text records that change size and style)
  // that is missing; a full atlas is grown and rebuilt. False when the atlas cannot be had.
  bool EnsureGlyphs(const char16_t* text, int32_t count, int32_t size, float scale, int32_t style,
                    const DynamicArray<RichTextTag>* tags);
  bool RasterizeGlyphIntoAtlas(uint32_t ch, int32_t size, float scale, int32_t style);
  // Drops every glyph and clears the texture; false past the texture limit or without a texture.
  bool ResetAtlas();
  void GrowAtlas(int32_t glyphPixelSize);
  // Places a width x height cell first fit in the current tile (moving to the next tiles when it is
  // full): the cell in tile coordinates; false when no tile has room.
  bool PackCell(int32_t width, int32_t height, AtlasRect* cell);
  bool RectIsFree(const AtlasRect& rect) const;
  void ResetPacker();
  void NotifyAtlasRebuilt();

  // Replaces the family names of a dynamic font when they differ, and then empties the atlas; a
  // static font keeps its names (reported).
  void SetFontNames(const DynamicArray<CoreString>& names);

  // The faces: the font's own file, then its fallback fonts, the system's fonts and the global
  // fallback family names.
  void LoadMemoryFaces();
  FT_Face FindFaceForCharacter(int32_t style, uint32_t ch);
  // The 8-bit coverage rows of one glyph at size x scale pixels per em, or null (an empty glyph such
  // as a space still fills out); out is untouched when no face has the character or FreeType fails.
  const uint8_t* RenderGlyph(uint32_t ch, int32_t size, float scale, int32_t style, RenderedGlyph* out);

  DynamicArray<KerningPair> kerningPairs;
  float advanceScale = 1;
  int32_t glyphGap = 0;
  int32_t glyphPadding = 1;
  int32_t firstCharacter = 0;
  int32_t characterMapping = 0;
  float pixelScale = kFontDefaultScale;
  DynamicArray<GlyphRecord> glyphs;
  DynamicArray<GlyphRecord> glyphIndex;
  FontAsset* owner;
  DynamicArray<uint8_t> fontFileBytes;
  DynamicArray<CoreString> fontNames;
  DynamicArray<GlobalObjectId> fallbackFonts;
  DynamicArray<AtlasRect> placedRects;
  DynamicArray<AtlasCorner> cornerCandidates;
  int32_t currentCandidate = 0;
  int32_t atlasWidth = 256;
  int32_t atlasHeight = 256;
  int32_t tileSize = 1;
  int32_t tileIndex = 0;
  uint32_t baseStyle = 0;
  float ascent = 0;
  float descent = 0;
  int32_t renderMode = 0;
  FaceCache* faceCache;

  // The stored fields after the asset's own (they sit in the asset's node).
  template <class Archive>
  void Transfer(Archive& archive);

 private:
  void ConvertLegacyGrid();
};

class FontAsset : public AssetObject {
 public:
  FontAsset(MemoryTag memoryTag, int32_t creationMode);
  ~FontAsset() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static TypeInfo typeInfo;
  static constexpr int16_t kTransferVersion = kFontAssetTransferVersion;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  void CompleteSetup(int32_t mode) override;
  void ResetToDefaults() override;

  GlobalObjectId GetMaterial() const { return material; }
  float GetAscent() const { return fontData != nullptr ? fontData->ascent : 0.0f; }
  // The atlas texture: the own reference when it resolves, else the material's main texture, else 0.
  GlobalObjectId GetAtlasTexture() const;

  float lineSpacing = kFontDefaultScale;
  int32_t fontSize = 0;
  GlobalObjectId material = 0;
  GlobalObjectId texture = 0;
  FontData* fontData = nullptr;
};

// The object when it is a live FontAsset, else null.
FontAsset* AsFontAsset(Object* object);
// Text meshes are rebuilt after atlases changed: the text-mesh cache is cleared, then every world
// text rebuilds its mesh (through the hooks of text_mesh_hooks.h).
void RefreshAllTextMeshes();
// Every live font's atlas emptied, then the text meshes refreshed (after the device lost its textures).
void RebuildAllFontAtlases();

// Registers class 128 with its class callbacks (the FreeType library and the name lists live from the
// class's start to its cleanup).
void RegisterFontClass();
