// GuiStyle: how an immediate-mode control looks, the stored style record with its drawing: the
// visual state chosen from hover, active, on and focus, pixel snapping and vertical culling, the
// nine-part background, and image and text placed inside the padded rectangle.
#pragma once

#include <cstdint>

#include "serialization/transfers/gui_style_transfers.h"

struct WideBuffer;
struct GuiContent;
struct GuiState;
class FontAsset;
class Texture;
class TextMeshCacheEntry;

// The alpha factor of everything a disabled GUI draws.
constexpr float kGuiDisabledAlpha = 0.5f;
// The tab stop distance of GUI text, in spaces.
constexpr float kGuiTextTabSize = 4.0f;

enum GuiStyleStateIndex : int32_t {
  kGuiStyleNormal = 0,
  kGuiStyleHover = 1,
  kGuiStyleActive = 2,
  kGuiStyleFocused = 3,
  kGuiStyleOnNormal = 4,
  kGuiStyleOnHover = 5,
  kGuiStyleOnActive = 6,
  kGuiStyleOnFocused = 7,
};

enum GuiImagePosition : int32_t {
  kGuiImageLeft = 0,
  kGuiImageAbove = 1,
  kGuiImageOnly = 2,
  kGuiTextOnly = 3,
};

// Where LayOutContent put the image and the text; a width or height of 0 means absent.
struct GuiContentLayout {
  FloatRect image{0.0f, 0.0f, 0.0f, 0.0f};
  FloatRect text{0.0f, 0.0f, 0.0f, 0.0f};
  Float2 total{0.0f, 0.0f};
};

// What one Draw did, for the callers that measure and for checks.
struct GuiStyleDrawing {
  bool drawn = false;  // false when culled
  int32_t stateIndex = kGuiStyleNormal;
  FloatRect rect{0.0f, 0.0f, 0.0f, 0.0f};        // after snapping
  FloatRect background{0.0f, 0.0f, 0.0f, 0.0f};  // with the overflow; zero without a background
  GuiContentLayout content;
  bool textGenerated = false;
};

class GuiStyle : public ImmediateGuiStyle {
 public:
  enum OffsetIndex : int32_t { kBorder = 0, kMargin = 1, kPadding = 2, kOverflow = 3 };
  // Left, right, top, bottom of one of the four offset records.
  const Int4& Offset(OffsetIndex index) const { return offsets[index]; }

  GuiStyleDrawing Draw(GuiState& state, const FloatRect& rect, const GuiContent& content, bool hover, bool active,
                       bool on, bool focused) const;
  int32_t SelectState(const GuiState& state, bool hover, bool active, bool on, bool focused) const;
  FloatRect DrawBackground(GuiState& state, const FloatRect& rect, int32_t stateIndex) const;
  void DrawContent(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t stateIndex,
                   GuiStyleDrawing& drawing) const;
  static GuiContentLayout LayOutContent(const FloatRect& contentRect, Float2 imageSize, Float2 textSize,
                                        int32_t imagePosition, int32_t alignment, Float2 contentOffset);
  // Through the text module's mesh cache; null without a text module, or with word wrap and image
  // position 2. The entry lasts the frame.
  TextMeshCacheEntry* GenerateText(const FloatRect& rect, const GuiContent& content) const;
  TextMeshCacheEntry* GenerateTextWithColour(const FloatRect& rect, const GuiContent& content,
                                             Rgba8Color colour) const;
  void DrawTextMesh(const TextMeshCacheEntry& entry, const FloatRect& rect) const;
  float GetTextLineSpacing() const;

  // Measurement (gui_style_measurement.cpp): the size the style gives a content; a maximum of 0 sets
  // no limit in its direction. CalcMinMaxWidth writes nothing without a text module.
  Float2 CalcSize(const GuiContent& content) const { return CalcSizeWithin(content, Float2{0.0f, 0.0f}); }
  Float2 CalcSizeWithin(const GuiContent& content, Float2 maximum) const;
  float CalcHeight(const GuiContent& content, float width) const;
  void CalcMinMaxWidth(const GuiContent& content, float* minimum, float* maximum) const;

  // Caret and selection (gui_style_cursor.cpp): positions through the text module, in the style's
  // own coordinates; nothing is drawn while the GUI is disabled.
  Float2 GetCursorPixelPosition(const FloatRect& rect, const GuiContent& content, int32_t index) const;
  int32_t GetCursorStringIndex(const FloatRect& rect, const GuiContent& content, Float2 point) const;
  int32_t GetCharacterIndexAtWidth(const WideBuffer& text, float width) const;
  // The rectangles of the caret (a = b) or of the selection between a and b; up to three.
  int32_t GetCursorOrSelectionRects(const FloatRect& rect, const GuiContent& content, int32_t a, int32_t b,
                                    FloatRect out[3]) const;
  void DrawCursor(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t index,
                  const FloatColor& colour) const;
  void DrawCursorOrSelection(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t a, int32_t b,
                             const FloatColor& cursorColour, const FloatColor& selectionColour) const;
  void DrawCompositionUnderline(GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t a,
                                int32_t b, const FloatColor& colour) const;
  void DrawWithCursor(GuiState& state, const FloatRect& rect, const GuiContent& content, bool hover, bool active,
                      bool on, bool focused, bool composing, int32_t cursorIndex, int32_t selectIndex,
                      const FloatColor& cursorColour, const FloatColor& selectionColour) const;

  Texture* GetBackground(int32_t stateIndex) const;
  bool HasBackground(int32_t stateIndex) const { return GetBackground(stateIndex) != nullptr; }
  // The style's font, else the default font, else the fallback font (null when none).
  FontAsset* ResolveFont() const;

 private:
  FloatRect Padded(const FloatRect& rect) const;
  // The device clip for caret and selection drawing: the padded rectangle cut to the visible one when
  // the style clips; false when nothing of it is visible.
  bool SetCursorClip(GuiState& state, const FloatRect& rect) const;
};

// The texture of an object id (an image or a background); null for 0 or another class.
Texture* ResolveGuiTexture(GlobalObjectId id);
// The system caret blink time in milliseconds (the managed caret blinks at its rate).
int32_t GetCaretBlinkTime();

// A texture with border widths through the immediate texture drawing, the GUI blend material and
// the colour quantised to 8 bits a channel, all passes.
void DrawGuiTexture(const FloatRect& rect, const Texture* texture, int32_t left, int32_t right, int32_t top,
                    int32_t bottom, const FloatColor& colour);
