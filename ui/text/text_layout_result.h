// Script text generation: user-interface text laid out for managed scripts, with best-fit sizing by
// halving, overflow modes and placement of the text's rectangle by anchor and pivot. The result holds
// the vertices (relative to the pivot, y up), one record per character and one per line.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "ui/text/text_layout.h"

// Added to each side of the generation extents, so a text exactly as wide as its box still fits.
constexpr float kTextExtentEpsilon = 0.0001f;
// Populate's error when there is no font.
constexpr int32_t kTextErrorNoFont = 4;

struct TextCharacterRecord {
  float cursorX;
  float cursorY;
  float advance;
};

// Anchors 0 to 8: upper, middle and lower rows of left, centre and right columns.
struct TextGenerationSettings {
  const CoreString* text;  // UTF-8
  FontData* fontData;
  Rgba8Color color;
  int32_t fontSize;
  float scaleFactor;
  float lineSpacing;
  int32_t fontStyle;
  bool richText;
  bool bestFit;
  int32_t minSize;
  int32_t maxSize;
  int32_t verticalOverflow;    // 1 overflow, other truncate
  int32_t horizontalOverflow;  // 1 overflow, other wrap
  bool updateBounds;
  int32_t anchor;
  Float2 extents;
  Float2 pivot;
  bool deviceColourOrder;
  bool keepAfterOverflow;
  bool alignByGeometry;
};

struct TextLayoutResult {
  DynamicArray<TextVertex> vertices;
  DynamicArray<TextCharacterRecord> characters;
  DynamicArray<TextLineRecord> lines;
  bool valid = false;
  Float2 rectSize{0, 0};
  int32_t vertexCount = 0;
  int32_t fontSizeUsed = 0;

  TextLayoutResult();
  // error (may be null) receives 0, kTextErrorNoFont, or a glyph lookup's warning bits.
  void Populate(const TextGenerationSettings& settings, int32_t* error);
  // 4n + 4 vertices for a text of n bytes, new slots filled with the default vertex.
  bool ResizeVertices(size_t byteCount);
  bool ResizeCharactersAndLines(size_t lineCount, size_t characterCount);
  void Destroy();
};

// The offset that places a text rectangle (layout coordinates, y down) in a size.x x size.y box by
// anchor and pivot; rounded to whole pixels (halves up) when round is set.
Float3 ComputeTextAnchorOffset(Float2 size, const FloatRect& rect, int32_t anchor, Float2 pivot, bool round);
void FillTextVertices(TextVertex* destination, size_t count, const TextVertex& vertex);
// What new vertex slots hold: normal (0, 0, -1), white, tangent (1, 0, 0, -1).
TextVertex DefaultTextVertex();
