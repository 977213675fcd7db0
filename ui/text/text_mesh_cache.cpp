/*
 * Looks up a finished text mesh by hash and then by full comparison, and builds one on a miss.
 * GetOrCreateTextMesh first settles font, size, style and alignment, then searches gKeyHashes and
 * gEntries, where equal indices belong to the same entry. On a miss Build runs the layout builder,
 * whose FillMesh puts vertices, indices and placements into the entry, and the entry joins both
 * arrays only once that has succeeded. Clearing moves entries to gRetired, and ExpireTextMeshCache
 * destroys those before it drops the ones that have grown old.
 */
#include "ui/text/text_mesh_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/frame_clock.h"
#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "ui/text/font_asset.h"
#include "ui/text/font_names.h"

namespace {

// Owns its entries. Whatever adds, drops or moves an element here must do the same in gKeyHashes,
// or a search would compare the wrong entry.
DynamicArray<TextMeshCacheEntry*> gEntries{};
// The entries' key hashes side by side, so a search runs over one contiguous array.
DynamicArray<uint32_t> gKeyHashes{};
// Cleared entries: out of lookup, alive until the next trim.
DynamicArray<TextMeshCacheEntry*> gRetired{};
// Set by the first mesh filled with at least one vertex and emptied by DestroyTextMeshCache. A
// null layout.entry means not found yet.
TextDrawOptions gDrawOptions{};
TextMeshFrameSource gFrameSource = nullptr;
// Kept as an id rather than a pointer, so a built-in font that no longer resolves is searched for
// again; 0 means none found yet.
GlobalObjectId gDefaultFontId = 0;
// Size or style asked of a static font: told when the next entry is made.
bool gStaticFontWarningPending = false;

// Below this many bytes the borrowed index buffer lives on the stack.
constexpr size_t kStackIndexBytes = 2000;
// Upper-left, upper-centre, upper-right, then the middle and lower rows: the anchor's column.
constexpr int32_t kAnchorAlignment[9] = {0, 1, 2, 0, 1, 2, 0, 1, 2};
constexpr float kFarLeft = -1.0e30f;
constexpr float kFarRight = 1.0e30f;

// Without a frame source or a clock the frame stays 0, so entries stamped then do not age.
int32_t CurrentFrame() {
  if (gFrameSource != nullptr) return gFrameSource();
  const FrameClock* clock = GetFrameClock();
  return clock != nullptr ? clock->frameCount : 0;
}

FontAsset* DefaultFont() {
  if (gDefaultFontId != 0) {
    FontAsset* font = AsFontAsset(ResolveObjectReference(&gDefaultFontId));
    if (font != nullptr) return font;
  }
  FontAsset* font = FindBuiltinFont();
  gDefaultFontId = font != nullptr ? font->GetObjectId() : 0;
  return font;
}

// The length check comes first because memcmp may only read units both texts have, and an empty
// text may have no buffer to pass at all.
bool SameText(const WideBuffer& a, const WideBuffer& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.units, b.units, a.length * sizeof(char16_t)) == 0);
}

// FNV-1a, one step per UTF-16 unit and per key field that every lookup compares.
uint32_t KeyHash(const WideBuffer& text, GlobalObjectId fontId, int32_t fontSize, int32_t fontStyle, Rgba8Color colour) {
  // Anchor, alignment, width, tab size, line spacing, scale and the two flags are left out, so
  // entries differing only in those share a hash and the full comparison decides. The anchor has
  // to stay out, because a lookup with kTextAnchorAny must find entries of whatever anchor.
  uint32_t hash = 2166136261u;
  auto mix = [&hash](uint32_t value) { hash = (hash ^ value) * 16777619u; };
  for (uint32_t i = 0; i < text.length; ++i) mix(text.units[i]);
  mix(text.length);
  mix(static_cast<uint32_t>(fontId));
  mix(static_cast<uint32_t>(fontSize));
  mix(static_cast<uint32_t>(fontStyle));
  // Red lands in the low byte: (1, 2, 3, 4) packs to 0x04030201. Alpha is widened to unsigned
  // first, since 255 shifted by 24 does not fit a signed int.
  mix(static_cast<uint32_t>(colour.r) | colour.g << 8 | colour.b << 16 | static_cast<uint32_t>(colour.a) << 24);
  return hash;
}

bool SameColour(Rgba8Color a, Rgba8Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Also takes a half-built entry, whose mesh may still be null. The pointer is dead afterwards, so
// the caller has to drop it from any list that holds it.
void DestroyEntry(TextMeshCacheEntry* entry) {
  if (entry->mesh != nullptr) DestroyObjectNow(entry->mesh);
  entry->characterPositions.FreeStorage();
  entry->text.Destroy();
  DeleteTagged(entry, kMemoryTagTextMesh);
}

// Leaves gKeyHashes alone: a caller that passes gEntries must empty the hashes itself.
void DestroyAll(DynamicArray<TextMeshCacheEntry*>& list) {
  for (size_t i = list.size; i-- > 0;) DestroyEntry(list[i]);
  list.Clear();
}

// Builds the entry's mesh; false (reported) when the layout or the mesh cannot be had.
bool Build(TextMeshCacheEntry& entry, FontAsset& font) {
  const size_t length = entry.text.length;
  // Scratch vertices that live only for this build. Four per UTF-16 unit and four spare, so a text
  // of 10 units gets 44.
  DynamicArray<TextVertex> vertices;
  vertices.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(vertices, 4 * length + 4, kMemoryTagThreadTemp)) {
    ENGINE_REPORT(kReportMemoryError, "No room to lay out a text of %zu characters", length);
    return false;
  }
  TextLayoutSettings settings{};
  settings.text = entry.text;
  settings.fontData = font.fontData;
  settings.color = entry.colour;
  settings.fontSize = entry.fontSize;
  settings.scaleFactor = 1;
  // Only the width limits the layout. The height is open because the entry is placed in a
  // rectangle later, per query, by GetAnchorOffset.
  settings.extents = Float2{entry.width, kUnlimitedTextExtent};
  settings.richText = entry.richText;
  settings.fontStyle = entry.fontStyle;
  settings.lineSpacing = entry.lineSpacing;
  settings.alignment = entry.alignment;
  settings.tabSize = static_cast<int32_t>(entry.tabSize);
  settings.pixelSnap = entry.pixelCorrect;
  settings.snapScale = entry.scale;
  settings.sizeRatio = 1;
  // Must agree with FillMesh, which copies the colour bytes unchanged and sets the mesh flag to
  // match the device.
  settings.deviceColourOrder = true;
  settings.vertices = &vertices;
  TextLayoutBuilder builder;
  bool built = builder.Construct(settings);
  // Six indices of 12 bytes per character, borrowed for the first material's list.
  const size_t indexCount = 6 * (length + 1);
  uint16_t stackIndices[kStackIndexBytes / sizeof(uint16_t)];
  uint16_t* indices = stackIndices;
  // The heap takes over from 166 units: 6 * 167 indices are 2004 bytes, while 165 units need 1992
  // and stay on the stack.
  if (built && indexCount * sizeof(uint16_t) >= kStackIndexBytes) {
    indices = static_cast<uint16_t*>(ENGINE_ALLOCATE(indexCount * sizeof(uint16_t), kMemoryTagThreadTemp));
    if (indices == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room for the indices of a text of %zu characters", length);
      built = false;
    }
  }
  if (built) {
    // The list writes into a buffer it does not own. The not-owned bit in the capacity has to be
    // set again here, because assigning indexCount alone would drop it.
    builder.indexLists[0].BorrowBuffer(indices, 0);
    builder.indexLists[0].capacity = indexCount | kDynamicArrayNotOwned;
    built = builder.Prepare();
  }
  if (built) {
    builder.LayOut(nullptr);
    // Must be read before FillMesh, which derives the mesh bounds from entry.textRect.
    entry.textRect = builder.GetTextRect();
    built = builder.FillMesh(entry);
  }
  // The builder goes first, since it still refers to the borrowed indices and the vertices
  // released below. Failed builds come through here too, so nothing above may return once the
  // builder exists.
  builder.Destroy();
  if (indices != stackIndices && indices != nullptr) ENGINE_FREE(indices, kMemoryTagThreadTemp);
  vertices.FreeStorage();
  return built;
}

}  // namespace

// Fills the entry's mesh from the finished layout, creating the mesh when there is none. On
// failure the entry may keep a partly filled mesh, which DestroyEntry releases along with the
// entry.
bool TextLayoutBuilder::FillMesh(TextMeshCacheEntry& entry) const {
  // The placements first: a refused copy leaves the entry without a mesh to half fill.
  DynamicArray<TextCharacterPlacement> positions;
  positions.tag = kMemoryTagTextMeshPlacements;
  if (!ResizeArrayElements(positions, placements.size, kMemoryTagTextMeshPlacements)) {
    ENGINE_REPORT(kReportMemoryError, "No room for the character placements of a text mesh");
    return false;
  }
  std::copy(placements.begin(), placements.end(), positions.begin());
  Mesh* mesh = entry.mesh;
  if (mesh != nullptr) {
    mesh->Clear(true);
  } else {
    mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagTextMesh, kCreateRegisterLocked));
    if (mesh == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "No room for a text mesh");
      positions.FreeStorage();
      return false;
    }
    constexpr int32_t kSetupNewObject = 4;
    mesh->ResetToDefaults();
    mesh->CompleteSetup(kSetupNewObject);
    mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
    mesh->meshFlags |= kMeshFlagUploadHint;
    // Handed to the entry before it is filled, so a later failure leaves the mesh with an owner
    // that destroys it.
    entry.mesh = mesh;
  }
  // The limit is 16383 quads of 4 vertices, so a cut falls between quads, and the highest index,
  // 65531, still fits 16 bits.
  const uint32_t count = std::min(static_cast<uint32_t>(GetVertexCount()), kMaxTextMeshVertices);
  bool filled = mesh->ResizeVertices(count, kTextMeshChannels);
  if (filled && count != 0) {
    // The layout wrote the colours in the device's byte order.
    if (GetGraphicsCapabilities()->swapsColorBytes != 0) {
      mesh->meshFlags |= kMeshFlagColorsInDeviceOrder;
    } else {
      mesh->meshFlags &= ~kMeshFlagColorsInDeviceOrder;
    }
    StrideIterator<Float3> position = mesh->GetPositionsBegin();
    StrideIterator<Rgba8Color> colour = mesh->GetColorsBegin();
    StrideIterator<Float2> uv = mesh->GetUVBegin(0);
    for (uint32_t i = 0; i < count; ++i, ++position, ++colour, ++uv) {
      const TextVertex& vertex = firstVertex[i];
      *position = vertex.position;
      // Copied as raw bytes because the layout has already put them in order; a conversion here
      // could swap them a second time.
      std::memcpy(&*colour, &vertex.color, sizeof(Rgba8Color));
      *uv = vertex.uv0;
    }
    mesh->SetDirty(kTextMeshChannels, false);
    // An empty text does not get here, so the shared layout is taken from a mesh that really has
    // vertex channels.
    if (gDrawOptions.layout.entry == nullptr) gDrawOptions.layout = GetMeshDrawLayout(*mesh);
  }
  filled = filled && mesh->SetSubMeshCount(static_cast<uint32_t>(submeshCount), false);
  for (int32_t i = 0; filled && i < submeshCount; ++i) {
    const DynamicArray<uint16_t>& list = indexLists[i];
    if (list.size == 0) continue;
    // Indices past a cut vertex list would address nothing.
    uint32_t kept = static_cast<uint32_t>(list.size);
    if (count < static_cast<uint32_t>(GetVertexCount())) kept = std::min(kept, count / 4 * 6);
    filled = mesh->SetIndices16(list.data, kept, static_cast<uint32_t>(i), 0, false);
  }
  if (!filled) {
    positions.FreeStorage();
    return false;
  }
  const FloatRect& r = entry.textRect;
  // Bounds are centre and half size: a text rectangle at (0, 0) of 100 x 20 gives centre (50, 10)
  // and extents (50, 10), with no depth.
  mesh->SetLocalBounds(AABB{{r.x + r.width * 0.5f, r.y + r.height * 0.5f, 0}, {r.width * 0.5f, r.height * 0.5f, 0}});
  // Replaced last, so a failure further up leaves the entry's previous placements as they were.
  entry.characterPositions.FreeStorage();
  entry.characterPositions = positions;
  return true;
}

// Halves go up, also below zero: 2.5 becomes 3 and -2.5 becomes -2.
float TextMeshCacheEntry::Snap(float v) const { return pixelCorrect ? std::floor(v + 0.5f) : v; }

// The row uses the text's height, but the column ignores its width and gives the left edge, middle
// or right edge of r. For r at (10, 20) of 200 x 100 and a text 30 high, anchor 4 gives (110, 55)
// and anchor 8 gives (210, 90). An anchor outside 0 to 8 gives (0, 0), not the corner of r.
Float2 TextMeshCacheEntry::GetAnchorOffset(const FloatRect& r) const {
  if (anchor < 0 || anchor > 8) return Float2{0, 0};
  const int32_t column = anchor % 3;
  const int32_t row = anchor / 3;
  const float h = textRect.height;
  const float x = column == 0 ? r.x : column == 1 ? r.x + r.width * 0.5f : r.x + r.width;
  const float y = row == 0 ? r.y : row == 1 ? r.y + (r.height - h) * 0.5f : r.y + r.height - h;
  return Float2{Snap(x), Snap(y)};
}

Float2 TextMeshCacheEntry::GetCaretPosition(const FloatRect& r, int32_t characterIndex) const {
  if (characterPositions.size == 0) return GetAnchorOffset(r);
  // The index may equal the text length when a placement exists for it: 5 units with 6 placements
  // allow index 5, the position after the last unit. The second limit keeps the index inside the
  // placements when there are fewer of them.
  int32_t last = std::min(static_cast<int32_t>(text.length), kMaxTextCharacters);
  last = std::min(last, static_cast<int32_t>(characterPositions.size) - 1);
  const int32_t index = std::clamp(characterIndex, 0, last);
  const Float2 offset = GetAnchorOffset(r);
  return Float2{characterPositions[index].x + offset.x, characterPositions[index].y + offset.y};
}

// A binary search over the placements, which must run line by line downwards and left to right
// within a line. The point is first moved into the text's own coordinates by taking off the anchor
// offset.
int32_t TextMeshCacheEntry::GetCharacterIndexAtPoint(const FloatRect& r, Float2 point) const {
  const Float2 offset = GetAnchorOffset(r);
  const float px = point.x - offset.x;
  const float py = point.y - offset.y;
  float lineDistance = 0;
  FontAsset* font = AsFontAsset(ResolveObjectReference(&fontId));
  if (font != nullptr) {
    lineDistance = font->lineSpacing;
    if (fontSize != 0 && font->fontSize != 0) {
      // Scales the font's own spacing to the size in use: spacing 18 at font size 16 becomes 36 at
      // size 32. Size 0 means the font's own size and keeps the spacing as it is.
      lineDistance = lineDistance * static_cast<float>(std::min(fontSize, kMaxFontSize)) / static_cast<float>(font->fontSize);
    }
  }
  lineDistance = Snap(lineDistance);
  const int32_t count = static_cast<int32_t>(characterPositions.size);
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const TextCharacterPlacement& at = characterPositions[mid];
    // A line covers y from at.y up to, but not including, at.y + lineDistance. With at.y 40 and
    // distance 20, a point at 59 is on the line, 60 searches later placements and 39 earlier ones.
    if (py - lineDistance >= at.y) {
      lo = mid + 1;
    } else if (at.y > py) {
      hi = mid - 1;
    } else {
      const TextCharacterPlacement& next = characterPositions[mid + 1 < count ? mid + 1 : mid];
      const TextCharacterPlacement& previous = characterPositions[mid > 0 ? mid - 1 : 0];
      // A neighbour on another line counts as infinitely far, so the first and last characters of
      // a line take everything beyond them. At either end of the array the neighbour is the
      // character itself, and the search then runs out and ends on that same character.
      const float right = next.y == at.y ? next.x : kFarRight;
      const float left = previous.y == at.y ? previous.x : kFarLeft;
      // The borders lie halfway between neighbours: with placements at 10, 20 and 30, the middle
      // one takes 15 to 25.
      if (px > (at.x + right) * 0.5f) {
        lo = mid + 1;
      } else if ((left + at.x) * 0.5f > px) {
        hi = mid - 1;
      } else {
        return mid;
      }
    }
  }
  // When nothing was hit, hi is the last placement before the point. It is -1 for a point before
  // the first placement or for no placements at all, and both give 0.
  return hi < 0 ? 0 : hi;
}

TextMeshCacheEntry* GetOrCreateTextMesh(const WideBuffer& text, FontData* fontData, int32_t anchor, int32_t alignment,
                                        float width, float tabSize, float lineSpacing, bool richText,
                                        bool pixelCorrect, Rgba8Color colour, float scale, int32_t fontSize,
                                        int32_t fontStyle) {
  FontAsset* font = fontData != nullptr ? fontData->owner : DefaultFont();
  if (font == nullptr || font->fontData == nullptr) {
    ENGINE_REPORT(kReportError, "Text cannot be drawn: no font is given and the built-in font is not there");
    return nullptr;
  }
  fontData = font->fontData;
  // Settled before the hash is taken: a static font ignores size and style, so requests that
  // differ only in those must share one entry. Dynamic sizes above the maximum are merged the same
  // way.
  if (fontData->characterMapping != kCharacterMappingDynamic) {
    if (fontSize != 0 || fontStyle != 0) gStaticFontWarningPending = true;
    fontSize = 0;
    fontStyle = 0;
  } else {
    fontSize = std::min(fontSize, kMaxFontSize);
  }
  // Anchor 7, lower centre, gives alignment 1. For kTextAnchorAny there is no column, and the
  // alignment stays as asked.
  if (alignment == kTextAlignmentFromAnchor && anchor >= 0 && anchor <= 8) alignment = kAnchorAlignment[anchor];
  const GlobalObjectId fontId = font->GetObjectId();
  const int32_t now = CurrentFrame();
  const uint32_t hash = KeyHash(text, fontId, fontSize, fontStyle, colour);
  for (size_t i = 0; i < gEntries.size; ++i) {
    if (gKeyHashes[i] != hash) continue;
    TextMeshCacheEntry* entry = gEntries[i];
    if (entry->fontId != fontId) continue;
    // With kTextAnchorAny the alignment is not compared either, and the first match in list order
    // wins. A caller that cares about placement must pass a real anchor.
    if (anchor != kTextAnchorAny && (entry->anchor != anchor || entry->alignment != alignment)) continue;
    // Floats are compared exactly, so a width that differs in its last bit makes another entry.
    if (entry->width != width || entry->tabSize != tabSize || entry->lineSpacing != lineSpacing) continue;
    if (!SameText(entry->text, text) || entry->fontSize != fontSize || entry->scale != scale) continue;
    if (entry->fontStyle != fontStyle || entry->richText != richText || entry->pixelCorrect != pixelCorrect) continue;
    if (!SameColour(entry->colour, colour)) continue;
    entry->lastUseFrame = now;
    return entry;
  }
  if (gStaticFontWarningPending) {
    gStaticFontWarningPending = false;
    ReportFormatted(kReportWarning, __FILE__, __LINE__, fontId,
                    "Font size and style are only supported for dynamic fonts; the font's own are used");
  }
  // The list grows by half its capacity.
  const size_t grown = gEntries.Capacity() + gEntries.Capacity() / 2;
  // The lower bound matters for tiny lists: capacity 0 grows to 0 and capacity 1 to 1, neither of
  // which leaves room for another entry.
  const size_t wanted = std::max(grown, gEntries.size + 1);
  // Both arrays get their room before the build, so the two appends at the end cannot fail one
  // without the other.
  if ((gEntries.Capacity() < gEntries.size + 1 && !gEntries.ReserveElements(wanted)) ||
      (gKeyHashes.Capacity() < gEntries.size + 1 && !gKeyHashes.ReserveElements(wanted))) {
    ENGINE_REPORT(kReportMemoryError, "No room for another text mesh");
    return nullptr;
  }
  auto* entry = NewTagged<TextMeshCacheEntry>(kMemoryTagTextMesh);
  if (entry == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for another text mesh");
    return nullptr;
  }
  entry->fontId = fontId;
  // Stored as upper left, since GetAnchorOffset places only anchors 0 to 8.
  entry->anchor = anchor == kTextAnchorAny ? 0 : anchor;
  entry->alignment = alignment;
  entry->width = width;
  entry->tabSize = tabSize;
  entry->lineSpacing = lineSpacing;
  entry->richText = richText;
  entry->pixelCorrect = pixelCorrect;
  entry->colour = colour;
  entry->scale = scale;
  entry->fontSize = fontSize;
  entry->fontStyle = fontStyle;
  entry->characterPositions.tag = kMemoryTagTextMeshPlacements;
  // The entry is in no list yet, so destroying it is enough. The failure is not remembered: the
  // next request for the same text tries again.
  if ((text.length != 0 && !entry->text.CopyConstruct(text, kMemoryTagTextMeshText)) || !Build(*entry, *font)) {
    DestroyEntry(entry);
    return nullptr;
  }
  entry->lastUseFrame = now;
  // Room was made above, and a clear during the build only moved entries out.
  gEntries.PushBack(entry);
  gKeyHashes.PushBack(hash);
  return entry;
}

void ClearTextMeshCache() {
  if (gEntries.size == 0) return;
  // The room is made before anything moves, so the entries go over together or not at all.
  if (!gRetired.ReserveElements(gRetired.size + gEntries.size)) {
    // Nowhere to keep them for the trim: destroyed now, as before deferral.
    ENGINE_REPORT(kReportMemoryError, "No room to keep cleared text meshes to the frame's end; destroyed now");
    DestroyAll(gEntries);
    gKeyHashes.Clear();
    return;
  }
  for (TextMeshCacheEntry* entry : gEntries) gRetired.PushBack(entry);
  gEntries.Clear();
  gKeyHashes.Clear();
}

void ExpireTextMeshCache() {
  DestroyAll(gRetired);
  const int32_t now = CurrentFrame();
  size_t kept = 0;
  // Compacts both arrays in place. kept never passes i, so nothing is overwritten before it is
  // read. At frame 100 an entry stamped 95 stays and one stamped 94 goes.
  for (size_t i = 0; i < gEntries.size; ++i) {
    TextMeshCacheEntry* entry = gEntries[i];
    if (now - entry->lastUseFrame > kTextMeshMaximumAge) {
      DestroyEntry(entry);
    } else {
      gKeyHashes[kept] = gKeyHashes[i];
      gEntries[kept++] = entry;
    }
  }
  gEntries.size = kept;
  gKeyHashes.size = kept;
}

// The shared draw layout is dropped too, so the next mesh filled finds it afresh. Entries are
// destroyed while the lists still hold them, and capacities are zeroed after the storage is freed
// so that a later lookup reserves again. The frame source and the default font id stay as they
// are.
void DestroyTextMeshCache() {
  gDrawOptions = TextDrawOptions{};
  DestroyAll(gRetired);
  DestroyAll(gEntries);
  for (DynamicArray<TextMeshCacheEntry*>* list : {&gRetired, &gEntries}) {
    list->FreeStorage();
    list->capacity = 0;
  }
  gKeyHashes.FreeStorage();
  gKeyHashes.size = gKeyHashes.capacity = 0;
}

const DynamicArray<TextMeshCacheEntry*>& GetTextMeshCacheEntries() { return gEntries; }
const TextDrawOptions& GetTextDrawOptions() { return gDrawOptions; }
MeshDrawLayout GetTextMeshDrawLayout(const Mesh& mesh) {
  return gDrawOptions.layout.entry != nullptr ? gDrawOptions.layout : GetMeshDrawLayout(mesh);
}
size_t GetRetiredTextMeshCount() { return gRetired.size; }
// Tests replace the frame number here; `game` stamps with the frame clock's.
void SetTextMeshFrameSource(TextMeshFrameSource source) { gFrameSource = source; }
