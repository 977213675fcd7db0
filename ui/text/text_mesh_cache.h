// The text-mesh cache: one ready mesh per distinct text, font and layout setting, built once with the
// text layout generator and handed to everyone who asks for the same again. Each lookup stamps its
// entry with the frame number; the font module's frame trim drops entries unused for more than 5
// frames. Besides the mesh an entry keeps the text rectangle and the character placements, from which
// it answers caret and hit queries. Main thread only.
//
// Clearing (fonts changed, an atlas rebuilt) only unlinks the entries from lookup: an entry a caller
// took earlier in the frame (a measure before its draw, a caret query) stays valid until the next
// trim destroys it.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "foundation/text/wide_buffer.h"
#include "objects/core/object_ids.h"
#include "render/geometry/meshes/drawing/immediate_mesh_drawing.h"
#include "ui/text/text_layout.h"

class FontData;
class FontAsset;
class Mesh;

constexpr MemoryTag kMemoryTagTextMeshPlacements = 68;
constexpr MemoryTag kMemoryTagTextMeshText = 69;
constexpr MemoryTag kMemoryTagTextMesh = 50;
// Anchor 9 asks for any placement of otherwise equal text.
constexpr int32_t kTextAnchorAny = 9;
// Alignment 3 asks for the alignment of the anchor's column.
constexpr int32_t kTextAlignmentFromAnchor = 3;
// Entries last used more than this many frames ago go at the trim.
constexpr int32_t kTextMeshMaximumAge = 5;
// The most vertices a text mesh takes (the rest of a longer layout is dropped).
constexpr uint32_t kMaxTextMeshVertices = 65532;
// The mesh channels of text: position, colour and the first texture coordinates.
constexpr uint32_t kTextMeshChannels = 13;

// How the text module draws its meshes at once: every text mesh is laid out with the same channels
// in their default formats, so their channels and layout entry are found once, with the first mesh
// filled, rather than looked up at every draw. Empty until then and after the cache is destroyed.
struct TextDrawOptions {
  MeshDrawLayout layout{0, nullptr};
};
// Entry point for callers outside the engine: the cache's own draw reads the record directly.
const TextDrawOptions& GetTextDrawOptions();
// The record's layout once filled, else the mesh's own.
MeshDrawLayout GetTextMeshDrawLayout(const Mesh& mesh);

class TextMeshCacheEntry {
 public:
  Mesh* mesh = nullptr;
  GlobalObjectId fontId = 0;
  FloatRect textRect{0, 0, 0, 0};
  int32_t anchor = 0;
  bool pixelCorrect = false;
  float width = 0;
  int32_t alignment = 0;
  float lineSpacing = 1;
  float tabSize = 4;
  bool richText = false;
  int32_t fontSize = 0;
  float scale = 1;
  int32_t fontStyle = 0;
  Rgba8Color colour{0, 0, 0, 0};
  WideBuffer text;
  DynamicArray<TextCharacterPlacement> characterPositions;
  int32_t lastUseFrame = 0;

  // The point of r at which the text origin goes (snapped when pixel-correct).
  Float2 GetAnchorOffset(const FloatRect& r) const;
  // The placement of the character (clamped to the text) moved by the anchor offset in r.
  Float2 GetCaretPosition(const FloatRect& r, int32_t characterIndex) const;
  // The character nearest to point in r; the nearest end outside the text.
  int32_t GetCharacterIndexAtPoint(const FloatRect& r, Float2 point) const;
  float Snap(float v) const;
};

// The entry of these settings, made and built on a miss. A null font is the built-in default font.
// Null only when the entry cannot be had (reported); callers skip their text then.
TextMeshCacheEntry* GetOrCreateTextMesh(const WideBuffer& text, FontData* fontData, int32_t anchor, int32_t alignment,
                                        float width, float tabSize, float lineSpacing, bool richText,
                                        bool pixelCorrect, Rgba8Color colour, float scale, int32_t fontSize,
                                        int32_t fontStyle);
// Unlinks every entry from lookup; they are destroyed at the next trim.
void ClearTextMeshCache();
// The frame trim: cleared entries and entries unused for more than 5 frames are destroyed; the
// others keep their order.
void ExpireTextMeshCache();
// Destroys every entry now (module stop).
void DestroyTextMeshCache();
// The entries lookup sees, in order.
// Entry point for tests' checks: the entries a look-up sees, in order; game has no reader.
const DynamicArray<TextMeshCacheEntry*>& GetTextMeshCacheEntries();
// Cleared entries waiting for the trim.
// Entry point for tests' checks: cleared entries waiting for the trim; game has no reader.
size_t GetRetiredTextMeshCount();

// The frame number entries are stamped with; null restores the frame clock's.
using TextMeshFrameSource = int32_t (*)();
void SetTextMeshFrameSource(TextMeshFrameSource source);

