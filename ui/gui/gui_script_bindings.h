// The script bindings of the immediate-mode GUI: control ids and the hot and keyboard controls,
// buttons, toggles and labels, control names and focus, clip pushes and pops, style records and the
// native records behind managed event objects. Each works on the current GUI state.
#pragma once

// Registers the bindings with the managed runtime (through the module registry's binding list).
void RegisterGuiScriptBindings();

// GameEngine.Rect as scripts pass it to the bodies.
struct ScriptRect {
  float x, y, width, height;
};
