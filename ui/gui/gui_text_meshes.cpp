/*
 * Keeps the current mesh source as a borrowed pointer that is never null.
 */
#include "ui/gui/gui_text_meshes.h"

namespace {
GuiTextMeshes g_absentMeshes;
GuiTextMeshes* g_meshes = &g_absentMeshes;
}  // namespace

void SetGuiTextMeshes(GuiTextMeshes* meshes) { g_meshes = meshes != nullptr ? meshes : &g_absentMeshes; }
GuiTextMeshes& GetGuiTextMeshes() { return *g_meshes; }
