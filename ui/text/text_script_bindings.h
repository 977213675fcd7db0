// The hand bodies of the font and text bindings: a font's character test and names, and the script
// text layout, a native generator a managed builder object owns, laid out from the managed request,
// with the managed classes of its results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "render/textures/materials/material.h"
#include "ui/text/font_asset.h"
#include "ui/text/glyph_table.h"
#include "ui/text/screen_text_element.h"
#include "ui/text/world_text_component.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_layout_result.h"

struct ManagedObject;
struct ManagedClass;

// What a script asks of a layout besides its text and font, in the managed record's order (every
// field 32 bits; switches are 0 or 1).
struct TextLayoutRequest {
  FloatColor colour;
  int32_t fontSize;
  float scale;
  float lineSpacing;
  int32_t fontStyle;
  int32_t richText;
  int32_t fit;
  int32_t minimumSize;
  int32_t maximumSize;
  int32_t horizontalOverflow;  // 1: no width limit
  int32_t verticalOverflow;    // 1: no height limit
  int32_t updateBounds;
  int32_t anchor;  // 0 to 8: rows upper, middle, lower; columns left, centre, right
  Float2 extents;
  Float2 pivot;
  int32_t alignByGeometry;
};
static_assert(sizeof(TextLayoutRequest) == 84);
static_assert(sizeof(TextCharacterRecord) == 12 && sizeof(TextLineRecord) == 12);

// A managed text layout builder's native generator (its native word): made and freed by the global
// operator new and delete.
TextLayoutResult* NewScriptTextLayout();
void DeleteScriptTextLayout(TextLayoutResult* layout);
// Lays the text out for a script; returns the valid flag.
bool PopulateScriptTextLayout(TextLayoutResult& layout, const CoreString& text, FontAsset* font,
                              const TextLayoutRequest& request, int32_t* error);
// The counts scripts see: 0 while the last layout failed.
inline int32_t ScriptTextVertexCount(const TextLayoutResult& layout) { return layout.valid ? layout.vertexCount : 0; }
inline int32_t ScriptTextCharacterCount(const TextLayoutResult& layout) {
  return layout.valid ? static_cast<int32_t>(layout.characters.size) : 0;
}
inline int32_t ScriptTextLineCount(const TextLayoutResult& layout) {
  return layout.valid ? static_cast<int32_t>(layout.lines.size) : 0;
}

// A font's character test: a dynamic font has every code from 32 up (no glyph is looked up); a
// static font's glyph table is searched after its case mapping.
bool FontHasCharacter(FontAsset& font, int32_t character);

// A glyph as the managed character information record holds it (52 bytes).
struct ScriptCharacterInfo {
  int32_t index;
  FloatRect uvRect;
  FloatRect vertexRect;
  float advance;
  int32_t size;
  int32_t style;
  int32_t rotated;
};
static_assert(sizeof(ScriptCharacterInfo) == 52);
ScriptCharacterInfo CharacterInfoOfGlyph(const GlyphRecord& glyph);
GlyphRecord GlyphOfCharacterInfo(const ScriptCharacterInfo& info);
// False when the font has no glyph for the character at the size and style; else the record.
bool FontCharacterInfo(FontAsset& font, int32_t character, ScriptCharacterInfo* info, int32_t size, int32_t style);
// Renders the text's characters into a dynamic font's atlas.
void RequestFontCharacters(FontAsset& font, ManagedObject* text, int32_t size, int32_t style);
// The glyph table as a new managed array of records.
ManagedObject* FontCharacterInfoArray(FontAsset& font);
// The records become the glyph table (an unset index is the glyph's position, a size of 0 the font's
// size) and the lookup is rebuilt.
void SetFontCharacterInfoArray(FontAsset& font, ManagedObject* records);

// A text component's colour, stored as four bytes and read back as byte / 255.
Rgba8Color TextColourBytes(const FloatColor& colour);
FloatColor TextColourOfBytes(Rgba8Color colour);

// The managed classes of the text results, from the engine assembly.
enum TextResultClass : int32_t {
  kTextClassVertex = 0,
  kTextClassCharacter = 1,
  kTextClassLine = 2,
  kTextClassGlyph = 3,
  kTextClassCount
};
struct TextScriptClasses {
  ManagedClass* results[kTextClassCount];
};
// Built on first use and again after every assembly load (label 76); null without a runtime.
TextScriptClasses* GetTextScriptClassCache();
// Fills the managed list with the records; 0 when the list cannot be filled (reported).
int32_t FillTextLayoutList(ManagedObject* list, TextResultClass kind, const void* records, int32_t count,
                           size_t elementSize);
// A new managed array of the records (empty for 0).
ManagedObject* NewTextLayoutArray(TextResultClass kind, const void* records, int32_t count, size_t elementSize);

// The font and text module's binding callback: registers the block.
int32_t RegisterFontTextBindingsEntry(void* argument);
