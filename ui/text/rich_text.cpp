/*
 * Turns markup into a flat list of tag records in one pass over the text. ScanRichTextTags tries a
 * tag name at each position it reaches, reads the value or the quad attributes behind it, and
 * appends a record with the tag's start and length. The parse helpers share one position by
 * reference: each leaves it where the next has to look, so they must run in that order. After the
 * pass the nesting is checked, and a list that fails is emptied, so callers get a properly nested
 * list or none.
 */
#include "ui/text/rich_text.h"

#include <cstdlib>

#include "foundation/reporting/report.h"

namespace {

// Our own names; the index is the kind.
constexpr const char* kTagNames[kRichTextKindCount] = {"b",     "i",  "color", "size",  "material",
                                                       "quad",  "x",  "y",     "width", "height"};

// The last four names are quad attributes. Written as tags of their own they carry just the
// closing flag, which matches no open tag, so the balance check then drops the whole list.
constexpr int32_t kKindFlags[kRichTextKindCount] = {
    kTextTagBold, kTextTagItalic, kTextTagColor, kTextTagSize, kTextTagMaterial, kTextTagQuad,
    kTextTagClosing, kTextTagClosing, kTextTagClosing, kTextTagClosing};

// The name at position, letters 'A' to 'Z' folded; the position just after it, or 0 on a mismatch
// (a name never ends at 0, as it follows at least '<').
size_t MatchName(TextSpan text, size_t position, const char* name) {
  // Only the text is folded, so the names in the table must stay lower case. A name cut off by the
  // end of the text is a mismatch.
  for (; *name != '\0'; ++name, ++position) {
    if (position >= text.count) return 0;
    char16_t c = text.characters[position];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<char16_t>(*name)) return 0;
  }
  return position;
}

// The unit rectangle is what a quad keeps for each of x, y, width and height that its markup
// leaves out.
RichTextTag DefaultTag(int32_t flags) {
  return RichTextTag{0, 0, TextFormat{0, 0xFFFFFFFFu, 0, 0, FloatRect{0, 0, 1, 1}}, flags};
}

PackedColor ParseColorValue(const std::string& value) {
  PackedColor color = 0xFFFFFFFFu;
  if (!ParseColorText(value.c_str(), color)) color = 0xFFFFFFFFu;
  return color;
}

// For example 12px gives 12, and -5 gives 0 because the minus sign already ends the digits.
int32_t ParseIntegerValue(const std::string& value) {
  // Leading digits only; 0 when there are none.
  int64_t result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    result = result * 10 + (c - '0');
    // Checked after each digit, so the 64-bit result cannot overflow: it is at most 2147483647 *
    // 10 + 9 here.
    if (result > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(result);
}

void ParseFloatValue(const std::string& value, float& field) {
  const char* begin = value.c_str();
  char* end = nullptr;
  const float parsed = std::strtof(begin, &end);
  // strtof leaves end at begin when it finds no number; the field then keeps its earlier value
  // instead of becoming 0.
  if (end != begin) field = parsed;
}

// A buffer the array does not own stays attached and only its count is cleared.
void FreeTags(DynamicArray<RichTextTag>& tags) {
  tags.size = 0;
  if (tags.OwnsBuffer()) {
    tags.FreeStorage();
    tags.data = nullptr;
    tags.capacity = 0;
  }
}

}  // namespace

int32_t ParseRichTextTagName(TextSpan text, size_t& position, bool& closing) {
  if (position >= text.count || text.characters[position] != u'<' || position + 1 >= text.count) return -1;
  closing = text.characters[position + 1] == u'/';
  const size_t nameStart = position + (closing ? 2 : 1);
  for (int32_t kind = 0; kind < kRichTextKindCount; ++kind) {
    const size_t after = MatchName(text, nameStart, kTagNames[kind]);
    if (after == 0 || after >= text.count) continue;
    const char16_t terminator = text.characters[after];
    // The character after the name decides, as b also matches the start of bold: there the next
    // character is o, so the search goes on. A space is accepted for quad alone, since only its
    // attributes follow one.
    if (terminator == u'>' || (terminator == u'=' && !closing) || (terminator == u' ' && kind == kRichTextQuad)) {
      position = after;
      return kind;
    }
  }
  return -1;
}

int32_t ParseRichTextAttributeName(TextSpan text, size_t& position) {
  for (int32_t kind = 0; kind < kRichTextKindCount; ++kind) {
    const size_t after = MatchName(text, position, kTagNames[kind]);
    if (after != 0 && after < text.count && text.characters[after] == u'=') {
      position = after;
      return kind;
    }
  }
  return -1;
}

std::string ParseRichTextValue(TextSpan text, size_t& position, bool stopAtSpace) {
  std::string value;
  if (position >= text.count || text.characters[position] != u'=') return value;
  // Looks one character ahead, so position stays on the last character taken until the step after
  // the loop.
  while (position + 1 < text.count) {
    const char16_t next = text.characters[position + 1];
    if (next == u'>' || (stopAtSpace && next == u' ')) break;
    value.push_back(static_cast<char>(next & 0xFF));
    ++position;
  }
  // Position ends on the stopping character (or past the end of the text).
  ++position;
  // A quoted red has 5 characters and loses its quotes; a bare pair of quotes has 2 and is kept as
  // it is.
  if (value.size() > 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

void ParseQuadAttributes(TextSpan text, size_t& position, RichTextTag& tag) {
  // Each round moves position forward: past an unknown character, onto the '=' of a name, or past
  // a value. The loop ends on the '>' that the caller counts into the tag's length.
  while (position < text.count && text.characters[position] != u'>') {
    const int32_t kind = ParseRichTextAttributeName(text, position);
    switch (kind) {
      case -1:
        ++position;
        break;
      case kRichTextColor:
        tag.flags |= kTextTagColor;
        tag.format.color = ParseColorValue(ParseRichTextValue(text, position, true));
        break;
      case kRichTextSize:
        tag.flags |= kTextTagSize;
        tag.format.size = ParseIntegerValue(ParseRichTextValue(text, position, true));
        break;
      case kRichTextMaterial:
        tag.flags |= kTextTagMaterial;
        tag.format.materialIndex = ParseIntegerValue(ParseRichTextValue(text, position, true));
        break;
      case kRichTextQuadX:
      case kRichTextQuadY:
      case kRichTextQuadWidth:
      case kRichTextQuadHeight: {
        FloatRect& rect = tag.format.quadRect;
        // The order must match the kinds from kRichTextQuadX on: width is kind 8, so 8 - 6 picks
        // fields[2].
        float* const fields[4] = {&rect.x, &rect.y, &rect.width, &rect.height};
        ParseFloatValue(ParseRichTextValue(text, position, true), *fields[kind - kRichTextQuadX]);
        break;
      }
      default:
        break;  // bold, italic and quad carry no value: the scan goes on at the '='
    }
  }
}

bool RichTextTagsAreBalanced(const DynamicArray<RichTextTag>& tags) {
  // Tags nest, so the open ones form a stack; the depth is at most the number of tags.
  DynamicArray<int32_t> open;
  open.tag = kMemoryTagThreadTemp;
  if (!open.ReserveElements(tags.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not check the nesting of %zu rich-text tags", tags.size);
    return false;
  }
  bool balanced = true;
  for (const RichTextTag& tag : tags) {
    if ((tag.flags & kTextTagClosing) == 0) {
      // Storage for one entry per tag was reserved above, so this write needs no growth check.
      open.data[open.size++] = tag.flags;
    } else if (open.size != 0 && open.data[open.size - 1] == (tag.flags & ~kTextTagClosing)) {
      --open.size;
    } else {
      balanced = false;
      break;
    }
  }
  balanced = balanced && open.size == 0;
  open.FreeStorage();
  return balanced;
}

bool PushBackRichTextTag(DynamicArray<RichTextTag>& tags, const RichTextTag& tag) {
  if (tags.PushBack(tag) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not grow a rich-text tag list");
    return false;
  }
  return true;
}

void ScanRichTextTags(TextSpan text, DynamicArray<RichTextTag>& tags) {
  FreeTags(tags);
  for (size_t i = 0; i < text.count;) {
    size_t position = i;
    bool closing = false;
    // Works on a copy of i, so a failed try moves on by just one character.
    const int32_t kind = ParseRichTextTagName(text, position, closing);
    if (kind < 0) {
      ++i;
      continue;
    }
    RichTextTag tag = DefaultTag(kKindFlags[kind]);
    if (closing) {
      tag.flags |= kTextTagClosing;
    } else if (kind == kRichTextColor) {
      tag.format.color = ParseColorValue(ParseRichTextValue(text, position, false));
    } else if (kind == kRichTextSize) {
      tag.format.size = ParseIntegerValue(ParseRichTextValue(text, position, false));
    } else if (kind == kRichTextMaterial) {
      tag.format.materialIndex = ParseIntegerValue(ParseRichTextValue(text, position, false));
    } else if (kind == kRichTextQuad) {
      ParseQuadAttributes(text, position, tag);
    }
    tag.start = static_cast<int32_t>(i);
    // A bold tag at 4 has its '>' at 6, which gives length 3, and the scan resumes at 7.
    tag.length = static_cast<int32_t>(position - i + 1);
    if (!PushBackRichTextTag(tags, tag)) {
      FreeTags(tags);
      return;
    }
    // A quad encloses no text, so its closer follows at once. Copying the tag keeps attribute
    // flags such as colour, without which the balance check would not match the pair. A closing
    // quad tag in the text finds no open quad and unbalances the list.
    if (kind == kRichTextQuad && !closing) {
      RichTextTag closer = tag;
      closer.flags |= kTextTagClosing;
      closer.length = 0;
      if (!PushBackRichTextTag(tags, closer)) {
        FreeTags(tags);
        return;
      }
    }
    i = position + 1;
  }
  if (!RichTextTagsAreBalanced(tags)) FreeTags(tags);
}
