/*
 * Keeps nested text formats as whole copies: an opening tag pushes an altered duplicate of the
 * top, and a closing tag drops it to bring the outer format back.
 */
#include "ui/text/text_format_stack.h"

#include "foundation/reporting/report.h"
#include "ui/text/rich_text.h"

bool TextFormatStack::Construct(PackedColor color, int32_t size, int32_t style) {
  formats.tag = kMemoryTagTextLayout;
  if (formats.PushBack(TextFormat{style, color, size, 0, FloatRect{0, 0, 1, 1}}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not allocate a text format stack");
    return false;
  }
  return true;
}

bool TextFormatStack::Apply(const RichTextTag& tag) {
  if ((tag.flags & kTextTagClosing) != 0) {
    // Balanced markup never pops the base; unbalanced markup never reaches here.
    if (formats.size > 1) --formats.size;
    return true;
  }
  // Starting from the top format makes tags nest: a size tag inside bold text keeps the bold bit.
  TextFormat next = Top();
  const int32_t flags = tag.flags;
  // Style bits accumulate, so italic inside bold gives 1 | 2 = 3.
  if ((flags & kTextTagBold) != 0) next.style |= 1;
  if ((flags & kTextTagItalic) != 0) next.style |= 2;
  if ((flags & kTextTagColor) != 0) next.color = tag.format.color;
  if ((flags & kTextTagSize) != 0) next.size = tag.format.size;
  if ((flags & kTextTagMaterial) != 0) next.materialIndex = tag.format.materialIndex;
  if (formats.PushBack(next) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not grow a text format stack");
    return false;
  }
  return true;
}

void TextFormatStack::Destroy() {
  formats.size = 0;
  // Storage is freed only when the array owns it; the pointer and capacity are then cleared either
  // way.
  if (formats.OwnsBuffer()) formats.FreeStorage();
  formats.data = nullptr;
  formats.capacity = 0;
}
