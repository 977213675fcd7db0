#include "ui/gui/gui_script_entries.h"

namespace {
GuiScriptEntries g_absentEntries;
GuiScriptEntries* g_entries = &g_absentEntries;
}  // namespace

void SetGuiScriptEntries(GuiScriptEntries* entries) { g_entries = entries != nullptr ? entries : &g_absentEntries; }
GuiScriptEntries& GetGuiScriptEntries() { return *g_entries; }
