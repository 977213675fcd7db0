// The controls whose event handling is native (button, toggle, label) and the rule that turns a
// control's id into the visual state its style is drawn with and records its tooltips. Script
// bindings call them with the current state; other controls are built in managed code from the same
// pieces. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"

struct GuiContent;
struct GuiState;
class GuiStyle;

// The hint buttons drawn with DoButton identify themselves with.
constexpr int32_t kGuiButtonHint = 0x77471352;
constexpr uint16_t kGuiKeySpace = 32;

// True when the button was clicked (released over it, or Space while it has the keyboard focus).
bool DoButton(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style);
bool DoButtonControl(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style,
                     int32_t id);
// The toggle's new value.
bool DoToggle(GuiState& state, const FloatRect& rect, bool value, const GuiContent& content, const GuiStyle& style,
              int32_t id);
void DoLabel(GuiState& state, const FloatRect& rect, const GuiContent& content, const GuiStyle& style);
void DrawControl(const GuiStyle& style, GuiState& state, const FloatRect& rect, const GuiContent& content, int32_t id,
                 bool on);
