/*
 * Turns a text into vertex quads in a fixed order: Construct stores the settings, Prepare gets
 * tags, glyphs and arrays ready, and LayOut walks the characters once. Character i owns vertices
 * 4i to 4i + 3 and entry i of the placements, advances and sizes, so the cursor moves on by four
 * vertices even for characters that draw nothing. Characters are written relative to the previous
 * line's baseline; only when a line ends is it aligned and moved down, because its height depends
 * on its largest size. GetTextRect reads the extremes gathered on the way.
 */
#include "ui/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "render/textures/texture.h"
#include "ui/text/glyph_table.h"
#include "ui/text/release_layout_array.h"

namespace {

// Above every line top a layout can reach.
constexpr float kUnsetMinY = 1.0e30f;

// Exchanges bytes 0 and 2 and keeps the other two: 0x11223344 becomes 0x11443322.
PackedColor SwapRedAndBlue(PackedColor color) {
  return (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

// Packs the pair into one 32-bit key with first in the high half. This must agree with the order
// of the pairs: (1, 65535) is 0x0001FFFF and sorts before (2, 0), 0x00020000.
bool KerningKeyLess(const KerningPair& pair, uint32_t key) {
  return (static_cast<uint32_t>(pair.first) << 16 | pair.second) < key;
}

}  // namespace

// Finds the first pair not below the key by binary search. That may be a different pair or end(),
// so the result has to be compared before it is used as a match.
const KerningPair* LowerBoundKerningPair(const DynamicArray<KerningPair>& pairs, uint16_t first, uint16_t second) {
  const uint32_t key = static_cast<uint32_t>(first) << 16 | second;
  return std::lower_bound(pairs.begin(), pairs.end(), key, KerningKeyLess);
}

const KerningPair* FindKerningPair(const FontData& font, uint16_t first, uint16_t second) {
  if (font.kerningPairs.size == 0) return nullptr;
  const KerningPair* found = LowerBoundKerningPair(font.kerningPairs, first, second);
  return found != font.kerningPairs.end() && found->first == first && found->second == second ? found : nullptr;
}

int32_t TextLayoutBuilder::FontAssetSize() const {
  return fontData != nullptr && fontData->owner != nullptr ? fontData->owner->fontSize : 0;
}

// Rounds to the nearest multiple of 1 / snapScale, halves upwards: at scale 2, 1.3 gives
// floor(3.1) / 2 = 1.5; at scale 1, 2.5 gives 3 and -2.5 gives -2.
float TextLayoutBuilder::Snap(float v) const {
  if (!pixelSnap) return v;
  // The usual scale of 1 needs no division (the result is the same).
  return snapScale == 1.0f ? std::floor(v + 0.5f) : std::floor(v * snapScale + 0.5f) / snapScale;
}

float TextLayoutBuilder::GetSizeScale(float size) const {
  const int32_t fontSize = FontAssetSize();
  return size != 0 && fontSize != 0 ? size / static_cast<float>(fontSize) : 1.0f;
}

// Converts a metric given at the font's own size to the wanted size: an ascent of 12 in a font of
// size 16 becomes 24 at size 32. With either size 0 the metric stays as it is, which also avoids
// dividing by zero.
float TextLayoutBuilder::Scaled(float metric, int32_t size) const {
  const int32_t fontSize = FontAssetSize();
  if (size == 0 || fontSize == 0) return metric;
  return metric * static_cast<float>(std::min(size, kMaxFontSize)) / static_cast<float>(fontSize);
}

bool TextLayoutBuilder::Construct(const TextLayoutSettings& settings) {
  for (DynamicArray<uint16_t>& list : indexLists) list.tag = kMemoryTagTextLayout;
  tags.tag = kMemoryTagTextLayout;
  placements.tag = advances.tag = sizes.tag = lines.tag = kMemoryTagTextLayout;
  vertices = settings.vertices;
  fontData = settings.fontData;
  const int32_t fontSize = settings.fontSize != 0 ? settings.fontSize : FontAssetSize();
  // Rounds to whole pixels: size 20 with a ratio of 0.75 gives 15.
  basePixelSize = TruncateToInt32(std::floor(static_cast<double>(fontSize) * settings.sizeRatio + 0.5));
  scaleFactor = settings.scaleFactor;
  alignment = settings.alignment;
  extents = settings.extents;
  richText = settings.richText;
  pixelSnap = settings.pixelSnap;
  fontStyle = settings.fontStyle;
  lineSpacing = settings.lineSpacing;
  sizeRatio = settings.sizeRatio;
  snapScale = settings.snapScale;
  deviceColourOrder = settings.deviceColourOrder;
  keepAfterOverflow = settings.keepAfterOverflow;
  alignByGeometry = settings.alignByGeometry;
  tabWidth = settings.tabSize;
  // The builder lays out its own copy, which Destroy frees; an empty text needs none.
  if (settings.text.length != 0 && !text.CopyConstruct(settings.text, kMemoryTagTextCopy)) return false;
  PackedColor color;
  // Copying the bytes keeps their r, g, b, a order in the packed value.
  std::memcpy(&color, &settings.color, sizeof color);
  return formatStack.Construct(color, basePixelSize, fontStyle);
}

bool TextLayoutBuilder::Prepare() {
  const TextSpan span{text.units, text.length};
  if (richText) ScanRichTextTags(span, tags);
  submeshCount = 1;
  // Tag sizes are resolved here, before the glyph requests below, so that glyphs are asked for at
  // the size they are drawn. A tag size of 10 with scale factor 2 and ratio 0.5 becomes 10 pixels.
  for (RichTextTag& tag : tags) {
    if ((tag.flags & kTextTagSize) != 0) {
      const double scaled = tag.format.size != 0
                                ? static_cast<double>(scaleFactor) * tag.format.size * sizeRatio
                                : static_cast<double>(basePixelSize) * scaleFactor;
      tag.format.size = TruncateToInt32(scaled);
    }
    // AddQuadIndices uses the material index to pick an index list without checking it, so it has
    // to be brought into range here. The highest index sets the submesh count: index 2 needs 3.
    if ((tag.flags & (kTextTagMaterial | kTextTagQuad)) != 0) {
      if (tag.format.materialIndex < 0 || tag.format.materialIndex >= kMaxTextMaterials) {
        ENGINE_REPORT(kReportWarning, "A rich-text material index of %d is not below the limit of %d; 0 is used",
                      tag.format.materialIndex, kMaxTextMaterials);
        tag.format.materialIndex = 0;
      }
      submeshCount = std::max(submeshCount, tag.format.materialIndex + 1);
    }
  }
  // Rasterising may rebuild atlases and refresh text meshes; nothing may be destroyed meanwhile.
  const uint32_t restriction = SetObjectDestroyRestriction(1);
  // The space is requested on its own because the tab width is measured from it even when the text
  // contains none.
  const char16_t space = u' ';
  fontData->EnsureGlyphs(&space, 1, basePixelSize, snapScale, fontStyle, nullptr);
  fontData->EnsureGlyphs(text.units, static_cast<int32_t>(text.length), basePixelSize, snapScale, fontStyle, &tags);
  SetObjectDestroyRestriction(restriction);

  // Turns tabWidth from a number of spaces into pixels: 4 with a space advance of 5 gives 20. It
  // is overwritten in place, so a second Prepare on the same builder would multiply it again.
  float spaceAdvance = fontData->GetGlyphAdvance(32, basePixelSize, fontStyle, snapScale, nullptr);
  if (spaceAdvance == 0) spaceAdvance = 4;
  tabWidth = TruncateToInt32(static_cast<double>(tabWidth) * spaceAdvance);
  lineWidth = wordWidth = 0;
  pen = Float3{0, 0, 0};
  maxY = 0;
  minY = kUnsetMinY;
  // Four vertices are set aside for the final line break: 44 vertices leave room for 10
  // characters. Without a vertex array the limit becomes -1, the arrays get no elements and the
  // loop in LayOut does not run.
  const int64_t room = vertices != nullptr ? (static_cast<int64_t>(vertices->size) - 4) / 4 : -1;
  maxCharacters = static_cast<int32_t>(std::max<int64_t>(-1, std::min<int64_t>(room, text.length)));
  // The final break's quad counts too: 16382 characters need 65532 vertices, while 16383 would
  // need 65536, more than the 16-bit indices are allowed here.
  if (4 * static_cast<int64_t>(maxCharacters) + 4 > 65535) {
    ENGINE_REPORT(kReportError, "A text of %d characters is laid out as its first %d only", maxCharacters,
                  kMaxTextCharacters);
    maxCharacters = kMaxTextCharacters;
  }
  // The extra element belongs to the final line break at index maxCharacters.
  const size_t count = static_cast<size_t>(maxCharacters + 1);
  if (!ResizeArrayElements(placements, count, kMemoryTagTextLayout) ||
      !ResizeArrayElements(advances, count, kMemoryTagTextLayout) ||
      !ResizeArrayElements(sizes, count, kMemoryTagTextLayout)) {
    ENGINE_REPORT(kReportMemoryError, "Could not lay out a text of %d characters", maxCharacters);
    return false;
  }
  cursor = firstVertex = vertices != nullptr ? vertices->data : nullptr;
  fits = true;
  swapsColors_ = GetGraphicsCapabilities()->swapsColorBytes != 0;
  // No format size equals -1 in normal use, so the first character computes the ascent.
  ascentSize_ = -1;
  prepared_ = true;
  return true;
}

// Runs one step past the last character and feeds in a line break there, so the last line is
// aligned and finished like the others. A text that itself ends in a line break therefore gets an
// empty line after it. The result can be false although all characters were placed, since fits
// also records an overflow or a split word.
bool TextLayoutBuilder::LayOut(int32_t* error) {
  if (!prepared_) return false;
  for (index = 0; index <= maxCharacters; ++index) {
    if (tagCursor < static_cast<int32_t>(tags.size) && tags[tagCursor].start <= index) {
      if (!ApplyTags()) return false;
    } else {
      sizes[index] = static_cast<float>(formatStack.Top().size);
    }
    // Must be read after ApplyTags, which moves index past the markup.
    const uint32_t c = index < maxCharacters ? text.units[index] : 10u;
    // The ascent changes only with the size.
    const int32_t size = formatStack.Top().size;
    if (size != ascentSize_) {
      ascentSize_ = size;
      ascent_ = Snap(Scaled(fontData->ascent, size));
    }
    // pen.y is still the previous line's baseline here; FinishLine later moves the placement down
    // together with the vertices.
    placements[index] = TextCharacterPlacement{pen.x, pen.y - ascent_};
    bool going = true;
    switch (c) {
      case 9:
        going = AddTab();
        break;
      case 10:
        going = AddLineBreak();
        break;
      case 32:
        AddSpace();
        break;
      default:
        going = AddGlyph(c, error);
        break;
    }
    if (!going) return false;
  }
  return fits;
}

// Collapses the quad to one point and adds no indices. It draws nothing, but keeps vertex 4 x
// index in step with the character index.
void TextLayoutBuilder::WriteDegenerateQuad() {
  for (int v = 0; v < 4; ++v) cursor[v].position = pen;
  cursor += 4;
}

// Adds two triangles for the current character: index 2 gives 9, 10, 8 and 10, 11, 8. It has to
// run while index still names that character; the limit set in Prepare keeps the values within 16
// bits.
bool TextLayoutBuilder::AddQuadIndices() {
  DynamicArray<uint16_t>& list = indexLists[formatStack.Top().materialIndex];
  const uint16_t base = static_cast<uint16_t>(4 * index);
  const uint16_t quad[6] = {static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                            static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3), base};
  // At least doubling the capacity keeps the number of reallocations low as quads are added one at
  // a time.
  if (list.Capacity() < list.size + 6 && !list.ReserveElements(std::max(list.size + 6, list.Capacity() * 2))) {
    if (!indexFailureReported_) ENGINE_REPORT(kReportMemoryError, "Could not grow the index list of a text");
    indexFailureReported_ = true;
    return false;
  }
  std::memcpy(list.data + list.size, quad, sizeof quad);
  list.size += 6;
  return true;
}

// Handles tags in a loop because one may begin where the last ended, as in a bold tag directly
// followed by an italic one. On return index names the first character after the markup, or
// maxCharacters when the text ends there.
bool TextLayoutBuilder::ApplyTags() {
  while (tagCursor < static_cast<int32_t>(tags.size) && tags[tagCursor].start <= index) {
    const RichTextTag& tag = tags[tagCursor];
    const int64_t end = static_cast<int64_t>(tag.start) + tag.length;
    if (!formatStack.Apply(tag)) return false;
    // An opening quad tag puts its visible quad on the tag's first character; the rest of the tag
    // gets empty quads below.
    if ((tag.flags & (kTextTagClosing | kTextTagQuad)) == kTextTagQuad && index < maxCharacters) {
      const TextFormat& format = formatStack.Top();
      float h = Snap(static_cast<float>(format.size));
      if (h == 0) {
        const int32_t fontSize = FontAssetSize();
        h = Snap(fontSize != 0 ? static_cast<float>(fontSize) : fontData->ascent);
      }
      const FloatRect& r = tag.format.quadRect;
      // A quad of no height has no width either (never a division by zero).
      const float w = r.height != 0 ? Snap(r.width / r.height * h) : 0.0f;
      const PackedColor color = swapsColors_ ? SwapRedAndBlue(format.color) : format.color;
      // The quad stands on the baseline and reaches h upwards, since y grows down. The corners run
      // from top left by way of top right, and the top ones take the larger v. A rectangle 2 wide
      // and 1 high at size 16 is drawn 32 by 16.
      const Float3 corners[4] = {{pen.x, pen.y - h, pen.z}, {pen.x + w, pen.y - h, pen.z}, {pen.x + w, pen.y, pen.z},
                                 {pen.x, pen.y, pen.z}};
      const Float2 uvs[4] = {{r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}, {r.x, r.y}};
      for (int v = 0; v < 4; ++v) {
        cursor[v].position = corners[v];
        cursor[v].uv0 = uvs[v];
        cursor[v].color = color;
      }
      if (!AddQuadIndices()) return false;
      cursor += 4;
      placements[index] = TextCharacterPlacement{pen.x, pen.y};
      advances[index] = w;
      sizes[index] = h;
      if (pendingSpaces > 0) {
        wordStartX = pen.x;
        wordStart = index;
        pendingSpaces = 0;
      }
      // The wrap moves everything up to and including index, so the quad's vertices and placement
      // must already be written, while the pen must not have moved past it yet.
      if (extents.x > 0 && pen.x + w > extents.x && !WrapWord()) return false;
      wordWidth += w;
      pen.x += w;
      lineWidth += w;
      // Keeps the glyph before the quad from being kerned with the one after it.
      previousCharacter = 0;
      ++index;
    }
    // Markup characters keep their slots but have no advance, and a size of 0 so that they cannot
    // raise the height of the line.
    for (; index < end && index < maxCharacters; ++index) {
      WriteDegenerateQuad();
      placements[index] = TextCharacterPlacement{pen.x, pen.y};
      advances[index] = 0;
      sizes[index] = 0;
    }
    ++tagCursor;
  }
  // Sets the size for the character LayOut handles next, which its other branch does when no tag
  // is due.
  sizes[index] = static_cast<float>(formatStack.Top().size);
  return true;
}

bool TextLayoutBuilder::AddGlyph(uint32_t c, int32_t* error) {
  const TextFormat& format = formatStack.Top();
  FloatRect vertexRect, uv;
  bool rotated = false;
  // One lookup serves the rectangles and the advance.
  const GlyphRecord* glyph = fontData->FindGlyph(c, format.size, format.style, snapScale, error);
  if (glyph != nullptr) {
    vertexRect = glyph->vertexRect;
    uv = glyph->uvRect;
    rotated = glyph->rotated;
  } else {
    vertexRect = uv = FloatRect{0, 0, 0, 0};
  }
  const float advance = Snap(glyph != nullptr ? glyph->advance * fontData->advanceScale : 0.0f);
  advances[index] = advance;
  // A glyph without a width, or one not found, still spans its advance as a flat quad, so
  // alignment by geometry sees the room it takes.
  if (vertexRect.width == 0) {
    vertexRect.width = advance;
    vertexRect.height = 0;
  }
  // Glyph rectangles have y growing up and are negated for the layout: y 10 with height -12 gives
  // a top of -10 and a bottom of 2.
  float top = Snap(-vertexRect.y);
  float bottom = Snap(-(vertexRect.y + vertexRect.height));
  float left = Snap(vertexRect.x);
  float right = Snap(vertexRect.x + vertexRect.width);
  // Kerning moves the pen before the corners are computed, so the glyph itself shifts. The line
  // and word widths take the same amount to stay in step with the pen: -1 in a font of size 16
  // becomes -2 at size 32.
  if (previousCharacter != -1) {
    if (const KerningPair* pair =
            FindKerningPair(*fontData, static_cast<uint16_t>(previousCharacter), static_cast<uint16_t>(c))) {
      float k = pair->amount;
      if (basePixelSize != 0) k *= GetSizeScale(static_cast<float>(format.size));
      k = Snap(k);
      pen.x += k;
      lineWidth += k;
      wordWidth += k;
    }
  }
  if (fontData->glyphPadding == 0) {
    const GlobalObjectId atlasId = fontData->owner != nullptr ? fontData->owner->GetAtlasTexture() : 0;
    if (const auto* atlas = dynamic_cast<Texture*>(ResolveObjectReference(&atlasId))) {
      // Half a pixel more on every side keeps the glyph's edge texels whole.
      const float half = 0.5f / snapScale;
      left -= half;
      right += half;
      top -= half;
      bottom += half;
      // The texture rectangle grows by half a texel on each side to match. Its width or height can
      // be negative for a flipped glyph, and copying the sign makes the growth go outwards in that
      // case too. In an atlas 256 wide, x moves by 1/512 and the width grows by 1/256.
      const float du = std::copysign(1.0f / static_cast<float>(std::max(atlas->GetDataWidth(), 1)), uv.width);
      const float dv = std::copysign(1.0f / static_cast<float>(std::max(atlas->GetDataHeight(), 1)), uv.height);
      uv.x -= du / 2;
      uv.width += du;
      uv.y -= dv / 2;
      uv.height += dv;
    }
  }
  const Float3 corners[4] = {{pen.x + left, pen.y + top, pen.z},
                             {pen.x + right, pen.y + top, pen.z},
                             {pen.x + right, pen.y + bottom, pen.z},
                             {pen.x + left, pen.y + bottom, pen.z}};
  Float2 uvs[4];
  // Corners 1 and 3 use the same texture corners either way; exchanging 0 and 2 draws a glyph that
  // is stored turned in the atlas upright.
  uvs[1] = {uv.x + uv.width, uv.y + uv.height};
  uvs[3] = {uv.x, uv.y};
  uvs[0] = rotated ? Float2{uv.x + uv.width, uv.y} : Float2{uv.x, uv.y + uv.height};
  uvs[2] = rotated ? Float2{uv.x, uv.y + uv.height} : Float2{uv.x + uv.width, uv.y};
  const PackedColor color = deviceColourOrder && swapsColors_ ? SwapRedAndBlue(format.color) : format.color;
  for (int v = 0; v < 4; ++v) {
    cursor[v].position = corners[v];
    cursor[v].uv0 = uvs[v];
    cursor[v].color = color;
  }
  if (!AddQuadIndices()) return false;
  cursor += 4;
  // The first glyph after spaces starts a new word. This has to be noted before the width test,
  // because WrapWord breaks the line at wordStart.
  if (pendingSpaces > 0) {
    wordStartX = pen.x;
    pendingSpaces = 0;
    wordStart = index;
  }
  if (extents.x > 0 && pen.x + advance > extents.x && !WrapWord()) return false;
  wordWidth += advance;
  pen.x += advance;
  lineWidth += advance;
  previousCharacter = static_cast<int32_t>(c);
  return true;
}

// A space has no wrap test, so spaces at the end of a line may reach past the width. Its quad has
// no height but spans the advance, and it gets no indices.
void TextLayoutBuilder::AddSpace() {
  const TextFormat& format = formatStack.Top();
  const float advance = Snap(fontData->GetGlyphAdvance(32, format.size, format.style, snapScale, nullptr));
  advances[index] = advance;
  cursor[0].position = cursor[3].position = pen;
  cursor[1].position = cursor[2].position = Float3{pen.x + advance, pen.y, pen.z};
  cursor += 4;
  // Only the first space of a run marks the end of the word before it: in "ab  cd" the word ends
  // at 1 and the next starts at 4.
  if (pendingSpaces == 0) previousWordEnd = index - 1;
  ++pendingSpaces;
  lineWidth += advance;
  wordWidth = 0;
  pen.x += advance;
}

bool TextLayoutBuilder::AddTab() {
  if (pendingSpaces == 0) previousWordEnd = index;
  ++pendingSpaces;
  if (tabWidth == 0) {
    // No tab stops: the tab moves the pen as a space would, and like a space never wraps.
    const TextFormat& format = formatStack.Top();
    const float advance = Snap(fontData->GetGlyphAdvance(32, format.size, format.style, snapScale, nullptr));
    advances[index] = advance;
    pen.x += advance;
    lineWidth += advance;
    wordWidth = 0;
    WriteDegenerateQuad();
    return true;
  }
  // Finds the first stop beyond the pen: with stops every 20, a pen at 25 goes to 40, and one
  // exactly at 20 also goes to 40. Subtracting 1 rounds negative positions down, so -5 goes to 0.
  const float q = pen.x / static_cast<float>(tabWidth);
  const int64_t n = q >= 0 ? static_cast<int64_t>(q) : static_cast<int64_t>(q - 1);
  const int64_t stopUnits = static_cast<int64_t>(tabWidth) * (n + 1);
  const float stop = Snap(static_cast<float>(stopUnits));
  advances[index] = stop - pen.x;
  pen.x = stop;
  lineWidth = stop;
  WriteDegenerateQuad();
  wordWidth = 0;
  if (extents.x > 0 && static_cast<float>(stopUnits) > extents.x) return WrapWord();
  return true;
}

// The break belongs to the line it ends, so its own size gives an empty line a height. AlignLine
// measures up to the character before the break but shifts the break as well.
bool TextLayoutBuilder::AddLineBreak() {
  WriteDegenerateQuad();
  advances[index] = 0;
  AlignLine(lineStart, index - 1, index);
  maxLineWidth = std::max(maxLineWidth, lineWidth);
  float dy = 0;
  if (!FinishLine(lineStart, index + 1, &dy)) return false;
  wordStart = lineStart = previousWordEnd = index + 1;
  pen.x = 0;
  lineWidth = 0;
  pendingSpaces = 0;
  return true;
}

// Ends the line before the current word and carries that word, up to the character just written,
// to the next line. Callers add the current character's advance to the pen and widths only
// afterwards.
bool TextLayoutBuilder::WrapWord() {
  if (wordStart == lineStart) {
    // The word alone is too wide: it breaks before the current character.
    wordStartX = pen.x;
    wordStart = index;
    wordWidth = 0;
    previousWordEnd = index - 1;
    fits = false;
  }
  // Spaces after the last word do not count towards the edges used for alignment, but they are
  // shifted with the line.
  AlignLine(lineStart, previousWordEnd, wordStart - 1);
  maxLineWidth = std::max(maxLineWidth, wordStartX);
  float dy = 0;
  if (!FinishLine(lineStart, wordStart, &dy)) return false;
  // The carried word was written relative to the old baseline, so it needs the same dy as the
  // finished line. A word starting at x 80 moves left by 80, and a pen at 95 goes to 15.
  MoveCharacters(wordStart, index, -wordStartX, dy);
  lineWidth = wordWidth;
  pen.x -= wordStartX;
  lineStart = previousWordEnd = wordStart;
  wordStartX = 0;
  return true;
}

// The last index is included, so a range with last below first moves nothing.
void TextLayoutBuilder::MoveCharacters(int32_t first, int32_t last, float dx, float dy) {
  for (int32_t i = std::max(first, 0); i <= last; ++i) {
    for (int v = 0; v < 4; ++v) {
      firstVertex[4 * i + v].position.x += dx;
      firstVertex[4 * i + v].position.y += dy;
    }
    placements[i].x += dx;
    placements[i].y += dy;
  }
}

// Gives the characters from first up to, but not including, end their vertical position, using the
// largest size among them. Each line's step depends on the descent of the one before, so lines
// must be finished in order.
bool TextLayoutBuilder::FinishLine(int32_t first, int32_t end, float* dy) {
  float largest = 0;
  for (int32_t i = first; i < end; ++i) largest = std::max(largest, sizes[i]);
  const int32_t s = TruncateToInt32(largest);
  const float lineSpacingMetric = fontData->owner != nullptr ? fontData->owner->lineSpacing : 0.0f;
  // Descent is negative below the baseline, so the bottom of the line is pen.y - b. The first line
  // moves down by its ascent. For a later one with spacing 36 and descent -8 after a descent of
  // -4, the step is 36 - 8 + 4 = 32 times the line spacing factor.
  const float a = Snap(Scaled(fontData->ascent, s));
  const float b = Snap(Scaled(fontData->descent, s));
  const float d = Snap(Scaled(lineSpacingMetric, s));
  *dy = lines.size == 0 ? a : Snap((d + b - previousDescent) * lineSpacing);
  MoveCharacters(first, end - 1, 0, *dy);
  pen.y += *dy;
  // A line whose bottom passes the height limit is dropped whole unless overflow is kept: the
  // cursor and the per-character arrays go back to its first character, and false stops LayOut
  // with the earlier lines intact.
  if (pen.y - b > extents.y) {
    fits = false;
    if (!keepAfterOverflow) {
      cursor = firstVertex + 4 * static_cast<int64_t>(first);
      placements.size = advances.size = sizes.size = static_cast<size_t>(first);
      return false;
    }
  }
  // The vertical extent comes either from the vertices themselves or from the font's ascent and
  // descent, which do not depend on the characters in the line.
  if (alignByGeometry) {
    for (int32_t i = first; i < end; ++i) {
      for (int v = 0; v < 4; ++v) {
        minY = std::min(minY, firstVertex[4 * i + v].position.y);
        maxY = std::max(maxY, firstVertex[4 * i + v].position.y);
      }
    }
  } else {
    minY = std::min(minY, pen.y - a);
    maxY = std::max(maxY, pen.y - b);
  }
  previousDescent = b;
  const TextLineRecord line{first, TruncateToInt32(Scaled(lineSpacingMetric, s)), pen.y - a};
  if (lines.PushBack(line) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not record a line of text");
    return false;
  }
  return true;
}

// Measures the line from first to last, but shifts everything up to end. Left, centred and right
// alignment bring the left edge, the middle or the right edge to x = 0: a centred line from 0 to
// 31 moves by -16. An empty range is left alone.
void TextLayoutBuilder::AlignLine(int32_t first, int32_t last, int32_t end) {
  if (last < first) return;
  float left = placements[first].x;
  float right = placements[last].x + advances[last];
  if (alignByGeometry) {
    left = firstVertex[4 * first].position.x;
    right = firstVertex[4 * last + 1].position.x;
  }
  float dx;
  switch (alignment) {
    case 0:
      dx = -Snap(left);
      break;
    case 1:
      dx = -Snap((left + right) * 0.5f);
      break;
    case 2:
      dx = -Snap(right);
      break;
    default:
      return;
  }
  if (dx == 0) return;  // a left-aligned line mostly starts at 0 already
  for (int32_t i = first; i <= end; ++i) {
    for (int v = 0; v < 4; ++v) firstVertex[4 * i + v].position.x += dx;
    placements[i].x += dx;
  }
}

// Mirrors AlignLine, which places lines about x = 0: for a widest line of 31, centred text gives x
// -16 and right-aligned text gives x -31, both 31 wide.
FloatRect TextLayoutBuilder::GetTextRect() const {
  FloatRect rect{0, 0, 0, 0};
  rect.y = Snap(minY);
  rect.height = Snap(maxY) - rect.y;
  switch (alignment) {
    case 0:
      rect.width = Snap(maxLineWidth);
      break;
    case 1:
      rect.x = -Snap(maxLineWidth * 0.5f);
      rect.width = Snap(maxLineWidth);
      break;
    case 2:
      rect.x = -Snap(maxLineWidth);
      rect.width = std::fabs(rect.x);
      break;
    default:
      break;
  }
  return rect;
}

// The vertex array and the font belong to the caller and are left alone. Clearing prepared_ makes
// LayOut refuse to run until Prepare has succeeded again.
void TextLayoutBuilder::Destroy() {
  ReleaseLayoutArray(placements);
  ReleaseLayoutArray(advances);
  ReleaseLayoutArray(sizes);
  ReleaseLayoutArray(lines);
  formatStack.Destroy();
  text.Destroy();
  for (DynamicArray<uint16_t>& list : indexLists) ReleaseLayoutArray(list);
  ReleaseLayoutArray(tags);
  prepared_ = false;
}
