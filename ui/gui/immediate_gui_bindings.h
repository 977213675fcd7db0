// The hand parts of the immediate GUI's script bindings: the type an event has for a control in its
// display's state, the current state's colours and hint texts, the caret blink rate, and the clip
// stack operations scripts call, which report misuse (a pop of the last clip, a push without a base
// clip) and change nothing then.
#pragma once

#include <cstdint>

#include "app/clipboard/clipboard_text.h"
#include "app/input/input_event_queue.h"
#include "foundation/input/input_event.h"
#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "render/textures/materials/material.h"
#include "scripting/managed_strings.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_windows.h"

struct ManagedObject;
class GuiStyle;

// The caret's blink rate is this constant divided by the system's blink time in milliseconds.
constexpr float kGuiCaretBlinkRateScale = 1000.0f;

// The event's type as the control sees it in the state of the event's display (11 without a state).
int32_t GuiEventTypeForControl(const InputEvent& event, int32_t id);
void SetGuiEventPosition(InputEvent& event, Float2 position);
void SetGuiEventDelta(InputEvent& event, Float2 delta);

// The current state's colours 0 (the colour), 1 (background) and 2 (content).
FloatColor GuiStateColour(int32_t which);
void SetGuiStateColour(int32_t which, const FloatColor& colour);
// The first hint text, else (unless primaryOnly) the second; null when neither is set.
ManagedObject* GuiHintText(bool primaryOnly);
// Both hint texts become copies (label 69) of the string.
void SetGuiHintTexts(ManagedObject* text);
float GuiCaretBlinkRate();

void PushGuiClip(const FloatRect& rect, Float2 scroll, Float2 renderOffset, bool resetOffset);
void PopGuiClip();
void ReapplyGuiClip();
// Zero for an empty stack.
FloatRect GuiClipTopRect();
// Through the top clip's matrix and offset: clip to screen, or (toClip) screen to clip; zero for an
// empty stack.
Float2 GuiClipPoint(Float2 point, bool toClip);

// The matrix and its inverse, the top clip re-applied; a matrix that cannot be inverted is reported
// and ignored.
void SetGuiClipMatrix(const Matrix44& matrix);
// The top clip's render offset; zero for an empty stack.
Float2 GuiClipTopOffset();

// The input configuration's GUI switch (false without an input configuration).
bool GuiInputSwitch();
void SetGuiInputSwitch(bool value);
// The current display's scale table entry.
float CurrentGuiDisplayScale();

// The windows' turn of a pass run by a script: the begin step re-bases the clip stack and lets a
// modal window take the event, the end step draws or lays the windows out. Outside a GUI pass
// (no BeginGui under way) both are reported and do nothing.
void BeginGuiWindows();
void EndGuiWindows();
// The style drawn in the rect as the control id's state gives it (hover, active, keyboard focus) with
// the on switch; secondary reads the content into the second content record.
void DrawGuiStyleContent(const GuiStyle& style, const FloatRect& rect, ManagedObject* content, int32_t id, bool on,
                         bool secondary);

// What the managed GUI reads to tell a repaint without calling in: the cell of the current state, the
// offset of a state's current event and of an event's type.
intptr_t CurrentGuiStateCellAddress();
int32_t GuiStateEventOffset();
int32_t GuiEventTypeOffset();
// What the managed button reads to take its id without calling in when the event is one a button
// ignores: where the state keeps its id list and pending control name, and the list's cursor, entries
// and entry count, an entry's size and its hint and id; -1 for any other index.
enum GuiLayoutOffsetIndex : int32_t {
  kGuiOffsetStateControlIds = 0,
  kGuiOffsetStatePendingName = 1,
  kGuiOffsetListCursor = 2,
  kGuiOffsetListEntries = 3,
  kGuiOffsetListEntryCount = 4,
  kGuiOffsetEntrySize = 5,
  kGuiOffsetEntryHint = 6,
  kGuiOffsetEntryId = 7,
};
int32_t GuiControlIdLayoutOffset(int32_t which);

// The GUI module's binding callback runs the block's five functions with the GUI's own.
void RegisterImmediateGuiScriptBindings();
