/*
 * Produces the final vertices, character records and line records of a text from its generation
 * settings. Populate runs a TextLayoutBuilder that writes straight into this result's vertex
 * array, repeating the layout at other sizes when a best fit is wanted. It then shifts everything
 * by one anchor offset and flips y to grow upwards. The result is marked valid only at the very
 * end, so an early return leaves it invalid.
 */
#include "ui/text/text_layout_result.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "ui/text/glyph_table.h"
#include "ui/text/release_layout_array.h"

namespace {

// min(500, floor(v x scale)), negative products truncated after subtracting 1.
int32_t ScaledSize(int32_t v, float scale) {
  const double x = static_cast<double>(v) * scale;
  return std::min(kMaxFontSize, TruncateToInt32(x >= 0 ? std::floor(x) : x - 1));
}

// Anchors 0 to 8 run row by row, so the column decides the alignment; a value outside that range
// is treated as left.
int32_t AlignmentOfAnchor(int32_t anchor) {
  if (anchor == 1 || anchor == 4 || anchor == 7) return 1;
  if (anchor == 2 || anchor == 5 || anchor == 8) return 2;
  return 0;
}

}  // namespace

// The layout writes position, colour and uv0 at most, so the normal, tangent and uv1 of a vertex
// come from here.
TextVertex DefaultTextVertex() {
  TextVertex vertex{};
  vertex.normal = Float3{0, 0, -1};
  vertex.color = 0xFFFFFFFFu;
  vertex.tangent[0] = 1;
  vertex.tangent[3] = -1;
  return vertex;
}

void FillTextVertices(TextVertex* destination, size_t count, const TextVertex& vertex) {
  std::fill(destination, destination + count, vertex);
}

// The layout is aligned about x = 0, so x only has to reach the anchor's column. y still grows
// down here and is negated by the caller. For a 100 by 50 box, anchor 4, pivot (0.5, 0.5) and text
// 20 high from y 0, x is 50 - 50 = 0 and y is 15 - 25 = -10, which centres the text on the pivot.
Float3 ComputeTextAnchorOffset(Float2 size, const FloatRect& rect, int32_t anchor, Float2 pivot, bool round) {
  float x = -size.x * pivot.x;
  float y = 0;
  if (anchor >= 0 && anchor <= 8) {
    const int32_t column = anchor % 3, row = anchor / 3;
    x = (column == 0 ? 0.0f : column == 1 ? size.x / 2 : size.x) - size.x * pivot.x;
    y = row == 0 ? -rect.y : row == 1 ? (size.y - rect.height) / 2 - rect.y : size.y - (rect.height + rect.y);
  }
  y -= (1 - pivot.y) * size.y;
  if (round) {
    x = std::floor(x + 0.5f);
    y = std::floor(y + 0.5f);
  }
  return Float3{x, y, 0};
}

TextLayoutResult::TextLayoutResult() {
  vertices.tag = characters.tag = lines.tag = kMemoryTagTextLayout;
}

bool TextLayoutResult::ResizeVertices(size_t byteCount) {
  // A UTF-16 text never has more units than its UTF-8 form has bytes, so the byte count is enough
  // for one quad per character plus the final line break.
  const size_t count = 4 * byteCount + 4;
  const TextVertex fill = DefaultTextVertex();
  if (!ResizeArrayElements(vertices, count, kMemoryTagTextLayout, &fill)) {
    ENGINE_REPORT(kReportMemoryError, "Could not make room for the %zu vertices of a text", count);
    return false;
  }
  return true;
}

bool TextLayoutResult::ResizeCharactersAndLines(size_t lineCount, size_t characterCount) {
  if (!ResizeArrayElements(lines, lineCount, kMemoryTagTextLayout) ||
      !ResizeArrayElements(characters, characterCount, kMemoryTagTextLayout)) {
    ENGINE_REPORT(kReportMemoryError, "Could not record the lines and characters of a text");
    return false;
  }
  return true;
}

void TextLayoutResult::Populate(const TextGenerationSettings& s, int32_t* error) {
  int32_t ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  valid = false;
  if (s.fontData == nullptr) {
    *error = kTextErrorNoFont;
    return;
  }
  const int32_t maxSize = std::max(s.maxSize, s.minSize);
  const int32_t alignment = AlignmentOfAnchor(s.anchor);
  const Float2 generation{s.extents.x * s.scaleFactor + kTextExtentEpsilon,
                          s.extents.y * s.scaleFactor + kTextExtentEpsilon};
  Float2 layoutExtents = generation;
  if (s.verticalOverflow == 1) layoutExtents.y = kUnlimitedTextExtent;
  if (s.horizontalOverflow == 1) layoutExtents.x = kUnlimitedTextExtent;
  // With both directions unlimited there is no box to fit the text into.
  const bool bestFit = s.bestFit && !(s.verticalOverflow == 1 && s.horizontalOverflow == 1);
  int32_t fontSize = s.fontSize;
  if (s.fontData->characterMapping == kCharacterMappingDynamic && fontSize == 0 && s.fontData->owner != nullptr) {
    fontSize = s.fontData->owner->fontSize;
  }
  const int32_t base = ScaledSize(fontSize, s.scaleFactor);
  int32_t lo = ScaledSize(s.minSize, s.scaleFactor);
  int32_t hi = ScaledSize(maxSize, s.scaleFactor);
  int32_t size = base;
  if (bestFit) size = size < lo ? lo : std::min(size, hi);

  WideBuffer text;
  const size_t byteCount = s.text != nullptr ? s.text->Size() : 0;
  if (byteCount != 0 && !text.ConstructFromUtf8(s.text->CStr(), kMemoryTagTextCopy)) return;

  TextLayoutBuilder builder;
  // Runs once without best fit, otherwise as a binary search for the largest size that fits. From
  // lo 10, hi 20 and size 14: 14 fits, 17 does not, 15 and 16 fit, and a last pass at 16 ends the
  // loop with its builder kept. If nothing fits, the smallest size is used.
  for (;;) {
    if (!ResizeVertices(byteCount)) {
      text.Destroy();
      return;
    }
    // The ratio also shrinks or grows sizes set by tags: base 20 and size 15 give 0.75.
    const float ratio = base == 0 ? 1.0f : static_cast<float>(size) / static_cast<float>(base);
    TextLayoutSettings layout{};
    layout.text = text;
    layout.fontData = s.fontData;
    layout.color = s.color;
    layout.fontSize = base;
    layout.scaleFactor = s.scaleFactor;
    layout.extents = layoutExtents;
    layout.richText = s.richText;
    layout.fontStyle = s.fontStyle;
    layout.lineSpacing = s.lineSpacing;
    layout.alignment = alignment;
    layout.tabSize = 4;
    layout.pixelSnap = true;
    layout.snapScale = 1;
    layout.sizeRatio = ratio;
    layout.deviceColourOrder = s.deviceColourOrder;
    layout.keepAfterOverflow = s.keepAfterOverflow;
    layout.alignByGeometry = s.alignByGeometry;
    layout.vertices = &vertices;
    // Each pass needs a fresh builder, since cursors, widths and the tab width carry over from a
    // layout.
    builder = TextLayoutBuilder();
    if (!builder.Construct(layout) || !builder.Prepare()) {
      builder.Destroy();
      text.Destroy();
      return;
    }
    const bool fits = builder.LayOut(error);
    if (!(bestFit && lo < hi)) break;
    if (fits) {
      lo = size;
    } else {
      hi = size - 1;
    }
    // Rounding up lets the search move when hi is lo + 1; rounding down would try lo again without
    // end.
    size = (lo + hi + 1) / 2;
    builder.Destroy();
  }
  fontSizeUsed = size;

  const FloatRect rect = builder.GetTextRect();
  Float2 boxSize = generation;
  if (s.updateBounds) {
    if (s.verticalOverflow == 1) boxSize.y = rect.height;
    if (s.horizontalOverflow == 1) boxSize.x = rect.width;
  }
  rectSize = boxSize;
  const Float3 offset = ComputeTextAnchorOffset(boxSize, rect, s.anchor, s.pivot, true);
  const int32_t generated = builder.GetVertexCount();
  // The offset is in the layout's downward y, so it is added before the sign changes. Characters
  // and lines below get the same treatment to stay aligned with the vertices.
  for (int32_t i = 0; i < generated; ++i) {
    Float3& p = vertices[i].position;
    p.x += offset.x;
    p.y = -(p.y + offset.y);
    p.z += offset.z;
  }
  if (!ResizeCharactersAndLines(builder.lines.size, builder.placements.size)) {
    builder.Destroy();
    text.Destroy();
    return;
  }
  for (size_t i = 0; i < characters.size; ++i) {
    characters[i] = TextCharacterRecord{builder.placements[i].x + offset.x, -(builder.placements[i].y + offset.y),
                                        builder.advances[i]};
  }
  for (size_t i = 0; i < lines.size; ++i) {
    const TextLineRecord& line = builder.lines[i];
    lines[i] = TextLineRecord{line.firstCharacter, line.height, -(line.topY + offset.y)};
  }
  vertexCount = generated;
  // Cuts off the vertices that were reserved but not generated.
  vertices.size = static_cast<size_t>(generated);
  valid = true;
  builder.Destroy();
  text.Destroy();
}

void TextLayoutResult::Destroy() {
  ReleaseLayoutArray(vertices);
  ReleaseLayoutArray(characters);
  ReleaseLayoutArray(lines);
  valid = false;
}
