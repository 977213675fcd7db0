// Rich-text markup: tags in angle brackets that switch bold and italic on, change colour, size or
// material for a stretch of text, or place an inline image quad. Scanning leaves the text as it is
// and lists one record per tag in text order; markup that does not nest properly lists nothing, so
// the whole text is then plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/containers/dynamic_array.h"
#include "ui/text/text_format_stack.h"

struct RichTextTag {
  int32_t start;   // the tag's '<'
  int32_t length;  // up to and including its '>'; 0 for the record that closes a quad
  TextFormat format;
  int32_t flags;
};
static_assert(sizeof(RichTextTag) == 44);

// Tag kinds, the index of each name in the name table.
enum RichTextTagKind : int32_t {
  kRichTextBold = 0,
  kRichTextItalic = 1,
  kRichTextColor = 2,
  kRichTextSize = 3,
  kRichTextMaterial = 4,
  kRichTextQuad = 5,
  kRichTextQuadX = 6,
  kRichTextQuadY = 7,
  kRichTextQuadWidth = 8,
  kRichTextQuadHeight = 9,
  kRichTextKindCount = 10,
};

struct TextSpan {
  const char16_t* characters;
  size_t count;
};

// Empties tags (freeing a buffer it owns), lists every tag of text, and empties it again when the
// tags are not balanced. A tag list that cannot grow is reported and left empty.
void ScanRichTextTags(TextSpan text, DynamicArray<RichTextTag>& tags);
// The kind of the tag starting at position (its '<'), position moved onto the terminator; -1 (position
// unchanged) when none starts there.
int32_t ParseRichTextTagName(TextSpan text, size_t& position, bool& closing);
// The kind of a name at position followed by '=', position moved onto the '='; else -1.
int32_t ParseRichTextAttributeName(TextSpan text, size_t& position);
// The value after the '=' at position, each character as its low byte; position ends on the stopping
// character. Quotes around a value longer than 2 characters are removed.
std::string ParseRichTextValue(TextSpan text, size_t& position, bool stopAtSpace);
void ParseQuadAttributes(TextSpan text, size_t& position, RichTextTag& tag);
bool RichTextTagsAreBalanced(const DynamicArray<RichTextTag>& tags);
// Appends; false (reported) when the list cannot grow.
bool PushBackRichTextTag(DynamicArray<RichTextTag>& tags, const RichTextTag& tag);
