// The text layout generator: one UTF-16 text, a font and layout settings become one quad of four
// vertices per character (invisible characters included, plus four for the final line break),
// triangle index lists per material, and per-character and per-line records. Glyphs are placed with
// kerning, words wrap at a width, lines are spaced from the font's metrics and aligned about x = 0,
// tabs go to tab stops, rich-text tags change the format and place inline quads, and coordinates can
// be snapped to pixels. x grows right and y down; the first line's top is at y = 0.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "foundation/text/wide_buffer.h"
#include "ui/text/font_asset.h"
#include "ui/text/rich_text.h"
#include "ui/text/text_format_stack.h"

// The most characters one layout places: every vertex index fits 16 bits.
constexpr int32_t kMaxTextCharacters = 16382;
constexpr int32_t kMaxTextMaterials = 8;
// The height and width layouts treat as unlimited.
constexpr float kUnlimitedTextExtent = 1.0e7f;

struct TextVertex {
  Float3 position;
  Float3 normal;
  PackedColor color;  // byte order r, g, b, a unless the device swaps
  Float2 uv0;
  Float2 uv1;
  float tangent[4];
};
static_assert(sizeof(TextVertex) == 60);

struct TextCharacterPlacement {
  float x;
  float y;
};

struct TextLineRecord {
  int32_t firstCharacter;
  int32_t height;
  float topY;
};

struct TextLayoutSettings {
  WideBuffer text;
  FontData* fontData;
  Rgba8Color color;
  int32_t fontSize;  // 0: the font's own size
  float scaleFactor;
  Float2 extents;    // width > 0 wraps; height limits the lines
  bool richText;
  int32_t fontStyle;
  float lineSpacing;
  int32_t alignment;  // 0 left, 1 centred, 2 right
  int32_t tabSize;
  bool pixelSnap;
  float snapScale;
  float sizeRatio;
  bool deviceColourOrder;
  bool keepAfterOverflow;
  bool alignByGeometry;
  DynamicArray<TextVertex>* vertices;  // at least 4 x (text length + 1) elements
};

// The kerning pair of (first, second), or null; pairs are ordered by first, then second.
const KerningPair* LowerBoundKerningPair(const DynamicArray<KerningPair>& pairs, uint16_t first, uint16_t second);
const KerningPair* FindKerningPair(const FontData& font, uint16_t first, uint16_t second);

class TextMeshCacheEntry;

class TextLayoutBuilder {
 public:
  // Stores the settings and the base format; false (reported) when the text copy cannot be had.
  bool Construct(const TextLayoutSettings& settings);
  // Tags, glyphs and arrays ready; false (reported) when the arrays cannot be had.
  bool Prepare();
  // Lays out every character; the result is fits. error goes to the glyph lookups.
  bool LayOut(int32_t* error);
  FloatRect GetTextRect() const;
  int32_t GetVertexCount() const { return static_cast<int32_t>(cursor - firstVertex); }
  // Copies the laid-out vertices, indices and placements and the entry's bounds into the entry's mesh
  // (made when it has none). False (reported) when the mesh or the placements cannot be had.
  bool FillMesh(TextMeshCacheEntry& entry) const;
  void Destroy();

  DynamicArray<RichTextTag> tags;
  DynamicArray<uint16_t> indexLists[kMaxTextMaterials];
  DynamicArray<TextVertex>* vertices = nullptr;
  FontData* fontData = nullptr;
  int32_t basePixelSize = 0;
  float scaleFactor = 1;
  WideBuffer text;
  int32_t alignment = 0;
  Float2 extents{0, 0};
  bool richText = false;
  bool pixelSnap = false;
  int32_t fontStyle = 0;
  float lineSpacing = 1;
  float sizeRatio = 1;
  float snapScale = 1;
  bool deviceColourOrder = false;
  bool keepAfterOverflow = false;
  bool alignByGeometry = false;
  int32_t tabWidth = 0;
  int32_t tagCursor = 0;
  int32_t index = 0;
  int32_t previousCharacter = -1;
  int32_t wordStart = 0;
  int32_t lineStart = 0;
  int32_t previousWordEnd = 0;
  int32_t maxCharacters = 0;
  int32_t submeshCount = 1;
  float minY = 0;
  float maxY = 0;
  float previousDescent = 0;
  float lineWidth = 0;
  float wordWidth = 0;
  float wordStartX = 0;
  int32_t pendingSpaces = 0;
  float maxLineWidth = 0;
  Float3 pen{0, 0, 0};
  TextFormatStack formatStack;
  bool fits = true;
  DynamicArray<TextCharacterPlacement> placements;
  DynamicArray<float> advances;
  DynamicArray<float> sizes;
  DynamicArray<TextLineRecord> lines;
  TextVertex* cursor = nullptr;
  TextVertex* firstVertex = nullptr;

  float Snap(float v) const;
  float GetSizeScale(float size) const;

 private:
  bool ApplyTags();
  bool AddGlyph(uint32_t c, int32_t* error);
  void AddSpace();
  bool AddTab();
  bool AddLineBreak();
  bool WrapWord();
  bool FinishLine(int32_t first, int32_t end, float* dy);
  void AlignLine(int32_t first, int32_t last, int32_t end);
  bool AddQuadIndices();
  void MoveCharacters(int32_t first, int32_t last, float dx, float dy);
  void WriteDegenerateQuad();
  float Scaled(float metric, int32_t size) const;
  int32_t FontAssetSize() const;
  bool prepared_ = false;
  bool swapsColors_ = false;
  int32_t ascentSize_ = -1;
  float ascent_ = 0;
  bool indexFailureReported_ = false;
};
