// The caret, the selection and the input-method composition underline of a style's text, and the
// positions they are drawn at, through the text module's caret and index look-ups.
#include <algorithm>

#include "render/textures/builtin_textures.h"
#include "render/textures/texture2d.h"
#include "ui/gui/gui_clip_stack.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"
#include "ui/gui/gui_style_math.h"
#include "ui/text/text_mesh_cache.h"
#include "ui/text/text_module_interface.h"

using gui_style_math::Intersect;
using gui_style_math::Multiply;
using gui_style_math::RoundHalfUp;
using gui_style_math::Sum;

namespace {

// The underline: its thickness a share of the line spacing (at least 1), its bottom on the line's
// bottom; a caret this much or less below another counts as on the same line.
constexpr float kUnderlineThickness = 0.08f;  // T1
// With a line spacing of 20 the thickness is 1.6 and the underline starts 18.4 below the top of
// the line, so that it ends at 20.
constexpr float kUnderlineBottom = 1.0f;      // T2
constexpr float kSameLineTolerance = 1.0f;    // T3
// The caret blink time the platform settings leave to the program.
constexpr int32_t kCaretBlinkMilliseconds = 530;
// A composition over more lines than this is drawn to this many lines (a runaway layout).
constexpr int32_t kUnderlineLineLimit = 4096;

FloatColor StateColour(const GuiState& state) {
  return {state.colour[0], state.colour[1], state.colour[2], state.colour[3]};
}

void DrawPlain(const FloatRect& rect, const FloatColor& colour) {
  DrawGuiTexture(rect, GetWhiteTexture(), 0, 0, 0, 0, colour);
}

}  // namespace

int32_t GetCaretBlinkTime() { return kCaretBlinkMilliseconds; }

// Without a text module or a mesh the answer is (0, 0) with no offset added. Otherwise
// contentOffset and clipOffset are both in it, so the drawing methods below take clipOffset off
// again before they use the point.
Float2 GuiStyle::GetCursorPixelPosition(const FloatRect& rect, const GuiContent& content, int32_t index) const {
  TextModuleInterface* text = GetTextModuleInterface();
  TextMeshCacheEntry* entry = text != nullptr ? GenerateText(rect, content) : nullptr;
  if (entry == nullptr) return {0.0f, 0.0f};
  Float2 position{0.0f, 0.0f};
  text->GetCaretPosition(&position, *entry, Padded(rect), index);
  return {position.x + contentOffset.x + clipOffset.x, position.y + contentOffset.y + clipOffset.y};
}

// The reverse of GetCursorPixelPosition: the offsets added there come off the point here, and both
// pass the same padded rectangle, so that a position and its index agree. With contentOffset.x 5
// and clipOffset.x -20 a point at x 100 is looked up at 115.
int32_t GuiStyle::GetCursorStringIndex(const FloatRect& rect, const GuiContent& content, Float2 point) const {
  TextModuleInterface* text = GetTextModuleInterface();
  TextMeshCacheEntry* entry = text != nullptr ? GenerateText(rect, content) : nullptr;
  if (entry == nullptr) return 0;
  const Float2 local{point.x - (contentOffset.x + clipOffset.x), point.y - (contentOffset.y + clipOffset.y)};
  return text->GetCharacterIndexAtPoint(*entry, Padded(rect), local);
}

// The width counts the horizontal padding: 110 with paddings of 4 and 6 leaves 100 for the
// characters. Without a text module the index is 0.
int32_t GuiStyle::GetCharacterIndexAtWidth(const WideBuffer& text, float width) const {
  TextModuleInterface* module = GetTextModuleInterface();
  if (module == nullptr) return 0;
  const Int4& padding = Offset(kPadding);
  return module->GetCharacterIndexAtWidth(ResolveFont(), text, width - Sum(padding.first, padding.second), fontSize,
                                          fontStyle);
}

// Fills one to three rectangles and returns how many, so the caller must give room for three. The
// indices may come in either order; equal ones ask for a caret.
int32_t GuiStyle::GetCursorOrSelectionRects(const FloatRect& rect, const GuiContent& content, int32_t a, int32_t b,
                                            FloatRect out[3]) const {
  const float line = GetTextLineSpacing();
  auto at = [&](int32_t index) {
    const Float2 p = GetCursorPixelPosition(rect, content, index);
    return Float2{p.x - clipOffset.x, p.y - clipOffset.y};
  };
  if (a == b) {
    Float2 p = at(a);
    // After the last character of a line that fills the field the caret stays inside it.
    if (a == static_cast<int32_t>(content.text.length) && p.x >= rect.x + rect.width) p.x -= 1.0f;
    out[0] = {p.x, p.y, 1.0f, line};
    return 1;
  }
  const Float2 p = at(std::min(a, b));
  const Float2 q = at(std::max(a, b));
  // Equal heights mean one line. The end is included with 1 more: from x 10 to x 50 the rectangle
  // is 41 wide.
  if (p.y == q.y) {
    out[0] = {p.x, p.y, q.x - p.x + 1.0f, line};
    return 1;
  }
  const FloatRect c = Padded(rect);
  int32_t count = 0;
  out[count++] = {p.x, p.y, c.x + c.width - p.x, line};
  // The whole lines between the first and the last merge into one block: with a spacing of 20, a
  // start at y 0 and an end at y 60 it covers 20 to 60. An end on the very next line leaves a
  // height of 0 and no block.
  if (q.y - p.y - line > 0.0f) out[count++] = {c.x, p.y + line, c.width, q.y - p.y - line};
  // A selection that ends at the start of a line shows nothing on that line.
  if (q.x != c.x) out[count++] = {c.x, q.y, q.x - c.x + 1.0f, line};
  return count;
}

// Narrows the device clip to the padded rectangle, moved by both offsets, within the visible one.
// False means that nothing would show and the caller skips its drawing; the device clip is then
// the whole visible rectangle.
bool GuiStyle::SetCursorClip(GuiState& state, const FloatRect& rect) const {
  const FloatRect& visible = state.clipStack.visible;
  SetDeviceGuiClipRect(visible);
  if (clipping == 0) return true;
  FloatRect c = Padded(rect);
  c.x += contentOffset.x + clipOffset.x;
  c.y += contentOffset.y + clipOffset.y;
  const FloatRect clip = Intersect(c, visible);
  // Intersect clamps its sizes at 0, so this test also catches rectangles that do not overlap.
  if (clip.width == 0.0f || clip.height == 0.0f) return false;
  SetDeviceGuiClipRect(clip);
  return true;
}

// Unlike DrawCursorOrSelection this sets no clip; the caret is drawn under whichever one the
// device has.
void GuiStyle::DrawCursor(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t index,
                          const FloatColor& colour) const {
  if (state.enabled != 1) return;
  const Float2 p = GetCursorPixelPosition(rect, content, index);
  DrawPlain({p.x - clipOffset.x, p.y - clipOffset.y, 1.0f, GetTextLineSpacing()}, Multiply(colour, StateColour(state)));
}

void GuiStyle::DrawCursorOrSelection(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t a,
                                     int32_t b, const FloatColor& cursorColour,
                                     const FloatColor& selectionColour) const {
  if (state.enabled != 1) return;
  if (SetCursorClip(state, rect)) {
    FloatRect rects[3];
    const int32_t count = GetCursorOrSelectionRects(rect, content, a, b, rects);
    const FloatColor colour = Multiply(a == b ? cursorColour : selectionColour, StateColour(state));
    for (int32_t i = 0; i < count; ++i) DrawPlain(rects[i], colour);
  }
  // Runs even when nothing was drawn. With clipping 0 SetCursorClip never narrowed the clip, so
  // there is nothing to put back.
  if (clipping != 0) SetDeviceGuiClipRect(state.clipStack.visible);
}

void GuiStyle::DrawCompositionUnderline(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t a,
                                        int32_t b, const FloatColor& colour) const {
  if (state.enabled != 1) return;
  if (SetCursorClip(state, rect)) {
    const FloatColor contentColour{state.contentColour[0], state.contentColour[1], state.contentColour[2],
                                   state.contentColour[3]};
    // The underline follows the content colour as well as the state's colour; the caret and the
    // selection take only the latter.
    const FloatColor drawn = Multiply(Multiply(colour, StateColour(state)), contentColour);
    const float line = GetTextLineSpacing();
    Float2 p = GetCursorPixelPosition(rect, content, std::min(a, b));
    Float2 q = GetCursorPixelPosition(rect, content, std::max(a, b));
    p = {p.x - clipOffset.x, p.y - clipOffset.y};
    q = {q.x - clipOffset.x, q.y - clipOffset.y};
    const FloatRect c = Padded(rect);
    const float thickness = std::max(line * kUnderlineThickness, 1.0f);
    const float below = line * kUnderlineBottom - thickness;
    const float step = RoundHalfUp(line);
    float top = p.y;
    float x = p.x;
    // Each turn underlines one line to its right edge and moves down until top reaches the line of
    // q. With a step of 20, p.y 0 and q.y 40, tops 0 and 20 are drawn here and 40 is left for the
    // last piece. A line spacing that rounds to 0 would never advance, hence the test of step.
    for (int32_t lines = 0; step > 0.0f && q.y - kSameLineTolerance > top && lines < kUnderlineLineLimit; ++lines) {
      DrawPlain({x, top + below, c.x + c.width - x, thickness}, drawn);
      top += step;
      x = c.x;
    }
    // If the loop did not run, x is still the start of the composition, so this one piece covers a
    // composition within a single line.
    DrawPlain({x, top + below, q.x + 1.0f - x, thickness}, drawn);
  }
  if (clipping != 0) SetDeviceGuiClipRect(state.clipStack.visible);
}

void GuiStyle::DrawWithCursor(GuiState& state, const FloatRect& rect, const GuiContent& content, bool hover,
                              bool active, bool on, bool focused, bool composing, int32_t cursorIndex,
                              int32_t selectIndex, const FloatColor& cursorColour,
                              const FloatColor& selectionColour) const {
  const float width = fixedWidth != 0.0f ? fixedWidth : rect.width;
  const float height = fixedHeight != 0.0f ? fixedHeight : rect.height;
  const FloatRect r{RoundHalfUp(rect.x), RoundHalfUp(rect.y), RoundHalfUp(width), RoundHalfUp(height)};
  const int32_t stateIndex = SelectState(state, hover, active, on, focused);
  // The order is the stacking: background, then underline and selection, then the content, so that
  // the text stays readable over the selection.
  DrawBackground(state, r, stateIndex);
  if (focused) {
    if (composing) {
      // The underline needs both ends of the composition, so it must be drawn before cursorIndex
      // is overwritten.
      DrawCompositionUnderline(state, r, content, cursorIndex, selectIndex, states[stateIndex].color);
      // While composing only the caret at the select index shows, beside the underline.
      cursorIndex = selectIndex;
    }
    DrawCursorOrSelection(state, r, content, cursorIndex, selectIndex, cursorColour, selectionColour);
  }
  GuiStyleDrawing drawing;
  DrawContent(state, r, content, stateIndex, drawing);
}
