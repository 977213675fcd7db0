// The format text is drawn with at each point: style bits, colour, pixel size, material index and
// the inline quad's rectangle, kept as a stack that rich-text tags push and pop. The glyph atlas walks
// it to render characters at their drawn size; the layout walks it to place them.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/gradient.h"
#include "foundation/math/small_value_types.h"

// The text layout's arrays.
constexpr MemoryTag kMemoryTagTextLayout = 68;
// The layout's own copies of texts.
constexpr MemoryTag kMemoryTagTextCopy = 69;

// Rich-text tag flags: what a tag changes.
constexpr int32_t kTextTagBold = 0x1;
constexpr int32_t kTextTagItalic = 0x2;
constexpr int32_t kTextTagColor = 0x4;
constexpr int32_t kTextTagSize = 0x8;
constexpr int32_t kTextTagMaterial = 0x10;
constexpr int32_t kTextTagQuad = 0x20;
constexpr int32_t kTextTagClosing = 0x8000;

struct TextFormat {
  int32_t style;
  PackedColor color;  // byte order r, g, b, a
  int32_t size;
  int32_t materialIndex;
  FloatRect quadRect;
};
static_assert(sizeof(TextFormat) == 32);

struct RichTextTag;

struct TextFormatStack {
  DynamicArray<TextFormat> formats;

  // Pushes the base format {style, colour, size, material 0, quad rectangle (0, 0, 1, 1)}; false when
  // it cannot be had (reported).
  bool Construct(PackedColor color, int32_t size, int32_t style);
  // A closing tag pops the top format (never the base one); any other pushes a copy of the top
  // changed by the tag's flags. False when a push cannot be had (reported; the stack is unchanged).
  bool Apply(const RichTextTag& tag);
  const TextFormat& Top() const { return formats.data[formats.size - 1]; }
  void Destroy();
};
