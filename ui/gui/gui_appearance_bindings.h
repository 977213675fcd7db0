// The hand bodies of the GUI style bindings: style and state records made, copied and freed for
// their managed wrappers (the record in the wrapper's first word, null when the memory cannot be
// had), and the current GUI state's first hint text set from a style.
#pragma once

#include "foundation/math/small_value_types.h"
#include "ui/gui/gui_content.h"
#include "ui/gui/gui_drawing_resources.h"
#include "ui/gui/gui_state.h"
#include "ui/gui/gui_style.h"

struct ManagedObject;
class GuiSkin;

// How many characters of the text fit the width with the style's font and size.
int32_t GuiStyleTextFit(const GuiStyle& style, ManagedObject* text, float width);
// The narrowest and widest the content's text lays out with the style (both 0 without a text module).
void GuiStyleMinMaxWidth(const GuiStyle& style, ManagedObject* content, float* minimum, float* maximum);
// The current GUI state's first hint text becomes a copy (label 69) of the managed string.
void SetCurrentPrimaryHintText(ManagedObject* text);
// The style wrapper's record becomes a copy (its own name) of the skin's style of the index; false,
// with an error report, for an index out of range; a target without a record raises the null-object
// exception.
bool CopyGuiSkinStyle(const GuiSkin& skin, int32_t index, ManagedObject* target);
